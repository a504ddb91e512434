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

}  // namespace
}  // namespace vux
