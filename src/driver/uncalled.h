// The callables that no edge reaches, listed without running the dead-code
// analysis (`report_unreferenced`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/graph.h"

namespace vux {

struct UnreferencedEntry {
  std::string qualified_name;
  std::string path;  // the callable's file path as text; empty when the file is unknown
  std::optional<std::string> framework_label;
  uint32_t start_line = 0;
  friend bool operator==(const UnreferencedEntry&, const UnreferencedEntry&) = default;
};

using CalledSet = std::unordered_set<CallableId, IdHash>;
using FrameworkLabels = std::unordered_map<CallableId, std::string, IdHash>;

// Every callable that is neither synthesized nor in `called`, in the graph's
// order, with its file's path and its framework label when it has one.
std::vector<UnreferencedEntry> list_uncalled_callables(const Graph& graph, const CalledSet& called,
                                                       const FrameworkLabels& labels);

// The report's order: qualified name in byte order, then start line.
void sort_unreferenced(std::vector<UnreferencedEntry>& entries);

}  // namespace vux
