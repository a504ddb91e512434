// OCaml. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "core/stdlib_lists.h"
#include "lang/language.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".ml", ".mli"};

}  // namespace

extern const LanguageSpec ocaml_language;
constinit const LanguageSpec ocaml_language{
    .debug_name = "OcamlPlugin",
    .id = "ocaml",
    .grammar_id = "ocaml",
    .extensions = kExtensions,
    .stdlib_names = stdlib_lists::ocaml,
    .import_style = ImportStyle::OpensModule,
};

}  // namespace vux
