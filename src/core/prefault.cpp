#include "core/prefault.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace vux {

void prefault_for_write(const void* begin, const void* end) {
#ifdef MADV_POPULATE_WRITE
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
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

}  // namespace vux
