// PowerShell: functions and class methods (constructors and static methods
// told apart), named under their classes only; one call site per command
// and per method invocation, with no filter of built-in commands; and the
// three ways a script pulls in other code: dot-sourcing (`. .\lib.ps1`),
// `Import-Module` and the `using` statement.
//
// Hooks: the grammar parses `using` and `Import-Module` as ordinary
// commands, so the command row's check turns them (and dot-sourcing) into
// imports; a method's kind depends on its class's name and its attributes;
// an invocation's receiver is a variable, a type literal or nothing.

#include <string>
#include <string_view>

#include "core/facts.h"
#include "lang/language.h"
#include "lang/kit/rule_walk.h"

namespace vux {

namespace {

using namespace rules;

// The first direct child of a kind; a null node when none.
template <FixedText Kind>
TSNode child_of_kind(RuleWalk& walk, TSNode node) {
  return walk.first_child<Kind>(node);
}

// --- Definitions ---

// A method named exactly like its class builds it; a static attribute
// makes a static method.
void method_facts(RuleWalk& walk, TSNode node, CallableFact& fact) {
  bool is_static = false;
  uint32_t count = ts_node_child_count(node);
  for (uint32_t i = 0; i < count; ++i) {
    TSNode child = ts_node_child(node, i);
    if (walk.is<"class_attribute">(child) && walk.text(child).find("static") != std::string_view::npos)
      is_static = true;
  }
  if (fact.simple_name == walk.scope_name())
    fact.kind = CallableFactKind::Constructor;
  else if (is_static)
    fact.kind = CallableFactKind::StaticMethod;
  else
    fact.kind = CallableFactKind::InherentMethod;
}

// --- Invocations ---

// `$list.Add(...)`: the member's simple name, or the member name itself.
std::optional<std::string_view> member_simple_name(RuleWalk& walk, TSNode member) {
  TSNode simple = child_of_kind<"simple_name">(walk, member);
  return walk.text(ts_node_is_null(simple) ? member : simple);
}

// The variable (without its "$"), the type of a type literal, or nothing
// for a member access or any other expression.
std::optional<std::string_view> invocation_receiver(RuleWalk& walk, TSNode call) {
  uint32_t count = ts_node_child_count(call);
  for (uint32_t i = 0; i < count; ++i) {
    TSNode child = ts_node_child(call, i);
    if (walk.is<"variable">(child)) {
      std::string_view text = walk.text(child);
      while (text.starts_with('$')) text.remove_prefix(1);
      return text;
    }
    if (walk.is<"type_literal">(child)) {
      TSNode spec = child_of_kind<"type_spec">(walk, child);
      if (!ts_node_is_null(spec)) return walk.text(spec);
      return trim_chars(trim_chars(walk.text(child), "["), "]");
    }
    if (walk.is<"member_name">(child)) return std::string_view{};
  }
  return std::string_view{};
}

// --- Commands ---

// The command's name, trimmed: its command_name, or the one inside its
// command_name_expr (`. .\lib.ps1`, `& .\run.ps1`).
std::optional<std::string_view> command_name(RuleWalk& walk, TSNode command) {
  TSNode name = child_of_kind<"command_name">(walk, command);
  if (ts_node_is_null(name))
    name = child_of_kind<"command_name">(walk, child_of_kind<"command_name_expr">(walk, command));
  if (ts_node_is_null(name)) return std::nullopt;
  return trim_unicode(walk.text(name));
}

// `using namespace System.Text`: the word after `using` says what is used.
// A word with no import kind of its own opens its target like the others.
void using_import(RuleWalk& walk, TSNode command) {
  TSNode elements = child_of_kind<"command_elements">(walk, command);
  if (ts_node_is_null(elements)) return;
  std::string_view tokens[2];
  size_t found = 0;
  uint32_t count = ts_node_child_count(elements);
  for (uint32_t i = 0; i < count && found < 2; ++i) {
    TSNode child = ts_node_child(elements, i);
    if (walk.is<"generic_token">(child)) tokens[found++] = trim_unicode(walk.text(child));
  }
  if (found < 2) return;
  std::string word = ascii_lowercase(tokens[0]);
  ImportKind kind = word == "namespace" ? ImportKind::UsingNamespace
                    : word == "module"  ? ImportKind::UsingModule
                    : word == "assembly" ? ImportKind::UsingAssembly
                                         : ImportKind::Using;
  push_import(walk.facts(), kind, tokens[1], command);
}

// A quoted argument (`Import-Module "Name"`): the grammar makes it an
// expression, not a token, though it names the module as plainly.
bool quoted_word(RuleWalk& walk, TSNode node) {
  if (!walk.is<"array_literal_expression">(node)) return false;
  std::string_view text = trim_unicode(walk.text(node));
  return text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front();
}

// `Import-Module (Join-Path $dir -ChildPath 'Tools.psm1')` imports the
// quoted child path; otherwise the first bare word names the module.
void module_import(RuleWalk& walk, TSNode command) {
  TSNode elements = child_of_kind<"command_elements">(walk, command);
  if (ts_node_is_null(elements)) return;
  std::string_view text = walk.text(elements);
  if (size_t at = text.find("-ChildPath"); at != std::string_view::npos) {
    std::string_view rest = trim_unicode_start(text.substr(at + std::string_view("-ChildPath").size()));
    if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) {
      char quote = rest.front();
      rest.remove_prefix(1);
      std::string_view candidate = trim_unicode(rest.substr(0, rest.find(quote)));
      if (!candidate.empty()) {
        push_import(walk.facts(), ImportKind::ImportModule, candidate, command);
        return;
      }
    }
  }
  uint32_t count = ts_node_child_count(elements);
  for (uint32_t i = 0; i < count; ++i) {
    TSNode child = ts_node_child(elements, i);
    if (!walk.is<"generic_token">(child) && !walk.is<"command_name">(child) && !quoted_word(walk, child)) continue;
    std::string_view target = trim_chars(trim_chars(trim_unicode(walk.text(child)), "\""), "'");
    if (target.empty()) continue;
    push_import(walk.facts(), ImportKind::ImportModule, target, command);
    return;
  }
}

CallAction command_check(RuleWalk& walk, TSNode command, std::string_view& name,
                         std::string_view& /*receiver*/) {
  if (equals_ignore_ascii_case(name, "using")) {
    using_import(walk, command);
    return CallAction::Drop;
  }
  if (equals_ignore_ascii_case(name, "import-module")) {
    module_import(walk, command);
    return CallAction::Drop;
  }
  TSNode invoke = child_of_kind<"command_invokation_operator">(walk, command);
  if (!ts_node_is_null(invoke) && trim_unicode(walk.text(invoke)) == ".") {
    push_import(walk.facts(), ImportKind::DotSource, name, command);
    return CallAction::Drop;
  }
  return CallAction::Record;
}

// --- Rows ---

constexpr Callee kInvocation[] = {
    {.name = child("member_name").then(computed(member_simple_name)), .receiver = computed(invocation_receiver)},
};
constexpr Callee kCommand[] = {{.name = computed(command_name)}};

constexpr NodeRule kRules[] = {
    {.kind = "function_statement",
     .define = Define{.name = child("function_name"), .kind_in_scope = CallableFactKind::InherentMethod}},
    {.kind = "class_statement", .scope = Scope{.name = child("simple_name")}},
    {.kind = "class_method_definition",
     .define = Define{.name = child("simple_name"), .kind = CallableFactKind::InherentMethod,
                      .finish = method_facts}},
    {.kind = "invokation_expression", .call = Call{.shapes = kInvocation}},
    {.kind = "command", .call = Call{.shapes = kCommand, .check = command_check}},
};

constexpr LanguageRules kPowerShellRules{.rules = kRules};

constexpr std::string_view kExtensions[] = {".ps1", ".psm1", ".psd1"};
constexpr std::string_view kInterpreters[] = {"pwsh", "powershell"};

}  // namespace

extern const LanguageSpec powershell_language;
constinit const LanguageSpec powershell_language{
    .debug_name = "PowerShellPlugin",
    .id = "powershell",
    .grammar_id = "powershell",
    .extensions = kExtensions,
    .shebang_interpreters = kInterpreters,
    .walker = rule_walk<kPowerShellRules>,
    .using_style = UsingStyle::Opens,
    .deadcode = {.script_driven = true},
};

}  // namespace vux
