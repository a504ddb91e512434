/*
 * Renders graphs to DOT text and compares either the whole document or one expected line. Two
 * switches are varied: how node ids are formed, and whether edge labels carry call locations or
 * only counts. Node lines come first and edge lines after them, with calls of the same kind
 * between the same two nodes drawn as one edge. Labels pass through an escape function that is
 * also tested alone.
 */
#include "format/dot.h"

#include <gtest/gtest.h>

#include "sample_graph.h"

namespace vux {
namespace {

using testing::sample_edge;
using testing::sample_file;
using testing::sample_graph;
using testing::sample_node;

// A formatting error is recorded as a failure, and the text written so far is still returned for
// comparison. The defaults are hash ids without locations.
std::string render(const Graph& g, NodeIdScheme scheme = NodeIdScheme::Hash, bool locations = false) {
  std::string out;
  EXPECT_TRUE(DotFormatter(scheme, locations).format(g, out).has_value());
  return out;
}

constexpr std::string_view kHeader =
    "digraph vux {\n"
    "  rankdir=LR;\n"
    "  node [shape=box, style=rounded];\n";

// An empty graph still gives a valid drawing with one placeholder node, not a bare header.
TEST(Dot, EmptyGraph) {
  EXPECT_EQ(render(Graph{}),
            "digraph vux {\n  rankdir=LR;\n  node [shape=box, style=rounded];\n"
            "  empty [label=\"no callables\"];\n}\n");
}

// Ids are "n" plus the callable's id in base 36, so id 10 is "na". The last edge points to "n2r"
// (2 * 36 + 27 = 99), which has no node line: an edge to an absent callable is still written.
// Direct and dynamic calls from na to nb stay separate because their styles differ. One direct
// call gets no label at all, two get "2x".
TEST(Dot, SampleGraphHashIdsWithoutLocations) {
  std::string expected(kHeader);
  expected +=
      "  na [label=\"app.main\"];\n"
      "  nb [label=\"app.helper<T>\", style=dashed, tooltip=\"unreferenced (best effort: vux found no "
      "caller, which is not proof none exists)\"];\n"
      "  nc [label=\"os.path.join\"];\n"
      "  nd [label=\"requests.get\"];\n"
      "  ne [label=\"flask:route /\", shape=invhouse, color=\"#aa22cc\", tooltip=\"framework entry "
      "callback (network) — SYNTHESIZED: no call to this node exists in your source\"];\n"
      "  nf [label=\"pkg.mod\"];\n"
      "  ng [label=\"native_add\"];\n"
      "  nh [label=\"Svc.Get\"];\n"
      "  na -> nb [label=\"2x\"];\n"
      "  na -> nb [label=\"dyn\", style=dashed];\n"
      "  na -> nc [label=\"std\", color=\"#22aa66\"];\n"
      "  na -> nd [label=\"ext 2x\", color=\"#2266cc\"];\n"
      "  ne -> na [label=\"entry\", color=\"#aa22cc\", style=bold];\n"
      "  na -> ng [label=\"ffi\", color=\"#cc6622\"];\n"
      "  ng -> nh [label=\"desc\", color=\"#cc9922\", style=bold];\n"
      "  nf -> na [label=\"5x\"];\n"
      "  na -> nh [label=\"ref\", style=dotted];\n"
      "  na -> n2r;\n"
      "}\n";
  EXPECT_EQ(render(sample_graph()), expected);
}

// Short ids number the nodes in listing order from 0. The absent target has no such number and
// keeps "n2r". Calls merged into one edge list their lines after a single path, as in
// "src/app.py:5,9". The entry edge and the "5x" edge show no location even here.
TEST(Dot, SampleGraphShortIdsWithLocations) {
  std::string expected(kHeader);
  expected +=
      "  n0 [label=\"app.main\"];\n"
      "  n1 [label=\"app.helper<T>\", style=dashed, tooltip=\"unreferenced (best effort: vux found no "
      "caller, which is not proof none exists)\"];\n"
      "  n2 [label=\"os.path.join\"];\n"
      "  n3 [label=\"requests.get\"];\n"
      "  n4 [label=\"flask:route /\", shape=invhouse, color=\"#aa22cc\", tooltip=\"framework entry "
      "callback (network) — SYNTHESIZED: no call to this node exists in your source\"];\n"
      "  n5 [label=\"pkg.mod\"];\n"
      "  n6 [label=\"native_add\"];\n"
      "  n7 [label=\"Svc.Get\"];\n"
      "  n0 -> n1 [label=\"src/app.py:5,9\"];\n"
      "  n0 -> n1 [label=\"dyn src/app.py:9\", style=dashed];\n"
      "  n0 -> n2 [label=\"std src/app.py:6\", color=\"#22aa66\"];\n"
      "  n0 -> n3 [label=\"ext src/app.py:7,12\", color=\"#2266cc\"];\n"
      "  n4 -> n0 [label=\"entry\", color=\"#aa22cc\", style=bold];\n"
      "  n0 -> n6 [label=\"ffi src/app.py:20\", color=\"#cc6622\"];\n"
      "  n6 -> n7 [label=\"desc src/add.c:3\", color=\"#cc9922\", style=bold];\n"
      "  n5 -> n0 [label=\"5x\"];\n"
      "  n0 -> n7 [label=\"ref src/app.py:30\", style=dotted];\n"
      "  n0 -> n2r [label=\"src/app.py:40\"];\n"
      "}\n";
  EXPECT_EQ(render(sample_graph(), NodeIdScheme::Short, true), expected);
}

TEST(Dot, EntryKindsInTooltip) {
  const char* names[] = {"network", "queue", "schedule", "cli", "ffi", "lifecycle", "test", "public"};
  // The number is cast to EntryKind, so `names` must stay in the order of the enumeration's values
  // 0 to 7.
  for (int k = 0; k < 8; ++k) {
    Graph g;
    CallableNode n = sample_node(1, "h", 1);
    n.framework_entry = static_cast<EntryKind>(k);
    add_callable(g, n);
    std::string needle = std::string("tooltip=\"framework entry callback (") + names[k] + ") — SYNTHESIZED";
    EXPECT_NE(render(g).find(needle), std::string::npos) << names[k];
  }
}

// Escaping has to keep different names different. A real line feed becomes backslash-n, so a
// backslash already in the name is doubled. Escape (27) becomes "&#27;", so a name that spells
// "&#27;" gets its ampersand written as "&amp;". Ampersands that start no entity, as in "&c "
// without a semicolon or "&#;" without digits, stay as they are.
TEST(Dot, LabelEscapes) {
  struct Case {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"a\\\"b", "a\\\\\\\"b"},  // backslash doubled first, then the quote escaped
      {"say \"hi\"", "say \\\"hi\\\""},
      {"C:\\dir", "C:\\\\dir"},
      // A line feed as Graphviz's line break, other control characters (a
      // tab aside) as entities, and a name that spells an entity keeps it.
      {"line\nfeed", "line\\nfeed"},
      {"a\\nb", "a\\\\nb"},
      {"esc\x1b[31m\x01\r\x7f", "esc&#27;[31m&#1;&#13;&#127;"},
      {"c1\xC2\x9B", "c1&#155;"},
      {"tab\there", "tab\there"},
      {"&#27; &amp; &x41; &#x1B;", "&amp;#27; &amp;amp; &amp;x41; &amp;#x1B;"},
      {"a && b &c &# &#; &1;", "a && b &c &# &#; &1;"},
      {"<T> & 'q'", "<T> & 'q'"},
      {"bad\xFF", "bad\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    std::string out;
    // The function appends, so each case starts with a fresh string.
    append_dot_label(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

TEST(Dot, ExternalCallsWithAndWithoutLocations) {
  Graph g;
  add_file(g, sample_file(1, "src/a.py", "python"));
  add_callable(g, sample_node(1, "f", 1));
  CallableNode ext = sample_node(2, "requests.get", 1);
  ext.synthetic = true;
  add_callable(g, ext);
  add_callable(g, sample_node(3, "quoted \"path\"", 1));
  add_edge(g, sample_edge(1, 2, Via::of(Via::Kind::External), 3));
  add_edge(g, sample_edge(1, 2, Via::of(Via::Kind::External), 9));
  add_edge(g, sample_edge(1, 3, Via::of(Via::Kind::Stdlib), 4));
  add_edge(g, sample_edge(3, 1, Via::direct(), 5));

  // The three edges are searched as one text, which also fixes their order and shows that a single
  // direct call has no label.
  EXPECT_NE(render(g).find("  n1 -> n2 [label=\"ext 2x\", color=\"#2266cc\"];\n"
                           "  n1 -> n3 [label=\"std\", color=\"#22aa66\"];\n"
                           "  n3 -> n1;\n"),
            std::string::npos);
  EXPECT_NE(render(g, NodeIdScheme::Hash, true)
                .find("  n1 -> n2 [label=\"ext src/a.py:3,9\", color=\"#2266cc\"];\n"),
            std::string::npos);
  EXPECT_NE(render(g).find("  n3 [label=\"quoted \\\"path\\\"\"];\n"), std::string::npos);
}

TEST(Dot, LocationLabelsAreEscaped) {
  Graph g;
  // The path is dir\with "quote".py. In a location label it needs the same escaping as a name, or
  // its quote would end the label early.
  add_file(g, sample_file(1, "dir\\with \"quote\".py", "python"));
  add_callable(g, sample_node(1, "f", 1));
  // Caller and target are the same node, so the edge is drawn from n0 to itself.
  add_edge(g, sample_edge(1, 1, Via::of(Via::Kind::Dynamic), 2));
  EXPECT_NE(render(g, NodeIdScheme::Short, true)
                .find("  n0 -> n0 [label=\"dyn dir\\\\with \\\"quote\\\".py:2\", style=dashed];\n"),
            std::string::npos);
}

}  // namespace
}  // namespace vux
