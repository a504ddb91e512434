/*
 * Builds the facts of one file by passing a single FileFacts through a fixed sequence: the step
 * before the walk, the walker, the dead-code scan when that mode is on, and the step after the
 * passes. Later stages read what earlier ones stored, so their order matters. Hooks are optional,
 * and a null one is skipped.
 */
#include "lang/extract.h"

#include <optional>
#include <span>
#include <string>
#include <utility>

#include <tree_sitter/api.h>

#include "lang/kit/name_uses.h"
#include "lang/kit/tree_walk.h"
#include "lang/kit/unreachable.h"

namespace vux {

FileFacts run_extract(const LanguageSpec& spec, const ExtractContext& context, uint64_t file_key,
                      std::string_view path, const TSTree* tree, std::string_view source) {
  FileFacts facts(std::string(path), std::string(spec.id), file_key);
  // Without a tree the facts carry only the path, the language id and the file key.
  if (tree == nullptr) return facts;
  TSNode root = ts_tree_root_node(tree);

  WalkerInput input;
  input.source = source;
  input.path = path;
  input.language = spec.id;
  if (spec.walker_gets_context) input.context = context;

  // Lives until the function returns, so it spans every step below.
  ReceiverBudgetScope receivers(source.size());
  if (spec.before_walk != nullptr) spec.before_walk(input, root, facts);
  if (spec.walker != nullptr) spec.walker(input, root, facts);
  if (context.dead_code_mode) {
    // The dead-code passes share one walk of the tree.
    const FlowRules* flow = spec.flow_rules != nullptr ? &spec.flow_rules() : nullptr;
    std::span<const std::string_view> functions;
    if (spec.dynamic_use_pass) functions = spec.dynamic_use_functions;
    std::optional<NameUseCollector> names;
    // The collector takes facts.callables, so it is created only after the walker has had its
    // turn.
    if (context.name_uses) names.emplace(facts.callables, source, spec.deadcode.runtime_callers);
    if (flow != nullptr || spec.dynamic_use_pass || names) {
      DeadCodeScan scan = scan_dead_code_facts(tree, source, flow, functions, spec.unseen_name_functions,
                                               names ? &*names : nullptr, spec.deadcode.built_names_reach_every_file);
      if (names) names->finish(facts);
      if (flow != nullptr) facts.unreachable = std::move(scan.unreachable);
      // A scan made for the names alone keeps the class bodies out, as a
      // language without the other passes always had them.
      if (flow != nullptr || spec.dynamic_use_pass) facts.class_bodies = std::move(scan.class_bodies);
      if (spec.dynamic_use_pass) {
        facts.dynamic_uses = std::move(scan.dynamic_uses);
        facts.dynamic_name_prefixes = std::move(scan.dynamic_name_prefixes);
        facts.name_builders = std::move(scan.name_builders);
        facts.handed_literals = std::move(scan.handed_literals);
      }
    }
  }
  if (spec.after_passes != nullptr) spec.after_passes(input, root, facts);
  // Derived last, so that calls added or changed by any earlier step are taken into account.
  facts.registrar_sites = list_registrar_sites(facts.calls);
  return facts;
}

}  // namespace vux
