/*
 * Checks the helpers that read text, names and fields out of syntax trees, and the string helpers
 * that work on signatures and names. The string tests compare literal inputs with literal results.
 * The tree tests go through parse, which returns a tree together with the source it was made from,
 * because a node holds only positions and needs that same source to give its text. find_kind then
 * picks the node to ask about. The field lookup has no literal results: the tree-sitter runtime's
 * own lookup supplies the expected answer.
 */
#include "lang/node_text.h"

#include <gtest/gtest.h>

#include "lang/kit/tree_walk.h"
#include "lang/parser.h"

namespace vux {
namespace {

// Each row pairs a raw declaration with its one-line form. A body goes with its opening brace, so
// "{ body }" leaves nothing, and a trailing "=" goes too. Colons are the delicate part: "class
// A:\n    def f(self):\n        pass" keeps its first colon and is cut at the second, while "x =
// lambda: 1" stays whole.
TEST(NormalizeSignature, Cases) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"fn main() { run(); }", "fn main()"},
      {"def f(x: int) -> Dict[str, int]:\n    return x", "def f(x: int) -> Dict[str, int]"},
      {"class A:\n    def f(self):\n        pass", "class A: def f(self)"},
      {"std::vector<int> Foo::bar(int x) const {", "std::vector<int> Foo::bar(int x) const"},
      {"x = lambda: 1", "x = lambda: 1"},
      {"{ body }", ""},
      {"a:=", "a:"},
      {"", ""},
      {"def g(a,\n      b):\r\n  pass", "def g(a, b)"},
      {"int   f ( void )\n{\n}", "int f ( void )"},
      {"def f(self): return 1", "def f(self)"},
      {"f(x):", "f(x)"},                 // a colon at the very end never cuts
      {"f(x): :y", "f(x): :y"},          // the rest after blanks starts with ':'
      {"f(x) : \n  body", "f(x)"},
      // White space of any script is collapsed and trimmed like ASCII's.
      {"\u00a0def  f(a,\u3000b):\n  pass", "def f(a, b)"},
      {"def f(\u00e9t\u00e9)\u2003{\u00a0", "def f(\u00e9t\u00e9)"},
      {"\t\r\n  \u00a0", ""},
      {"a  =  b =", "a = b"},
      {"f(x) :: \n  body", "f(x)"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_signature(c.in), c.out) << c.in;
}

TEST(NameHelpers, Separators) {
  // The result is the byte offset of the separator's first colon: in "a::b::c" the pairs start at
  // 1 and 4.
  EXPECT_EQ(find_first_path_separator("a::b::c"), 1u);
  EXPECT_EQ(find_last_path_separator("a::b::c"), 4u);
  EXPECT_FALSE(find_first_path_separator("abc").has_value());
  EXPECT_FALSE(find_last_path_separator("abc").has_value());
  // Offset 0 is a real answer here, so callers must test for a value and not for zero.
  EXPECT_EQ(find_first_path_separator("::"), 0u);
  EXPECT_EQ(find_last_path_separator("::"), 0u);
}

TEST(NameHelpers, NameTests) {
  // The bytes are UTF-8 for an accented capital E and then its small form, so the test must decode
  // the first character, not look at one byte.
  EXPECT_TRUE(starts_uppercase("\xc3\x89t\xc3\xa9"));
  EXPECT_FALSE(starts_uppercase("\xc3\xa9t\xc3\xa9"));
  EXPECT_FALSE(starts_uppercase(""));

  // Leading underscores make a name private unless it also ends in two, as "__init__" does. The
  // bare "__" counts as public and the bare "_" as private.
  struct Vis {
    const char* name;
    Visibility vis;
  } vis[] = {{"__init__", Visibility::Public}, {"__secret", Visibility::Private},
             {"_x", Visibility::Private},       {"plain", Visibility::Public},
             {"__", Visibility::Public},        {"_", Visibility::Private},
             {"", Visibility::Public}};
  for (const auto& v : vis) EXPECT_EQ(python_name_visibility(v.name), v.vis) << v.name;

  // The rows on either side of the length limit fix it at 100 characters: 100 pass, 101 fail.
  struct Elixir {
    std::string name;
    bool ok;
  } ex[] = {{"valid?", true}, {"save!", true},      {"_", false},
            {"Upper", false}, {std::string(101, 'a'), false}, {std::string(100, 'a'), true},
            {"a-b", false},   {"", false},           {"_x1", true}};
  for (const auto& e : ex) EXPECT_EQ(elixir_name_valid(e.name), e.ok) << e.name;

  // Without a separator in the name, both name results are the whole input and the kind passed in
  // comes back unchanged.
  auto [a, b, k] = callable_name_and_kind("f", CallableFactKind::Constructor);
  EXPECT_EQ(a, "f");
  EXPECT_EQ(b, "f");
  EXPECT_EQ(k, CallableFactKind::Constructor);
}

TEST(NameHelpers, SignaturePieces) {
  // "int" and "void" vanish but leave their array suffix as a piece, while "x[2]" stays whole.
  // Runs of blanks give no empty pieces.
  SignaturePieces it("int[4]  char*  x[2] void[3]");
  std::vector<std::string_view> got;
  while (auto p = next_signature_piece(it)) got.push_back(*p);
  EXPECT_EQ(got, (std::vector<std::string_view>{"[4]", "char*", "x[2]", "[3]"}));
  SignaturePieces empty("");
  EXPECT_FALSE(next_signature_piece(empty).has_value());
}

// Nodes from root() point into the tree, so they are valid only while this object lives.
struct Parsed {
  ParsedSource parsed;
  std::string source;
  TSNode root() const { return ts_tree_root_node(parsed.tree.get()); }
};

// The registry is built on the first call and shared by later ones. The source is moved into the
// result only after parsing has read it.
Parsed parse(const char* lang, std::string source) {
  static PluginRegistry r = all_plugins();
  auto p = parse_source(r, lang, source);
  EXPECT_TRUE(p.has_value());
  return Parsed{std::move(*p), std::move(source)};
}

// First node of the given kind in preorder.
std::optional<TSNode> find_kind(TSNode n, std::string_view kind) {
  // The node itself is tested before its children, so of two nested matches the outer one is
  // returned.
  if (node_kind(n) == kind) return n;
  for (uint32_t i = 0; i < ts_node_child_count(n); ++i)
    if (auto f = find_kind(ts_node_child(n, i), kind)) return f;
  return std::nullopt;
}

TEST(NodeText, Forms) {
  // A python string "'x'" wrapped as the text "'x'"" gives x / 'x'.
  Parsed p = parse("python", "v = \"'x'\"\n");
  auto s = find_kind(p.root(), "string");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(node_text(p.source, *s), "\"'x'\"");
  // Unquoting strips both layers of quotes, whereas the two trimming forms below take off only the
  // outer double quotes.
  EXPECT_EQ(node_text_unquoted(p.source, *s), "x");
  EXPECT_EQ(node_text_trim_quotes(p.source, *s), "'x'");
  EXPECT_EQ(node_text_trim_dquote(p.source, *s), "'x'");
  EXPECT_EQ(unknown_name(), "<unknown>");
  // Lines count from 1. The final line break puts the root's end at the start of the second line,
  // hence 2 for a one-line source.
  EXPECT_EQ(node_line_span(p.root()), (std::pair<uint32_t, uint32_t>{1, 2}));

  // Invalid UTF-8 reads as empty in every form.
  Parsed bad = parse("python", "v = \"\xff\"\n");
  auto bs = find_kind(bad.root(), "string");
  ASSERT_TRUE(bs.has_value());
  // The node's text includes its valid quotes too, so an empty result means the whole text is
  // refused, not just the bad byte.
  EXPECT_EQ(node_text(bad.source, *bs), "");
  EXPECT_EQ(node_text_owned(bad.source, *bs), "");
  EXPECT_EQ(node_text_trimmed(bad.source, *bs), "");
}

TEST(NodeText, PythonDottedNames) {
  Parsed p = parse("python", "class A:\n    x = 1\n");
  auto cls = find_kind(p.root(), "class_definition");
  auto name = python_dotted_name(child_by_field(*cls, "name"), p.source);
  EXPECT_EQ(name, "A");

  // Both statements are dotted, but only the one whose last part is capitalised gives a name, and
  // that name drops the "m." prefix.
  Parsed attr = parse("python", "m.Base\nm.base\n");
  std::vector<std::optional<std::string>> got;
  for (TSNode st : ChildLister::list(attr.root(), true))
    got.push_back(python_dotted_name(ts_node_named_child(st, 0), attr.source));
  EXPECT_EQ(got, (std::vector<std::optional<std::string>>{"Base", std::nullopt}));
}

// The field ids kept per thread answer as the grammar does: every field
// name of four grammars (one name numbered apart in each), asked of every
// node of each in turn, as texts made afresh, with a name no grammar has
// and one too long to keep.
TEST(NodeText, ChildByFieldAnswersAsTheGrammar) {
  const std::vector<Parsed> trees = [] {
    std::vector<Parsed> out;
    out.push_back(parse("python", "class A(B):\n    def f(self, x=1):\n        return g(x)[0]\n"));
    out.push_back(parse("java", "class A extends B { int f(int x) { return g(x); } }\n"));
    out.push_back(parse("go", "package p\nfunc (r T) F(x int) int { return g(x) }\n"));
    out.push_back(parse("javascript", "class A extends B { f(x) { return this.g(x, y => y + 1); } }\n"));
    return out;
  }();
  size_t compared = 0, found = 0;
  // The second round returns to each grammar after the others have been asked, so an id kept for
  // one language must not answer for another.
  for (int round = 0; round < 2; ++round)
    for (const Parsed& t : trees) {
      const TSLanguage* language = ts_tree_language(t.parsed.tree.get());
      std::vector<std::string> fields{"no_such_field", std::string(40, 'f')};
      // Field ids start at 1, since 0 stands for no field, so the bound is inclusive.
      for (uint32_t id = 1; id <= ts_language_field_count(language); ++id)
        fields.emplace_back(ts_language_field_name_for_id(language, static_cast<TSFieldId>(id)));
      for_each_node(t.root(), [&](TSNode node) {
        for (const std::string& f : fields) {
          const std::string asked = f;  // a text of its own each time
          TSNode got = child_by_field(node, asked);
          TSNode want = ts_node_child_by_field_name(node, f.data(), static_cast<uint32_t>(f.size()));
          // A failed assertion here leaves only the lambda, so the walk goes on to the next node.
          ASSERT_EQ(ts_node_is_null(got), ts_node_is_null(want)) << f;
          if (!ts_node_is_null(want)) {
            EXPECT_TRUE(ts_node_eq(got, want)) << f;
            ++found;
          }
          ++compared;
        }
      });
    }
  // Two null answers also agree, so these floors make sure that real fields were found and that
  // the loops did run.
  EXPECT_GT(found, 40u);
  EXPECT_GT(compared, 2000u);
}

// The version line before the namespace must not be taken for it, and a file with that line alone
// has no namespace.
TEST(NodeText, SmithyNamespace) {
  Parsed s = parse("smithy", "$version: \"2\"\nnamespace example.weather\n\nservice Weather {}\n");
  EXPECT_EQ(smithy_namespace(s.root(), s.source), "example.weather");
  Parsed none = parse("smithy", "$version: \"2\"\n");
  EXPECT_FALSE(smithy_namespace(none.root(), none.source).has_value());
}

}  // namespace
}  // namespace vux
