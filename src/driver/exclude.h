// The exclusions: remove callables by qualified name, by substring, whole
// glob or regular-expression search, in that order of precedence.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/graph.h"

namespace vux {

// All three lists empty: a whole copy. Otherwise the kept callables'
// subgraph. The globs compile before the regular expressions, so with a bad
// entry in each the glob is the one reported. Fails with "analysis
// cancelled" soon after `cancel` (when given) is raised.
Expected<Graph> apply_excludes(const Graph& graph, const std::vector<std::string>& exclude_partial,
                               const std::vector<std::string>& exclude_glob,
                               const std::vector<std::string>& exclude_regex,
                               const std::atomic<bool>* cancel = nullptr);

}  // namespace vux
