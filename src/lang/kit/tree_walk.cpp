#include "lang/kit/tree_walk.h"

#include <string.h>

#include <algorithm>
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

namespace {

// Appends every offset at which `needle` starts, overlapping ones included.
void collect(std::string_view text, std::string_view needle, std::vector<uint32_t>& out) {
  if (needle.empty()) return;
  const char* begin = text.data();
  const char* end = begin + text.size();
  for (const char* at = begin; static_cast<size_t>(end - at) >= needle.size();) {
    size_t left = static_cast<size_t>(end - at);
    const void* hit = needle.size() == 1 ? std::memchr(at, static_cast<unsigned char>(needle.front()), left)
                                         : ::memmem(at, left, needle.data(), needle.size());
    if (hit == nullptr) return;
    const char* where = static_cast<const char*>(hit);
    out.push_back(static_cast<uint32_t>(where - begin));
    at = where + 1;
  }
}

}  // namespace

OffsetIndex::OffsetIndex(std::string_view text, std::span<const std::string_view> needles) {
  if (needles.size() == 1) {
    collect(text, needles.front(), at_);
    return;
  }
  std::vector<uint32_t> found, merged;
  for (std::string_view needle : needles) {
    found.clear();
    collect(text, needle, found);
    if (found.empty()) continue;
    merged.resize(at_.size() + found.size());
    std::merge(at_.begin(), at_.end(), found.begin(), found.end(), merged.begin());
    // Needles that start alike would give one offset twice.
    merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
    at_.swap(merged);
  }
}

TSTreeCursor* ChildLister::cursor_for(TSNode node) {
  if (!cursor_) cursor_.emplace(node);
  TSTreeCursor* cursor = cursor_->get();
  ts_tree_cursor_reset(cursor, node);
  return cursor;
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
