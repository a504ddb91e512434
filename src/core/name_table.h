// The run's interned names: each distinct text gets one number, so that the
// per-file tables of a dead-code run, which list the names every file uses,
// hold a number per entry rather than a copy of the text.
//
// Interning is safe from every worker at once (the table is split into
// shards, each under its own lock); the numbers are dense per shard and
// stable for the life of the table. Texts are kept in the table, so a view
// it hands out stays valid as long as the table does.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vux {

class NameTable {
 public:
  NameTable() = default;
  NameTable(const NameTable&) = delete;
  NameTable& operator=(const NameTable&) = delete;

  // The number of `text`, given it on first sight. Each thread keeps the
  // numbers it was given last in a cache of its own: the names of one file
  // are mostly those of the files before it, and a look-up in the shared
  // table takes a lock and misses the cache.
  uint32_t intern(std::string_view text);
  // The number of `text` if it was ever interned.
  std::optional<uint32_t> find(std::string_view text) const;
  // The text of a number this table gave out.
  std::string_view text(uint32_t id) const;
  // How many numbers the table has given out.
  size_t size() const;
  // Above every number the table has given out: a size for tables indexed
  // by number. The numbers are dense per shard, so this is about `size()`.
  uint32_t id_bound() const;

 private:
  static constexpr uint32_t kShards = 32;
  static constexpr uint32_t kFree = UINT32_MAX;
  // A shard finds a text by an open-addressed table of hashes and places in
  // `texts`: a look-up touches one slot, and a text only when its hash is
  // the one looked for (a node per name would be a miss of the cache each,
  // in a table of every name of the run).
  struct Slot {
    uint64_t hash = 0;
    uint32_t index = kFree;  // into `texts`
  };
  struct Shard {
    mutable std::mutex lock;
    std::vector<Slot> slots;        // a power of two long, at most half full; empty at first
    std::deque<std::string> texts;  // a deque keeps each text in place as it grows
    // The slot holding `text`, or the free one where it would go (the
    // table is not empty).
    size_t find(std::string_view text, uint64_t hash) const;
    void grow();
  };
  // The shared table's look-up, for `intern` to call past its cache.
  uint32_t intern_shared(std::string_view text, uint64_t hash, std::string_view& kept);

  std::array<Shard, kShards> shards_;
  // Tells this table from any other, for the workers' caches of its numbers.
  const uint64_t serial_ = next_serial();
  static uint64_t next_serial();
};

}  // namespace vux
