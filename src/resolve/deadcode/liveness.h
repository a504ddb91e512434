// The opposite question of the dead-code report, for callables the user
// names: is it live, live only through tests, or dead, and along which
// calls does a root reach it (the cheapest path over the same adjacency
// and the same roots as the report's reachability).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/graph.h"
#include "resolve/deadcode/findings.h"
#include "resolve/deadcode/roots.h"

namespace vux {

struct WhyLiveStep {
  std::string qualified_name;  // of the callable the edge reaches
  std::string file_path;
  std::string via;  // "direct", …, "ffi:{family}", "framework-entry:{family}"
  std::string resolver;
  CallableId src;
  CallableId dst;
  uint32_t start_line = 0;
  uint32_t site_line = 0;
  Confidence confidence = Confidence::High;
};

struct WhyLiveEntry {
  std::string qualified_name;
  std::string label;  // "live", "test-live" or "dead"
  std::vector<WhyLiveStep> path;  // from the root towards the target
  std::optional<DeadCodeRoot> root;
  CallableId callable;
  std::optional<Confidence> weakest;
};

// The text of an edge's `via` as a path step shows it.
std::string via_text(const Via& via);

// One entry per target found in the graph, in the targets' order. Reads
// only the user and framework roots of `params`. Never fails.
std::vector<WhyLiveEntry> liveness_labels(const Graph& graph, const DeadCodeFacts& facts, const DeadCodeParams& params,
                                          std::span<const CallableId> targets);

}  // namespace vux
