// Go. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "core/stdlib_lists.h"
#include "lang/language.h"
#include "lang/plugins/unreachable.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".go"};
constexpr std::string_view kDynamicUseFunctions[] = {"MethodByName", "FieldByName"};
constexpr std::string_view kTestNameSuffixes[] = {"_test.go"};

}  // namespace

extern const LanguageSpec go_language;
constinit const LanguageSpec go_language{
    .debug_name = "GoPlugin",
    .id = "go",
    .grammar_id = "go",
    .extensions = kExtensions,
    .capabilities = {.has_visibility = true, .has_module_paths = true, .has_value_references = true, .has_unreachable_pass = true},
    .walker_gets_context = true,
    .flow_rules = go_flow_rules,
    .dynamic_use_functions = kDynamicUseFunctions,
    .dynamic_use_pass = true,
    .test_files = {.name_suffixes = kTestNameSuffixes},
    .intra_file = {.member_rule = true},
    .stdlib_names = stdlib_lists::go,
};

}  // namespace vux
