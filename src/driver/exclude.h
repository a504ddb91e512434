// The exclusions: remove callables by qualified name, by substring, whole
// glob or regular-expression search, in that order of precedence.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"
#include "core/graph.h"

namespace vux {

// All three lists empty: a whole copy. Otherwise the kept callables'
// subgraph. The globs compile before the regular expressions, so with a bad
// entry in each the glob is the one reported.
Expected<Graph> apply_excludes(const Graph& graph, const std::vector<std::string>& exclude_partial,
                               const std::vector<std::string>& exclude_glob,
                               const std::vector<std::string>& exclude_regex);

}  // namespace vux
