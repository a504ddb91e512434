#include "walk/gitignore.h"

#include <gtest/gtest.h>

#include <string>

#include "walk/glob.h"

namespace vux {
namespace {

constexpr auto N = IgnoreMatch::None;
constexpr auto I = IgnoreMatch::Ignore;
constexpr auto W = IgnoreMatch::Whitelist;

struct Case {
  const char* patterns;
  const char* path;  // relative to the ignore file's directory
  bool is_dir;
  IgnoreMatch want;
};

std::string describe(const Case& c) {
  return std::string("patterns [") + c.patterns + "] path " + c.path + (c.is_dir ? "/" : "");
}

TEST(Gitignore, Semantics) {
  const Case cases[] = {
      // A pattern without a slash matches the final name at any depth.
      {"foo", "foo", false, I},
      {"foo", "a/b/foo", false, I},
      {"foo", "a/foo", true, I},
      {"foo", "foobar", false, N},
      {"foo", "foo/bar", false, N},  // descendants are handled by not entering
      // A leading or inner slash anchors the pattern to the file's directory.
      {"/foo", "foo", false, I},
      {"/foo", "a/foo", false, N},
      {"a/b", "a/b", false, I},
      {"a/b", "x/a/b", false, N},
      {"a/*.py", "a/x.py", false, I},
      {"a/*.py", "a/b/x.py", false, N},  // "*" never crosses "/"
      // "**/" leads into any depth, "/**" covers everything below.
      {"**/foo", "foo", false, I},
      {"**/foo", "a/b/foo", false, I},
      {"**/foo", "a/xfoo", false, N},
      {"**/a/b", "x/y/a/b", false, I},
      {"**/a/b", "x/ya/b", false, N},
      {"a/**", "a/x", false, I},
      {"a/**", "a/x/y", true, I},
      {"a/**", "a", true, N},
      {"a/**", "b/a/x", false, N},
      {"**", "anything/at/all", false, I},
      // "/**/" stands for zero or more directories.
      {"a/**/b", "a/b", false, I},
      {"a/**/b", "a/x/b", false, I},
      {"a/**/b", "a/x/y/b", false, I},
      {"a/**/b", "a/xb", false, N},
      {"a/**/b", "ab", false, N},
      {"a/**/**/b", "a/b", false, I},
      // Stars that are not a whole component are one "*".
      {"foo**bar", "fooXYbar", false, I},
      {"foo**bar", "foo/bar", false, N},
      {"**foo", "xfoo", false, I},
      // A trailing slash matches directories only.
      {"foo/", "foo", true, I},
      {"foo/", "foo", false, N},
      {"foo/", "a/foo", true, I},
      {"a/b/", "a/b", true, I},
      {"a/b/", "a/b", false, N},
      // The last matching line decides; "!" re-includes.
      {"*.py\n!keep.py", "keep.py", false, W},
      {"*.py\n!keep.py", "sub/keep.py", false, W},
      {"*.py\n!keep.py", "other.py", false, I},
      {"!keep.py\n*.py", "keep.py", false, I},
      {"*.py\nkeep.py", "keep.py", false, I},
      {"keep.py\n!*.py", "keep.py", false, W},
      {"build/\n!build/", "build", true, W},
      {"build\n!build/", "build", false, I},
      {"build/\nbuild", "build", false, I},
      // The same across literal, prefixed, unprefixed and anchored lines.
      {"k*\n!*.py", "keep.py", false, W},
      {"!*.py\nk*", "keep.py", false, I},
      {"!k*.py\nke*", "keep.py", false, I},
      {"ke*\n!k*.py", "keep.py", false, W},
      {"/k*\n!*.py", "keep.py", false, W},
      {"*.py\n!/k*", "keep.py", false, W},
      {"!/k*\n*.py\nother", "keep.py", false, I},
      {"*.py\n!/k*\nkeep.pyc", "keep.py", false, W},
      {"d/*.py\n!d/k*\n*.txt", "d/keep.py", false, W},
      {"!d/k*\nd/*.py", "d/keep.py", false, I},
      // Escapes, comments, blank lines, trailing spaces.
      {"\\!important", "!important", false, I},
      {"\\!important", "important", false, N},
      {"\\#hash", "#hash", false, I},
      {"#comment", "#comment", false, N},
      {"  \n\n", "  ", false, N},
      {"foo   ", "foo", false, I},
      {"foo\\ ", "foo ", false, I},
      {"foo\\ ", "foo", false, N},
      {"foo\\  ", "foo ", false, I},
      {"a\\*b", "a*b", false, I},
      {"a\\*b", "axb", false, N},
      {"a\r\n\r\nb\r\n", "b", false, I},
      {"\xEF\xBB\xBF" "bom", "bom", false, I},
      // Character classes.
      {"[abc].txt", "b.txt", false, I},
      {"[abc].txt", "d.txt", false, N},
      {"[!abc].txt", "d.txt", false, I},
      {"[!abc].txt", "a.txt", false, N},
      {"[^a].txt", "a.txt", false, N},
      {"[a-c]x", "bx", false, I},
      {"[a-c]x", "dx", false, N},
      {"[[:digit:]]*", "1abc", false, I},
      {"[[:digit:]]*", "abc", false, N},
      {"[[:upper:][:digit:]]", "Q", false, I},
      {"[]]", "]", false, I},
      {"[a-]", "-", false, I},
      {"[\\]]x", "]x", false, I},
      {"a[/]b", "a/b", false, N},
      {"/a[!x]b", "a/b", false, N},
      {"/a[!x]b", "ayb", false, I},
      // "?" is one character (not byte) and never "/".
      {"a?c", "abc", false, I},
      {"a?c", "a/c", false, N},
      {"?.txt", "\xC3\xA9.txt", false, I},
      {"??.txt", "\xC3\xA9.txt", false, N},
      // Case matters; leading dots are ordinary characters.
      {"*.TXT", "a.txt", false, N},
      {"*.py", ".hidden.py", false, I},
      {"*", ".git", true, I},
  };
  for (const Case& c : cases) {
    IgnoreFile file = IgnoreFile::parse(c.patterns);
    EXPECT_EQ(file.matched(c.path, c.is_dir), c.want) << describe(c);
  }
}

// Thousands of wildcard lines, each tried only where its literal text
// occurs: the last line that matches still decides, among the shapes that
// lead with "**/", with "*", with a literal, and without any literal text.
TEST(Gitignore, ManyPatternsKeepTheLastMatchDeciding) {
  std::string text;
  for (int k = 0; k < 5000; ++k) text += "**/x" + std::to_string(k) + "/**\n";
  for (int k = 0; k < 5000; ++k) text += "*.e" + std::to_string(k) + "\n";
  for (int k = 0; k < 5000; ++k) text += "pre" + std::to_string(k) + "*\n";
  text += "!**/x42/keep/**\n";
  text += "!*.e7\n";
  text += "gen/*_pb[0-9].py\n";
  text += "tmp?/\n";
  text += "!pre9*.py\n";
  const Case cases[] = {
      {"", "x42/a.py", false, I},
      {"", "a/b/x4999/c/d.py", false, I},
      {"", "a/x42/keep/c.py", false, W},  // a later negation
      {"", "a/x5000/c.py", false, N},     // no such line
      {"", "a/xx42/c.py", false, N},      // the literal occurs, the glob does not match
      {"", "x42", true, N},               // "/**" needs something below
      {"", "src/m.e7", false, W},
      {"", "src/m.e17", false, I},
      {"", "src/m.e17.txt", false, N},
      {"", "pre123", false, I},
      {"", "pre9x.py", false, W},
      {"", "a/pre77", true, I},           // unanchored: the final name at any depth
      {"", "a/apre77", false, N},
      {"", "gen/m_pb2.py", false, I},
      {"", "gen/m_pbx.py", false, N},
      {"", "a/tmp1", true, I},
      {"", "a/tmp1", false, N},
  };
  IgnoreFile file = IgnoreFile::parse(text);
  ASSERT_EQ(file.size(), 15'005u);
  for (const Case& c : cases) EXPECT_EQ(file.matched(c.path, c.is_dir), c.want) << c.path;
}

TEST(Gitignore, MalformedLinesAreSkippedAndReported) {
  std::vector<std::string> problems;
  IgnoreFile file = IgnoreFile::parse("ok.py\n[abc\nfoo\\\n[[:bogus:]]\nalso.py\n", &problems);
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_EQ(problems[0], "line 2: unclosed character class");
  EXPECT_EQ(problems[1], "line 3: trailing backslash escapes nothing");
  EXPECT_EQ(problems[2], "line 4: unknown character class [:bogus:]");
  EXPECT_EQ(file.size(), 2u);
  EXPECT_EQ(file.matched("ok.py", false), I);
  EXPECT_EQ(file.matched("also.py", false), I);
  EXPECT_EQ(file.matched("[abc", false), N);
}

TEST(Gitignore, PositionUnknownAppliesOnlyUnanchoredPatterns) {
  IgnoreFile file = IgnoreFile::parse("/top.py\nsub/x.py\nany.py\n");
  EXPECT_EQ(file.matched("top.py", false, false), N);
  EXPECT_EQ(file.matched("sub/x.py", false, false), N);
  EXPECT_EQ(file.matched("a/any.py", false, false), I);
}

TEST(Gitignore, HostilePatternsStayCheap) {
  // Backtracking matchers blow up on these; a state-set simulation reads
  // the path once per pattern state, so ten times the input costs about ten
  // times the steps (a pass over every pair would cost a hundred times).
  std::string stars;
  for (int i = 0; i < 30; ++i) stars += "*a";
  stars += "*b*";
  auto steps_for = [&](size_t n) {
    std::string path(n, 'a');
    std::string deep;
    for (size_t i = 0; i < n * 25; ++i) deep += "**/";
    deep += "x";
    IgnoreFile file = IgnoreFile::parse(stars + "\n" + deep + "\n");
    const uint64_t before = glob_simulation_steps();
    EXPECT_EQ(file.matched(path, false), N);
    EXPECT_EQ(file.matched("a/b/c/x", false), I);
    return glob_simulation_steps() - before;
  };
  const uint64_t small = steps_for(400), big = steps_for(4000);
  EXPECT_GT(small, 0u);  // the simulation did run
  EXPECT_LE(big, 12 * small) << "400: " << small << " steps, 4000: " << big;
}

}  // namespace
}  // namespace vux
