#include "core/prefault.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace vux {

void prefault_for_write(const void* begin, const void* end) {
#ifdef MADV_POPULATE_WRITE
  // Asked each time (the C library keeps it at hand): a static set by a
  // call could be half set up when a fork comes.
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t b = reinterpret_cast<uintptr_t>(begin);
  uintptr_t e = reinterpret_cast<uintptr_t>(end);
  b = (b + page - 1) & ~(page - 1);
  e &= ~(page - 1);
  if (e <= b) return;
  // Older kernels refuse the advice (EINVAL): the pages are then faulted
  // in by whoever writes them, as without it.
  (void)madvise(reinterpret_cast<void*>(b), e - b, MADV_POPULATE_WRITE);
#else
  (void)begin;
  (void)end;
#endif
}

namespace {

uintptr_t first_cut(uintptr_t b) { return (b / kPrefaultChunkBytes + 1) * kPrefaultChunkBytes; }

}  // namespace

size_t prefault_piece_count(const void* begin, const void* end) {
  uintptr_t b = reinterpret_cast<uintptr_t>(begin);
  uintptr_t e = reinterpret_cast<uintptr_t>(end);
  if (e <= b) return 0;
  uintptr_t cut = first_cut(b);
  if (e <= cut) return 1;
  return 1 + (e - cut + kPrefaultChunkBytes - 1) / kPrefaultChunkBytes;
}

std::pair<uintptr_t, uintptr_t> prefault_piece_range(const void* begin, const void* end, size_t piece) {
  uintptr_t b = reinterpret_cast<uintptr_t>(begin);
  uintptr_t e = reinterpret_cast<uintptr_t>(end);
  uintptr_t cut = first_cut(b);
  uintptr_t from = piece == 0 ? b : cut + (piece - 1) * kPrefaultChunkBytes;
  uintptr_t to = std::min(e, piece == 0 ? cut : from + kPrefaultChunkBytes);
  return {from, std::max(from, to)};
}

void prefault_piece(const void* begin, const void* end, size_t piece) {
  auto [from, to] = prefault_piece_range(begin, end, piece);
  if (from < to) prefault_for_write(reinterpret_cast<const void*>(from), reinterpret_cast<const void*>(to));
}

}  // namespace vux
