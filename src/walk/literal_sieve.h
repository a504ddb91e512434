// Which of many literal keys occur in a text, in one pass over the text
// (an Aho-Corasick automaton over bytes).
//
// An ignore file compiles each wildcard pattern's longest literal run into
// one sieve: a path is then tested in full only against the patterns whose
// key it holds, so a file of ten thousand lines costs about what a file of
// ten does.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
  // A node per distinct prefix of the keys, numbered breadth first, so that
  // a node's children lie side by side in byte order: a few words per byte
  // of an ignore file, and a search among neighbours per step. The root,
  // which every byte of a text may start over from, has a table of its own.
  struct Node {
    uint32_t first_child = 0;
    uint32_t fail = 0;
    uint32_t dict = kNone;  // the nearest node along the failure links that ends a key
    uint32_t key = kNone;   // the key that ends here
    uint16_t children = 0;
    uint8_t byte = 0;
  };

  uint32_t child(uint32_t node, uint8_t byte) const;

  std::vector<Node> nodes_;
  std::array<uint32_t, 256> root_next_;
  // Key k's values are values_[value_start_[k] .. value_start_[k + 1]).
  std::vector<uint32_t> value_start_;
  std::vector<uint32_t> values_;
  std::vector<std::pair<std::string, uint32_t>> pending_;  // until sealed
};

}  // namespace vux
