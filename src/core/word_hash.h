// A hash of short texts for the tables that live for one file and are
// asked once or more per call site (names, receivers): a multiply per
// eight-byte word, where the general string hash spends several per word.
// Fixed, so equal texts hash equal in every process; not for tables whose
// order anything depends on.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace vux {

inline uint64_t mix_hash_word(uint64_t h, uint64_t w) {
  h = (h ^ w) * 0x9e3779b97f4a7c15ull;
  return h ^ (h >> 32);
}

// `seed` chains texts: word_hash(b, word_hash(a)) hashes the pair. The
// words are read whole: a last part shorter than a word is read as the word
// that ends the text, and a text shorter than a word as two overlapping
// halves or as its first, middle and last bytes, which with the length say
// every byte.
inline uint64_t word_hash(std::string_view s, uint64_t seed = 0) {
  const char* p = s.data();
  const size_t n = s.size();
  uint64_t h = mix_hash_word(seed, n);
  if (n >= 8) {
    uint64_t w;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::memcpy(&w, p + i, 8);
      h = mix_hash_word(h, w);
    }
    if (i < n) {
      std::memcpy(&w, p + n - 8, 8);
      h = mix_hash_word(h, w);
    }
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    h = mix_hash_word(h, (static_cast<uint64_t>(a) << 32) | b);
  } else if (n > 0) {
    const auto byte = [&](size_t i) { return static_cast<uint64_t>(static_cast<uint8_t>(p[i])); };
    h = mix_hash_word(h, (byte(0) << 16) | (byte(n / 2) << 8) | byte(n - 1));
  }
  return h;
}

struct WordHash {
  uint64_t operator()(std::string_view s) const noexcept { return word_hash(s); }
};

}  // namespace vux
