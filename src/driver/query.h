// The query: cut a graph down to the callables a list of name patterns
// names and their surroundings, either a neighbourhood of `hops` call steps
// or (with `hops` 0) the complete call paths through them.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/graph.h"

namespace vux {

// A path walk goes no deeper than this below its root.
inline constexpr uint32_t kMaxPathDepth = 100'000;

struct FilterOutcome {
  Graph graph;
  uint32_t paths_kept = 0;  // path mode only
  bool stopped = false;     // path mode cut its enumeration short
};

// An empty `filter` returns a whole copy; no seed returns an empty graph
// with zeroed metrics. Errors are the pattern compiler's texts, and
// "analysis cancelled" soon after `cancel` (when given) is raised.
Expected<FilterOutcome> apply_filter(const Graph& graph, const std::vector<std::string>& filter,
                                     int32_t hops, uint32_t max_paths,
                                     const std::atomic<bool>* cancel = nullptr);

}  // namespace vux
