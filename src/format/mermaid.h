// The Mermaid flowchart: the default rendering, read by people and by
// language-model agents who pay for every token of it.
#pragma once

#include <string>
#include <string_view>

#include "format/renderer.h"

namespace vux {

class MermaidFormatter final : public Formatter {
 public:
  MermaidFormatter(NodeIdScheme node_ids, bool locations) : node_ids(node_ids), locations(locations) {}

  std::string debug_name() const override;
  OutputFormat format_code() const override { return OutputFormat::Mermaid; }
  Status format(const Graph& graph, std::string& out, const TextPieces* pieces = nullptr) const override;

  NodeIdScheme node_ids;
  bool locations;
};

// Appends label text made safe for a quoted Mermaid label: '"' to '\'',
// entity forms for '<', '>', and for the '&' and '#' that would otherwise
// start an entity, "#96;" for a leading backtick, and the entity of its
// code ("#10;", "#27;") for a control character other than a tab.
void append_mermaid_label(std::string& out, std::string_view text);

}  // namespace vux
