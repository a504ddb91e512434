#include "walk/literal_sieve.h"

#include <algorithm>

namespace vux {

LiteralSieve::LiteralSieve() : nodes_(1) {}

uint32_t LiteralSieve::child(uint32_t node, uint8_t byte) const {
  const auto& next = nodes_[node].next;
  auto it = std::lower_bound(next.begin(), next.end(), std::pair<uint8_t, uint32_t>(byte, 0));
  return it != next.end() && it->first == byte ? it->second : kNone;
}

void LiteralSieve::add(std::string_view key, uint32_t value) {
  auto [it, added] = key_ids_.try_emplace(std::string(key), static_cast<uint32_t>(values_.size()));
  if (added) {
    values_.emplace_back();
    uint32_t node = 0;
    for (char c : key) {
      const auto byte = static_cast<uint8_t>(c);
      auto& next = nodes_[node].next;
      // Kept sorted while building too: a node with many children (the
      // first byte of ten thousand keys) is searched, not scanned.
      auto at = std::lower_bound(next.begin(), next.end(), std::pair<uint8_t, uint32_t>(byte, 0));
      if (at != next.end() && at->first == byte) {
        node = at->second;
        continue;
      }
      const auto fresh = static_cast<uint32_t>(nodes_.size());
      next.insert(at, {byte, fresh});
      nodes_.emplace_back();
      node = fresh;
    }
    nodes_[node].key = it->second;
  }
  values_[it->second].push_back(value);
}

void LiteralSieve::seal() {
  key_ids_ = {};
  // Breadth first, so that a node's failure link is final before its
  // children's are made from it.
  std::vector<uint32_t> queue;
  queue.reserve(nodes_.size());
  for (const auto& [byte, next] : nodes_[0].next) {
    nodes_[next].fail = 0;
    queue.push_back(next);
  }
  for (size_t head = 0; head < queue.size(); ++head) {
    const uint32_t node = queue[head];
    const uint32_t fail = nodes_[node].fail;
    nodes_[node].dict = nodes_[fail].key != kNone ? fail : nodes_[fail].dict;
    for (const auto& [byte, next] : nodes_[node].next) {
      uint32_t f = fail;
      uint32_t to = child(f, byte);
      while (to == kNone && f != 0) {
        f = nodes_[f].fail;
        to = child(f, byte);
      }
      nodes_[next].fail = to != kNone && to != next ? to : 0;
      queue.push_back(next);
    }
  }
}

void LiteralSieve::collect(std::string_view text, std::vector<uint32_t>& out) const {
  if (values_.empty()) return;
  std::vector<uint32_t> keys;
  uint32_t node = 0;
  for (char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    uint32_t to = child(node, byte);
    while (to == kNone && node != 0) {
      node = nodes_[node].fail;
      to = child(node, byte);
    }
    node = to == kNone ? 0 : to;
    for (uint32_t n = nodes_[node].key != kNone ? node : nodes_[node].dict; n != kNone; n = nodes_[n].dict)
      keys.push_back(nodes_[n].key);
  }
  if (keys.empty()) return;
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  for (uint32_t k : keys) out.insert(out.end(), values_[k].begin(), values_[k].end());
}

}  // namespace vux
