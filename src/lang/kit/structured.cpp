/*
 * Turns the syntax tree of a YAML or JSON interface document into callables and call sites.
 * Symbols and field names are first resolved into a per-thread role table, which the readers
 * consult in place of comparing kind names at each node. Mapping reads go through unwrapping, so
 * wrappers, tags and anchors do not hide the content. Section producers follow a key path to a
 * mapping and append its entries to the caller's `FileFacts`; the "$ref" walk is independent of
 * them and searches the whole subtree it is given.
 */
#include "lang/kit/structured.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "lang/node_text.h"
#include "lang/kit/tree_walk.h"

namespace vux {

namespace {

constexpr std::string_view kRefKey = "$ref";

// Values are single bits so that one kind can hold several roles and `Grammar::is` can test for a
// role with a mask.
enum Role : uint8_t {
  kWrapper = 1,     // block_node, flow_node
  kDecoration = 2,  // tag, anchor, comment
  kMapping = 4,     // block_mapping, flow_mapping
  kPair = 8,        // block_mapping_pair, flow_pair
  kDocument = 16,
  kComment = 32,
};

// The grammar's kinds and fields that the reader compares, resolved once per
// grammar and thread: a big document has millions of nodes.
struct Grammar {
  const TSLanguage* language = nullptr;
  std::vector<uint8_t> roles;  // by symbol
  TSFieldId key = 0, value = 0;

  // An error node's symbol lies beyond the grammar's symbol count, so the bounds check gives it no
  // role instead of reading past the table.
  uint8_t role(TSNode node) const {
    TSSymbol symbol = ts_node_symbol(node);
    return symbol < roles.size() ? roles[symbol] : 0;
  }
  bool is(TSNode node, uint8_t wanted) const { return (role(node) & wanted) != 0; }
};

// A comment carries two bits because `unwrap` passes over every decoration, while `document_body`
// passes over comments alone.
uint8_t role_of(std::string_view kind) {
  if (kind == "block_node" || kind == "flow_node") return kWrapper;
  if (kind == "tag" || kind == "anchor") return kDecoration;
  if (kind == "comment") return kDecoration | kComment;
  if (kind == "block_mapping" || kind == "flow_mapping") return kMapping;
  if (kind == "block_mapping_pair" || kind == "flow_pair") return kPair;
  if (kind == "document") return kDocument;
  return 0;
}

// The thread has one slot. A call with another grammar refills it in place, so a reference
// obtained earlier then describes the new grammar; don't hold one across such a switch.
const Grammar& grammar_of(TSNode node) {
  thread_local Grammar grammar;
  const TSLanguage* language = ts_node_language(node);
  if (grammar.language == language) return grammar;
  grammar.language = language;
  uint32_t count = ts_language_symbol_count(language);
  grammar.roles.assign(count, 0);
  for (uint32_t symbol = 0; symbol < count; ++symbol) {
    // Anonymous tokens and hidden symbols keep role 0, even if their text matches a kind name.
    if (ts_language_symbol_type(language, static_cast<TSSymbol>(symbol)) != TSSymbolTypeRegular) continue;
    grammar.roles[symbol] = role_of(ts_language_symbol_name(language, static_cast<TSSymbol>(symbol)));
  }
  grammar.key = ts_language_field_id_for_name(language, "key", 3);
  grammar.value = ts_language_field_id_for_name(language, "value", 5);
  return grammar;
}

bool is_quote(char c) { return c == '\'' || c == '"'; }

// Each turn moves to a child, so the loop ends at the first node that is no wrapper.
TSNode unwrap(const Grammar& grammar, TSNode node) {
  while (grammar.is(node, kWrapper)) {
    std::optional<TSNode> content;
    for (TSNode child : ChildLister::list(node, true))
      if (!grammar.is(child, kDecoration)) content = child;
    if (!content) return node;
    node = *content;
  }
  return node;
}

std::string_view scalar(const Grammar& grammar, TSNode node, std::string_view source) {
  std::string_view text = trim_unicode(node_text(source, unwrap(grammar, node)));
  // The size test matters for a lone quote character, which is both front and back of its text:
  // removing two characters from it would underflow the view.
  if (text.size() >= 2 && is_quote(text.front()) && text.back() == text.front()) {
    text.remove_prefix(1);
    text.remove_suffix(1);
  }
  return text;
}

// Field id 0 means the grammar lacks the field; the zeroed node then reads as null, which callers
// test for.
TSNode field_child(TSNode node, TSFieldId field) {
  return field == 0 ? TSNode{} : ts_node_child_by_field_id(node, field);
}

}  // namespace

TSNode unwrap_node(TSNode node) { return unwrap(grammar_of(node), node); }

std::string_view scalar_text(TSNode node, std::string_view source) {
  return scalar(grammar_of(node), node, source);
}

std::optional<TSNode> document_body(TSNode root) {
  const Grammar& grammar = grammar_of(root);
  for (TSNode document : ChildLister::list(root, true)) {
    if (!grammar.is(document, kDocument)) continue;
    for (TSNode part : ChildLister::list(document, true))
      if (!grammar.is(part, kComment)) return part;
    // A first document that holds nothing but comments ends the search here; the next document is
    // not tried.
    return std::nullopt;
  }
  return std::nullopt;
}

std::vector<MappingEntry> mapping_entries(TSNode node, std::string_view source) {
  const Grammar& grammar = grammar_of(node);
  std::vector<MappingEntry> entries;
  TSNode mapping = unwrap(grammar, node);
  if (!grammar.is(mapping, kMapping)) return entries;
  for (TSNode pair : ChildLister::list(mapping, true)) {
    if (!grammar.is(pair, kPair)) continue;
    TSNode key = field_child(pair, grammar.key);
    TSNode value = field_child(pair, grammar.value);
    if (ts_node_is_null(key) || ts_node_is_null(value)) continue;
    // The value stays wrapped, so a callable made from it spans its tag or anchor too; readers
    // that need the content unwrap it again.
    entries.push_back({std::string(scalar(grammar, key, source)), value});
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
    // Reached when the key is absent and also when the node is no mapping, since its entry list is
    // then empty.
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
    // The entry's key is still needed as name and qualified name, so only the finished signature
    // is moved: prefix "schema" and key "Pet" give "schema Pet".
    push_spec_callable(facts, entry.key, entry.key, entry.value, std::move(signature));
  }
}

void emit_sections(TSNode body, std::span<const SpecSection> sections, std::string_view source, FileFacts& facts) {
  for (const SpecSection& section : sections) emit_section_callables(body, section.keys(), section.prefix, source, facts);
}

void push_spec_callable(FileFacts& facts, std::string_view name, std::string qualified_name, TSNode span,
                        std::string signature) {
  // Tested before the append, so an empty key leaves no blank record behind.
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
  const Grammar& grammar = grammar_of(node);
  // A "$ref" pair's text holds "$ref" however its key is quoted, so a node
  // whose text does not is not entered: most of a document is passed over.
  OffsetIndex refs(source, kRefKey);
  if (refs.empty()) return;
  // Pre-order with one cursor: a pair's own reference comes before what
  // its value holds (a "$ref" whose value is a mapping holding another).
  ScopedCursor scoped(node);
  TSTreeCursor& cursor = *scoped.get();
  for (;;) {
    extract_checkpoint();
    TSNode current = ts_tree_cursor_current_node(&cursor);
    // Tests whether a "$ref" starts within the node's bytes. A child's range lies inside its
    // parent's, so skipping a node without one loses no reference below it.
    bool holds = refs.any_in(ts_node_start_byte(current), ts_node_end_byte(current));
    if (holds && grammar.is(current, kPair)) {
      TSNode key = field_child(current, grammar.key);
      TSNode value = field_child(current, grammar.value);
      // The key must still be compared, because the occurrence may sit deeper in the pair's value
      // or in plain text.
      if (!ts_node_is_null(key) && !ts_node_is_null(value) && scalar(grammar, key, source) == kRefKey) {
        std::string_view reference = scalar(grammar, value, source);
        // For "#/components/schemas/Pet" the last slash is at 20, so the piece starts at 21 and is
        // "Pet". Without a slash the whole reference is the name; one that ends in a slash leaves
        // an empty piece and records nothing.
        size_t slash = reference.rfind('/');
        std::string_view piece = trim_unicode(slash == std::string_view::npos ? reference : reference.substr(slash + 1));
        if (!piece.empty()) {
          CallSite& site = facts.calls.emplace_back();
          site.name.assign(piece);
          TSNode content = unwrap(grammar, value);
          site.site_line = node_line(content);
          site.site_byte = ts_node_start_byte(content);
        }
      }
    }
    // A recorded pair is entered as well, so references nested in its value are found after it.
    if (holds && ts_tree_cursor_goto_first_child(&cursor)) continue;
    bool moved = false;
    // Climbs until some ancestor has a next sibling. The cursor cannot leave the node it was
    // created on, so the failed climb there ends the walk within `node`.
    do {
      if (ts_tree_cursor_goto_next_sibling(&cursor)) {
        moved = true;
        break;
      }
    } while (ts_tree_cursor_goto_parent(&cursor));
    if (!moved) break;
  }
}

}  // namespace vux
