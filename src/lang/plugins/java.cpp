// Java. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "core/stdlib_lists.h"
#include "lang/language.h"
#include "lang/plugins/unreachable.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".java"};
constexpr std::string_view kDynamicUseFunctions[] = {"forName", "getMethod", "getDeclaredMethod", "getField"};
constexpr std::string_view kTestDirPair[] = {"src", "test"};
constexpr std::string_view kTestNameSuffixes[] = {"Test.java", "Tests.java", "IT.java"};

}  // namespace

extern const LanguageSpec java_language;
constinit const LanguageSpec java_language{
    .debug_name = "JavaPlugin",
    .id = "java",
    .grammar_id = "java",
    .extensions = kExtensions,
    .capabilities = {.has_visibility = true, .has_attributes = true, .has_value_references = true, .has_unreachable_pass = true, .has_dispatch_model = true},
    .walker_gets_context = true,
    .flow_rules = java_flow_rules,
    .dynamic_use_functions = kDynamicUseFunctions,
    .dynamic_use_pass = true,
    .test_files = {.dir_pair = kTestDirPair, .name_suffixes = kTestNameSuffixes},
    .intra_file = {.overloads = true},
    .stdlib_names = stdlib_lists::java,
};

}  // namespace vux
