// F#. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "lang/language.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".fs", ".fsi", ".fsx"};

}  // namespace

extern const LanguageSpec fsharp_language;
constinit const LanguageSpec fsharp_language{
    .debug_name = "FsharpPlugin",
    .id = "fsharp",
    .grammar_id = "fsharp",
    .extensions = kExtensions,
    .intra_file = {.overloads = true},
    .import_style = ImportStyle::OpensModule,
};

}  // namespace vux
