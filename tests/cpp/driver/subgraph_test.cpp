/*
 * Checks two ways of deriving a graph from another: cutting out a set of callables and copying the
 * whole. The tests share one hand-built source graph and compare ids, nodes, edges and metrics of
 * the result with it, order included. The last test changes the derived graphs deeply and then
 * drops the source, to show that the derived graphs and the source do not share data.
 */
#include "driver/subgraph.h"

#include <gtest/gtest.h>

#include "../format/sample_graph.h"

namespace vux {
namespace {

using testing::sample_edge;
using testing::sample_file;
using testing::sample_node;

// Three files (the third holds no callable), four callables, edges that
// cross the cut, a self-edge and a parallel pair; unresolved calls, file
// audits and metrics that the cut must leave alone.
Graph source_graph() {
  Graph g;
  add_file(g, sample_file(1, "a.py", "python"));
  add_file(g, sample_file(2, "b.py", "python"));
  add_file(g, sample_file(3, "empty.py", "python"));
  // Ids 10 and 11 live in file 1, 12 and 13 in file 2, so keeping just the first two should also
  // drop b.py.
  add_callable(g, sample_node(10, "a.f", 1));
  add_callable(g, sample_node(11, "a.g", 1));
  add_callable(g, sample_node(12, "b.h", 2));
  add_callable(g, sample_node(13, "b.k", 2));
  add_edge(g, sample_edge(10, 11, Via::direct(), 1));
  add_edge(g, sample_edge(10, 12, Via::of(Via::Kind::Ffi, "asm-c"), 2));  // crosses the cut
  add_edge(g, sample_edge(11, 11, Via::direct(), 3));                      // self-edge
  add_edge(g, sample_edge(10, 11, Via::of(Via::Kind::Dynamic), 4));        // parallel
  // Crosses the cut in the other direction: the target is kept but the source is not.
  add_edge(g, sample_edge(13, 10, Via::direct(), 5));

  AuditUnresolvedCall u;
  u.src = CallableId{10};
  u.file = FileId{1};
  u.name = "mystery";
  u.reason = UnresolvedReason::with_count(UnresolvedReason::Kind::FanoutCapExceeded, 9);
  u.candidates = {1, 2, 3};
  // The record is copied here and again into the audit of a.py below, so a graph copy has nested
  // records to duplicate as well.
  g.unresolved.push_back(u);
  AuditFileRecord a;
  a.file = FileId{1};
  a.path = "a.py";
  a.skip_reason = SkipReason::long_line(10, 20);
  a.unresolved_calls.push_back(u);
  g.file_audits.push_back(a);
  AuditFileRecord skipped;
  skipped.path = "x.min.js";
  skipped.skip_reason = SkipReason::with_text(SkipReason::Kind::Builtin, "node_modules");
  g.file_audits.push_back(skipped);

  // Set by hand, not derived from the graph; a cut that recounted its own callables would give
  // another number and be noticed.
  g.metrics.callables = 4;
  g.metrics.wall_ms = 12.5;
  g.metrics.by_language["python"] = LanguageMetrics{2, 4, 5, 1, 0, 0};
  g.metrics.by_language["skip:builtin"] = LanguageMetrics{1, 0, 0, 0, 0, 0};
  g.metrics.cycles = {{CallableId{11}}};
  return g;
}

// Ids come out in the map's iteration order, so comparing the vectors checks order along with
// membership.
std::vector<uint64_t> callable_ids(const Graph& g) {
  std::vector<uint64_t> ids;
  for (const auto& [id, node] : g.callables) ids.push_back(id.value);
  return ids;
}

std::vector<uint64_t> file_ids(const Graph& g) {
  std::vector<uint64_t> ids;
  for (const auto& [id, file] : g.files) ids.push_back(id.value);
  return ids;
}

TEST(ExtractSubgraph, KeepsCallablesFilesAndInnerEdgesInOrder) {
  Graph g = source_graph();
  // The set is given out of order and no callable of the graph has id 999: the result follows the
  // graph's order and the unknown id is passed over.
  Graph cut = extract_subgraph(g, CallableIdSet{CallableId{11}, CallableId{10}, CallableId{999}});
  EXPECT_EQ(callable_ids(cut), (std::vector<uint64_t>{10, 11}));
  EXPECT_EQ(file_ids(cut), (std::vector<uint64_t>{1}));
  // Of five edges, 10 to 12 and 13 to 10 lose an endpoint and go; the other three have both ends
  // kept.
  ASSERT_EQ(cut.edges.size(), 3u);
  EXPECT_EQ(cut.edges[0], g.edges[0]);
  EXPECT_EQ(cut.edges[1], g.edges[2]);  // the self-edge stays
  EXPECT_EQ(cut.edges[2], g.edges[3]);  // both parallel edges stay, in order
  EXPECT_TRUE(cut.unresolved.empty());
  EXPECT_TRUE(cut.file_audits.empty());
  EXPECT_EQ(cut.metrics, g.metrics);  // describes the analysis, not the cut
  EXPECT_EQ(cut.callables.at(CallableId{10}), g.callables.at(CallableId{10}));
}

TEST(ExtractSubgraph, EverythingKeptStillDropsAuditsAndEmptyFiles) {
  Graph g = source_graph();
  CallableIdSet all;
  for (const auto& [id, node] : g.callables) all.insert(id);
  Graph cut = extract_subgraph(g, all);
  EXPECT_EQ(callable_ids(cut), callable_ids(g));
  EXPECT_EQ(file_ids(cut), (std::vector<uint64_t>{1, 2}));  // empty.py holds no callable
  EXPECT_EQ(cut.edges, g.edges);
  EXPECT_TRUE(cut.unresolved.empty());
  EXPECT_TRUE(cut.file_audits.empty());
}

TEST(ExtractSubgraph, EmptyKeptSetKeepsOnlyMetrics) {
  Graph g = source_graph();
  // No callable kept means no file kept either, as files follow their callables.
  Graph cut = extract_subgraph(g, {});
  EXPECT_TRUE(cut.callables.empty());
  EXPECT_TRUE(cut.files.empty());
  EXPECT_TRUE(cut.edges.empty());
  EXPECT_EQ(cut.metrics, g.metrics);
}

TEST(CopyGraph, EqualInEveryFieldAndOrder) {
  Graph g = source_graph();
  Graph copy = copy_graph(g);
  EXPECT_EQ(callable_ids(copy), callable_ids(g));
  EXPECT_EQ(file_ids(copy), file_ids(g));
  for (const auto& [id, node] : g.callables) EXPECT_EQ(copy.callables.at(id), node);
  for (const auto& [id, file] : g.files) EXPECT_EQ(copy.files.at(id), file);
  EXPECT_EQ(copy.edges, g.edges);
  EXPECT_EQ(copy.unresolved, g.unresolved);
  EXPECT_EQ(copy.file_audits, g.file_audits);
  EXPECT_EQ(copy.file_audits[0].skip_reason, SkipReason::long_line(10, 20));
  EXPECT_EQ(copy.unresolved[0].candidates, (CandidateCounts{1, 2, 3}));
  EXPECT_EQ(copy.metrics, g.metrics);
  EXPECT_EQ(copy_run_metrics(g.metrics), g.metrics);
}

TEST(CopyGraph, CopiesShareNothingWithTheirSource) {
  Graph g = source_graph();
  // Built anew rather than copied from g, so the check does not lean on the copying under test.
  const Graph before = source_graph();
  Graph copy = copy_graph(g);
  Graph cut = extract_subgraph(g, CallableIdSet{CallableId{10}, CallableId{11}});

  // These changes touch nested storage such as strings, attribute lists, the language map and the
  // inner cycle list, where a shallow copy would show through in g.
  for (Graph* derived : {&copy, &cut}) {
    CallableNode& node = derived->callables.at(CallableId{10});
    node.qualified_name += ".changed";
    node.attributes.push_back("x");
    derived->files.at(FileId{1}).path = "moved.py";
    derived->edges[0].via.family = "changed";
    derived->edges.push_back(sample_edge(10, 10, Via::direct(), 9));
    derived->metrics.by_language["python"].files = 99;
    derived->metrics.by_language["new"] = LanguageMetrics{};
    derived->metrics.cycles[0].push_back(CallableId{1});
  }
  // Only the full copy is changed here, because a cut has no unresolved calls or audits to index.
  copy.unresolved[0].reason.text = "changed";
  copy.unresolved[0].name_screen_applied = "stdlib";
  copy.file_audits[0].unresolved_calls.clear();
  copy.file_audits[1].skip_reason->text = "changed";

  EXPECT_EQ(callable_ids(g), callable_ids(before));
  for (const auto& [id, node] : before.callables) EXPECT_EQ(g.callables.at(id), node);
  for (const auto& [id, file] : before.files) EXPECT_EQ(g.files.at(id), file);
  EXPECT_EQ(g.edges, before.edges);
  EXPECT_EQ(g.unresolved, before.unresolved);
  EXPECT_EQ(g.file_audits, before.file_audits);
  EXPECT_EQ(g.metrics, before.metrics);

  // Dropping the source leaves the derived graphs whole.
  g = Graph{};
  EXPECT_EQ(copy.callables.at(CallableId{11}), before.callables.at(CallableId{11}));
  EXPECT_EQ(cut.files.size(), 1u);
}

}  // namespace
}  // namespace vux
