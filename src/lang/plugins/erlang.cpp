// Erlang. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "core/stdlib_lists.h"
#include "lang/language.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".erl", ".hrl"};
constexpr std::string_view kInterpreters[] = {"escript"};
constexpr std::string_view kTestNameSuffixes[] = {"_SUITE.erl"};
constexpr std::string_view kTestLowerSuffixes[] = {"_tests.erl"};

}  // namespace

// What the dead-code analysis takes for granted in this language.
constexpr std::string_view kDeadCodeEntryNames[] = {"start", "start_link", "init"};
constexpr std::string_view kLifecycleNames[] = {"handle_call", "handle_cast", "handle_info", "terminate", "code_change", "handle_continue"};

extern const LanguageSpec erlang_language;
constinit const LanguageSpec erlang_language{
    .debug_name = "ErlangPlugin",
    .id = "erlang",
    .grammar_id = "erlang",
    .extensions = kExtensions,
    .shebang_interpreters = kInterpreters,
    .test_files = {.name_suffixes = kTestNameSuffixes, .lower_suffixes = kTestLowerSuffixes},
    .intra_file = {.overloads = true, .arity_groups = true},
    .stdlib_names = stdlib_lists::erlang,
    .import_style = ImportStyle::OpensModule,
    .include_style = IncludeStyle::BuildFiles,
    .type_counters = VUX_TYPE_COUNTERS("erlang"),
    .deadcode = {.entry_names = kDeadCodeEntryNames, .lifecycle_names = kLifecycleNames},
};

}  // namespace vux
