// AsyncAPI documents, YAML or JSON: the named entries of the components'
// schemas, messages and parameters, the channels and (AsyncAPI 3) the
// operations are callables, every "$ref" is a call site of the entry it
// names. A file reaches this plugin by its content ("asyncapi:"), never by
// its extension alone. Nothing inside a channel or an operation is read
// for callables.

#include <string_view>

#include "lang/language.h"
#include "lang/kit/structured.h"

namespace vux {

namespace {

constexpr SpecSection kSections[] = {
    {{"components", "schemas"}, 2, "schema"},
    {{"components", "messages"}, 2, "message"},
    {{"components", "parameters"}, 2, "parameter"},
    {{"channels"}, 1, "channel"},
    {{"operations"}, 1, "operation"},
};

void asyncapi_walk(const WalkerInput& input, TSNode root, FileFacts& facts) {
  std::optional<TSNode> body = document_body(root);
  if (!body) return;
  emit_sections(*body, kSections, input.source, facts);
  structured_walk(root, input.source, facts);
}

constexpr std::string_view kExtensions[] = {".yaml", ".yml", ".json"};

}  // namespace

extern const LanguageSpec asyncapi_language;
constinit const LanguageSpec asyncapi_language{
    .debug_name = "AsyncApiPlugin",
    .id = "asyncapi",
    .grammar_id = "yaml",
    .extensions = kExtensions,
    .walker = asyncapi_walk,
    .describes_interfaces = true,
};

}  // namespace vux
