// Groovy. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "core/stdlib_lists.h"
#include "lang/language.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".groovy", ".gradle"};
constexpr std::string_view kTestDirPair[] = {"src", "test"};

}  // namespace

extern const LanguageSpec groovy_language;
constinit const LanguageSpec groovy_language{
    .debug_name = "GroovyPlugin",
    .id = "groovy",
    .grammar_id = "groovy",
    .extensions = kExtensions,
    .test_files = {.dir_pair = kTestDirPair},
    .intra_file = {.overloads = true},
    .stdlib_names = stdlib_lists::groovy,
    .import_style = ImportStyle::ClassMembers,
};

}  // namespace vux
