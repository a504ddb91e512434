// Appending many lists onto one, with the moves spread over a parallel
// loop: the slots are made first (in order), then each part is moved into
// its own range and its buffer freed on whichever worker moved it. The
// result is the same as appending the parts one after another.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vux {

// `part(i)` gives the i-th list (a std::vector<T>&); `for_each(n, fn)`
// calls fn(i) for every i in [0, n), in any order or at once.
template <class T, class Part, class ForEach>
void append_parts(std::vector<T>& dst, size_t n, Part&& part, ForEach&& for_each) {
  std::vector<size_t> at(n + 1);
  at[0] = dst.size();
  for (size_t i = 0; i < n; ++i) at[i + 1] = at[i] + part(i).size();
  dst.resize(at[n]);
  for_each(n, [&](size_t i) {
    std::vector<T>& p = part(i);
    std::move(p.begin(), p.end(), dst.begin() + static_cast<std::ptrdiff_t>(at[i]));
    std::vector<T>().swap(p);
  });
}

// One long list appended in chunks.
template <class T, class ForEach>
void append_moved(std::vector<T>& dst, std::vector<T>&& src, ForEach&& for_each) {
  constexpr size_t kChunk = 8192;
  if (src.size() <= kChunk) {
    dst.insert(dst.end(), std::make_move_iterator(src.begin()), std::make_move_iterator(src.end()));
  } else {
    const size_t base = dst.size();
    dst.resize(base + src.size());
    for_each((src.size() + kChunk - 1) / kChunk, [&](size_t c) {
      const size_t begin = c * kChunk, end = std::min(src.size(), begin + kChunk);
      std::move(src.begin() + static_cast<std::ptrdiff_t>(begin), src.begin() + static_cast<std::ptrdiff_t>(end),
                dst.begin() + static_cast<std::ptrdiff_t>(base + begin));
    });
  }
  std::vector<T>().swap(src);
}

// Keeps the elements whose mark is set, in order: the survivors of each
// chunk are counted, then moved to their places in a new list, side by side.
template <class T, class ForEach>
void keep_marked(std::vector<T>& list, const std::vector<uint8_t>& keep, ForEach&& for_each) {
  constexpr size_t kChunk = 8192;
  const size_t chunks = (list.size() + kChunk - 1) / kChunk;
  std::vector<size_t> at(chunks + 1, 0);
  for_each(chunks, [&](size_t c) {
    size_t n = 0;
    for (size_t i = c * kChunk; i < std::min(list.size(), (c + 1) * kChunk); ++i) n += keep[i] != 0;
    at[c + 1] = n;
  });
  for (size_t c = 0; c < chunks; ++c) at[c + 1] += at[c];
  if (at[chunks] == list.size()) return;
  std::vector<T> kept(at[chunks]);
  for_each(chunks, [&](size_t c) {
    size_t w = at[c];
    for (size_t i = c * kChunk; i < std::min(list.size(), (c + 1) * kChunk); ++i)
      if (keep[i]) kept[w++] = std::move(list[i]);
  });
  list.swap(kept);
}

}  // namespace vux
