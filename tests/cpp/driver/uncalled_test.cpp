/*
 * Builds small graphs, collects the targets of their edges and checks which callables are reported
 * as having no caller. The set of called ids is made apart from the listing and passed in, so a
 * test can also pass an empty one. The listing comes back in the order the callables were added;
 * sorting is a separate step with its own test.
 */
#include "driver/uncalled.h"

#include <gtest/gtest.h>

#include "../format/sample_graph.h"

namespace vux {
namespace {

using testing::sample_edge;
using testing::sample_file;
using testing::sample_node;

// Takes each edge's target whatever its kind and whoever the caller is, so a self-call marks its
// callable as called.
CalledSet callees_of(const Graph& g) {
  CalledSet called;
  for (const CallEdge& e : g.edges) called.insert(e.dst);
  return called;
}

TEST(ListUncalled, SkipsCalledAndSynthesizedCallables) {
  Graph g;
  add_file(g, sample_file(1, "src/a.py", "python"));
  // The byte FF is not valid UTF-8; the entry must show the replacement character in its place.
  add_file(g, sample_file(2, "src/\xFF.py", "python"));
  CallableNode root = sample_node(10, "main", 1);
  root.start_line = 3;
  add_callable(g, root);
  add_callable(g, sample_node(11, "helper", 1));
  CallableNode self = sample_node(12, "recurse", 1);
  add_callable(g, self);
  // Nothing calls this node, so only its synthetic mark keeps it out of the list.
  CallableNode entry = sample_node(13, "flask:route", 1);
  entry.synthetic = true;
  add_callable(g, entry);
  CallableNode exit = sample_node(14, "os.getcwd", 1);
  exit.synthetic = true;
  add_callable(g, exit);
  CallableNode lost = sample_node(15, "orphan", 7);  // file 7 is not in the graph
  lost.start_line = 9;
  add_callable(g, lost);
  add_callable(g, sample_node(16, "odd_path", 2));
  add_edge(g, sample_edge(10, 11, Via::direct(), 4));
  add_edge(g, sample_edge(12, 12, Via::direct(), 5));  // calling itself counts as a caller
  add_edge(g, sample_edge(10, 14, Via::of(Via::Kind::Stdlib), 6));

  // A label does not hide a callable: "main" is still listed, with the label attached.
  FrameworkLabels labels{{CallableId{10}, "flask route GET /"}};
  std::vector<UnreferencedEntry> entries = list_uncalled_callables(g, callees_of(g), labels);
  // An unknown file gives an empty path but keeps the entry and its line.
  std::vector<UnreferencedEntry> expected = {
      {"main", "src/a.py", "flask route GET /", 3},
      {"orphan", "", std::nullopt, 9},
      {"odd_path", "src/\xEF\xBF\xBD.py", std::nullopt, 1},
  };
  EXPECT_EQ(entries, expected);
}

// With no called ids, the synthetic mark is the only thing left that excludes a callable. File 1
// was not added either, which does not matter for the names.
TEST(ListUncalled, WithoutEdgesEveryRealCallableIsListed) {
  Graph g;
  add_callable(g, sample_node(1, "a", 1));
  CallableNode s = sample_node(2, "s", 1);
  s.synthetic = true;
  add_callable(g, s);
  add_callable(g, sample_node(3, "b", 1));
  std::vector<UnreferencedEntry> entries = list_uncalled_callables(g, {}, {});
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].qualified_name, "a");
  EXPECT_EQ(entries[1].qualified_name, "b");
}

TEST(ListUncalled, SortedByNameThenLine) {
  std::vector<UnreferencedEntry> entries = {
      {"b", "", std::nullopt, 1},
      {"a", "", std::nullopt, 30},
      {"B", "", std::nullopt, 5},  // byte order: upper case first
      {"a", "", std::nullopt, 4},
  };
  // Lines compare as numbers, so "a" at 4 comes before "a" at 30.
  sort_unreferenced(entries);
  std::vector<std::pair<std::string, uint32_t>> order;
  for (const UnreferencedEntry& e : entries) order.emplace_back(e.qualified_name, e.start_line);
  EXPECT_EQ(order, (std::vector<std::pair<std::string, uint32_t>>{{"B", 5}, {"a", 4}, {"a", 30}, {"b", 1}}));
}

}  // namespace
}  // namespace vux
