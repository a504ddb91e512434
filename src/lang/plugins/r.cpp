// R. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "core/stdlib_lists.h"
#include "lang/language.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".r", ".R", ".Rmd"};
constexpr std::string_view kInterpreters[] = {"Rscript"};

}  // namespace

extern const LanguageSpec r_language;
constinit const LanguageSpec r_language{
    .debug_name = "RPlugin",
    .id = "r",
    .grammar_id = "r",
    .extensions = kExtensions,
    .shebang_interpreters = kInterpreters,
    .stdlib_names = stdlib_lists::r,
    .import_style = ImportStyle::ModuleAlias,
    .deadcode = {.script_driven = true},
};

}  // namespace vux
