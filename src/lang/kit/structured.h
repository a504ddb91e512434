// Reading interface documents (OpenAPI, AsyncAPI) through the YAML
// grammar's tree; JSON documents parse as YAML flow collections, so one
// reader serves both.
//
// The readers find a document's top node, reduce a node to its content
// (past the block and flow wrappers, tags, anchors and comments), read a
// scalar as text, list a mapping's entries and follow a path of keys. The
// producers turn the entries of a mapping into callables and every "$ref"
// pair of a tree into a call site named by the reference's last "/" piece.
//
// Nothing fails and nothing is reported: a missing document, key or value
// gives nothing, and text that is not valid UTF-8 reads as empty. Nothing
// recurses over the tree, so depth costs no stack.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "core/facts.h"

namespace vux {

// One entry of a mapping: its key read as a scalar, and its value node as
// the grammar gives it (a wrapper, not reduced).
struct MappingEntry {
  std::string key;
  TSNode value;
};

// The content of a block or flow node: the last of its named children that
// is no tag, anchor or comment, again while that is a wrapper; the wrapper
// itself when it holds nothing else. Other nodes are their own content.
TSNode unwrap_node(TSNode node);

// A scalar's text: the content's text trimmed of white space, without one
// pair of like outer quotes. Escapes are not decoded.
std::string_view scalar_text(TSNode node, std::string_view source);

// The top node of the stream's first document, or none. Later documents
// are never looked at.
std::optional<TSNode> document_body(TSNode root);

// The entries of the mapping the node holds, in document order, duplicates
// kept; empty when it holds none. A pair without a key or a value is no
// entry.
std::vector<MappingEntry> mapping_entries(TSNode node, std::string_view source);

// The value reached by following the keys through nested mappings (the
// first entry of each key); the node itself for no keys.
std::optional<TSNode> lookup_path(TSNode node, std::span<const std::string_view> keys, std::string_view source);

// One callable per entry of the mapping at `keys` under `body`, named by the
// key, with the signature "{prefix} {key}" and the span of the value node.
void emit_section_callables(TSNode body, std::span<const std::string_view> keys, std::string_view prefix,
                            std::string_view source, FileFacts& facts);

// A section of a document whose entries are callables: a key path of one
// or two keys from the body, and the signature's first word.
struct SpecSection {
  std::array<std::string_view, 2> path;
  size_t depth;
  std::string_view prefix;
  std::span<const std::string_view> keys() const { return {path.data(), depth}; }
};

// `emit_section_callables` for each section, in order.
void emit_sections(TSNode body, std::span<const SpecSection> sections, std::string_view source, FileFacts& facts);

// A function-kind callable spanning `span`; nothing for an empty name.
void push_spec_callable(FileFacts& facts, std::string_view name, std::string qualified_name, TSNode span,
                        std::string signature);

// One call site per "$ref" pair below `node`, in document order, named by
// the last "/" piece of the reference and placed at the value's content.
void structured_walk(TSNode node, std::string_view source, FileFacts& facts);

}  // namespace vux
