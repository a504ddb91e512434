/*
 * Builds small call graphs in memory and checks what apply_filter and apply_excludes leave of
 * them. With a hop count of 0 the filter walks paths down from the roots and keeps those that meet
 * a seed; with 2 or -1 it takes the seeds' neighbourhood. The last argument of apply_filter limits
 * how many paths are kept. Results are compared by name, and the ASSERT on each result comes
 * before its first dereference, so a failed call ends the test there.
 */
#include "driver/query.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "../format/sample_graph.h"
#include "driver/exclude.h"

namespace vux {
namespace {

using testing::sample_edge;
using testing::sample_file;
using testing::sample_node;

// Names come out in the iteration order of callables, which is not id order: the path test expects
// R, S, L although L has the lowest character code.
std::vector<std::string> names(const Graph& g) {
  std::vector<std::string> out;
  for (const auto& [id, n] : g.callables) out.push_back(n.qualified_name);
  return out;
}

// Callables named by single letters, ids 1.., edges given as letter pairs.
Graph letters(const std::string& nodes, const std::vector<std::string>& edges) {
  // A node's id is the character code of its letter, so the pair "AB" becomes a call from 65 to
  // 66.
  Graph g;
  add_file(g, sample_file(1, "m.py", "python"));
  for (char c : nodes) add_callable(g, sample_node(static_cast<uint64_t>(c), std::string(1, c), 1));
  uint32_t line = 1;
  for (const auto& e : edges)
    add_edge(g, sample_edge(static_cast<uint64_t>(e[0]), static_cast<uint64_t>(e[1]), Via::direct(), line++));
  // 42 differs from the node count of every graph built here, so metrics carried over from the
  // source can be told from metrics counted anew.
  g.metrics.callables = 42;
  return g;
}

TEST(Filter, NeighbourhoodFollowsEdgesBothWays) {
  Graph g = letters("ABCD", {"AB", "CB", "DC"});
  auto one = apply_filter(g, {"^A$"}, -1, 1000);
  ASSERT_TRUE(one);
  EXPECT_EQ(names(one->graph), (std::vector<std::string>{"A", "B"}));
  // Two hops go from A to B along the call, then from B to C against it. D is three steps away and
  // stays out.
  auto two = apply_filter(g, {"^A$"}, 2, 1000);
  ASSERT_TRUE(two);
  EXPECT_EQ(names(two->graph), (std::vector<std::string>{"A", "B", "C"}));  // C calls A's callee
  EXPECT_EQ(two->graph.metrics.callables, 42u);
}

TEST(Filter, PathModeKeepsOnlyPathsThroughASeed) {
  Graph g = letters("RSXL", {"RS", "SL", "RX", "XL"});
  // R is the only root. Of its paths R-S-L and R-X-L only the first meets S, so X goes together
  // with both of its edges.
  auto out = apply_filter(g, {"^S$"}, 0, 1000);
  ASSERT_TRUE(out);
  EXPECT_EQ(names(out->graph), (std::vector<std::string>{"R", "S", "L"}));
  EXPECT_EQ(out->graph.edges.size(), 2u);
  EXPECT_EQ(out->paths_kept, 1u);
  EXPECT_FALSE(out->stopped);

  // The count reached, the walk into X is one visit too many.
  auto capped = apply_filter(g, {"^S$"}, 0, 1);
  ASSERT_TRUE(capped);
  EXPECT_TRUE(capped->stopped);
  EXPECT_EQ(capped->paths_kept, 1u);

  // A limit of 0 stops the walk with nothing kept. The metrics survive because S did match; a
  // filter without a seed zeroes them.
  auto none = apply_filter(g, {"^S$"}, 0, 0);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->stopped);
  EXPECT_TRUE(none->graph.callables.empty());
  EXPECT_EQ(none->graph.metrics.callables, 42u);
}

TEST(Filter, PathModeCornerCases) {
  // A cycle has no root; a lone seed is a root and a complete path.
  auto cycle = apply_filter(letters("AB", {"AB", "BA"}), {"A"}, 0, 1000);
  ASSERT_TRUE(cycle);
  EXPECT_TRUE(cycle->graph.callables.empty());
  EXPECT_FALSE(cycle->stopped);
  auto lone = apply_filter(letters("AB", {}), {"^A$"}, 0, 1000);
  ASSERT_TRUE(lone);
  EXPECT_EQ(names(lone->graph), (std::vector<std::string>{"A"}));
  EXPECT_EQ(lone->paths_kept, 1u);
  // Last path exactly at the limit: not stopped.
  auto exact = apply_filter(letters("RSL", {"RS", "SL"}), {"^S$"}, 0, 1);
  ASSERT_TRUE(exact);
  EXPECT_FALSE(exact->stopped);
}

TEST(Filter, NoSeedGivesAnEmptyGraphWithZeroMetricsEmptyFilterAWholeCopy) {
  Graph g = letters("AB", {"AB"});
  g.unresolved.emplace_back();
  for (int32_t hops : {-1, 0}) {
    auto out = apply_filter(g, {"nothing"}, hops, 1000);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->graph.callables.empty());
    EXPECT_EQ(out->graph.metrics, RunMetrics{});
  }
  // With no patterns the hops and the limit play no part, although 0 and 0 would otherwise mean
  // path mode with no path allowed.
  auto whole = apply_filter(g, {}, 0, 0);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->graph.unresolved.size(), 1u);
  EXPECT_EQ(whole->graph.callables.size(), 2u);
}

// A chain far longer than the depth limit: the walk must neither recurse
// per step nor lose what lies within the limit.
TEST(Filter, PathWalkOnADeepChainUsesNoStackPerStep) {
  Graph g;
  add_file(g, sample_file(1, "m.py", "python"));
  const uint64_t n = 100'000 + 5;
  for (uint64_t i = 1; i <= n; ++i) add_callable(g, sample_node(i, "f" + std::to_string(i), 1));
  for (uint64_t i = 1; i < n; ++i) add_edge(g, sample_edge(i, i + 1, Via::direct(), 1));
  // f1 is both the seed and the root. Its single path is cut before the chain ends, and a cut path
  // does not count as kept.
  auto out = apply_filter(g, {"^f1$"}, 0, 1000);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->stopped);  // deeper than the limit
  EXPECT_EQ(out->paths_kept, 0u);

  Graph shorter;
  add_file(shorter, sample_file(1, "m.py", "python"));
  const uint64_t m = 100'000;
  for (uint64_t i = 1; i <= m; ++i) add_callable(shorter, sample_node(i, "f" + std::to_string(i), 1));
  for (uint64_t i = 1; i < m; ++i) add_edge(shorter, sample_edge(i, i + 1, Via::direct(), 1));
  // The seed sits mid-chain, so the callers above it and the callees below it must all survive.
  auto kept = apply_filter(shorter, {"^f50000$"}, 0, 1000);
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->stopped);
  EXPECT_EQ(kept->paths_kept, 1u);
  EXPECT_EQ(kept->graph.callables.size(), m);
}

TEST(Excludes, FirstMatchingListDecidesAndEdgesGoWithTheirEnds) {
  Graph g;
  add_file(g, sample_file(1, "a.py", "python"));
  add_file(g, sample_file(2, "b.py", "python"));
  add_callable(g, sample_node(1, "app.test_utils.load", 1));
  add_callable(g, sample_node(2, "app.Test.load", 1));
  add_callable(g, sample_node(3, "test", 2));
  add_edge(g, sample_edge(1, 2, Via::direct(), 1));
  add_edge(g, sample_edge(2, 3, Via::direct(), 2));
  g.unresolved.emplace_back();

  // This list matches part of a name and minds case: test_utils and test go, Test stays. Both
  // edges have an excluded callable at one end.
  auto partial = apply_excludes(g, {"test"}, {}, {});
  ASSERT_TRUE(partial);
  EXPECT_EQ(names(*partial), (std::vector<std::string>{"app.Test.load"}));
  EXPECT_TRUE(partial->edges.empty());
  EXPECT_EQ(partial->files.size(), 1u);  // b.py lost its only callable
  EXPECT_TRUE(partial->unresolved.empty());

  // A glob has to cover the whole name, so "test" removes callable 3 alone.
  auto whole_glob = apply_excludes(g, {}, {"test"}, {});
  ASSERT_TRUE(whole_glob);
  EXPECT_EQ(names(*whole_glob), (std::vector<std::string>{"app.test_utils.load", "app.Test.load"}));

  auto nothing = apply_excludes(g, {}, {}, {});
  ASSERT_TRUE(nothing);
  EXPECT_EQ(nothing->unresolved.size(), 1u);

  // Both patterns are malformed, and the glob is the one reported. Searching backwards from
  // position 0 makes rfind a prefix test.
  auto both_bad = apply_excludes(g, {}, {"a[b"}, {"("});
  ASSERT_FALSE(both_bad);
  EXPECT_EQ(both_bad.error().message().rfind("--exclude-glob: ", 0), 0u);
}

}  // namespace
}  // namespace vux
