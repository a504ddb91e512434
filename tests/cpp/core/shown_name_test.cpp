#include "core/shown_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vux {
namespace {

using namespace std::literals;

TEST(ShownName, PlainNamesStayAsTheyAreAndOthersAreQuoted) {
  struct Case {
    std::string_view name;
    std::string_view shown;
  } cases[] = {
      {"src/app.py", "src/app.py"},
      {"caf\xC3\xA9 \xE2\x9F\xA8x\xE2\x9F\xA9.py", "caf\xC3\xA9 \xE2\x9F\xA8x\xE2\x9F\xA9.py"},  // printable UTF-8
      {R"(a\b "c".py)", R"(a\b "c".py)"},  // a quote or backslash inside a plain name
      {"", ""},
      {"a\x1b[31mb.py", R"("a\u{1b}[31mb.py")"},
      {"line\nbreak\r.py", R"("line\nbreak\r.py")"},
      {"tab\there", R"("tab\there")"},
      {"nul\0!"sv, R"("nul\0!")"},
      {"\x01\x7f", R"("\u{1}\u{7f}")"},
      {"c1\xC2\x9B" "31m", R"("c1\u{9b}31m")"},  // CSI as one UTF-8 character
      {"\xC2\xA0nbsp", "\xC2\xA0nbsp"},             // U+00A0 is no control
      {"bad\xFF.py", R"("bad\xFF.py")"},
      {"cut\xE2\x9F", R"("cut\xE2\x9F")"},
      {R"("quoted".py)", R"("\"quoted\".py")"},    // would read as a quoted name
      {"esc\x1b and \\ \"", R"("esc\u{1b} and \\ \"")"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown_name(c.name), c.shown) << c.shown;
}

// Names that differ show differently, however their bytes would collide
// in a looser form (a blank for a line break, U+FFFD for a bad byte, the
// escape written out as text).
TEST(ShownName, DistinctNamesShowDistinctly) {
  const std::string names[] = {
      "a b", "a\nb", "a\rb", "a\\nb", R"("a\nb")", "a\x1b" "b", "a\\u{1b}b", R"("a\u{1b}b")",
      "a\xFF" "b", "a\xEF\xBF\xBD" "b", "a\\xFFb", "a\xC2\x85" "b", "a\\u{85}b", "\"", "\"\"",
  };
  std::set<std::string> shown;
  for (const std::string& n : names) EXPECT_TRUE(shown.insert(shown_name(n)).second) << shown_name(n);
}

}  // namespace
}  // namespace vux
