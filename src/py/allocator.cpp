// Every C++ allocation inside the extension module goes to mimalloc.
//
// tree-sitter's allocations go to mimalloc as well, each parser in a heap of
// its own (src/lang/parse_arena.cpp).
//
// These replacements are linked into _vux.abi3.so only (not into vux_lib, so the C++ tests
// keep the default allocator). The module's version script keeps them local: the
// interpreter, other extensions and malloc itself are untouched. libstdc++, RE2, fmt and
// toml++ are compiled into the module, so whatever they allocate for us comes from here too
// and is freed here; nothing allocated with the process's operator new reaches our delete.
#include <cstddef>
#include <new>

#include <mimalloc.h>

namespace {

// Arenas are committed as they fill rather than all at once. An eagerly
// committed arena is also advised for transparent huge pages, so every
// first touch has the kernel zero 2 MiB, again after each purge; on a
// large tree that zeroing cost several percent of the analysis. This runs
// before any static initialiser of the module can allocate, and as a
// default only: MIMALLOC_ARENA_EAGER_COMMIT in the environment still wins.
//
// Arenas are reserved 64 MiB at a time rather than 1 GiB: a reservation is
// address space, counted whole against an address-space limit however
// little of it is used, and a one-file analysis would otherwise take a GiB
// of a sandbox's cap. The allocator makes each new arena larger once it
// has several, so a large tree still takes few of them.
__attribute__((constructor(101))) void tune_allocator() {
  mi_option_set_default(mi_option_arena_eager_commit, 0);
  mi_option_set_default(mi_option_arena_reserve, 64 * 1024);  // in KiB
}

[[noreturn]] void throw_bad_alloc() { throw std::bad_alloc(); }

// The new-handler loop the standard asks of a replaceable operator new.
void* checked_alloc(std::size_t size) {
  for (;;) {
    if (void* p = mi_malloc(size)) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw_bad_alloc();
    handler();
  }
}

void* checked_alloc_aligned(std::size_t size, std::align_val_t align) {
  for (;;) {
    if (void* p = mi_malloc_aligned(size, static_cast<std::size_t>(align))) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw_bad_alloc();
    handler();
  }
}

void* nothrow_alloc(std::size_t size) noexcept {
  try {
    return checked_alloc(size);
  } catch (...) {
    return nullptr;
  }
}

void* nothrow_alloc_aligned(std::size_t size, std::align_val_t align) noexcept {
  try {
    return checked_alloc_aligned(size, align);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t size) { return checked_alloc(size); }
void* operator new[](std::size_t size) { return checked_alloc(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return nothrow_alloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return nothrow_alloc(size); }

void* operator new(std::size_t size, std::align_val_t align) { return checked_alloc_aligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return checked_alloc_aligned(size, align); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return nothrow_alloc_aligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return nothrow_alloc_aligned(size, align);
}

void operator delete(void* p) noexcept { mi_free(p); }
void operator delete[](void* p) noexcept { mi_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { mi_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { mi_free(p); }
void operator delete(void* p, std::size_t size) noexcept { mi_free_size(p, size); }
void operator delete[](void* p, std::size_t size) noexcept { mi_free_size(p, size); }

void operator delete(void* p, std::align_val_t align) noexcept {
  mi_free_aligned(p, static_cast<std::size_t>(align));
}
void operator delete[](void* p, std::align_val_t align) noexcept {
  mi_free_aligned(p, static_cast<std::size_t>(align));
}
void operator delete(void* p, std::align_val_t align, const std::nothrow_t&) noexcept {
  mi_free_aligned(p, static_cast<std::size_t>(align));
}
void operator delete[](void* p, std::align_val_t align, const std::nothrow_t&) noexcept {
  mi_free_aligned(p, static_cast<std::size_t>(align));
}
void operator delete(void* p, std::size_t size, std::align_val_t align) noexcept {
  mi_free_size_aligned(p, size, static_cast<std::size_t>(align));
}
void operator delete[](void* p, std::size_t size, std::align_val_t align) noexcept {
  mi_free_size_aligned(p, size, static_cast<std::size_t>(align));
}
