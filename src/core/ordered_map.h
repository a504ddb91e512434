// Insertion-ordered hash containers: constant-time look-up by key, position
// of a key, access by position, iteration in insertion order.
#pragma once

#include <utility>
#include <vector>

#include <tsl/ordered_map.h>
#include <tsl/ordered_set.h>

namespace vux {

template <class K, class V, class Hash = std::hash<K>, class Eq = std::equal_to<K>>
using OrderedMap = tsl::ordered_map<K, V, Hash, Eq, std::allocator<std::pair<K, V>>,
                                    std::vector<std::pair<K, V>>>;

template <class K, class Hash = std::hash<K>, class Eq = std::equal_to<K>>
using OrderedSet = tsl::ordered_set<K, Hash, Eq, std::allocator<K>, std::vector<K>>;

// Heterogeneous string look-up for maps keyed by std::string.
//
// A string hash here is deliberately not noexcept. libstdc++'s unordered
// containers keep each element's hash code beside it only when the hash may
// throw (or is one it does not count as cheap); without the stored code, a
// look-up that walks a bucket hashes every key it passes again to see where
// the bucket ends, and every rehash hashes every key. For string keys that
// is most of the cost of the table.
struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
struct StringEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};

}  // namespace vux
