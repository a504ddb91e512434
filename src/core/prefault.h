// Fresh memory is faulted in by the kernel page by page on first touch.
// When one thread is about to fill a large new buffer, having the pool take
// those faults first, side by side, turns a long serial stretch of page
// faults into a short parallel one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace vux {

// Asks the kernel to map [begin, end) writable now (only the whole pages
// inside it; nothing is written). Where the kernel cannot, nothing happens.
void prefault_for_write(const void* begin, const void* end);

// Below this size the serial faults cost less than spreading them.
inline constexpr size_t kPrefaultMinBytes = size_t{1} << 20;
// The bytes one task faults in, on boundaries of this size: the span that
// one page-table page maps (4 KiB pages). The kernel takes that page's lock
// for every fault under it, so tasks inside one span would only wait for
// each other (and spin, which costs more still in a virtual machine).
inline constexpr size_t kPrefaultChunkBytes = size_t{2} << 20;

// The pieces [begin, end) is cut into for prefaulting: cut at every
// multiple of kPrefaultChunkBytes, so no two pieces share a span.
size_t prefault_piece_count(const void* begin, const void* end);
// The addresses [first, second) of one piece.
std::pair<uintptr_t, uintptr_t> prefault_piece_range(const void* begin, const void* end, size_t piece);
// Faults one piece in.
void prefault_piece(const void* begin, const void* end, size_t piece);

}  // namespace vux
