// Fortran. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "core/stdlib_lists.h"
#include "lang/language.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".f90", ".f95", ".f03", ".f08", ".f", ".for", ".fpp"};

}  // namespace

extern const LanguageSpec fortran_language;
constinit const LanguageSpec fortran_language{
    .debug_name = "FortranPlugin",
    .id = "fortran",
    .grammar_id = "fortran",
    .extensions = kExtensions,
    .stdlib_names = stdlib_lists::fortran,
    .include_style = IncludeStyle::BuildFiles,
};

}  // namespace vux
