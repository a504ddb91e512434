#include "core/names.h"

#include <cstdint>
#include <cstring>

#include "core/facts.h"

namespace vux {

namespace {

std::string_view strip_trailing_gt(std::string_view s) {
  while (!s.empty() && s.back() == '>') s.remove_suffix(1);
  return s;
}

std::string_view cut_at_first_lt(std::string_view s) {
  size_t lt = s.find('<');
  return lt == std::string_view::npos ? s : s.substr(0, lt);
}

}  // namespace

std::string_view after_last_of(std::string_view text, std::string_view separators) {
  // One table look-up per byte from the end: find_last_of searches the
  // separators once per byte, and registrar and call texts are long.
  uint64_t is_separator[4] = {};
  for (unsigned char c : separators) is_separator[c >> 6] |= uint64_t{1} << (c & 63);
  for (size_t k = text.size(); k-- > 0;) {
    const auto c = static_cast<unsigned char>(text[k]);
    if ((is_separator[c >> 6] >> (c & 63)) & 1) return text.substr(k + 1);
  }
  return text;
}

std::string_view last_segment(std::string_view name) {
  // A plain loop: find_last_of would search the separator set once per byte.
  for (size_t k = name.size(); k-- > 0;)
    if (name[k] == '.' || name[k] == ':') return name.substr(k + 1);
  return name;
}

std::string_view last_scoped_segment(std::string_view path) {
  size_t cut = path.rfind("::");
  return cut == std::string_view::npos ? path : path.substr(cut + 2);
}

namespace {

// Whether any byte of a word is `c` (exact: no byte is taken for another).
inline bool word_has_byte(uint64_t word, unsigned char c) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  const uint64_t x = word ^ (kOnes * c);
  return ((x - kOnes) & ~x & (kOnes * 0x80)) != 0;
}

}  // namespace

std::optional<std::pair<std::string_view, std::string_view>> split_last_segment(std::string_view name) {
  // One pass from the end: the first '.' or "::" met is the last separator.
  // Last segments are long enough to pass over eight bytes at a time while
  // none of them is '.' or ':'.
  size_t end = name.size();
  while (end >= 8) {
    uint64_t word;
    std::memcpy(&word, name.data() + end - 8, 8);
    if (word_has_byte(word, '.') || word_has_byte(word, ':')) break;
    end -= 8;
  }
  for (size_t k = end; k-- > 0;) {
    const char c = name[k];
    if (c == '.') return std::pair{name.substr(0, k), name.substr(k + 1)};
    if (c == ':' && k > 0 && name[k - 1] == ':') return std::pair{name.substr(0, k - 1), name.substr(k + 1)};
  }
  return std::nullopt;
}

std::optional<std::string_view> owner_of(std::string_view name) {
  auto split = split_last_segment(name);
  if (!split) return std::nullopt;
  std::string_view qualifier = split->first;
  if (qualifier.find(" as ") != std::string_view::npos) {
    size_t lt = qualifier.find('<');
    if (lt == std::string_view::npos) return std::nullopt;
    return qualifier.substr(lt);
  }
  if (auto inner = split_last_segment(qualifier)) return inner->second;
  return qualifier;
}

std::optional<std::string_view> owner_type_of(std::string_view name) {
  auto owner = owner_of(name);
  if (!owner) return std::nullopt;
  std::string_view t = *owner;
  if (!t.empty() && t.front() == '<') t.remove_prefix(1);
  size_t as = t.find(" as ");
  if (as != std::string_view::npos) {
    t = t.substr(0, as);
  } else {
    t = strip_trailing_gt(cut_at_first_lt(t));
  }
  t = trim_unicode(t);
  if (t.empty()) return std::nullopt;
  return t;
}

std::string_view strip_type_args(std::string_view type_text) {
  std::string_view t = type_text;
  if (!t.empty() && t.front() == '<') t.remove_prefix(1);
  size_t as = t.find(" as ");
  if (as != std::string_view::npos) {
    std::string_view before = trim_unicode(t.substr(0, as));
    size_t sep = before.rfind("::");
    return sep == std::string_view::npos ? before : before.substr(sep + 2);
  }
  return trim_unicode(strip_trailing_gt(cut_at_first_lt(t)));
}

}  // namespace vux
