/*
 * Tests the helpers behind the graph formats: node ids, edge classes, call locations, edge
 * grouping and edge labels, plus the formatters' debug names and format codes. The edge helpers
 * build on one another. edge_call_site finds the place of one call, group_edges merges edges and
 * gathers those places, and edge_label turns a group into text, with edge_site_label covering the
 * list of places. Each stage is tested on its own with small hand-made input, so a failure points
 * to the stage that changed.
 */
#include "format/renderer.h"

#include <gtest/gtest.h>

#include "format/dot.h"
#include "format/graphml.h"
#include "format/json.h"
#include "format/mermaid.h"
#include "sample_graph.h"

namespace vux {
namespace {

using testing::sample_edge;
using testing::sample_file;
using testing::sample_node;

// The ids 10 and 11 differ from the positions 0 and 1, so a mix-up between the short and hash
// schemes shows in the result.
Graph two_callables() {
  Graph g;
  add_file(g, sample_file(1, "src/lib.rs", "rust"));
  add_callable(g, sample_node(10, "a", 1, "rust"));
  add_callable(g, sample_node(11, "b", 1, "rust"));
  return g;
}

// The hash form writes the id in base 36: 10 is a, 11 is b, and 99 is 2r because 2 * 36 + 27 = 99.
// The short form is the position among the callables. An id outside the graph has no position, so
// it takes the hash prefix and hash form even under the short scheme.
TEST(NodeIds, SchemesAndPrefixes) {
  Graph g = two_callables();
  struct Case {
    std::string_view hash, shrt;
    NodeIdScheme scheme;
    uint64_t id;
    const char* expected;
  } cases[] = {
      {"C", "N", NodeIdScheme::Short, 10, "N0"},
      {"C", "N", NodeIdScheme::Short, 11, "N1"},
      {"C", "N", NodeIdScheme::Short, 99, "C2r"},  // not a callable: hash form
      {"C", "N", NodeIdScheme::Hash, 11, "Cb"},
      {"n", "n", NodeIdScheme::Short, 11, "n1"},
      {"n", "n", NodeIdScheme::Short, 99, "n2r"},
      {"n", "n", NodeIdScheme::Hash, 10, "na"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(render_node_id(g.callables, c.hash, c.shrt, c.scheme, CallableId{c.id}), c.expected);
}

// Matching is exact, so other letter case, a trailing space and the empty string are all rejected.
// The message repeats the input with quotes, backslashes and newlines escaped, which keeps it on
// one line and makes stray spaces visible.
TEST(NodeIds, ParseScheme) {
  EXPECT_EQ(*parse_node_id_scheme("hash"), NodeIdScheme::Hash);
  EXPECT_EQ(*parse_node_id_scheme("short"), NodeIdScheme::Short);
  struct Case {
    std::string_view in;
    const char* message;
  } bad[] = {
      {"Short", R"(unknown node-id scheme "Short": expected "short" or "hash")"},
      {"HASH", R"(unknown node-id scheme "HASH": expected "short" or "hash")"},
      {"short ", R"(unknown node-id scheme "short ": expected "short" or "hash")"},
      {"", R"(unknown node-id scheme "": expected "short" or "hash")"},
      {"a\"b\\\n", R"(unknown node-id scheme "a\"b\\\n": expected "short" or "hash")"},
  };
  for (const Case& c : bad) {
    Expected<NodeIdScheme> r = parse_node_id_scheme(c.in);
    // Stops the test here, because the error can only be read when there is no value.
    ASSERT_FALSE(r.has_value()) << c.in;
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST(Formatters, DebugNamesAndCodes) {
  EXPECT_EQ(MermaidFormatter(NodeIdScheme::Short, false).debug_name(),
            "MermaidFormatter { node_ids: Short, locations: false }");
  EXPECT_EQ(DotFormatter(NodeIdScheme::Hash, false).debug_name(),
            "DotFormatter { node_ids: Hash, locations: false }");
  EXPECT_EQ(GraphmlFormatter(NodeIdScheme::Hash, true).debug_name(),
            "GraphmlFormatter { node_ids: Hash, locations: true }");
  EXPECT_EQ(JsonFormatter().debug_name(), "JsonFormatter");
  EXPECT_EQ(MermaidFormatter(NodeIdScheme::Hash, false).format_code(), OutputFormat::Mermaid);
  EXPECT_EQ(JsonFormatter().format_code(), OutputFormat::Json);
  EXPECT_EQ(DotFormatter(NodeIdScheme::Hash, false).format_code(), OutputFormat::Dot);
  EXPECT_EQ(GraphmlFormatter(NodeIdScheme::Hash, false).format_code(), OutputFormat::Graphml);
}

// These short names become the first word of an edge label. A direct call has an empty one, which
// is what leaves a plain arrow unlabelled.
TEST(EdgeClass, OnePerViaKind) {
  using K = Via::Kind;
  EXPECT_EQ(edge_class(K::Direct), "");
  EXPECT_EQ(edge_class(K::Dynamic), "dyn");
  EXPECT_EQ(edge_class(K::Reference), "ref");
  EXPECT_EQ(edge_class(K::External), "ext");
  EXPECT_EQ(edge_class(K::Stdlib), "std");
  EXPECT_EQ(edge_class(K::Ffi), "ffi");
  EXPECT_EQ(edge_class(K::Descriptor), "desc");
  EXPECT_EQ(edge_class(K::Framework), "entry");
}

// Each rejected case breaks one condition and keeps the others, so it shows that this condition
// alone is enough to lose the location. A path with an invalid byte is kept, with the byte
// replaced, whereas an empty path counts as no location.
TEST(CallLocation, OnlyForASingleCallFromARealCallerInAKnownFile) {
  Graph g = two_callables();
  // Placed in file 1, which does exist, so only the synthetic flag can be the reason for the
  // missing location.
  CallableNode synth = sample_node(12, "<exit>", 1);
  synth.synthetic = true;
  add_callable(g, synth);
  add_callable(g, sample_node(13, "lost", 7));  // file 7 is not in the graph
  FileRecord unnamed = sample_file(8, "", "rust");
  add_file(g, unnamed);
  add_callable(g, sample_node(14, "unnamed", 8));
  FileRecord bad = sample_file(9, "src/\xFF.rs", "rust");
  add_file(g, bad);
  add_callable(g, sample_node(15, "bad", 9));

  struct Case {
    CallEdge edge;
    std::optional<CallLocation> site;
  } cases[] = {
      {sample_edge(10, 11, Via::direct(), 42), CallLocation{"src/lib.rs", 42}},
      {sample_edge(10, 11, Via::direct(), 42, 2), std::nullopt},  // stands for several calls
      {sample_edge(10, 11, Via::direct(), 42, 0), std::nullopt},
      {sample_edge(10, 11, Via::direct(), 0), std::nullopt},      // no line
      {sample_edge(99, 11, Via::direct(), 42), std::nullopt},     // caller unknown
      {sample_edge(12, 11, Via::direct(), 42), std::nullopt},     // synthetic caller
      {sample_edge(13, 11, Via::direct(), 42), std::nullopt},     // file record missing
      {sample_edge(14, 11, Via::direct(), 42), std::nullopt},     // empty path
      {sample_edge(15, 11, Via::direct(), 3), CallLocation{"src/\xEF\xBF\xBD.rs", 3}},
      {sample_edge(10, 99, Via::direct(), 5), CallLocation{"src/lib.rs", 5}},  // callee need not exist
  };
  for (const Case& c : cases) EXPECT_EQ(edge_call_site(g, c.edge), c.site) << c.edge.src.value;

  // The caller is real and the edge has a line, but the graph holds no file records at all, so
  // there is no path to report.
  Graph no_files;
  add_callable(no_files, sample_node(10, "a", 1));
  EXPECT_EQ(edge_call_site(no_files, sample_edge(10, 10, Via::direct(), 4)), std::nullopt);
}

// Only neighbours with the same path share a prefix: a.rs, b.rs, a.rs stays three entries, which
// keeps the order of the calls. Repeated lines are kept, and an empty list gives no label, just
// like a missing one.
TEST(SiteLabel, RunsOfOnePath) {
  using Sites = std::vector<CallLocation>;
  EXPECT_EQ(edge_site_label(std::nullopt), std::nullopt);
  EXPECT_EQ(edge_site_label(Sites{}), std::nullopt);
  EXPECT_EQ(edge_site_label(Sites{{"src/lib.rs", 42}, {"src/lib.rs", 88}, {"src/main.rs", 7}}),
            "src/lib.rs:42,88 src/main.rs:7");
  EXPECT_EQ(edge_site_label(Sites{{"a.rs", 1}, {"b.rs", 2}, {"a.rs", 3}}), "a.rs:1 b.rs:2 a.rs:3");
  EXPECT_EQ(edge_site_label(Sites{{"a.rs", 4}, {"a.rs", 4}}), "a.rs:4,4");
}

// Six edges fall into three groups, listed in the order their keys first appear. The two late
// direct edges therefore join group 0 instead of opening a new one, and an edge with zero calls
// joins too without adding to the count.
TEST(Grouping, KeyIsSourceDestinationAndClass) {
  Graph g = two_callables();
  using K = Via::Kind;
  add_edge(g, sample_edge(10, 11, Via::direct(), 1));
  add_edge(g, sample_edge(10, 11, Via::of(K::Dynamic), 2));
  add_edge(g, sample_edge(11, 10, Via::of(K::Ffi, "asm-c"), 3));
  add_edge(g, sample_edge(11, 10, Via::of(K::Ffi, "jni"), 4));  // family plays no part
  add_edge(g, sample_edge(10, 11, Via::direct(), 5, 0));
  add_edge(g, sample_edge(10, 11, Via::direct(), 6, 2));

  std::vector<EdgeGroup> groups = group_edges(g, false);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].kind, K::Direct);
  EXPECT_EQ(groups[0].count, 3u);  // 1 + 0 + 2
  EXPECT_EQ(groups[1].kind, K::Dynamic);
  EXPECT_EQ(groups[2].kind, K::Ffi);
  EXPECT_EQ(groups[2].src, CallableId{11});
  EXPECT_EQ(groups[2].count, 2u);
  // With locations not requested, the site list is absent rather than empty.
  for (const EdgeGroup& group : groups) EXPECT_FALSE(group.sites.has_value());
}

TEST(Grouping, OneSitelessEdgeDropsTheWholeSiteList) {
  Graph g = two_callables();
  add_edge(g, sample_edge(10, 11, Via::direct(), 1));
  add_edge(g, sample_edge(10, 11, Via::direct(), 2, 5));  // rolled up
  add_edge(g, sample_edge(10, 11, Via::direct(), 3));
  add_edge(g, sample_edge(11, 10, Via::direct(), 7));
  add_edge(g, sample_edge(11, 10, Via::direct(), 8));

  std::vector<EdgeGroup> groups = group_edges(g, true);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_FALSE(groups[0].sites.has_value());
  EXPECT_EQ(groups[0].count, 7u);
  ASSERT_TRUE(groups[1].sites.has_value());
  EXPECT_EQ(*groups[1].sites, (std::vector<CallLocation>{{"src/lib.rs", 7}, {"src/lib.rs", 8}}));
}

// The label is the class name followed by the locations, or by the count when there are none. A
// count of 0 or 1 is not written, so a direct edge then has no label at all, while a reference
// still shows ref. An empty site list behaves like a missing one and falls back to 2x.
TEST(EdgeLabel, ClassCountAndLocations) {
  using K = Via::Kind;
  using Sites = std::vector<CallLocation>;
  // Sets only the fields a label is made from; source and destination play no part in these cases.
  auto group = [](K kind, uint64_t count, std::optional<Sites> sites = std::nullopt) {
    EdgeGroup g;
    g.kind = kind;
    g.count = count;
    g.sites = std::move(sites);
    return g;
  };
  struct Case {
    EdgeGroup group;
    std::optional<std::string> text;
    bool from_locations;
  } cases[] = {
      {group(K::Direct, 1), std::nullopt, false},
      {group(K::Direct, 0), std::nullopt, false},
      {group(K::Direct, 3), "3x", false},
      {group(K::Stdlib, 3), "std 3x", false},
      {group(K::Reference, 1), "ref", false},
      {group(K::Framework, 0), "entry", false},
      {group(K::Direct, 2, Sites{{"src/lib.rs", 42}, {"src/lib.rs", 88}}), "src/lib.rs:42,88", true},
      {group(K::External, 2, Sites{{"src/a.py", 3}, {"src/a.py", 9}}), "ext src/a.py:3,9", true},
      {group(K::External, 2, Sites{}), "ext 2x", false},
  };
  for (const Case& c : cases) {
    std::optional<EdgeLabel> label = edge_label(c.group);
    ASSERT_EQ(label.has_value(), c.text.has_value());
    // Both sides are known to agree at this point, so no label means none was expected and there
    // is no text to compare.
    if (!label) continue;
    EXPECT_EQ(label->text, *c.text);
    EXPECT_EQ(label->from_locations, c.from_locations) << *c.text;
  }
}

}  // namespace
}  // namespace vux
