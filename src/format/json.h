// The JSON graph document, schema "vux.graph.v2": the saved-graph format.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/graph.h"
#include "core/version.h"
#include "format/renderer.h"

namespace vux {

inline constexpr std::string_view kGraphSchema = "vux.graph.v2";

// Appends the whole document to `out`, or hands it over in pieces when
// `pieces` is given: fixed two-blank pretty layout, no newline after the
// final "}". A file path that is not valid UTF-8 is written byte for byte
// (see append_json_path), so the document can always be written; the only
// failure is one of `pieces`.
Status write_json_document(const Graph& graph, std::string& out, const TextPieces* pieces = nullptr);

class JsonFormatter final : public Formatter {
 public:
  std::string debug_name() const override { return "JsonFormatter"; }
  OutputFormat format_code() const override { return OutputFormat::Json; }
  Status format(const Graph& graph, std::string& out, const TextPieces* pieces = nullptr) const override {
    return write_json_document(graph, out, pieces);
  }
};

// Reads a reason given as a plain string, as older documents wrote it:
// "no-candidate-in-scope" and the two ambiguous spellings map to their
// variants, "no-enclosing-callable" to itself, anything else to `Other`.
UnresolvedReason parse_unresolved_reason(std::string_view text);

}  // namespace vux
