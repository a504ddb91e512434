// How much more memory this process can take: the smallest of what the
// machine has available, what its address-space limit leaves and what the
// memory limits of its control group (a container's, say) leave.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vux {

// The room now, in bytes; UINT64_MAX when neither can be read.
// `reserved_address_space` is address space about to be taken (the stacks
// of threads still to start): it counts against the address-space limit
// only, since the kernel backs those pages as they are touched.
uint64_t process_memory_room(uint64_t reserved_address_space = 0);

// What the address-space limit leaves now; nullopt when there is none.
std::optional<uint64_t> address_space_room();

// The two readings, apart, for the tests of the rule above. `meminfo`: the
// text of /proc/meminfo; `as_limit`: the soft RLIMIT_AS (nullopt:
// unlimited); `vm_size`: the address space the process has mapped.
std::optional<uint64_t> mem_available_bytes(std::string_view meminfo);
uint64_t memory_room_of(std::optional<uint64_t> available, std::optional<uint64_t> as_limit, uint64_t vm_size,
                        std::optional<uint64_t> cgroup_room = std::nullopt);

// The contents of a file, or nullopt when it cannot be read.
using FileTextReader = std::function<std::optional<std::string>(const std::string& path)>;

// What the memory limits of the process's control groups leave: for each
// hierarchy with the memory controller that `self_cgroup` (the text of
// /proc/self/cgroup) names, the group's limit less its usage
// (/sys/fs/cgroup/<group>/memory.max and memory.current in version 2,
// /sys/fs/cgroup/memory/<group>/memory.limit_in_bytes and
// memory.usage_in_bytes in version 1), the least over the group and the
// groups above it. A group the mount does not show (a container sees its
// own group as the root) is passed over for the ones above it. "max"
// means no limit; nullopt when no limit is found.
std::optional<uint64_t> cgroup_memory_room(std::string_view self_cgroup, const FileTextReader& read);

}  // namespace vux
