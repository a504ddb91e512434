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

constexpr StaticTextBlock kLong = static_text("a shared text longer than seven bytes");
constexpr StaticTextBlock kShort = static_text("abc");

// A shared text reads as its text, and copies share its block: none
// allocates or frees it (a sanitizer build or the allocator would catch a
// free of the static block), and replacing or moving one leaves the others.
TEST(CompactText, SharedStaticTextIsSharedByEveryCopy) {
  for (const StaticTextBlock* block : {&kLong, &kShort}) {
    const std::string_view want(block->bytes, block->length);
    CompactText a = CompactText::shared(*block);
    EXPECT_TRUE(a.is_shared());
    EXPECT_FALSE(a.is_inline());
    EXPECT_EQ(a.view(), want);
    EXPECT_EQ(a.size(), want.size());
    EXPECT_EQ(a.data(), block->bytes);
    CompactText copy = a;
    EXPECT_TRUE(copy.is_shared());
    EXPECT_EQ(copy.data(), block->bytes);
    CompactText assigned("some other long text here");
    assigned = copy;
    EXPECT_EQ(assigned.data(), block->bytes);
    CompactText moved = std::move(copy);
    EXPECT_EQ(moved.data(), block->bytes);
    EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from text reads as empty
    moved = std::string("replaced by an owned text");
    EXPECT_FALSE(moved.is_shared());
    EXPECT_EQ(a.view(), want);
    EXPECT_EQ(assigned, a);
    // A text equal to a shared one but made from its bytes is owned.
    CompactText owned(want);
    EXPECT_FALSE(owned.is_shared());
    EXPECT_EQ(owned, a);
  }
  std::vector<CompactText> many(1000, CompactText::shared(kLong));
  std::vector<CompactText> copies = many;
  for (const CompactText& t : copies) EXPECT_EQ(t.data(), kLong.bytes);
}

}  // namespace
}  // namespace vux
