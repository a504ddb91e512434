#include "lang/kit/tree_walk.h"

#include <array>
#include <cstring>
#include <utility>

#include "lang/node_text.h"

namespace vux {

bool source_is_utf8(std::string_view text) {
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (word & 0x8080808080808080ull) break;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i == text.size() || is_valid_utf8(text.substr(i));
}

OffsetIndex::OffsetIndex(std::string_view text, std::string_view needle) {
  if (needle.empty()) return;
  for (size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1))
    at_.push_back(static_cast<uint32_t>(at));
}

OffsetIndex::OffsetIndex(std::string_view text, std::initializer_list<std::string_view> needles) {
  // One pass: a byte that starts no needle is passed over at the cost of a
  // table look-up.
  std::array<bool, 256> starts{};
  for (std::string_view n : needles)
    if (!n.empty()) starts[static_cast<unsigned char>(n.front())] = true;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!starts[static_cast<unsigned char>(text[i])]) continue;
    std::string_view rest = text.substr(i);
    for (std::string_view n : needles)
      if (!n.empty() && rest.starts_with(n)) {
        at_.push_back(static_cast<uint32_t>(i));
        break;
      }
  }
}

CallableFact& push_callable(FileFacts& facts, TSNode node, std::string_view name,
                            std::string qualified_name, std::string_view signature_text) {
  CallableFact& fact = facts.callables.emplace_back();
  fact.simple_name.assign(name);
  fact.qualified_name = std::move(qualified_name);
  fact.signature_hint = normalize_signature(signature_text);
  fact.start_line = node_line(node);
  fact.end_line = node_end_line(node);
  fact.start_byte = ts_node_start_byte(node);
  fact.end_byte = ts_node_end_byte(node);
  return fact;
}

}  // namespace vux
