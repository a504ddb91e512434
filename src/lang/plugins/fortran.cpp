// Fortran: every main program, function and subroutine (internal and
// interface ones too) is a callable, qualified by the name of the last
// module statement met: that name stays in force after `end module`, for
// every later unit of the file, until another module statement replaces
// it. Function-style calls and `call` statements are call sites; a `use`
// statement imports its module (renames and only-lists are not read).

#include <string_view>

#include "core/facts.h"
#include "core/stdlib_lists.h"
#include "lang/language.h"
#include "lang/kit/rule_walk.h"

namespace vux {

namespace {

using namespace rules;

constexpr NodeRule kRules[] = {
    {.kind = "program", .define = Define{.name = child("program_statement").then(child("name"))}},
    {.kind = "function", .define = Define{.name = child("function_statement").then(child("name"))}},
    {.kind = "subroutine", .define = Define{.name = child("subroutine_statement").then(child("name"))}},
    {.kind = "module_statement", .scope = Scope{.name = child("name"), .mode = ScopeMode::Replace}},
    {.kind = "use_statement",
     .import = Import{.kind = ImportKind::Use, .target = child("module_name"), .keep_empty = true}},
    {.kind = "call_expression", .call = Call{.callee = child("identifier")}},
    {.kind = "subroutine_call", .call = Call{.callee = child("identifier")}},
};

constexpr LanguageRules kFortranRules{.rules = kRules, .joiner = "::"};

constexpr std::string_view kExtensions[] = {".f90", ".f95", ".f03", ".f08", ".f", ".for", ".fpp"};

}  // namespace

extern const LanguageSpec fortran_language;
constinit const LanguageSpec fortran_language{
    .debug_name = "FortranPlugin",
    .id = "fortran",
    .grammar_id = "fortran",
    .extensions = kExtensions,
    .walker = rule_walk<kFortranRules>,
    .stdlib_names = stdlib_lists::fortran,
    .include_style = IncludeStyle::BuildFiles,
};

}  // namespace vux
