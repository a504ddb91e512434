// The kotlin plugin: a walker that turns one syntax tree into its functions
// and classes (a class stands for its constructor), the calls of plain and
// dotted names, imports and the types of properties.
//
// Names are dotted: the package, the enclosing named classes and objects,
// then the member. A companion object adds no name (its members are called
// through the class), and an extension function's receiver type is not part
// of its name.
//
// The released grammar has no node for an extension function's receiver:
// the receiver is a type node followed by a "." token, both ahead of the
// function's name among the declaration's children. That shape is what
// tells an extension function here.
//
// The walker is a table of the kit's rule walker (lang/kit/rule_walk.h).
// Hooks: the package and import paths (white space dropped), a class's
// bases, what a function's head says (extension receiver, visibility), a
// call's callee shapes and the type a property is bound to.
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
#include "lang/kit/tree_walk.h"

namespace vux {

namespace {

using namespace rules;

constexpr std::string_view kLabelledSuper = "super@";
// How far a look up the tree or through nested conditions goes: hostile
// source nests without end.
constexpr size_t kMaxClimb = 512;

// Child lists and texts, reused across nodes.
struct Scratch {
  std::vector<TSNode> nodes, parts;
  std::vector<std::string_view> names;
  std::string package, receiver;
};

// The text with its white space removed: a package or import path may be
// written across lines.
std::string without_blanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') out += c;
  return out;
}

template <FixedText Kind>
TSNode first_of(RuleWalk& walk, TSNode node) {
  if (ts_node_is_null(node)) return TSNode{};
  return walk.first_child<Kind>(node);
}

// --- Signatures ---
//
// A function's list holds each parameter's modifiers (`vararg`) and its
// default beside it, not inside it: `(vararg xs: Int, n: Int = 0)` is the
// list's modifiers, parameter, parameter, "=" and expression. A class
// parameter holds its own. Annotations on the declaration stand in its
// modifiers, outside every list, so their arguments are never parameters.

bool kind_is(TSNode node, std::string_view kind) { return !ts_node_is_null(node) && kind == ts_node_type(node); }

// The named child after a node's ":" and before any "=": the type a
// parameter (`x: Int`) or a function (`): Int`) declares.
TSNode type_after_colon(TSNode node, TSNode after = TSNode{}) {
  const uint32_t from = ts_node_is_null(after) ? 0 : ts_node_end_byte(after);
  bool colon = false;
  TSNode found{};
  for_each_child(node, [&](TSNode child) {
    if (ts_node_start_byte(child) < from || ts_node_is_extra(child)) return true;
    if (!ts_node_is_named(child)) {
      if (kind_is(child, ":")) colon = true;
      return !kind_is(child, "=") && !kind_is(child, "{");
    }
    // Past the list, the type stands right after its colon or not at all.
    if (!colon) return ts_node_is_null(after);
    found = child;
    return false;
  });
  return found;
}

bool says_vararg(const SourceText& text, TSNode modifiers) {
  bool vararg = false;
  for_each_child(modifiers, [&](TSNode m) {
    vararg = kind_is(m, "parameter_modifier") && text.text(m) == "vararg";
    return !vararg;
  });
  return vararg;
}

void parameter_type(const SignatureReader&, const SourceText& text, TSNode node, ParameterFact& parameter) {
  if (const TSNode type = type_after_colon(node); !ts_node_is_null(type))
    parameter.type_text = collapse_white_space(text.text(type));
}

// `vararg xs: Int = 0` all inside one class parameter.
void class_parameter(const SignatureReader& reader, const SourceText& text, TSNode node, ParameterFact& parameter) {
  parameter_type(reader, text, node, parameter);
  for_each_child(node, [&](TSNode child) {
    if (kind_is(child, "modifiers") && says_vararg(text, child)) parameter.kind = ParameterKind::Variadic;
    if (kind_is(child, "=")) parameter.has_default = true;
    return true;
  });
}

// What a function's list says beside its parameters: the modifiers before
// one (`vararg`) and the default after it. The list's parameters are the
// last ones the signature holds, in order.
void read_defaults_and_varargs(RuleWalk& walk, TSNode list, CallableSignature& signature) {
  if (ts_node_is_null(list)) return;
  size_t parameters = 0;
  walk.each_child(list, [&](TSNode child) {
    parameters += walk.is<"parameter">(child);
    return true;
  });
  if (parameters > signature.parameters.size()) return;
  size_t at = signature.parameters.size() - parameters;  // the next parameter of the list
  bool vararg = false;
  walk.each_child(list, [&](TSNode child) {
    if (walk.is<"parameter_modifiers">(child)) {
      vararg = says_vararg(walk.source_text(), child);
    } else if (walk.is<"parameter">(child)) {
      if (vararg) signature.parameters[at].kind = ParameterKind::Variadic;
      vararg = false;
      ++at;
    } else if (kind_is(child, "=") && at > 0) {
      signature.parameters[at - 1].has_default = true;
    }
    return true;
  });
}

// `where T : A, T : B`: bounds of the type parameters, after the list's.
void read_constraints(RuleWalk& walk, TSNode node, CallableSignature& signature) {
  const TSNode constraints = walk.first_child<"type_constraints">(node);
  if (ts_node_is_null(constraints)) return;
  walk.each_child(constraints, [&](TSNode constraint) {
    if (!walk.is<"type_constraint">(constraint)) return true;
    const TSNode name = walk.first_child<"type_identifier">(constraint);
    const TSNode bound = type_after_colon(constraint, name);
    if (!ts_node_is_null(name) && !ts_node_is_null(bound))
      add_type_parameter_bound(signature, walk.text(name), walk.text(bound));
    return true;
  });
}

// The type after a function's parameter list, when one is written.
std::optional<std::string_view> return_type(RuleWalk& walk, TSNode node) {
  const TSNode list = walk.first_child<"function_value_parameters">(node);
  if (ts_node_is_null(list)) return std::nullopt;
  const TSNode type = type_after_colon(node, list);
  if (ts_node_is_null(type) || walk.is<"function_body">(type) || walk.is<"type_constraints">(type)) return std::nullopt;
  return walk.text(type);
}

// An extension function's receiver: the type written before the "." that
// precedes its name (`Semigroup<A>` of `fun <A> Semigroup<A>.combine`),
// its modifiers with it (`suspend`).
std::optional<std::string_view> receiver_type(RuleWalk& walk, TSNode node) {
  uint32_t start = 0, end = 0;
  bool open = false, dot = false;
  walk.each_child(node, [&](TSNode child) {
    if (walk.is<"simple_identifier">(child)) return false;
    if (ts_node_is_extra(child)) return true;
    if (!ts_node_is_named(child)) {
      if (kind_is(child, ".") && open) dot = true;
      return true;
    }
    if (walk.is<"modifiers">(child) || walk.is<"type_parameters">(child)) return true;
    if (!open) start = ts_node_start_byte(child);
    open = true;
    end = ts_node_end_byte(child);
    return true;
  });
  if (!dot || end <= start) return std::nullopt;
  return walk.source().substr(start, end - start);
}

std::optional<std::string_view> package_name(RuleWalk& walk, TSNode node) {
  std::string& package = walk.state<Scratch>().package;
  package = without_blanks(walk.text(first_of<"identifier">(walk, node)));
  if (package.empty()) return std::nullopt;
  // The package's other files call its functions bare, by this path.
  walk.facts().module_path = package;
  return std::string_view(package);
}

// The bases of a class, one per delegation specifier. A superclass is
// written as a constructor call ("Base()"), whose text is no type name: its
// base is the type it calls.
void class_bases(RuleWalk& walk, TSNode node, std::vector<std::string>& bases) {
  std::vector<TSNode> specifiers;
  std::vector<TSNode>& nodes = walk.state<Scratch>().nodes;
  walk.children(node, false, nodes);
  for (TSNode child : nodes)
    if (walk.is<"delegation_specifier">(child)) specifiers.push_back(child);
  if (specifiers.empty()) {
    bases = extract_base_types(node, walk.source());
    return;
  }
  for (TSNode spec : specifiers) {
    TSNode call = first_of<"constructor_invocation">(walk, spec);
    TSNode type = ts_node_is_null(call) ? spec : first_of<"user_type">(walk, call);
    if (!ts_node_is_null(type)) parse_base_clause_text(type, walk.source(), bases);
  }
}

// An object expression (`object : Enumeration<T> { ... }`) is a class below
// the types it names; its body is listed with them as its bases.
Walk object_literal(RuleWalk& walk, TSNode node, Walk row_walk) {
  const uint32_t children = ts_node_named_child_count(node);
  if (children == 0) return row_walk;
  const TSNode body = ts_node_named_child(node, children - 1);
  if (!walk.is<"class_body">(body) || !walk.is<"delegation_specifier">(ts_node_named_child(node, 0)))
    return row_walk;
  UnnamedClass unnamed{{}, ts_node_start_byte(body), ts_node_end_byte(body)};
  class_bases(walk, node, unnamed.bases);
  if (!unnamed.bases.empty()) walk.facts().unnamed_classes.push_back(std::move(unnamed));
  return row_walk;
}

// Whether a class declaration declares an interface (`interface I`, `fun
// interface I`).
bool declares_interface(RuleWalk& walk, TSNode node) {
  bool interface = false;
  walk.each_child(node, [&](TSNode child) {
    if (walk.is<"type_identifier">(child)) return false;
    interface = !ts_node_is_named(child) && kind_is(child, "interface");
    return !interface;
  });
  return interface;
}

std::optional<OwnerKind> class_owner(RuleWalk& walk, TSNode node) {
  return declares_interface(walk, node) ? OwnerKind::Interface : OwnerKind::Class;
}

// A class stands for its constructor and carries no bases of its own. A
// class that writes no constructor has one without parameters.
void class_facts(RuleWalk& walk, TSNode node, CallableFact& fact) {
  fact.vis = Visibility::Unknown;
  fact.owner_bases.clear();
  read_constraints(walk, node, fact.signature);
  if (fact.signature.parameters_read || declares_interface(walk, node) || ts_node_has_error(node)) return;
  bool written = !ts_node_is_null(walk.first_child<"primary_constructor">(node));
  TSNode body = walk.first_child<"class_body">(node);
  if (ts_node_is_null(body)) body = walk.first_child<"enum_class_body">(node);
  walk.each_child(body, [&](TSNode member) {
    written |= walk.is<"secondary_constructor">(member);
    return !written;
  });
  if (!written) fact.signature.parameters_read = true;
}

// A named child other than the modifiers and the type parameters, then a
// "." token, both before the name: the receiver of an extension function
// (the grammar has no node for it). Inside a package or a scope every
// function is a method.
// Whether a function declaration is an extension function; its modifiers
// node is left in `modifiers`.
bool is_extension(RuleWalk& walk, TSNode node, TSNode& modifiers) {
  bool receiver_type = false, dot = false;
  std::vector<TSNode>& nodes = walk.state<Scratch>().nodes;
  walk.children(node, false, nodes);
  for (TSNode child : nodes) {
    if (walk.is<"simple_identifier">(child)) break;
    if (walk.is<"modifiers">(child)) {
      if (ts_node_is_null(modifiers)) modifiers = child;
    } else if (walk.is<".">(child) && !ts_node_is_named(child)) {
      dot = receiver_type;
    } else if (ts_node_is_named(child) && !walk.is<"type_parameters">(child)) {
      receiver_type = true;
    }
  }
  return receiver_type && dot;
}

void function_facts(RuleWalk& walk, TSNode node, CallableFact& fact) {
  TSNode modifiers{};
  bool extension = is_extension(walk, node, modifiers);
  fact.kind = extension || !walk.prefix().empty() || !walk.scope_name().empty() ? CallableFactKind::InherentMethod
                                                                              : CallableFactKind::FreeFunction;
  fact.vis = pick_visibility(visibility_words(modifiers), Visibility::Public);
  // A function without a body (an interface's or an abstract one) declares
  // what a class below implements.
  fact.is_declaration = ts_node_is_null(walk.first_child<"function_body">(node));
  read_defaults_and_varargs(walk, walk.first_child<"function_value_parameters">(node), fact.signature);
  read_constraints(walk, node, fact.signature);
}

// A plain name calls with no receiver. A dotted name `a.b()` calls b on a;
// through `this` or `super` it calls a member of the enclosing class or of
// its bases, with that word as its receiver. Any other receiver (a longer path, a call, a literal) is kept
// whole as written, so that `a.b.c()` or `make().run()` never reads as a
// bare call of c or run.
// `this@Outer` stands for an outer class's object: the call is kept as a
// call of the name alone. `super@Outer` (also `super<Base>@Outer`) calls the
// method of a base of the labelled class, whatever class the call is
// written in: it is kept as the receiver `super@Outer`.
bool labelled(std::string_view word) { return word.find('@') != std::string_view::npos; }

std::string_view label_of(std::string_view word) { return trim_unicode(word.substr(word.rfind('@') + 1)); }

// Whether `this` at the node being walked is the object of the class around
// it: not inside a lambda (whose receiver it may be) nor inside an extension
// function (whose receiver it is). Its ancestors come from the walk's path:
// the runtime finds a node's parent by a search down from the root, which
// inside a wide error node costs the width at every call.
bool this_is_the_class(RuleWalk& walk) {
  for (size_t up = 1;; ++up) {
    const TSNode at = walk.ancestor(up);
    if (ts_node_is_null(at)) break;
    if (walk.is<"lambda_literal">(at) || walk.is<"anonymous_function">(at)) return false;
    if (walk.is<"function_declaration">(at)) {
      TSNode modifiers{};
      return !is_extension(walk, at, modifiers);
    }
    if (walk.is<"class_body">(at)) return true;
  }
  return false;
}

// The arguments a list in parentheses holds, added to `count`; false when
// one is spread into several (`*xs`).
bool add_value_arguments(RuleWalk& walk, TSNode arguments, uint32_t& count) {
  bool spread = false;
  walk.each_child(arguments, [&](TSNode argument) {
    if (!walk.is<"value_argument">(argument)) return true;
    ++count;
    walk.each_child(argument, [&](TSNode inside) {
      spread |= walk.is<"spread_expression">(inside) || (walk.is<"*">(inside) && !ts_node_is_named(inside));
      return !spread;
    });
    return !spread;
  });
  return !spread;
}

// A call's arguments, recorded on its site: those in its parentheses and a
// lambda after them (`repeat(3) { ... }`), which is marked as such since it
// fills the last parameter only. An argument spread into several (`*xs`)
// leaves the number unknown. `call` is the node being walked.
void count_arguments(RuleWalk& walk, TSNode call, CallSite& site) {
  const TSNode suffix = first_of<"call_suffix">(walk, call);
  if (ts_node_is_null(suffix)) return;
  uint32_t count = 0;
  bool block = false;
  bool spread = false;
  walk.each_child(suffix, [&](TSNode part) {
    if (walk.is<"annotated_lambda">(part)) {
      ++count;
      block = true;
    } else if (walk.is<"value_arguments">(part)) {
      spread |= !add_value_arguments(walk, part, count);
    }
    return !spread;
  });
  if (spread) return;
  // A lambda after the parentheses is a call of the call, in the grammar's
  // reading (`repeat(3) { ... }`): it is an argument all the same.
  const TSNode outer = walk.ancestor(1);
  if (walk.is<"call_expression">(outer) && ts_node_child_count(outer) > 1 && ts_node_eq(ts_node_child(outer, 0), call)) {
    const TSNode more = first_of<"call_suffix">(walk, outer);
    if (!ts_node_is_null(more) && ts_node_named_child_count(more) == 1 &&
        walk.is<"annotated_lambda">(ts_node_named_child(more, 0))) {
      ++count;
      block = true;
    }
  }
  site.arity = count;
  site.trailing_block = block;
}

// The standard library's scope functions: called with a lambda after them
// (`run { ... }`, `x.let { ... }`), they are the library's, never a
// function of the tree that shares the name. Those of the second list run
// their lambda on an object: the receiver (`x.apply { f() }`) or, for
// `with`, the first argument (`with(x) { f() }`).
constexpr std::string_view kScopeFunctions[] = {"run", "let", "apply", "also", "with", "use", "takeIf", "takeUnless"};
constexpr std::string_view kReceiverScopeFunctions[] = {"run", "apply", "with"};

// The lambda written after a call's arguments, or null.
TSNode trailing_lambda(RuleWalk& walk, TSNode call) {
  TSNode suffix = first_of<"call_suffix">(walk, call);
  TSNode annotated = first_of<"annotated_lambda">(walk, suffix);
  return first_of<"lambda_literal">(walk, annotated);
}

// Records a call of a scope function with its lambda: the site, and the
// object the lambda runs on when it is not the caller's own. `call` is the
// node being walked.
void note_scope_call(RuleWalk& walk, TSNode call, std::string_view name, std::string_view receiver) {
  if (!one_of(kScopeFunctions, name)) return;
  TSNode lambda = trailing_lambda(walk, call);
  // `with(x) { ... }` may read as a call of the call `with(x)` with the lambda.
  const TSNode parent = walk.ancestor(1);
  const TSNode site = call;
  if (ts_node_is_null(lambda) && walk.is<"call_expression">(parent) && ts_node_child_count(parent) > 0 &&
      ts_node_eq(ts_node_child(parent, 0), call))
    lambda = trailing_lambda(walk, parent);
  if (ts_node_is_null(lambda)) return;
  std::string_view object;
  if (one_of(kReceiverScopeFunctions, name)) {
    if (name == "with") {
      TSNode arguments = first_of<"value_arguments">(walk, first_of<"call_suffix">(walk, call));
      TSNode first = first_of<"value_argument">(walk, arguments);
      object = trim_unicode(walk.text(first));
    } else {
      object = receiver;
    }
  }
  // Only a plain name or path is an object a call inside can be read on.
  if (object.find_first_of("()[]{} \t\n\"'") != std::string_view::npos || object == "this") object = {};
  ScopedName& scoped = walk.facts().scoped_names.emplace_back();
  scoped.kind = ScopedName::Kind::ScopeCall;
  scoped.name.assign(name);
  scoped.target.assign(object);
  scoped.start_byte = ts_node_start_byte(lambda);
  scoped.end_byte = ts_node_end_byte(lambda);
  scoped.byte = ts_node_start_byte(site);
}

// The class a user type names: its last name (`a.B<T>` is B); empty for a
// nullable, function or other type.
std::string_view user_type_name(RuleWalk& walk, TSNode type) {
  if (ts_node_is_null(type) || !walk.is<"user_type">(type)) return {};
  std::string_view last;
  walk.each_child(type, [&](TSNode part) {
    if (walk.is<"type_identifier">(part)) last = walk.text(part);
    return true;
  });
  return last;
}

// The object `this@Label` stands for, as the type whose members a call on
// it reaches: the class or object of that name around the node. Empty when
// the label names none (a lambda's or an extension function's, whose
// receiver's extensions a call may reach as well): the call is then read
// as bare. The node is the one being walked.
std::string_view labelled_object(RuleWalk& walk, std::string_view label) {
  if (label.empty()) return {};
  for (size_t up = 1; up <= kMaxClimb; ++up) {
    const TSNode at = walk.ancestor(up);
    if (ts_node_is_null(at)) break;
    if ((walk.is<"class_declaration">(at) || walk.is<"object_declaration">(at)) &&
        walk.text(first_of<"type_identifier">(walk, at)) == label)
      return label;
  }
  return {};
}

// The type of a cast in parentheses, `(x as T)` or `(x as? T)`; empty for
// any other node.
std::string_view cast_type(RuleWalk& walk, TSNode node) {
  if (ts_node_is_null(node) || !walk.is<"parenthesized_expression">(node)) return {};
  const TSNode inner = ts_node_named_child(node, 0);
  if (ts_node_is_null(inner) || !walk.is<"as_expression">(inner)) return {};
  return user_type_name(walk, ts_node_named_child(inner, ts_node_named_child_count(inner) - 1));
}

// --- Smart casts ---
//
// A value tested with `is` is of the tested type where the test holds: the
// body of `if (x is T)` (also when the test is one term of an `&&`), and
// the body of `is T ->` in `when (x)` or of `x is T ->` in a `when`
// without a subject; and a property a cast initialises (`val y = x as T`)
// from there to the end of its block. Each such value is bound over that
// span; a narrowed `this` becomes the object the body's bare calls run on.
// A negated test, an `||`, or a test on anything but a plain name or
// `this` narrows nothing here.

// The first token of a node among its anonymous children that is `is`;
// false when it is `!is` or missing.
bool tests_positively(RuleWalk& walk, TSNode node) {
  bool positive = false;
  walk.each_child(node, [&](TSNode part) {
    if (ts_node_is_named(part)) return true;
    const std::string_view token = walk.text(part);
    if (token == "is") positive = true;
    return token != "is" && token != "!is";
  });
  return positive;
}

void narrow_over(RuleWalk& walk, TSNode subject, std::string_view type, uint32_t start, uint32_t end) {
  if (type.empty() || ts_node_is_null(subject) || start >= end) return;
  ScopedName scoped;
  if (walk.is<"simple_identifier">(subject)) {
    scoped.kind = ScopedName::Kind::Value;
    scoped.name.assign(walk.text(subject));
  } else if (walk.is<"this_expression">(subject) && !labelled(walk.text(subject))) {
    // The class's object, or an extension function's or a lambda's receiver.
    scoped.kind = ScopedName::Kind::Receiver;
  } else {
    return;
  }
  scoped.target.assign(type);
  scoped.start_byte = start;
  scoped.end_byte = end;
  scoped.byte = ts_node_start_byte(subject);
  walk.facts().scoped_names.push_back(std::move(scoped));
}

void narrow(RuleWalk& walk, TSNode subject, std::string_view type, TSNode body) {
  if (!ts_node_is_null(body)) narrow_over(walk, subject, type, ts_node_start_byte(body), ts_node_end_byte(body));
}

// `x is T` as the whole condition or as a term of a chain of `&&`: each
// such test narrows its value over `body`.
void narrow_by_condition(RuleWalk& walk, TSNode condition, TSNode body) {
  std::vector<TSNode> pending{condition};
  while (!pending.empty() && pending.size() < kMaxClimb) {
    TSNode at = pending.back();
    pending.pop_back();
    if (walk.is<"parenthesized_expression">(at)) {
      if (ts_node_named_child_count(at) == 1) pending.push_back(ts_node_named_child(at, 0));
    } else if (walk.is<"conjunction_expression">(at)) {
      for (uint32_t i = 0; i < ts_node_named_child_count(at); ++i) pending.push_back(ts_node_named_child(at, i));
    } else if (walk.is<"check_expression">(at) && tests_positively(walk, at) && ts_node_named_child_count(at) == 2) {
      narrow(walk, ts_node_named_child(at, 0), user_type_name(walk, ts_node_named_child(at, 1)), body);
    }
  }
}

Walk if_expression(RuleWalk& walk, TSNode node, Walk row_walk) {
  const TSNode condition = ts_node_named_child(node, 0);
  const TSNode body = first_of<"control_structure_body">(walk, node);
  if (!ts_node_is_null(condition) && !ts_node_is_null(body) && !ts_node_eq(condition, body))
    narrow_by_condition(walk, condition, body);
  return row_walk;
}

Walk when_expression(RuleWalk& walk, TSNode node, Walk row_walk) {
  const TSNode subject_node = first_of<"when_subject">(walk, node);
  const TSNode subject = ts_node_is_null(subject_node) ? TSNode{} : ts_node_named_child(subject_node, 0);
  walk.each_child(node, [&](TSNode entry) {
    if (!walk.is<"when_entry">(entry)) return true;
    TSNode condition{};
    uint32_t conditions = 0;
    walk.each_child(entry, [&](TSNode part) {
      if (walk.is<"when_condition">(part) && conditions++ == 0) condition = part;
      return true;
    });
    const TSNode body = first_of<"control_structure_body">(walk, entry);
    // `is A, is B ->` narrows to neither.
    if (conditions != 1 || ts_node_is_null(body)) return true;
    const TSNode test = first_of<"type_test">(walk, condition);
    if (!ts_node_is_null(test)) {
      if (tests_positively(walk, test))
        narrow(walk, subject, user_type_name(walk, ts_node_named_child(test, ts_node_named_child_count(test) - 1)), body);
    } else if (ts_node_is_null(subject)) {
      narrow_by_condition(walk, ts_node_named_child(condition, 0), body);
    }
    return true;
  });
  return row_walk;
}

Walk call(RuleWalk& walk, TSNode node, Walk row_walk) {
  if (ts_node_child_count(node) == 0) return row_walk;
  TSNode callee = ts_node_child(node, 0);
  if (walk.is<"simple_identifier">(callee)) {
    std::string_view name = walk.text(callee);
    if (!name.empty()) {
      count_arguments(walk, node, push_call(walk.facts(), name, {}, node));
      note_scope_call(walk, node, name, {});
    }
    return row_walk;
  }
  if (!walk.is<"navigation_expression">(callee)) return row_walk;
  Scratch& scratch = walk.state<Scratch>();
  std::vector<std::string_view>& names = scratch.names;
  names.clear();
  TSNode receiver_expression{};
  std::string_view own_word;  // "this" or "super" before the first name
  std::string_view super_label;  // the class of `super@Outer`
  std::string_view this_label;  // the type of `this@Outer`, when the label names one
  walk.children(callee, false, scratch.parts);
  for (TSNode child : scratch.parts) {
    std::string_view piece;
    const bool self_word = walk.is<"this_expression">(child) || walk.is<"super_expression">(child);
    if (walk.is<"simple_identifier">(child)) {
      piece = walk.text(child);
    } else if (walk.is<"navigation_suffix">(child)) {
      piece = walk.text(first_of<"simple_identifier">(walk, child));
    } else if (self_word && names.empty() && ts_node_is_null(receiver_expression)) {
      const std::string_view word = walk.text(child);
      const bool is_super = walk.is<"super_expression">(child);
      if (!labelled(word)) own_word = is_super ? "super" : "this";
      else if (is_super) super_label = label_of(word);
      else this_label = labelled_object(walk, label_of(word));
    } else if (ts_node_is_named(child) && !self_word && names.empty() && ts_node_is_null(receiver_expression)) {
      receiver_expression = child;
    }
    if (!piece.empty()) names.push_back(piece);
  }
  if (names.empty()) return row_walk;
  std::string_view name = names.back();
  names.pop_back();
  std::string& receiver = scratch.receiver;
  // `x!!.f()` calls f on x: asserting that it is not null leaves the
  // object what it is.
  if (walk.is<"postfix_expression">(receiver_expression) && ts_node_child_count(receiver_expression) == 2 &&
      walk.text(ts_node_child(receiver_expression, 1)) == "!!" &&
      walk.is<"simple_identifier">(ts_node_child(receiver_expression, 0)))
    receiver_expression = ts_node_child(receiver_expression, 0);
  if (own_word == "this" && !this_is_the_class(walk)) own_word = {};
  receiver.assign(ts_node_is_null(receiver_expression) ? own_word : walk.text(receiver_expression));
  if (!super_label.empty()) receiver.assign(kLabelledSuper).append(super_label);
  if (!this_label.empty() && ts_node_is_null(receiver_expression) && names.empty()) receiver.assign(this_label);
  // `(x as T).f()` calls f of T.
  if (const std::string_view cast = cast_type(walk, receiver_expression); !cast.empty() && names.empty())
    receiver.assign(cast);
  for (std::string_view piece : names) {
    if (!receiver.empty()) receiver += '.';
    receiver.append(piece);
  }
  count_arguments(walk, node, push_call(walk.facts(), name, receiver, node));
  note_scope_call(walk, node, name, scratch.receiver);
  return row_walk;
}

Walk import(RuleWalk& walk, TSNode node, Walk row_walk) {
  std::vector<TSNode>& nodes = walk.state<Scratch>().nodes;
  walk.children(node, false, nodes);
  TSNode path{}, alias_node{};
  bool wildcard = false;
  for (TSNode child : nodes) {
    if (walk.is<"identifier">(child) && ts_node_is_null(path)) path = child;
    if (walk.is<"import_alias">(child) && ts_node_is_null(alias_node)) alias_node = child;
    wildcard |= walk.is<"wildcard_import">(child);
  }
  std::string target = without_blanks(walk.text(path));
  if (target.empty()) return row_walk;
  // The wildcard stands beside the path and is kept on the target (a.b.*,
  // alias *): a whole package or object, never a member named b.
  if (wildcard) target.append(".*");
  std::string_view alias;
  if (!ts_node_is_null(alias_node)) {
    walk.children(alias_node, false, nodes);
    for (TSNode child : nodes)
      if (walk.is<"type_identifier">(child) || walk.is<"simple_identifier">(child)) {
        alias = walk.text(child);
        break;
      }
  }
  if (alias.empty()) alias = after_last_dot(target);
  ImportRecord& record = walk.facts().imports.emplace_back();
  record.kind = ImportKind::Import;
  record.alias.assign(alias);
  record.target = std::move(target);
  record.line = node_line(node);
  record.byte = ts_node_start_byte(node);
  return row_walk;
}

// A declared class type (the first segment of a dotted one) wins; a
// nullable or function type is no plain user type and falls back to a
// constructor-like initializer: an uppercase plain name called.
Walk property(RuleWalk& walk, TSNode node, Walk row_walk) {
  TSNode declaration{}, initializer{};
  std::vector<TSNode>& parts = walk.state<Scratch>().parts;
  walk.children(node, false, parts);
  TSNode cast{};
  for (TSNode child : parts) {
    if (walk.is<"variable_declaration">(child) && ts_node_is_null(declaration)) declaration = child;
    if (walk.is<"call_expression">(child) && ts_node_is_null(initializer)) initializer = child;
    if (walk.is<"as_expression">(child) && ts_node_is_null(cast)) cast = child;
  }
  if (ts_node_is_null(declaration)) return row_walk;
  std::string_view name = walk.text(first_of<"simple_identifier">(walk, declaration));
  if (name.empty()) return row_walk;
  std::string_view type =
      walk.text(first_of<"type_identifier">(walk, first_of<"user_type">(walk, declaration)));
  if (!starts_uppercase(type)) {
    type = ts_node_is_null(initializer) || ts_node_child_count(initializer) == 0
               ? std::string_view{}
               : walk.text(ts_node_child(initializer, 0));
    if (type.find('.') != std::string_view::npos) return row_walk;
    // `val y = x as T`: y is a T from there to the end of its block, read
    // as a narrowed value (a method T lacks may be an extension's).
    if (!ts_node_is_null(cast)) {
      const TSNode block = walk.ancestor(1);
      narrow_over(walk, first_of<"simple_identifier">(walk, declaration),
                  user_type_name(walk, ts_node_named_child(cast, ts_node_named_child_count(cast) - 1)),
                  ts_node_end_byte(node), ts_node_is_null(block) ? ts_node_end_byte(node) : ts_node_end_byte(block));
      return row_walk;
    }
  }
  if (!starts_uppercase(type)) return row_walk;
  TypeBinding& binding = walk.facts().type_bindings.emplace_back();
  binding.name.assign(name);
  binding.type_text.assign(type);
  binding.byte = ts_node_start_byte(node);
  return row_walk;
}

// `typealias Stamp = Cache`: a type of the file, though it has no body;
// what it names is kept beside it (resolution reads an alias of a library
// type as that type).
Walk type_alias(RuleWalk& walk, TSNode node, Walk row_walk) {
  const TSNode name_node = first_of<"type_identifier">(walk, node);
  const std::string_view name = walk.text(name_node);
  if (name.empty()) return row_walk;
  walk.facts().declared_types.emplace_back(name);
  const uint32_t named = ts_node_named_child_count(node);
  const TSNode target = named == 0 ? TSNode{} : ts_node_named_child(node, named - 1);
  if (ts_node_is_null(target) || ts_node_eq(target, name_node) || !walk.is<"user_type">(target)) return row_walk;
  TypeAlias& alias = walk.facts().type_aliases.emplace_back();
  alias.alias.assign(name);
  alias.target.assign(without_blanks(walk.text(target)));
  return row_walk;
}

// --- Constructors ---

// The class a delegation specifier names (`Base(x)`, `Base`, `Base<T>`);
// empty for a function type or a delegation by `by`.
std::string_view specified_class(RuleWalk& walk, TSNode specifier) {
  const TSNode invocation = first_of<"constructor_invocation">(walk, specifier);
  return user_type_name(walk, first_of<"user_type">(walk, ts_node_is_null(invocation) ? specifier : invocation));
}

// Records a call of a constructor of `name` by `node`, with the arguments
// of its list in parentheses.
void constructor_call(RuleWalk& walk, std::string_view name, TSNode node, TSNode arguments) {
  if (name.empty()) return;
  CallSite& site = push_call(walk.facts(), name, {}, node);
  uint32_t count = 0;
  if (!ts_node_is_null(arguments) && add_value_arguments(walk, arguments, count)) site.arity = count;
}

// A class's header calls the constructor of the class it extends (`class
// A(x: Int) : Base(x)`), as an object's does; an annotation's arguments
// are none of that.
Walk superclass_call(RuleWalk& walk, TSNode node, Walk row_walk) {
  constructor_call(walk, user_type_name(walk, first_of<"user_type">(walk, node)), node,
                   first_of<"value_arguments">(walk, node));
  return row_walk;
}

// A secondary constructor's `: super(x)` calls a constructor of the class
// its class extends: the first the header names (a class without a primary
// constructor lists its superclass without arguments, among the interfaces
// it implements, first as a rule). The call is the class's, which stands
// for its constructors; so would be a `: this(...)`, which is the class
// calling itself and is left out.
Walk delegation_call(RuleWalk& walk, TSNode node, Walk row_walk) {
  bool to_super = false;
  walk.each_child(node, [&](TSNode part) {
    to_super = !ts_node_is_named(part) && kind_is(part, "super");
    return !to_super && !(!ts_node_is_named(part) && kind_is(part, "this"));
  });
  if (!to_super) return row_walk;
  // constructor_delegation_call < secondary_constructor < class_body <
  // class_declaration; error recovery may add a level or two.
  constexpr size_t kMaxUp = 8;
  for (size_t up = 1; up <= kMaxUp; ++up) {
    const TSNode at = walk.ancestor(up);
    if (ts_node_is_null(at)) break;
    if (!walk.is<"class_declaration">(at)) continue;
    const TSNode specifier = walk.first_child<"delegation_specifier">(at);
    if (!ts_node_is_null(specifier))
      constructor_call(walk, specified_class(walk, specifier), node, first_of<"value_arguments">(walk, node));
    break;
  }
  return row_walk;
}

// --- Rows ---

constexpr NodeRule kRules[] = {
    {.kind = "package_header",
     .scope = Scope{.name = computed(package_name), .mode = ScopeMode::Extend},
     .walk = Walk::Skip},
    {.kind = "import_header", .hook = import, .walk = Walk::Skip},
    {.kind = "class_declaration",
     .define = Define{.name = child("type_identifier"),
                      .kind = CallableFactKind::Constructor,
                      .attributes = Attributes::Own,
                      .parameters = child("primary_constructor"),
                      .type_parameters = child("type_parameters"),
                      .finish = class_facts},
     .scope = Scope{.bases = class_bases,
                    .owner = OwnerKind::Class,
                    .owner_of = class_owner,
                    .type_parameters = child("type_parameters")}},
    {.kind = "object_declaration",
     .scope = Scope{.name = child("type_identifier"), .bases = class_bases, .owner = OwnerKind::Object}},
    // A companion adds no name: its members are called through the class.
    {.kind = "companion_object", .scope = Scope{.owner = OwnerKind::Object}},
    {.kind = "function_declaration",
     .define = Define{.name = child("simple_identifier"),
                      .attributes = Attributes::Own,
                      .parameters = child("function_value_parameters"),
                      .type_parameters = child("type_parameters"),
                      .returns = computed(return_type),
                      .receiver = computed(receiver_type),
                      .finish = function_facts}},
    {.kind = "constructor_delegation_call", .hook = delegation_call},
    {.kind = "constructor_invocation", .hook = superclass_call, .where = {.parents = {"delegation_specifier"}}},
    {.kind = "property_declaration", .hook = property, .walk = Walk::Always},
    {.kind = "type_alias", .hook = type_alias, .walk = Walk::Skip},
    {.kind = "object_literal", .scope = Scope{.owner = OwnerKind::Class}, .hook = object_literal},
    {.kind = "call_expression", .hook = call},
    {.kind = "if_expression", .hook = if_expression},
    {.kind = "when_expression", .hook = when_expression},
    // These may hold a class, an object or a property without a bracket of
    // their own.
    {.kind = "source_file", .walk = Walk::Always},
    {.kind = "statements", .walk = Walk::Always},
    {.kind = "import_list", .walk = Walk::Always},
    {.kind = "function_body", .walk = Walk::Always},
    {.kind = "getter", .walk = Walk::Always},
    {.kind = "setter", .walk = Walk::Always},
    {.kind = "control_structure_body", .walk = Walk::Always},
    {.kind = "when_entry", .walk = Walk::Always},
};

constexpr std::string_view kMarks[] = {"(", "{"};

constexpr ParameterRow kParameters[] = {
    {.kind = "parameter", .name = in_child("simple_identifier"), .finish = parameter_type},
    {.kind = "class_parameter", .name = in_child("simple_identifier"), .finish = class_parameter},
};

constexpr NameStep kNames[] = {
    {.kind = "simple_identifier", .is_name = true},
    {.kind = "type_identifier", .is_name = true},
};

// `<reified T : Comparable<T>>`: the bound may be of any type's kind.
constexpr TypeParameterRow kTypeParameters[] = {
    {.kind = "type_parameter", .name = in_child("type_identifier"), .bounds_follow_name = true},
};

constexpr SignatureRules kKotlinSignatures{
    .parameters = kParameters, .names = kNames, .type_parameters = kTypeParameters};

constexpr LanguageRules kKotlinRules{
    .rules = kRules, .prune = {.marks = kMarks, .leaves = true}, .signature = &kKotlinSignatures};

}  // namespace

namespace {

constexpr std::string_view kExtensions[] = {".kt", ".kts"};
constexpr std::string_view kTestDirPair[] = {"src", "test"};
constexpr std::string_view kTestNameSuffixes[] = {"Test.kt", "Tests.kt"};

// What every kotlin file on the JVM imports whole.
constexpr std::string_view kDefaultImports[] = {
    "kotlin",         "kotlin.annotation", "kotlin.collections", "kotlin.comparisons", "kotlin.io",
    "kotlin.ranges",  "kotlin.sequences",  "kotlin.text",        "java.lang",          "kotlin.jvm",
};

// The node kinds the kit's shared passes read in kotlin trees.
constexpr PassKind kPassKinds[] = {
    {"annotation", kAttributeRole},
    {"modifiers", kAttributeHolderRole},
    {"delegation_specifier", kBaseClauseRole},
};

}  // namespace

// What the dead-code analysis takes for granted in this language.
// What the comments of JVM code call the code's callers outside the tree,
// and the modifier of a function that runs outside it.
constexpr std::string_view kRuntimeCallerWords[] = {"VM", "vm", "JVM", "JNI", "native code", "virtual machine"};
constexpr std::string_view kForeignKinds[] = {"external"};
constexpr std::string_view kLifecycleNames[] = {"main", "run", "onCreate", "onStart", "onResume", "onPause", "onDestroy"};

// Annotations that only describe the function under them to the compiler
// and to checkers; the function stays reachable by its name alone.
constexpr std::string_view kDeclarationOnlyAnnotations[] = {
    "Deprecated", "Suppress", "JvmStatic", "JvmOverloads", "JvmName", "JvmField", "Throws", "Synchronized",
    "Strictfp", "OptIn", "PublishedApi", "Nullable", "NotNull", "VisibleForTesting"};

// `this` stands for the calling method's own object.
constexpr std::string_view kSelfReceivers[] = {"this"};
extern const LanguageSpec kotlin_language;
constinit const LanguageSpec kotlin_language{
    .debug_name = "KotlinPlugin",
    .id = "kotlin",
    .grammar_id = "kotlin",
    .extensions = kExtensions,
    .capabilities = {.has_visibility = true, .has_attributes = true},
    .records_signatures = true,
    .walker = rule_walk<kKotlinRules>,
    .pass_kinds = kPassKinds,
    .test_files = {.dir_pair = kTestDirPair, .name_suffixes = kTestNameSuffixes},
    .intra_file = {.bare_call_scope = BareCallScope::EnclosingOwner, .overloads = true, .explicit_imports_first = true},
    .parameters = {.counts_arguments = true, .variadic_word = "vararg", .angle_brackets = true},
    .stdlib_names = stdlib_lists::kotlin,
    .import_style = ImportStyle::ClassMembers,
    .module_imports_bring_names = false,
    .package_functions_called_bare = true,
    .self_receivers = kSelfReceivers,
    .labelled_super = kLabelledSuper,
    .self_calls_reach_imports = true,
    .types = {.top_type = "Any", .nested_class_scope = true, .default_imports = kDefaultImports},
    .type_counters = VUX_TYPE_COUNTERS("kotlin"),
    .deadcode = {.lifecycle_names = kLifecycleNames, .decorators_hand_over = true, .declaration_only_decorators = kDeclarationOnlyAnnotations, .methods_dispatch_through_bases = true, .runtime_callers = {.words = kRuntimeCallerWords, .foreign_kinds = kForeignKinds}},
};

}  // namespace vux
