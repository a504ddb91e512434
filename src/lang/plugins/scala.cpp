// Scala. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "core/stdlib_lists.h"
#include "lang/language.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".scala", ".sc"};
constexpr std::string_view kInterpreters[] = {"scala"};
constexpr std::string_view kTestDirPair[] = {"src", "test"};
constexpr std::string_view kTestNameSuffixes[] = {"Spec.scala", "Test.scala"};

}  // namespace

extern const LanguageSpec scala_language;
constinit const LanguageSpec scala_language{
    .debug_name = "ScalaPlugin",
    .id = "scala",
    .grammar_id = "scala",
    .extensions = kExtensions,
    .shebang_interpreters = kInterpreters,
    .test_files = {.dir_pair = kTestDirPair, .name_suffixes = kTestNameSuffixes},
    .intra_file = {.overloads = true},
    .stdlib_names = stdlib_lists::scala,
    .import_style = ImportStyle::ClassMembers,
};

}  // namespace vux
