// The selecting tail of a run: changed-code seeds, dead code, the query
// and exclusions, and the rollup. Each works on the finished graph and
// reads no analysis facts, so a saved graph read back can go through the
// query, exclusion and rollup steps as well.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/graph.h"
#include "core/ids.h"
#include "driver/audit.h"
#include "driver/options.h"
#include "driver/output.h"

namespace vux {

// `since`: appends the anchored patterns of the callables whose lines changed.
Status apply_changed_code_seeds(const AnalyzeOptions& o, const Graph& graph,
                                std::vector<std::string>& query_patterns, AuditTrail& trail,
                                std::vector<NoticeEntry>& notices);

// `filter`, `hops`, `max_paths` and the three exclusion lists; "analysis
// cancelled" soon after `cancel` (when given) is raised.
Status apply_query_and_exclusions(const AnalyzeOptions& o, const std::vector<std::string>& query_patterns,
                                  Graph& graph, AuditTrail& trail, std::vector<NoticeEntry>& notices,
                                  const std::atomic<bool>* cancel = nullptr);

// `rollup` and `rollup_by`: replaces the graph by its grouped form.
Status apply_rollup(const AnalyzeOptions& o, const InputRoots& roots, AuditTrail& trail,
                    Graph& graph, std::vector<NoticeEntry>& notices);

}  // namespace vux
