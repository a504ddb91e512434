#include "resolve/overloads.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace vux {
namespace {

constexpr std::string_view kImplicit[] = {"implicit", "using"};
constexpr ParameterSyntax kJava{.counts_arguments = true, .variadic_infix = "...", .angle_brackets = true};
constexpr ParameterSyntax kKotlin{.counts_arguments = true, .variadic_word = "vararg", .angle_brackets = true};
constexpr ParameterSyntax kScala{.counts_arguments = true, .variadic_suffix = "*", .implicit_lists = kImplicit};

struct Row {
  const ParameterSyntax* syntax;
  std::string_view name, hint;
  std::optional<ParameterCount> count;  // least, most, unbounded
};

std::string shown(const std::optional<ParameterCount>& c) {
  if (!c) return "none";
  return std::to_string(c->least) + ".." + std::to_string(c->most) + (c->unbounded ? "+" : "") +
         (c->cut_short ? " cut" : "");
}

ParameterCount cut(uint32_t least, uint32_t most) {
  ParameterCount c{least, most, false};
  c.cut_short = true;
  return c;
}

TEST(ParameterCount, ReadsTheListAfterTheName) {
  const Row rows[] = {
      {&kJava, "check", "public static void check(boolean b, String m)", ParameterCount{2, 2, false}},
      {&kJava, "check", "void check()", ParameterCount{0, 0, false}},
      // Commas of type arguments part no parameters; a string's neither.
      {&kJava, "put", "<K, V> void put(Map<K, List<V>> m, int n)", ParameterCount{2, 2, false}},
      {&kJava, "tag", "@Named(\"a, b\") void tag(String s)", ParameterCount{1, 1, false}},
      // An annotation's text that holds the name is no list after it.
      {&kJava, "f", "@Named(\"f\") void f(int a)", ParameterCount{1, 1, false}},
      {&kJava, "log", "void log(String f, Object... args)", ParameterCount{1, 1, true}},
      {&kJava, "Util", "public Util(int a, int b)", ParameterCount{2, 2, false}},
      {&kKotlin, "fmt", "fun fmt(f: String, n: Int = 0, m: Map<String, Int> = emptyMap())", ParameterCount{1, 3, false}},
      {&kKotlin, "each", "fun <T> List<T>.each(vararg xs: T, block: (T, Int) -> Unit)", ParameterCount{1, 1, true}},
      {&kKotlin, "cmp", "fun cmp(a: Int, b: Boolean = a >= 2, c: Char = ',')", ParameterCount{1, 3, false}},
      {&kKotlin, "Box", "class Box<T>(val a: T, val b: Int = 1,)", ParameterCount{1, 2, false}},
      // No list right after the name: nothing to count.
      {&kKotlin, "Box", "class Box @Inject constructor(val a: Int)", std::nullopt},
      {&kKotlin, "Box", "class Box", std::nullopt},
      {&kScala, "foldLeft", "def foldLeft[A, B](fa: F[A], b: B)(f: (B, A) => B): B", ParameterCount{2, 2, false}},
      {&kScala, "g", "def g(xs: Int*)", ParameterCount{0, 0, true}},
      {&kScala, "h", "def h(a: Int = 2 * 3, f: Int => Int)", ParameterCount{1, 2, false}},
      {&kScala, "size", "def size: Int", std::nullopt},
      {&kScala, "sorted", "def sorted(implicit ord: Ordering[A])", std::nullopt},
      {&kScala, "sorted", "def sorted(using ord: Ordering[A])", std::nullopt},
      // A hint cut before its list closes counts nothing, unless a brace in
      // a default cut it (the arrow of a function type closed a bracket):
      // then the parameters before that one are known.
      {&kJava, "f", "void f(int a, ", std::nullopt},
      {&kKotlin, "patch", "fun C.patch(url: Url, block: C.() -> Unit", cut(1, 1)},
      {&kKotlin, "patch", "fun C.patch(url: Url = u, n: Int, block: C.() -> Unit = run", cut(1, 2)},
      {&kKotlin, "patch", "fun C.patch(block: C.() -> Unit", std::nullopt},
      {&kKotlin, "patch", "fun C.patch(vararg u: Url, block: C.() -> Unit", std::nullopt},
  };
  for (const Row& r : rows)
    EXPECT_EQ(shown(parameter_count(*r.syntax, r.name, r.hint)), shown(r.count)) << r.hint;
}

TEST(ParameterCount, TakesCountsDefaultsAndVarargs) {
  EXPECT_TRUE((ParameterCount{1, 3, false}).takes(1));
  EXPECT_TRUE((ParameterCount{1, 3, false}).takes(3));
  EXPECT_FALSE((ParameterCount{1, 3, false}).takes(0));
  EXPECT_FALSE((ParameterCount{1, 3, false}).takes(4));
  EXPECT_TRUE((ParameterCount{1, 1, true}).takes(9));
  EXPECT_FALSE((ParameterCount{1, 1, true}).takes(0));
}

// A lambda after the parentheses fills the last parameter: those before it
// without a default must be given in the parentheses.
TEST(ParameterCount, ATrailingBlockFillsTheLastParameter) {
  ParameterCount url_and_block{1, 2, false};
  url_and_block.last_has_default = true;
  EXPECT_FALSE(url_and_block.takes(1, true));  // patch { }
  EXPECT_TRUE(url_and_block.takes(2, true));   // patch(url) { }
  EXPECT_TRUE(url_and_block.takes(1, false));  // patch(url)
  EXPECT_TRUE((ParameterCount{1, 1, false}).takes(1, true));  // a block alone
  EXPECT_TRUE((ParameterCount{1, 2, false}).takes(1, true));  // a defaulted parameter first
  // Cut short: the parameters before the cut one count; without a block,
  // any number is taken as before.
  EXPECT_FALSE(cut(1, 1).takes(1, true));
  EXPECT_TRUE(cut(1, 1).takes(2, true));
  EXPECT_TRUE(cut(1, 1).takes(0, false));
  EXPECT_TRUE(cut(0, 1).takes(1, true));
}

}  // namespace
}  // namespace vux
