/*
 * Lists the callables of a graph that are neither synthesized nor in a given called set, one plain
 * entry for each, and orders such entries by name and start line. Listing keeps the order of the
 * graph's callable map and sorting is a separate step, so a caller that wants the report's order
 * has to run both.
 */
#include "driver/uncalled.h"

#include <algorithm>

#include "core/ids.h"

namespace vux {

std::vector<UnreferencedEntry> list_uncalled_callables(const Graph& graph, const CalledSet& called,
                                                       const FrameworkLabels& labels) {
  std::vector<UnreferencedEntry> entries;
  for (const auto& [id, node] : graph.callables) {
    if (node.synthetic || called.contains(id)) continue;
    UnreferencedEntry entry;
    entry.qualified_name = node.qualified_name;
    // A file id the graph does not hold leaves the path empty; the callable is still listed.
    if (auto file = graph.files.find(node.file); file != graph.files.end())
      entry.path = utf8_lossy(file->second.path);
    if (auto label = labels.find(id); label != labels.end()) entry.framework_label = label->second;
    entry.start_line = node.start_line;
    entries.push_back(std::move(entry));
  }
  return entries;
}

void sort_unreferenced(std::vector<UnreferencedEntry>& entries) {
  // Stable, so entries equal in both keys keep the graph's order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const UnreferencedEntry& a, const UnreferencedEntry& b) {
                     if (a.qualified_name != b.qualified_name) return a.qualified_name < b.qualified_name;
                     return a.start_line < b.start_line;
                   });
}

}  // namespace vux
