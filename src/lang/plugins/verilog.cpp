// Verilog and SystemVerilog: every module, task and function declaration
// is a callable carrying "module", "task" or "function"; tasks and
// functions inside a module are its methods (alu.add), modules nest
// (outer.inner). Every instantiation of a module, interface, program,
// checker or primitive is a call site named by the instantiated type (not
// the instance), and so is every system task or function call ($display).
// Calls of user tasks and functions record nothing, nor do imports.
//
// Hooks: the names, which stand below the declaration: the first simple
// identifier met in pre-order in a module's header, in a task's or
// function's identifier, or in an instantiation (whose type comes first).

#include <optional>
#include <string_view>
#include <vector>

#include "core/facts.h"
#include "lang/language.h"
#include "lang/kit/rule_walk.h"

namespace vux {

namespace {

using namespace rules;

struct Search {
  std::vector<TSNode> stack, children;
};

// The first node of the kind in pre-order, from `node` itself down.
template <FixedText Kind>
TSNode first_in_preorder(RuleWalk& walk, TSNode node) {
  Search& search = walk.state<Search>();
  search.stack.assign(1, node);
  while (!search.stack.empty()) {
    TSNode top = search.stack.back();
    search.stack.pop_back();
    if (walk.is<Kind>(top)) return top;
    walk.children(top, false, search.children);
    search.stack.insert(search.stack.end(), search.children.rbegin(), search.children.rend());
  }
  return TSNode{};
}

std::optional<std::string_view> first_simple_identifier(RuleWalk& walk, TSNode node) {
  TSNode found = first_in_preorder<"simple_identifier">(walk, node);
  if (ts_node_is_null(found)) return std::nullopt;
  return walk.text(found);
}

std::optional<std::string_view> task_name(RuleWalk& walk, TSNode declaration) {
  TSNode identifier = first_in_preorder<"task_identifier">(walk, declaration);
  if (ts_node_is_null(identifier)) return std::nullopt;
  return first_simple_identifier(walk, identifier);
}

std::optional<std::string_view> function_name(RuleWalk& walk, TSNode declaration) {
  TSNode identifier = first_in_preorder<"function_identifier">(walk, declaration);
  if (ts_node_is_null(identifier)) return std::nullopt;
  return first_simple_identifier(walk, identifier);
}

constexpr Callee kInstantiated[] = {{.name = computed(first_simple_identifier)}};
constexpr Call kInstantiation{.shapes = kInstantiated};

constexpr NodeRule kRules[] = {
    {.kind = "module_declaration",
     .define = Define{.name = child("module_header").then(computed(first_simple_identifier)), .attribute = "module"},
     .scope = Scope{}},
    {.kind = "task_declaration",
     .define = Define{.name = computed(task_name), .kind_in_scope = CallableFactKind::InherentMethod,
                      .attribute = "task"}},
    {.kind = "function_declaration",
     .define = Define{.name = computed(function_name), .kind_in_scope = CallableFactKind::InherentMethod,
                      .attribute = "function"}},
    {.kind = "module_instantiation", .call = kInstantiation},
    {.kind = "interface_instantiation", .call = kInstantiation},
    {.kind = "program_instantiation", .call = kInstantiation},
    {.kind = "checker_instantiation", .call = kInstantiation},
    {.kind = "udp_instantiation", .call = kInstantiation},
    {.kind = "system_tf_call", .call = Call{.callee = child("system_tf_identifier")}},
};

constexpr LanguageRules kVerilogRules{.rules = kRules};

constexpr std::string_view kExtensions[] = {".v", ".vh", ".sv", ".svh"};

}  // namespace

extern const LanguageSpec verilog_language;
constinit const LanguageSpec verilog_language{
    .debug_name = "VerilogPlugin",
    .id = "verilog",
    .grammar_id = "verilog",
    .extensions = kExtensions,
    .walker = rule_walk<kVerilogRules>,
    .include_style = IncludeStyle::BuildFiles,
};

}  // namespace vux
