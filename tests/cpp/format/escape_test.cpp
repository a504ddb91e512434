#include "format/escape.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>
#include <string>

#include "format/dot.h"
#include "format/graphml.h"
#include "format/mermaid.h"

namespace vux {
namespace {

using namespace std::literals;

std::string json_float(double v) {
  std::string out;
  append_json_float(out, v);
  return out;
}

TEST(JsonFloat, ShortestRoundTripWithPlainScientificSwitch) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {3.0, "3.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.25, "0.25"},
      {-2.5, "-2.5"},
      {12.5, "12.5"},
      {100.0, "100.0"},
      {0.1, "0.1"},
      {123.456, "123.456"},
      {1.0 / 3.0, "0.3333333333333333"},
      {0.00012, "0.00012"},
      {0.00001, "0.00001"},  // exponent -5: still plain
      {0.000001, "1e-6"},    // exponent -6: scientific
      {1.5e-7, "1.5e-7"},
      {123456789012345.0, "123456789012345.0"},
      {1e15, "1000000000000000.0"},  // exponent 15: still plain
      {1e16, "1e+16"},
      {1.2345678901234568e16, "1.2345678901234568e+16"},
      {DBL_MAX, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_float(c.value), c.text) << c.text;
}

TEST(JsonFloat, EveryWrittenValueReadsBack) {
  for (double v : {0.1, 2.0 / 3.0, 1e-5, 9.999999999999999e15, 1e300, 4.9e-320, 123e-20}) {
    std::string text = json_float(v);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
  }
}

TEST(JsonString, EscapeTable) {
  struct Case {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"a\"b", R"("a\"b")"},
      {"back\\slash", R"("back\\slash")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"\x01\x1f"sv, R"("\u0001\u001f")"},
      {"nul\0!"sv, R"("nul\u0000!")"},
      {"\x0b", R"("\u000b")"},
      {"a/b\x7f", "\"a/b\x7f\""},         // solidus and DEL unchanged
      {"caf\xC3\xA9 \xE2\x9F\xA8", "\"caf\xC3\xA9 \xE2\x9F\xA8\""},  // UTF-8 kept
      {"bad\xFFz", "\"bad\xEF\xBF\xBDz\""},  // invalid byte repaired
      {"", R"("")"},
  };
  for (const Case& c : cases) {
    std::string out;
    append_json_string(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

TEST(QuoteLiteral, ShowsTheTextExactly) {
  struct Case {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"Short", R"("Short")"},
      {"", R"("")"},
      {"short ", R"("short ")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\t\n\r", R"("\t\n\r")"},
      {"\0"sv, R"("\0")"},
      {"\x1b[0m", R"("\u{1b}[0m")"},
      {"\x7f", R"("\u{7f}")"},
      {"\xC2\x85", R"("\u{85}")"},  // C1 control
      {"it's \xC3\xA9", "\"it's \xC3\xA9\""},
  };
  for (const Case& c : cases) EXPECT_EQ(quote_literal(c.in), c.out);
}

// Names that differ only in their control characters, or in a control
// character against its written-out escape, draw differently in every
// drawing: a label is how a reader tells two callables or files apart.
TEST(DrawingLabels, NamesThatDifferDrawDifferently) {
  const std::string names[] = {
      "a b",    "a\nb",    "a\rb",  "a\x1b" "b", "a\x01" "b", "a\x7f" "b", "a\xC2\x9B" "b", "a\\nb",
      "a#27;b", "a&#27;b", "a#10;b", "a&#10;b",   "a\tb",    "a\\u{1b}b",
  };
  using Escape = void (*)(std::string&, std::string_view);
  const std::pair<const char*, Escape> drawings[] = {
      {"mermaid", &append_mermaid_label}, {"dot", &append_dot_label}, {"graphml", &append_graphml_text}};
  for (const auto& [drawing, escape] : drawings) {
    std::set<std::string> drawn;
    for (const std::string& name : names) {
      std::string out;
      escape(out, name);
      EXPECT_TRUE(drawn.insert(out).second) << drawing << ": " << out;
      // Nothing that a terminal acts on is left in the text (GraphML keeps
      // the tab and the line feed XML allows, and C1 characters).
      const bool graphml = std::string_view(drawing) == "graphml";
      for (unsigned char c : out) {
        const bool allowed = c == '\t' || (c == '\n' && graphml);
        if ((c < 0x20 || c == 0x7f) && !allowed) ADD_FAILURE() << drawing << " keeps byte " << int(c) << " of " << out;
      }
    }
  }
}

}  // namespace
}  // namespace vux
