// R: functions are values, so a callable exists only where a function
// literal is bound to a plain name by an infix assignment (`f <- function`,
// `f = function`, `f <<- function`), named by that name alone wherever it
// stands. Every call is a call site except a few base functions and the
// loading functions, which become imports: `library` and `require` of a
// package, `source` of a file. A call through `$` or `::` is split into a
// receiver and a name.
//
// Hooks: the bound name (the operator row defines only when its right side
// is a function literal) and the call check (imports, the base filter and
// the split).

#include <algorithm>
#include <string_view>

#include "core/facts.h"
#include "core/stdlib_lists.h"
#include "lang/language.h"
#include "lang/kit/rule_walk.h"

namespace vux {

namespace {

using namespace rules;

// Base functions whose calls say nothing about the program's own code;
// compared with the whole callee text, so `base::print` is a call.
constexpr std::string_view kBuiltins[] = {
    "c",       "if",      "cat",     "for",        "list",   "nrow",   "ncol",  "stop",   "next",
    "print",   "paste",   "names",   "class",      "is.na",  "while",  "break", "paste0", "matrix",
    "vector",  "length",  "return",  "repeat",     "is.null", "warning", "message", "data.frame",
};

bool is_r_builtin(std::string_view callee) {
  return std::find(std::begin(kBuiltins), std::end(kBuiltins), callee) != std::end(kBuiltins);
}

// An operand by its field, or by its place when the field is missing.
TSNode operand(TSNode node, TSNode by_field, uint32_t index) {
  if (!ts_node_is_null(by_field)) return by_field;
  return index < ts_node_child_count(node) ? ts_node_child(node, index) : TSNode{};
}

// `name <- function(...)`: the name; none for any other operator use. The
// operator itself is not looked at, so a right-pointing assignment, whose
// name stands on the right, never defines.
std::optional<std::string_view> bound_function_name(RuleWalk& walk, TSNode node) {
  TSNode left = operand(node, walk.field<"lhs">(node), 0);
  TSNode right = operand(node, walk.field<"rhs">(node), 2);
  if (!walk.is<"function_definition">(right) || !walk.is<"identifier">(left)) return std::nullopt;
  return walk.text(left);
}

// The first argument's value, without its quotes, names the package or file.
void load_import(RuleWalk& walk, TSNode call, ImportKind kind) {
  TSNode arguments = walk.field<"arguments">(call);
  TSNode argument = walk.first_child<"argument">(arguments);
  TSNode value = walk.field<"value">(argument);
  if (ts_node_is_null(value)) return;
  std::string_view target = trim_chars(trim_chars(walk.text(value), "\""), "'");
  if (target.empty()) return;
  push_import(walk.facts(), kind, target, call);
}

CallAction call_check(RuleWalk& walk, TSNode call, std::string_view& name, std::string_view& receiver) {
  if (name == "source" || name == "library" || name == "require") {
    load_import(walk, call, name == "source" ? ImportKind::Source : ImportKind::Import);
    return CallAction::Drop;
  }
  if (is_r_builtin(name)) return CallAction::Drop;
  // `a$b$c()` calls c on a$b; `pkg:::hidden()` calls hidden on "pkg:".
  std::string_view callee = name;
  size_t at = callee.rfind('$');
  size_t width = 1;
  if (at == std::string_view::npos) {
    at = callee.rfind("::");
    width = 2;
  }
  if (at != std::string_view::npos) {
    receiver = callee.substr(0, at);
    name = callee.substr(at + width);
  }
  return name.empty() ? CallAction::Drop : CallAction::Record;
}

constexpr NodeRule kRules[] = {
    {.kind = "binary_operator", .define = Define{.name = computed(bound_function_name)}},
    {.kind = "call", .call = Call{.callee = field("function"), .check = call_check}},
};

constexpr LanguageRules kRRules{.rules = kRules};

constexpr std::string_view kExtensions[] = {".r", ".R", ".Rmd"};
constexpr std::string_view kInterpreters[] = {"Rscript"};

}  // namespace

extern const LanguageSpec r_language;
constinit const LanguageSpec r_language{
    .debug_name = "RPlugin",
    .id = "r",
    .grammar_id = "r",
    .extensions = kExtensions,
    .shebang_interpreters = kInterpreters,
    .walker = rule_walk<kRRules>,
    .stdlib_names = stdlib_lists::r,
    .import_style = ImportStyle::ModuleAlias,
    .deadcode = {.script_driven = true},
};

}  // namespace vux
