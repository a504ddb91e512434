/*
 * Checks how base types and attributes are read off declarations, both from parsed sources and
 * from bare clause text. Parsed keeps a source together with its syntax tree, and its find() picks
 * the declaration node that goes to the extraction functions along with that same text. A node is
 * only usable while its Parsed object lives, because the object owns the tree. Expected lists are
 * compared in order, so a row fixes the sequence of the results as well as their content.
 */
#include "lang/kit/attrs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang/node_text.h"
#include "lang/parser.h"

namespace vux {
namespace {

using Texts = std::vector<std::string>;

// Nodes returned by find() point into the tree held here, so the object has to stay in scope for
// as long as they are used.
struct Parsed {
  std::string text;
  ParsedSource parsed;

  Parsed(std::string_view language, std::string source) : text(std::move(source)) {
    // Static, so the registry is built once, on first use, and shared by the rows that follow.
    static const PluginRegistry registry = all_plugins();
    // Parses the member and not `source`, which has been moved from by now; the byte offsets of
    // the nodes then refer to `text`.
    auto p = parse_source(registry, language, text);
    // GoogleTest's fatal ASSERT macros cannot be used in a constructor, hence a plain expectation
    // plus a guard before the optional is dereferenced.
    EXPECT_TRUE(p.has_value());
    if (p) parsed = std::move(*p);
  }

  // The n-th node (0-based, preorder) of the kind.
  TSNode find(std::string_view kind, int n = 0) const {
    std::vector<TSNode> stack{ts_tree_root_node(parsed.tree.get())};
    while (!stack.empty()) {
      TSNode node = stack.back();
      stack.pop_back();
      // The count drops only at nodes of the wanted kind, since `&&` stops early at others. With n
      // = 1 the first match compares 1 with 0 and leaves n at 0, and the second match is returned.
      if (node_kind(node) == kind && n-- == 0) return node;
      // Children are pushed last to first so that the first is popped next, which gives source
      // order. Testing before the decrement keeps the unsigned index from wrapping when a node has
      // no children.
      for (uint32_t i = ts_node_child_count(node); i-- > 0;) stack.push_back(ts_node_child(node, i));
    }
    // Some node has to be returned, so the root stands in after the failure is recorded.
    ADD_FAILURE() << "no " << kind << " in " << text;
    return ts_tree_root_node(parsed.tree.get());
  }
};

// The node kind is part of each row because grammars name a class differently, such as
// `class_definition` in Python and `class_specifier` in C++. What is no named base yields nothing:
// `metaclass=M`, `*bases` and Python's `object`. A leading `::` is dropped, so `::testing::Test`
// expects `testing::Test`.
TEST(BaseTypes, ClassDeclarations) {
  struct Case {
    std::string_view language;
    std::string text;
    std::string_view class_kind;
    Texts bases;
  } cases[] = {
      {"python", "class A(B, metaclass=M):\n    pass\n", "class_definition", {"B"}},
      {"python", "class A(object):\n    pass\n", "class_definition", {}},
      {"python", "class A(Generic[T]):\n    pass\n", "class_definition", {"Generic[T]"}},
      {"python", "class A:\n    pass\n", "class_definition", {}},
      {"python", "class A(*bases):\n    pass\n", "class_definition", {}},
      {"cpp", "class A : public B, private C<int> {};\n", "class_specifier", {"B", "C<int>"}},
      {"cpp", "class A : virtual public B {};\n", "class_specifier", {"B"}},
      {"cpp", "class A : public ::testing::Test {};\n", "class_specifier", {"testing::Test"}},
      // Keywords go only as whole words.
      {"cpp", "class A : publicApi, virtualBase {};\n", "class_specifier", {"publicApi", "virtualBase"}},
      {"java", "class A extends B implements I, J {}\n", "class_declaration", {"B", "I", "J"}},
      {"java", "class A implements Map<K, V> {}\n", "class_declaration", {"Map<K, V>"}},
      {"javascript", "class A extends Base {}\n", "class_declaration", {"Base"}},
      // A heritage clause read whole still yields every base.
      {"typescript", "class A extends Base implements I1, I2 {}\n", "class_declaration",
       {"Base", "I1", "I2"}},
      {"typescript", "class A implements I1 {}\n", "class_declaration", {"I1"}},
      {"csharp", "class A : B, IDisposable {}\n", "class_declaration", {"B", "IDisposable"}},
      // Type arguments keep their base whatever they hold.
      {"java", "class F extends Walker<Integer, Class<?>> {}\n", "class_declaration",
       {"Walker<Integer, Class<?>>"}},
      {"csharp", "class A : Base<int?>, IList<string> {}\n", "class_declaration", {"Base<int?>", "IList<string>"}},
      {"typescript", "class A extends Base<string | null> {}\n", "class_declaration", {"Base<string | null>"}},
  };
  for (const auto& c : cases) {
    Parsed p(c.language, c.text);
    EXPECT_EQ(extract_base_types(p.find(c.class_kind), p.text), c.bases) << c.language << ": " << c.text;
  }
}

// A part that does not read as a type name is dropped without losing its neighbours: `x = 1,
// *rest, 9lives, ok` still yields `ok`. Repeats are kept once. For surplus closing marks, `[X]]]`
// has one opening and three closing, so two go and `[X]` yields `X`.
TEST(BaseTypes, ClauseTexts) {
  struct Case {
    std::string_view text;
    Texts bases;
  } cases[] = {
      {"Map <K, V>", {}},  // a space before the generic arguments
      {"Map<K, V>", {"Map<K, V>"}},
      {"(A, B)", {"A", "B"}},
      {"(Generic[T]))", {"Generic[T]"}},
      {": public Base", {"Base"}},
      {"extends Foo", {"Foo"}},
      {"A, , B,", {"A", "B"}},
      {"A, A", {"A"}},
      {"class, struct, where, object, Object", {}},
      {"x = 1, *rest, 9lives, ok", {"ok"}},
      {"Ns::Base, Ns.Other, Über", {"Ns::Base", "Ns.Other", "Über"}},
      {"A<T extends B>", {"A<T extends B>"}},
      {"Base implements I", {"Base", "I"}},
      // Closing marks are dropped from the end only while they outnumber the
      // opening ones, whatever their kind.
      {"(A[B]))", {"A[B]"}},
      {"(A, B) )", {"A", "B"}},
      {"[X]]]", {"X"}},
      {"<A<B>>>", {"A<B>"}},
      {"(A<B>)>", {"A<B>"}},
      {"(A[B]>", {"A[B]"}},
      {"(A<B)>)", {}},
      {"(", {}},
      {"))", {}},
      // Inside type arguments any text is an argument: wildcards, bounds,
      // projections, nullable and function types, a line break.
      {"Walker<Integer, Class<?>>", {"Walker<Integer, Class<?>>"}},
      {"A<? extends T>, B<? super T>", {"A<? extends T>", "B<? super T>"}},
      {"List<*>, Map<in K, out V>", {"List<*>", "Map<in K, out V>"}},
      {"Base[List[_]], Base[Option[?]], Base[_ <: T]", {"Base[List[_]]", "Base[Option[?]]", "Base[_ <: T]"}},
      {"F[A => B], G<() -> Unit>", {"F[A => B]", "G<() -> Unit>"}},
      {"Base<int?>, Base<A | B>", {"Base<int?>", "Base<A | B>"}},
      {"Pair<A,\n    B>", {"Pair<A,\n    B>"}},
      // Outside them the text must still read as a type's name: a
      // keyword argument, a call, a nullable mark, an unmatched ')' in the
      // arguments.
      {"metaclass=Meta[T], with_meta(M, B), Foo?, a-b", {}},
      {"Base<T> = x, Base<T>?", {}},
      {"A<B)", {}},
      {"A<(B)>", {"A<(B)>"}},
  };
  for (const auto& c : cases) {
    // A new list for each row, so that no result depends on an earlier row.
    Texts out;
    parse_base_clause(c.text, out);
    EXPECT_EQ(out, c.bases) << c.text;
  }
  Texts out;
  // A name of 128 bytes is kept and one of 129 is dropped. This stands outside the table because
  // its text is built at run time, and a view in a row would outlive the temporary string.
  parse_base_clause(std::string(128, 'a') + ", " + std::string(129, 'b'), out);
  EXPECT_EQ(out, Texts{std::string(128, 'a')});
}

// Leading keywords go one after another with the blanks around them, so `virtual   public`
// vanishes whole and `implements` alone leaves an empty text. An underscore continues a word,
// which is why `private_impl` stays.
TEST(BaseTypes, KeywordsStripOnlyAsWholeWords) {
  struct Case {
    std::string_view text, stripped;
  } cases[] = {
      {"public Base", "Base"},         {"  virtual   public\tBase ", "Base"},
      {"extends Foo", "Foo"},          {"implements", ""},
      {"publicApi", "publicApi"},      {"extendsFoo", "extendsFoo"},
      {"private_impl", "private_impl"}, {"protected Base2", "Base2"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_base_clause_keywords(c.text), c.stripped) << c.text;
}

// With the last argument false only the declaration's own children count. The C# row expects one
// entry for each attribute, without brackets, even where one list holds two.
TEST(Attributes, OwnChildren) {
  struct Case {
    std::string_view language;
    std::string text;
    std::string_view decl_kind;
    Texts attributes;
  } cases[] = {
      {"java", "class A { @Override @GetMapping(\"/x\") public void m() {} }\n",
       "method_declaration", {"@Override", "@GetMapping(\"/x\")"}},
      {"csharp", "[Serializable, Obsolete(\"x\")] [Route(\"/a\")] class A {}\n", "class_declaration",
       {"Serializable", "Obsolete(\"x\")", "Route(\"/a\")"}},
      // An attribute list without attribute children counts whole.
      {"php", "<?php\nclass C {\n  #[Route(\"/a\")]\n  public function f() {}\n}\n",
       "method_declaration", {"#[Route(\"/a\")]"}},
      {"rust", "struct S;\n", "struct_item", {}},
  };
  for (const auto& c : cases) {
    Parsed p(c.language, c.text);
    EXPECT_EQ(extract_attributes(p.find(c.decl_kind), p.text, false), c.attributes)
        << c.language << ": " << c.text;
  }
}

TEST(Attributes, PrecedingSiblingsInSourceOrder) {
  Parsed p("typescript", "class A { @X other() {} @A @B m() {} @C @C n() {} }\n");
  // Index 1 is `m`, since `other` is the first method. Its `@X` must not reach `m`: the walk back
  // over the siblings ends at the first one that is no attribute.
  TSNode m = p.find("method_definition", 1);
  // The extra parentheses keep the preprocessor from splitting the macro's arguments at the comma
  // inside the braces.
  EXPECT_EQ(extract_attributes(m, p.text, true), (Texts{"@A", "@B"}));
  EXPECT_EQ(extract_attributes(m, p.text, false), Texts{});
  // The same decorator twice is kept once.
  EXPECT_EQ(extract_attributes(p.find("method_definition", 2), p.text, true), Texts{"@C"});

  // A walker that has the siblings at hand gets the same answer.
  TSNode body = p.find("class_body");
  // Gathers everything ahead of `m` in source order, including `@X` and `other`, so the overload
  // must itself stop at the nearest sibling that is no attribute.
  std::vector<TSNode> before;
  for (uint32_t i = 0; i < ts_node_named_child_count(body); ++i) {
    TSNode c = ts_node_named_child(body, i);
    if (ts_node_eq(c, m)) break;
    before.push_back(c);
  }
  EXPECT_EQ(extract_attributes(m, p.text, std::span<const TSNode>(before)), (Texts{"@A", "@B"}));
}

TEST(Attributes, OwnChildrenComeBeforeSiblings) {
  // A java method's own modifiers come first; the sibling walk stops at the
  // field that is no attribute.
  Parsed p("java", "class A { int f; @Deprecated void m() {} }\n");
  EXPECT_EQ(extract_attributes(p.find("method_declaration"), p.text, true), Texts{"@Deprecated"});
}

// The limit counts the whole attribute text and includes 512: three bytes of `@D(`, 508 of filler
// and one closing parenthesis.
TEST(Attributes, TextLengthLimit) {
  std::string ok = "@D(" + std::string(508, 'x') + ")";        // 512 bytes
  std::string too_long = "@E(" + std::string(509, 'x') + ")";  // 513 bytes
  // Fatal checks, so that an edit to the strings cannot quietly move the test off the boundary.
  ASSERT_EQ(ok.size(), 512u);
  ASSERT_EQ(too_long.size(), 513u);
  // The overlong annotation comes first to show that skipping it does not end the collection.
  Parsed p("java", "class A { " + too_long + " " + ok + " void m() {} }\n");
  EXPECT_EQ(extract_attributes(p.find("method_declaration"), p.text, false), Texts{ok});
}

}  // namespace
}  // namespace vux
