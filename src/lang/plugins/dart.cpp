// The dart plugin. Functions and methods are callables named under the
// classes around them, joined with "::" (Shape::area); mixins, extensions
// and enums add nothing to names; a class's superclass, mixins and
// interfaces are its methods' owner bases. Calls of a name or a member (print(x),
// view.layer.draw()) are sites; each import or export directive is a
// record with the directive's URI and its "as" prefix.
//
// The grammar has no declaration node around a function and no call node:
// a function or method is a signature followed by its body as the next
// sibling, and a call is a primary followed by selectors, the last one
// holding the arguments (`a`, `.b`, `.c`, `(x)`). So hooks do what rows
// cannot: they stretch a signature over the body that follows it, and they
// read each chain of selectors once, at its first selector, recording its
// calls outermost first (the order of a walk of nested call nodes). Both
// look at siblings through one listing per parent, kept for the walk, so a
// long body or chain is read in one pass.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/facts.h"
#include "core/stdlib_lists.h"
#include "lang/language.h"
#include "lang/kit/rule_walk.h"

namespace vux {

namespace {

using namespace rules;

// The children of the parents the hooks asked about, each listed once, with
// how far the walk has come among them (it visits siblings in order).
class Siblings {
 public:
  struct Listing {
    std::vector<TSNode> children;
    size_t cursor = 0;
  };

  // The listing of the node's parent (from the walk's path: asking the
  // tree climbs from the root) and the node's place in it; none for the
  // root.
  std::optional<size_t> place(TSNode parent, TSNode node, Listing*& listing) {
    if (ts_node_is_null(parent)) return std::nullopt;
    Listing& found = listings_[key(parent)];
    if (found.children.empty()) {
      uint32_t count = ts_node_child_count(parent);
      found.children.reserve(count);
      TSTreeCursor cursor = ts_tree_cursor_new(parent);
      if (ts_tree_cursor_goto_first_child(&cursor)) {
        do found.children.push_back(ts_tree_cursor_current_node(&cursor));
        while (ts_tree_cursor_goto_next_sibling(&cursor));
      }
      ts_tree_cursor_delete(&cursor);
    }
    listing = &found;
    for (size_t from : {found.cursor, size_t{0}}) {
      for (size_t i = from; i < found.children.size(); ++i) {
        if (!ts_node_eq(found.children[i], node)) continue;
        found.cursor = i;
        return i;
      }
    }
    return std::nullopt;
  }

 private:
  struct Key {
    const void* id;
    uint32_t start;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const { return std::hash<const void*>()(k.id) ^ (size_t{k.start} << 1); }
  };
  static Key key(TSNode node) { return {node.id, ts_node_start_byte(node)}; }

  std::unordered_map<Key, Listing, KeyHash> listings_;
};

// The next sibling of a signature, when it is the body.
void stretch_over_body(RuleWalk& walk, TSNode signature, CallableFact& fact) {
  Siblings::Listing* listing = nullptr;
  std::optional<size_t> at = walk.state<Siblings>().place(walk.ancestor(1), signature, listing);
  if (!at || *at + 1 >= listing->children.size()) return;
  TSNode body = listing->children[*at + 1];
  if (!walk.is<"function_body">(body)) return;
  fact.end_byte = ts_node_end_byte(body);
  fact.end_line = ts_node_end_point(body).row + 1;
}

// A function signature under a declaration, a method signature or a local
// function is that one's callable, not one of its own.
std::optional<std::string_view> function_name(RuleWalk& walk, TSNode node) {
  TSNode parent = walk.ancestor(1);
  if (walk.is<"method_signature">(parent) || walk.is<"lambda_expression">(parent)) return std::nullopt;
  std::string_view parent_kind = ts_node_is_null(parent) ? std::string_view{} : ts_node_type(parent);
  if (parent_kind.size() > 10 && parent_kind.ends_with("declaration")) return std::nullopt;
  TSNode name = walk.field<"name">(node);
  if (ts_node_is_null(name)) name = walk.first_child<"identifier">(node);
  if (ts_node_is_null(name)) return std::nullopt;
  return walk.text(name);
}

// A method is named by the signature it wraps: a function, getter or
// setter by its name, a constructor by its last name (Shape, or square
// for Shape.square).
std::optional<std::string_view> method_name(RuleWalk& walk, TSNode node) {
  uint32_t count = ts_node_named_child_count(node);
  for (uint32_t i = 0; i < count; ++i) {
    TSNode inner = ts_node_named_child(node, i);
    TSNode name = walk.field<"name">(inner);
    if (walk.is<"constructor_signature">(inner) || walk.is<"factory_constructor_signature">(inner) ||
        walk.is<"constant_constructor_signature">(inner) ||
        walk.is<"redirecting_factory_constructor_signature">(inner)) {
      name = TSNode{};
      uint32_t parts = ts_node_named_child_count(inner);
      for (uint32_t j = 0; j < parts; ++j) {
        TSNode part = ts_node_named_child(inner, j);
        if (walk.is<"identifier">(part)) name = part;
      }
    }
    if (!ts_node_is_null(name)) return walk.text(name);
  }
  return std::nullopt;
}

// The parts of a chain after its primary: a selector, or a member access
// standing on its own (after super).
bool is_chain_part(RuleWalk& walk, TSNode node) {
  return walk.is<"selector">(node) || walk.is<"unconditional_assignable_selector">(node) ||
         walk.is<"conditional_assignable_selector">(node);
}

// The member a chain part names: `.b` or `?.b`.
TSNode member_of(RuleWalk& walk, TSNode part) {
  TSNode access = part;
  if (walk.is<"selector">(part)) {
    access = walk.first_child<"unconditional_assignable_selector">(part);
    if (ts_node_is_null(access)) access = walk.first_child<"conditional_assignable_selector">(part);
  }
  return walk.first_child<"identifier">(access);
}

struct ChainSite {
  std::string_view name, receiver;
};

struct ChainSites {
  std::vector<ChainSite> sites;
};

// A chain is read at its first selector: each selector holding arguments is
// a call of what stands before it, a name (print) or a member (.draw, with
// everything before it as the receiver); a call of a call's result or of
// an index has no callee of its own.
Walk chain_part(RuleWalk& walk, TSNode node, Walk row_walk) {
  if (walk.is<"selector">(walk.ancestor(1))) return row_walk;
  Siblings::Listing* listing = nullptr;
  std::optional<size_t> at = walk.state<Siblings>().place(walk.ancestor(1), node, listing);
  if (!at) return row_walk;
  const std::vector<TSNode>& children = listing->children;
  if (*at > 0 && is_chain_part(walk, children[*at - 1])) return row_walk;
  std::optional<size_t> primary;
  if (*at > 0) primary = *at - 1;
  std::vector<ChainSite>& sites = walk.state<ChainSites>().sites;
  sites.clear();
  for (size_t i = *at; i < children.size() && is_chain_part(walk, children[i]); ++i) {
    if (ts_node_is_null(walk.first_child<"argument_part">(children[i])) || i == 0) continue;
    TSNode callee = children[i - 1];
    if (primary && i - 1 == *primary) {
      if (walk.is<"identifier">(callee)) sites.push_back({walk.text(callee), {}});
      continue;
    }
    std::string_view name = walk.text(member_of(walk, callee));
    if (name.empty()) continue;
    std::string_view receiver;
    if (primary) {
      uint32_t from = ts_node_start_byte(children[*primary]), to = ts_node_start_byte(callee);
      receiver = trim_unicode(walk.source().substr(from, to - from));
      if (receiver == name) receiver = {};
    }
    sites.push_back({name, receiver});
  }
  TSNode site = primary ? children[*primary] : node;
  for (auto it = sites.rbegin(); it != sites.rend(); ++it) push_call(walk.facts(), it->name, it->receiver, site);
  return row_walk;
}

// The text of the node a depth-first search meets first, visiting a node
// before its children and the children last first; `pick` answers for one
// node (none: search on).
template <class Pick>
std::optional<std::string_view> search_last_first(TSNode root, Pick&& pick) {
  std::vector<TSNode> stack{root};
  while (!stack.empty()) {
    TSNode node = stack.back();
    stack.pop_back();
    if (std::optional<std::string_view> found = pick(node)) return found;
    uint32_t count = ts_node_child_count(node);
    for (uint32_t i = 0; i < count; ++i) stack.push_back(ts_node_child(node, i));
  }
  return std::nullopt;
}

// The URI (of the last configuration of a conditional import) and the
// name after "as".
Walk import_or_export(RuleWalk& walk, TSNode node, Walk row_walk) {
  std::optional<std::string_view> target = search_last_first(node, [&](TSNode n) -> std::optional<std::string_view> {
    if (walk.is<"uri">(n)) {
      std::string_view text = trim_chars(trim_unicode(walk.text(n)), "\"'`");
      if (!text.empty()) return text;
      return std::nullopt;
    }
    if (std::string_view(ts_node_type(n)).starts_with("template_chars_")) return walk.text(n);
    return std::nullopt;
  });
  if (!target) return row_walk;
  std::optional<std::string_view> alias = search_last_first(node, [&](TSNode n) -> std::optional<std::string_view> {
    bool after_as = false;
    uint32_t count = ts_node_child_count(n);
    for (uint32_t i = 0; i < count; ++i) {
      TSNode child = ts_node_child(n, i);
      if (walk.is<"as">(child)) after_as = true;
      else if (after_as && walk.is<"identifier">(child)) return walk.text(child);
    }
    return std::nullopt;
  });
  push_import(walk.facts(), ImportKind::Import, *target, node).alias.assign(alias.value_or(std::string_view{}));
  return row_walk;
}

// The type names a clause lists (`extends State<T>`: State).
void clause_types(RuleWalk& walk, TSNode clause, std::vector<std::string>& bases) {
  if (ts_node_is_null(clause)) return;
  uint32_t count = ts_node_named_child_count(clause);
  for (uint32_t i = 0; i < count; ++i) {
    TSNode type = ts_node_named_child(clause, i);
    if (!walk.is<"type_identifier">(type)) continue;
    std::string_view name = walk.text(type);
    if (!name.empty() && std::find(bases.begin(), bases.end(), name) == bases.end()) bases.emplace_back(name);
  }
}

// The superclass, mixins and interfaces, in source order: the framework
// rules that mark widget lifecycle methods match on them.
void base_types(RuleWalk& walk, TSNode node, std::vector<std::string>& bases) {
  TSNode superclass = walk.field<"superclass">(node);
  clause_types(walk, superclass, bases);
  clause_types(walk, walk.first_child<"mixins">(superclass), bases);
  clause_types(walk, walk.field<"interfaces">(node), bases);
}

constexpr NodeRule kRules[] = {
    {.kind = "class_definition", .scope = Scope{.name = field("name"), .bases = base_types}},
    {.kind = "function_signature", .define = Define{.name = computed(function_name), .finish = stretch_over_body}},
    {.kind = "method_signature",
     .define = Define{.name = computed(method_name), .kind = CallableFactKind::InherentMethod,
                      .finish = stretch_over_body}},
    {.kind = "local_function_declaration",
     .define = Define{.name = child("lambda_expression").then(field("parameters")).then(field("name"))}},
    {.kind = "selector", .hook = chain_part},
    {.kind = "unconditional_assignable_selector", .hook = chain_part},
    {.kind = "conditional_assignable_selector", .hook = chain_part},
    {.kind = "import_or_export", .hook = import_or_export},
};

constexpr LanguageRules kDartRules{.rules = kRules, .joiner = "::", .prune = {.leaves = true}};

constexpr std::string_view kExtensions[] = {".dart"};
constexpr std::string_view kTestLowerSuffixes[] = {"_test.dart"};

}  // namespace

extern const LanguageSpec dart_language;
constinit const LanguageSpec dart_language{
    .debug_name = "DartPlugin",
    .id = "dart",
    .grammar_id = "dart",
    .extensions = kExtensions,
    .walker = rule_walk<kDartRules>,
    .test_files = {.lower_suffixes = kTestLowerSuffixes},
    .stdlib_names = stdlib_lists::dart,
    .import_style = ImportStyle::SourceFile,
    .deadcode = {.methods_dispatch_through_bases = true},
};

}  // namespace vux
