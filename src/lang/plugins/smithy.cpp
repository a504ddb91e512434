// Smithy. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include <string>

#include "lang/language.h"
#include "lang/node_text.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".smithy"};

}  // namespace

// The file's namespace, for the walker to qualify its shapes with.
void smithy_namespace_step(WalkerInput& input, TSNode root, FileFacts& /*facts*/) {
  input.package = smithy_namespace(root, input.source).value_or(std::string());
}

extern const LanguageSpec smithy_language;
constinit const LanguageSpec smithy_language{
    .debug_name = "SmithyPlugin",
    .id = "smithy",
    .grammar_id = "smithy",
    .extensions = kExtensions,
    .before_walk = smithy_namespace_step,
    .describes_interfaces = true,
    .descriptor_family = "smithy",
};

}  // namespace vux
