#include "walk/literal_sieve.h"

#include <algorithm>

namespace vux {

LiteralSieve::LiteralSieve() : nodes_(1) { root_next_.fill(kNone); }

uint32_t LiteralSieve::child(uint32_t node, uint8_t byte) const {
  if (node == 0) return root_next_[byte];
  const Node& n = nodes_[node];
  const Node* first = nodes_.data() + n.first_child;
  const Node* last = first + n.children;
  const Node* at = std::lower_bound(first, last, byte, [](const Node& c, uint8_t b) { return c.byte < b; });
  return at != last && at->byte == byte ? static_cast<uint32_t>(at - nodes_.data()) : kNone;
}

void LiteralSieve::add(std::string_view key, uint32_t value) { pending_.emplace_back(std::string(key), value); }

void LiteralSieve::seal() {
  std::sort(pending_.begin(), pending_.end());
  std::vector<std::string_view> keys;
  for (const auto& [key, value] : pending_) {
    if (keys.empty() || keys.back() != key) {
      keys.push_back(key);
      value_start_.push_back(static_cast<uint32_t>(values_.size()));
    }
    values_.push_back(value);
  }
  value_start_.push_back(static_cast<uint32_t>(values_.size()));

  // The trie, a level at a time: the keys that share a node's prefix are a
  // run of the sorted list, the one that ends there first, and its children
  // split the rest of the run by the next byte.
  struct Run {
    uint32_t node, lo, hi;
  };
  std::vector<Run> level = {{0, 0, static_cast<uint32_t>(keys.size())}}, next_level;
  for (size_t depth = 0; !level.empty(); ++depth) {
    next_level.clear();
    for (const Run& run : level) {
      uint32_t i = run.lo;
      if (i < run.hi && keys[i].size() == depth) nodes_[run.node].key = i++;
      nodes_[run.node].first_child = static_cast<uint32_t>(nodes_.size());
      uint16_t children = 0;
      while (i < run.hi) {
        const char byte = keys[i][depth];
        uint32_t j = i + 1;
        while (j < run.hi && keys[j][depth] == byte) ++j;
        const auto fresh = static_cast<uint32_t>(nodes_.size());
        nodes_.emplace_back();
        nodes_[fresh].byte = static_cast<uint8_t>(byte);
        if (run.node == 0) root_next_[static_cast<uint8_t>(byte)] = fresh;
        next_level.push_back({fresh, i, j});
        ++children;
        i = j;
      }
      nodes_[run.node].children = children;
    }
    std::swap(level, next_level);
  }

  // Failure links in node order, which is breadth first: a node's link and
  // everything shallower are final before its children's are made.
  for (uint32_t node = 0; node < nodes_.size(); ++node) {
    const uint32_t fail = nodes_[node].fail;
    const uint32_t first = nodes_[node].first_child;
    for (uint32_t c = first; c < first + nodes_[node].children; ++c) {
      uint32_t to = kNone;
      if (node != 0) {
        for (uint32_t f = fail;; f = nodes_[f].fail) {
          to = child(f, nodes_[c].byte);
          if (to != kNone || f == 0) break;
        }
      }
      const uint32_t link = to == kNone ? 0 : to;
      nodes_[c].fail = link;
      nodes_[c].dict = nodes_[link].key != kNone ? link : nodes_[link].dict;
    }
  }
  pending_ = {};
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
  for (uint32_t k : keys) out.insert(out.end(), values_.begin() + value_start_[k], values_.begin() + value_start_[k + 1]);
}

}  // namespace vux
