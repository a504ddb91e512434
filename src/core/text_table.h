// A hash table from borrowed texts to small values, for the look-ups that
// run once or more per call site. The standard unordered containers find a
// bucket by dividing by a prime and walk a chain of nodes, dividing again
// at every node; here the slots are one power-of-two array probed in
// order, and each keeps its text's hash, so that a probe compares text only
// when the hashes agree.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace vux {

// Keys are views: their texts must outlive the table. Entries are never
// removed. Pointers to values stay valid until the next insertion. `Hash`
// maps a text to 64 bits (see core/word_hash.h for a cheaper one).
template <class Value, class Hash = std::hash<std::string_view>>
class TextTable {
 public:
  TextTable() = default;
  explicit TextTable(size_t expected) { reserve(expected); }

  // Room for `count` keys in all without growing.
  void reserve(size_t count) {
    size_t slots = 16;
    while (slots < 2 * count) slots *= 2;
    if (slots > slots_.size()) rehash(slots);
  }

  // The value under `key`, after inserting `value` under it when the key is
  // new; the flag tells whether it was.
  std::pair<Value*, bool> try_emplace(std::string_view key, const Value& value) {
    if (2 * (size_ + 1) > slots_.size()) rehash(std::max<size_t>(16, 2 * slots_.size()));
    const uint64_t hash = hash_of(key);
    Slot& slot = slots_[probe(key, hash)];
    if (slot.used) return {&slot.value, false};
    slot = Slot{hash, key, value, true};
    ++size_;
    return {&slot.value, true};
  }

  const Value* find(std::string_view key) const {
    if (size_ == 0) return nullptr;
    const Slot& slot = slots_[probe(key, hash_of(key))];
    return slot.used ? &slot.value : nullptr;
  }

  bool contains(std::string_view key) const { return find(key) != nullptr; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  struct Slot {
    uint64_t hash = 0;
    std::string_view key;
    Value value{};
    bool used = false;
  };

  static uint64_t hash_of(std::string_view key) { return Hash{}(key); }

  // The slot holding `key`, or the free slot where it would go. The table
  // is never more than half full, so a free slot is always reached.
  size_t probe(std::string_view key, uint64_t hash) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (!slot.used || (slot.hash == hash && slot.key == key)) return i;
    }
  }

  void rehash(size_t slots) {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slots));
    const size_t mask = slots - 1;
    for (Slot& slot : old) {
      if (!slot.used) continue;
      size_t i = slot.hash & mask;
      while (slots_[i].used) i = (i + 1) & mask;
      slots_[i] = std::move(slot);
    }
  }

  std::vector<Slot> slots_;
  size_t size_ = 0;
};

}  // namespace vux
