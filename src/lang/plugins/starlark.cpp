// Starlark: every function definition is a callable named by its own name
// (nested ones too: names are never qualified); every call through a name
// or an attribute is a call site, the object's text its receiver; a bare
// `load` is an import of its first string argument, never a call.
//
// Hook: `load`, which records the import (or nothing, when no argument is
// a string) in place of the call site.

#include <string>
#include <string_view>

#include "core/facts.h"
#include "lang/language.h"
#include "lang/node_text.h"
#include "lang/kit/rule_walk.h"

namespace vux {

namespace {

using namespace rules;

// The target is the first string among the arguments; the loaded symbols
// are not recorded.
CallAction load_calls(RuleWalk& walk, TSNode call, std::string_view& name, std::string_view& receiver) {
  if (name != "load" || !receiver.empty()) return CallAction::Record;
  TSNode arguments = ts_node_child_count(call) > 1 ? ts_node_child(call, 1) : TSNode{};
  std::string_view target = trim_chars(walk.text(walk.first_child<"string">(arguments)), "\"'");
  if (!target.empty())
    walk.facts().imports.push_back({ImportKind::Load, std::string(target), {}, node_line(call), ts_node_start_byte(call)});
  return CallAction::Drop;
}

// A call of a call or of a subscript names nothing.
constexpr Callee kCallees[] = {
    {.kind = "identifier"},
    {.kind = "attribute", .name = last_child("identifier"), .receiver = nth_child(0)},
};

constexpr NodeRule kRules[] = {
    {.kind = "function_definition", .define = Define{.name = child("identifier")}},
    {.kind = "call", .call = Call{.callee = nth_child(0), .shapes = kCallees, .check = load_calls}},
};

constexpr LanguageRules kStarlarkRules{.rules = kRules};

constexpr std::string_view kExtensions[] = {".bzl", ".star", ".bazel"};
// A Bazel package's and workspace's files (BUILD.bazel and WORKSPACE.bazel
// come in by their extension).
constexpr std::string_view kFileNames[] = {"BUILD", "WORKSPACE"};

}  // namespace

extern const LanguageSpec starlark_language;
constinit const LanguageSpec starlark_language{
    .debug_name = "StarlarkPlugin",
    .id = "starlark",
    .grammar_id = "starlark",
    .extensions = kExtensions,
    .file_names = kFileNames,
    .walker = rule_walk<kStarlarkRules>,
    .deadcode = {.script_driven = true},
};

}  // namespace vux
