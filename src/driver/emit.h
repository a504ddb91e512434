// The renderer dispatcher: the one way a finished graph becomes text.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/graph.h"
#include "format/renderer.h"

namespace vux {

// Renders `graph` with the renderer of `format`; Mermaid, DOT and GraphML
// take `node_ids` and `locations`, JSON neither. A failure (an unknown
// format code, a rendering that is not UTF-8) comes as a value, never as a
// truncated document.
Expected<std::string> emit_graph(const Graph& graph, OutputFormat format, NodeIdScheme node_ids,
                                 bool locations);

// The same rendering handed to `take` in pieces of about `piece_bytes`
// (more where one record is longer), in order, each ending at a whole
// character and checked as UTF-8 like the whole text; no buffer ever holds
// the whole document. Fails as emit_graph does, or with the first failure
// of `take`; the pieces handed over until then are not the whole rendering.
Status emit_graph_in_pieces(const Graph& graph, OutputFormat format, NodeIdScheme node_ids, bool locations,
                            size_t piece_bytes, const std::function<Status(std::string& piece)>& take);

// The same rendering for measuring its size only (the rollup's budget
// fitting); it never fails.
std::string emit_graph_lossy(const Graph& graph, OutputFormat format, NodeIdScheme node_ids,
                             bool locations);

std::string_view to_text(OutputFormat format);  // "mermaid", "json", "dot", "graphml"

// The `rollup_format` keyword: exactly "mermaid", "json", "dot" or "graphml";
// anything else fails with
// "rollup_format must be 'mermaid', 'json', 'dot' or 'graphml', got \"svg\"".
Expected<OutputFormat> parse_output_format(std::string_view text);

}  // namespace vux
