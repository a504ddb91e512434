// Cutting a graph down to a set of callables, and whole-graph copies.
//
// Graph records are values: copying one copies every text, list and map it
// owns, so a derived graph never shares anything with its source.
#pragma once

#include <unordered_set>

#include "core/graph.h"

namespace vux {

using CallableIdSet = std::unordered_set<CallableId, IdHash>;

// The kept callables in the graph's order, the files that hold them, and
// the edges with both ends kept. `unresolved` and `file_audits` stay empty;
// `metrics` is copied whole, since it describes the analysis, not the cut.
// Ids in `kept` that name no callable are ignored.
Graph extract_subgraph(const Graph& graph, const CallableIdSet& kept);

// Equal to the input in every field and order.
Graph copy_graph(const Graph& graph);

RunMetrics copy_run_metrics(const RunMetrics& metrics);

}  // namespace vux
