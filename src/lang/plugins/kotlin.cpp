// Kotlin. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "core/stdlib_lists.h"
#include "lang/language.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".kt", ".kts"};
constexpr std::string_view kTestDirPair[] = {"src", "test"};
constexpr std::string_view kTestNameSuffixes[] = {"Test.kt", "Tests.kt"};

}  // namespace

extern const LanguageSpec kotlin_language;
constinit const LanguageSpec kotlin_language{
    .debug_name = "KotlinPlugin",
    .id = "kotlin",
    .grammar_id = "kotlin",
    .extensions = kExtensions,
    .capabilities = {.has_visibility = true, .has_attributes = true},
    .test_files = {.dir_pair = kTestDirPair, .name_suffixes = kTestNameSuffixes},
    .intra_file = {.overloads = true},
    .stdlib_names = stdlib_lists::kotlin,
};

}  // namespace vux
