// GraphQL. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "lang/language.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".graphql", ".gql", ".graphqls"};

}  // namespace

extern const LanguageSpec graphql_language;
constinit const LanguageSpec graphql_language{
    .debug_name = "GraphqlPlugin",
    .id = "graphql",
    .grammar_id = "graphql",
    .extensions = kExtensions,
    .describes_interfaces = true,
    .descriptor_family = "graphql",
};

}  // namespace vux
