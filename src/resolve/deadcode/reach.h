// Liveness on a compact copy of the call graph: the adjacency in both
// directions, the walk from the roots, the cheapest path from a root to a
// callable, the classification of every callable, the strongly connected
// components of the dead part (iterative Tarjan) and its weakly connected
// groups. Nodes are graph positions; every walk keeps its own stack, so no
// depth of the call graph can exhaust the thread's.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/graph.h"
#include "resolve/deadcode/report.h"

namespace vux {

inline constexpr uint32_t kNoNode = UINT32_MAX;

struct Adjacency {
  std::vector<uint32_t> out_offsets;  // node count + 1
  std::vector<uint32_t> out_targets;
  std::vector<uint32_t> out_edges;  // positions in Graph.edges
  std::vector<uint32_t> in_offsets;
  std::vector<uint32_t> in_sources;
  std::vector<uint32_t> in_edges;
  uint32_t node_count = 0;

  std::span<const uint32_t> targets(uint32_t v) const {
    return {out_targets.data() + out_offsets[v], out_targets.data() + out_offsets[v + 1]};
  }
  std::span<const uint32_t> sources(uint32_t v) const {
    return {in_sources.data() + in_offsets[v], in_sources.data() + in_offsets[v + 1]};
  }
  bool has_incoming(uint32_t v) const { return in_offsets[v] != in_offsets[v + 1]; }
};

// Edges to or from a callable outside the graph, and external and
// standard-library edges, are left out. Self-loops stay.
Adjacency build_adjacency(const Graph& graph);

// One flag per node: reached from a start node. Starts at or above the
// node count are ignored.
std::vector<uint8_t> reachable_from(const Adjacency& adjacency, std::span<const uint32_t> starts);

struct CheapestPaths {
  std::vector<uint32_t> parent;    // kNoNode: none
  std::vector<uint32_t> via_edge;  // kNoNode: none
  std::vector<uint8_t> settled;
};

// Dijkstra from the starts over edge costs: 0 for a direct edge of high
// confidence, 1 for another direct edge, 2 for a dynamic one, 1 for the
// rest. Ties go to the lower node, and a later path of equal cost does not
// replace the first.
CheapestPaths cheapest_paths_from(const Adjacency& adjacency, std::span<const CallEdge> edges,
                                  std::span<const uint32_t> starts);

// The per-node outcome of the classification, indexed by node.
struct Classification {
  std::vector<uint8_t> is_root;
  std::vector<uint8_t> live;          // reached from the roots outside the test class
  std::vector<uint8_t> live_or_test;  // reached from all roots
  std::vector<std::optional<FindingReason>> reason;
  std::vector<uint8_t> dead;
  std::vector<uint32_t> component;  // kNoNode: none
  std::vector<uint32_t> cluster;    // kNoNode: none
  // Each strongly connected component of the dead nodes, members ascending,
  // numbered in the order they completed.
  std::vector<std::vector<uint32_t>> components;
};

// Reach, reasons, components, clusters and the refinement of unreachable
// callables into dead cycles and callables reachable only from dead code.
// A root position outside the graph is a broken invariant.
Classification classify_callables(const Graph& graph, const Adjacency& adjacency, std::span<const uint32_t> main_roots,
                                  std::span<const uint32_t> test_roots);

// The members of each listed component of two or more, as callable ids.
std::vector<std::vector<CallableId>> dead_cycles_of(const Graph& graph,
                                                    const std::vector<std::vector<uint32_t>>& components,
                                                    std::span<const uint32_t> component_numbers);

}  // namespace vux
