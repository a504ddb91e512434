// Erlang: a callable per function clause named "module:name" after the
// file's -module attribute, a call site per call (the module of a remote
// call as its receiver, the number of arguments as its arity), and the
// -import, -behaviour, -include and -include_lib attributes as imports.
//
// Hooks say what rows cannot: a clause is named only by an atom standing
// first (not a macro), a call's receiver and arity, and whether an
// attribute spelled -behaviour or -behavior declares a behaviour.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/facts.h"
#include "core/stdlib_lists.h"
#include "lang/language.h"
#include "lang/node_text.h"
#include "lang/kit/rule_walk.h"

namespace vux {

namespace {

using namespace rules;

// The name of a clause: its first child, when that is an atom.
std::optional<std::string_view> clause_name(RuleWalk& walk, TSNode clause) {
  if (ts_node_child_count(clause) == 0) return std::nullopt;
  TSNode first = ts_node_child(clause, 0);
  if (!walk.is<"atom">(first)) return std::nullopt;
  return walk.text(first);
}

// lists:map calls map on lists, ?MODULE:start calls start on ?MODULE: the
// callee is named by what follows the colon, so that it resolves like the
// clause that defines it (lists:map). A callee with more than one colon
// (a:b:c) is kept whole, without a receiver.
struct Callee {
  std::string_view name, module;
};
Callee split_remote(std::string_view callee) {
  size_t colon = callee.find(':');
  if (colon == std::string_view::npos || callee.find(':', colon + 1) != std::string_view::npos ||
      colon + 1 == callee.size())
    return {callee, {}};
  return {callee.substr(colon + 1), callee.substr(0, colon)};
}

Walk erlang_call(RuleWalk& walk, TSNode call, Walk row_walk) {
  if (ts_node_child_count(call) == 0) return row_walk;
  std::string_view callee = walk.text(ts_node_child(call, 0));
  if (callee.empty()) return row_walk;
  Callee parts = split_remote(callee);
  CallSite& site = push_call(walk.facts(), parts.name, parts.module, call);
  TSNode args = walk.field<"args">(call);
  if (!ts_node_is_null(args)) site.arity = ts_node_named_child_count(args);
  return row_walk;
}

// -behaviour(gen_server). and -behavior(gen_server). name the module whose
// callbacks this one implements.
Walk behaviour(RuleWalk& walk, TSNode attribute, Walk row_walk) {
  std::string_view text = trim_unicode_start(walk.text(attribute));
  while (text.starts_with('-')) text.remove_prefix(1);
  text = trim_unicode_start(text);
  if (!text.starts_with("behaviour") && !text.starts_with("behavior")) return row_walk;
  std::vector<TSNode>& children = walk.state<std::vector<TSNode>>();
  walk.children(attribute, false, children);
  for (TSNode child : children) {
    if (!walk.is<"atom">(child)) continue;
    std::string_view name = walk.text(child);
    if (name.size() >= 6 && name.starts_with("behavi")) continue;
    ImportRecord& record = walk.facts().imports.emplace_back();
    record.kind = ImportKind::Behaviour;
    record.target.assign(name);
    record.line = node_line(attribute);
    record.byte = ts_node_start_byte(attribute);
    break;
  }
  return row_walk;
}

// An include's line and byte are those of the attribute, not of its file.
Walk include(RuleWalk& walk, TSNode attribute, Walk row_walk) {
  std::string_view target = trim_chars(walk.text(walk.field<"file">(attribute)), "\"");
  if (target.empty()) return row_walk;
  ImportRecord& record = walk.facts().imports.emplace_back();
  record.kind = walk.is<"pp_include_lib">(attribute) ? ImportKind::IncludeLib : ImportKind::Include;
  record.target.assign(target);
  record.line = node_line(attribute);
  record.byte = ts_node_start_byte(attribute);
  return row_walk;
}

// --- Rows ---

constexpr NodeRule kRules[] = {
    {.kind = "function_clause", .define = Define{.name = computed(clause_name)}},
    {.kind = "call", .hook = erlang_call},
    // The module names every clause after it; a second one renames those after it.
    {.kind = "module_attribute", .scope = Scope{.name = child("atom"), .mode = ScopeMode::Replace}},
    {.kind = "import_attribute", .import = Import{.kind = ImportKind::Import, .target = child("atom")}},
    {.kind = "behaviour_attribute", .hook = behaviour},
    {.kind = "pp_include", .hook = include},
    {.kind = "pp_include_lib", .hook = include},
};

// Every record stands on a parenthesis: a call's arguments, a clause's
// parameters, an attribute's value.
constexpr std::string_view kMarks[] = {"("};

constexpr LanguageRules kErlangRules{.rules = kRules, .joiner = ":", .prune = {.marks = kMarks, .leaves = true}};

constexpr std::string_view kExtensions[] = {".erl", ".hrl"};
constexpr std::string_view kInterpreters[] = {"escript"};
constexpr std::string_view kTestNameSuffixes[] = {"_SUITE.erl"};
constexpr std::string_view kTestLowerSuffixes[] = {"_tests.erl"};

}  // namespace

// What the dead-code analysis takes for granted in this language.
constexpr std::string_view kDeadCodeEntryNames[] = {"start", "start_link", "init"};
constexpr std::string_view kLifecycleNames[] = {"handle_call", "handle_cast", "handle_info", "terminate", "code_change", "handle_continue"};

extern const LanguageSpec erlang_language;
constinit const LanguageSpec erlang_language{
    .debug_name = "ErlangPlugin",
    .id = "erlang",
    .grammar_id = "erlang",
    .extensions = kExtensions,
    .shebang_interpreters = kInterpreters,
    .walker = rule_walk<kErlangRules>,
    .test_files = {.name_suffixes = kTestNameSuffixes, .lower_suffixes = kTestLowerSuffixes},
    .intra_file = {.overloads = true, .arity_groups = true},
    .stdlib_names = stdlib_lists::erlang,
    .import_style = ImportStyle::OpensModule,
    .include_style = IncludeStyle::BuildFiles,
    .module_joiner = ":",
    .type_counters = VUX_TYPE_COUNTERS("erlang"),
    .deadcode = {.entry_names = kDeadCodeEntryNames, .lifecycle_names = kLifecycleNames},
};

}  // namespace vux
