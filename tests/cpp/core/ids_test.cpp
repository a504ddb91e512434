#include "core/ids.h"

#include "core/id_stream_reads.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/error.h"

namespace vux {
namespace {

TEST(Base36, Digits) {
  struct Case {
    uint64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},       {35, "z"},     {36, "10"},
      {1295, "zz"},   {1296, "100"}, {UINT64_MAX, "3w5e11264sgsf"},
      {(uint64_t{1} << 52) - 1, "18ce53un18f"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_base36(c.value), c.text) << c.value;
  EXPECT_EQ(format_callable_id(CallableId{5}), "C5");
  EXPECT_EQ(format_file_id(FileId{35}), "Fz");
}

TEST(ParseId, AcceptsAndRejects) {
  struct Case {
    const char* text;
    std::optional<uint64_t> callable;
  } cases[] = {
      {"CZ", 35},
      {"Cz", 35},
      {"C007", 7},
      {"C3w5e11264sgsf", UINT64_MAX},
      {"C3w5e11264sgsg", std::nullopt},  // overflow
      {"C", std::nullopt},
      {"", std::nullopt},
      {"c5", std::nullopt},
      {"F5", std::nullopt},
      {"C5-", std::nullopt},
      {"C5 6", std::nullopt},
      {"C\xc3\xa9", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parse_callable_id(c.text);
    if (c.callable) {
      ASSERT_TRUE(got.has_value()) << c.text;
      EXPECT_EQ(got->value, *c.callable) << c.text;
    } else {
      EXPECT_FALSE(got.has_value()) << c.text;
    }
  }
  ASSERT_TRUE(parse_file_id("F5").has_value());
  EXPECT_EQ(parse_file_id("F5")->value, 5u);
  EXPECT_FALSE(parse_file_id("C5").has_value());
}

// Runs b3sum over "<domain>\0<key>" and returns the first `len` output bytes.
std::string b3sum_bytes(const std::string& input, size_t len) {
  char path[] = "/tmp/vux_b3_XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  ::close(fd);
  {
    std::ofstream out(path, std::ios::binary);
    out << input;
  }
  std::string cmd = "b3sum --no-names --length " + std::to_string(len) + " " + path;
  std::string hex;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p)) hex += buf;
    pclose(p);
  }
  std::remove(path);
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == ' ')) hex.pop_back();
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

uint64_t id_from_bytes(const std::string& b, size_t offset) {
  uint64_t v = 0;
  for (int k = 6; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(b[offset + k]);
  return v & ((uint64_t{1} << 52) - 1);
}

TEST(StableIds, FileIdMatchesIndependentBlake3) {
  for (std::string key : {"pkg/mod.py", "a/b/x.py", "", "caf\xc3\xa9.rs"}) {
    std::string stream = b3sum_bytes(std::string("file") + '\0' + key, 14);
    ASSERT_EQ(stream.size(), 14u) << "b3sum must be installed";
    StableIdAllocator alloc;
    FileId first = file_id_for_key(alloc, key);
    FileId second = file_id_for_key(alloc, key);  // identical key: next stream value
    EXPECT_EQ(first.value, id_from_bytes(stream, 0)) << key;
    EXPECT_EQ(second.value, id_from_bytes(stream, 7)) << key;
  }
}

TEST(StableIds, CallableKeyLayoutAndIndependentSets) {
  std::string input = std::string("callable") + '\0' + "python" + '\0' + "a.py" + '\0' + "A" +
                      '\0' + "a.A.f" + '\0' + "def f(self)";
  std::string stream = b3sum_bytes(input, 7);
  ASSERT_EQ(stream.size(), 7u);
  StableIdAllocator alloc;
  CallableId id = synthetic_callable_id(alloc, "python", "a.py", "A", "a.A.f", "def f(self)");
  EXPECT_EQ(id.value, id_from_bytes(stream, 0));

  // An absent owner hashes like an empty one.
  StableIdAllocator a1, a2;
  EXPECT_EQ(synthetic_callable_id(a1, "c", "k", std::nullopt, "f", "").value,
            synthetic_callable_id(a2, "c", "k", "", "f", "").value);

  // A file and a callable can share a value: the sets are independent.
  StableIdAllocator shared;
  shared.file_ids.insert(42);
  EXPECT_EQ(shared.callable_ids.count(42), 0u);
}

// The parts given at once hash as the same parts added one by one, also
// with no part, empty parts, and a part added afterwards.
TEST(StableIds, PartsAtOnceHashAsPartByPart) {
  const std::vector<std::vector<std::string_view>> cases = {
      {}, {""}, {"a"}, {"", ""}, {"python", "m.py", "", "m.f", "def f()"}, {std::string_view("x\0y", 3), "z"}};
  for (const auto& parts : cases) {
    IdHasher one_by_one("callable");
    for (std::string_view p : parts) one_by_one.part(p);
    IdHasher at_once("callable", parts);
    EXPECT_EQ(first_stable_candidate(at_once), first_stable_candidate(one_by_one)) << parts.size() << " parts";
    one_by_one.part("tail");
    at_once.part("tail");
    EXPECT_EQ(first_stable_candidate(at_once), first_stable_candidate(one_by_one)) << parts.size() << " parts";
  }
}

TEST(StableIds, AllocatorSkipsUsedValues) {
  IdHasher h("file");
  h.part("x");
  UsedIdSet used;
  uint64_t a = allocate_stable_id(h, used);
  uint64_t b = allocate_stable_id(h, used);
  uint64_t c = allocate_stable_id(h, used);
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
  EXPECT_EQ(used.size(), 3u);
  for (uint64_t v : {a, b, c}) EXPECT_LT(v, uint64_t{1} << 52);
}

// The allocation as first written: read the key's stream from its start
// every time and take the first candidate not yet used. The ids of saved
// graphs were made this way, so the allocator must agree with it exactly.
uint64_t nth_candidate(const IdHasher& h, uint64_t n) {
  uint8_t b[7];
  blake3_hasher_finalize_seek(&h.state(), n * 7, b, sizeof b);
  uint64_t v = 0;
  for (int k = 6; k >= 0; --k) v = (v << 8) | b[k];
  return v & ((uint64_t{1} << 52) - 1);
}

uint64_t reference_allocate(const IdHasher& h, std::unordered_set<uint64_t>& used) {
  for (uint64_t n = 0;; ++n) {
    uint64_t v = nth_candidate(h, n);
    if (used.insert(v).second) return v;
  }
}

IdHasher key_hasher(int key) {
  IdHasher h("callable");
  h.part("python");
  h.part("m.py");
  h.part("");
  h.part("f" + std::to_string(key));
  h.part("");
  return h;
}

// Few keys drawn many times, mixed with direct inserts (as the graph build
// inserts first candidates itself) of values that lie further along some
// key's stream, so that resuming a stream meets ids taken behind its back.
TEST(StableIds, RepeatsMatchTheRescanFromTheStart) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    std::mt19937 rng(seed);
    std::vector<IdHasher> keys;
    for (int k = 0; k < 12; ++k) keys.push_back(key_hasher(k));
    UsedIdSet used;
    std::unordered_set<uint64_t> expected_used;
    for (int step = 0; step < 4000; ++step) {
      const IdHasher& h = keys[rng() % keys.size()];
      if (rng() % 4 == 0) {
        uint64_t v = nth_candidate(h, rng() % 600);
        EXPECT_EQ(used.insert(v).second, expected_used.insert(v).second);
        continue;
      }
      uint64_t want = reference_allocate(h, expected_used);
      ASSERT_EQ(allocate_stable_id(h, used), want) << "seed " << seed << " step " << step;
    }
    EXPECT_EQ(used.size(), expected_used.size());
  }
}

// A set that already holds most of a key's first candidates: the key gets
// the holes in stream order, then the first candidate past the filled run.
TEST(StableIds, ResumedStreamStillFindsEarlierHoles) {
  IdHasher h = key_hasher(7);
  UsedIdSet used;
  std::unordered_set<uint64_t> expected_used;
  const std::set<uint64_t> holes = {0, 3, 40, 41, 99};
  for (uint64_t n = 0; n < 100; ++n) {
    if (holes.count(n)) continue;
    used.insert(nth_candidate(h, n));
    expected_used.insert(nth_candidate(h, n));
  }
  std::vector<uint64_t> got, want;
  for (int i = 0; i < 8; ++i) {
    got.push_back(allocate_stable_id(h, used));
    want.push_back(reference_allocate(h, expected_used));
  }
  EXPECT_EQ(got, want);
  std::vector<uint64_t> in_order;
  for (uint64_t n : holes) in_order.push_back(nth_candidate(h, n));
  for (uint64_t n = 100; n < 103; ++n) in_order.push_back(nth_candidate(h, n));
  EXPECT_EQ(got, in_order);
}

// A key repeated a million times: each repeat costs one candidate, and the
// guard against an exhausted stream counts one allocation's misses, not
// the key's history.
TEST(StableIds, AMillionRepeatsOfOneKey) {
  IdHasher h = key_hasher(0);
  UsedIdSet used;
  uint64_t last = 0;
  const uint64_t reads_before = stable_id_stream_reads();
  for (int i = 0; i < 1'000'100; ++i) last = allocate_stable_id(h, used);
  EXPECT_EQ(used.size(), 1'000'100u);
  EXPECT_EQ(last, nth_candidate(h, 1'000'099)) << "no collision expected in 2^52 this early";
  // One candidate per repeat: a rescan from the stream's start would read
  // half a million million.
  EXPECT_EQ(stable_id_stream_reads() - reads_before, 1'000'099u);

  // The batch reads the same.
  std::vector<uint64_t> ids(60'000, first_stable_candidate(h));
  UsedIdSet batch_used;
  const uint64_t batch_before = stable_id_stream_reads();
  allocate_stable_ids(ids, batch_used, [&](size_t) { return h; });
  EXPECT_EQ(ids.back(), nth_candidate(h, 59'999));
  EXPECT_EQ(stable_id_stream_reads() - batch_before, 59'999u);
}

// The batch allocation against one call after another. Each case is a list
// of keys, some repeated (a name defined twice in one file), some with a
// first candidate that lies further along another key's stream, so that a
// repeat reads on into a value a later key starts from; and ids in the set
// before the batch. The batch runs with the positions taken in order,
// backwards, and on threads; ids, set and later allocations must agree.
TEST(StableIds, BatchMatchesOneByOne) {
  struct Key {
    int hasher;
    uint64_t first;
  };
  // In order, backwards, and four threads over interleaved positions.
  const std::vector<std::pair<const char*, UsedIdSet::ForEach>> loops = {
      {"in order", {}},
      {"backwards",
       [](size_t n, const std::function<void(size_t)>& fn) {
         for (size_t i = n; i-- > 0;) fn(i);
       }},
      {"threads",
       [](size_t n, const std::function<void(size_t)>& fn) {
         std::vector<std::thread> threads;
         for (size_t w = 0; w < 4; ++w)
           threads.emplace_back([&, w] {
             for (size_t i = w; i < n; i += 4) fn(i);
           });
         for (auto& t : threads) t.join();
       }},
  };
  for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    std::mt19937 rng(seed);
    std::vector<IdHasher> hashers;
    for (int k = 0; k < 40; ++k) hashers.push_back(key_hasher(k));
    // Few keys or many (a chunk of the batch holds 4096 positions).
    const size_t n = seed % 2 ? 300 : 9000;
    std::vector<Key> keys;
    for (size_t i = 0; i < n; ++i) {
      int k = static_cast<int>(rng() % hashers.size());
      // Mostly the key's own first candidate; sometimes a value further
      // along some key's stream, which a repeat of that key may take first.
      uint64_t first = rng() % 8 == 0 ? nth_candidate(hashers[rng() % hashers.size()], 1 + rng() % 4)
                                      : nth_candidate(hashers[k], 0);
      keys.push_back({k, first});
    }
    std::vector<uint64_t> before;
    for (int i = 0; i < 30; ++i) before.push_back(nth_candidate(hashers[rng() % hashers.size()], rng() % 6));

    // One by one: the first candidate when free, else the key's stream from
    // its second candidate on.
    std::unordered_set<uint64_t> expected_used(before.begin(), before.end());
    std::vector<uint64_t> want;
    for (const Key& key : keys) {
      if (expected_used.insert(key.first).second) {
        want.push_back(key.first);
        continue;
      }
      for (uint64_t c = 1;; ++c)
        if (uint64_t v = nth_candidate(hashers[key.hasher], c); expected_used.insert(v).second) {
          want.push_back(v);
          break;
        }
    }
    for (const auto& [name, loop] : loops) {
      UsedIdSet used;
      for (uint64_t v : before) used.insert(v);
      std::vector<uint64_t> ids;
      for (const Key& key : keys) ids.push_back(key.first);
      allocate_stable_ids(ids, used, [&](size_t i) { return hashers[keys[i].hasher]; }, loop);
      ASSERT_EQ(ids, want) << "seed " << seed << ", " << name;
      EXPECT_EQ(used.size(), expected_used.size()) << "seed " << seed << ", " << name;
      for (uint64_t v : expected_used) ASSERT_EQ(used.count(v), 1u) << "seed " << seed << ", " << name;
    }
  }
}

// With every key's own first candidate, allocations after the batch go on
// as if every id had been allocated one by one.
TEST(StableIds, AllocationsAfterABatchResumeTheStreams) {
  std::vector<IdHasher> hashers;
  for (int k = 0; k < 5; ++k) hashers.push_back(key_hasher(k));
  std::vector<int> keys = {0, 1, 0, 2, 0, 3, 1, 4, 0};
  UsedIdSet batch_used, one_by_one;
  std::vector<uint64_t> ids, want;
  for (int k : keys) {
    ids.push_back(nth_candidate(hashers[k], 0));
    want.push_back(allocate_stable_id(hashers[k], one_by_one));
  }
  allocate_stable_ids(ids, batch_used, [&](size_t i) { return hashers[keys[i]]; });
  EXPECT_EQ(ids, want);
  EXPECT_EQ(ids[4], nth_candidate(hashers[0], 2)) << "the third use of key 0 reads its third candidate";
  for (int round = 0; round < 3; ++round)
    for (const IdHasher& h : hashers) EXPECT_EQ(allocate_stable_id(h, batch_used), allocate_stable_id(h, one_by_one));
  EXPECT_EQ(batch_used.size(), one_by_one.size());
}

// Growing keeps every id; the one value the set's array reserves for free
// slots is an id like any other.
TEST(UsedIdSet, KeepsEveryIdAcrossGrowth) {
  UsedIdSet used;
  for (uint64_t v = 0; v < 5000; ++v) EXPECT_TRUE(used.insert(v * 0x9e3779b97f4a7c15ULL).second);
  for (uint64_t v = 0; v < 5000; ++v) {
    EXPECT_EQ(used.count(v * 0x9e3779b97f4a7c15ULL), 1u);
    EXPECT_FALSE(used.insert(v * 0x9e3779b97f4a7c15ULL).second);
  }
  EXPECT_EQ(used.count(12345), 0u);
  EXPECT_EQ(used.count(~uint64_t{0}), 0u);
  EXPECT_TRUE(used.insert(~uint64_t{0}).second);
  EXPECT_FALSE(used.insert(~uint64_t{0}).second);
  EXPECT_EQ(used.count(~uint64_t{0}), 1u);
  EXPECT_EQ(used.size(), 5001u);
}

// A file's key, and the part of it below its input root: all of it, but
// for a file given itself as one of several inputs, whose label names the
// directory above it.
TEST(FileKey, RelativeToRoots) {
  struct Case {
    std::vector<InputRoot> roots;
    const char* path;
    const char* key;
    const char* in_tree;
  } cases[] = {
      {{{"src", ""}}, "src/pkg/mod.py", "pkg/mod.py", "pkg/mod.py"},
      {{{"tool.py", ""}}, "tool.py", "tool.py", "tool.py"},
      {{{"src", ""}}, "srcx/a.py", "srcx/a.py", "srcx/a.py"},  // component-wise, not textual
      {{{"/w/a", "a/"}, {"/w/a/b", "b/"}}, "/w/a/b/x.py", "a/b/x.py", "a/b/x.py"},
      {{{"/work/app", "app/"}, {"/work/lib", "lib/"}}, "/work/lib/m.py", "lib/m.py", "lib/m.py"},
      {{{"/work/app", "app/"}, {"/work/lib", "lib/"}}, "/elsewhere/m.py", "/elsewhere/m.py", "/elsewhere/m.py"},
      {{{"./p", ""}}, "./p/q/r.py", "q/r.py", "q/r.py"},
      {{{"p/", ""}}, "p/a.py", "a.py", "a.py"},
      {{{"d", "d/"}, {"e", "e/"}}, "d", "d/d", "d"},  // the root itself: label + final name
      {{{"d/m.py", "d/"}, {"e", "e/"}}, "d/m.py", "d/m.py", "m.py"},
      {{{"d/m.py", ""}}, "d/m.py", "m.py", "m.py"},
      {{{"p", ""}}, "p/bad\xff.py", "bad\xef\xbf\xbd.py", "bad\xef\xbf\xbd.py"},
  };
  for (const auto& c : cases) {
    const InputRoots roots(c.roots);
    EXPECT_EQ(relative_file_key(c.path, roots), c.key) << c.path;
    const TreeKey key = tree_key(c.path, roots);
    EXPECT_EQ(key.key, c.key) << c.path;
    EXPECT_EQ(key.in_tree(), c.in_tree) << c.path;
    EXPECT_EQ(key_in_tree(c.path, &roots), c.in_tree) << c.path;
  }
  // Without roots a path is its own key below the root, as given; matched
  // against module paths, it is valid UTF-8 and lowercased either way.
  EXPECT_EQ(key_in_tree("./A/b\xff.py", nullptr), "./A/b\xff.py");
  EXPECT_EQ(lowered_key_in_tree("./A/b\xff.py", nullptr), "./a/b\xef\xbf\xbd.py");
  const InputRoots two(std::vector<InputRoot>{{"/w/App", "App/"}, {"/w/Lib/M.py", "Lib/"}});
  EXPECT_EQ(lowered_key_in_tree("/w/App/Sub/X.py", &two), "app/sub/x.py");
  EXPECT_EQ(lowered_key_in_tree("/w/Lib/M.py", &two), "m.py");
}

// Files given one by one make as many roots as files: each key is found
// through the index, so 40,000 of them take milliseconds, where a pass over
// every root per file took minutes. The first root still wins.
TEST(FileKey, ManyRootsAreIndexed) {
  std::vector<InputRoot> list;
  const size_t n = 40'000;
  for (size_t i = 0; i < n; ++i) list.push_back({"/w/d" + std::to_string(i) + "/f.py", "d" + std::to_string(i) + "/"});
  list.push_back({"/w", "w/"});
  list.insert(list.begin(), InputRoot{"/w/d7", "first/"});
  InputRoots roots(std::move(list));
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < n; ++i) {
    std::string path = "/w/d" + std::to_string(i) + "/f.py";
    std::string want = i == 7 ? "first/f.py" : "d" + std::to_string(i) + "/f.py";
    ASSERT_EQ(relative_file_key(path, roots), want);
  }
  EXPECT_EQ(relative_file_key("/w/other.py", roots), "w/other.py");
  EXPECT_EQ(relative_file_key("/x/other.py", roots), "/x/other.py");
  // A hang guard: a pass over every root per file takes minutes.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST(FileKey, InputRootsFromInputs) {
  auto one = make_input_roots({"some/dir"});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].path, "some/dir");
  EXPECT_EQ(one[0].label, "");

  char tmpl[] = "/tmp/vux_roots_XXXXXX";
  std::string base = mkdtemp(tmpl);
  std::string app = base + "/app", lib = base + "/lib";
  ASSERT_EQ(::mkdir(app.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(lib.c_str(), 0755), 0);
  std::ofstream(lib + "/m.py") << "x = 1\n";
  auto two = make_input_roots({app, lib + "/m.py"});
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].label, "app/");
  EXPECT_EQ(two[1].label, "lib/");  // a file input takes its directory's name
  EXPECT_EQ(relative_file_key(app + "/m.py", two), "app/m.py");
  std::system(("rm -rf " + base).c_str());
}

TEST(Utf8, LossyReplacesMaximalSubparts) {
  EXPECT_EQ(utf8_lossy("abc"), "abc");
  EXPECT_EQ(utf8_lossy("a\xff" "b"), "a\xef\xbf\xbd" "b");
  EXPECT_EQ(utf8_lossy("\xe2\x82"), "\xef\xbf\xbd");         // truncated sequence: one mark
  EXPECT_EQ(utf8_lossy("\xe2\x82" "a"), "\xef\xbf\xbd" "a");
  EXPECT_EQ(utf8_lossy("\xed\xa0\x80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");  // surrogate
  EXPECT_TRUE(is_valid_utf8("caf\xc3\xa9"));
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));
}

}  // namespace
}  // namespace vux
