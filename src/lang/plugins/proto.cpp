// Protocol Buffers: every message, enum and service at the top of a file is a
// callable named under the file's package, every rpc of a service a method
// of it, and every message or enum type written inside them a call site of
// the type's last name. Resolution then links each declaration to the types
// it uses, an rpc to its request and response, and the descriptor links
// reach the code that serves the rpc.
//
// Nested messages and enums get no callable of their own: their fields'
// types count as uses by the top-level declaration that holds them. Types
// written outside a declaration (an extend block) and imports are not read.

#include <string>

#include "lang/language.h"
#include "lang/node_text.h"
#include "lang/kit/rule_walk.h"

namespace vux {

namespace {

using namespace rules;

// ".acme.shop.Item" uses Item.
constexpr Callee kTypeName[] = {{.name = own_text().after_last(".").trimmed()}};

constexpr Where kTopLevel{.within = Within::TopLevel};

constexpr NodeRule kRules[] = {
    {.kind = "message",
     .define = Define{.name = child("message_name").trimmed(), .signature = word("message"),
                      .unnamed = Unnamed::Skip},
     .where = kTopLevel},
    {.kind = "enum",
     .define = Define{.name = child("enum_name").trimmed(), .signature = word("enum"),
                      .unnamed = Unnamed::Skip},
     .where = kTopLevel},
    // The service's name qualifies its rpcs.
    {.kind = "service",
     .define = Define{.name = child("service_name").trimmed(), .signature = word("service"),
                      .unnamed = Unnamed::Skip},
     .scope = Scope{},
     .where = kTopLevel},
    {.kind = "rpc",
     .define = Define{.name = child("rpc_name").trimmed(), .kind = CallableFactKind::InherentMethod,
                      .signature = word("rpc")},
     .where = {.frame = "service"}},
    {.kind = "message_or_enum_type",
     .call = Call{.shapes = kTypeName},
     .where = {.within = Within::Frame},
     .walk = Walk::Skip},
};

constexpr LanguageRules kProtoRules{.rules = kRules};

constexpr std::string_view kExtensions[] = {".proto"};

}  // namespace

// The file's package, before the walk: the first package statement that
// names one, as written, wherever it stands among the file's statements.
void proto_package_step(WalkerInput& input, TSNode root, FileFacts& /*facts*/) {
  for (TSNode child : ChildLister::list(root, false)) {
    if (node_kind(child) != "package") continue;
    for (TSNode part : ChildLister::list(child, false)) {
      if (node_kind(part) == "full_ident") {
        input.package = node_text_owned(input.source, part);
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
    .walker = rule_walk<kProtoRules>,
    .describes_interfaces = true,
    .descriptor_family = "grpc",
};

}  // namespace vux
