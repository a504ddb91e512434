/*
 * Checks the exact Mermaid flowchart text produced for a graph, from the leading comment blocks
 * down to the edge labels. Most tests build a Graph with the sample helpers, pass it through
 * render() and compare either the whole output or one distinctive piece of it. Output order
 * matters: comment lines, the flowchart line, nodes, the unreferenced class lines, then edges.
 * Label escaping is also tested directly through append_mermaid_label, since node names, rollup
 * levels and file paths can all carry characters that would change the diagram.
 */
#include "format/mermaid.h"

#include <gtest/gtest.h>

#include "sample_graph.h"

namespace vux {
namespace {

using namespace std::literals;
using testing::sample_edge;
using testing::sample_file;
using testing::sample_graph;
using testing::sample_node;

// The defaults give the plainest output, short ids and no locations, so a test names only the
// option it is about. A formatter error is recorded without stopping the test, and whatever text
// was written by then is still returned for the caller to compare.
std::string render(const Graph& g, NodeIdScheme scheme = NodeIdScheme::Short, bool locations = false) {
  std::string out;
  EXPECT_TRUE(MermaidFormatter(scheme, locations).format(g, out).has_value());
  return out;
}

TEST(Mermaid, EmptyGraph) {
  // A graph without callables still yields a valid diagram with one placeholder node. Neither the
  // id scheme nor the location flag changes it.
  EXPECT_EQ(render(Graph{}), "flowchart LR\n  Empty[\"no callables\"]\n");
  EXPECT_EQ(render(Graph{}, NodeIdScheme::Hash, true), "flowchart LR\n  Empty[\"no callables\"]\n");
}

constexpr std::string_view kSampleHeader =
    "%% vux: &lt;framework-entry&gt; nodes are SYNTHESIZED. No call to them exists\n"
    "%% in your source; they represent control entering from a framework.\n"
    "%% BEST EFFORT — see the coverage table for what vux did and did not recognise.\n"
    "%% vux: ROLLED UP to `module` — 8 node(s) standing for 10 callable(s).\n"
    "%% Each arrow means at least one call between the two groups; `Nx` is how\n"
    "%% many call sites it stands for. This is not the full call graph.\n"
    "%% vux: nodes tagged `unreferenced` are BEST-EFFORT findings —\n"
    "%% vux could not find a caller, which is not proof none exists.\n"
    "flowchart LR\n";

// Short ids number the nodes by position, while the last edge ends at an id with no node and so
// falls back to the hash form C2r. The class line lists N1 and N4 but not the group N5, although
// its label says all its members are unreferenced.
TEST(Mermaid, SampleGraphShortIdsWithoutLocations) {
  std::string expected(kSampleHeader);
  expected +=
      "  N0[\"app.main\"]\n"
      "  N1[\"app.helper&lt;T&gt; ⟨unreferenced⟩\"]\n"
      "  N2[\"os.path.join\"]\n"
      "  N3[\"requests.get\"]\n"
      "  N4[\"flask:route / ⟨framework entry callback⟩\"]\n"
      "  N5[\"pkg.mod ⟨3 fns, 2 internal, all unreferenced⟩\"]\n"
      "  N6[\"native_add\"]\n"
      "  N7[\"Svc.Get\"]\n"
      "  classDef unreferenced stroke-dasharray: 4 3;\n"
      "  class N1,N4 unreferenced;\n"
      "  N0 -->|2x| N1\n"
      "  N0 -->|dyn| N1\n"
      "  N0 -->|std| N2\n"
      "  N0 -->|ext 2x| N3\n"
      "  N4 -->|entry| N0\n"
      "  N0 -->|ffi| N6\n"
      "  N6 -->|desc| N7\n"
      "  N5 -->|5x| N0\n"
      "  N0 -->|ref| N7\n"
      "  N0 --> C2r\n";
  EXPECT_EQ(render(sample_graph()), expected);
}

// Locations replace the call count where they are known: 2x becomes src/app.py:5,9, in quotes. The
// group edge keeps 5x and the framework edge keeps its bare class name, as neither has call sites
// to list. The last edge, unlabelled in the short form, gains a label here because its single call
// has a line.
TEST(Mermaid, SampleGraphHashIdsWithLocations) {
  std::string expected(kSampleHeader);
  expected +=
      "  Ca[\"app.main\"]\n"
      "  Cb[\"app.helper&lt;T&gt; ⟨unreferenced⟩\"]\n"
      "  Cc[\"os.path.join\"]\n"
      "  Cd[\"requests.get\"]\n"
      "  Ce[\"flask:route / ⟨framework entry callback⟩\"]\n"
      "  Cf[\"pkg.mod ⟨3 fns, 2 internal, all unreferenced⟩\"]\n"
      "  Cg[\"native_add\"]\n"
      "  Ch[\"Svc.Get\"]\n"
      "  classDef unreferenced stroke-dasharray: 4 3;\n"
      "  class Cb,Ce unreferenced;\n"
      "  Ca -->|\"src/app.py:5,9\"| Cb\n"
      "  Ca -->|\"dyn src/app.py:9\"| Cb\n"
      "  Ca -->|\"std src/app.py:6\"| Cc\n"
      "  Ca -->|\"ext src/app.py:7,12\"| Cd\n"
      "  Ce -->|entry| Ca\n"
      "  Ca -->|\"ffi src/app.py:20\"| Cg\n"
      "  Cg -->|\"desc src/add.c:3\"| Ch\n"
      "  Cf -->|5x| Ca\n"
      "  Ca -->|\"ref src/app.py:30\"| Ch\n"
      "  Ca -->|\"src/app.py:40\"| C2r\n";
  EXPECT_EQ(render(sample_graph(), NodeIdScheme::Hash, true), expected);
}

// The first render shows that a plain graph gets neither a comment block nor a classDef. Marking
// one node unreferenced must add the note, the label suffix and both class lines together, and
// must leave the node f as it was.
TEST(Mermaid, CommentBlocksOnlyWhenNeeded) {
  Graph g;
  add_callable(g, sample_node(1, "f", 1));
  EXPECT_EQ(render(g), "flowchart LR\n  N0[\"f\"]\n");

  CallableNode u = sample_node(2, "g", 1);
  u.unreferenced = Confidence::High;
  add_callable(g, u);
  EXPECT_EQ(render(g),
            "%% vux: nodes tagged `unreferenced` are BEST-EFFORT findings —\n"
            "%% vux could not find a caller, which is not proof none exists.\n"
            "flowchart LR\n"
            "  N0[\"f\"]\n"
            "  N1[\"g ⟨unreferenced⟩\"]\n"
            "  classDef unreferenced stroke-dasharray: 4 3;\n"
            "  class N1 unreferenced;\n");
}

// A node without rollup data counts as one callable and a group counts its members, so the total
// is 1 + 4 + 0 = 5 over 3 nodes. The level shown is that of the first group, dir:2, even though a
// later group says module.
TEST(Mermaid, RollupNoteCountsFirstLevelAndAllMembers) {
  Graph g;
  add_callable(g, sample_node(1, "plain", 1));
  CallableNode a = sample_node(2, "dir:2 group", 1);
  a.rollup = RollupMeta{"dir:2", 4, 1, {}, 0, 0};
  add_callable(g, a);
  CallableNode b = sample_node(3, "other", 1);
  b.rollup = RollupMeta{"module", 0, 0, {}, 0, 0};
  add_callable(g, b);
  std::string out = render(g);
  // Only the first output line is compared, cut at the first newline.
  EXPECT_EQ(out.substr(0, out.find('\n')),
            "%% vux: ROLLED UP to `dir:2` — 3 node(s) standing for 5 callable(s).");

  // A level read back from a hostile document cannot break out of the comment.
  g.callables.at(CallableId{2}).rollup->level = "x\nflowchart TD\r\x1b[0m";
  out = render(g);
  // Newline, carriage return and escape turn into #10;, #13; and #27;, so the first real newline
  // is still the one that ends the comment, and the cut returns the whole sentence.
  EXPECT_EQ(out.substr(0, out.find('\n')),
            "%% vux: ROLLED UP to `x#10;flowchart TD#13;#27;[0m` — 3 node(s) standing for 5 callable(s).");
}

// The suffix is built from the group's counts. Zero internal members are left out, and "all
// unreferenced" needs the unreferenced count to equal a nonzero member count, so 1 of 2 is not
// mentioned. A framework entry group shows only its entry count, with its own plural, and drops
// the other figures.
TEST(Mermaid, GroupNodeSuffixes) {
  struct Case {
    uint32_t members, internal, unreferenced;
    bool entry;
    std::string_view suffix;
  } cases[] = {
      {1, 0, 0, false, " ⟨1 fn⟩"},
      {3, 2, 3, false, " ⟨3 fns, 2 internal, all unreferenced⟩"},
      {2, 0, 2, false, " ⟨2 fns, all unreferenced⟩"},
      {2, 5, 1, false, " ⟨2 fns, 5 internal⟩"},
      {0, 0, 0, false, " ⟨0 fns⟩"},  // no members: never "all unreferenced"
      {1, 0, 1, true, " ⟨1 framework entry — INFERRED⟩"},
      {4, 3, 4, true, " ⟨4 framework entries — INFERRED⟩"},
  };
  for (const Case& c : cases) {
    Graph g;
    CallableNode n = sample_node(1, "grp", 1);
    n.rollup = RollupMeta{"module", c.members, 1, {}, c.internal, c.unreferenced};
    if (c.entry) n.framework_entry = EntryKind::Queue;
    n.unreferenced = Confidence::Low;  // a group's own suffix wins
    add_callable(g, n);
    // The closing quote and bracket are part of the search text, so an extra suffix after the
    // expected one would fail the match.
    std::string line = "  N0[\"grp" + std::string(c.suffix) + "\"]\n";
    EXPECT_NE(render(g).find(line), std::string::npos) << c.suffix;
  }
}

// Class lines hold at most 32 ids, so 70 nodes split into 32, 32 and 6. The callable ids start at
// 100, yet the short ids run from N0 to N69 because they follow position.
TEST(Mermaid, SeventyUnreferencedCallablesGiveThreeClassLines) {
  Graph g;
  for (uint64_t i = 0; i < 70; ++i) {
    CallableNode n = sample_node(100 + i, "f" + std::to_string(i), 1);
    n.unreferenced = Confidence::Medium;
    add_callable(g, n);
  }
  // Builds the comma-separated ids for the half-open range from..to, so ids(32, 64) ends at N63
  // and adjoining ranges neither overlap nor leave a gap.
  auto ids = [](int from, int to) {
    std::string s;
    for (int i = from; i < to; ++i) s += (i == from ? "N" : ",N") + std::to_string(i);
    return s;
  };
  std::string expected = "  classDef unreferenced stroke-dasharray: 4 3;\n"
                         "  class " + ids(0, 32) + " unreferenced;\n"
                         "  class " + ids(32, 64) + " unreferenced;\n"
                         "  class " + ids(64, 70) + " unreferenced;\n";
  std::string out = render(g);
  // Must come before the subtraction below: with a shorter output the unsigned difference would
  // wrap and substr would throw.
  ASSERT_GE(out.size(), expected.size());
  EXPECT_EQ(out.substr(out.size() - expected.size()), expected);
}

// Escaping depends on context, so ordinary text stays readable. A # changes only when word
// characters and then a semicolon follow, which is why "##x;" keeps its first # and "#;" is
// untouched. An & changes before a word character or #, but not before a space, another & or the
// end. A backtick changes at the start of a label and not at its end. Invalid UTF-8 becomes the
// replacement character.
TEST(Mermaid, LabelEscapes) {
  struct Case {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      // Control characters as the entity of their code, a tab aside: the
      // label stays on its line, and no raw byte reaches a terminal.
      {"a\nb\rc", "a#10;b#13;c"},
      {"\r\n", "#13;#10;"},
      {"esc\x1b[31m", "esc#27;[31m"},
      {"\x01\x7f", "#1;#127;"},
      {"c1\xC2\x9B", "c1#155;"},
      {"#27;", "#35;27;"},  // the entity written out is no escape character
      {"say \"hi\"", "say 'hi'"},
      {"Vec<T>", "Vec&lt;T&gt;"},
      {"a && b", "a && b"},
      {"a&b", "a&amp;b"},
      {"&1", "&amp;1"},
      {"&#1", "&amp;#1"},
      {"&", "&"},
      {"#x;", "#35;x;"},
      {"a#b_2;c", "a#35;b_2;c"},
      {"a#", "a#"},
      {"#;", "#;"},
      {"#ab", "#ab"},
      {"#a-b;", "#a-b;"},
      {"##x;", "##35;x;"},
      {"`code`", "#96;code`"},
      {"x`", "x`"},
      {"tab\there", "tab\there"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"bad\xFF", "bad\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    std::string out;
    append_mermaid_label(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

// The input is 800,000 characters, so a lookahead that ran on to the end from each # would show up
// as running time. The assertion itself only proves the text comes out unchanged.
TEST(Mermaid, LongHashRunsStayLinear) {
  // Alternating '#' and word characters with no ';' must not rescan.
  std::string text;
  for (int i = 0; i < 200000; ++i) text += "#abc";
  std::string out;
  append_mermaid_label(out, text);
  EXPECT_EQ(out, text);
}

// Three edges from a to b merge into 3x, or into 42,88,88 with locations, where the repeated line
// is kept so that the list still has one entry per call. The b to c edge stands for 5 calls but
// has one line, so it shows 5x in both modes. A single direct call is unlabelled until locations
// are on.
TEST(Mermaid, EdgeLabels) {
  Graph g;
  add_file(g, sample_file(1, "src/lib.rs", "rust"));
  add_callable(g, sample_node(1, "a", 1));
  add_callable(g, sample_node(2, "b", 1));
  add_callable(g, sample_node(3, "c", 1));
  add_edge(g, sample_edge(1, 2, Via::direct(), 42));
  add_edge(g, sample_edge(1, 2, Via::direct(), 88));
  add_edge(g, sample_edge(1, 2, Via::direct(), 88));
  add_edge(g, sample_edge(2, 3, Via::direct(), 7, 5));
  add_edge(g, sample_edge(3, 1, Via::direct(), 1));

  std::string plain = render(g);
  EXPECT_NE(plain.find("  N0 -->|3x| N1\n  N1 -->|5x| N2\n  N2 --> N0\n"), std::string::npos);
  std::string located = render(g, NodeIdScheme::Short, true);
  EXPECT_NE(located.find("  N0 -->|\"src/lib.rs:42,88,88\"| N1\n"
                         "  N1 -->|5x| N2\n"
                         "  N2 -->|\"src/lib.rs:1\"| N0\n"),
            std::string::npos);
}

// The path passes through the same label escaping as node names, so a leading backtick, angle
// brackets and an invalid byte in a file name cannot disturb the quoted label. A self-call is
// enough to produce an edge.
TEST(Mermaid, LocationLabelsAreEscaped) {
  Graph g;
  add_file(g, sample_file(1, "`odd <dir>/\xFF.py", "python"));
  add_callable(g, sample_node(1, "a", 1));
  add_edge(g, sample_edge(1, 1, Via::direct(), 3));
  EXPECT_NE(render(g, NodeIdScheme::Short, true)
                .find("  N0 -->|\"#96;odd &lt;dir&gt;/\xEF\xBF\xBD.py:3\"| N0\n"),
            std::string::npos);
}

}  // namespace
}  // namespace vux
