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
// tab, line feed and carriage return kept, every other C0 control and the
// non-characters U+FFFE and U+FFFF replaced by U+FFFD (XML forbids them).
void append_graphml_text(std::string& out, std::string_view text);

}  // namespace vux
