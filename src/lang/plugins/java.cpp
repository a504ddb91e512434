// The java plugin: methods and constructors, method invocations and object
// creations (with the references of registration calls), method references
// (a method or constructor named as a value), imports and the types of
// local variables. The unreachable-code and dynamic-use passes run
// after it, in dead-code mode, from the plugin's spec.
//
// Names are dotted: the package, the enclosing named type declarations,
// then the member. Anonymous class bodies add no name, so their methods are
// named after the enclosing type.
//
// The walker is a table of the kit's rule walker (lang/kit/rule_walk.h).
// Hooks: the package name (semicolons dropped), a type's base types, what a
// method's modifiers say (visibility, static, native), an import (its
// target is one of two kinds, `static` makes it a member import), the type
// a local variable or a field is bound to and the name a method reference
// gives.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/facts.h"
#include "core/stdlib_lists.h"
#include "lang/language.h"
#include "lang/node_text.h"
#include "lang/kit/attrs.h"
#include "lang/kit/jvm_kit.h"
#include "lang/kit/rule_walk.h"
#include "lang/kit/unreachable.h"

namespace vux {

namespace {

using namespace rules;

constexpr std::string_view kStaticWord = "static";
constexpr std::string_view kNativeAttribute = "native";
constexpr std::string_view kThisPrefix = "this.";
constexpr std::string_view kWildcardSuffix = ".*";

// Child lists and the package text, reused across nodes.
struct Scratch {
  std::vector<TSNode> children;
  std::string package;
};

// The first scoped identifier or identifier among the node's children, or a
// null node.
TSNode dotted_name(RuleWalk& walk, TSNode node) {
  std::vector<TSNode>& children = walk.state<Scratch>().children;
  walk.children(node, false, children);
  for (TSNode child : children)
    if (walk.is<"scoped_identifier">(child) || walk.is<"identifier">(child)) return child;
  return TSNode{};
}

// A second package declaration (a syntax error javac rejects) extends the
// first, so the members keep both.
std::optional<std::string_view> package_name(RuleWalk& walk, TSNode node) {
  TSNode name = walk.field<"name">(node);
  if (ts_node_is_null(name)) name = dotted_name(walk, node);
  if (ts_node_is_null(name)) return std::nullopt;
  std::string& package = walk.state<Scratch>().package;
  package.clear();
  for (char c : walk.text(name))
    if (c != ';') package += c;
  return trim_unicode(package);
}

void base_types(RuleWalk& walk, TSNode node, std::vector<std::string>& bases) {
  bases = extract_base_types(node, walk.source());
}

// A method with "static" anywhere in its modifiers' text (annotations
// included) is static; the visibility is the keywords' (jvm_kit.h), public
// in an interface when none is written. The
// grammar gives a declaration one "modifiers", before its other parts
// (comments aside): without errors the look ends there. Error recovery may
// put modifiers anywhere, and then every child is seen.
// A comment among the modifiers (`@SuppressWarnings("x") // why`) is no
// part of the signature: its words, calls written in it among them, would
// read as the method's name and parameters.
void drop_comment(RuleWalk& walk, TSNode modifiers, CallableFact& fact) {
  walk.each_child(modifiers, [&](TSNode part) {
    if (!walk.is<"line_comment">(part) && !walk.is<"block_comment">(part)) return true;
    const std::string_view comment = walk.text(part);
    const size_t at = comment.empty() ? std::string::npos : fact.signature_hint.find(comment);
    if (at == std::string::npos) return true;
    size_t end = at + comment.size();
    while (end < fact.signature_hint.size() && fact.signature_hint[end] == ' ') ++end;
    fact.signature_hint.erase(at, end - at);
    return true;
  });
  while (!fact.signature_hint.empty() && fact.signature_hint.back() == ' ') fact.signature_hint.pop_back();
}

void member_facts(RuleWalk& walk, TSNode node, CallableFact& fact) {
  VisibilityWords words;
  bool native = false;
  const bool leading_only = !ts_node_has_error(node);
  walk.each_child(node, [&](TSNode child) {
    if (!walk.is<"modifiers">(child)) return !leading_only || ts_node_is_extra(child);
    if (fact.signature_hint.find("//") != std::string::npos || fact.signature_hint.find("/*") != std::string::npos)
      drop_comment(walk, child, fact);
    if (fact.kind == CallableFactKind::InherentMethod && walk.text(child).find(kStaticWord) != std::string_view::npos)
      fact.kind = CallableFactKind::StaticMethod;
    native |= !ts_node_is_null(walk.first_child<"native">(child));
    VisibilityWords written = visibility_words(child);
    words.is_public |= written.is_public;
    words.is_protected |= written.is_protected;
    words.is_private |= written.is_private;
    return !leading_only;
  });
  if (native) fact.attributes.emplace_back(kNativeAttribute);
  // An abstract method (an interface's, or one marked so) declares what a
  // class below implements; a native one is implemented all the same.
  if (fact.kind != CallableFactKind::Constructor && !native && ts_node_is_null(walk.field<"body">(node)))
    fact.is_declaration = true;
  // A method of an interface is public unless it says it is private.
  const bool in_interface = walk.is<"interface_body">(walk.ancestor(1));
  fact.vis = pick_visibility(words, in_interface ? Visibility::Public : Visibility::Internal);
}

// The grammar's own keyword token tells a static import, whatever blanks or
// comments stand around it. A wildcard stands beside the name, and is kept
// on the target (p.util.*, alias *): an import of a whole package or class
// is then told from one of a member named like it.
Walk import(RuleWalk& walk, TSNode node, Walk row_walk) {
  std::string_view target = walk.text(dotted_name(walk, node));
  if (target.empty()) return row_walk;
  bool is_static = false, wildcard = false;
  for (TSNode child : walk.state<Scratch>().children) {
    is_static |= walk.is<"static">(child);
    wildcard |= walk.is<"asterisk">(child);
  }
  ImportRecord& record = walk.facts().imports.emplace_back();
  record.kind = is_static ? ImportKind::FromImport : ImportKind::Import;
  record.target.assign(target);
  if (wildcard) record.target.append(kWildcardSuffix);
  record.alias.assign(after_last_dot(record.target));
  record.line = node_line(node);
  record.byte = ts_node_start_byte(node);
  return row_walk;
}

void bind(RuleWalk& walk, std::string_view name, std::string_view type, TSNode declaration) {
  TypeBinding& binding = walk.facts().type_bindings.emplace_back();
  binding.name.assign(name);
  binding.type_text.assign(type);
  binding.byte = ts_node_start_byte(declaration);
  // A method reads a field by its name or through the object: this.core.
  // Other classes read it through a chain (msg.extensions.produce()): the
  // field is kept under its class too, as is an enum's constant, a static
  // field of the enum's own type (Flag.SIZED.isKnown(f)).
  if (walk.is<"field_declaration">(declaration) || walk.is<"enum_constant">(declaration)) {
    TypeBinding& through = walk.facts().type_bindings.emplace_back();
    through.name.assign(kThisPrefix).append(name);
    through.type_text.assign(type);
    through.byte = binding.byte;
    const std::string qualified = walk.qualify(name);
    if (qualified.size() > name.size() + 1) {
      std::string_view owner(qualified.data(), qualified.size() - name.size() - 1);
      owner = after_last_dot(owner);
      if (!owner.empty()) {
        FieldTypeRecord& field = walk.facts().field_types.emplace_back();
        field.owner.assign(owner);
        field.field.assign(name);
        field.type_text.assign(type);
      }
    }
  }
}

// Only the first declarator is bound. A declared class type wins; `var`, a
// primitive, an array or a scoped type fall back to the type of a `new`
// that initialises the variable, type arguments included. A field is bound
// the same way: a call on it (core.update(...) in a method of the class)
// has a receiver of that type, as a local's has.
Walk variable(RuleWalk& walk, TSNode node, Walk row_walk) {
  TSNode type{}, declarator{};
  walk.each_child(node, [&](TSNode child) {
    if (ts_node_is_null(type) && (walk.is<"type_identifier">(child) || walk.is<"generic_type">(child))) type = child;
    if (ts_node_is_null(declarator) && walk.is<"variable_declarator">(child)) declarator = child;
    return ts_node_is_null(type) || ts_node_is_null(declarator);
  });
  if (ts_node_is_null(declarator)) return row_walk;
  std::string_view name = walk.text(walk.field<"name">(declarator));
  if (name.empty()) return row_walk;
  if (!ts_node_is_null(type)) {
    TSNode head = walk.is<"generic_type">(type) && ts_node_child_count(type) > 0 ? ts_node_child(type, 0) : type;
    std::string_view type_text = walk.text(head);
    if (starts_uppercase(type_text)) {
      bind(walk, name, type_text, node);
      return row_walk;
    }
  }
  TSNode value = walk.field<"value">(declarator);
  if (!walk.is<"object_creation_expression">(value)) return row_walk;
  std::string_view created = walk.text(walk.field<"type">(value));
  if (starts_uppercase(created)) bind(walk, name, created, node);
  return row_walk;
}

Walk enum_constant(RuleWalk& walk, TSNode node, Walk row_walk) {
  std::string_view name = walk.text(walk.field<"name">(node));
  if (name.empty()) return row_walk;
  const std::string qualified = walk.qualify(name);
  if (qualified.size() <= name.size() + 1) return row_walk;
  std::string_view enum_name = after_last_dot(std::string_view(qualified.data(), qualified.size() - name.size() - 1));
  if (starts_uppercase(enum_name)) bind(walk, name, enum_name, node);
  return row_walk;
}

// A pattern's variable (`x instanceof Runnable r`, `case Runnable r ->`)
// is of the tested type where the test holds: bound as a value over that
// span, as a narrowed one. After a positive test that is what its `if`,
// `while` or `?:` runs on success; after a negated one (`if (!(x instanceof
// T t)) return;`) the rest of the block after the `if`; elsewhere the rest
// of the condition the test stands in (`x instanceof T t && t.ok()`). A
// type with a dot or of a primitive is left alone.
void bind_pattern(RuleWalk& walk, TSNode name, TSNode type, uint32_t start, uint32_t end) {
  if (ts_node_is_null(name) || ts_node_is_null(type) || start >= end) return;
  if (walk.is<"generic_type">(type) && ts_node_named_child_count(type) > 0) type = ts_node_named_child(type, 0);
  if (!walk.is<"type_identifier">(type)) return;
  const std::string_view type_text = walk.text(type);
  const std::string_view name_text = walk.text(name);
  if (!starts_uppercase(type_text) || name_text.empty()) return;
  ScopedName& scoped = walk.facts().scoped_names.emplace_back();
  scoped.kind = ScopedName::Kind::Value;
  scoped.name.assign(name_text);
  scoped.target.assign(type_text);
  scoped.start_byte = start;
  scoped.end_byte = end;
  scoped.byte = ts_node_start_byte(name);
}

// Whether a binary expression joins its operands with `&&`.
bool joins_with_and(RuleWalk& walk, TSNode node) {
  const TSNode op = walk.field<"operator">(node);
  return !ts_node_is_null(op) && walk.text(op) == "&&";
}

Walk instanceof_pattern(RuleWalk& walk, TSNode node, Walk row_walk) {
  const TSNode name = walk.field<"name">(node);
  if (ts_node_is_null(name)) return row_walk;
  // Up through groupings, `&&` and `!` to what the test decides; the climb
  // is bounded, as deep nesting proves nothing more. The ancestors come
  // from the walk's path (the runtime's search for a parent costs the width
  // of every node above, which an error node makes large).
  constexpr int kMaxClimb = 32;
  TSNode chain = node;
  size_t levels = 1;
  TSNode up = walk.ancestor(levels);
  bool negated = false;
  for (int climbed = 0; !ts_node_is_null(up) && climbed < kMaxClimb; ++climbed) {
    if (walk.is<"parenthesized_expression">(up) || (walk.is<"binary_expression">(up) && joins_with_and(walk, up))) {
    } else if (walk.is<"unary_expression">(up) && !negated) {
      const TSNode op = walk.field<"operator">(up);
      if (ts_node_is_null(op) || walk.text(op) != "!") break;
      negated = true;
    } else {
      break;
    }
    chain = up;
    up = walk.ancestor(++levels);
  }
  const uint32_t start = ts_node_end_byte(node);
  uint32_t end = ts_node_end_byte(chain);
  if (ts_node_is_null(up)) return row_walk;
  const bool is_condition = ts_node_eq(walk.field<"condition">(up), chain);
  if (is_condition && !negated) {
    TSNode taken{};
    if (walk.is<"if_statement">(up) || walk.is<"ternary_expression">(up)) taken = walk.field<"consequence">(up);
    else if (walk.is<"while_statement">(up)) taken = walk.field<"body">(up);
    if (!ts_node_is_null(taken)) end = ts_node_end_byte(taken);
  } else if (is_condition && walk.is<"if_statement">(up)) {
    // The variable is bound after the `if` when its body cannot complete.
    const TSNode block = walk.ancestor(levels + 1);
    if (ts_node_is_null(block) || !walk.is<"block">(block)) return row_walk;
    bind_pattern(walk, name, walk.field<"right">(node), ts_node_end_byte(up), ts_node_end_byte(block));
    return row_walk;
  } else if (negated) {
    return row_walk;
  }
  bind_pattern(walk, name, walk.field<"right">(node), start, end);
  return row_walk;
}

// `case Runnable r ->` (or `:`): the variable holds over the case's body.
Walk switch_pattern(RuleWalk& walk, TSNode node, Walk row_walk) {
  const TSNode pattern = walk.first_child<"pattern">(node);
  if (ts_node_is_null(pattern)) return row_walk;
  const TSNode typed = walk.first_child<"type_pattern">(pattern);
  const TSNode body = walk.ancestor(1);
  if (ts_node_is_null(typed) || ts_node_is_null(body) || ts_node_named_child_count(typed) < 2) return row_walk;
  bind_pattern(walk, ts_node_named_child(typed, ts_node_named_child_count(typed) - 1), ts_node_named_child(typed, 0),
               ts_node_end_byte(node), ts_node_end_byte(body));
  return row_walk;
}

// What a method reference names: the method after `::`, or for `X::new`
// the constructor of X, named as constructors are (the type's simple
// name). An array's `new` makes no call of a declared constructor.
std::optional<std::string_view> method_reference_name(RuleWalk& walk, TSNode node) {
  std::vector<TSNode>& children = walk.state<Scratch>().children;
  walk.children(node, false, children);
  if (children.empty()) return std::nullopt;
  if (walk.is<"identifier">(children.back())) return walk.text(children.back());
  if (!walk.is<"new">(children.back())) return std::nullopt;
  TSNode type = children.front();
  if (walk.is<"generic_type">(type)) type = ts_node_named_child(type, 0);
  if (walk.is<"field_access">(type)) type = walk.field<"field">(type);
  if (walk.is<"scoped_type_identifier">(type)) type = ts_node_named_child(type, ts_node_named_child_count(type) - 1);
  if (!walk.is<"identifier">(type) && !walk.is<"type_identifier">(type)) return std::nullopt;
  return walk.text(type);
}

// An anonymous class (`new Enumeration<T>() { ... }`) is a class below the
// type it creates; its body is listed with that type as its base.
Walk anonymous_class(RuleWalk& walk, TSNode node, Walk row_walk) {
  const uint32_t children = ts_node_named_child_count(node);
  if (children == 0) return row_walk;
  const TSNode body = ts_node_named_child(node, children - 1);
  if (!walk.is<"class_body">(body)) return row_walk;
  const std::string_view type = walk.text(walk.field<"type">(node));
  if (type.empty()) return row_walk;
  walk.facts().unnamed_classes.push_back(
      {{std::string(type)}, ts_node_start_byte(body), ts_node_end_byte(body)});
  return row_walk;
}

// A call's arguments: those its list holds (a varargs call writes each).
// The list ends the call but for an anonymous class's body: it is looked
// for last, which costs less than a look-up by field.
std::optional<uint32_t> call_arguments(RuleWalk& walk, TSNode node) {
  const uint32_t children = ts_node_child_count(node);
  if (children != 0)
    if (const TSNode last = ts_node_child(node, children - 1); walk.is<"argument_list">(last))
      return listed_arguments(last, walk.source());
  return listed_arguments(walk.field<"arguments">(node), walk.source());
}

// `this(...)` and `super(...)` open a constructor by calling another: one
// of its own class (named as the class is, as constructors are) or one of
// its superclass, whichever takes the arguments. A class that names no
// superclass calls Object's, outside the tree: nothing is recorded.
Walk constructor_call(RuleWalk& walk, TSNode node, Walk row_walk) {
  const bool is_super = walk.is<"super">(walk.field<"constructor">(node));
  // The call stands first in a constructor's body, inside its class's body:
  // a few levels up. Error recovery may add some; hostile nesting is not
  // climbed far.
  constexpr size_t kMaxClimb = 16;
  std::string_view name;
  for (size_t up = 1; up <= kMaxClimb && name.empty(); ++up) {
    const TSNode at = walk.ancestor(up);
    if (ts_node_is_null(at)) break;
    if (!is_super && walk.is<"constructor_declaration">(at)) {
      name = walk.text(walk.field<"name">(at));
    } else if (walk.is<"class_declaration">(at) || walk.is<"enum_declaration">(at) ||
               walk.is<"record_declaration">(at)) {
      if (!is_super) break;
      const TSNode clause = walk.field<"superclass">(at);
      const uint32_t named = ts_node_is_null(clause) ? 0 : ts_node_named_child_count(clause);
      if (named != 0) name = constructor_name_of(walk.text(ts_node_named_child(clause, named - 1)));
      break;
    }
  }
  if (name.empty()) return row_walk;
  push_call(walk.facts(), name, {}, node).arity = listed_arguments(walk.field<"arguments">(node), walk.source());
  return row_walk;
}

// --- Signatures ---

// `int xs[]` is an array of int, as `int[] xs` is.
void dimensions_after_name(const SignatureReader&, const SourceText& text, TSNode node, ParameterFact& parameter) {
  const TSNode dimensions = ts_node_child_by_field_name(node, "dimensions", 10);
  if (!ts_node_is_null(dimensions) && !parameter.type_text.empty())
    parameter.type_text += collapse_white_space(text.text(dimensions));
}

// `Outer Outer.this` names the object a method runs on, as a parameter of
// no argument.
void receiver_parameter(const SignatureReader& reader, const SourceText& text, TSNode node,
                        ParameterFact& parameter) {
  parameter.name = "this";
  for_each_child(node, [&](TSNode child) {
    if (!ts_node_is_named(child) || ts_node_is_extra(child) || reader.is(child, "annotation") ||
        reader.is(child, "marker_annotation"))
      return true;
    parameter.type_text = collapse_white_space(text.text(child));
    return false;
  });
}

constexpr ParameterRow kParameters[] = {
    {.kind = "formal_parameter", .name = in_field("name"), .type = in_field("type"), .finish = dimensions_after_name},
    {.kind = "spread_parameter",
     .as = ParameterKind::Variadic,
     .name = in_child("variable_declarator").then_field("name"),
     .finish = spread_parameter_type},
    {.kind = "receiver_parameter", .as = ParameterKind::Receiver, .name = {}, .finish = receiver_parameter},
};

constexpr NameStep kNames[] = {
    {.kind = "identifier", .is_name = true},
    {.kind = "type_identifier", .is_name = true},
    {.kind = "underscore_pattern", .is_name = true},
};

// `<T extends Number & Comparable<T>>`: each type of the bound is one.
constexpr TypeParameterRow kTypeParameters[] = {
    {.kind = "type_parameter", .name = in_child("type_identifier"), .bounds = in_child("type_bound"), .bounds_each = true},
};

constexpr SignatureRules kJavaSignatures{
    .parameters = kParameters, .names = kNames, .type_parameters = kTypeParameters};

// --- Rows ---

constexpr Scope type_scope(OwnerKind owner, bool generic = true) {
  return Scope{.name = field("name"),
               .bases = base_types,
               .owner = owner,
               .type_parameters = generic ? field("type_parameters") : Name{}};
}

constexpr Define member(CallableFactKind kind) {
  return Define{.name = field("name"),
                .kind = kind,
                .attributes = Attributes::Own,
                .parameters = field("parameters"),
                .type_parameters = field("type_parameters"),
                .returns = kind == CallableFactKind::Constructor ? Name{} : field("type"),
                .finish = member_facts};
}

constexpr Callee kInvocation[] = {{.name = field("name"), .receiver = field("object")}};

constexpr NodeRule kRules[] = {
    {.kind = "package_declaration",
     .scope = Scope{.name = computed(package_name), .mode = ScopeMode::Extend},
     .walk = Walk::Skip},
    {.kind = "import_declaration", .hook = import, .walk = Walk::Skip},
    {.kind = "class_declaration", .scope = type_scope(OwnerKind::Class)},
    {.kind = "interface_declaration", .scope = type_scope(OwnerKind::Interface)},
    {.kind = "enum_declaration", .scope = type_scope(OwnerKind::Class, false)},
    {.kind = "record_declaration", .scope = type_scope(OwnerKind::Class)},
    // An anonymous class's methods are a class's, named after the type
    // around it.
    {.kind = "class_body", .scope = Scope{.owner = OwnerKind::Class}, .where = {.parents = {"object_creation_expression"}}},
    {.kind = "method_declaration", .define = member(CallableFactKind::InherentMethod)},
    {.kind = "constructor_declaration", .define = member(CallableFactKind::Constructor)},
    {.kind = "explicit_constructor_invocation", .hook = constructor_call},
    {.kind = "method_invocation", .call = Call{.shapes = kInvocation, .registrations = true, .arity = call_arguments}},
    {.kind = "object_creation_expression",
     .call = Call{.callee = field("type"), .arity = call_arguments},
     .hook = anonymous_class},
    {.kind = "local_variable_declaration", .hook = variable},
    {.kind = "field_declaration", .hook = variable},
    {.kind = "enum_constant", .hook = enum_constant},
    {.kind = "instanceof_expression", .hook = instanceof_pattern},
    {.kind = "switch_label", .hook = switch_pattern},
    {.kind = "method_reference", .ref = Ref{.name = computed(method_reference_name)}},
    // A local variable or a type declaration may stand here without a
    // bracket of its own.
    {.kind = "labeled_statement", .walk = Walk::Always},
    {.kind = "switch_block_statement_group", .walk = Walk::Always},
};

// Every call, creation and parameterised declaration holds a '(' and every
// body a '{', every method reference a "::"; the nodes that need none stand
// in a block or under the rows walked always. So does a type test whose
// variable a call uses, but for one joined by `&&` to a term without a
// call (`if (a && x instanceof T t)`), which is left unread.
constexpr std::string_view kMarks[] = {"(", "{", "::"};

// The grammar aliases no rule to a literal: its anonymous nodes are tokens.
constexpr LanguageRules kJavaRules{.rules = kRules,
                                   .prune = {.marks = kMarks, .leaves = true},
                                   .anonymous_are_tokens = true,
                                   .signature = &kJavaSignatures};

}  // namespace

namespace {

constexpr std::string_view kExtensions[] = {".java"};
// Method handles are looked up by name too (MethodHandles.Lookup): the
// finders of methods. The finders of fields (findGetter, findVarHandle and
// their kin) are left out: the name they take is a field's, never a method's.
constexpr std::string_view kDynamicUseFunctions[] = {"forName",    "getMethod",   "getDeclaredMethod", "getField",
                                                     "findStatic", "findVirtual", "findSpecial"};
// A method handle looked up by a name the file does not write out may be
// any method of it: such files build their handles from tables and names
// computed at run time.
constexpr std::string_view kUnseenNameFunctions[] = {"findStatic", "findVirtual", "findSpecial"};
constexpr std::string_view kTestDirPair[] = {"src", "test"};
constexpr std::string_view kTestNameSuffixes[] = {"Test.java", "Tests.java", "IT.java"};

// The flow rules of the unreachable-region pass over java trees.
constexpr std::string_view kFlowBlocks[] = {"block"};
constexpr std::string_view kFlowTerminators[] = {
    "return_statement", "throw_statement", "break_statement", "continue_statement", "yield_statement"};
constexpr std::string_view kFlowTransparent[] = {"line_comment", "block_comment", "labeled_statement"};
constexpr std::string_view kFlowHoisted[] = {"local_variable_declaration"};
constexpr std::string_view kFlowNeverEntered[] = {"switch_block"};
constexpr std::string_view kFlowExpressionStatements[] = {"expression_statement"};

const FlowRules& java_flow_rules() {
  static constexpr FlowRules rules{
      .blocks = kFlowBlocks,
      .terminators = kFlowTerminators,
      .transparent = kFlowTransparent,
      .hoisted = kFlowHoisted,
      .never_entered = kFlowNeverEntered,
      .expression_statements = kFlowExpressionStatements};
  return rules;
}

// The node kinds the kit's shared passes read in java trees.
constexpr PassKind kPassKinds[] = {
    {"annotation", kAttributeRole},
    {"marker_annotation", kAttributeRole},
    {"modifiers", kAttributeHolderRole},
    {"superclass", kBaseClauseRole},
    {"super_interfaces", kBaseClauseRole},
    {"extends_interfaces", kBaseClauseRole},
    {"type_list", kBaseClauseRole},
    // Also among the base clauses, as it has been; no class, interface,
    // enum or record declaration has one as a child.
    {"argument_list", kBaseClauseRole | kArgumentsRole},
    {"method_invocation", kNamedCallRole | kNestedCallRole},
    {"parenthesized_expression", kArgumentsRole | kValueContainerRole},
    {"lambda_expression", kClosureRole},
    // A body, not a closure: a registration key is not looked for beyond
    // one, as it has been.
    {"block", kClosureRole},
    {"method_declaration", kDefinitionRole},
    // The types the walker names, and the class bodies it gives no name:
    // an anonymous class's (its base is the created type) and an enum
    // constant's (its base is the enum).
    {"class_declaration", kNamedTypeRole},
    {"interface_declaration", kNamedTypeRole},
    {"enum_declaration", kNamedTypeRole},
    {"record_declaration", kNamedTypeRole},
    {"object_creation_expression", kUnnamedClassRole},
    {"enum_constant", kUnnamedClassRole},
    {"class_body", kClassBodyRole},
    {"string_literal", kStringRole | kDynamicArgumentRole},
    {"string_fragment", kDynamicArgumentRole},
    {"multiline_string_fragment", kDynamicArgumentRole},
    {"string_interpolation", kDynamicArgumentRole},
    {"binary_expression", kJoinedNameRole},
    {"variable_declarator", kNameBindingRole},
    {"assignment_expression", kNameBindingRole},
    {"array_creation_expression", kValueContainerRole},
    {"identifier", kNameRole},
    {"scoped_identifier", kNameRole},
};

}  // namespace

// What the dead-code analysis takes for granted in this language.
// What the comments of JVM code call the code's callers outside the tree,
// and the modifier of a method that runs outside it.
constexpr std::string_view kRuntimeCallerWords[] = {"VM", "vm", "JVM", "JNI", "native code", "virtual machine"};
constexpr std::string_view kForeignKinds[] = {"native"};
constexpr std::string_view kLifecycleNames[] = {"main", "run", "call", "onCreate", "onStart", "onResume", "onPause", "onDestroy"};

// Annotations that only describe the method under them to the compiler
// and to checkers; the method stays reachable by its name alone.
constexpr std::string_view kDeclarationOnlyAnnotations[] = {
    "Override", "Deprecated", "SuppressWarnings", "SafeVarargs", "FunctionalInterface", "Nullable", "NonNull",
    "Nonnull", "NotNull", "CheckForNull", "CheckReturnValue", "Contract", "Pure", "VisibleForTesting"};

// The package every file imports whole.
constexpr std::string_view kDefaultImports[] = {"java.lang"};

// `this` stands for the calling method's own object.
constexpr std::string_view kSelfReceivers[] = {"this"};
extern const LanguageSpec java_language;
constinit const LanguageSpec java_language{
    .debug_name = "JavaPlugin",
    .id = "java",
    .grammar_id = "java",
    .extensions = kExtensions,
    .capabilities = {.has_visibility = true, .has_attributes = true, .has_value_references = true, .has_unreachable_pass = true, .has_dispatch_model = true},
    .records_signatures = true,
    .walker = rule_walk<kJavaRules>,
    .walker_gets_context = true,
    .flow_rules = java_flow_rules,
    .dynamic_use_functions = kDynamicUseFunctions,
    .unseen_name_functions = kUnseenNameFunctions,
    .dynamic_use_pass = true,
    .pass_kinds = kPassKinds,
    .test_files = {.dir_pair = kTestDirPair, .name_suffixes = kTestNameSuffixes},
    .intra_file = {.bare_call_scope = BareCallScope::EnclosingOwner, .overloads = true, .parameters = ParameterNames::Apart},
    .parameters = {.counts_arguments = true, .variadic_infix = "...", .angle_brackets = true},
    .stdlib_names = stdlib_lists::java,
    .import_style = ImportStyle::ClassMembers,
    .module_imports_bring_names = false,
    .self_receivers = kSelfReceivers,
    .types = {.cast_receivers = true, .nested_class_scope = true, .default_imports = kDefaultImports},
    .type_counters = VUX_TYPE_COUNTERS("java"),
    .deadcode = {.lifecycle_names = kLifecycleNames, .decorators_hand_over = true, .declaration_only_decorators = kDeclarationOnlyAnnotations, .methods_dispatch_through_bases = true, .runtime_callers = {.words = kRuntimeCallerWords, .foreign_kinds = kForeignKinds}},
};

}  // namespace vux
