#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <random>
#include <string>
#include <utility>

#include "resolve/cross_file_index.h"

namespace vux {
namespace {

// The index's tables against a std::map fed the same operations: random
// short texts (many sharing prefixes, some empty), growth from nothing and
// from a reservation, first-wins and last-wins insertions, and look-ups of
// keys held in other buffers than the inserted ones.
TEST(FlatTable, AgreesWithAnOrderedMap) {
  std::mt19937 rng(7);
  const std::string letters = "ab._:<>";
  for (bool reserve : {false, true}) {
    std::deque<std::string> storage;  // the keys' texts, stable while the table lives
    auto random_text = [&] {
      std::string s;
      const size_t n = rng() % 20;
      for (size_t i = 0; i < n; ++i) s += letters[rng() % letters.size()];
      return s;
    };
    TextTableOf<int> table;
    std::map<std::string, int> model;
    if (reserve) table.reserve(1500);
    for (int op = 0; op < 6000; ++op) {
      const std::string& key = storage.emplace_back(random_text());
      const int value = static_cast<int>(rng() % 1000);
      switch (rng() % 3) {
        case 0:
          table.try_emplace(key, value);
          model.try_emplace(key, value);
          break;
        case 1:
          table.insert_or_assign(key, value);
          model.insert_or_assign(key, value);
          break;
        default:
          table[key] += value;
          model[key] += value;
      }
    }
    ASSERT_EQ(table.size(), model.size());
    for (const auto& [key, value] : model) {
      const std::string copy = key;  // another buffer with the same text
      const int* found = table.find(copy);
      ASSERT_NE(found, nullptr) << key;
      EXPECT_EQ(*found, value) << key;
    }
    for (int probe = 0; probe < 2000; ++probe) {
      const std::string key = random_text() + "#";  // never inserted
      EXPECT_EQ(table.find(key), nullptr) << key;
    }
  }
}

TEST(FlatTable, OwnerKeysKeepTheirSplitAndEmptyTablesFindNothing) {
  OwnerTable<int> owners;
  EXPECT_EQ(owners.find(OwnerName{"a", "b"}), nullptr);
  owners[OwnerName{"ab", "c"}] = 1;
  owners[OwnerName{"a", "bc"}] = 2;
  owners[OwnerName{"", "abc"}] = 3;
  owners[OwnerName{"abc", ""}] = 4;
  EXPECT_EQ(owners.size(), 4u);
  EXPECT_EQ(*owners.find(OwnerName{"ab", "c"}), 1);
  EXPECT_EQ(*owners.find(OwnerName{"a", "bc"}), 2);
  EXPECT_EQ(*owners.find(OwnerName{"", "abc"}), 3);
  EXPECT_EQ(*owners.find(OwnerName{"abc", ""}), 4);
  EXPECT_EQ(owners.find(OwnerName{"abc", "abc"}), nullptr);
  // The hash of a pair may be worked out beforehand from its two texts.
  EXPECT_EQ(owners.find(OwnerName{"a", "bc"}, combine_hashes(text_hash("a"), text_hash("bc"))),
            owners.find(OwnerName{"a", "bc"}));

  OwnerTable<int> emptied;
  emptied.swap(owners);
  EXPECT_TRUE(owners.empty());
  EXPECT_EQ(owners.find(OwnerName{"ab", "c"}), nullptr);
  EXPECT_EQ(*emptied.find(OwnerName{"ab", "c"}), 1);
}

// The byte-pair filter never turns away a text that holds the other (it
// runs before the search of whole-module import paths, so a wrong "no"
// would drop callables), and does turn away most that do not.
TEST(BytePairs, NeverRejectsAHeldTextAndRejectsMostOthers) {
  std::mt19937 rng(11);
  const std::string alphabet = "abcdos/._\xc3\xa9\xff";
  auto random_text = [&](size_t max) {
    std::string t;
    for (size_t n = rng() % (max + 1); n > 0; --n) t += alphabet[rng() % alphabet.size()];
    return t;
  };
  size_t rejected = 0, absent = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string text = random_text(40);
    // A piece of the text itself, and a text of its own.
    std::string held;
    if (!text.empty()) {
      const size_t at = rng() % text.size();
      held = text.substr(at, rng() % (text.size() - at + 1));
    }
    EXPECT_TRUE(BytePairs::of(text).may_hold(BytePairs::of(held))) << text << " / " << held;
    const std::string other = random_text(8);
    const bool holds = text.find(other) != std::string::npos;
    if (holds) {
      EXPECT_TRUE(BytePairs::of(text).may_hold(BytePairs::of(other))) << text << " / " << other;
    }
    if (!holds) {
      ++absent;
      rejected += !BytePairs::of(text).may_hold(BytePairs::of(other));
    }
  }
  // Texts of one byte have no pairs: only the search can answer them.
  EXPECT_TRUE(BytePairs::of("xyz").may_hold(BytePairs::of("q")));
  EXPECT_GT(rejected * 2, absent);
}

}  // namespace
}  // namespace vux
