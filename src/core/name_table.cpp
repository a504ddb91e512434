#include "core/name_table.h"

#include <algorithm>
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

uint32_t NameTable::intern(std::string_view text) {
  const uint64_t hash = hash_of(text);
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
