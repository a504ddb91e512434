// Perl. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "core/stdlib_lists.h"
#include "lang/language.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".pl", ".pm", ".t"};
constexpr std::string_view kInterpreters[] = {"perl"};

}  // namespace

extern const LanguageSpec perl_language;
constinit const LanguageSpec perl_language{
    .debug_name = "PerlPlugin",
    .id = "perl",
    .grammar_id = "perl",
    .extensions = kExtensions,
    .shebang_interpreters = kInterpreters,
    .capabilities = {.has_value_references = true},
    .walker_gets_context = true,
    .stdlib_names = stdlib_lists::perl,
    .import_style = ImportStyle::ModuleAlias,
    .type_counters = VUX_TYPE_COUNTERS("perl"),
    .deadcode = {.script_driven = true},
};

}  // namespace vux
