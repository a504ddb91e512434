#include "core/name_table.h"

#include <algorithm>
#include <functional>

namespace vux {

namespace {

uint32_t shard_of(std::string_view text, uint32_t shards) {
  return static_cast<uint32_t>(std::hash<std::string_view>{}(text) % shards);
}

}  // namespace

uint32_t NameTable::intern(std::string_view text) {
  const uint32_t s = shard_of(text, kShards);
  Shard& shard = shards_[s];
  std::lock_guard guard(shard.lock);
  if (auto it = shard.ids.find(text); it != shard.ids.end()) return it->second;
  const auto id = static_cast<uint32_t>(shard.texts.size() * kShards + s);
  std::string_view kept = shard.texts.emplace_back(text);
  shard.ids.emplace(kept, id);
  return id;
}

std::optional<uint32_t> NameTable::find(std::string_view text) const {
  const Shard& shard = shards_[shard_of(text, kShards)];
  std::lock_guard guard(shard.lock);
  if (auto it = shard.ids.find(text); it != shard.ids.end()) return it->second;
  return std::nullopt;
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
