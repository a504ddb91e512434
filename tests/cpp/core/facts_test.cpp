/*
 * Pins the behaviour of the fact records and text helpers: what a fresh record holds, how marker
 * strings turn a call site into a reference, how fact kinds map to callable kinds, and how names
 * and Unicode text are cut. Most tests run literal inputs against expected results, and the last
 * checks trimming against a slower reference on generated text. The tests share no state, so each
 * can run alone.
 */
#include "core/facts.h"

#include <gtest/gtest.h>

#include <random>

namespace vux {
namespace {

TEST(Facts, NewFactsHaveOnlyPathLanguageAndKey) {
  FileFacts f("a/b.py", "python", 7);
  EXPECT_EQ(f.path, "a/b.py");
  EXPECT_EQ(f.language, "python");
  EXPECT_EQ(f.file_key, 7u);
  FileFacts empty("a/b.py", "python", 7);
  EXPECT_EQ(f, empty);
  // Equality with a second fresh object would also hold if both began with the same stray entries,
  // so emptiness is checked separately.
  EXPECT_TRUE(f.callables.empty() && f.calls.empty() && f.imports.empty() &&
              f.type_bindings.empty() && f.field_types.empty() && f.macro_aliases.empty() &&
              f.member_pointers.empty() && f.exports.empty() && f.dynamic_uses.empty() &&
              f.unreachable.empty() && f.init_bindings.empty() && f.class_bases.empty() &&
              f.declaration_links.empty() && f.type_aliases.empty() &&
              f.propagated_types.empty());
}

TEST(Facts, CallSiteDefaultsAndMarkers) {
  CallSite c;
  c.name = "f";
  EXPECT_TRUE(c.receiver.empty());
  EXPECT_FALSE(c.arity.has_value());
  EXPECT_FALSE(c.is_macro);
  EXPECT_FALSE(c.is_reference());
  c.receiver = std::string(kValueRefMarker);
  // Size and first byte are pinned together because a C++ hex escape swallows every hex digit
  // after it: a marker letter from a to f directly behind \x01 would change both.
  EXPECT_EQ(c.receiver.size(), 10u);
  EXPECT_EQ(c.receiver[0], '\x01');
  EXPECT_TRUE(c.is_value_ref());
  c.receiver = std::string(kStringRefMarker);
  EXPECT_EQ(c.receiver.size(), 11u);
  EXPECT_TRUE(c.is_string_ref());
}

// Several fact kinds share one callable kind, for example NamedClosure and NamedLambda both give
// Closure. The table is written by hand, so a new enumerator is untested until it gets a row.
TEST(Facts, KindTable) {
  struct Case {
    CallableFactKind code;
    const char* name;
    CallableKind kind;
  } cases[] = {
      {CallableFactKind::FreeFunction, "FreeFunction", CallableKind::Function},
      {CallableFactKind::InherentMethod, "InherentMethod", CallableKind::Method},
      {CallableFactKind::TraitMethod, "TraitMethod", CallableKind::Method},
      {CallableFactKind::TraitDefaultMethod, "TraitDefaultMethod", CallableKind::Method},
      {CallableFactKind::AsyncFunction, "AsyncFunction", CallableKind::Function},
      {CallableFactKind::Constructor, "Constructor", CallableKind::Constructor},
      {CallableFactKind::Destructor, "Destructor", CallableKind::Destructor},
      {CallableFactKind::NamedClosure, "NamedClosure", CallableKind::Closure},
      {CallableFactKind::NamedLambda, "NamedLambda", CallableKind::Closure},
      {CallableFactKind::StaticMethod, "StaticMethod", CallableKind::Method},
      {CallableFactKind::ClassMethod, "ClassMethod", CallableKind::Method},
      {CallableFactKind::Property, "Property", CallableKind::Property},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fact_kind_name(c.code), c.name);
    EXPECT_EQ(callable_kind_of(c.code), c.kind) << c.name;
  }
  CallableFact f;
  EXPECT_EQ(f.test_role, std::nullopt);
  EXPECT_EQ(f.vis, Visibility::Unknown);
  EXPECT_EQ(f.kind, CallableFactKind::FreeFunction);
}

// Only a comma at the outer bracket level ends the argument: Map<Pair<A, B>, C> gives Pair<A, B>.
// Empty or unclosed brackets give nullopt, not an empty string.
TEST(NameShape, FirstGenericArg) {
  struct Case {
    const char* in;
    std::optional<std::string_view> out;
  } cases[] = {
      {"Vec<Foo>", "Foo"},         {"HashMap<K, V>", "K"},     {"Option<Vec<T>>", "Vec<T>"},
      {"Foo<>", std::nullopt},     {"Foo<Bar", std::nullopt},  {"Map<Pair<A, B>, C>", "Pair<A, B>"},
      {"List< Item >", "Item"},    {"Plain", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(first_generic_arg(c.in), c.out) << c.in;
}

// Case is judged on the decoded character, not the byte: \xc3\x9c is U+00DC, an upper-case letter,
// so that row is true. Names with nothing after the underscores are false.
TEST(NameShape, StartsUpperAfterUnderscores) {
  struct Case {
    const char* in;
    bool out;
  } cases[] = {{"__Init", true}, {"_private", false}, {"___", false}, {"", false},
               {"_\xc3\x9cnicode", true}, {"Foo", true}, {"\xc3\xa9t\xc3\xa9", false}};
  for (const auto& c : cases) EXPECT_EQ(starts_upper_after_underscores(c.in), c.out) << c.in;
}

TEST(NameShape, ClassLikeNames) {
  FileFacts f("a", "x", 0);
  auto add = [&](std::string simple, std::string qn) {
    CallableFact c;
    c.simple_name = std::move(simple);
    c.qualified_name = std::move(qn);
    f.callables.push_back(c);
  };
  add("run", "pkg.Outer::run");
  add("", "");
  add("g", "ns::Widget::g");
  // Simple names enter the set whatever their case, even the empty one. Qualified names add
  // Outer::run, kept whole after the dot, and Widget, but not pkg or ns.
  StringSet got = class_like_names({f});
  StringSet want = {"run", "Outer::run", "", "g", "Widget"};
  EXPECT_EQ(got, want);

  // With no upper-case part in the qualified name, neither m nor m.helper joins the simple name.
  FileFacts lower("b", "x", 0);
  CallableFact c;
  c.simple_name = "helper";
  c.qualified_name = "m.helper";
  lower.callables.push_back(c);
  EXPECT_EQ(class_like_names({lower}), (StringSet{"helper"}));
}

TEST(Unicode, TrimAndClasses) {
  EXPECT_EQ(trim_unicode("\xe2\x80\x83 x y\t\n"), "x y");  // em space
  EXPECT_EQ(trim_unicode("   "), "");
  EXPECT_TRUE(is_upper_char(U'\u00C9'));
  EXPECT_FALSE(is_upper_char(U'\u00E9'));
  EXPECT_EQ(ascii_lowercase("App.ROUTE\xc3\x89"), "app.route\xc3\x89");
}

// The trim as the forward decode alone defines it, against random texts of
// ASCII, white space, multi-byte white space and broken sequences.
TEST(Unicode, TrimMatchesTheForwardDecode) {
  auto reference = [](std::string_view s) {
    // The leading trim is borrowed from the library, so only the trailing cut is worked out
    // independently here.
    s = trim_unicode_start(s);
    size_t i = 0, end = 0;
    while (i < s.size()) {
      char32_t c = decode_utf8(s, i);
      // decode_utf8 moves i past the character, so end lands just behind the last one that is not
      // white space. For "a" plus an em space, end stays 1 while i reaches 4; all-white text
      // leaves it 0.
      if (!is_white_space_char(c)) end = i;
    }
    return s.substr(0, end);
  };
  // Broken pieces can join into a real character: \xe2\x80 followed by \x80 is U+2000, a white
  // space, so a trim working from the end must not judge bytes singly.
  const std::string_view pieces[] = {"a", " ", "\t", "\n", "\x0b", "\x1c", "\xe2\x80\x83", "\xe2\x80",
                                     "\xe2",  "\x80", "\xc3\xa9", "\xf0\x9f\x98\x80", "\xc2\xa0", "\xff"};
  // The fixed seed makes a failure repeat on the next run.
  std::mt19937_64 next(20261214);
  for (int n = 0; n < 20000; ++n) {
    std::string text;
    for (uint64_t k = next() % 7; k > 0; --k) text += pieces[next() % std::size(pieces)];
    EXPECT_EQ(trim_unicode(text), reference(text)) << testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace vux
