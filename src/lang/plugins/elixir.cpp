// Elixir: every form is a call, told apart by the text of its target
// (`def`, `alias`, `defmodule`, anything else), so the walker is one row on
// "call" whose parts ask that text: the definition's name, the module a
// `defmodule` opens as a scope (names join with "::": MyApp.Accounts::User::create),
// and a hook for imports, ordinary calls (receiver and arity, the value
// piped in by |> counting as an argument) and the registrations of routers
// (get "/path", Controller, :action), whose function-valued arguments
// become references and whose `do` block becomes a synthetic handler.
//
// The head of a definition (the foo(a) of def foo(a)) is a call of the
// grammar but no call site: a call that starts exactly where the argument
// list of the nearest enclosing definition starts is its head.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/facts.h"
#include "core/names.h"
#include "core/stdlib_lists.h"
#include "lang/language.h"
#include "lang/node_text.h"
#include "lang/kit/registrar.h"
#include "lang/kit/rule_walk.h"

namespace vux {

namespace {

using namespace rules;

constexpr std::string_view kDefinitionWords[] = {"def", "defp", "defmacro"};
constexpr std::string_view kImportWords[] = {"alias", "import", "require", "use"};
constexpr std::string_view kModuleWord = "defmodule";
constexpr std::string_view kPipe = "|>";
// Arguments nested deeper than this below a registration's direct argument
// name nothing worth a reference.
constexpr uint32_t kMaxTargetDepth = 3;

// The text of the call's target (its child 0); empty when it has none.
std::string_view target_text(RuleWalk& walk, TSNode call) {
  if (ts_node_child_count(call) == 0) return {};
  return walk.text(ts_node_child(call, 0));
}

TSNode child_at(TSNode node, uint32_t index) {
  return index < ts_node_child_count(node) ? ts_node_child(node, index) : TSNode{};
}

bool is_definition(std::string_view target) { return one_of(kDefinitionWords, target); }

// --- Definitions and modules ---

// The name of a def, defp or defmacro clause: its head up to the first
// '(', ',', blank or line feed (def foo(a, b), def foo(x) when ..., def ok, do: ...).
std::optional<std::string_view> definition_name(RuleWalk& walk, TSNode call) {
  if (!is_definition(target_text(walk, call))) return std::nullopt;
  TSNode head = child_at(call, 1);
  if (ts_node_is_null(head)) return std::nullopt;
  if (walk.is<"arguments">(head) && ts_node_named_child_count(head) > 0) head = ts_node_named_child(head, 0);
  if (walk.is<"binary_operator">(head)) {
    TSNode left = walk.field<"left">(head);
    if (!ts_node_is_null(left)) head = left;
  }
  std::string_view text = walk.text(head);
  size_t cut = text.find_first_of("(, \n");
  return trim_unicode(text.substr(0, cut));
}

// The module a defmodule opens, as written (MyApp.Accounts).
std::optional<std::string_view> module_name(RuleWalk& walk, TSNode call) {
  if (target_text(walk, call) != kModuleWord) return std::nullopt;
  TSNode name = child_at(call, 1);
  if (ts_node_is_null(name)) return std::nullopt;
  return walk.text(name);
}

// Whether the call is the head of the nearest enclosing definition: it
// starts where that definition's argument list starts. Only the ancestors
// that start at the same byte can be that list.
bool is_definition_head(RuleWalk& walk, TSNode call) {
  uint32_t start = ts_node_start_byte(call);
  for (size_t level = 1;; ++level) {
    TSNode up = walk.ancestor(level);
    if (ts_node_is_null(up) || ts_node_start_byte(up) != start) return false;
    if (!walk.is<"arguments">(up)) continue;
    TSNode definition = walk.ancestor(level + 1);
    return walk.is<"call">(definition) && is_definition(target_text(walk, definition)) &&
           ts_node_eq(child_at(definition, 1), up);
  }
}

// --- Registrations ---

struct Registration {
  std::string_view registrar;
  std::string_view key;
  std::optional<std::string> last_alias;
};

void push_reference(FileFacts& facts, std::string name, std::string_view marker, TSNode node,
                    const Registration& registration) {
  CallSite& site = facts.calls.emplace_back();
  site.name.assign(name);
  site.receiver.assign(marker);
  site.registrar.assign(budgeted_receiver(registration.registrar));
  site.key.assign(registration.key);
  site.site_line = node_line(node);
  site.site_byte = ts_node_start_byte(node);
}

// The references one argument of a registration names: handlers written
// as a name, an atom after a controller alias, a captured function
// (&handle/2, &Mod.handle/2), looked for inside containers and operators
// a few levels down. The nesting is bounded, so the recursion is too.
void call_target(RuleWalk& walk, TSNode node, Registration& registration, uint32_t depth) {
  if (depth > kMaxTargetDepth) return;
  FileFacts& facts = walk.facts();
  std::string_view text = walk.text(node);
  if (walk.is<"identifier">(node)) {
    if (elixir_name_valid(text)) push_reference(facts, std::string(text), kValueRefMarker, node, registration);
  } else if (walk.is<"atom">(node)) {
    size_t colons = text.find_first_not_of(':');
    std::string_view name = colons == std::string_view::npos ? std::string_view{} : text.substr(colons);
    if (!elixir_name_valid(name)) return;
    if (registration.last_alias)
      push_reference(facts, fmt::format("{}::{}", *registration.last_alias, name), kStringRefMarker, node,
                     registration);
    push_reference(facts, std::string(name), kValueRefMarker, node, registration);
  } else if (walk.is<"alias">(node)) {
    std::string_view name = callee_short_name(text);
    if (name.empty()) return;
    registration.last_alias = std::string(name);
    push_reference(facts, std::string(name), kValueRefMarker, node, registration);
  } else if (walk.is<"dot">(node)) {
    std::string_view name = callee_short_name(text);
    if (!elixir_name_valid(name)) return;
    if (text.ends_with(name)) {
      std::string_view before = text.substr(0, text.size() - name.size());
      while (!before.empty() && before.back() == '.') before.remove_suffix(1);
      std::string_view qualifier = callee_short_name(before);
      if (!qualifier.empty())
        push_reference(facts, fmt::format("{}::{}", qualifier, name), kStringRefMarker, node, registration);
    }
    push_reference(facts, std::string(name), kValueRefMarker, node, registration);
  } else if (walk.is<"call">(node)) {
    TSNode target = walk.field<"target">(node);
    if (!ts_node_is_null(target)) call_target(walk, target, registration, depth + 1);
  } else if (walk.is<"pair">(node) || walk.is<"list">(node) || walk.is<"tuple">(node) ||
             walk.is<"keywords">(node) || walk.is<"unary_operator">(node) ||
             walk.is<"binary_operator">(node)) {
    std::vector<TSNode> children;
    walk.children(node, true, children);
    for (TSNode child : children) call_target(walk, child, registration, depth + 1);
  }
}

// A `do` block handed to a registration whose only argument is its path
// is the handler: a synthetic closure, and the registration's reference to it.
void do_block_handlers(RuleWalk& walk, TSNode call, TSNode arguments, const Registration& registration) {
  if (ts_node_named_child_count(arguments) != 1) return;
  std::vector<TSNode> children;
  walk.children(call, true, children);
  for (TSNode block : children) {
    if (!walk.is<"do_block">(block)) continue;
    walk.facts().callables.push_back(handler_closure_fact(
        block, walk.qualify(handler_closure_name(block)), normalize_signature(walk.text(block))));
    walk.facts().calls.push_back(handler_closure_ref(block, registration.registrar, registration.key));
  }
}

void registration(RuleWalk& walk, TSNode call, std::string_view target) {
  std::optional<TSNode> arguments = find_arguments_node(call);
  if (!arguments || ts_node_named_child_count(*arguments) == 0) return;
  if (!walk.is<"string">(ts_node_named_child(*arguments, 0))) return;
  std::string key = registration_key(call, walk.source());
  if (key.empty()) return;
  std::vector<CallSite> captured = capture_registration(walk.context(), call, walk.source(), target);
  walk.facts().calls.insert(walk.facts().calls.end(), std::make_move_iterator(captured.begin()),
                            std::make_move_iterator(captured.end()));
  Registration state{target, key, std::nullopt};
  std::vector<TSNode> children;
  walk.children(*arguments, true, children);
  for (TSNode child : children) call_target(walk, child, state, 0);
  do_block_handlers(walk, call, *arguments, state);
}

// --- Calls and imports ---

// The number of arguments: the call's own, and the value piped into it.
uint32_t call_arity(RuleWalk& walk, TSNode call) {
  uint32_t arity = 0;
  std::vector<TSNode>& children = walk.state<std::vector<TSNode>>();
  walk.children(call, false, children);
  for (TSNode child : children)
    if (walk.is<"arguments">(child)) arity = ts_node_named_child_count(child);
  TSNode parent = walk.ancestor(1);
  if (walk.is<"binary_operator">(parent)) {
    TSNode op = walk.field<"operator">(parent);
    TSNode right = walk.field<"right">(parent);
    if (!ts_node_is_null(op) && ts_node_type(op) == kPipe && ts_node_eq(right, call)) ++arity;
  }
  return arity;
}

void import(RuleWalk& walk, TSNode call, std::string_view word) {
  TSNode argument = child_at(call, 1);
  if (ts_node_is_null(argument)) return;
  std::string_view target = trim_chars(walk.text(argument), "\"'");
  if (target.empty()) return;
  ImportRecord& record = walk.facts().imports.emplace_back();
  record.kind = word == "alias"     ? ImportKind::Alias
                : word == "import"  ? ImportKind::Import
                : word == "require" ? ImportKind::Require
                                    : ImportKind::Use;
  record.target.assign(target);
  record.line = node_line(call);
  record.byte = ts_node_start_byte(call);
}

// Module.fun calls fun on Module, MyApp.Repo.insert calls insert on
// MyApp.Repo and :ets.new calls new on :ets: the callee is named by its
// last piece, so that it resolves like the function that defines it, and
// the module path before it is the receiver.
struct Callee {
  std::string_view name, receiver;
};
Callee split_target(std::string_view target) {
  size_t dot = target.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == target.size()) return {target, {}};
  return {target.substr(dot + 1), target.substr(0, dot)};
}

Walk elixir_call(RuleWalk& walk, TSNode call, Walk row_walk) {
  std::string_view target = target_text(walk, call);
  if (is_definition(target) || target == kModuleWord) return row_walk;
  if (one_of(kImportWords, target)) {
    import(walk, call, target);
    return row_walk;
  }
  // defstruct, defimpl, defdelegate and their kin declare, they do not call.
  if (target.empty() || (target.size() > 2 && target.starts_with("def"))) return row_walk;
  if (is_definition_head(walk, call)) return row_walk;
  Callee callee = split_target(target);
  CallSite& site = push_call(walk.facts(), callee.name, callee.receiver, call);
  site.arity = call_arity(walk, call);
  if (is_registration_call(walk.context(), callee_short_name(target)))
    registration(walk, call, target);
  return row_walk;
}

// --- Rows ---

constexpr NodeRule kRules[] = {
    {.kind = "call",
     .define = Define{.name = computed(definition_name)},
     .scope = Scope{.name = computed(module_name)},
     .hook = elixir_call},
};

constexpr LanguageRules kElixirRules{.rules = kRules, .joiner = "::"};

constexpr std::string_view kExtensions[] = {".ex", ".exs"};
constexpr std::string_view kInterpreters[] = {"elixir"};
constexpr std::string_view kTestLowerSuffixes[] = {"_test.exs"};

// What the shared registration capture reads in elixir trees.
constexpr PassKind kPassKinds[] = {
    {"call", kCallRole | kNestedCallRole},
    {"arguments", kArgumentsRole},
    {"identifier", kNameRole},
    {"list", kValueContainerRole},
    {"tuple", kValueContainerRole},
    {"pair", kValueContainerRole},
    {"string", kStringRole},
    {"do_block", kClosureRole},
    {"anonymous_function", kClosureRole},
};

}  // namespace

// What the dead-code analysis takes for granted in this language.
constexpr std::string_view kDeadCodeEntryNames[] = {"start", "start_link", "init"};
constexpr std::string_view kLifecycleNames[] = {"handle_call", "handle_cast", "handle_info", "terminate", "code_change", "handle_continue"};

extern const LanguageSpec elixir_language;
constinit const LanguageSpec elixir_language{
    .debug_name = "ElixirPlugin",
    .id = "elixir",
    .grammar_id = "elixir",
    .extensions = kExtensions,
    .shebang_interpreters = kInterpreters,
    .capabilities = {.has_value_references = true},
    .walker = rule_walk<kElixirRules>,
    .walker_gets_context = true,
    .pass_kinds = kPassKinds,
    .test_files = {.lower_suffixes = kTestLowerSuffixes},
    .intra_file = {.overloads = true, .arity_groups = true},
    .stdlib_names = stdlib_lists::elixir,
    .import_style = ImportStyle::OpensModule,
    .type_counters = VUX_TYPE_COUNTERS("elixir"),
    .deadcode = {.entry_names = kDeadCodeEntryNames, .lifecycle_names = kLifecycleNames},
};

}  // namespace vux
