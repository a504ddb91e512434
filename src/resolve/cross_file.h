// Resolution across files, through imports and the cross-file index.
#pragma once

#include <vector>

#include "core/facts.h"
#include "core/graph.h"

namespace vux {

struct LinkResult {
  std::vector<CallEdge> edges;
  std::vector<AuditUnresolvedCall> unresolved;
};

LinkResult resolve_cross_file(const Graph& graph, const std::vector<FileFacts>& files,
                              uint32_t fanout_cap, bool dynamic_dispatch);

}  // namespace vux
