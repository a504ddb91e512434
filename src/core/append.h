// Appending many lists onto one, with the moves spread over a parallel
// loop: the slots are made first (in order), then each part is moved into
// its own range and its buffer freed on whichever worker moved it. The
// result is the same as appending the parts one after another.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "core/prefault.h"

namespace vux {

// Faults in, on the pool, the pages of the room `v` has reserved beyond its
// elements, when that room is large: the serial pass that then fills it
// does not take the kernel's first-touch faults one by one.
template <class T, class ForEach>
void prefault_spare(const std::vector<T>& v, ForEach&& for_each) {
  const char* begin = reinterpret_cast<const char*>(v.data() + v.size());
  const char* end = reinterpret_cast<const char*>(v.data() + v.capacity());
  const size_t bytes = static_cast<size_t>(end - begin);
  if (bytes < kPrefaultMinBytes) return;
  for_each(prefault_piece_count(begin, end), [&](size_t piece) { prefault_piece(begin, end, piece); });
}

// Resizes `v` to `n` elements, its new room faulted in on the pool first.
// When the elements must move to a larger buffer, that buffer is faulted in
// before they move, not page by page as they arrive.
template <class T, class ForEach>
void grow_to(std::vector<T>& v, size_t n, ForEach&& for_each) {
  if (n > v.capacity() && !v.empty()) {
    std::vector<T> fresh;
    fresh.reserve(n);
    prefault_spare(fresh, for_each);
    fresh.insert(fresh.end(), std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
    v.swap(fresh);
  } else if (n > v.size()) {
    v.reserve(n);
    prefault_spare(v, for_each);
  }
  v.resize(n);
}

// `part(i)` gives the i-th list (a std::vector<T>&); `for_each(n, fn)`
// calls fn(i) for every i in [0, n), in any order or at once.
template <class T, class Part, class ForEach>
void append_parts(std::vector<T>& dst, size_t n, Part&& part, ForEach&& for_each) {
  std::vector<size_t> at(n + 1);
  at[0] = dst.size();
  for (size_t i = 0; i < n; ++i) at[i + 1] = at[i] + part(i).size();
  grow_to(dst, at[n], for_each);
  for_each(n, [&](size_t i) {
    std::vector<T>& p = part(i);
    std::move(p.begin(), p.end(), dst.begin() + static_cast<std::ptrdiff_t>(at[i]));
    std::vector<T>().swap(p);
  });
}

// Calls fn(begin, end) for consecutive ranges of `chunk` indices covering
// [0, n), spread over for_each.
template <class ForEach, class Fn>
void for_each_range(size_t n, size_t chunk, ForEach&& for_each, Fn&& fn) {
  for_each((n + chunk - 1) / chunk, [&](size_t c) { fn(c * chunk, std::min(n, (c + 1) * chunk)); });
}

inline constexpr size_t kMoveChunk = 8192;

// One long list appended in chunks.
template <class T, class ForEach>
void append_moved(std::vector<T>& dst, std::vector<T>&& src, ForEach&& for_each) {
  if (src.size() <= kMoveChunk) {
    dst.insert(dst.end(), std::make_move_iterator(src.begin()), std::make_move_iterator(src.end()));
  } else {
    const size_t base = dst.size();
    grow_to(dst, base + src.size(), for_each);
    for_each_range(src.size(), kMoveChunk, for_each, [&](size_t begin, size_t end) {
      std::move(src.begin() + static_cast<std::ptrdiff_t>(begin), src.begin() + static_cast<std::ptrdiff_t>(end),
                dst.begin() + static_cast<std::ptrdiff_t>(base + begin));
    });
  }
  std::vector<T>().swap(src);
}

// The elements whose mark is set, in order, moved out of `at(i)` (a T&)
// into a new list: the survivors of each chunk are counted, then moved to
// their places side by side. `kept` is how many marks are set.
template <class T, class At, class ForEach>
std::vector<T> take_marked(const std::vector<uint8_t>& keep, size_t kept, At&& at, ForEach&& for_each) {
  const size_t n = keep.size();
  const size_t chunks = (n + kMoveChunk - 1) / kMoveChunk;
  std::vector<size_t> out_at(chunks + 1, 0);
  for_each_range(n, kMoveChunk, for_each, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) out_at[begin / kMoveChunk + 1] += keep[i] != 0;
  });
  for (size_t c = 0; c < chunks; ++c) out_at[c + 1] += out_at[c];
  std::vector<T> taken;
  grow_to(taken, kept, for_each);
  for_each_range(n, kMoveChunk, for_each, [&](size_t begin, size_t end) {
    size_t w = out_at[begin / kMoveChunk];
    for (size_t i = begin; i < end; ++i)
      if (keep[i]) taken[w++] = std::move(at(i));
  });
  return taken;
}

// Keeps the elements whose mark is set, in order.
template <class T>
void keep_marked(std::vector<T>& list, const std::vector<uint8_t>& keep) {
  size_t kept = 0;
  for (uint8_t k : keep) kept += k != 0;
  if (kept == list.size()) return;
  // The survivors after the first gap move down in place: one pass over
  // memory already mapped costs less than a new list the size of the old,
  // even spread over the pool.
  size_t w = 0;
  while (keep[w]) ++w;
  for (size_t i = w + 1; i < list.size(); ++i)
    if (keep[i]) list[w++] = std::move(list[i]);
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(w), list.end());
}

}  // namespace vux
