/*
 * Checks how a graph is rendered as Mermaid, JSON, DOT or GraphML. The tests compare three routes
 * to the same text: the plain call that returns an Expected, the lossy call that returns a string,
 * and the call that hands the text over in pieces. For one graph and one set of settings the
 * routes must agree byte for byte, also when a path or name is not valid UTF-8. The `emit` helper
 * supplies the reference text for most comparisons, and the last test covers the parsing of format
 * names.
 */
#include "driver/emit.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/ids.h"
#include "../format/sample_graph.h"

namespace vux {
namespace {

using testing::sample_edge;
using testing::sample_file;
using testing::sample_graph;
using testing::sample_node;

// Tests that loop over this list cover a format only if it is named here, so a new enum value has
// to be added by hand.
constexpr OutputFormat kAllFormats[] = {OutputFormat::Mermaid, OutputFormat::Json, OutputFormat::Dot,
                                        OutputFormat::Graphml};

std::string emit(const Graph& g, OutputFormat f, NodeIdScheme s = NodeIdScheme::Hash, bool loc = false) {
  Expected<std::string> text = emit_graph(g, f, s, loc);
  // A fatal ASSERT needs a function returning void, so this records a failure and goes on. The
  // caller then gets an empty string instead of reading a missing value.
  EXPECT_TRUE(text.has_value()) << to_text(f);
  return text ? *text : std::string();
}

TEST(EmitGraph, EmptyGraphInEveryFormat) {
  Graph g;
  // Mermaid and DOT draw a placeholder node for an empty graph, while GraphML and JSON keep their
  // frame and leave the collections empty.
  EXPECT_EQ(emit(g, OutputFormat::Mermaid, NodeIdScheme::Short), "flowchart LR\n  Empty[\"no callables\"]\n");
  EXPECT_EQ(emit(g, OutputFormat::Dot),
            "digraph vux {\n  rankdir=LR;\n  node [shape=box, style=rounded];\n"
            "  empty [label=\"no callables\"];\n}\n");
  EXPECT_EQ(emit(g, OutputFormat::Graphml),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n"
            "  <key id=\"label\" for=\"node\" attr.name=\"label\" attr.type=\"string\"/>\n"
            "  <key id=\"lang\" for=\"node\" attr.name=\"language\" attr.type=\"string\"/>\n"
            "  <key id=\"unreferenced\" for=\"node\" attr.name=\"unreferenced\" attr.type=\"string\"/>\n"
            "  <key id=\"framework_entry\" for=\"node\" attr.name=\"framework_entry\" attr.type=\"string\"/>\n"
            "  <key id=\"via\" for=\"edge\" attr.name=\"via\" attr.type=\"string\"/>\n"
            "  <graph id=\"G\" edgedefault=\"directed\">\n"
            "  </graph>\n"
            "</graphml>\n");
  std::string json = emit(g, OutputFormat::Json);
  EXPECT_TRUE(json.starts_with("{\n  \"schema\": \"vux.graph.v2\",\n  \"vux_version\": \"0.10.1\",\n"));
  EXPECT_NE(json.find("\n  \"callables\": {},\n  \"files\": {},\n  \"edges\": [],\n"), std::string::npos);
  // JSON ends at the closing brace with no newline after it, unlike the three texts above.
  EXPECT_EQ(json.back(), '}');
}

TEST(EmitGraph, DispatchesBySettings) {
  Graph g = sample_graph();
  // Short ids are numbered labels, `N0` in Mermaid and `n0` in DOT, while the hash scheme uses the
  // callable's own id, `Ca`.
  EXPECT_NE(emit(g, OutputFormat::Mermaid, NodeIdScheme::Short).find("  N0[\"app.main\"]\n"), std::string::npos);
  EXPECT_NE(emit(g, OutputFormat::Mermaid, NodeIdScheme::Hash).find("  Ca[\"app.main\"]\n"), std::string::npos);
  // Two calls between the same pair share one arrow. The path is written once, followed by both
  // lines, 5 and 9.
  EXPECT_NE(emit(g, OutputFormat::Dot, NodeIdScheme::Short, true).find("  n0 -> n1 [label=\"src/app.py:5,9\"];"),
            std::string::npos);
  EXPECT_NE(emit(g, OutputFormat::Graphml, NodeIdScheme::Hash, true).find("site_line"), std::string::npos);
}

TEST(EmitGraph, JsonIgnoresNodeIdsAndLocations) {
  Graph g = sample_graph();
  std::string base = emit(g, OutputFormat::Json, NodeIdScheme::Hash, false);
  EXPECT_EQ(emit(g, OutputFormat::Json, NodeIdScheme::Short, false), base);
  EXPECT_EQ(emit(g, OutputFormat::Json, NodeIdScheme::Hash, true), base);
  EXPECT_EQ(emit(g, OutputFormat::Json, NodeIdScheme::Short, true), base);
  // The id stays `Ca` even under the short scheme, since the other three renderings equal this
  // one.
  EXPECT_NE(base.find("\"Ca\": {\n      \"id\": \"Ca\""), std::string::npos);
}

TEST(EmitGraph, RendersAreDeterministicAcrossCallsAndThreads) {
  Graph g = sample_graph();
  for (int i = 0; i < 200; ++i) {
    CallableNode n = sample_node(1000 + i, "bulk.f" + std::to_string(i), 1);
    // Every seventh node is marked, 29 of the 200, so the renderings hold marked and unmarked
    // nodes side by side.
    if (i % 7 == 0) n.unreferenced = Confidence::Medium;
    add_callable(g, n);
    add_edge(g, sample_edge(1000 + i, 10, Via::direct(), 1 + i));
    // The second edge repeats the pair and line of the first and differs only in `via`, so an
    // order that ignored `via` would leave the two tied.
    add_edge(g, sample_edge(1000 + i, 10, Via::of(Via::Kind::Dynamic), 1 + i));
  }
  for (OutputFormat f : kAllFormats) {
    for (bool loc : {false, true}) {
      std::string first = emit(g, f, NodeIdScheme::Short, loc);
      EXPECT_EQ(emit(g, f, NodeIdScheme::Short, loc), first);
      std::string a, b;
      // Both threads read the same graph at once, so rendering must not write to it or to shared
      // state. Each fills its own string, which is read only after the joins.
      std::thread ta([&] { a = emit(g, f, NodeIdScheme::Short, loc); });
      std::thread tb([&] { b = emit(g, f, NodeIdScheme::Short, loc); });
      ta.join();
      tb.join();
      EXPECT_EQ(a, first);
      EXPECT_EQ(b, first);
    }
  }
}

Graph graph_with_bad_path() {
  Graph g;
  // 0xFF and 0xFE never occur in UTF-8. The name below ends in 0xC3, a lead byte whose second byte
  // is absent.
  add_file(g, sample_file(1, "src/\xFF\xFE.py", "python"));
  add_callable(g, sample_node(1, "f", 1));
  add_callable(g, sample_node(2, "g\xC3", 1));  // a broken name is repaired, never refused
  add_edge(g, sample_edge(1, 2, Via::direct(), 4));
  return g;
}

TEST(EmitGraph, InvalidPathIsKeptInJsonAndShownInDrawings) {
  Graph g = graph_with_bad_path();
  Expected<std::string> json = emit_graph(g, OutputFormat::Json, NodeIdScheme::Hash, false);
  ASSERT_TRUE(json.has_value());
  EXPECT_NE(json->find("\"path\": \"src/\\udcff\\udcfe.py\""), std::string::npos);
  EXPECT_EQ(emit_graph_lossy(g, OutputFormat::Json, NodeIdScheme::Hash, false), *json);

  // The drawings show U+FFFD, the bytes EF BF BD, once per bad byte. The original path cannot be
  // read back from them.
  const std::string shown = "src/\xEF\xBF\xBD\xEF\xBF\xBD.py:4";
  std::string mermaid = emit(g, OutputFormat::Mermaid, NodeIdScheme::Short, true);
  EXPECT_NE(mermaid.find("|\"" + shown + "\"|"), std::string::npos);
  EXPECT_NE(mermaid.find("[\"g\xEF\xBF\xBD\"]"), std::string::npos);
  EXPECT_NE(emit(g, OutputFormat::Dot, NodeIdScheme::Hash, true).find("[label=\"" + shown + "\"]"),
            std::string::npos);
  EXPECT_NE(emit(g, OutputFormat::Graphml, NodeIdScheme::Hash, true)
                .find("<data key=\"site_file\">src/\xEF\xBF\xBD\xEF\xBF\xBD.py</data>"),
            std::string::npos);
  for (OutputFormat f : {OutputFormat::Mermaid, OutputFormat::Dot, OutputFormat::Graphml})
    EXPECT_TRUE(is_valid_utf8(emit(g, f, NodeIdScheme::Hash, true)));
}

TEST(EmitGraph, LossyRenderingMeasuresWhatIsRendered) {
  // A path that is not UTF-8 measures as the document writes it.
  Graph g = graph_with_bad_path();
  std::string json = emit_graph_lossy(g, OutputFormat::Json, NodeIdScheme::Hash, false);
  EXPECT_TRUE(is_valid_utf8(json));
  EXPECT_NE(json.find("\"path\": \"src/\\udcff\\udcfe.py\""), std::string::npos);
  EXPECT_EQ(json.back(), '}');

  // A clean graph measures exactly as it renders.
  Graph clean = sample_graph();
  for (OutputFormat f : kAllFormats)
    EXPECT_EQ(emit_graph_lossy(clean, f, NodeIdScheme::Short, true), emit(clean, f, NodeIdScheme::Short, true));
}

// A graph whose records straddle any small piece size, with names of two-,
// three- and four-byte characters, some unreferenced and some with
// several edges between one pair.
Graph graph_for_pieces() {
  Graph g = sample_graph();
  for (int i = 0; i < 300; ++i) {
    CallableNode n = sample_node(2000 + i, "pkg.\xC3\xA9t\xE2\x82\xAC\xF0\x9D\x94\x98" + std::to_string(i), 1);
    if (i % 5 == 0) n.unreferenced = Confidence::Low;
    add_callable(g, n);
    add_edge(g, sample_edge(2000 + i, 10, Via::direct(), 3 + i));
    // This gives every new node a second edge to the same target on the same line, of another
    // kind.
    add_edge(g, sample_edge(2000 + i, 10, Via::of(Via::Kind::Reference), 3 + i));
  }
  return g;
}

TEST(EmitGraph, PiecesJoinToTheWholeRenderingAndEndAtWholeCharacters) {
  const Graph g = graph_for_pieces();
  for (OutputFormat f : kAllFormats)
    for (bool loc : {false, true})
      for (size_t piece_bytes : {size_t{1}, size_t{100}, size_t{4096}, size_t{1} << 30}) {
        SCOPED_TRACE(std::string(to_text(f)) + (loc ? " with locations, " : ", ") + std::to_string(piece_bytes));
        std::string joined;
        size_t pieces = 0;
        Status s = emit_graph_in_pieces(g, f, NodeIdScheme::Short, loc, piece_bytes, [&](std::string& piece) {
          // Valid UTF-8 in every piece means no character is cut in two. With a size of 1 a
          // four-byte character still has to arrive whole, so the size is a target and not an
          // upper limit.
          EXPECT_TRUE(is_valid_utf8(piece));
          EXPECT_FALSE(piece.empty());
          joined += piece;
          ++pieces;
          return ok();
        });
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(joined, emit(g, f, NodeIdScheme::Short, loc));
        // More than 100 pieces at this size shows that the text really is split and not handed
        // over in one go.
        if (piece_bytes == 100) {
          EXPECT_GT(pieces, 100u);
        }
        // A limit that is never reached must give exactly one piece, with no empty one after it.
        if (piece_bytes == (size_t{1} << 30)) {
          EXPECT_EQ(pieces, 1u);
        }
      }
}

TEST(EmitGraph, PiecesStopAtTheFirstFailure) {
  const Graph g = graph_for_pieces();
  // The taker's own failure ends the rendering at once.
  size_t calls = 0;
  Status s = emit_graph_in_pieces(g, OutputFormat::Json, NodeIdScheme::Hash, false, 64, [&](std::string&) -> Status {
    ++calls;
    return Error("out of room");
  });
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().message(), "out of room");
  // A count of 1 proves that no further piece was offered after the error, and the message above
  // must be the taker's own, unchanged.
  EXPECT_EQ(calls, 1u);

  // A path that is not UTF-8 is written in pieces as in the whole document.
  std::string joined;
  // The small size makes it likely that escapes fall near a cut, and the joined text must still
  // equal the whole.
  s = emit_graph_in_pieces(graph_with_bad_path(), OutputFormat::Json, NodeIdScheme::Hash, false, 64,
                           [&](std::string& piece) {
                             joined += piece;
                             return ok();
                           });
  ASSERT_TRUE(s.has_value()) << s.error().message();
  Expected<std::string> whole = emit_graph(graph_with_bad_path(), OutputFormat::Json, NodeIdScheme::Hash, false);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(joined, *whole);
}

TEST(ParseOutputFormat, ExactNamesOnly) {
  EXPECT_EQ(*parse_output_format("mermaid"), OutputFormat::Mermaid);
  EXPECT_EQ(*parse_output_format("json"), OutputFormat::Json);
  EXPECT_EQ(*parse_output_format("dot"), OutputFormat::Dot);
  EXPECT_EQ(*parse_output_format("graphml"), OutputFormat::Graphml);
  struct Case {
    const char* in;
    const char* message;
  } bad[] = {
      {"svg", R"(rollup_format must be 'mermaid', 'json', 'dot' or 'graphml', got "svg")"},
      {"JSON", R"(rollup_format must be 'mermaid', 'json', 'dot' or 'graphml', got "JSON")"},
      {"", R"(rollup_format must be 'mermaid', 'json', 'dot' or 'graphml', got "")"},
      {"dot\n", R"(rollup_format must be 'mermaid', 'json', 'dot' or 'graphml', got "dot\n")"},
  };
  for (const Case& c : bad) {
    Expected<OutputFormat> r = parse_output_format(c.in);
    ASSERT_FALSE(r.has_value()) << c.in;
    EXPECT_EQ(r.error().message(), c.message);
  }
  // Parsing must undo `to_text`, so renaming a format on one side only fails here.
  for (OutputFormat f : kAllFormats) EXPECT_EQ(*parse_output_format(to_text(f)), f);
}

}  // namespace
}  // namespace vux
