#include "lang/kit/structured.h"

#include <utility>

#include "lang/node_text.h"

namespace vux {

namespace {

constexpr std::string_view kRefKey = "$ref";

bool is_wrapper(std::string_view kind) { return kind == "block_node" || kind == "flow_node"; }

bool is_decoration(std::string_view kind) { return kind == "tag" || kind == "anchor" || kind == "comment"; }

bool is_mapping(std::string_view kind) { return kind == "block_mapping" || kind == "flow_mapping"; }

bool is_pair(std::string_view kind) { return kind == "block_mapping_pair" || kind == "flow_pair"; }

bool is_quote(char c) { return c == '\'' || c == '"'; }

}  // namespace

TSNode unwrap_node(TSNode node) {
  while (is_wrapper(node_kind(node))) {
    TSNode content{};
    bool found = false;
    uint32_t count = ts_node_named_child_count(node);
    for (uint32_t i = 0; i < count; ++i) {
      TSNode child = ts_node_named_child(node, i);
      if (is_decoration(node_kind(child))) continue;
      content = child;
      found = true;
    }
    if (!found) return node;
    node = content;
  }
  return node;
}

std::string_view scalar_text(TSNode node, std::string_view source) {
  std::string_view text = trim_unicode(node_text(source, unwrap_node(node)));
  if (text.size() >= 2 && is_quote(text.front()) && text.back() == text.front()) {
    text.remove_prefix(1);
    text.remove_suffix(1);
  }
  return text;
}

std::optional<TSNode> document_body(TSNode root) {
  uint32_t count = ts_node_named_child_count(root);
  for (uint32_t i = 0; i < count; ++i) {
    TSNode document = ts_node_named_child(root, i);
    if (node_kind(document) != "document") continue;
    uint32_t parts = ts_node_named_child_count(document);
    for (uint32_t j = 0; j < parts; ++j) {
      TSNode part = ts_node_named_child(document, j);
      if (node_kind(part) != "comment") return part;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::vector<MappingEntry> mapping_entries(TSNode node, std::string_view source) {
  std::vector<MappingEntry> entries;
  TSNode mapping = unwrap_node(node);
  if (!is_mapping(node_kind(mapping))) return entries;
  uint32_t count = ts_node_named_child_count(mapping);
  for (uint32_t i = 0; i < count; ++i) {
    TSNode pair = ts_node_named_child(mapping, i);
    if (!is_pair(node_kind(pair))) continue;
    TSNode key = child_by_field(pair, "key");
    TSNode value = child_by_field(pair, "value");
    if (ts_node_is_null(key) || ts_node_is_null(value)) continue;
    entries.push_back({std::string(scalar_text(key, source)), value});
  }
  return entries;
}

std::optional<TSNode> lookup_path(TSNode node, std::span<const std::string_view> keys, std::string_view source) {
  for (std::string_view key : keys) {
    std::optional<TSNode> next;
    for (const MappingEntry& entry : mapping_entries(node, source)) {
      if (entry.key == key) {
        next = entry.value;
        break;
      }
    }
    if (!next) return std::nullopt;
    node = *next;
  }
  return node;
}

void emit_section_callables(TSNode body, std::span<const std::string_view> keys, std::string_view prefix,
                            std::string_view source, FileFacts& facts) {
  std::optional<TSNode> section = lookup_path(body, keys, source);
  if (!section) return;
  for (MappingEntry& entry : mapping_entries(*section, source)) {
    std::string signature;
    signature.reserve(prefix.size() + 1 + entry.key.size());
    signature.append(prefix);
    signature += ' ';
    signature += entry.key;
    push_spec_callable(facts, entry.key, entry.key, entry.value, std::move(signature));
  }
}

void emit_sections(TSNode body, std::span<const SpecSection> sections, std::string_view source, FileFacts& facts) {
  for (const SpecSection& section : sections) emit_section_callables(body, section.keys(), section.prefix, source, facts);
}

void push_spec_callable(FileFacts& facts, std::string_view name, std::string qualified_name, TSNode span,
                        std::string signature) {
  if (name.empty()) return;
  CallableFact& fact = facts.callables.emplace_back();
  fact.simple_name.assign(name);
  fact.qualified_name = std::move(qualified_name);
  fact.signature_hint = std::move(signature);
  fact.start_line = node_line(span);
  fact.end_line = node_end_line(span);
  fact.start_byte = ts_node_start_byte(span);
  fact.end_byte = ts_node_end_byte(span);
}

void structured_walk(TSNode node, std::string_view source, FileFacts& facts) {
  // Pre-order with one cursor: a pair's own reference comes before what
  // its value holds (a "$ref" whose value is a mapping holding another).
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  for (;;) {
    TSNode current = ts_tree_cursor_current_node(&cursor);
    if (is_pair(node_kind(current))) {
      TSNode key = child_by_field(current, "key");
      TSNode value = child_by_field(current, "value");
      if (!ts_node_is_null(key) && !ts_node_is_null(value) && scalar_text(key, source) == kRefKey) {
        std::string_view reference = scalar_text(value, source);
        size_t slash = reference.rfind('/');
        std::string_view piece = trim_unicode(slash == std::string_view::npos ? reference : reference.substr(slash + 1));
        if (!piece.empty()) {
          CallSite& site = facts.calls.emplace_back();
          site.name.assign(piece);
          TSNode content = unwrap_node(value);
          site.site_line = node_line(content);
          site.site_byte = ts_node_start_byte(content);
        }
      }
    }
    if (ts_tree_cursor_goto_first_child(&cursor)) continue;
    bool moved = false;
    do {
      if (ts_tree_cursor_goto_next_sibling(&cursor)) {
        moved = true;
        break;
      }
    } while (ts_tree_cursor_goto_parent(&cursor));
    if (!moved) break;
  }
  ts_tree_cursor_delete(&cursor);
}

}  // namespace vux
