// Dart. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "core/stdlib_lists.h"
#include "lang/language.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".dart"};
constexpr std::string_view kTestLowerSuffixes[] = {"_test.dart"};

}  // namespace

extern const LanguageSpec dart_language;
constinit const LanguageSpec dart_language{
    .debug_name = "DartPlugin",
    .id = "dart",
    .grammar_id = "dart",
    .extensions = kExtensions,
    .test_files = {.lower_suffixes = kTestLowerSuffixes},
    .stdlib_names = stdlib_lists::dart,
    .import_style = ImportStyle::SourceFile,
};

}  // namespace vux
