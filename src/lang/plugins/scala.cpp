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

constexpr Scope kTypeScope{.name = field("name"), .bases = base_types};

constexpr NodeRule kRules[] = {
    {.kind = "class_definition", .scope = kTypeScope},
    {.kind = "object_definition", .scope = kTypeScope},
    {.kind = "function_definition",
     .define = Define{.name = field("name"), .attributes = Attributes::WithPreceding}},
    // An abstract member (`def foldLeft(...): B` in a trait): what the
    // trait's own methods call, and what a class below implements.
    {.kind = "function_declaration",
     .define = Define{.name = field("name"), .attributes = Attributes::WithPreceding, .declaration = true}},
    {.kind = "call_expression", .call = Call{.callee = field("function"), .arity = call_arguments}},
    {.kind = "import_declaration", .hook = import_declaration},
    {.kind = "package_clause", .hook = package_clause},
};

// Calls need no parenthesis (xs.foreach { ... }), so only token-only
// subtrees are passed over.
constexpr LanguageRules kScalaRules{.rules = kRules, .joiner = "::", .prune = {.leaves = true}};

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
