// Bash and other POSIX shells. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "core/stdlib_lists.h"
#include "lang/language.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".sh", ".bash"};
constexpr std::string_view kInterpreters[] = {"bash", "sh", "zsh"};

}  // namespace

extern const LanguageSpec bash_language;
constinit const LanguageSpec bash_language{
    .debug_name = "BashPlugin",
    .id = "bash",
    .grammar_id = "bash",
    .extensions = kExtensions,
    .shebang_interpreters = kInterpreters,
    .stdlib_names = stdlib_lists::bash,
    .type_counters = VUX_TYPE_COUNTERS("bash"),
    .deadcode = {.script_driven = true},
};

}  // namespace vux
