#include "resolve/translation_units.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vux {
namespace {

// Files are numbered 0..n-1 (their keys are 100 + the number); each edge
// (a, b) says that file a includes file b.
TranslationUnits units(size_t n, const std::vector<std::pair<uint32_t, uint32_t>>& edges, uint8_t depth = kUnitDepth) {
  std::vector<uint64_t> keys;
  for (size_t i = 0; i < n; ++i) keys.push_back(100 + i);
  return TranslationUnits(keys, [&](size_t i, std::vector<uint32_t>& out) {
    for (const auto& [a, b] : edges)
      if (a == i) out.push_back(b);
  }, depth);
}

struct Case {
  std::string name;
  size_t files;
  std::vector<std::pair<uint32_t, uint32_t>> edges;
  std::vector<std::pair<uint32_t, uint32_t>> shared, apart;
};

TEST(TranslationUnits, FilesShareAUnitWhenAFileIncludesBoth) {
  const std::vector<Case> cases = {
      // 0 unity.c includes 1 impl.c and 2 user.c; 3 other.c is alone.
      {"unity", 4, {{0, 1}, {0, 2}}, {{1, 2}, {0, 1}, {0, 2}, {3, 3}}, {{1, 3}, {2, 3}}},
      // Two sources include one header: the header is in both units, the
      // sources in none together.
      {"shared-header", 3, {{0, 2}, {1, 2}}, {{0, 2}, {1, 2}}, {{0, 1}}},
      // 0 includes 1 (a header defining a static), which includes 2 (the
      // caller's header); 3 includes 2 alone.
      {"header-includes-the-callers", 4, {{0, 1}, {1, 2}, {3, 2}}, {{1, 2}, {0, 2}, {3, 2}}, {{1, 3}}},
      // Through a header that lists the sources.
      {"through-a-header", 4, {{0, 1}, {1, 2}, {1, 3}}, {{2, 3}}, {}},
      // Headers that only include each other make one unit of their own.
      {"cycle", 3, {{0, 1}, {1, 0}}, {{0, 1}}, {{0, 2}, {1, 2}}},
      // A file includes itself: nothing more than the file alone.
      {"self-include", 2, {{0, 0}}, {{0, 0}}, {{0, 1}}},
  };
  for (const Case& c : cases) {
    const TranslationUnits u = units(c.files, c.edges);
    for (const auto& [a, b] : c.shared) {
      EXPECT_TRUE(u.shared(100 + a, 100 + b)) << c.name << ": " << a << " with " << b;
      EXPECT_TRUE(u.shared(100 + b, 100 + a)) << c.name << ": " << b << " with " << a;
    }
    for (const auto& [a, b] : c.apart) {
      EXPECT_FALSE(u.shared(100 + a, 100 + b)) << c.name << ": " << a << " apart from " << b;
      EXPECT_FALSE(u.shared(100 + b, 100 + a)) << c.name << ": " << b << " apart from " << a;
    }
  }
}

TEST(TranslationUnits, AUnitReachesAsDeepAsTheIncludeWalk) {
  // A chain 0 -> 1 -> ... -> 10, and 11 includes 10 alone: the unit of 0
  // holds 1..8 and the files below 8 are of other units (8 levels).
  std::vector<std::pair<uint32_t, uint32_t>> chain;
  for (uint32_t i = 0; i < 10; ++i) chain.emplace_back(i, i + 1);
  chain.emplace_back(11, 10);
  const TranslationUnits u = units(12, chain);
  EXPECT_TRUE(u.shared(100, 108));
  EXPECT_FALSE(u.shared(100, 109));
  EXPECT_FALSE(u.shared(100, 110));
  // 9 lies deeper than any unit reaches: compiled from itself, it holds 10,
  // which 11 holds too.
  EXPECT_TRUE(u.shared(109, 110));
  EXPECT_TRUE(u.shared(111, 110));
  EXPECT_FALSE(u.shared(111, 109));
}

TEST(TranslationUnits, UnknownFilesShareNothingButThemselves) {
  const TranslationUnits u = units(2, {{0, 1}});
  EXPECT_TRUE(u.shared(100, 101));
  EXPECT_FALSE(u.shared(100, 999));
  EXPECT_TRUE(u.shared(999, 999));
  EXPECT_EQ(u.units_of(101), 1u);
  EXPECT_EQ(u.units_of(999), 0u);
  const TranslationUnits none;
  EXPECT_FALSE(none.shared(1, 2));
}

TEST(TranslationUnits, AFileIsJoinedWhenAnotherFilesUnitHoldsIt) {
  // 0 unity includes 1; 2 is compiled alone and includes 3.
  const TranslationUnits u = units(4, {{0, 1}, {2, 3}});
  EXPECT_FALSE(u.joined(100));
  EXPECT_TRUE(u.joined(101));
  EXPECT_FALSE(u.joined(102));
  EXPECT_TRUE(u.joined(103));
  EXPECT_FALSE(u.joined(999));
}

TEST(TranslationUnits, EachUnitCountsAFileOnce) {
  // A diamond: 0 includes 1 and 2, both include 3.
  const TranslationUnits u = units(4, {{0, 1}, {0, 2}, {1, 3}, {2, 3}});
  EXPECT_EQ(u.units_of(103), 1u);
  EXPECT_TRUE(u.shared(101, 102));
}

}  // namespace
}  // namespace vux
