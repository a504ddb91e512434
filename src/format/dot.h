// The Graphviz DOT digraph, for people and tools that lay graphs out.
#pragma once

#include <string>
#include <string_view>

#include "format/renderer.h"

namespace vux {

class DotFormatter final : public Formatter {
 public:
  DotFormatter(NodeIdScheme node_ids, bool locations) : node_ids(node_ids), locations(locations) {}

  std::string debug_name() const override;
  OutputFormat format_code() const override { return OutputFormat::Dot; }
  Status format(const Graph& graph, std::string& out, const TextPieces* pieces = nullptr) const override;

  NodeIdScheme node_ids;
  bool locations;
};

// Appends text for a double-quoted DOT string: backslashes doubled and
// quotes escaped; a line feed as "\n", any other control character but a
// tab as the entity of its code ("&#27;"), and the '&' of a name that
// spells an entity itself as "&amp;", so that no two names draw alike.
void append_dot_label(std::string& out, std::string_view text);

}  // namespace vux
