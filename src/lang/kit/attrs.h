// Declaration decorations read out of the syntax tree: the attribute,
// decorator and annotation texts of a declaration, and the base classes
// and interfaces of a class-like declaration. Both give texts in discovery
// order without repeats.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

namespace vux {

// The attribute texts among the declaration's own children; with
// `preceding_siblings`, also those standing as siblings right before it
// (decorators of a class member in some grammars), in source order.
std::vector<std::string> extract_attributes(TSNode declaration, std::string_view source,
                                            bool preceding_siblings);

// The same with the preceding siblings supplied by a walker that already
// iterates the declaration's parent: `before` holds the named siblings ahead
// of the declaration in source order, and only its trailing run of
// attributes and attribute containers is read. Finding siblings from the
// node alone means a search from the root, which adds up over a long class
// body.
std::vector<std::string> extract_attributes(TSNode declaration, std::string_view source,
                                            std::span<const TSNode> before);

// The base-type names of a class-like node.
std::vector<std::string> extract_base_types(TSNode node, std::string_view source);

// Adds the node's trimmed text when it is 1 to 512 bytes and new.
void push_attribute_text(TSNode node, std::string_view source, std::vector<std::string>& out);

// Adds the base names written in one base clause node.
void parse_base_clause_text(TSNode node, std::string_view source, std::vector<std::string>& out);

// The text without its leading whole-word base-clause keywords ("extends",
// "implements", "public", "private", "protected", "virtual").
std::string_view strip_base_clause_keywords(std::string_view text);

// The base names in a base clause's text; what parse_base_clause_text adds.
void parse_base_clause(std::string_view text, std::vector<std::string>& out);

}  // namespace vux
