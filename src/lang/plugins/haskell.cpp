// Haskell. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "core/stdlib_lists.h"
#include "lang/language.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".hs", ".lhs"};
constexpr std::string_view kInterpreters[] = {"runhaskell", "runghc"};

}  // namespace

extern const LanguageSpec haskell_language;
constinit const LanguageSpec haskell_language{
    .debug_name = "HaskellPlugin",
    .id = "haskell",
    .grammar_id = "haskell",
    .extensions = kExtensions,
    .shebang_interpreters = kInterpreters,
    .intra_file = {.overloads = true, .arity_groups = true, .arity_from_signature = false},
    .stdlib_names = stdlib_lists::haskell,
    .import_style = ImportStyle::OpensModule,
};

}  // namespace vux
