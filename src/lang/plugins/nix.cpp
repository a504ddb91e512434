// Nix: a binding whose value is a function is a callable named by its
// attribute path as written (`a.b.c = x: x;` is a.b.c); every function
// application is a call site named by the applied function, the part of a
// selected function before its first "." being the receiver
// (`pkgs.lib.optional` is lib.optional on pkgs); an application of a bare
// `import` is an import of its argument instead. Names are never qualified.
//
// Hooks: the binding's value test, and the applications, whose function is
// found below the nested applications of a curried call: `f a b` is two
// applications of f, so two call sites at the same place. Of `import`
// applied to several arguments only the innermost application, whose first
// child is `import` itself, records the path; the outer ones record nothing.

#include <optional>
#include <string>
#include <string_view>

#include "core/facts.h"
#include "lang/language.h"
#include "lang/node_text.h"
#include "lang/kit/rule_walk.h"
#include "lang/kit/tree_walk.h"

namespace vux {

namespace {

using namespace rules;

// The attribute path, when the bound value is a function.
std::optional<std::string_view> function_binding(RuleWalk& walk, TSNode binding) {
  if (!walk.is<"function_expression">(walk.field<"expression">(binding))) return std::nullopt;
  return walk.text(walk.first_child<"attrpath">(binding));
}

// Applications nest no deeper than this before the function is given up.
constexpr int kMaxCurriedArguments = 64;

Walk application(RuleWalk& walk, TSNode node, Walk row_walk) {
  TSNode function = ts_node_child_count(node) > 0 ? ts_node_child(node, 0) : TSNode{};
  for (int looked = 1; walk.is<"apply_expression">(function); ++looked) {
    if (looked == kMaxCurriedArguments) return row_walk;
    function = ts_node_child_count(function) > 0 ? ts_node_child(function, 0) : TSNode{};
  }
  if (ts_node_is_null(function)) return row_walk;
  std::string_view name, receiver;
  if (walk.is<"variable_expression">(function)) {
    name = walk.text(walk.first_child<"identifier">(function));
  } else if (walk.is<"select_expression">(function)) {
    name = walk.text(function);
    if (size_t dot = name.find('.'); dot != std::string_view::npos) {
      receiver = name.substr(0, dot);
      name.remove_prefix(dot + 1);
    }
  } else {
    return row_walk;
  }
  if (name.empty()) return row_walk;
  if (name == "import" && receiver.empty()) {
    bool innermost = ts_node_eq(function, ts_node_child(node, 0));
    TSNode argument = ts_node_child_count(node) > 1 ? ts_node_child(node, 1) : TSNode{};
    std::string_view text = trim_unicode(walk.text(argument));
    if (innermost && !text.empty())
      walk.facts().imports.push_back({ImportKind::Import, std::string(trim_chars(text, "\"<>")), {},
                                      node_line(node), ts_node_start_byte(node)});
    return row_walk;
  }
  push_call(walk.facts(), name, receiver, node);
  return row_walk;
}

constexpr NodeRule kRules[] = {
    {.kind = "binding", .define = Define{.name = computed(function_binding)}},
    {.kind = "apply_expression", .hook = application},
};

constexpr LanguageRules kNixRules{.rules = kRules};

constexpr std::string_view kExtensions[] = {".nix"};

}  // namespace

extern const LanguageSpec nix_language;
constinit const LanguageSpec nix_language{
    .debug_name = "NixPlugin",
    .id = "nix",
    .grammar_id = "nix",
    .extensions = kExtensions,
    .walker = rule_walk<kNixRules>,
    .import_style = ImportStyle::SourceFile,
    .deadcode = {.script_driven = true},
};

}  // namespace vux
