/*
 * Explains for chosen callables why the dead-code analysis sees them as reachable or not. It
 * searches the call graph twice, once from the main roots and once from main and test roots
 * together, and the first search that settled a target decides its label. The parent links of that
 * same search are then walked back to a root, which yields the chain of calls to report. Node
 * numbers are positions in graph.callables throughout, so the graph must not change between the
 * searches and the walk.
 */
#include "resolve/deadcode/liveness.h"

#include <algorithm>

#include "core/ids.h"
#include "resolve/deadcode/reach.h"

namespace vux {

std::string via_text(const Via& via) {
  switch (via.kind) {
    case Via::Kind::Ffi: return "ffi:" + std::string(via.family);
    case Via::Kind::Descriptor: return "descriptor:" + std::string(via.family);
    case Via::Kind::Framework: return "framework-entry:" + std::string(via.family);
    default: return std::string(to_text(via.kind));
  }
}

// Entries follow the order of targets, and an id absent from the graph gets none, so the result
// can be shorter than targets.
std::vector<WhyLiveEntry> liveness_labels(const Graph& graph, const DeadCodeFacts& facts, const DeadCodeParams& params,
                                          std::span<const CallableId> targets) {
  const Adjacency adj = build_adjacency(graph);
  RootSet roots = collect_roots(graph, facts, params.user_roots, params.framework_roots);
  std::vector<uint32_t> all_roots(roots.main_roots);
  all_roots.insert(all_roots.end(), roots.test_roots.begin(), roots.test_roots.end());
  std::sort(all_roots.begin(), all_roots.end());
  const CheapestPaths main = cheapest_paths_from(adj, graph.edges, roots.main_roots);
  const CheapestPaths full = cheapest_paths_from(adj, graph.edges, all_roots);

  std::vector<WhyLiveEntry> out;
  for (CallableId target : targets) {
    auto found = graph.callables.find(target);
    if (found == graph.callables.end()) continue;
    const auto position = static_cast<uint32_t>(found - graph.callables.begin());
    WhyLiveEntry entry;
    entry.qualified_name = found->second.qualified_name;
    entry.callable = target;
    const CheapestPaths* search = nullptr;
    // The main search is asked first: a callable that both production code and tests reach is
    // "live", not "test-live".
    if (main.settled[position]) {
      entry.label = "live";
      search = &main;
    } else if (full.settled[position]) {
      entry.label = "test-live";
      search = &full;
    } else {
      entry.label = "dead";
      out.push_back(std::move(entry));
      continue;
    }
    // The root has no incoming step. For a path A → B → C this collects C, then B, and leaves `at`
    // on A; a target that is itself a root gets an empty path.
    std::vector<std::pair<uint32_t, uint32_t>> steps;  // (position, via edge), target first
    uint32_t at = position;
    // A path visits each node once, so the walk back is at most node count long.
    while (search->parent[at] != kNoNode && steps.size() < adj.node_count) {
      steps.emplace_back(at, search->via_edge[at]);
      at = search->parent[at];
    }
    std::reverse(steps.begin(), steps.end());
    const CallableId start = (graph.callables.begin() + at)->first;
    auto root = std::find_if(roots.roots.begin(), roots.roots.end(),
                             [&](const DeadCodeRoot& r) { return r.callable == start; });
    if (root != roots.roots.end()) entry.root = *root;
    for (const auto& [node, e] : steps) {
      if (e >= graph.edges.size() || node >= graph.callables.size()) continue;
      const CallableNode& reached = (graph.callables.begin() + node)->second;
      const CallEdge& edge = graph.edges[e];
      WhyLiveStep step;
      step.qualified_name = reached.qualified_name;
      if (auto f = graph.files.find(reached.file); f != graph.files.end()) step.file_path = utf8_lossy(f->second.path);
      step.via = via_text(edge.via);
      step.resolver = std::string(edge.resolver);
      step.src = edge.src;
      step.dst = edge.dst;
      step.start_line = reached.start_line;
      step.site_line = edge.site_line;
      step.confidence = edge.confidence;
      // Stays unset when the path is empty.
      entry.weakest = std::max(entry.weakest.value_or(Confidence::High), edge.confidence);
      entry.path.push_back(std::move(step));
    }
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace vux
