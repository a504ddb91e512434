/*
 * Compiles the glob and regular-expression lists once, tests every callable's qualified name
 * against the three lists, and builds the result from the ids that none of them matched.
 */
#include "driver/exclude.h"

#include "driver/name_pattern.h"
#include "driver/subgraph.h"

namespace vux {

Expected<Graph> apply_excludes(const Graph& graph, const std::vector<std::string>& exclude_partial,
                               const std::vector<std::string>& exclude_glob,
                               const std::vector<std::string>& exclude_regex, const std::atomic<bool>* cancel) {
  if (exclude_partial.empty() && exclude_glob.empty() && exclude_regex.empty()) return copy_graph(graph);
  auto globs = NameGlobSet::compile(exclude_glob);
  if (!globs) return std::move(globs).error();
  auto regexes = compile_exclude_regexes(exclude_regex);
  if (!regexes) return std::move(regexes).error();

  auto excluded = [&](std::string_view name) {
    // Case-sensitive and anywhere in the name: "test" excludes "app::latest", and an empty entry,
    // found in every name, excludes them all.
    for (const auto& part : exclude_partial)
      if (name.find(part) != std::string_view::npos) return true;
    if (!globs->empty() && globs->matches_any(name)) return true;
    for (const auto& r : *regexes)
      if (r.matches(name)) return true;
    return false;
  };
  CallableIdSet kept;
  kept.reserve(graph.callables.size());
  // Counts excluded names too, so the flag is first read at the 256th callable; a graph of 255
  // finishes without reading it.
  size_t seen = 0;
  for (const auto& [id, node] : graph.callables) {
    // Each name may be tried against thousands of patterns: the flag is
    // read every few hundred names.
    if (cancel && (++seen & 255) == 0 && cancel->load(std::memory_order_relaxed))
      return Error("analysis cancelled");
    if (!excluded(node.qualified_name)) kept.insert(id);
  }
  // Taken even when no name matched: only three empty lists lead to copy_graph.
  return extract_subgraph(graph, kept);
}

}  // namespace vux
