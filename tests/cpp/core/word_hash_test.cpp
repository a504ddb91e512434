#include "core/word_hash.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/text_table.h"

namespace vux {
namespace {

// Every byte counts, at every length around the word and half-word edges:
// changing any one byte, or the length, changes the hash. A byte the hash
// never read would make whole families of names share a slot.
TEST(WordHash, EveryByteAndTheLengthCount) {
  for (size_t n = 0; n <= 25; ++n) {
    std::string text(n, 'a');
    const uint64_t base = word_hash(text);
    EXPECT_NE(word_hash(text + "a"), base) << n;
    for (size_t i = 0; i < n; ++i) {
      std::string changed = text;
      changed[i] = 'b';
      EXPECT_NE(word_hash(changed), base) << n << " at " << i;
    }
  }
  // A pair is not the same as its texts joined differently.
  EXPECT_NE(word_hash("c", word_hash("ab")), word_hash("bc", word_hash("a")));
  EXPECT_EQ(word_hash("run", word_hash("self")), word_hash(std::string("run"), word_hash(std::string("self"))));
}

TEST(WordHash, ServesATextTable) {
  TextTable<int, WordHash> table;
  std::set<std::string> keys;
  for (int i = 0; i < 2000; ++i) keys.insert("name" + std::to_string(i * 7919 % 10007));
  int value = 0;
  for (const std::string& k : keys) table.try_emplace(k, value++);
  value = 0;
  for (const std::string& k : keys) {
    ASSERT_NE(table.find(k), nullptr) << k;
    EXPECT_EQ(*table.find(k), value++);
  }
  EXPECT_EQ(table.find("name"), nullptr);
  EXPECT_EQ(table.size(), keys.size());
}

}  // namespace
}  // namespace vux
