#include "lang/kit/tree_walk.h"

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

// Sixteen bytes compared at once (the compiler's vector extension: SSE2 on
// x86-64, NEON on ARM, plain code elsewhere).
using Block = unsigned char __attribute__((vector_size(16)));

Block load_block(const char* at) {
  Block block;
  std::memcpy(&block, at, sizeof block);
  return block;
}

// Appends every offset at which `needle`, two bytes or more, starts. The
// library's memmem reads a byte at a time, and searching for its first byte
// stops at every common letter; here sixteen positions at once are tested
// for the needle's first and last bytes, a pair that few positions hold,
// and only those are compared whole.
void collect_long(std::string_view text, std::string_view needle, std::vector<uint32_t>& out) {
  const size_t size = needle.size();
  if (text.size() < size) return;
  const size_t last = text.size() - size;  // the last offset a match can start at
  const char* p = text.data();
  const Block first = Block{} + static_cast<unsigned char>(needle.front());
  const Block tail = Block{} + static_cast<unsigned char>(needle.back());
  size_t at = 0;
  // Offsets at .. at + 15 are all at most `last`, so both loads stay in the text.
  for (; at + 16 <= last + 1; at += 16) {
    auto hit = (load_block(p + at) == first) & (load_block(p + at + size - 1) == tail);
    uint64_t words[2];
    std::memcpy(words, &hit, sizeof words);
    if ((words[0] | words[1]) == 0) continue;
    for (size_t k = 0; k < 16; ++k)
      if (hit[k] && std::memcmp(p + at + k + 1, needle.data() + 1, size - 2) == 0)
        out.push_back(static_cast<uint32_t>(at + k));
  }
  for (; at <= last; ++at)
    if (std::memcmp(p + at, needle.data(), size) == 0) out.push_back(static_cast<uint32_t>(at));
}

// Appends every offset at which `needle` starts, overlapping ones included.
void collect(std::string_view text, std::string_view needle, std::vector<uint32_t>& out) {
  if (needle.empty()) return;
  if (needle.size() > 1) {
    collect_long(text, needle, out);
    return;
  }
  const char* begin = text.data();
  const char* end = begin + text.size();
  for (const char* at = begin; static_cast<size_t>(end - at) >= needle.size();) {
    size_t left = static_cast<size_t>(end - at);
    const void* hit = std::memchr(at, static_cast<unsigned char>(needle.front()), left);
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
