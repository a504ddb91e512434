#include "core/compact_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vux {
namespace {

// Lengths around the switch from the in-place form to the heap block, and
// texts with NUL and high bytes, which a C-string shortcut would cut.
TEST(CompactText, KeepsEveryTextWhole) {
  const std::vector<std::string> texts = {
      "", "f", "abcdefg", "abcdefgh", std::string("a\0b", 3), "\x01value-ref", std::string(7, '\xff'),
      std::string(8, '\0'), std::string(100000, 'x')};
  for (const std::string& t : texts) {
    CompactText c(t);
    EXPECT_EQ(c.size(), t.size());
    EXPECT_EQ(c.view(), t);
    EXPECT_EQ(c.empty(), t.empty());
    EXPECT_EQ(c.is_inline(), t.size() <= CompactText::kInlineCapacity);
    CompactText copy = c;
    EXPECT_EQ(copy, c);
    CompactText moved = std::move(copy);
    EXPECT_EQ(moved.view(), t);
    EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from text reads as empty
  }
}

TEST(CompactText, AssignmentReplacesAndSurvivesSelfReference) {
  CompactText c("a long receiver text");
  c = c.substr(2, 4);  // a view into its own heap block
  EXPECT_EQ(c, "long");
  c = std::string("another long text here");
  EXPECT_EQ(c, "another long text here");
  c = c;  // NOLINT: self-assignment keeps the text
  EXPECT_EQ(c, "another long text here");
  c.assign("");
  EXPECT_TRUE(c.empty());
  CompactText d("0123456789");
  c = std::move(d);
  EXPECT_EQ(c, "0123456789");
}

TEST(CompactText, ComparesAsItsText) {
  CompactText a("alpha"), b("alphabetical");
  std::string_view sv = "alpha";
  EXPECT_TRUE(a == sv && sv == a && a == std::string("alpha") && a == "alpha");
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a < b);
  EXPECT_EQ(b.rfind('a'), 10u);
  EXPECT_TRUE(b.starts_with("alpha") && b.ends_with("cal"));
  EXPECT_EQ(b[5], 'b');
  EXPECT_EQ(b.str(), "alphabetical");
}

}  // namespace
}  // namespace vux
