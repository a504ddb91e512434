// Changed-code seeds: ask git which lines of the working tree differ from a
// revision and name the callables that hold them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/graph.h"

namespace vux {

// A git child: the argument vector (program first) and the variables its
// environment loses. `-c core.fsmonitor=false` is always first, and the
// repository-locating variables always go, so the child finds its
// repository from `-C` alone.
struct PreparedCommand {
  std::vector<std::string> argv;
  std::vector<std::string> drop_env;
};
PreparedCommand git_command();

// Orders paths component by component ("a/b" before "a-b").
struct PathComponentLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

// Changed file (top level joined with git's path) → its changed line
// ranges, first and last inclusive, in hunk order.
using ChangedRanges = std::map<std::string, std::vector<std::pair<uint32_t, uint32_t>>, PathComponentLess>;

// Reads `git diff --unified=0` output. Content lines of a hunk are counted
// off against its header, so an added line that reads "++ x" is not taken
// for a file header; quoted paths are decoded before "a/" or "b/" goes.
ChangedRanges parse_unified_diff(std::string_view diff, const std::string& top_level);

struct SinceSeeds {
  std::set<std::string> seeds;  // qualified names, byte order
  std::set<std::string, PathComponentLess> unmatched;
  size_t changed_files = 0;
};

// Matches changed ranges against the graph's callables.
SinceSeeds match_changed_ranges(const Graph& graph, const ChangedRanges& changed);

// Runs both git children from the first input and returns the seeds.
// `environment`: the caller's environment to start the children from
// (absent: this process's own at the time of the spawn).
Expected<SinceSeeds> changed_code_seeds(const std::string& revision, const std::string& first_input,
                                        const Graph& graph,
                                        const std::optional<std::vector<std::string>>& environment);

}  // namespace vux
