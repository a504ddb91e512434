// Swift. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "core/stdlib_lists.h"
#include "lang/language.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".swift"};
constexpr std::string_view kTestNameSuffixes[] = {"Tests.swift", "Test.swift"};

}  // namespace

// What the dead-code analysis takes for granted in this language.
constexpr std::string_view kLifecycleNames[] = {"viewDidLoad", "viewWillAppear", "applicationDidFinishLaunching"};

extern const LanguageSpec swift_language;
constinit const LanguageSpec swift_language{
    .debug_name = "SwiftPlugin",
    .id = "swift",
    .grammar_id = "swift",
    .extensions = kExtensions,
    .test_files = {.name_suffixes = kTestNameSuffixes},
    .intra_file = {.overloads = true},
    .stdlib_names = stdlib_lists::swift,
    .import_style = ImportStyle::ModuleAlias,
    .type_counters = VUX_TYPE_COUNTERS("swift"),
    .deadcode = {.lifecycle_names = kLifecycleNames},
};

}  // namespace vux
