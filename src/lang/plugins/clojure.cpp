// Clojure: every list form is read by its head symbol. An `ns` form names
// the namespace of the definitions after it (app.core/handler) and imports
// the libraries of its :require, :use and :import clauses; a def-form
// (defn, defmacro, defrecord, ...) is a callable; any other form headed by
// a symbol is a call site. Route definitions ((GET "/users" [] list-users))
// also record their string and symbol arguments as references, and the
// function literals passed to one become one synthetic handler closure.
//
// One row on "list_lit" with hooks: what a form is depends on the text of
// its head. A form's elements are its named children other than comments
// and discarded forms (#_x), so a comment after `defn` does not become its
// name.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/facts.h"
#include "core/stdlib_lists.h"
#include "lang/language.h"
#include "lang/node_text.h"
#include "lang/kit/registrar.h"
#include "lang/kit/rule_walk.h"

namespace vux {

namespace {

using namespace rules;

constexpr std::string_view kNamespaceHead = "ns";
constexpr std::string_view kDefinitionHeads[] = {
    "def",      "defn",      "defn-",     "defonce",   "deftype",     "defmacro",     "defmulti",
    "defmacro-", "defrecord", "defstruct", "defmethod", "defprotocol", "definterface"};

// The elements of a form, into `out`: its named children but comments,
// discarded forms and metadata.
void elements(RuleWalk& walk, TSNode list, std::vector<TSNode>& out) {
  walk.children(list, true, out);
  std::erase_if(out, [&](TSNode child) {
    return walk.is<"comment">(child) || walk.is<"dis_expr">(child) || walk.is<"meta_lit">(child) ||
           walk.is<"old_meta_lit">(child);
  });
}

// Lists reused from form to form. The name hooks and the form's hook read
// the same form one after the other, so its elements are listed once.
struct Scratch {
  const void* form_id = nullptr;
  uint32_t form_start = 0;
  std::vector<TSNode> form, ns_children, clause, vector;
};

const std::vector<TSNode>& form_elements(RuleWalk& walk, TSNode list) {
  Scratch& scratch = walk.state<Scratch>();
  if (scratch.form_id != list.id || scratch.form_start != ts_node_start_byte(list)) {
    elements(walk, list, scratch.form);
    scratch.form_id = list.id;
    scratch.form_start = ts_node_start_byte(list);
  }
  return scratch.form;
}

std::string_view head_text(RuleWalk& walk, TSNode list) {
  const std::vector<TSNode>& items = form_elements(walk, list);
  return items.empty() ? std::string_view{} : walk.text(items[0]);
}

TSNode second_element(RuleWalk& walk, TSNode list) {
  const std::vector<TSNode>& items = form_elements(walk, list);
  return items.size() < 2 ? TSNode{} : items[1];
}

// (defn ^:private aux [] 1) defines aux: metadata is part of the symbol
// node, its name is not.
std::optional<std::string_view> definition_name(RuleWalk& walk, TSNode list) {
  if (!one_of(kDefinitionHeads, head_text(walk, list))) return std::nullopt;
  TSNode name = second_element(walk, list);
  if (ts_node_is_null(name)) return std::nullopt;
  if (walk.is<"sym_lit">(name)) {
    TSNode bare = walk.field<"name">(name);
    if (!ts_node_is_null(bare)) return walk.text(bare);
  }
  return walk.text(name);
}

// (ns ^{:doc "Core."} app.core) names app.core: as with a definition, the
// metadata in front (a map over several lines with its docstring, ^:kw,
// ^Type, #^...) is part of the symbol node and not of the name.
std::optional<std::string_view> namespace_name(RuleWalk& walk, TSNode list) {
  if (head_text(walk, list) != kNamespaceHead) return std::nullopt;
  TSNode name = second_element(walk, list);
  if (ts_node_is_null(name)) return std::nullopt;
  if (!walk.is<"sym_lit">(name)) return walk.text(name);
  TSNode bare = walk.field<"name">(name);
  if (ts_node_is_null(bare)) return walk.text(name);
  TSNode qualifier = walk.field<"namespace">(name);
  if (ts_node_is_null(qualifier)) return walk.text(bare);
  // A name with a '/' keeps it; only what stands before the qualifier goes.
  if (walk.text(qualifier).empty() || walk.text(bare).empty()) return std::string_view{};
  const uint32_t from = ts_node_start_byte(qualifier);
  return walk.source().substr(from, ts_node_end_byte(bare) - from);
}

// --- The ns form ---

void push_import(RuleWalk& walk, ImportKind kind, std::string_view target, std::string_view alias,
                 TSNode element) {
  ImportRecord& record = walk.facts().imports.emplace_back();
  record.kind = kind;
  record.target.assign(target);
  record.alias.assign(alias);
  record.line = node_line(element);
  record.byte = ts_node_start_byte(element);
}

// [clojure.string :as str :refer [join]]: the first symbol is the library,
// the symbol after :as its alias; nested vectors are not read.
void vector_import(RuleWalk& walk, ImportKind kind, TSNode vector) {
  std::optional<std::string_view> target;
  std::string_view alias;
  bool as_seen = false;
  std::vector<TSNode>& children = walk.state<Scratch>().vector;
  walk.children(vector, false, children);
  for (TSNode child : children) {
    if (walk.is<"kwd_lit">(child)) {
      if (walk.text(child) == ":as") as_seen = true;
    } else if (walk.is<"sym_lit">(child)) {
      if (!target) target = walk.text(child);
      else if (as_seen) alias = walk.text(child);
    }
  }
  if (target) push_import(walk, kind, *target, alias, vector);
}

void namespace_imports(RuleWalk& walk, TSNode ns) {
  Scratch& scratch = walk.state<Scratch>();
  walk.children(ns, false, scratch.ns_children);
  for (size_t i = 3; i < scratch.ns_children.size(); ++i) {
    TSNode clause = scratch.ns_children[i];
    if (!walk.is<"list_lit">(clause)) continue;
    elements(walk, clause, scratch.clause);
    if (scratch.clause.size() < 2) continue;
    std::string_view keyword = walk.text(scratch.clause[0]);
    ImportKind kind;
    if (keyword == ":require") kind = ImportKind::Require;
    else if (keyword == ":use") kind = ImportKind::Use;
    else if (keyword == ":import") kind = ImportKind::Import;
    else continue;
    for (size_t e = 1; e < scratch.clause.size(); ++e) {
      TSNode element = scratch.clause[e];
      if (walk.is<"sym_lit">(element)) {
        std::string_view target = walk.text(element);
        if (!target.empty()) push_import(walk, kind, target, {}, element);
      } else if (walk.is<"vec_lit">(element)) {
        vector_import(walk, kind, element);
      }
    }
  }
}

// --- Calls and registrations ---

void push_reference(std::vector<CallSite>& out, std::string name, std::string_view marker,
                    std::string_view registrar, std::string_view key, TSNode node) {
  CallSite& site = out.emplace_back();
  site.name.assign(name);
  site.receiver.assign(marker);
  site.registrar.assign(budgeted_receiver(registrar));
  site.key.assign(key);
  site.site_line = node_line(node);
  site.site_byte = ts_node_start_byte(node);
}

// The string and symbol arguments of a registration, and its function
// literals as one handler closure when no symbol names the handler.
void registration(RuleWalk& walk, std::string_view registrar, const std::vector<TSNode>& items) {
  if (items.size() < 2) return;
  std::vector<TSNode> arguments(items.begin() + 1, items.end());
  std::string key;
  if (walk.is<"str_lit">(arguments[0])) key = strip_quotes(walk.text(arguments[0]));
  std::vector<CallSite> refs;
  std::vector<TSNode> literals;
  bool named = false;
  for (size_t n = 0; n < arguments.size(); ++n) {
    TSNode argument = arguments[n];
    // The route's argument vector or request binding follows its path.
    bool binding = n == 1 && !key.empty();
    if (walk.is<"str_lit">(argument)) {
      if (n == 0 && !key.empty() && arguments.size() > 1) continue;
      std::string text = strip_quotes(walk.text(argument));
      if (!text.empty()) push_reference(refs, std::move(text), kStringRefMarker, registrar, key, argument);
    } else if (walk.is<"sym_lit">(argument)) {
      if (binding) continue;
      std::string_view name = callee_short_name(walk.text(argument));
      while (!name.empty() && (name.front() == '#' || name.front() == '\'' || name.front() == '@'))
        name.remove_prefix(1);
      if (!is_ident_start(name)) continue;
      push_reference(refs, std::string(name), kValueRefMarker, registrar, key, argument);
      named = true;
    } else if (walk.is<"list_lit">(argument) || walk.is<"anon_fn_lit">(argument)) {
      if (!binding) literals.push_back(argument);
    }
  }
  FileFacts& facts = walk.facts();
  if (!literals.empty() && !named && !key.empty()) {
    TSNode first = literals.front(), last = literals.back();
    CallableFact fact = handler_closure_fact(first, walk.qualify(handler_closure_name(first)),
                                             normalize_signature(walk.text(first)));
    fact.end_line = node_end_line(last);
    fact.end_byte = ts_node_end_byte(last);
    facts.callables.push_back(std::move(fact));
    refs.push_back(handler_closure_ref(first, registrar, key));
  }
  facts.calls.insert(facts.calls.end(), std::make_move_iterator(refs.begin()),
                     std::make_move_iterator(refs.end()));
}

Walk clojure_list(RuleWalk& walk, TSNode list, Walk row_walk) {
  const std::vector<TSNode>& items = form_elements(walk, list);
  if (items.empty()) return row_walk;
  TSNode head = items[0];
  std::string_view head_name = walk.text(head);
  if (head_name == kNamespaceHead) {
    if (items.size() >= 2) namespace_imports(walk, list);
    return row_walk;
  }
  if (one_of(kDefinitionHeads, head_name)) return row_walk;
  if (!walk.is<"sym_lit">(head) || head_name.empty() || head_name.front() == ':') return row_walk;
  // str/join calls join in the namespace str names: the symbol's name is
  // the callee, its namespace the receiver.
  TSNode name = walk.field<"name">(head);
  if (ts_node_is_null(name) || walk.text(name).empty()) push_call(walk.facts(), head_name, {}, list);
  else push_call(walk.facts(), walk.text(name), walk.text(walk.field<"namespace">(head)), list);
  std::string_view short_name = callee_short_name(head_name);
  if (is_registration_call(walk.context(), short_name)) registration(walk, short_name, items);
  return row_walk;
}

// --- Rows ---

constexpr NodeRule kRules[] = {
    {.kind = "list_lit",
     .define = Define{.name = computed(definition_name)},
     .scope = Scope{.name = computed(namespace_name), .mode = ScopeMode::Replace},
     .hook = clojure_list},
};

// Every record is a list form, which opens with a parenthesis.
constexpr std::string_view kMarks[] = {"("};

constexpr LanguageRules kClojureRules{.rules = kRules, .joiner = "/", .prune = {.marks = kMarks, .leaves = true}};

constexpr std::string_view kExtensions[] = {".clj", ".cljs", ".cljc", ".edn"};

}  // namespace

extern const LanguageSpec clojure_language;
constinit const LanguageSpec clojure_language{
    .debug_name = "ClojurePlugin",
    .id = "clojure",
    .grammar_id = "clojure",
    .extensions = kExtensions,
    .walker = rule_walk<kClojureRules>,
    .walker_gets_context = true,
    .stdlib_names = stdlib_lists::clojure,
    .import_style = ImportStyle::ModuleAlias,
    .module_joiner = "/",
};

}  // namespace vux
