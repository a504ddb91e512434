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

// --- Signatures ---
//
// A signature holds its return type (before its name, in no field), its
// own type parameters and its parameter list; optional parameters stand
// in a group inside the list, `[...]` by position and `{...}` by name, each
// default after an `=` beside its parameter.

// The text of the node's children from the first up to the child in its
// `name` field (or a `get`, `set` or `operator` word): a return type as
// written, `Future<int>?`; empty when none is written.
std::string text_before_name(RuleWalk& walk, TSNode node) {
  uint32_t start = 0, end = 0;
  bool any = false;
  for (uint32_t i = 0, n = ts_node_child_count(node); i < n; ++i) {
    TSNode child = ts_node_child(node, i);
    const char* field = ts_node_field_name_for_child(node, i);
    if ((field != nullptr && std::string_view(field) == "name") || walk.is<"get">(child) || walk.is<"set">(child) ||
        walk.is<"operator">(child) || walk.is<"formal_parameter_list">(child) || walk.is<"identifier">(child))
      break;
    // A word before the type (`factory`) is none of it; a token after a
    // part of it (`?`) is.
    if (!any && !ts_node_is_named(child)) continue;
    if (!any) start = ts_node_start_byte(child);
    end = ts_node_end_byte(child);
    any = true;
  }
  return any ? collapse_white_space(walk.source().substr(start, end - start)) : std::string();
}

// A signature's parameters: those of its list, then those of the optional
// group in it.
void read_parameter_list(RuleWalk& walk, TSNode list, CallableSignature& signature) {
  const SignatureReader& reader = *walk.signatures();
  reader.read_parameters(walk.source_text(), list, signature);
  TSNode group = walk.first_child<"optional_formal_parameters">(list);
  if (ts_node_is_null(group)) return;
  const size_t first = signature.parameters.size();
  reader.read_parameters(walk.source_text(), group, signature);
  const bool named = walk.text(group).starts_with('{');
  // A named parameter is optional unless `required` stands before it.
  std::vector<bool> required;
  bool pending = false;
  for (uint32_t i = 0, n = ts_node_child_count(group); i < n; ++i) {
    TSNode child = ts_node_child(group, i);
    if (walk.is<"required">(child)) pending = true;
    if (walk.is<"formal_parameter">(child)) {
      required.push_back(pending);
      pending = false;
    }
  }
  for (size_t i = first; i < signature.parameters.size(); ++i) {
    ParameterFact& p = signature.parameters[i];
    if (named) p.kind = ParameterKind::KeywordOnly;
    const size_t at = i - first;
    if (!(named && at < required.size() && required[at])) p.has_default = true;
  }
}

// A bound reads `extends Comparable<T>`: the type is what follows the word.
void drop_extends(CallableSignature& signature) {
  for (TypeParameterFact& t : signature.type_parameters)
    for (std::string& bound : t.bounds)
      if (bound.starts_with("extends ")) bound.erase(0, 8);
}

// The type parameters of the declarations around a member (a class, mixin
// or extension), and the type an extension is written on.
void owner_signature(RuleWalk& walk, CallableSignature& signature) {
  bool nearest = true;
  for (size_t level = 1;; ++level) {
    TSNode up = walk.ancestor(level);
    if (ts_node_is_null(up)) break;
    const bool extension = walk.is<"extension_declaration">(up);
    if (!extension && !walk.is<"class_definition">(up) && !walk.is<"mixin_declaration">(up)) continue;
    if (nearest && extension) {
      // `on List<E>`: the type and its arguments, each in the field.
      uint32_t start = 0, end = 0;
      for (uint32_t i = 0, n = ts_node_child_count(up); i < n; ++i) {
        const char* field = ts_node_field_name_for_child(up, i);
        if (field == nullptr || std::string_view(field) != "class") continue;
        TSNode part = ts_node_child(up, i);
        if (end == 0) start = ts_node_start_byte(part);
        end = ts_node_end_byte(part);
      }
      if (end > start) signature.receiver_type = collapse_white_space(walk.source().substr(start, end - start));
    }
    nearest = false;
    walk.signatures()->read_type_parameters(walk.source_text(), walk.first_child<"type_parameters">(up), signature,
                                            true);
  }
  drop_extends(signature);
}

// What a signature node says: its parameters, its own type parameters and
// its return type; a constructor's, getter's or setter's as far as each
// writes them.
void read_signature(RuleWalk& walk, TSNode signature_node, CallableFact& fact) {
  CallableSignature& signature = fact.signature;
  read_parameter_list(walk, walk.first_child<"formal_parameter_list">(signature_node), signature);
  walk.signatures()->read_type_parameters(walk.source_text(), walk.first_child<"type_parameters">(signature_node),
                                          signature, false);
  signature.return_type = text_before_name(walk, signature_node);
  drop_extends(signature);
}

// A parameter's type is what stands before its name, but for `var` and
// `final`, which declare none, and a parameter that a field or the super
// constructor's parameter types (`this.x`, `super.key`); a default stands
// after it.
void parameter_facts(const SignatureReader& reader, const SourceText& text, TSNode node, ParameterFact& p) {
  TSNode next = ts_node_next_sibling(node);
  if (reader.is(next, "=") || reader.is(next, ":")) p.has_default = true;
  uint32_t start = ts_node_start_byte(node), end = start;
  for (uint32_t i = 0, n = ts_node_named_child_count(node); i < n; ++i) {
    TSNode child = ts_node_named_child(node, i);
    if (reader.is(child, "identifier") || reader.is(child, "constructor_param") ||
        reader.is(child, "super_formal_parameter"))
      break;
    if (reader.is(child, "final_builtin") || reader.is(child, "inferred_type")) {
      start = ts_node_end_byte(child);
      continue;
    }
    end = ts_node_end_byte(child);
  }
  // The `?` of a nullable type is a token after it.
  for (uint32_t i = 0, n = ts_node_child_count(node); i < n; ++i) {
    TSNode child = ts_node_child(node, i);
    if (ts_node_start_byte(child) == end && reader.is(child, "?")) end = ts_node_end_byte(child);
  }
  p.type_text = end > start ? collapse_white_space(text.text(start, end)) : std::string();
}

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

void function_facts(RuleWalk& walk, TSNode node, CallableFact& fact) {
  read_signature(walk, node, fact);
  owner_signature(walk, fact.signature);
  stretch_over_body(walk, node, fact);
}

// A method's signature is its one named child of a signature kind.
void method_facts(RuleWalk& walk, TSNode node, CallableFact& fact) {
  for (uint32_t i = 0, n = ts_node_named_child_count(node); i < n; ++i) {
    TSNode inner = ts_node_named_child(node, i);
    if (!std::string_view(ts_node_type(inner)).ends_with("signature")) continue;
    read_signature(walk, inner, fact);
    break;
  }
  owner_signature(walk, fact.signature);
  stretch_over_body(walk, node, fact);
}

// A local function stands in a function's body, which no frame holds (it
// is the signature's sibling).
void local_function_facts(RuleWalk& walk, TSNode node, CallableFact& fact) {
  read_signature(walk, walk.field<"parameters">(walk.first_child<"lambda_expression">(node)), fact);
  fact.signature.owner_kind = OwnerKind::Function;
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
    {.kind = "class_definition",
     .scope = Scope{.name = field("name"), .bases = base_types, .owner = OwnerKind::Class}},
    // Their members are named by the file alone, but written in them.
    {.kind = "mixin_declaration", .scope = Scope{.name = {}, .owner = OwnerKind::Class}},
    {.kind = "extension_declaration", .scope = Scope{.name = {}, .owner = OwnerKind::Class}},
    {.kind = "enum_declaration", .scope = Scope{.name = {}, .owner = OwnerKind::Class}},
    {.kind = "function_signature", .define = Define{.name = computed(function_name), .finish = function_facts}},
    {.kind = "method_signature",
     .define = Define{.name = computed(method_name), .kind = CallableFactKind::InherentMethod,
                      .finish = method_facts}},
    {.kind = "local_function_declaration",
     .define = Define{.name = child("lambda_expression").then(field("parameters")).then(field("name")),
                      .finish = local_function_facts}},
    {.kind = "selector", .hook = chain_part},
    {.kind = "unconditional_assignable_selector", .hook = chain_part},
    {.kind = "conditional_assignable_selector", .hook = chain_part},
    {.kind = "import_or_export", .hook = import_or_export},
};

constexpr ParameterRow kParameters[] = {
    {.kind = "formal_parameter", .finish = parameter_facts},
};
// `int x` and `x` name it in their own place; `this.x` and `super.key`
// after their word.
constexpr NameStep kNames[] = {
    {.kind = "formal_parameter", .field = "name"},
    {.kind = "constructor_param"},
    {.kind = "super_formal_parameter"},
    {.kind = "identifier", .is_name = true},
    {.kind = "type_identifier", .is_name = true},
};
constexpr TypeParameterRow kTypeParameters[] = {
    {.kind = "type_parameter", .name = in_child("type_identifier"), .bounds = in_child("type_bound")},
};

constexpr SignatureRules kSignatureRules{
    .parameters = kParameters, .names = kNames, .type_parameters = kTypeParameters};

constexpr LanguageRules kDartRules{
    .rules = kRules, .joiner = "::", .prune = {.leaves = true}, .signature = &kSignatureRules};

constexpr std::string_view kExtensions[] = {".dart"};
constexpr std::string_view kTestLowerSuffixes[] = {"_test.dart"};

}  // namespace

extern const LanguageSpec dart_language;
constinit const LanguageSpec dart_language{
    .debug_name = "DartPlugin",
    .id = "dart",
    .grammar_id = "dart",
    .extensions = kExtensions,
    .records_signatures = true,
    .walker = rule_walk<kDartRules>,
    .test_files = {.lower_suffixes = kTestLowerSuffixes},
    .stdlib_names = stdlib_lists::dart,
    .import_style = ImportStyle::SourceFile,
    .deadcode = {.methods_dispatch_through_bases = true},
};

}  // namespace vux
