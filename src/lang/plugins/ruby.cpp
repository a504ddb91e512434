// Ruby. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "core/stdlib_lists.h"
#include "lang/language.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".rb", ".rake", ".gemspec"};
constexpr std::string_view kInterpreters[] = {"ruby", "irb"};
constexpr std::string_view kDynamicUseFunctions[] = {"send", "public_send", "method", "respond_to?", "instance_variable_get"};
constexpr std::string_view kTestLowerSuffixes[] = {"_spec.rb", "_test.rb"};

// The node kinds the kit's shared passes read in ruby trees.
constexpr PassKind kPassKinds[] = {
    {"superclass", kBaseClauseRole},
    {"argument_list", kBaseClauseRole | kArgumentsRole},
    {"call", kCallRole | kNestedCallRole},
    {"block", kClosureRole},
    {"do_block", kClosureRole},
    {"lambda", kClosureRole},
    {"string", kStringRole | kDynamicArgumentRole},
    {"string_content", kStringRole | kDynamicArgumentRole},
    {"bare_string", kDynamicArgumentRole},
    {"chained_string", kDynamicArgumentRole},
    {"string_array", kDynamicArgumentRole},
    {"simple_symbol", kNameRole | kDynamicArgumentRole},
    {"array", kValueContainerRole},
    {"hash", kValueContainerRole},
    {"pair", kValueContainerRole},
    {"constant", kNameRole},
    {"identifier", kNameRole},
    {"scope_resolution", kNameRole},
};

}  // namespace

// What the dead-code analysis takes for granted in this language.
constexpr std::string_view kTestNamePrefixes[] = {"test_"};

extern const LanguageSpec ruby_language;
constinit const LanguageSpec ruby_language{
    .debug_name = "RubyPlugin",
    .id = "ruby",
    .grammar_id = "ruby",
    .extensions = kExtensions,
    .shebang_interpreters = kInterpreters,
    .capabilities = {.has_value_references = true, .has_dispatch_model = true},
    .walker_gets_context = true,
    .dynamic_use_functions = kDynamicUseFunctions,
    .pass_kinds = kPassKinds,
    .test_files = {.lower_suffixes = kTestLowerSuffixes},
    .stdlib_names = stdlib_lists::ruby,
    .constructor_name = "initialize",
    .call_operator = "call",
    .type_counters = VUX_TYPE_COUNTERS("ruby"),
    .controller_action_targets = true,
    .deadcode = {.runtime_dunders = true, .test_names = {.prefixes = kTestNamePrefixes}},
};

}  // namespace vux
