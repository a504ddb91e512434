// Elixir. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "core/stdlib_lists.h"
#include "lang/language.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".ex", ".exs"};
constexpr std::string_view kInterpreters[] = {"elixir"};
constexpr std::string_view kTestLowerSuffixes[] = {"_test.exs"};

}  // namespace

// What the dead-code analysis takes for granted in this language.
constexpr std::string_view kDeadCodeEntryNames[] = {"start", "start_link", "init"};
constexpr std::string_view kLifecycleNames[] = {"handle_call", "handle_cast", "handle_info", "terminate", "code_change", "handle_continue"};

extern const LanguageSpec elixir_language;
constinit const LanguageSpec elixir_language{
    .debug_name = "ElixirPlugin",
    .id = "elixir",
    .grammar_id = "elixir",
    .extensions = kExtensions,
    .shebang_interpreters = kInterpreters,
    .capabilities = {.has_value_references = true},
    .walker_gets_context = true,
    .test_files = {.lower_suffixes = kTestLowerSuffixes},
    .intra_file = {.overloads = true, .arity_groups = true},
    .stdlib_names = stdlib_lists::elixir,
    .import_style = ImportStyle::OpensModule,
    .type_counters = VUX_TYPE_COUNTERS("elixir"),
    .deadcode = {.entry_names = kDeadCodeEntryNames, .lifecycle_names = kLifecycleNames},
};

}  // namespace vux
