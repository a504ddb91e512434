// AsyncAPI documents (YAML or JSON). No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "lang/language.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".yaml", ".yml", ".json"};

}  // namespace

extern const LanguageSpec asyncapi_language;
constinit const LanguageSpec asyncapi_language{
    .debug_name = "AsyncApiPlugin",
    .id = "asyncapi",
    .grammar_id = "yaml",
    .extensions = kExtensions,
    .describes_interfaces = true,
};

}  // namespace vux
