// The scala plugin: every def with a body is a callable named under the
// classes and objects around it, joined with "::" (traits, packages and
// other definitions add nothing to names); the methods of a class or object
// carry its base names. Every call expression is a site named by its
// callee as written (a.b.run, f[Int], the inner f(a) of f(a)(b)); an infix
// call is not one. Each import declaration is one record, its text with the
// keyword and all white space removed. A hook writes the imports, whose
// target is no text of the tree, and one the file's package, which is its
// module path.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/facts.h"
#include "core/stdlib_lists.h"
#include "lang/language.h"
#include "lang/kit/jvm_kit.h"
#include "lang/kit/pass_kinds.h"
#include "lang/kit/rule_walk.h"

namespace vux {

namespace {

using namespace rules;

constexpr std::string_view kImportKeyword = "import";

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// scala.collection.mutable.{Map, Set} is "scala.collection.mutable.{Map,Set}";
// a declaration of several clauses stays one record.
Walk import_declaration(RuleWalk& walk, TSNode node, Walk row_walk) {
  std::string_view text = walk.text(node);
  while (text.starts_with(kImportKeyword)) text.remove_prefix(kImportKeyword.size());
  std::string target;
  target.reserve(text.size());
  for (char c : text)
    if (!is_ascii_space(c)) target += c;
  if (target.empty()) return row_walk;
  push_import(walk.facts(), ImportKind::Import, target, node);
  return row_walk;
}

// The package the file's objects and classes live in, as its module path:
// an import names them by it (a.U.helper), while their names leave it out
// (U::helper). Clauses in a row nest (`package a` then `package b` is a.b).
Walk package_clause(RuleWalk& walk, TSNode node, Walk row_walk) {
  std::string_view name = walk.text(walk.field<"name">(node));
  std::string& package = walk.facts().module_path;
  bool first = true;
  for (char c : name) {
    if (is_ascii_space(c)) continue;
    if (first && !package.empty()) package += '.';
    first = false;
    package += c;
  }
  return row_walk;
}

// `extends Base(1) with Mixin[T]` names Base and Mixin: each type of the
// clause, without its type arguments; the constructor arguments are no type.
void base_types(RuleWalk& walk, TSNode node, std::vector<std::string>& bases) {
  for (TSNode type : walk.named_children(walk.field<"extend">(node))) {
    if (walk.is<"arguments">(type)) continue;
    std::string_view name = walk.text(type);
    name = trim_unicode(name.substr(0, name.find('[')));
    if (!name.empty() && std::find(bases.begin(), bases.end(), name) == bases.end()) bases.emplace_back(name);
  }
}

// A call's arguments: those in its parentheses, or the one block it is
// handed (`xs.foreach { ... }`). An argument spread into several (`xs: _*`)
// leaves the number unknown.
std::optional<uint32_t> call_arguments(RuleWalk& walk, TSNode node) {
  const TSNode arguments = walk.field<"arguments">(node);
  if (ts_node_is_null(arguments)) return std::nullopt;
  if (!walk.is<"arguments">(arguments)) return 1;
  for (TSNode argument : walk.named_children(arguments))
    if (walk.is<"vararg">(argument)) return std::nullopt;
  return listed_arguments(arguments, walk.source());
}

// --- Signatures ---
//
// A def writes its type parameters and its parameter lists one after the
// other, all in the field "parameters": `def f[A](a: A)(g: A => A)(implicit
// o: Ord[A])`. Each list's parameters record the list they stand in; those
// of a list the compiler fills (`implicit`, `using`, where a type alone may
// stand for a parameter) are implicit. A def that writes no list (`def
// size: Int`) says nothing of what a call after it passes: `items(0)` may
// be its result's `apply`.

bool kind_is(TSNode node, std::string_view kind) { return !ts_node_is_null(node) && kind == ts_node_type(node); }

// `xs: Int*` takes any number of arguments.
void parameter_kind(const SignatureReader& reader, const SourceText&, TSNode node, ParameterFact& parameter) {
  if (reader.is(ts_node_child_by_field_name(node, "type", 4), "repeated_parameter_type"))
    parameter.kind = ParameterKind::Variadic;
}

constexpr ParameterRow kParameters[] = {
    {.kind = "parameter",
     .name = in_field("name"),
     .type = in_field("type"),
     .value = in_field("default_value"),
     .finish = parameter_kind},
    // A `using` list may name its parameters by their types alone.
    {.kind = "type_identifier", .name = {}, .type = at_node()},
    {.kind = "generic_type", .name = {}, .type = at_node()},
    {.kind = "stable_type_identifier", .name = {}, .type = at_node()},
    {.kind = "projected_type", .name = {}, .type = at_node()},
    {.kind = "compound_type", .name = {}, .type = at_node()},
    {.kind = "function_type", .name = {}, .type = at_node()},
    {.kind = "tuple_type", .name = {}, .type = at_node()},
    {.kind = "annotated_type", .name = {}, .type = at_node()},
    {.kind = "infix_type", .name = {}, .type = at_node()},
    {.kind = "singleton_type", .name = {}, .type = at_node()},
    {.kind = "lazy_parameter_type", .name = {}, .type = at_node()},
};

constexpr NameStep kNames[] = {
    {.kind = "identifier", .is_name = true},
    {.kind = "operator_identifier", .is_name = true},
};

constexpr SignatureRules kScalaSignatures{.parameters = kParameters, .names = kNames};

// Type parameters stand side by side with their bounds in one list (`[A,
// B <: Ordered[B] : Show]`); a variance mark wraps both (`+A <: B`). An
// upper, view or context bound says what the parameter is; a lower bound
// says nothing of its methods and is left out.
void add_bounds(RuleWalk& walk, TSNode node, TypeParameterFact& parameter) {
  if (!walk.is<"upper_bound">(node) && !walk.is<"view_bound">(node) && !walk.is<"context_bound">(node)) return;
  if (std::string bound = collapse_white_space(walk.text(walk.field<"type">(node))); !bound.empty())
    parameter.bounds.push_back(std::move(bound));
}

void read_type_parameters(RuleWalk& walk, TSNode list, CallableSignature& signature, bool of_owner) {
  if (ts_node_is_null(list)) return;
  size_t current = SIZE_MAX;
  walk.each_child(list, [&](TSNode child) {
    if (!ts_node_is_named(child) || ts_node_is_extra(child)) return true;
    const bool variance = walk.is<"covariant_type_parameter">(child) || walk.is<"contravariant_type_parameter">(child);
    if (variance || walk.is<"identifier">(child) || walk.is<"operator_identifier">(child)) {
      const std::string_view name = walk.text(variance ? walk.field<"name">(child) : child);
      if (name.empty()) {
        current = SIZE_MAX;
        return true;
      }
      current = signature.type_parameters.size();
      TypeParameterFact& t = signature.type_parameters.emplace_back();
      t.name.assign(name);
      t.of_owner = of_owner;
      if (variance)
        walk.each_child(child, [&](TSNode part) {
          add_bounds(walk, part, signature.type_parameters[current]);
          return true;
        });
    } else if (current != SIZE_MAX) {
      add_bounds(walk, child, signature.type_parameters[current]);
    }
    return true;
  });
}

// How far up a def's class, trait or extension is looked for: a few levels
// (a body, a template body), more where error recovery adds some.
constexpr size_t kMaxOwnerClimb = 64;

// What a def's declaration says of its calls: its lists, the type
// parameters of the classes and traits around it, and, in an extension,
// the type it extends (`extension (s: String) def shout`).
void function_signature(RuleWalk& walk, TSNode node, CallableFact& fact) {
  CallableSignature& signature = fact.signature;
  const SignatureReader& reader = *walk.signatures();
  bool read = true, written = false;
  unsigned list = 0;
  walk.each_child(node, [&](TSNode child) {
    if (walk.is<"type_parameters">(child)) {
      read_type_parameters(walk, child, signature, false);
      return true;
    }
    if (!walk.is<"parameters">(child)) return true;
    const size_t first = signature.parameters.size();
    reader.read_parameters(walk.source_text(), child, signature, static_cast<uint8_t>(std::min(list, 255u)));
    read &= !ts_node_has_error(child);
    written = true;
    bool implicit = false;
    walk.each_child(child, [&](TSNode token) {
      implicit = !ts_node_is_named(token) && (kind_is(token, "implicit") || kind_is(token, "using"));
      return !implicit && (ts_node_is_extra(token) || !ts_node_is_named(token));
    });
    if (implicit)
      for (size_t i = first; i < signature.parameters.size(); ++i) signature.parameters[i].kind = ParameterKind::Implicit;
    ++list;
    return true;
  });
  signature.parameters_read = written && read;
  for (size_t up = 1; up <= kMaxOwnerClimb; ++up) {
    const TSNode at = walk.ancestor(up);
    if (ts_node_is_null(at)) break;
    if (walk.is<"class_definition">(at) || walk.is<"trait_definition">(at) || walk.is<"enum_definition">(at)) {
      read_type_parameters(walk, walk.field<"type_parameters">(at), signature, true);
    } else if (walk.is<"extension_definition">(at) && signature.receiver_type.empty()) {
      const TSNode extended = walk.field<"parameters">(at);
      const TSNode parameter = ts_node_is_null(extended) ? TSNode{} : walk.first_child<"parameter">(extended);
      signature.receiver_type = collapse_white_space(walk.text(walk.field<"type">(parameter)));
    }
  }
}

// --- Rows ---

constexpr Scope kClassScope{.name = field("name"), .bases = base_types, .owner = OwnerKind::Class};
constexpr Scope kObjectScope{.name = field("name"), .bases = base_types, .owner = OwnerKind::Object};

constexpr NodeRule kRules[] = {
    {.kind = "class_definition", .scope = kClassScope},
    {.kind = "object_definition", .scope = kObjectScope},
    // Traits and enums add nothing to names; what is written in them is
    // still theirs.
    {.kind = "trait_definition", .scope = Scope{.owner = OwnerKind::Interface}},
    {.kind = "enum_definition", .scope = Scope{.owner = OwnerKind::Class}},
    {.kind = "function_definition",
     .define = Define{.name = field("name"),
                      .attributes = Attributes::WithPreceding,
                      .returns = field("return_type"),
                      .finish = function_signature}},
    // An abstract member (`def foldLeft(...): B` in a trait): what the
    // trait's own methods call, and what a class below implements.
    {.kind = "function_declaration",
     .define = Define{.name = field("name"),
                      .attributes = Attributes::WithPreceding,
                      .declaration = true,
                      .returns = field("return_type"),
                      .finish = function_signature}},
    {.kind = "call_expression", .call = Call{.callee = field("function"), .arity = call_arguments}},
    {.kind = "import_declaration", .hook = import_declaration},
    {.kind = "package_clause", .hook = package_clause},
};

// Calls need no parenthesis (xs.foreach { ... }), so only token-only
// subtrees are passed over.
constexpr LanguageRules kScalaRules{
    .rules = kRules, .joiner = "::", .prune = {.leaves = true}, .signature = &kScalaSignatures};

constexpr PassKind kPassKinds[] = {{"annotation", kAttributeRole}};

constexpr std::string_view kExtensions[] = {".scala", ".sc"};
// Lists the compiler fills in from the scope.
constexpr std::string_view kImplicitLists[] = {"implicit", "using"};
constexpr std::string_view kInterpreters[] = {"scala"};
constexpr std::string_view kTestDirPair[] = {"src", "test"};
constexpr std::string_view kTestNameSuffixes[] = {"Spec.scala", "Test.scala"};

}  // namespace

extern const LanguageSpec scala_language;
constinit const LanguageSpec scala_language{
    .debug_name = "ScalaPlugin",
    .id = "scala",
    .grammar_id = "scala",
    .extensions = kExtensions,
    .shebang_interpreters = kInterpreters,
    .records_signatures = true,
    .walker = rule_walk<kScalaRules>,
    .pass_kinds = kPassKinds,
    .test_files = {.dir_pair = kTestDirPair, .name_suffixes = kTestNameSuffixes},
    // A method's bare call of a name its own object or class defines is
    // that member, not a namesake elsewhere in the file: a trait's method
    // (named as of no type) calls the trait's abstract member, not the
    // namesake in its companion object's Ops.
    .intra_file = {.bare_call_scope = BareCallScope::SameOwner, .overloads = true},
    .parameters = {.counts_arguments = true, .variadic_suffix = "*", .implicit_lists = kImplicitLists},
    .stdlib_names = stdlib_lists::scala,
    .import_style = ImportStyle::ClassMembers,
    .member_imports_list_their_names = true,
    .names_leave_out_packages = true,
    .imports_bind_block = true,
    .types = {.nested_class_scope = true},
    .deadcode = {.methods_dispatch_through_bases = true},
};

}  // namespace vux
