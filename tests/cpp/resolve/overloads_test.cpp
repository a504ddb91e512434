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
  return std::to_string(c->least) + ".." + std::to_string(c->most) + (c->unbounded ? "+" : "");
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
      // A hint cut before its list closes counts nothing.
      {&kJava, "f", "void f(int a, ", std::nullopt},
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

}  // namespace
}  // namespace vux
