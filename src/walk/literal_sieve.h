// Which of many literal keys occur in a text, in one pass over the text
// (an Aho-Corasick automaton over bytes).
//
// An ignore file compiles each wildcard pattern's longest literal run into
// one sieve: a path is then tested in full only against the patterns whose
// key it holds, so a file of ten thousand lines costs about what a file of
// ten does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/ordered_map.h"

namespace vux {

class LiteralSieve {
 public:
  LiteralSieve();

  // Files `value` under `key` (non-empty). Call `seal` once after the last add.
  void add(std::string_view key, uint32_t value);
  void seal();

  bool empty() const { return values_.empty(); }

  // Appends the values of every key that occurs in `text`, each key's once,
  // in no particular order.
  void collect(std::string_view text, std::vector<uint32_t>& out) const;

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Node {
    std::vector<std::pair<uint8_t, uint32_t>> next;  // sorted by byte once sealed
    uint32_t fail = 0;
    uint32_t dict = kNone;  // the nearest node along the failure links that ends a key
    uint32_t key = kNone;   // the key that ends here
  };

  uint32_t child(uint32_t node, uint8_t byte) const;

  std::vector<Node> nodes_;
  std::vector<std::vector<uint32_t>> values_;  // per key
  std::unordered_map<std::string, uint32_t, StringHash, StringEq> key_ids_;  // until sealed
};

}  // namespace vux
