// How much more memory this process can take: the smaller of what the
// machine has available and what its address-space limit leaves.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vux {

// The room now, in bytes; UINT64_MAX when neither can be read.
uint64_t process_memory_room();

// The two readings, apart, for the tests of the rule above. `meminfo`: the
// text of /proc/meminfo; `as_limit`: the soft RLIMIT_AS (nullopt:
// unlimited); `vm_size`: the address space the process has mapped.
std::optional<uint64_t> mem_available_bytes(std::string_view meminfo);
uint64_t memory_room_of(std::optional<uint64_t> available, std::optional<uint64_t> as_limit, uint64_t vm_size);

}  // namespace vux
