/*
 * Checks how much memory the process may still take, worked out from three sources: the machine's
 * available memory, the address-space limit and the control group. The helpers get text, numbers
 * or a reader function instead of touching the system, so each rule can be tested with fixed
 * input. Only process_memory_room runs without arguments, and so only a loose bound is checked for
 * it.
 */
#include "core/memory_room.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>

namespace vux {
namespace {

TEST(MemoryRoom, MemAvailableIsReadInKibibytes) {
  // A missing line, a number that does not parse and one above the 64-bit range all give nullopt,
  // while "0 kB" gives a real 0. The key must match from its start, so XMemAvailable does not
  // count. 2048 kB becomes 2,097,152 bytes.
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
  // With no bound known, the room is the largest 64-bit value, so taking a minimum with it changes
  // nothing.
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
  // The limit leaves as_limit less vm_size, never below 0: with 16 GiB available, a 4 GiB limit
  // and 1 GiB mapped, the room is 3 GiB; with 5 GiB mapped it is 0 rather than a wrapped number.
  for (const auto& c : cases)
    EXPECT_EQ(memory_room_of(c.available, c.as_limit, c.vm_size), c.room)
        << c.available.value_or(0) << " " << c.as_limit.value_or(0) << " " << c.vm_size;
  EXPECT_GT(process_memory_room(), 0u);
  // A container's limit is one more bound.
  EXPECT_EQ(memory_room_of(16 * kGiB, std::nullopt, 0, 2 * kGiB), 2 * kGiB);
  // The group's room does not replace the machine's: 1 GiB available stays 1 GiB under a group
  // room of 2 GiB.
  EXPECT_EQ(memory_room_of(1 * kGiB, std::nullopt, 0, 2 * kGiB), 1 * kGiB);
}

TEST(MemoryRoom, TheControlGroupLeavesItsLimitLessItsUsage) {
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  using Files = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    // Lines in the /proc/self/cgroup form, hierarchy:controllers:path. An empty controller list
    // marks version 2.
    const char* self;
    Files files;
    // Limit less usage, or nullopt when no limit applies. For example 1073741824 - 268435456 bytes
    // is 768 MiB, and a usage of 200 against a limit of 100 gives 0.
    std::optional<uint64_t> room;
  } cases[] = {
      {"version 2", "0::/app.slice/run.scope\n",
       {{"/sys/fs/cgroup/app.slice/run.scope/memory.max", "1073741824\n"},
        {"/sys/fs/cgroup/app.slice/run.scope/memory.current", "268435456\n"}},
       768 * kMiB},
      {"version 2 without a limit", "0::/app.slice/run.scope\n",
       {{"/sys/fs/cgroup/app.slice/run.scope/memory.max", "max\n"},
        {"/sys/fs/cgroup/app.slice/run.scope/memory.current", "268435456\n"}},
       std::nullopt},
      {"a group above holds the tighter limit", "0::/app.slice/run.scope\n",
       {{"/sys/fs/cgroup/app.slice/run.scope/memory.max", "max\n"},
        {"/sys/fs/cgroup/app.slice/memory.max", "536870912\n"},
        {"/sys/fs/cgroup/app.slice/memory.current", "134217728\n"}},
       384 * kMiB},
      {"version 1, the memory controller among others", "5:cpu,memory:/docker/abc\n4:pids:/docker/abc\n",
       {{"/sys/fs/cgroup/memory/docker/abc/memory.limit_in_bytes", "2147483648\n"},
        {"/sys/fs/cgroup/memory/docker/abc/memory.usage_in_bytes", "1073741824\n"}},
       1024 * kMiB},
      {"a container sees its own group at the mount's root", "4:memory:/process_api/901b\n0::/\n",
       {{"/sys/fs/cgroup/memory/memory.limit_in_bytes", "1073741824\n"},
        {"/sys/fs/cgroup/memory/memory.usage_in_bytes", "1073741824\n"}},
       0},
      {"past its limit", "0::/x\n",
       {{"/sys/fs/cgroup/x/memory.max", "100\n"}, {"/sys/fs/cgroup/x/memory.current", "200\n"}}, 0},
      {"no memory controller", "4:pids:/x\n", {{"/sys/fs/cgroup/memory/x/memory.limit_in_bytes", "1\n"}},
       std::nullopt},
      {"nothing readable", "0::/x\n", {}, std::nullopt},
      {"garbage", "no colons here\n0:/\n", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Stands in for the file system: a path outside the map reads as nullopt, like a file that
    // cannot be opened. This drives the container case, where the group's own path is absent and
    // the files at the mount's root are used.
    auto read = [&](const std::string& path) -> std::optional<std::string> {
      auto it = c.files.find(path);
      if (it == c.files.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(cgroup_memory_room(c.self, read), c.room) << c.name;
  }
}

}  // namespace
}  // namespace vux
