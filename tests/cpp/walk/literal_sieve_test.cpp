#include "walk/literal_sieve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vux {
namespace {

// Keys that overlap, nest and share prefixes and suffixes: every key found
// inside the text, each once, and no other.
TEST(LiteralSieve, FindsEveryKeyThatOccurs) {
  LiteralSieve sieve;
  const std::vector<std::string> keys = {"he", "she", "his", "hers", "e", "x1/", "x12/", "\xff\x01"};
  for (uint32_t i = 0; i < keys.size(); ++i) sieve.add(keys[i], i);
  sieve.add("he", 100);  // a second value under one key
  sieve.seal();
  struct Row {
    std::string text;
    std::vector<uint32_t> want;
  };
  const Row rows[] = {
      {"ushers", {0, 1, 3, 4, 100}},
      {"hishe", {0, 1, 2, 4, 100}},
      {"eee", {4}},
      {"a/x12/b", {6}},  // "x1" is there, "x1/" is not
      {"x1/x12/", {5, 6}},
      {"h", {}},
      {"", {}},
      {std::string("a\xff\x01z"), {7}},
  };
  for (const Row& row : rows) {
    std::vector<uint32_t> got;
    sieve.collect(row.text, got);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, row.want) << row.text;
  }
}

}  // namespace
}  // namespace vux
