/*
 * Checks the GraphML writer by comparing its text with expected XML, either byte for byte or by
 * searching for fragments. Graphs built by hand or taken from the sample helpers go through
 * render(), which runs a GraphmlFormatter with a chosen id scheme and location switch. The
 * whole-document tests put their expectation together from shared constants in output order: head,
 * optional weight and site keys, graph opening, nodes, edges, tail. The last two tests cover
 * escaping, first on append_graphml_text directly and then through a full render.
 */
#include "format/graphml.h"

#include <gtest/gtest.h>

#include "sample_graph.h"

namespace vux {
namespace {

using namespace std::literals;
using testing::sample_edge;
using testing::sample_file;
using testing::sample_graph;
using testing::sample_node;

// EXPECT_TRUE is used because ASSERT_TRUE cannot appear in a function that returns a value. After
// a failed format, whatever text out holds is still returned and compared.
std::string render(const Graph& g, NodeIdScheme scheme = NodeIdScheme::Hash, bool locations = false) {
  std::string out;
  EXPECT_TRUE(GraphmlFormatter(scheme, locations).format(g, out).has_value());
  return out;
}

// These five declarations are expected even for an empty graph, unlike the weight and site keys
// below, which depend on the content.
constexpr std::string_view kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n"
    "  <key id=\"label\" for=\"node\" attr.name=\"label\" attr.type=\"string\"/>\n"
    "  <key id=\"lang\" for=\"node\" attr.name=\"language\" attr.type=\"string\"/>\n"
    "  <key id=\"unreferenced\" for=\"node\" attr.name=\"unreferenced\" attr.type=\"string\"/>\n"
    "  <key id=\"framework_entry\" for=\"node\" attr.name=\"framework_entry\" attr.type=\"string\"/>\n"
    "  <key id=\"via\" for=\"edge\" attr.name=\"via\" attr.type=\"string\"/>\n";
constexpr std::string_view kWeightKey =
    "  <key id=\"weight\" for=\"edge\" attr.name=\"weight\" attr.type=\"int\"/>\n";
constexpr std::string_view kSiteKeys =
    "  <key id=\"site_file\" for=\"edge\" attr.name=\"site_file\" attr.type=\"string\"/>\n"
    "  <key id=\"site_line\" for=\"edge\" attr.name=\"site_line\" attr.type=\"int\"/>\n";
constexpr std::string_view kGraphOpen = "  <graph id=\"G\" edgedefault=\"directed\">\n";
constexpr std::string_view kTail = "  </graph>\n</graphml>\n";

TEST(Graphml, EmptyGraph) {
  std::string expected(kHead);
  expected += kGraphOpen;
  expected += kTail;
  EXPECT_EQ(render(Graph{}), expected);
  // Turning locations on adds no site keys here, because there is no edge with a call site to
  // describe.
  EXPECT_EQ(render(Graph{}, NodeIdScheme::Short, true), expected);
}

// Node elements of the sample graph with the given ids, in map order.
std::string sample_nodes(const std::vector<std::string>& id) {
  // Builds one node from id[i]; the index is not checked, so the vector must hold at least eight
  // ids. Label and extra go in exactly as given, which is why the angle brackets in the second
  // label are already written as entities.
  auto node = [&](int i, std::string_view label, std::string_view lang, std::string_view extra = "") {
    std::string s = "    <node id=\"" + id[i] + "\">\n      <data key=\"label\">" + std::string(label) +
                    "</data>\n      <data key=\"lang\">" + std::string(lang) + "</data>\n";
    s += extra;
    s += "    </node>\n";
    return s;
  };
  // In the flask node framework_entry comes before unreferenced, though the head declares the two
  // keys the other way round.
  return node(0, "app.main", "python") +
         node(1, "app.helper&lt;T&gt;", "python", "      <data key=\"unreferenced\">medium</data>\n") +
         node(2, "os.path.join", "python") + node(3, "requests.get", "python") +
         node(4, "flask:route /", "python",
              "      <data key=\"framework_entry\">network</data>\n"
              "      <data key=\"unreferenced\">low</data>\n") +
         node(5, "pkg.mod", "python") + node(6, "native_add", "c") + node(7, "Svc.Get", "python");
}

TEST(Graphml, SampleGraphHashIdsWithoutLocations) {
  std::string expected(kHead);
  expected += kWeightKey;
  expected += kGraphOpen;
  expected += sample_nodes({"na", "nb", "nc", "nd", "ne", "nf", "ng", "nh"});
  // Repeated pairs of caller and callee stay separate edges: e0 and e1 read the same here because
  // their lines, 5 and 9, are not shown. Direct calls carry no via element, and weight shows only
  // on e9. The target n2r of e11 matches no node element, so an edge may point outside the node
  // list.
  expected +=
      "    <edge id=\"e0\" source=\"na\" target=\"nb\"/>\n"
      "    <edge id=\"e1\" source=\"na\" target=\"nb\"/>\n"
      "    <edge id=\"e2\" source=\"na\" target=\"nb\"><data key=\"via\">dynamic</data></edge>\n"
      "    <edge id=\"e3\" source=\"na\" target=\"nc\"><data key=\"via\">stdlib</data></edge>\n"
      "    <edge id=\"e4\" source=\"na\" target=\"nd\"><data key=\"via\">external</data></edge>\n"
      "    <edge id=\"e5\" source=\"na\" target=\"nd\"><data key=\"via\">external</data></edge>\n"
      "    <edge id=\"e6\" source=\"ne\" target=\"na\"><data key=\"via\">framework-entry</data></edge>\n"
      "    <edge id=\"e7\" source=\"na\" target=\"ng\"><data key=\"via\">ffi</data></edge>\n"
      "    <edge id=\"e8\" source=\"ng\" target=\"nh\"><data key=\"via\">descriptor</data></edge>\n"
      "    <edge id=\"e9\" source=\"nf\" target=\"na\"><data key=\"weight\">5</data></edge>\n"
      "    <edge id=\"e10\" source=\"na\" target=\"nh\"><data key=\"via\">reference</data></edge>\n"
      "    <edge id=\"e11\" source=\"na\" target=\"n2r\"/>\n";
  expected += kTail;
  EXPECT_EQ(render(sample_graph()), expected);
}

TEST(Graphml, SampleGraphShortIdsWithLocations) {
  auto site = [](std::string_view file, int line) {
    return "<data key=\"site_file\">" + std::string(file) + "</data><data key=\"site_line\">" +
           std::to_string(line) + "</data>";
  };
  const std::string app = "src/app.py";
  std::string expected(kHead);
  expected += kWeightKey;
  expected += kSiteKeys;
  expected += kGraphOpen;
  // Short ids number the nodes from zero in map order, so na becomes n0 and nh becomes n7.
  expected += sample_nodes({"n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7"});
  // site_file follows the calling end: e7 into native_add shows src/app.py, while e8 out of it
  // shows src/add.c. Edges e6 and e9 have no site data even with locations on. The target n2r of
  // e11 has no position to number, so its id is the same as under the hash scheme.
  expected +=
      "    <edge id=\"e0\" source=\"n0\" target=\"n1\">" + site(app, 5) + "</edge>\n"
      "    <edge id=\"e1\" source=\"n0\" target=\"n1\">" + site(app, 9) + "</edge>\n"
      "    <edge id=\"e2\" source=\"n0\" target=\"n1\"><data key=\"via\">dynamic</data>" + site(app, 9) + "</edge>\n"
      "    <edge id=\"e3\" source=\"n0\" target=\"n2\"><data key=\"via\">stdlib</data>" + site(app, 6) + "</edge>\n"
      "    <edge id=\"e4\" source=\"n0\" target=\"n3\"><data key=\"via\">external</data>" + site(app, 7) + "</edge>\n"
      "    <edge id=\"e5\" source=\"n0\" target=\"n3\"><data key=\"via\">external</data>" + site(app, 12) + "</edge>\n"
      "    <edge id=\"e6\" source=\"n4\" target=\"n0\"><data key=\"via\">framework-entry</data></edge>\n"
      "    <edge id=\"e7\" source=\"n0\" target=\"n6\"><data key=\"via\">ffi</data>" + site(app, 20) + "</edge>\n"
      "    <edge id=\"e8\" source=\"n6\" target=\"n7\"><data key=\"via\">descriptor</data>" + site("src/add.c", 3) + "</edge>\n"
      "    <edge id=\"e9\" source=\"n5\" target=\"n0\"><data key=\"weight\">5</data></edge>\n"
      "    <edge id=\"e10\" source=\"n0\" target=\"n7\"><data key=\"via\">reference</data>" + site(app, 30) + "</edge>\n"
      "    <edge id=\"e11\" source=\"n0\" target=\"n2r\">" + site(app, 40) + "</edge>\n";
  expected += kTail;
  EXPECT_EQ(render(sample_graph(), NodeIdScheme::Short, true), expected);
}

TEST(Graphml, KeysDeclaredOnlyWhenUsed) {
  Graph g;
  add_file(g, sample_file(1, "a.py", "python"));
  CallableNode entry = sample_node(1, "entry", 1);
  entry.synthetic = true;
  add_callable(g, entry);
  add_callable(g, sample_node(2, "f", 1));
  add_edge(g, sample_edge(1, 2, Via::of(Via::Kind::Framework, "x"), 3));

  // Locations on, but the only caller is synthetic: no site keys.
  std::string out = render(g, NodeIdScheme::Hash, true);
  EXPECT_EQ(out.find("site_file"), std::string::npos);
  EXPECT_EQ(out.find("\"weight\""), std::string::npos);

  // The last argument is the weight, and 3 is enough to bring in the weight key that the first
  // render lacked.
  add_edge(g, sample_edge(2, 1, Via::direct(), 4, 3));
  out = render(g);
  EXPECT_NE(out.find(kWeightKey), std::string::npos);
  EXPECT_NE(out.find("<edge id=\"e0\" source=\"n1\" target=\"n2\"><data key=\"via\">framework-entry</data></edge>"),
            std::string::npos);
  EXPECT_NE(out.find("<edge id=\"e1\" source=\"n2\" target=\"n1\"><data key=\"weight\">3</data></edge>"),
            std::string::npos);
}

TEST(Graphml, TextEscapes) {
  // String views let the NUL case keep its full length; without the sv suffix its text would end
  // at the zero byte. Control characters map to U+2400 plus the code: 0x1B gives U+241B, which is
  // E2 90 9B in UTF-8. DEL and the C1 control become decimal references instead, so 0x7F is 127
  // and U+009B is 155.
  struct Case {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"O'Brien", "O'Brien"},
      {"a\"&<>", "a&quot;&amp;&lt;&gt;"},
      // What XML cannot hold shows as its control picture: U+2400 + code.
      {"nul\0x"sv, "nul\xE2\x90\x80" "x"},
      {"esc\x1b[0m", "esc\xE2\x90\x9B[0m"},
      {"\x01\x1f", "\xE2\x90\x81\xE2\x90\x9F"},
      {"\t\n\r", "\t\n&#13;"},  // a bare carriage return would read back as a line feed
      {"del\x7f c1\xC2\x9B", "del&#127; c1&#155;"},
      {"\xEF\xBF\xBE|\xEF\xBF\xBF", "\xEF\xBF\xBD|\xEF\xBF\xBD"},  // U+FFFE, U+FFFF
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"\xEF\xBF\xBC", "\xEF\xBF\xBC"},
      {"bad\xC0", "bad\xEF\xBF\xBD"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    std::string out;
    append_graphml_text(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

TEST(Graphml, SitePathsAreEscaped) {
  Graph g;
  add_file(g, sample_file(1, "a&b/<c>\xFF.py", "python"));
  add_callable(g, sample_node(1, "f", 1, "py\"thon"));
  // A call from node 1 to itself is enough to get a site, whose file is the one added above. Its
  // path mixes markup characters with a byte that is not UTF-8, so one lookup covers both kinds of
  // replacement.
  add_edge(g, sample_edge(1, 1, Via::direct(), 2));
  std::string out = render(g, NodeIdScheme::Short, true);
  EXPECT_NE(out.find("<data key=\"site_file\">a&amp;b/&lt;c&gt;\xEF\xBF\xBD.py</data>"), std::string::npos);
  EXPECT_NE(out.find("<data key=\"lang\">py&quot;thon</data>"), std::string::npos);
}

}  // namespace
}  // namespace vux
