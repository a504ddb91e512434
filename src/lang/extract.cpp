#include "lang/extract.h"

#include <string>
#include <vector>

#include <tree_sitter/api.h>

#include "lang/node_text.h"
#include "lang/plugin.h"
#include "lang/plugins/dynuse.h"

namespace vux {

namespace {

std::vector<PluginExtractSteps> build_steps() {
  const FlowRules* rust = &rust_flow_rules();
  const FlowRules* python = &python_flow_rules();
  const FlowRules* javascript = &javascript_flow_rules();
  const FlowRules* go = &go_flow_rules();
  const FlowRules* java = &java_flow_rules();
  const FlowRules* c = &c_flow_rules();
  constexpr bool kContext = true;
  constexpr bool kNoContext = false;
  constexpr bool kDynamic = true;
  constexpr bool kNoDynamic = false;
  // A null walker or step waits for its language family's code:
  // id, walker, context, unreachable rules, dynamic uses, before the walk, after the passes.
  return {
      {"rust", nullptr /* rust_walk */, kNoContext, rust, kNoDynamic,
       nullptr /* rust_module_step */, nullptr /* rust_reexport_step */},
      {"python", python_walk, kContext, python, kDynamic, python_module_step, python_all_step},
      {"kivy", nullptr /* kivy_walk */, kNoContext, nullptr, kNoDynamic, nullptr,
       nullptr /* kivy_rule_scan_step */},
      {"javascript", nullptr /* javascript_walk */, kContext, javascript, kDynamic},
      {"typescript", nullptr /* javascript_walk */, kContext, javascript, kDynamic},
      {"go", nullptr /* go_walk */, kContext, go, kDynamic, nullptr /* go_package_step */},
      {"java", nullptr /* java_walk */, kContext, java, kDynamic},
      {"kotlin", nullptr /* kotlin_walk */},
      {"c", nullptr /* c_walk */, kNoContext, c},
      {"cpp", nullptr /* cpp_walk */, kContext, c},
      {"csharp", nullptr /* csharp_walk */, kContext},
      {"bash", nullptr /* bash_walk */},
      {"ruby", nullptr /* ruby_walk */, kContext},
      {"swift", nullptr /* swift_walk */},
      {"lua", nullptr /* lua_walk */},
      {"php", nullptr /* php_walk */, kContext},
      {"dart", nullptr /* dart_walk */},
      {"scala", nullptr /* scala_walk */},
      {"hcl", nullptr /* hcl_walk */},
      {"zig", nullptr /* zig_walk */},
      {"objc", nullptr /* objc_walk */},
      {"r", nullptr /* r_walk */},
      {"groovy", nullptr /* groovy_walk */},
      {"julia", nullptr /* julia_walk */},
      {"perl", nullptr /* perl_walk */, kContext},
      {"elixir", nullptr /* elixir_walk */, kContext},
      {"erlang", nullptr /* erlang_walk */},
      {"fortran", nullptr /* fortran_walk */},
      {"clojure", nullptr /* clojure_walk */, kContext},
      {"haskell", nullptr /* haskell_walk */},
      {"ocaml", nullptr /* ocaml_walk */},
      {"powershell", nullptr /* powershell_walk */},
      {"solidity", nullptr /* solidity_walk */},
      {"fsharp", nullptr /* fsharp_walk */},
      {"starlark", nullptr /* starlark_walk */},
      {"cmake", nullptr /* cmake_walk */},
      {"nix", nullptr /* nix_walk */},
      {"verilog", nullptr /* verilog_walk */},
      {"vhdl", nullptr /* vhdl_walk */},
      {"asm", nullptr /* asm_walk */, kNoContext, nullptr, kNoDynamic, nullptr,
       nullptr /* asm_label_extents_step */},
      {"smithy", nullptr /* smithy_walk */, kNoContext, nullptr, kNoDynamic, smithy_namespace_step},
      {"proto", nullptr /* proto_walk */, kNoContext, nullptr, kNoDynamic, proto_package_step},
      {"graphql", nullptr /* graphql_walk */},
      {"openapi", nullptr /* structured_walk */},
      {"asyncapi", nullptr /* structured_walk */},
      {"lean", nullptr /* lean_walk */},
  };
}

}  // namespace

void smithy_namespace_step(WalkerInput& input, TSNode root, FileFacts& /*facts*/) {
  input.package = smithy_namespace(root, input.source).value_or(std::string());
}

void proto_package_step(WalkerInput& input, TSNode root, FileFacts& /*facts*/) {
  ChildIter top(root, false);
  while (auto child = top.next()) {
    if (node_kind(*child) != "package") continue;
    ChildIter parts(*child, false);
    while (auto part = parts.next()) {
      if (node_kind(*part) == "full_ident") {
        input.package = node_text_owned(input.source, *part);
        return;
      }
    }
  }
}

std::span<const PluginExtractSteps> plugin_extract_steps() {
  static const std::vector<PluginExtractSteps> steps = build_steps();
  return steps;
}

const PluginExtractSteps* extract_steps_for(std::string_view id) {
  for (const auto& row : plugin_extract_steps())
    if (row.id == id) return &row;
  return nullptr;
}

FileFacts run_extract(const PluginExtractSteps& steps, const ExtractContext& context,
                      uint64_t file_key, std::string_view path, const TSTree* tree,
                      std::string_view source) {
  FileFacts facts(std::string(path), std::string(steps.id), file_key);
  if (tree == nullptr) return facts;
  TSNode root = ts_tree_root_node(tree);

  WalkerInput input;
  input.source = source;
  input.path = path;
  input.language = steps.id;
  if (steps.walker_gets_context) input.context = context;

  if (steps.before_walk != nullptr) steps.before_walk(input, root, facts);
  if (steps.walker != nullptr) steps.walker(input, root, facts);
  if (context.dead_code_mode && steps.unreachable != nullptr)
    facts.unreachable = find_unreachable_regions(tree, *steps.unreachable);
  if (context.dead_code_mode && steps.dynamic_uses)
    facts.dynamic_uses = detect_dynamic_uses(tree, source, steps.id);
  if (steps.after_passes != nullptr) steps.after_passes(input, root, facts);
  return facts;
}

FileFacts extract_with_plugin(const LanguagePlugin& plugin, const ExtractContext& context,
                              uint64_t file_key, std::string_view path, const TSTree* tree,
                              std::string_view source) {
  if (const PluginExtractSteps* steps = extract_steps_for(plugin.id()))
    return run_extract(*steps, context, file_key, path, tree, source);
  // Every registry plugin has a row; an unknown id still gets its empty facts.
  return FileFacts(std::string(path), std::string(plugin.id()), file_key);
}

}  // namespace vux
