#include "core/text_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vux {
namespace {

TEST(TextTable, InsertKeepsTheFirstValueAndFindsExactTexts) {
  TextTable<int> table;
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(table.find(""), nullptr);
  auto [first, inserted] = table.try_emplace("run", 1);
  EXPECT_TRUE(inserted);
  EXPECT_EQ(*first, 1);
  auto [again, inserted_again] = table.try_emplace("run", 2);
  EXPECT_FALSE(inserted_again);
  EXPECT_EQ(*again, 1);
  table.try_emplace("", 3);  // the empty text is a key like any other
  EXPECT_EQ(table.size(), 2u);
  ASSERT_NE(table.find(""), nullptr);
  EXPECT_EQ(*table.find(""), 3);
  for (const char* other : {"ru", "runs", "Run", "run "}) EXPECT_FALSE(table.contains(other)) << other;
}

// Far past the initial size, so that the table grows several times and
// every probe sequence wraps around the array at some point.
TEST(TextTable, GrowsAndKeepsEveryEntry) {
  std::vector<std::string> keys;
  for (int i = 0; i < 5000; ++i) keys.push_back("k" + std::to_string(i));
  TextTable<int> grown;
  TextTable<int> reserved(keys.size());
  for (int i = 0; i < 5000; ++i) {
    grown.try_emplace(keys[i], i);
    reserved.try_emplace(keys[i], i);
  }
  for (const TextTable<int>* table : {&grown, &reserved}) {
    EXPECT_EQ(table->size(), keys.size());
    for (int i = 0; i < 5000; ++i) {
      const int* value = table->find(keys[i]);
      ASSERT_NE(value, nullptr) << keys[i];
      EXPECT_EQ(*value, i);
    }
    EXPECT_FALSE(table->contains("k5000"));
    EXPECT_FALSE(table->contains("k"));
  }
}

}  // namespace
}  // namespace vux
