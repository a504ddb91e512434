// Nix. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "lang/language.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".nix"};

}  // namespace

extern const LanguageSpec nix_language;
constinit const LanguageSpec nix_language{
    .debug_name = "NixPlugin",
    .id = "nix",
    .grammar_id = "nix",
    .extensions = kExtensions,
    .import_style = ImportStyle::SourceFile,
    .deadcode = {.script_driven = true},
};

}  // namespace vux
