// Julia: one function per `function ... end` definition and per one-line
// `f(x) = ...` definition, qualified by the enclosing modules only
// (`Lib.Geo.area`); one call site per call expression, under the whole text
// of the called expression, with no filter of built-in functions; one
// import per plain or dotted name of a `using` or `import` statement, and
// a "source" import per `include` of a file named by a plain string.
//
// Hooks: a long-form definition is named by its signature's text before
// the first "("; the one-line form by the identifier its left-hand call
// starts with. In both forms the call written as the definition's own
// signature is no call site (taken as one, every function would call
// itself); the calls in its arguments (default values) are. Macro
// definitions make no callable.

#include <cstdint>
#include <string_view>

#include "core/facts.h"
#include "core/stdlib_lists.h"
#include "lang/language.h"
#include "lang/kit/rule_walk.h"

namespace vux {

namespace {

using namespace rules;

// The call a definition is written as, which the walk meets just after the
// definition: it is no call site.
struct SignatureCall {
  uint32_t start = UINT32_MAX, end = UINT32_MAX;
};

void mark_signature_call(RuleWalk& walk, TSNode call) {
  SignatureCall& mark = walk.state<SignatureCall>();
  mark.start = ts_node_is_null(call) ? UINT32_MAX : ts_node_start_byte(call);
  mark.end = ts_node_is_null(call) ? UINT32_MAX : ts_node_end_byte(call);
}

// `function f(x)`: f. Nothing before the first "(" (`function (p::Poly)(x)`)
// or no "(" at all (`function f end`) names nothing.
std::optional<std::string_view> name_before_paren(RuleWalk& walk, TSNode signature) {
  std::string_view text = walk.text(signature);
  size_t paren = text.find('(');
  if (paren == std::string_view::npos) return std::nullopt;
  return trim_unicode(text.substr(0, paren));
}

// The call of a long-form signature, under its return type and where
// clauses: `f(x::T)::Int where T`.
TSNode signature_call(RuleWalk& walk, TSNode definition) {
  TSNode node = walk.first_child<"signature">(definition);
  while (!ts_node_is_null(node) && !walk.is<"call_expression">(node)) {
    if (!walk.is<"signature">(node) && !walk.is<"where_expression">(node) && !walk.is<"typed_expression">(node))
      return TSNode{};
    node = ts_node_named_child_count(node) > 0 ? ts_node_named_child(node, 0) : TSNode{};
  }
  return node;
}

Walk long_form(RuleWalk& walk, TSNode node, Walk row_walk) {
  mark_signature_call(walk, signature_call(walk, node));
  return row_walk;
}

// `f(x) = ...`: the left-hand call and the identifier it starts with.
TSNode one_line_call(RuleWalk& walk, TSNode assignment) {
  if (ts_node_named_child_count(assignment) == 0) return TSNode{};
  TSNode call = ts_node_named_child(assignment, 0);
  if (!walk.is<"call_expression">(call) || ts_node_named_child_count(call) == 0) return TSNode{};
  TSNode callee = ts_node_named_child(call, 0);
  if (!walk.is<"identifier">(callee) || walk.text(callee).empty()) return TSNode{};
  return call;
}

std::optional<std::string_view> one_line_name(RuleWalk& walk, TSNode assignment) {
  TSNode call = one_line_call(walk, assignment);
  if (ts_node_is_null(call)) return std::nullopt;
  return walk.text(ts_node_named_child(call, 0));
}

Walk one_line(RuleWalk& walk, TSNode node, Walk row_walk) {
  TSNode call = one_line_call(walk, node);
  if (!ts_node_is_null(call)) mark_signature_call(walk, call);
  return row_walk;
}

// `include("geo.jl")` reads the file into this one: an import of it, as
// R's `source()`, and no call site. A path computed at run time
// (`include(joinpath(dir, "x.jl"))`) stays an ordinary call.
bool include_import(RuleWalk& walk, TSNode call) {
  TSNode arguments = walk.first_child<"argument_list">(call);
  if (ts_node_is_null(arguments) || ts_node_named_child_count(arguments) != 1) return false;
  TSNode path = ts_node_named_child(arguments, 0);
  if (!walk.is<"string_literal">(path)) return false;
  // Interpolation or escapes make the text no path as written.
  for (TSNode part : walk.named_children(path))
    if (!walk.is<"content">(part)) return false;
  std::string_view target = trim_chars(walk.text(path), "\"");
  if (target.empty()) return false;
  push_import(walk.facts(), ImportKind::Source, target, call);
  return true;
}

CallAction call_check(RuleWalk& walk, TSNode call, std::string_view& name, std::string_view& /*receiver*/) {
  const SignatureCall& mark = walk.state<SignatureCall>();
  if (ts_node_start_byte(call) == mark.start && ts_node_end_byte(call) == mark.end) return CallAction::Drop;
  if (name == "include" && include_import(walk, call)) return CallAction::Drop;
  return CallAction::Record;
}

// `using A, B.C` and `import A`: one record per plain or dotted name;
// selected names (`import A: f`), aliases and relative paths add nothing.
// `using` opens the module; `import` binds its name alone (A.f), as a
// qualified import does.
Walk imports(RuleWalk& walk, TSNode node, Walk /*row_walk*/) {
  ImportKind kind = walk.text(node).starts_with("using") ? ImportKind::Using : ImportKind::ImportQualified;
  uint32_t count = ts_node_child_count(node);
  for (uint32_t i = 0; i < count; ++i) {
    TSNode child = ts_node_child(node, i);
    if (!walk.is<"identifier">(child) && !walk.is<"scoped_identifier">(child)) continue;
    std::string_view target = walk.text(child);
    if (target.empty()) continue;
    size_t dot = target.rfind('.');
    push_import(walk.facts(), kind, target, node)
        .alias.assign(dot == std::string_view::npos ? target : target.substr(dot + 1));
  }
  return Walk::Skip;
}

constexpr NodeRule kRules[] = {
    {.kind = "function_definition",
     .define = Define{.name = child("signature").then(computed(name_before_paren))},
     .hook = long_form},
    {.kind = "macro_definition", .hook = long_form},
    {.kind = "assignment", .define = Define{.name = computed(one_line_name)}, .hook = one_line},
    {.kind = "module_definition", .scope = Scope{.name = field("name")}},
    {.kind = "call_expression", .call = Call{.callee = nth_child(0), .check = call_check}},
    {.kind = "using_statement", .hook = imports},
    {.kind = "import_statement", .hook = imports},
};

constexpr LanguageRules kJuliaRules{.rules = kRules};

constexpr std::string_view kExtensions[] = {".jl"};
constexpr std::string_view kInterpreters[] = {"julia"};

}  // namespace

extern const LanguageSpec julia_language;
constinit const LanguageSpec julia_language{
    .debug_name = "JuliaPlugin",
    .id = "julia",
    .grammar_id = "julia",
    .extensions = kExtensions,
    .shebang_interpreters = kInterpreters,
    .walker = rule_walk<kJuliaRules>,
    .intra_file = {.overloads = true},
    .stdlib_names = stdlib_lists::julia,
    .import_style = ImportStyle::OpensModule,
    .using_style = UsingStyle::Opens,
};

}  // namespace vux
