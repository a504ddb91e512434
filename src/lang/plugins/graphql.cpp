// GraphQL: every type definition (object type, interface, input, union,
// enum, scalar) is a callable named by the type, and every named type
// written inside a definition is a call site of that type, so the edges show
// which types a type uses. GraphQL names are global: no qualifier.
//
// The built-in scalars are not call sites. Schema definitions, type
// extensions, directive definitions, operations and fragments record
// nothing; neither do enum values.

#include <algorithm>
#include <string_view>

#include "lang/language.h"
#include "lang/kit/rule_walk.h"

namespace vux {

namespace {

using namespace rules;

constexpr std::string_view kBuiltinScalars[] = {"ID", "Int", "Float", "String", "Boolean"};

CallAction skip_builtin_scalars(RuleWalk& /*walk*/, TSNode /*call*/, std::string_view& name,
                                std::string_view& /*receiver*/) {
  bool builtin = std::find(std::begin(kBuiltinScalars), std::end(kBuiltinScalars), name) != std::end(kBuiltinScalars);
  return builtin ? CallAction::Drop : CallAction::Record;
}

constexpr Define type_definition(std::string_view word) {
  return Define{.name = child("name").trimmed(), .signature = rules::word(word), .unnamed = Unnamed::Skip};
}

// `[User!]!` names User once; the site is the name.
constexpr Callee kTypeName[] = {{.name = own_text().trimmed()}};

constexpr NodeRule kRules[] = {
    {.kind = "object_type_definition", .define = type_definition("type")},
    {.kind = "interface_type_definition", .define = type_definition("interface")},
    {.kind = "input_object_type_definition", .define = type_definition("input")},
    {.kind = "union_type_definition", .define = type_definition("union")},
    {.kind = "enum_type_definition", .define = type_definition("enum")},
    {.kind = "scalar_type_definition", .define = type_definition("scalar")},
    {.kind = "named_type",
     .call = Call{.callee = child("name"), .shapes = kTypeName, .check = skip_builtin_scalars},
     .where = {.within = Within::Frame},
     .walk = Walk::Skip},
};

constexpr LanguageRules kGraphqlRules{.rules = kRules};

constexpr std::string_view kExtensions[] = {".graphql", ".gql", ".graphqls"};

}  // namespace

extern const LanguageSpec graphql_language;
constinit const LanguageSpec graphql_language{
    .debug_name = "GraphqlPlugin",
    .id = "graphql",
    .grammar_id = "graphql",
    .extensions = kExtensions,
    .walker = rule_walk<kGraphqlRules>,
    .describes_interfaces = true,
    .descriptor_family = "graphql",
};

}  // namespace vux
