/*
 * Cuts a graph by first walking the callables to learn which files are still needed, then copying
 * the files, callables and edges that pass, each in source order.
 */
#include "driver/subgraph.h"

namespace vux {

Graph extract_subgraph(const Graph& graph, const CallableIdSet& kept) {
  std::unordered_set<FileId, IdHash> kept_files;
  for (const auto& [id, node] : graph.callables)
    if (kept.contains(id)) kept_files.insert(node.file);

  Graph out;
  for (const auto& [id, file] : graph.files)
    if (kept_files.contains(id)) out.files.emplace(id, file);
  for (const auto& [id, node] : graph.callables)
    if (kept.contains(id)) out.callables.emplace(id, node);
  // With callables 1 and 2 kept, an edge 1 to 2 stays and 2 to 3 goes.
  for (const CallEdge& edge : graph.edges)
    if (kept.contains(edge.src) && kept.contains(edge.dst)) out.edges.push_back(edge);
  out.metrics = copy_run_metrics(graph.metrics);
  return out;
}

Graph copy_graph(const Graph& graph) { return graph; }

RunMetrics copy_run_metrics(const RunMetrics& metrics) { return metrics; }

}  // namespace vux
