#include "core/name_table.h"

#include <algorithm>
#include <atomic>
#include <functional>

namespace vux {

namespace {

uint64_t hash_of(std::string_view text) { return std::hash<std::string_view>{}(text); }

}  // namespace

// The shard is the hash modulo the shard count; the slot starts from the
// bits above those.
size_t NameTable::Shard::find(std::string_view text, uint64_t hash) const {
  const size_t mask = slots.size() - 1;
  for (size_t i = (hash / kShards) & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots[i];
    if (slot.index == kFree || (slot.hash == hash && texts[slot.index] == text)) return i;
  }
}

void NameTable::Shard::grow() {
  std::vector<Slot> old(std::max<size_t>(slots.size() * 2, 64));
  old.swap(slots);
  const size_t mask = slots.size() - 1;
  for (const Slot& s : old) {
    if (s.index == kFree) continue;
    size_t i = (s.hash / kShards) & mask;
    while (slots[i].index != kFree) i = (i + 1) & mask;
    slots[i] = s;
  }
}

uint64_t NameTable::next_serial() {
  static std::atomic<uint64_t> serial{0};
  return ++serial;
}

namespace {

// A thread's cache of the numbers one table gave it: open-addressed, at
// most half full, started over when it fills.
struct LocalNumbers {
  struct Slot {
    uint64_t hash = 0;
    const char* data = nullptr;  // the table's own copy of the text; null: free
    uint32_t size = 0;
    uint32_t id = 0;
  };
  static constexpr size_t kSlots = size_t{1} << 14;
  uint64_t table = 0;  // the serial of the table the numbers are of
  std::vector<Slot> slots;
  size_t used = 0;

  void start(uint64_t serial) {
    table = serial;
    slots.assign(kSlots, Slot{});
    used = 0;
  }
  // The slot of `text`, or the free one where it would go. The start is
  // read from bits the shards do not use.
  Slot& find(std::string_view text, uint64_t hash) {
    const size_t mask = slots.size() - 1;
    for (size_t i = (hash >> 32) & mask;; i = (i + 1) & mask) {
      Slot& slot = slots[i];
      if (slot.data == nullptr ||
          (slot.hash == hash && slot.size == text.size() && std::string_view(slot.data, slot.size) == text))
        return slot;
    }
  }
};

thread_local LocalNumbers local_numbers;

}  // namespace

uint32_t NameTable::intern(std::string_view text) {
  const uint64_t hash = hash_of(text);
  LocalNumbers& local = local_numbers;
  if (local.table != serial_) local.start(serial_);
  if (LocalNumbers::Slot& slot = local.find(text, hash); slot.data != nullptr) return slot.id;
  std::string_view kept;
  const uint32_t id = intern_shared(text, hash, kept);
  if (2 * (local.used + 1) > local.slots.size()) local.start(serial_);
  LocalNumbers::Slot& slot = local.find(text, hash);
  slot = {hash, kept.data(), static_cast<uint32_t>(kept.size()), id};
  ++local.used;
  return id;
}

uint32_t NameTable::intern_shared(std::string_view text, uint64_t hash, std::string_view& kept) {
  const auto s = static_cast<uint32_t>(hash % kShards);
  Shard& shard = shards_[s];
  std::lock_guard guard(shard.lock);
  if (2 * (shard.texts.size() + 1) > shard.slots.size()) shard.grow();
  Slot& slot = shard.slots[shard.find(text, hash)];
  if (slot.index == kFree) {
    slot.hash = hash;
    slot.index = static_cast<uint32_t>(shard.texts.size());
    shard.texts.emplace_back(text);
  }
  kept = shard.texts[slot.index];
  return slot.index * kShards + s;
}

std::optional<uint32_t> NameTable::find(std::string_view text) const {
  const uint64_t hash = hash_of(text);
  const auto s = static_cast<uint32_t>(hash % kShards);
  const Shard& shard = shards_[s];
  std::lock_guard guard(shard.lock);
  if (shard.slots.empty()) return std::nullopt;
  const Slot& slot = shard.slots[shard.find(text, hash)];
  if (slot.index == kFree) return std::nullopt;
  return slot.index * kShards + s;
}

std::string_view NameTable::text(uint32_t id) const {
  const Shard& shard = shards_[id % kShards];
  std::lock_guard guard(shard.lock);
  return shard.texts[id / kShards];
}

size_t NameTable::size() const {
  size_t n = 0;
  for (const Shard& shard : shards_) {
    std::lock_guard guard(shard.lock);
    n += shard.texts.size();
  }
  return n;
}

uint32_t NameTable::id_bound() const {
  uint32_t bound = 0;
  for (uint32_t s = 0; s < kShards; ++s) {
    const Shard& shard = shards_[s];
    std::lock_guard guard(shard.lock);
    if (!shard.texts.empty()) bound = std::max(bound, static_cast<uint32_t>((shard.texts.size() - 1) * kShards + s + 1));
  }
  return bound;
}

}  // namespace vux
