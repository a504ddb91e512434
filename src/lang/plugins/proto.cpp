// Protocol Buffers. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include <string>

#include "lang/language.h"
#include "lang/node_text.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".proto"};

}  // namespace

// The file's package name, for the walker to qualify its services with.
void proto_package_step(WalkerInput& input, TSNode root, FileFacts& /*facts*/) {
  ChildIter top(root, false);
  while (auto child = top.next()) {
    if (node_kind(*child) != "package") continue;
    ChildIter parts(*child, false);
    while (auto part = parts.next()) {
      if (node_kind(*part) == "full_ident") {
        input.package = node_text_owned(input.source, *part);
        return;
      }
    }
  }
}

extern const LanguageSpec proto_language;
constinit const LanguageSpec proto_language{
    .debug_name = "ProtoPlugin",
    .id = "proto",
    .grammar_id = "proto",
    .extensions = kExtensions,
    .before_walk = proto_package_step,
    .describes_interfaces = true,
    .descriptor_family = "grpc",
};

}  // namespace vux
