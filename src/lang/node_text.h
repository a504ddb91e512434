// Small pure helpers shared by the language walkers and the shared passes:
// node text in several forms, path separators, the one-line
// signature hint and a few name tests. None of them fails: text that is
// not valid UTF-8 reads as empty, a search that finds nothing gives none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include <tree_sitter/api.h>

#include "core/facts.h"
#include "core/graph.h"

namespace vux {

// --- Node text ---
std::string_view node_text(std::string_view source, TSNode node);
std::string node_text_owned(std::string_view source, TSNode node);
std::string node_text_trimmed(std::string_view source, TSNode node);
std::string node_text_unquoted(std::string_view source, TSNode node);
std::string node_text_trim_dquote(std::string_view source, TSNode node);
std::string node_text_trim_quotes(std::string_view source, TSNode node);
std::string unknown_name();
std::string string_from_str(std::string_view text);
std::pair<uint32_t, uint32_t> node_line_span(TSNode node);

inline std::string_view node_kind(TSNode node) { return ts_node_type(node); }
inline uint32_t node_line(TSNode node) { return ts_node_start_point(node).row + 1; }
inline uint32_t node_end_line(TSNode node) { return ts_node_end_point(node).row + 1; }
// The child in `field`, or a null node. A grammar finds a field's id by
// comparing its name with each of its field names in turn, so the ids of
// the last names asked are kept per thread.
TSNode child_by_field(TSNode node, std::string_view field);

// --- Names and paths ---
std::optional<size_t> find_first_path_separator(std::string_view text);
std::optional<size_t> find_last_path_separator(std::string_view text);
bool starts_uppercase(std::string_view text);
Visibility python_name_visibility(std::string_view name);
std::optional<std::string> python_dotted_name(TSNode node, std::string_view source);
bool elixir_name_valid(std::string_view text);
std::tuple<std::string, std::string, CallableFactKind> callable_name_and_kind(std::string_view name,
                                                                               CallableFactKind kind);
std::optional<std::string> smithy_namespace(TSNode node, std::string_view source);
bool is_cpp_primitive_type(std::string_view word);

// Pieces of a C/C++ signature text split at single spaces; a piece such as
// int[4] whose part before '[' is a primitive type keeps only "[4]".
class SignaturePieces {
 public:
  explicit SignaturePieces(std::string_view text) : rest_(text) {}
  std::optional<std::string_view> next();

 private:
  std::string_view rest_;
  bool done_ = false;
};
inline std::optional<std::string_view> next_signature_piece(SignaturePieces& pieces) {
  return pieces.next();
}

// The one-line signature hint of a declaration's whole text.
std::string normalize_signature(std::string_view text);

}  // namespace vux
