// Fresh memory is faulted in by the kernel page by page on first touch.
// When one thread is about to fill a large new buffer, having the pool take
// those faults first, side by side, turns a long serial stretch of page
// faults into a short parallel one.
#pragma once

#include <cstddef>

namespace vux {

// Asks the kernel to map [begin, end) writable now (only the whole pages
// inside it; nothing is written). Where the kernel cannot, nothing happens.
void prefault_for_write(const void* begin, const void* end);

// Below this size the serial faults cost less than spreading them.
inline constexpr size_t kPrefaultMinBytes = size_t{1} << 20;
// The bytes one task faults in.
inline constexpr size_t kPrefaultChunkBytes = size_t{256} << 10;

}  // namespace vux
