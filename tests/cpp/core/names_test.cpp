/*
 * Pins the string rules for qualified names, receiver words and paths. Names are split at the last
 * "::" or '.', and the owner, the owner's type and the stripped form are checked on the same
 * inputs so that their differences show. The splitter is also compared with a plain reference on
 * random names. The path tests cover lexical work only: no file has to exist for them.
 */
#include "core/names.h"
#include "core/path_name.h"

#include <gtest/gtest.h>

#include <random>

namespace vux {
namespace {

using Opt = std::optional<std::string_view>;
using Split = std::optional<std::pair<std::string_view, std::string_view>>;

TEST(QualifiedNames, WorkedExamples) {
  // The four results differ on purpose. For "Foo<a::B>::m" the split gives "Foo<a::B>" and "m",
  // the owner is the last segment of the front part, "B>", its type drops the bracket to give "B",
  // and stripping cuts at the first '<' to give "Foo".
  struct Case {
    std::string_view name;
    Split split;
    // Empty and absent are different answers: "::m" has an owner that is the empty string, while
    // "m" has none. The owner type is absent in both cases.
    Opt owner;
    Opt owner_type;
    std::string_view stripped;
  } cases[] = {
      {"m", std::nullopt, std::nullopt, std::nullopt, "m"},
      {"B::m", std::pair{"B", "m"}, "B", "B", "B::m"},
      {"a::B::m", std::pair{"a::B", "m"}, "B", "B", "a::B::m"},
      {"Outer::Inner::new", std::pair{"Outer::Inner", "new"}, "Inner", "Inner", "Outer::Inner::new"},
      {"pkg.mod.Class.method", std::pair{"pkg.mod.Class", "method"}, "Class", "Class", "pkg.mod.Class.method"},
      {"a::b.c", std::pair{"a::b", "c"}, "b", "b", "a::b.c"},
      {"a.b::c", std::pair{"a.b", "c"}, "b", "b", "a.b::c"},
      {"a::Vec<T>::push", std::pair{"a::Vec<T>", "push"}, "Vec<T>", "Vec", "a::Vec"},
      {"<T as Trait>::method", std::pair{"<T as Trait>", "method"}, "<T as Trait>", "T", "T"},
      {"<a::T as Tr>::m", std::pair{"<a::T as Tr>", "m"}, "<a::T as Tr>", "a::T", "T"},
      {"lib::<T as Tr>::m", std::pair{"lib::<T as Tr>", "m"}, "<T as Tr>", "T", "<T"},
      {"x as y::m", std::pair{"x as y", "m"}, std::nullopt, std::nullopt, "x"},
      {"::m", std::pair{"", "m"}, "", std::nullopt, "::m"},
      {"a::", std::pair{"a", ""}, "a", "a", "a::"},
      {"Foo<a::B>::m", std::pair{"Foo<a::B>", "m"}, "B>", "B", "Foo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(split_last_segment(c.name), c.split);
    EXPECT_EQ(owner_of(c.name), c.owner);
    EXPECT_EQ(owner_type_of(c.name), c.owner_type);
    EXPECT_EQ(strip_type_args(c.name), c.stripped);
  }
  EXPECT_EQ(owner_of(".m"), Opt(""));
  EXPECT_EQ(owner_type_of(".m"), std::nullopt);
  // A front part in the "<... as ...>" form is kept whole, so the "::" inside it does not cut the
  // owner.
  EXPECT_EQ(owner_of("<a::b::Foo as Bar>::x"), Opt("<a::b::Foo as Bar>"));
}

// The split by the last "::" or '.', as the two searches from the end
// define it, against random names over the separator bytes.
TEST(QualifiedNames, SplitLastSegmentMatchesTheTwoSearches) {
  // Slow but plain model of the split. The text "a:::b" shows the tie rule: the last "::" starts
  // at index 2, which leaves "a:" and "b".
  auto reference = [](std::string_view name) -> Split {
    size_t i = name.rfind("::");
    size_t j = name.rfind('.');
    // The npos checks are needed because npos is the largest size_t: without them a missing "::"
    // would win the comparison i > j.
    bool has_i = i != std::string_view::npos, has_j = j != std::string_view::npos;
    if (!has_i && !has_j) return std::nullopt;
    if (has_i && (!has_j || i > j)) return std::pair{name.substr(0, i), name.substr(i + 2)};
    return std::pair{name.substr(0, j), name.substr(j + 1)};
  };
  // A fixed seed makes every run test the same names, so a failure can be repeated.
  std::mt19937_64 next(20261214);
  // The colon is listed twice, which gives it a chance of one in four and makes "::" common in
  // names of 0 to 8 bytes.
  constexpr char kBytes[] = {':', ':', '.', 'a', 'b', '<', '>', ' '};
  for (int n = 0; n < 20000; ++n) {
    std::string name(next() % 9, ' ');
    for (char& c : name) c = kBytes[next() % sizeof kBytes];
    EXPECT_EQ(split_last_segment(name), reference(name)) << '"' << name << '"';
  }
  // A "::" across the border of two runs of eight, and a lone ':' past it.
  EXPECT_EQ(split_last_segment("abcdefg::hijklmnopqrstuv"), Split(std::pair{"abcdefg", "hijklmnopqrstuv"}));
  // The '.' is at byte 1 and the lone ':' at byte 8. The colon must be passed over and the search
  // must go on into the earlier run.
  EXPECT_EQ(split_last_segment("a.bcdefg:hijklmnopqrstuvwx"), Split(std::pair{"a", "bcdefg:hijklmnopqrstuvwx"}));
  // Long names with few separators, so that whole runs of eight bytes hold
  // none, and separators (or one "::" split) at every place of a run.
  constexpr char kWide[] = {'a', 'b', 'c', 'd', 'e', 'f', '<', ' ', 'x', 'y', 'z', '_', ':', '.'};
  for (int n = 0; n < 20000; ++n) {
    std::string name(next() % 41, ' ');
    for (char& c : name) c = kWide[next() % sizeof kWide];
    // Three of four separators are overwritten, which leaves about one byte in 28. Colons are
    // replaced one by one, so a "::" can also lose half and become a lone ':'.
    for (char& c : name)
      if ((c == ':' || c == '.') && next() % 4 != 0) c = 'q';
    EXPECT_EQ(split_last_segment(name), reference(name)) << '"' << name << '"';
  }
}

// One '<' at the front and one '>' at the very end are dropped before spaces are trimmed: "Foo >"
// becomes "Foo", but "Foo> " keeps its bracket because a space comes last. "<<T>" loses one '<'
// and is then cut at the next, which leaves nothing. With " as ", only the last segment before it
// stays.
TEST(QualifiedNames, StripTypeArgsOnTypeTexts) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"Vec<String>", "Vec"},  {"HashMap<K, V>", "HashMap"}, {"<Foo>", "Foo"},
      {"Foo>", "Foo"},         {"<Foo as Bar>", "Foo"},      {"<a::b::Foo as Bar>", "Foo"},
      {"a::b::Foo<T>", "a::b::Foo"}, {" Foo ", "Foo"},       {"Foo >", "Foo"},
      {"Foo> ", "Foo>"},       {"<<T>", ""},                 {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_type_args(c.in), c.out) << c.in;
}

TEST(QualifiedNames, LastSegments) {
  // last cuts at either separator, scoped at "::" alone: "a::b.c" gives "c" and "b.c". A separator
  // at the end leaves an empty string.
  struct Case {
    std::string_view name, last, scoped;
  } cases[] = {
      {"f", "f", "f"},
      {"a.b.c", "c", "a.b.c"},
      {"a::b", "b", "b"},
      {"a::b.c", "c", "b.c"},
      {"a.b::c", "c", "c"},
      {"a.", "", "a."},
      {"a::", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(last_segment(c.name), c.last) << c.name;
    EXPECT_EQ(last_scoped_segment(c.name), c.scoped) << c.name;
  }
  // The second argument is a set of single bytes, not a substring to search for.
  EXPECT_EQ(after_last_of("a/b.c:d", "./:"), "d");
  EXPECT_EQ(after_last_of("a\\b", ".:\\"), "b");
  EXPECT_EQ(after_last_of("abc", "./"), "abc");
  EXPECT_EQ(after_last_of("abc/", "/"), "");
  // Bytes of any value, as separators and in the text; no separators, no text.
  EXPECT_EQ(after_last_of("x\xc3\xa9y\xffz", "\xa9"), "y\xffz");
  EXPECT_EQ(after_last_of("x\xc3\xa9y\xffz", "\xff?"), "z");
  EXPECT_EQ(after_last_of("a.b", ""), "a.b");
  EXPECT_EQ(after_last_of("", "."), "");
  // Explicit lengths are needed, since a view built from a bare literal would stop at the NUL.
  EXPECT_EQ(after_last_of(std::string_view("a\0b", 3), std::string_view("\0", 1)), "b");
}

// The receiver words every language reads alike, each beside near misses
// that name no such thing.
TEST(Receivers, WordsForTheObjectItsClassAndItsBases) {
  struct Case {
    std::string_view text;
    // The columns widen step by step: self_word takes self, Self and cls; self_qualifier adds
    // this; self_or_super_word adds the bare super. These three match the exact text, so " self"
    // fails. Only super_receiver trims whitespace, Unicode spaces included, and accepts a call
    // with arguments.
    bool self_word, self_qualifier, super_receiver, self_or_super_word;
  } cases[] = {
      {"self", true, true, false, true},
      {"Self", true, true, false, true},
      {"cls", true, true, false, true},
      {"this", false, true, false, true},
      {"super", false, false, true, true},
      {"super()", false, false, true, false},
      {"super(C, self)", false, false, true, false},
      {" \tsuper ", false, false, true, false},
      {"\u00a0super()\u3000", false, false, true, false},
      {"", false, false, false, false},
      {"SELF", false, false, false, false},
      {"self.x", false, false, false, false},
      {"this.x", false, false, false, false},
      {" self", false, false, false, false},
      {"superb", false, false, false, false},
      {"xsuper()", false, false, false, false},
      {"super.x", false, false, false, false},
      {"s", false, false, false, false},
      {"base", false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_self_word(c.text), c.self_word) << c.text;
    EXPECT_EQ(is_self_qualifier(c.text), c.self_qualifier) << c.text;
    EXPECT_EQ(is_super_receiver(c.text), c.super_receiver) << c.text;
    EXPECT_EQ(is_self_or_super_word(c.text), c.self_or_super_word) << c.text;
  }
}

TEST(PathNames, FinalName) {
  // Empty and "." parts are skipped, so "a/b/." gives "b". A final ".." names nothing and yields
  // nullopt, but "..." is an ordinary name.
  struct Case {
    std::string_view path;
    Opt name;
  } cases[] = {
      {"a/b.py", "b.py"}, {"b.py", "b.py"}, {"/b.py", "b.py"}, {"a/b/", "b"},   {"a/b/.", "b"},
      {"a//b", "b"},      {"./b", "b"},     {"", std::nullopt}, {"/", std::nullopt}, {".", std::nullopt},
      {"a/..", std::nullopt}, {"..", std::nullopt}, {"../a", "a"}, {"a/.../", "..."},
  };
  for (const auto& c : cases) EXPECT_EQ(final_name(c.path), c.name) << c.path;
}

// The one lexical reading of a path that file lookups, includes, relative
// imports and framework registrations share: a leading ".." of a relative
// path stays (a file given as "../t/src/app.js"), nothing climbs above the
// root, and a path that starts with '/' is not joined to the directory.
TEST(PathNames, PathKeyAndPathFrom) {
  // A ".." removes the part before it if there is one: in "a/b/../../.." the first two remove b
  // and a, and the third stays. After a leading '/' it is dropped instead, so "/a/../.." is "/".
  struct KeyCase {
    std::string_view path, key;
  } keys[] = {
      {"a/./b//c/", "a/b/c"}, {"./a", "a"},     {".", ""},        {"a/../b", "b"},   {"a/b/../../..", ".."},
      {"../../a", "../../a"}, {"/../a", "/a"},  {"/a/../..", "/"}, {"//a", "/a"},    {"", ""},
      {"../a/../b", "../b"},  {"a/..b", "a/..b"},
  };
  for (const auto& c : keys) EXPECT_EQ(path_key(c.path), c.key) << c.path;

  // The first path names a file, so its last part is dropped before joining: "src/app.js" with
  // "../lib/b" goes through "src/../lib/b" to "lib/b".
  struct FromCase {
    std::string_view from, relative, path;
  } froms[] = {
      {"src/app.js", "./routes/a.js", "src/routes/a.js"},
      {"src/app.js", "../lib/b", "lib/b"},
      {"app.js", "../t/src/app.js", "../t/src/app.js"},
      {"../t/src/app.js", "../lib/x.js", "../t/lib/x.js"},
      {"/srv/app.js", "../../../x.js", "/x.js"},
      {"/app.js", "./x.js", "/x.js"},
      {"src/a.c", "/usr/include/x.h", "/usr/include/x.h"},
      {"src/a.c", "x.h", "src/x.h"},
  };
  for (const auto& c : froms) EXPECT_EQ(path_from(c.from, c.relative), c.path) << c.from << " " << c.relative;

  EXPECT_EQ(directory_of("a/b/c.py"), "a/b");
  // The root and no directory must stay apart: "/" for "/c.py", but "" for "c.py".
  EXPECT_EQ(directory_of("/c.py"), "/");
  EXPECT_EQ(directory_of("c.py"), "");
  // An empty directory adds no slash, since that would turn a relative path into an absolute one.
  // A directory that already ends in '/' gets no second one.
  EXPECT_EQ(join_relative("", "x"), "x");
  EXPECT_EQ(join_relative("/", "x"), "/x");
  EXPECT_EQ(join_relative("a/", "x"), "a/x");
  EXPECT_EQ(join_relative("a", "/x"), "/x");
}

}  // namespace
}  // namespace vux
