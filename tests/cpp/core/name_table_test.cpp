#include "core/name_table.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vux {
namespace {

TEST(NameTable, OneNumberPerTextWhateverTheThreadThatAsks) {
  NameTable names;
  constexpr int kThreads = 4, kNames = 2000;
  std::vector<std::vector<uint32_t>> ids(kThreads, std::vector<uint32_t>(kNames));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Each thread asks in its own order, so that first sights race.
      for (int k = 0; k < kNames; ++k) {
        const int i = t % 2 == 0 ? k : kNames - 1 - k;
        ids[t][i] = names.intern("name" + std::to_string(i));
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(names.size(), static_cast<size_t>(kNames));
  for (int i = 0; i < kNames; ++i) {
    ASSERT_LT(ids[0][i], names.id_bound()) << i;
    for (int t = 1; t < kThreads; ++t) ASSERT_EQ(ids[t][i], ids[0][i]) << i;
    EXPECT_EQ(names.text(ids[0][i]), "name" + std::to_string(i));
    EXPECT_EQ(names.find("name" + std::to_string(i)), ids[0][i]);
  }
  EXPECT_EQ(names.find("never"), std::nullopt);
  EXPECT_EQ(names.intern(""), names.intern(""));
}

// A thread keeps the numbers it was given by one table at a time: two
// tables asked in turn, or a table made where another was, never hand out
// each other's numbers, however many names a thread has asked for.
TEST(NameTable, EachTableGivesItsOwnNumbersOnOneThread) {
  constexpr int kNames = 40000;
  NameTable a, b;
  b.intern("filler");
  std::vector<uint32_t> from_a(kNames), from_b(kNames);
  for (int i = 0; i < kNames; ++i) {
    const std::string name = "n" + std::to_string(i);
    from_a[i] = a.intern(name);
    from_b[i] = b.intern(name);
  }
  for (int i = 0; i < kNames; i += 7) {
    const std::string name = "n" + std::to_string(i);
    ASSERT_EQ(a.text(from_a[i]), name);
    ASSERT_EQ(b.text(from_b[i]), name);
    ASSERT_EQ(a.intern(name), from_a[i]);
    ASSERT_EQ(b.intern(name), from_b[i]);
  }
  for (int round = 0; round < 2; ++round) {
    NameTable t;
    if (round == 1)
      for (int i = 0; i < 100; ++i) t.intern("f" + std::to_string(i));
    EXPECT_EQ(t.text(t.intern("x")), "x") << round;
  }
}

}  // namespace
}  // namespace vux
