// Bash and other POSIX shells: one function per shell function definition,
// named by itself alone (shell functions have no namespaces), one call site
// per command that is no builtin, and one "source" import per `source` or `.`
// command. Which call reaches which function is left to resolution.
//
// A command's arguments are never walked: `bar $(foo)` is a call of bar
// alone. Declaration commands (`local`, `declare`, `export`, ...) record
// nothing, not even in their values; a plain assignment is walked. The
// command row's check hook turns `source` and `.` into imports and drops the
// builtins.

#include <algorithm>
#include <string_view>

#include "core/facts.h"
#include "core/stdlib_lists.h"
#include "lang/language.h"
#include "lang/kit/rule_walk.h"

namespace vux {

namespace {

using namespace rules;

// The commands that name no code of the script's own.
constexpr std::string_view kBuiltins[] = {
    ":",      "[",      "cd",     "[[",     "set",    "let",   "echo",    "exit",
    "test",   "true",   "eval",   "exec",   "trap",   "wait",  "kill",    "read",
    "popd",   "dirs",   "local",  "unset",  "shift",  "false", "pushd",   "printf",
    "return", "export", "declare", "typeset", "readonly",
};

bool is_bash_builtin(std::string_view name) {
  return std::find(std::begin(kBuiltins), std::end(kBuiltins), name) != std::end(kBuiltins);
}

// The file a `source` or `.` command names: its argument, or else its first
// word or string, without the quotes around it. Variables stay as written.
void source_import(RuleWalk& walk, TSNode command) {
  TSNode argument = walk.field<"argument">(command);
  if (ts_node_is_null(argument)) {
    uint32_t count = ts_node_child_count(command);
    for (uint32_t i = 0; i < count; ++i) {
      TSNode child = ts_node_child(command, i);
      if (walk.is<"word">(child) || walk.is<"string">(child)) {
        argument = child;
        break;
      }
    }
  }
  if (ts_node_is_null(argument)) return;
  std::string_view target = trim_chars(trim_chars(walk.text(argument), "\""), "'");
  if (target.empty()) return;
  push_import(walk.facts(), ImportKind::Source, target, command);
}

CallAction command_check(RuleWalk& walk, TSNode command, std::string_view& name,
                         std::string_view& /*receiver*/) {
  if (name == "." || name == "source") {
    source_import(walk, command);
    return CallAction::Drop;
  }
  return is_bash_builtin(name) ? CallAction::Drop : CallAction::Record;
}

// The name is a command_name whose first child (a word, an expansion, ...)
// is the command as written.
constexpr Callee kCommandNames[] = {
    {.kind = "command_name", .name = nth_child(0)},
    {},
};

constexpr NodeRule kRules[] = {
    {.kind = "function_definition", .define = Define{.name = field("name")}},
    {.kind = "command",
     .call = Call{.callee = field("name"), .shapes = kCommandNames, .check = command_check},
     .walk = Walk::Skip},
    {.kind = "declaration_command", .walk = Walk::Skip},
};

constexpr LanguageRules kBashRules{.rules = kRules, .prune = {.leaves = true}};

constexpr std::string_view kExtensions[] = {".sh", ".bash"};
constexpr std::string_view kInterpreters[] = {"bash", "sh", "zsh"};

}  // namespace

extern const LanguageSpec bash_language;
constinit const LanguageSpec bash_language{
    .debug_name = "BashPlugin",
    .id = "bash",
    .grammar_id = "bash",
    .extensions = kExtensions,
    .shebang_interpreters = kInterpreters,
    .walker = rule_walk<kBashRules>,
    .stdlib_names = stdlib_lists::bash,
    .type_counters = VUX_TYPE_COUNTERS("bash"),
    .deadcode = {.script_driven = true},
};

}  // namespace vux
