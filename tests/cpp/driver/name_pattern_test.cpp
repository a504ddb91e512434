#include "driver/name_pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>


namespace vux {
namespace {

struct GlobCase {
  const char* pattern;
  const char* name;
  bool matches;
};

TEST(NameGlob, MatchesWholeNamesWithStarsCrossingSeparators) {
  const GlobCase cases[] = {
      {"app.*", "app.views.index", true},  // "*" crosses "."
      {"*::load", "app::Store::load", true},
      {"a*c", "a/b/c", true},              // and "/"
      {"*", ".hidden", true},
      {"*test*", "app.test_utils.load", true},
      {"test", "app.test", false},         // whole name only
      {"test", "test", true},
      {"", "", true},
      {"", "x", false},
      {"a?c", "abc", true},
      {"a?c", "a\xC3\xA9" "c", true},     // one character, not one byte
      {"a?c", "ac", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[!a-c]x", "dx", true},
      {"[!a-c]x", "ax", false},
      {"[]]", "]", true},
      {"[a-]", "-", true},
      {"**", "any/thing.at::all", true},
      {"**/b", "b", true},
      {"**/b", "x/y/b", true},
      {"**/b", "xb", false},
      {"a/**/b", "a/b", true},
      {"a/**/b", "a/x/y/b", true},
      {"a/**/b", "a/xb", false},
      {"a/**", "a/x/y", true},
      {"A*", "a.b", false},               // case-sensitive
      {"\\*", "\\x", true},               // no escapes: a literal backslash
  };
  for (const auto& c : cases) {
    auto g = NameGlob::compile(c.pattern);
    ASSERT_TRUE(g) << c.pattern << ": " << g.error().message();
    EXPECT_EQ(g->matches(c.name), c.matches) << c.pattern << " vs " << c.name;
  }
}

// The set answers as the globs one by one do, on every case above and on
// names the engine reads differently (line breaks, invalid UTF-8).
TEST(NameGlobSet, AgreesWithEachGlob) {
  const std::vector<std::string> patterns = {
      "app.*", "*::load", "a*c", "test", "", "a?c", "[a-c]x", "[!a-c]x", "[]]", "[a-]", "**/b",
      "a/**/b", "a/**", "A*", "\\*", "x?y", "[\xC3\xA9]", "caf?", "*.\xC3\xA9t\xC3\xA9", "+(x)|^$",
  };
  const std::vector<std::string> names = {
      "app.views.index", "app::Store::load", "a/b/c", ".hidden", "test", "app.test", "", "x", "abc",
      "a\xC3\xA9" "c", "ac", "bx", "dx", "ax", "]", "-", "b", "x/y/b", "xb", "a/b", "a/x/y/b", "a/xb",
      "a/x/y", "a.b", "\\x", "x\ny", "a\nc", "\xC3\xA9", "caf\xC3\xA9", "caf\xFF", "x\xFFy",
      "a\xFF" "c", "m.\xC3\xA9t\xC3\xA9", "+(x)|^$",
  };
  // Each pattern alone, and all of them as one set.
  for (const auto& p : patterns) {
    auto one = NameGlobSet::compile({p, "\x01never"});
    ASSERT_TRUE(one) << p;
    auto g = NameGlob::compile(p);
    ASSERT_TRUE(g) << p;
    for (const auto& n : names) EXPECT_EQ(one->matches_any(n), g->matches(n)) << p << " vs " << n;
  }
  auto all = NameGlobSet::compile(patterns);
  ASSERT_TRUE(all);
  for (const auto& n : names) {
    bool any = false;
    for (const auto& p : patterns) any = any || NameGlob::compile(p)->matches(n);
    EXPECT_EQ(all->matches_any(n), any) << n;
  }
  auto bad = NameGlobSet::compile({"ok*", "app.**"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "--exclude-glob: invalid glob pattern 'app.**': Pattern syntax error near position 3: recursive "
            "wildcards must form a single path component");
}

// Ten thousand globs over twenty thousand names: one automaton reads each
// name once (this took minutes glob by glob), so no glob is tried one by
// one, with ten times the globs as with a tenth of them.
TEST(NameGlobSet, ManyGlobsReadEachNameOnce) {
  auto set_of = [](int globs) {
    std::vector<std::string> patterns;
    for (int i = 0; i < globs; ++i) patterns.push_back("pkg" + std::to_string(i) + ".*.handler?");
    return NameGlobSet::compile(patterns);
  };
  auto few = set_of(1'000), many = set_of(10'000);
  ASSERT_TRUE(few && many);
  // The names of the first thousand packages, which both sets match alike.
  auto hits_of = [](const NameGlobSet& set) {
    size_t hits = 0;
    for (int i = 0; i < 20'000; ++i) {
      hits += set.matches_any("pkg" + std::to_string(i % 1'000) + ".views.handler" + (i % 2 ? "s" : ""));
    }
    return hits;
  };
  const uint64_t before = NameGlobSet::globs_tried_one_by_one();
  EXPECT_EQ(hits_of(*few), 10'000u);
  EXPECT_EQ(hits_of(*many), 10'000u);
  EXPECT_EQ(NameGlobSet::globs_tried_one_by_one() - before, 0u);
  // Control: a name that is not UTF-8 goes glob by glob, and is counted.
  EXPECT_FALSE(few->matches_any("pkg1.views\xFF"));
  EXPECT_EQ(NameGlobSet::globs_tried_one_by_one() - before, 1'000u);
}

TEST(NameGlob, RefusesWhatTheDialectForbids) {
  const std::pair<const char*, const char*> cases[] = {
      {"app.**", "Pattern syntax error near position 3: recursive wildcards must form a single path component"},
      {"**x", "Pattern syntax error near position 2: recursive wildcards must form a single path component"},
      {"***", "Pattern syntax error near position 0: wildcards are either regular `*` or recursive `**`"},
      {"a[b", "Pattern syntax error near position 1: invalid range pattern"},
      {"[z-a]", "Pattern syntax error near position 0: invalid range pattern"},
  };
  for (const auto& [pattern, message] : cases) {
    auto g = NameGlob::compile(pattern);
    ASSERT_FALSE(g) << pattern;
    EXPECT_EQ(g.error().message(), message);
  }
}

TEST(NameGlob, LongNamesMatchInLinearTime) {
  // Many stars against a long near-miss: a backtracking matcher would take
  // exponential time here.
  auto g = NameGlob::compile("*a*a*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(g);
  EXPECT_FALSE(g->matches(std::string(20000, 'a')));
}

TEST(NamePatterns, PrefixDecidesTheKindAndErrorsCarryTheirFrame) {
  auto all = compile_name_pattern("glob:*");
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->matches("anything.at.all"));
  // Anything but the exact five bytes is a regular expression.
  for (const char* text : {"Glob:x", " glob:x", "glob x"}) {
    auto p = compile_name_pattern(text);
    ASSERT_TRUE(p) << text;
    EXPECT_TRUE(p->matches(std::string("pre ") + text + " post")) << text;
  }
  auto regex = compile_name_pattern("Store");
  ASSERT_TRUE(regex);
  EXPECT_TRUE(regex->matches("MyStoreCache"));
  EXPECT_FALSE(regex->matches("app.store.save"));

  auto bad = compile_filter_patterns({"ok", "("});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message().rfind("--filter: invalid regex pattern '(': ", 0), 0u) << bad.error().message();

  // The "glob:" prefix is literal text for the exclusion globs.
  auto literal = compile_exclude_globs({"glob:*"});
  ASSERT_TRUE(literal);
  EXPECT_TRUE((*literal)[0].matches("glob:x"));
  EXPECT_FALSE((*literal)[0].matches("x"));

  auto bad_regex = compile_exclude_regexes({"a{2,1}"});
  ASSERT_FALSE(bad_regex);
  EXPECT_EQ(bad_regex.error().message().rfind("--exclude-regex: invalid regex pattern 'a{2,1}': ", 0), 0u);
}

TEST(NamePatterns, EscapedLiteralMatchesExactlyItself) {
  const char* names[] = {"a.b<T>::c", "x$y", "f(int, char*)", "a-b~c#d&e", "[x]{y}|z^w?+"};
  for (const char* name : names) {
    auto p = compile_name_pattern("^" + escape_regex_literal(name) + "$");
    ASSERT_TRUE(p) << name << ": " << p.error().message();
    EXPECT_TRUE(p->matches(name)) << name;
    EXPECT_FALSE(p->matches(std::string(name) + "x")) << name;
  }
  EXPECT_EQ(escape_regex_literal("a.b"), "a\\.b");
  EXPECT_EQ(escape_regex_literal("<é>"), "<é>");
}

}  // namespace
}  // namespace vux
