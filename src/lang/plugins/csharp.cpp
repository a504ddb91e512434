// C#. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "core/stdlib_lists.h"
#include "lang/language.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".cs", ".csx"};
constexpr std::string_view kDynamicUseFunctions[] = {"GetMethod", "GetType", "CreateInstance", "GetProperty"};
constexpr std::string_view kTestNameSuffixes[] = {"Test.cs", "Tests.cs"};

}  // namespace

extern const LanguageSpec csharp_language;
constinit const LanguageSpec csharp_language{
    .debug_name = "CSharpPlugin",
    .id = "csharp",
    .grammar_id = "c_sharp",
    .extensions = kExtensions,
    .capabilities = {.has_visibility = true, .has_attributes = true, .has_value_references = true, .has_dispatch_model = true},
    .walker_gets_context = true,
    .dynamic_use_functions = kDynamicUseFunctions,
    .test_files = {.name_suffixes = kTestNameSuffixes},
    .intra_file = {.overloads = true},
    .stdlib_names = stdlib_lists::csharp,
};

}  // namespace vux
