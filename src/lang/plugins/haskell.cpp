// Haskell: a callable for every function equation and variable binding
// (also those of `where` and `let` blocks), named under the module of the
// file's header; a call site for every application whose head is a plain
// or qualified variable (f x y is an application of an application: the
// innermost one names f); an import for every import declaration.
//
// The grammar gives function types inside type signatures the same kind as
// function equations, so an equation is told by its `name` field: a type
// a -> [a] has none and defines nothing. x <+> y = ... has no name field
// either: it is named by its operator. The import's parts (`qualified`
// before or after the module, the alias after `as`) need a hook.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/facts.h"
#include "core/stdlib_lists.h"
#include "lang/language.h"
#include "lang/node_text.h"
#include "lang/kit/rule_walk.h"

namespace vux {

namespace {

using namespace rules;

// import qualified Data.Map as M, import Data.Map qualified as M: the
// first module is the target, a module after `as` the alias.
Walk import(RuleWalk& walk, TSNode node, Walk row_walk) {
  std::string_view target, alias;
  bool have_target = false, as_seen = false, qualified = false;
  std::vector<TSNode>& children = walk.state<std::vector<TSNode>>();
  walk.children(node, false, children);
  for (TSNode child : children) {
    if (walk.is<"as">(child)) {
      as_seen = true;
    } else if (walk.is<"qualified">(child)) {
      qualified = true;
    } else if (walk.is<"module">(child)) {
      if (as_seen) {
        alias = walk.text(child);
      } else if (!have_target) {
        target = walk.text(child);
        have_target = true;
      }
    }
  }
  if (target.empty()) return row_walk;
  ImportRecord& record = walk.facts().imports.emplace_back();
  record.kind = qualified ? ImportKind::ImportQualified : ImportKind::Import;
  record.target.assign(target);
  record.alias.assign(alias);
  record.line = node_line(node);
  record.byte = ts_node_start_byte(node);
  return row_walk;
}

// An equation's name: its `name` field, or the operator of one written
// infix (x <+> y = ...). A function type has neither.
std::optional<std::string_view> equation_name(RuleWalk& walk, TSNode node) {
  TSNode name = walk.field<"name">(node);
  if (ts_node_is_null(name)) name = walk.field<"operator">(walk.first_child<"infix">(node));
  if (ts_node_is_null(name)) return std::nullopt;
  return walk.text(name);
}

// A plain or qualified variable at the head calls: U.helper is helper on
// the receiver U, the module name or alias it is qualified by. Just and
// M.Just (constructors), a qualified operator and a nested application do
// not.
constexpr Callee kVariableHead[] = {
    {.kind = "variable"},
    {.kind = "qualified", .name = field("id"), .receiver = field("module").stripped(".")},
};

bool is_variable_name(std::string_view name) {
  if (name.empty() || starts_uppercase(name)) return false;
  const unsigned char first = static_cast<unsigned char>(name.front());
  return first == '_' || first >= 0x80 || (first >= 'a' && first <= 'z');
}

CallAction variable_call(RuleWalk& /*walk*/, TSNode /*call*/, std::string_view& name, std::string_view& /*receiver*/) {
  return is_variable_name(name) ? CallAction::Record : CallAction::Drop;
}

// --- Rows ---

constexpr NodeRule kRules[] = {
    {.kind = "function", .define = Define{.name = computed(equation_name)}},
    {.kind = "bind", .define = Define{.name = child("variable")}},
    {.kind = "apply", .call = Call{.callee = nth_child(0), .shapes = kVariableHead, .check = variable_call}},
    // A later header renames what follows it.
    {.kind = "header", .scope = Scope{.name = named_child_of("module"), .mode = ScopeMode::Replace}},
    {.kind = "import", .hook = import},
};

constexpr LanguageRules kHaskellRules{.rules = kRules};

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
    .walker = rule_walk<kHaskellRules>,
    .intra_file = {.overloads = true, .arity_groups = true, .arity_from_signature = false},
    .stdlib_names = stdlib_lists::haskell,
    .import_style = ImportStyle::OpensModule,
};

}  // namespace vux
