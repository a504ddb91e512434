/*
 * Checks that a call resolved to a virtual C++ method also gets edges to the methods overriding it
 * in derived classes. A test defines callables and their bases, writes call edges to the base
 * method, and then links, which builds a fresh index from the graph and facts as they stand. The
 * edges that come back are checked for their common marks and reduced to source, destination and
 * site byte for comparison.
 */
#include "resolve/cpp_virtual.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "resolve/cross_file_index.h"

namespace vux {
namespace {

// A hand-made run: one file, one graph node per callable fact (ids in the
// order given), edges written by the test.
struct VirtualRun {
  std::vector<FileFacts> files;
  Graph graph;

  explicit VirtualRun(std::string language = "cpp") { files.emplace_back("a.cpp", std::move(language), 7); }

  CallableId def(uint64_t id, std::string qualified, std::vector<std::string> attributes = {},
                 std::vector<std::string> bases = {}) {
    FileFacts& f = files.front();
    CallableFact fact;
    size_t cut = qualified.rfind("::");
    fact.simple_name = cut == std::string::npos ? qualified : qualified.substr(cut + 2);
    fact.qualified_name = qualified;
    fact.attributes = attributes;
    fact.owner_bases = std::move(bases);
    // Spans are 100 bytes apart and 90 long, so they never overlap: the third definition covers
    // 200 to 290. The node below repeats the fact's span and file key, so both describe the same
    // callable.
    fact.start_byte = static_cast<uint32_t>(f.callables.size() * 100);
    fact.end_byte = fact.start_byte + 90;
    f.callables.push_back(fact);
    CallableNode node;
    node.id = CallableId{id};
    node.qualified_name = qualified;
    node.simple_name = fact.simple_name;
    node.language = f.language;
    node.file = FileId{f.file_key};
    node.start_byte = fact.start_byte;
    node.end_byte = fact.end_byte;
    node.attributes = std::move(attributes);
    return add_callable(graph, std::move(node));
  }

  static CallEdge edge(CallableId src, CallableId dst, uint32_t site_byte) {
    CallEdge e;
    e.src = src;
    e.dst = dst;
    e.site_line = 1;
    e.site_byte = site_byte;
    return e;
  }

  std::vector<CallEdge> link(const std::vector<CallEdge>& stage = {}) const {
    CrossFileIndex index = build_cross_file_index(graph, files, 5);
    // The linker takes a list of stages; this views the one vector as a list of one, without a
    // copy.
    return link_cpp_virtual_overrides(graph, files, std::span(&stage, 1), index);
  }
};

using Row = std::tuple<uint64_t, uint64_t, uint32_t>;

std::vector<Row> rows_of(const std::vector<CallEdge>& edges) {
  std::vector<Row> out;
  for (const CallEdge& e : edges) {
    EXPECT_EQ(e.via, Via::of(Via::Kind::Dynamic));
    EXPECT_EQ(e.confidence, Confidence::Low);
    EXPECT_EQ(e.resolver, "cross-file:cpp-virtual");
    out.emplace_back(e.src.value, e.dst.value, e.site_byte);
  }
  return out;
}

TEST(CppVirtual, EdgesComeSortedWhateverTheInputOrder) {
  VirtualRun run;
  // Overrides with ids below the base method and callers in reverse order.
  CallableId more = run.def(2, "More::f", {}, {"Derived"});
  CallableId derived = run.def(3, "Derived::f", {}, {"Base"});
  CallableId base = run.def(9, "Base::f", {"virtual"});
  CallableId late = run.def(8, "late");
  CallableId early = run.def(5, "early");
  run.graph.edges = {VirtualRun::edge(late, base, 40), VirtualRun::edge(early, base, 70),
                     VirtualRun::edge(early, base, 20)};
  // Three call sites times two overrides give six rows, ordered by source, destination, then site.
  // `More` names only `Derived` as its base, so its rows show that overrides are followed through
  // more than one level.
  EXPECT_EQ(rows_of(run.link()), (std::vector<Row>{{5, 2, 20}, {5, 2, 70}, {5, 3, 20}, {5, 3, 70},
                                                   {8, 2, 40}, {8, 3, 40}}));
  (void)more;
  (void)derived;
}

TEST(CppVirtual, StageEdgesCountAsKnownAndFeedTheOverrides) {
  VirtualRun run;
  CallableId derived = run.def(1, "Derived::f", {}, {"ns::Base<int>"});
  CallableId base = run.def(2, "Base::f", {"virtual"});
  CallableId other = run.def(3, "Other::f", {}, {"Base"});
  CallableId caller = run.def(4, "caller");
  // The stage's edge is read like a graph edge, and its existing sibling
  // edge at the same site is not made twice.
  std::vector<CallEdge> stage{VirtualRun::edge(caller, base, 10), VirtualRun::edge(caller, derived, 10)};
  const std::vector<CallEdge> before = stage;
  // Both classes have `Base` as their base, but the edge from 4 to 1 at byte 10 is already in the
  // stage, so only the one from 4 to 3 is new.
  EXPECT_EQ(rows_of(run.link(stage)), (std::vector<Row>{{4, 3, 10}}));
  EXPECT_EQ(stage, before);
  (void)other;
}

TEST(CppVirtual, OtherLanguagesTakeNoPart) {
  // The definitions have the shape that yields edges in C++; only the language differs, so the
  // empty result comes from that.
  VirtualRun run("java");
  CallableId derived = run.def(1, "Derived::f", {}, {"Base"});
  CallableId base = run.def(2, "Base::f", {"virtual"});
  CallableId caller = run.def(3, "caller");
  run.graph.edges = {VirtualRun::edge(caller, base, 10)};
  EXPECT_TRUE(run.link().empty());
  (void)derived;
}

}  // namespace
}  // namespace vux
