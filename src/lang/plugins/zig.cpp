// The zig plugin: every function declaration is a callable named by its
// bare name (Zig names are not qualified by their container), every call a
// site whose receiver is what stands before the callee's last ".", and
// every @import of a string an import. A hook reads the builtin calls: an
// @import is recorded and not walked into; the arguments of any other
// builtin are ordinary code (`@intCast(compute(x))` calls compute).

#include <string_view>

#include "core/facts.h"
#include "core/stdlib_lists.h"
#include "lang/language.h"
#include "lang/kit/rule_walk.h"

namespace vux {

namespace {

using namespace rules;

constexpr std::string_view kImportBuiltin = "@import";

Walk builtin_call(RuleWalk& walk, TSNode node, Walk row_walk) {
  if (walk.text(walk.first_child<"builtin_identifier">(node)) != kImportBuiltin) return row_walk;
  TSNode path = walk.first_child<"string">(walk.first_child<"arguments">(node));
  std::string_view target = trim_chars(walk.text(path), "\"");
  if (target.empty()) return Walk::Skip;
  push_import(walk.facts(), ImportKind::Import, target, node);
  return Walk::Skip;
}

// std.debug.print(...) calls print on std.debug.
constexpr Callee kCallees[] = {{.name = own_text().after_last("."), .receiver = own_text().before_last(".")}};

constexpr NodeRule kRules[] = {
    {.kind = "function_declaration", .define = Define{.name = field("name")}},
    {.kind = "call_expression", .call = Call{.callee = field("function"), .shapes = kCallees}},
    {.kind = "builtin_function", .hook = builtin_call},
};

// Every record needs a parenthesis: a call, a builtin call or a function's
// parameters.
constexpr std::string_view kMarks[] = {"("};

constexpr LanguageRules kZigRules{.rules = kRules, .prune = {.marks = kMarks}};

constexpr std::string_view kExtensions[] = {".zig"};

}  // namespace

// What the dead-code analysis takes for granted in this language.
constexpr std::string_view kDeadCodeEntryNames[] = {"_start"};

extern const LanguageSpec zig_language;
constinit const LanguageSpec zig_language{
    .debug_name = "ZigPlugin",
    .id = "zig",
    .grammar_id = "zig",
    .extensions = kExtensions,
    .walker = rule_walk<kZigRules>,
    .stdlib_names = stdlib_lists::zig,
    .import_style = ImportStyle::ModuleAlias,
    .deadcode = {.entry_names = kDeadCodeEntryNames},
};

}  // namespace vux
