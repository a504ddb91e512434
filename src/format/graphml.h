// The GraphML document: every edge on its own, facts as typed data keys.
#pragma once

#include <string>
#include <string_view>

#include "format/renderer.h"

namespace vux {

class GraphmlFormatter final : public Formatter {
 public:
  GraphmlFormatter(NodeIdScheme node_ids, bool locations) : node_ids(node_ids), locations(locations) {}

  std::string debug_name() const override;
  OutputFormat format_code() const override { return OutputFormat::Graphml; }
  Status format(const Graph& graph, std::string& out, const TextPieces* pieces = nullptr) const override;

  NodeIdScheme node_ids;
  bool locations;
};

// Appends XML character data: the four markup characters as entities,
// tab and line feed kept, a carriage return as "&#13;" (a reader would
// read a bare one as a line feed), every other C0 control, which XML
// cannot hold, as its control picture (U+2400 + its code, so ESC shows as
// U+241B), DEL and the C1 controls as references ("&#127;"), and the
// non-characters U+FFFE and U+FFFF as U+FFFD.
void append_graphml_text(std::string& out, std::string_view text);

}  // namespace vux
