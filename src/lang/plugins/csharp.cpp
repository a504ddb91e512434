// The csharp plugin: methods, local functions, constructors, destructors and
// accessors (named by their enclosing namespaces and types), invocations
// with the references of registration calls, method groups named as values,
// using directives, and the type bindings of local variables declared with
// a class type or made by object creation.
//
// Names are dotted: the namespaces (a dotted namespace name stays one
// piece), the enclosing named types, then the member. A local function is
// named like a method of its type.
//
// The walker is a table of the kit's rule walker (lang/kit/rule_walk.h).
// Hooks: a type's base types, what a member's modifiers say (visibility),
// the names of destructors and accessors, the shape of an invocation's
// member access, a using directive (read from its text, `static` and an
// alias included) and the type a local variable is bound to.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/facts.h"
#include "core/stdlib_lists.h"
#include "lang/language.h"
#include "lang/node_text.h"
#include "lang/kit/attrs.h"
#include "lang/kit/jvm_kit.h"
#include "lang/kit/rule_walk.h"
#include "lang/kit/tree_walk.h"

namespace vux {

namespace {

using namespace rules;

constexpr std::string_view kUsingStaticPrefix = "using static ";
constexpr std::string_view kUsingWord = "using";
constexpr std::string_view kStaticWord = "static";
constexpr std::string_view kUnnamedAccessor = "accessor";
constexpr std::string_view kDestructorPrefix = "~";

// A computed name, reused across nodes.
struct Scratch {
  std::string name;
};

void base_types(RuleWalk& walk, TSNode node, std::vector<std::string>& bases) {
  bases = extract_base_types(node, walk.source());
}

// --- Signatures ---

// `where T : IComparable<T>, new()`: each constraint a bound of T.
void constraint_bounds(RuleWalk& walk, TSNode node, CallableSignature& signature, bool of_owner) {
  for (uint32_t i = 0, n = ts_node_named_child_count(node); i < n; ++i) {
    TSNode clause = ts_node_named_child(node, i);
    if (!walk.is<"type_parameter_constraints_clause">(clause)) continue;
    std::string_view target;
    for (uint32_t j = 0, m = ts_node_named_child_count(clause); j < m; ++j) {
      TSNode part = ts_node_named_child(clause, j);
      if (target.empty() && walk.is<"identifier">(part)) target = walk.text(part);
      else if (walk.is<"type_parameter_constraint">(part)) add_type_parameter_bound(signature, target, walk.text(part), of_owner);
    }
  }
}

// What a member's declaration adds to the lists its row reads: the bounds
// of its `where` clauses, the type parameters of the types around it (and
// theirs), and an extension method's receiver type (`this Shape s`).
void member_signature(RuleWalk& walk, TSNode node, CallableFact& fact) {
  CallableSignature& signature = fact.signature;
  constraint_bounds(walk, node, signature, false);
  for (size_t level = 1;; ++level) {
    TSNode up = walk.ancestor(level);
    if (ts_node_is_null(up)) break;
    if (!walk.is<"class_declaration">(up) && !walk.is<"struct_declaration">(up) &&
        !walk.is<"record_declaration">(up) && !walk.is<"interface_declaration">(up))
      continue;
    walk.signatures()->read_type_parameters(walk.source_text(), walk.first_child<"type_parameter_list">(up),
                                            signature, true);
    constraint_bounds(walk, up, signature, true);
  }
  if (!signature.parameters.empty() && signature.parameters.front().kind == ParameterKind::Receiver)
    signature.receiver_type = signature.parameters.front().type_text;
}

// A parameter's modifiers: `this` on an extension method's first, `params`
// where the grammar keeps it inside; a default stands after its `=`.
void parameter_facts(const SignatureReader& reader, const SourceText& text, TSNode node, ParameterFact& p) {
  for (uint32_t i = 0, n = ts_node_child_count(node); i < n; ++i) {
    TSNode child = ts_node_child(node, i);
    if (reader.is(child, "=")) p.has_default = true;
    if (!reader.is(child, "modifier")) continue;
    const std::string_view word = text.text(child);
    if (word == "this") p.kind = ParameterKind::Receiver;
    else if (word == "params") p.kind = ParameterKind::Variadic;
  }
}

// `params T[] xs` stands in the list itself: the word, then the type and
// the name after it.
void params_array(const SignatureReader& reader, const SourceText& text, TSNode node, ParameterFact& p) {
  for (TSNode next = ts_node_next_named_sibling(node); !ts_node_is_null(next); next = ts_node_next_named_sibling(next)) {
    if (reader.is(next, "parameter")) break;
    if (reader.is(next, "identifier") && !p.type_text.empty()) {
      p.name = collapse_white_space(text.text(next));
      break;
    }
    if (p.type_text.empty()) p.type_text = collapse_white_space(text.text(next));
  }
}

// The access words are the declaration's own modifier nodes, so neither an
// attribute's arguments nor a default value can hide or fake one. Without
// any, a member is private, except where the language makes it public: a
// member of an interface, and an explicit implementation (`double
// IShape.Area()`), which takes no access word and is called through its
// interface.
void member_facts(RuleWalk& walk, TSNode node, CallableFact& fact) {
  VisibilityWords words;
  bool explicit_implementation = false;
  for (TSNode child : walk.named_children(node)) {
    explicit_implementation |= walk.is<"explicit_interface_specifier">(child);
    if (!walk.is<"modifier">(child)) continue;
    VisibilityWords written = visibility_words(child);
    words.is_public |= written.is_public;
    words.is_protected |= written.is_protected;
    words.is_private |= written.is_private;
    words.is_internal |= written.is_internal;
  }
  const bool in_interface = walk.is<"declaration_list">(walk.ancestor(1)) && walk.is<"interface_declaration">(walk.ancestor(2));
  fact.vis = pick_visibility(words, explicit_implementation || in_interface ? Visibility::Public : Visibility::Private);
  member_signature(walk, node, fact);
}

// `~Name`, from the node in the name field.
std::optional<std::string_view> destructor_name(RuleWalk& walk, TSNode name) {
  std::string_view text = walk.text(name);
  if (text.empty()) return std::nullopt;
  std::string& out = walk.state<Scratch>().name;
  out.assign(kDestructorPrefix);
  out.append(text);
  return std::string_view(out);
}

// An accessor is named by its keyword alone: the getters of two properties
// of one type share a qualified name. `add` and `remove` name none.
std::optional<std::string_view> accessor_name(RuleWalk& walk, TSNode keyword) {
  if (walk.is<"get">(keyword) || walk.is<"set">(keyword) || walk.is<"init">(keyword)) return ts_node_type(keyword);
  return kUnnamedAccessor;
}

// A member access calls only with both its object and its member.
CallAction member_call(RuleWalk& walk, TSNode call, std::string_view&, std::string_view& receiver) {
  if (!receiver.empty()) return CallAction::Record;
  TSNode function = walk.field<"function">(call);
  if (walk.is<"member_access_expression">(function) && ts_node_is_null(walk.field<"expression">(function)))
    return CallAction::Drop;
  return CallAction::Record;
}

std::string_view strip_leading_words(std::string_view text, std::string_view word) {
  while (text.starts_with(word)) text.remove_prefix(word.size());
  return trim_unicode(text);
}

Walk using_directive(RuleWalk& walk, TSNode node, Walk row_walk) {
  std::string_view whole = trim_unicode(walk.text(node));
  bool is_static = whole.starts_with(kUsingStaticPrefix);
  std::string_view rest = strip_leading_words(whole, kUsingWord);
  rest = strip_leading_words(rest, kStaticWord);
  while (!rest.empty() && rest.back() == ';') rest.remove_suffix(1);
  rest = trim_unicode(rest);

  std::string_view alias, target = rest;
  if (size_t eq = rest.find('='); eq != std::string_view::npos) {
    alias = trim_unicode(rest.substr(0, eq));
    target = trim_unicode(rest.substr(eq + 1));
  }
  ImportRecord& record = walk.facts().imports.emplace_back();
  record.kind = is_static ? ImportKind::UsingStatic : ImportKind::Using;
  record.target.assign(target);
  record.alias.assign(alias);
  record.line = node_line(node);
  record.byte = ts_node_start_byte(node);
  return row_walk;
}

// `Foo x = ...` binds x to Foo; `var x = new Foo(...)` too. Only the first
// declarator of a statement counts.
Walk local_declaration(RuleWalk& walk, TSNode node, Walk row_walk) {
  TSNode declaration{};
  for (TSNode child : walk.named_children(node))
    if (walk.is<"variable_declaration">(child)) {
      declaration = child;
      break;
    }
  if (ts_node_is_null(declaration)) return row_walk;
  TSNode type{}, declarator{};
  for (TSNode child : walk.named_children(declaration)) {
    if (ts_node_is_null(type) && (walk.is<"identifier">(child) || walk.is<"qualified_name">(child) ||
                                  walk.is<"generic_name">(child) || walk.is<"implicit_type">(child)))
      type = child;
    if (ts_node_is_null(declarator) && walk.is<"variable_declarator">(child)) declarator = child;
  }
  if (ts_node_is_null(type) || ts_node_is_null(declarator)) return row_walk;
  TSNode name_node{}, creation{};
  for (TSNode child : walk.named_children(declarator)) {
    if (ts_node_is_null(name_node) && walk.is<"identifier">(child)) name_node = child;
    if (ts_node_is_null(creation) && walk.is<"object_creation_expression">(child)) creation = child;
  }
  std::string_view name = walk.text(name_node);
  if (name.empty()) return row_walk;

  std::string_view type_text;
  if (!walk.is<"implicit_type">(type)) {
    type_text = walk.text(type);
  } else {
    if (ts_node_is_null(creation)) return row_walk;
    type_text = walk.text(walk.field<"type">(creation));
  }
  if (type_text.empty() || !starts_uppercase(type_text)) return row_walk;
  TypeBinding& binding = walk.facts().type_bindings.emplace_back();
  binding.name.assign(name);
  binding.type_text.assign(type_text);
  binding.byte = ts_node_start_byte(node);
  return row_walk;
}

// Where a node kind holds the name it declares; by grammar symbol.
enum class Declares : uint8_t { Nothing, NameField, LeftField, Itself };

struct DeclaringKinds {
  const TSLanguage* language;
  std::vector<Declares> kinds;
  // The kinds whose declarations stay inside them: the file, types and
  // everything with parameters or a body of its own.
  std::vector<bool> scopes;

  explicit DeclaringKinds(const TSLanguage* grammar)
      : language(grammar),
        kinds(ts_language_symbol_count(grammar), Declares::Nothing),
        scopes(ts_language_symbol_count(grammar), false) {
    constexpr std::string_view kByName[] = {"variable_declarator", "property_declaration", "parameter",
                                            "enum_member_declaration", "catch_declaration", "declaration_expression",
                                            "declaration_pattern"};
    constexpr std::string_view kScopes[] = {
        "compilation_unit",          "class_declaration",      "struct_declaration",
        "record_declaration",        "record_struct_declaration", "interface_declaration",
        "enum_declaration",          "delegate_declaration",   "method_declaration",
        "local_function_statement",  "constructor_declaration", "destructor_declaration",
        "operator_declaration",      "conversion_operator_declaration", "indexer_declaration",
        "property_declaration",      "accessor_declaration",   "lambda_expression",
        "anonymous_method_expression"};
    for (uint32_t s = 0; s < kinds.size(); ++s) {
      const char* name = ts_language_symbol_name(grammar, static_cast<TSSymbol>(s));
      if (name == nullptr) continue;
      std::string_view kind(name);
      if (one_of(kByName, kind)) kinds[s] = Declares::NameField;
      else if (kind == "foreach_statement") kinds[s] = Declares::LeftField;
      else if (kind == "implicit_parameter") kinds[s] = Declares::Itself;
      scopes[s] = one_of(kScopes, kind);
    }
  }
  Declares of(TSNode node) const {
    const TSSymbol symbol = ts_node_symbol(node);
    return symbol < kinds.size() ? kinds[symbol] : Declares::Nothing;
  }
  bool is_scope(TSNode node) const {
    const TSSymbol symbol = ts_node_symbol(node);
    return symbol < scopes.size() && scopes[symbol];
  }
};

// The names that are not methods: fields, properties, events, enum
// members, parameters and local variables of every kind, kept by the type
// or callable that declares them. A type cannot hold a method and a
// property of one name, and a local or parameter hides the methods of its
// name, so within the types and callables around a method group such a
// name is a variable, not a method: `nameof(X)` beside a property X names
// the property. Another class's property of the name hides nothing.
struct VariableNames {
  struct ScopeNames {
    int32_t parent;  // -1 for the file's
    std::unordered_set<std::string_view> names;
  };
  struct Segment {
    uint32_t from;  // from this byte up to the next segment's
    int32_t scope;  // the innermost scope there
  };
  bool read = false;
  std::vector<ScopeNames> scopes;
  std::vector<Segment> segments;  // ascending
};

// One pass over the file's tree: it is read once per file. A pre-order
// visit meets a scope before anything inside it, so the scopes open around
// a node are those not yet ended where it starts; a declaration belongs to
// the innermost of them, its own scope (a property's) not counted. The
// bytes are cut into segments that each know their innermost scope, so
// that a name finds its scope by a binary search, however deep the tree.
const VariableNames& variable_names(RuleWalk& walk) {
  VariableNames& held = walk.state<VariableNames>();
  if (held.read) return held;
  held.read = true;
  TSNode root{};
  for (size_t level = 1;; ++level) {
    TSNode up = walk.ancestor(level);
    if (ts_node_is_null(up)) break;
    root = up;
  }
  if (ts_node_is_null(root)) return held;
  const DeclaringKinds& kinds = grammar_tables_for<DeclaringKinds>(ts_node_language(root));
  struct Open {
    uint32_t end;
    int32_t scope;
  };
  held.scopes.push_back({-1, {}});
  held.segments.push_back({0, 0});
  std::vector<Open> open{{ts_node_end_byte(root), 0}};
  for_each_node(root, [&](TSNode node) {
    const uint32_t start = ts_node_start_byte(node);
    while (open.size() > 1 && open.back().end <= start) {
      const uint32_t ended = open.back().end;
      open.pop_back();
      held.segments.push_back({ended, open.back().scope});
    }
    const Declares declares = kinds.of(node);
    if (declares != Declares::Nothing) {
      TSNode name = declares == Declares::NameField ? walk.field<"name">(node)
                    : declares == Declares::LeftField ? walk.field<"left">(node)
                                                      : node;
      if (walk.is<"identifier">(name) || declares == Declares::Itself)
        held.scopes[static_cast<size_t>(open.back().scope)].names.insert(walk.text(name));
    }
    if (kinds.is_scope(node) && !ts_node_eq(node, root)) {
      const auto scope = static_cast<int32_t>(held.scopes.size());
      held.scopes.push_back({open.back().scope, {}});
      held.segments.push_back({start, scope});
      open.push_back({ts_node_end_byte(node), scope});
    }
  });
  return held;
}

// Whether a variable of the types and callables around the node has its name.
bool names_a_variable(RuleWalk& walk, TSNode node, std::string_view name) {
  const VariableNames& names = variable_names(walk);
  if (names.segments.empty()) return false;
  auto after = std::upper_bound(names.segments.begin(), names.segments.end(), ts_node_start_byte(node),
                                [](uint32_t byte, const VariableNames::Segment& s) { return byte < s.from; });
  int32_t scope = after == names.segments.begin() ? 0 : std::prev(after)->scope;
  for (; scope >= 0; scope = names.scopes[static_cast<size_t>(scope)].parent)
    if (names.scopes[static_cast<size_t>(scope)].names.contains(name)) return true;
  return false;
}

// A plain name that no variable in scope has.
std::optional<std::string_view> group_name(RuleWalk& walk, TSNode node) {
  std::string_view name = walk.text(node);
  if (name.empty() || names_a_variable(walk, node, name)) return std::nullopt;
  return name;
}

// `this.M`, `base.M` and `Type.M`: a receiver that is a keyword or starts
// with a capital (a type, as the language's names go); `list.Count` reads a
// property of a variable.
std::optional<std::string_view> member_group_name(RuleWalk& walk, TSNode node) {
  TSNode receiver = walk.field<"expression">(node);
  if (!ts_node_is_null(receiver) && !walk.is<"this">(receiver) && !walk.is<"base">(receiver) &&
      !starts_uppercase(walk.text(receiver)))
    return std::nullopt;
  TSNode name = walk.field<"name">(node);
  if (walk.is<"generic_name">(name)) return walk.text(walk.first_child<"identifier">(name));
  return group_name(walk, name);
}

// `: this(...)` and `: base(...)` call another constructor first: one of
// the class's own, named as the class is, or one of the class it derives
// from, the first of its bases.
Walk constructor_initializer(RuleWalk& walk, TSNode node, Walk row_walk) {
  bool to_base = false;
  walk.each_child(node, [&](TSNode part) {
    const std::string_view word = ts_node_is_named(part) ? std::string_view{} : ts_node_type(part);
    to_base = word == "base";
    return !to_base && word != "this";
  });
  std::string_view name;
  if (!to_base) {
    name = walk.text(walk.field<"name">(walk.ancestor(1)));
  } else {
    // constructor_initializer < constructor_declaration < declaration_list
    // < the type; a preprocessor block may stand between.
    constexpr size_t kMaxUp = 8;
    for (size_t up = 2; up <= kMaxUp && name.empty(); ++up) {
      const TSNode type = walk.ancestor(up);
      if (ts_node_is_null(type)) break;
      if (!walk.is<"class_declaration">(type) && !walk.is<"record_declaration">(type)) continue;
      // A class that names no base derives from object, outside the tree.
      const TSNode bases = walk.first_child<"base_list">(type);
      if (ts_node_is_null(bases)) break;
      TSNode first = ts_node_named_child_count(bases) == 0 ? TSNode{} : ts_node_named_child(bases, 0);
      if (walk.is<"primary_constructor_base_type">(first)) first = walk.field<"type">(first);
      name = constructor_name_of(walk.text(first));
      break;
    }
  }
  if (name.empty()) return row_walk;
  push_call(walk.facts(), name, {}, node).arity =
      listed_arguments(walk.first_child<"argument_list">(node), walk.source());
  return row_walk;
}

// --- Rows ---

constexpr Scope kNamespace{.name = field("name"), .owner = OwnerKind::Namespace};
constexpr Scope kType{.name = field("name"), .bases = base_types, .owner = OwnerKind::Class};
constexpr Scope kInterface{.name = field("name"), .bases = base_types, .owner = OwnerKind::Interface};

// A method writes its return type in `returns`, a local function in `type`.
constexpr Define member(Name name, CallableFactKind kind, Name returns = field("returns")) {
  return Define{.name = name, .kind = kind, .attributes = Attributes::Own, .parameters = field("parameters"),
                .type_parameters = field("type_parameters"), .returns = returns, .finish = member_facts};
}

// Process<T>(x) calls Process.
constexpr Callee kInvocation[] = {
    {.kind = "identifier"},
    {.kind = "generic_name", .name = named_child_of("identifier")},
    {.kind = "member_access_expression", .name = field("name"), .receiver = field("expression")},
};

// A method group: a method named without a call, alone, with type
// arguments or through a member access (`this.M`, `Type.M`).
constexpr Callee kMethodGroup[] = {
    {.kind = "identifier", .name = computed(group_name)},
    {.kind = "generic_name", .name = named_child_of("identifier")},
    {.kind = "member_access_expression", .name = computed(member_group_name)},
};
// Where a method group is converted to a delegate or named: a whole
// argument (of a call, a creation or `nameof`), the right-hand side of an
// assignment (`+=` subscribes a handler), a variable's initial value (the
// one after its name) and a value returned.
constexpr Ref kArgumentRef{.name = last_named_child(), .shapes = kMethodGroup};
constexpr Ref kAssignedRef{.name = field("right"), .shapes = kMethodGroup};
constexpr Ref kInitialRef{.name = named_child(1), .shapes = kMethodGroup};
constexpr Ref kReturnedRef{.name = named_child(0), .shapes = kMethodGroup};

constexpr NodeRule kRules[] = {
    {.kind = "using_directive", .hook = using_directive, .walk = Walk::Skip},
    {.kind = "namespace_declaration", .scope = kNamespace},
    {.kind = "file_scoped_namespace_declaration", .scope = kNamespace},
    {.kind = "class_declaration", .scope = kType},
    {.kind = "struct_declaration", .scope = kType},
    {.kind = "record_declaration", .scope = kType},
    // `record struct` is a record_declaration in the grammar we build; the
    // separate kind is kept for releases that have it.
    {.kind = "record_struct_declaration", .scope = kType},
    {.kind = "interface_declaration", .scope = kInterface},
    {.kind = "method_declaration", .define = member(field("name"), CallableFactKind::InherentMethod)},
    {.kind = "local_function_statement",
     .define = member(field("name"), CallableFactKind::InherentMethod, field("type"))},
    {.kind = "constructor_declaration", .define = member(field("name"), CallableFactKind::Constructor)},
    {.kind = "constructor_initializer", .hook = constructor_initializer},
    {.kind = "destructor_declaration",
     .define = member(field("name").then(computed(destructor_name)), CallableFactKind::Destructor)},
    {.kind = "accessor_declaration", .define = member(field("name").then(computed(accessor_name)), CallableFactKind::Property)},
    {.kind = "invocation_expression",
     .call = Call{.callee = field("function"), .shapes = kInvocation, .registrations = true, .check = member_call}},
    {.kind = "local_declaration_statement", .hook = local_declaration},
    {.kind = "argument", .ref = kArgumentRef, .where = {.parents = {"argument_list"}}},
    {.kind = "assignment_expression", .ref = kAssignedRef},
    {.kind = "variable_declarator", .ref = kInitialRef},
    {.kind = "return_statement", .ref = kReturnedRef},
    {.kind = "arrow_expression_clause", .ref = kReturnedRef},
    // A declaration may stand here without a bracket of its own.
    {.kind = "compilation_unit", .walk = Walk::Always},
    {.kind = "global_statement", .walk = Walk::Always},
    {.kind = "labeled_statement", .walk = Walk::Always},
    {.kind = "switch_section", .walk = Walk::Always},
};

// Every call and parameterised declaration holds a '(' and every body a
// '{'; a '#' opens a preprocessor block, which may hold declarations; an
// assignment, an initial value and an expression body hold a '='.
constexpr std::string_view kMarks[] = {"(", "{", "#", "="};

constexpr ParameterRow kParameters[] = {
    {.kind = "parameter", .name = in_field("name"), .type = in_field("type"), .finish = parameter_facts},
    {.kind = "params", .as = ParameterKind::Variadic, .name = {}, .finish = params_array},
    {.kind = "__arglist", .as = ParameterKind::Variadic, .name = {}},
};
constexpr NameStep kNames[] = {{.kind = "identifier", .is_name = true}};
constexpr TypeParameterRow kTypeParameters[] = {{.kind = "type_parameter", .name = in_field("name")}};

constexpr SignatureRules kSignatureRules{
    .parameters = kParameters, .names = kNames, .type_parameters = kTypeParameters};

constexpr LanguageRules kCSharpRules{
    .rules = kRules, .prune = {.marks = kMarks, .leaves = true}, .signature = &kSignatureRules};

}  // namespace

namespace {

constexpr std::string_view kExtensions[] = {".cs", ".csx"};
constexpr std::string_view kDynamicUseFunctions[] = {"GetMethod", "GetType", "CreateInstance", "GetProperty"};
constexpr std::string_view kTestNameSuffixes[] = {"Test.cs", "Tests.cs"};

// The node kinds the kit's shared passes read in c# trees. Invocations are
// no calls here, as they have not been: the search for a registration key
// reads only the registration's own arguments.
constexpr PassKind kPassKinds[] = {
    // Also a name in registration arguments, as it has been.
    {"attribute", kAttributeRole | kNameRole},
    {"attribute_list", kAttributeHolderRole | kAttributeListRole},
    {"base_list", kBaseClauseRole},
    // Also among the base clauses, as it has been; a type has none as a child.
    {"argument_list", kBaseClauseRole | kArgumentsRole},
    // Counted among the calls as it has been; it never holds one.
    {"calling_convention", kCallRole},
    {"invocation_expression", kNestedCallRole},
    {"parenthesized_expression", kArgumentsRole | kValueContainerRole},
    {"lambda_expression", kClosureRole},
    // A body, not a closure: a registration key is not looked for beyond
    // one, as it has been.
    {"block", kClosureRole},
    {"method_declaration", kDefinitionRole},
    {"string_literal", kStringRole},
    {"verbatim_string_literal", kStringRole},
    {"raw_string_literal", kStringRole},
    {"string_content", kStringRole},
    {"argument", kStringWrapperRole | kValueContainerRole},
    {"spread_element", kStringWrapperRole},
    {"array_creation_expression", kValueContainerRole},
    {"conditional_expression", kConditionalRole},
    {"identifier", kNameRole},
    {"qualified_name", kNameRole},
};

}  // namespace

// What the dead-code analysis takes for granted in this language.
// What the comments of .NET code call the code's callers outside the tree,
// and the modifier of a method that runs outside it (`static extern`, as
// DllImport wants; `extern alias` uses the same word).
constexpr std::string_view kRuntimeCallerWords[] = {"CLR", "runtime", "native code"};
constexpr std::string_view kForeignKinds[] = {"extern"};
constexpr std::string_view kLifecycleNames[] = {"Main", "Dispose", "ToString", "Equals", "GetHashCode"};

// Attributes that only describe the method under them to the compiler,
// the debugger and checkers; the method stays reachable by its name alone.
constexpr std::string_view kDeclarationOnlyAttributes[] = {
    "Obsolete", "MethodImpl", "DebuggerStepThrough", "DebuggerHidden", "DebuggerNonUserCode", "Pure", "NotNull",
    "MaybeNull", "DoesNotReturn", "SkipLocalsInit", "ExcludeFromCodeCoverage", "EditorBrowsable",
    "SuppressMessage", "CLSCompliant"};

// `this` stands for the calling method's own object.
constexpr std::string_view kSelfReceivers[] = {"this"};
// `base` stands for the bases of the calling method's class.
constexpr std::string_view kSuperReceivers[] = {"base"};
extern const LanguageSpec csharp_language;
constinit const LanguageSpec csharp_language{
    .debug_name = "CSharpPlugin",
    .id = "csharp",
    .grammar_id = "c_sharp",
    .extensions = kExtensions,
    .capabilities = {.has_visibility = true, .has_attributes = true, .has_value_references = true, .has_dispatch_model = true},
    .records_signatures = true,
    .walker = rule_walk<kCSharpRules>,
    .walker_gets_context = true,
    .dynamic_use_functions = kDynamicUseFunctions,
    .pass_kinds = kPassKinds,
    .test_files = {.name_suffixes = kTestNameSuffixes},
    .intra_file = {.overloads = true},
    // Only the calls a constructor opens with (`: this(...)`) count their
    // arguments, which tell its class's constructors apart.
    .parameters = {.counts_arguments = true, .variadic_word = "params", .angle_brackets = true},
    .stdlib_names = stdlib_lists::csharp,
    .using_style = UsingStyle::Alias,
    .self_receivers = kSelfReceivers,
    .super_receivers = kSuperReceivers,
    .types = {.cast_receivers = true},
    .type_counters = VUX_TYPE_COUNTERS("csharp"),
    .deadcode = {.lifecycle_names = kLifecycleNames, .decorators_hand_over = true, .declaration_only_decorators = kDeclarationOnlyAttributes, .methods_dispatch_through_bases = true, .runtime_callers = {.words = kRuntimeCallerWords, .foreign_kinds = kForeignKinds}},
};

}  // namespace vux
