// PHP. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "core/stdlib_lists.h"
#include "lang/language.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".php", ".phtml"};
constexpr std::string_view kInterpreters[] = {"php"};
constexpr std::string_view kDynamicUseFunctions[] = {"call_user_func", "call_user_func_array", "method_exists"};
constexpr std::string_view kTestNameSuffixes[] = {"Test.php"};

// The node kinds the kit's shared passes read in php trees.
constexpr PassKind kPassKinds[] = {
    // Also a name in registration arguments, as it has been.
    {"attribute", kAttributeRole | kNameRole},
    {"attribute_list", kAttributeHolderRole | kAttributeListRole},
    {"base_clause", kBaseClauseRole},
    {"class_interface_clause", kBaseClauseRole},
    {"type_list", kBaseClauseRole},
    {"function_call_expression", kCallRole | kNestedCallRole},
    {"scoped_call_expression", kCallRole | kNestedCallRole},
    {"member_call_expression", kCallRole},
    {"nullsafe_member_call_expression", kCallRole},
    {"arguments", kArgumentsRole},
    {"parenthesized_expression", kArgumentsRole | kValueContainerRole},
    {"anonymous_function", kClosureRole},
    {"arrow_function", kClosureRole},
    {"function_definition", kDefinitionRole},
    {"method_declaration", kDefinitionRole},
    {"string", kStringRole | kDynamicArgumentRole},
    {"encapsed_string", kStringRole | kDynamicArgumentRole},
    {"string_content", kStringRole | kDynamicArgumentRole},
    {"nowdoc_string", kDynamicArgumentRole},
    {"argument", kStringWrapperRole | kValueContainerRole},
    {"array_element_initializer", kStringWrapperRole},
    {"array_creation_expression", kValueContainerRole},
    {"pair", kValueContainerRole},
    {"conditional_expression", kConditionalRole},
    {"name", kNameRole},
    {"variable_name", kNameRole},
    {"qualified_name", kNameRole},
    {"class_constant_access_expression", kNameRole | kClassAccessRole},
    {"scoped_property_access_expression", kClassAccessRole},
};

}  // namespace

extern const LanguageSpec php_language;
constinit const LanguageSpec php_language{
    .debug_name = "PhpPlugin",
    .id = "php",
    .grammar_id = "php",
    .extensions = kExtensions,
    .shebang_interpreters = kInterpreters,
    .capabilities = {.has_attributes = true, .has_value_references = true, .has_dispatch_model = true},
    .walker_gets_context = true,
    .dynamic_use_functions = kDynamicUseFunctions,
    .pass_kinds = kPassKinds,
    .test_files = {.name_suffixes = kTestNameSuffixes},
    .intra_file = {.member_rule = true},
    .stdlib_names = stdlib_lists::php,
    .constructor_name = "__construct",
    .call_operator = "__invoke",
    .type_counters = VUX_TYPE_COUNTERS("php"),
    .deadcode = {.runtime_dunders = true},
};

}  // namespace vux
