// The tree-sitter grammars linked into vux, looked up by grammar id.
#pragma once

#include <span>
#include <string_view>

struct TSLanguage;

namespace vux {

struct GrammarEntry {
  std::string_view id;
  const TSLanguage* (*load)();
};

// Every built-in grammar, sorted by id.
std::span<const GrammarEntry> all_grammars();

// The grammar with this id, or nullptr when none is built in.
const TSLanguage* grammar_by_id(std::string_view id);

}  // namespace vux
