// Lean. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "lang/language.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".lean"};

}  // namespace

extern const LanguageSpec lean_language;
constinit const LanguageSpec lean_language{
    .debug_name = "LeanPlugin",
    .id = "lean",
    .grammar_id = "lean",
    .extensions = kExtensions,
    .import_style = ImportStyle::OpensModule,
};

}  // namespace vux
