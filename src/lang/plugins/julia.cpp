// Julia. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "core/stdlib_lists.h"
#include "lang/language.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".jl"};
constexpr std::string_view kInterpreters[] = {"julia"};

}  // namespace

extern const LanguageSpec julia_language;
constinit const LanguageSpec julia_language{
    .debug_name = "JuliaPlugin",
    .id = "julia",
    .grammar_id = "julia",
    .extensions = kExtensions,
    .shebang_interpreters = kInterpreters,
    .intra_file = {.overloads = true},
    .stdlib_names = stdlib_lists::julia,
    .import_style = ImportStyle::OpensModule,
};

}  // namespace vux
