#include "core/append.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vux {
namespace {

using ForEach = std::function<void(size_t, const std::function<void(size_t)>&)>;

// In order on this thread, and spread over four threads at once.
const ForEach kInOrder = [](size_t n, const std::function<void(size_t)>& fn) {
  for (size_t i = 0; i < n; ++i) fn(i);
};
const ForEach kSideBySide = [](size_t n, const std::function<void(size_t)>& fn) {
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (size_t i = t; i < n; i += 4) fn(i);
    });
  for (auto& t : threads) t.join();
};

// Long enough to leave the small-string buffer, so that a lost move shows.
std::string item(size_t i) { return "item number " + std::to_string(i) + " of the list"; }

std::vector<std::string> items(size_t from, size_t n) {
  std::vector<std::string> out;
  for (size_t i = from; i < from + n; ++i) out.push_back(item(i));
  return out;
}

TEST(Append, PartsAndLongListsLandInOrder) {
  // Sizes on both sides of the chunked move and of the prefaulted growth
  // (a string is 32 bytes: 200,000 of them pass 4 MiB).
  const size_t sizes[] = {0, 1, kMoveChunk, kMoveChunk + 1, 200'000};
  for (const ForEach& for_each : {kInOrder, kSideBySide}) {
    for (size_t n : sizes) {
      std::vector<std::string> dst = items(0, 3);
      std::vector<std::string> src = items(3, n);
      append_moved(dst, std::move(src), for_each);
      EXPECT_TRUE(src.empty());
      ASSERT_EQ(dst, items(0, 3 + n)) << n;

      std::vector<std::vector<std::string>> parts = {items(3, n), {}, items(3 + n, 2), items(5 + n, n)};
      std::vector<std::string> joined = items(0, 3);
      append_parts(joined, parts.size(), [&](size_t i) -> std::vector<std::string>& { return parts[i]; },
                   for_each);
      for (const auto& p : parts) EXPECT_TRUE(p.empty());
      ASSERT_EQ(joined, items(0, 5 + 2 * n)) << n;
    }
  }
}

TEST(Append, MarkedElementsAreTakenInOrder) {
  // Many dropped, and a few: among them the first, the last, and neighbours.
  const std::function<bool(size_t, size_t)> marks[] = {
      [](size_t i, size_t) { return (i % 3 == 0) || (i % 7 == 1); },
      [](size_t i, size_t n) { return i != 0 && i + 1 != n && i % 997 != 5 && i % 997 != 6; },
      [](size_t i, size_t n) { return i + 1 != n; },
      [](size_t, size_t) { return true; },
  };
  for (const auto& mark : marks) {
    for (size_t n : {size_t{0}, size_t{7}, size_t{100}, kMoveChunk * 3 + 5, size_t{300'000}}) {
      std::vector<uint8_t> keep(n);
      std::vector<std::string> expected;
      for (size_t i = 0; i < n; ++i) {
        keep[i] = mark(i, n);
        if (keep[i]) expected.push_back(item(i));
      }
      // Kept in place.
      std::vector<std::string> list = items(0, n);
      keep_marked(list, keep);
      ASSERT_EQ(list, expected) << n;
      // Taken into a new list, in order and on four threads.
      for (const ForEach& for_each : {kInOrder, kSideBySide}) {
        std::vector<std::string> source = items(0, n);
        std::vector<std::string> taken = take_marked<std::string>(
            keep, expected.size(), [&](size_t i) -> std::string& { return source[i]; }, for_each);
        ASSERT_EQ(taken, expected) << n;
      }
    }
  }
}

TEST(Append, GrowingKeepsTheElementsAndPrefaultingKeepsTheBytes) {
  for (const ForEach& for_each : {kInOrder, kSideBySide}) {
    std::vector<std::string> v = items(0, 10);
    grow_to(v, 300'000, for_each);
    ASSERT_EQ(v.size(), 300'000u);
    EXPECT_EQ(v[9], item(9));
    EXPECT_TRUE(v[10].empty() && v.back().empty());
    grow_to(v, 5, for_each);
    EXPECT_EQ(v, items(0, 5));
  }
  // Faulting pages in leaves what they hold as it was, page-aligned or not.
  std::vector<char> bytes(size_t{9} << 20);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + 7);
  prefault_for_write(bytes.data() + 3, bytes.data() + bytes.size() - 5);
  prefault_for_write(bytes.data() + 100, bytes.data() + 50);  // an empty range
  for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], static_cast<char>(i * 131 + 7)) << i;
}

// The pieces of a prefault cover the range once, in order, and no two of
// them lie in one page-table span (where their faults would take one lock).
TEST(AppendTest, PrefaultPiecesCoverTheRangeOneSpanEach) {
  constexpr uintptr_t span = kPrefaultChunkBytes;
  struct Case {
    uintptr_t begin, end;
    size_t pieces;
  };
  const Case cases[] = {
      {span * 3, span * 3 + 4096, 1},     // inside one span
      {span * 3, span * 4, 1},            // exactly one span
      {span * 3 + 100, span * 4, 1},      // up to the cut
      {span * 3 + 100, span * 4 + 1, 2},  // one byte past it
      {span * 3 - 1, span * 3 + 1, 2},    // across a cut
      {span * 3 + 5, span * 7 + 9, 5},    // partial, three whole, partial
      {span * 3, span * 3, 0},            // empty
      {span * 3 + 9, span * 3 + 1, 0},    // reversed
  };
  for (const Case& c : cases) {
    const void* b = reinterpret_cast<const void*>(c.begin);
    const void* e = reinterpret_cast<const void*>(c.end);
    ASSERT_EQ(prefault_piece_count(b, e), c.pieces) << c.begin << ".." << c.end;
    // The pieces follow each other from begin to end, each inside one span.
    uintptr_t at = c.begin;
    for (size_t p = 0; p < c.pieces; ++p) {
      auto [from, to] = prefault_piece_range(b, e, p);
      EXPECT_EQ(from, at) << c.begin << " piece " << p;
      EXPECT_LT(from, to);
      EXPECT_EQ(from / span, (to - 1) / span) << c.begin << " piece " << p;
      at = to;
    }
    if (c.pieces) {
      EXPECT_EQ(at, c.end) << c.begin;
    }
  }
}

}  // namespace
}  // namespace vux
