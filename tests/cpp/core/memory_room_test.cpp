#include "core/memory_room.h"

#include <gtest/gtest.h>

#include <limits>

namespace vux {
namespace {

TEST(MemoryRoom, MemAvailableIsReadInKibibytes) {
  struct Case {
    const char* text;
    std::optional<uint64_t> bytes;
  } cases[] = {
      {"MemTotal:       24000000 kB\nMemFree:         1000 kB\nMemAvailable:    2048 kB\n", 2048 * 1024},
      {"MemAvailable: 0 kB\n", 0},
      {"MemTotal:       24000000 kB\nMemFree:         1000 kB\n", std::nullopt},  // an old kernel
      {"XMemAvailable:  5 kB\n", std::nullopt},
      {"MemAvailable:   many kB\n", std::nullopt},
      {"MemAvailable:   99999999999999999999 kB\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(mem_available_bytes(c.text), c.bytes) << c.text;
}

TEST(MemoryRoom, TheRoomIsTheSmallerOfTheMachineAndTheAddressSpaceLimit) {
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();
  struct Case {
    std::optional<uint64_t> available, as_limit;
    uint64_t vm_size, room;
  } cases[] = {
      {16 * kGiB, std::nullopt, 3 * kGiB, 16 * kGiB},  // mapped space counts only against a limit
      {16 * kGiB, 4 * kGiB, 1 * kGiB, 3 * kGiB},
      {2 * kGiB, 8 * kGiB, 1 * kGiB, 2 * kGiB},
      {16 * kGiB, 4 * kGiB, 5 * kGiB, 0},  // already past the limit
      {std::nullopt, 4 * kGiB, 1 * kGiB, 3 * kGiB},
      {std::nullopt, std::nullopt, 1 * kGiB, kNone},
  };
  for (const auto& c : cases)
    EXPECT_EQ(memory_room_of(c.available, c.as_limit, c.vm_size), c.room)
        << c.available.value_or(0) << " " << c.as_limit.value_or(0) << " " << c.vm_size;
  EXPECT_GT(process_memory_room(), 0u);
}

}  // namespace
}  // namespace vux
