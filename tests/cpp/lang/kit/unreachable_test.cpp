#include "lang/kit/unreachable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lang/language.h"
#include "lang/parser.h"

namespace vux {
namespace {

// The flow rules of a language's spec.
const FlowRules& flow_of(std::string_view language) { return language_spec(language)->flow_rules(); }

// Regions as readable texts, so that a failure shows what differs.
std::string describe(const UnreachableRegion& r) {
  return r.reason + " lines " + std::to_string(r.start_line) + "-" + std::to_string(r.end_line) +
         " bytes " + std::to_string(r.start_byte) + "-" + std::to_string(r.end_byte);
}

// Parses the text and returns one description per region, in the order the finder gives them, so a
// comparison with the result also checks order and count.
std::vector<std::string> regions(std::string_view language, const std::string& text,
                                 const FlowRules& rules) {
  // Built on the first call and kept for later ones, so the table-driven tests do not rebuild the
  // plugins for each row.
  static const PluginRegistry registry = all_plugins();
  auto parsed = parse_source(registry, language, text);
  EXPECT_TRUE(parsed.has_value());
  // EXPECT records a failure but does not leave the function, so this return keeps the loop from
  // dereferencing an empty result. A test that expects no regions still fails, through the
  // expectation above.
  if (!parsed) return {};
  std::vector<std::string> out;
  for (const auto& r : find_unreachable_regions(parsed->tree.get(), rules)) out.push_back(describe(r));
  return out;
}

// The region from the start of `first` to the end of `last`, both found in
// `text`, with lines counted from the text.
std::string span(const std::string& text, std::string_view first, std::string_view last,
                       std::string_view reason) {
  // The first snippet is matched at its earliest occurrence and the last one at its latest. A test
  // text must therefore not repeat them outside the wanted region, or the span grows too wide.
  size_t a = text.find(first);
  size_t b = text.rfind(last);
  EXPECT_NE(a, std::string::npos) << first;
  EXPECT_NE(b, std::string::npos) << last;
  // Lines count from 1: the newlines before the byte, plus one. The byte itself is not counted, so
  // a position on a newline still belongs to the line it ends.
  auto line_of = [&](size_t byte) {
    return static_cast<uint32_t>(std::count(text.begin(), text.begin() + static_cast<long>(byte), '\n') + 1);
  };
  UnreachableRegion r;
  r.reason = std::string(reason);
  r.start_byte = static_cast<uint32_t>(a);
  // The end is exclusive, one past the last character of the snippet.
  r.end_byte = static_cast<uint32_t>(b + last.size());
  r.start_line = line_of(a);
  r.end_line = line_of(b + last.size());
  return describe(r);
}

TEST(Unreachable, PythonStatementsAfterReturnSkipComments) {
  std::string text =
      "def f():\n"
      "    return 1\n"
      "    a()\n"
      "    # a comment is no statement\n"
      "    b = 2\n";
  EXPECT_EQ(regions("python", text, flow_of("python")),
            std::vector{span(text, "a()", "b = 2", "after-return")});
}

// Each row has a terminator followed by nothing, by comments, or only by constructs the language's
// rules do not count as cut off, such as javascript's function and var, rust items, or a labelled
// loop in java.
TEST(Unreachable, NothingFollowsTheTerminator) {
  struct Case {
    std::string_view language;
    const FlowRules& rules;
    std::string text;
  } cases[] = {
      {"python", flow_of("python"), "def f():\n    a()\n    return 1\n"},
      {"python", flow_of("python"), "def f():\n    return 1\n    # one\n    # two\n"},
      {"javascript", flow_of("javascript"),
       "function f() { return 1; function g() {} var v = 1; class K {} }\n"},
      {"rust", flow_of("rust"),
       "fn f() -> i32 {\n    return 1;\n    fn g() {}\n    struct S;\n    enum E { A }\n"
       "    impl S {}\n    use std::fmt;\n}\n"},
      {"java", flow_of("java"),
       "class A { void f() { return; // gone\n int x = 1; } }\n"},
      {"java", flow_of("java"), "class A { void f() { return; done: for (;;) {} } }\n"},
      {"c", flow_of("c"), "int f(void) { g(); /* tail */ return 1; }\n"},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(regions(c.language, c.text, c.rules).empty()) << c.language << ": " << c.text;
}

// The function after the return is passed over, and the region starts at the let. A var in the
// same place yields no region in the test above.
TEST(Unreachable, JavascriptLetIsNotHoisted) {
  std::string text = "function f() {\n  return 1;\n  function g() {}\n  let y = 2;\n}\n";
  EXPECT_EQ(regions("javascript", text, flow_of("javascript")),
            std::vector{span(text, "let y = 2;", "let y = 2;", "after-return")});
}

TEST(Unreachable, RustReturnWrittenAsExpressionStatement) {
  std::string text = "fn f() -> i32 {\n    return 1;\n    fn g() {}\n    let x = 2;\n    x + 0\n}\n";
  EXPECT_EQ(regions("rust", text, flow_of("rust")),
            std::vector{span(text, "let x = 2;", "x + 0", "after-return")});
}

TEST(Unreachable, SecondTerminatorStaysInTheSameRegion) {
  std::string text =
      "def f():\n"
      "    return 1\n"
      "    a()\n"
      "    return 2\n"
      "    b()\n";
  EXPECT_EQ(regions("python", text, flow_of("python")),
            std::vector{span(text, "a()", "b()", "after-return")});
}

// The reason comes from the kind of terminator, not from the statements cut off. Both goto and
// java's yield map to after-jump. In the c row the label ends the region as well, since a goto can
// reach it.
TEST(Unreachable, ReasonFollowsTheTerminator) {
  struct Case {
    std::string_view language;
    const FlowRules& rules;
    std::string text;
    std::string_view first, last, reason;
  } cases[] = {
      {"python", flow_of("python"), "def f():\n    raise E()\n    a()\n", "a()", "a()",
       "after-throw"},
      {"javascript", flow_of("javascript"), "function f() { throw e; a(); }\n", "a();", "a();",
       "after-throw"},
      {"python", flow_of("python"), "for x in y:\n    break\n    a()\n", "a()", "a()",
       "after-break"},
      {"go", flow_of("go"), "package p\nfunc f() {\n\tfor {\n\t\tcontinue\n\t\ta()\n\t}\n}\n",
       "a()", "a()", "after-continue"},
      // The labelled statement is no statement, so only g() is cut off.
      {"go", flow_of("go"), "package p\nfunc f() {\n\tgoto L\n\tg()\nL:\n\th()\n}\n", "g()",
       "g()", "after-jump"},
      {"java", flow_of("java"), "class A { int f() { yield 1; g(); } }\n", "g();", "g();",
       "after-jump"},
      {"cpp", flow_of("cpp"), "void f() { throw 1; g(); }\n", "g();", "g();", "after-throw"},
      {"c", flow_of("c"), "void f() { goto out; g(); out: ; }\n", "g();", "g();", "after-jump"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(regions(c.language, c.text, c.rules),
              std::vector{span(c.text, c.first, c.last, c.reason)})
        << c.language << ": " << c.text;
  }
}

// Even a braced block inside a case or match arm gives no region, although g() plainly follows a
// return or throw there.
TEST(Unreachable, CaseBodiesAreNeverExamined) {
  struct Case {
    std::string_view language;
    const FlowRules& rules;
    std::string text;
  } cases[] = {
      {"c", flow_of("c"), "void f(int x) { switch (x) { case 1: g(); break; case 2: h(); } }\n"},
      {"c", flow_of("c"), "void f(int x) { switch (x) { case 1: { return; g(); } } }\n"},
      {"javascript", flow_of("javascript"),
       "function f(x) { switch (x) { case 1: { return; g(); } } }\n"},
      {"rust", flow_of("rust"), "fn f(x: i32) { match x { _ => { return; g(); } } }\n"},
      {"java", flow_of("java"),
       "class A { void f(int x) { switch (x) { case 1: { return; } default: { throw e; g(); } } } }\n"},
      {"go", flow_of("go"), "package p\nfunc f(x int) {\n\tswitch x {\n\tcase 1:\n\t\t{\n\t\t\treturn\n\t\t\tg()\n\t\t}\n\t}\n}\n"},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(regions(c.language, c.text, c.rules).empty()) << c.language << ": " << c.text;
}

TEST(Unreachable, PreprocessorAnywhereInsideSkipsTheBlock) {
  std::string text =
      "void f(void) {\n"
      "  return;\n"
      "  g();\n"
      "  {\n"
      "#ifdef X\n"
      "    h();\n"
      "#endif\n"
      "  }\n"
      "}\n"
      "void k(void) {\n"
      "  return;\n"
      "  m();\n"
      "}\n";
  EXPECT_EQ(regions("c", text, flow_of("c")), std::vector{span(text, "m();", "m();", "after-return")});
}

TEST(Unreachable, SyntaxErrorSkipsOnlyItsBlock) {
  std::string text =
      "def a():\n"
      "    return 1\n"
      "    x = )\n"
      "def b():\n"
      "    return 2\n"
      "    y()\n";
  EXPECT_EQ(regions("python", text, flow_of("python")),
            std::vector{span(text, "y()", "y()", "after-return")});
}

// Regions are ordered by start and may overlap: a dead block is still examined for a terminator of
// its own. The bytes are 44-48, 67-98 and 92-96, the last lying inside the second.
TEST(Unreachable, RegionsComeSortedOnePerBlock) {
  std::string text =
      "function f() {\n"
      "  if (x) {\n"
      "    return 1;\n"
      "    a();\n"
      "  }\n"
      "  return 2;\n"
      "  b();\n"
      "  if (y) { throw e; c(); }\n"
      "}\n";
  // The expected vector stands in parentheses because the preprocessor would otherwise split the
  // macro's arguments at the commas between its elements; braces do not protect them.
  EXPECT_EQ(regions("javascript", text, flow_of("javascript")),
            (std::vector{span(text, "a();", "a();", "after-return"),
                         span(text, "b();", "if (y) { throw e; c(); }", "after-return"),
                         span(text, "c();", "c();", "after-throw")}));
}

// The expected region starts at byte 3522: 13 for the function head, 3500 braces and 9 for the
// text before g().
TEST(Unreachable, DeepNestingNeedsNoRecursion) {
  // Nested blocks far deeper than a recursive walk on a small stack allows;
  // the innermost one holds the only region.
  constexpr int kDepth = 3500;
  std::string text = "void f(void) ";
  for (int i = 0; i < kDepth; ++i) text += "{";
  text += " return; g(); ";
  for (int i = 0; i < kDepth; ++i) text += "}";
  text += "\n";
  EXPECT_EQ(regions("c", text, flow_of("c")), std::vector{span(text, "g();", "g();", "after-return")});
}

// The class bodies of a java text: "base@start-end" for a body without a
// name, "named@start-end" for a named type's declaration.
std::vector<std::string> class_bodies(const std::string& text) {
  static const PluginRegistry registry = all_plugins();
  auto parsed = parse_source(registry, "java", text);
  EXPECT_TRUE(parsed.has_value());
  // As in the region helper, a failed parse is recorded and then left here, before the tree is
  // used.
  if (!parsed) return {};
  std::vector<std::string> out;
  // The line number is appended after a colon, so a full entry reads like Runnable@44-68:2. A body
  // without a base type starts directly with the @.
  for (const ClassBodySpan& b : scan_dead_code_facts(parsed->tree.get(), text, &flow_of("java"), {}).class_bodies)
    out.push_back((b.named ? std::string("named") : b.base) + "@" + std::to_string(b.start_byte) + "-" +
                  std::to_string(b.end_byte) + ":" + std::to_string(b.line));
  return out;
}

// The enum constant's body has no base type, so its label is empty. A base keeps its type
// arguments but not its constructor arguments, and a creation without a body, as in the last
// field, gives no entry.
TEST(DeadCodeScan, ClassBodiesWithoutANameAndTheNamedTypesAroundThem) {
  const std::string text =
      "class Outer {\n"
      "  Runnable r = new Runnable() { public void run() {} };\n"
      "  enum Code { A { void f() {} }, B; void f() {} }\n"
      "  Object o = new java.util.ArrayList<String>(make(new Object() { })) { };\n"
      "  Object plain = new Object();\n"
      "}\n";
  // The closing snippet is searched from the start of the opening one, so it may also occur
  // earlier in the text. The opening snippet must have its first occurrence at the wanted place.
  auto at = [&](std::string_view label, std::string_view from, std::string_view to, int line) {
    size_t a = text.find(from);
    size_t b = text.find(to, a) + to.size();
    return std::string(label) + "@" + std::to_string(a) + "-" + std::to_string(b) + ":" + std::to_string(line);
  };
  // Sorted by start: the creation's own body, noted first, stands after the
  // one in its arguments.
  EXPECT_EQ(class_bodies(text), (std::vector{
                                    at("named", "class Outer", "();\n}", 1),
                                    at("Runnable", "{ public", "{} }", 2),
                                    at("named", "enum Code", "B; void f() {} }", 3),
                                    at("", "{ void f", "{} }", 3),
                                    at("Object", "{ })", "{ }", 4),
                                    at("java.util.ArrayList<String>", "{ };", "{ }", 4),
                                }));
  // Named types alone are left to the walker's names.
  EXPECT_EQ(class_bodies("class A { class B { void f() { new B(); } } }\n"), std::vector<std::string>{});
}

TEST(DeadCodeScan, DeeplyNestedAnonymousClassesNeedNoRecursion) {
  constexpr int kDepth = 2000;
  std::string text = "class Deep { Object x = ";
  for (int i = 0; i < kDepth; ++i) text += "new A() { Object x = ";
  text += "null;";
  for (int i = 0; i < kDepth; ++i) text += " };";
  text += " }\n";
  std::vector<std::string> got = class_bodies(text);
  // One entry per anonymous class plus the named Deep. ASSERT stops the test on a mismatch, so
  // front and back are not called on an empty vector.
  ASSERT_EQ(got.size(), kDepth + 1u);
  EXPECT_TRUE(got.front().starts_with("named@0-"));
  // In start order the innermost body comes last, and its brace is the last one opened, at byte 24
  // + 1999 * 21 + 8 = 42011.
  EXPECT_TRUE(got.back().starts_with("A@" + std::to_string(text.rfind("{ Object x")) + "-"));
}

}  // namespace
}  // namespace vux
