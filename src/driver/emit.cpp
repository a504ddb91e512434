#include "driver/emit.h"

#include "core/ids.h"
#include "format/dot.h"
#include "format/escape.h"
#include "format/graphml.h"
#include "format/json.h"
#include "format/mermaid.h"

namespace vux {

namespace {

constexpr size_t kBytesPerItem = 48;

std::string reserved_buffer(const Graph& graph) {
  std::string out;
  size_t items = graph.callables.size() + graph.edges.size();
  if (items != 0) out.reserve(items * kBytesPerItem);
  return out;
}

// The renderers write only repaired text, so their output is UTF-8 by
// construction; the check keeps a future slip from reaching Python as a
// decoding failure, and reports it rather than aborting the interpreter.
Expected<std::string> checked(std::string out) {
  if (!is_valid_utf8(out)) return Error("formatters emit UTF-8, but the rendering was not valid UTF-8");
  return out;
}

}  // namespace

std::string_view to_text(OutputFormat format) {
  switch (format) {
    case OutputFormat::Mermaid: return "mermaid";
    case OutputFormat::Json: return "json";
    case OutputFormat::Dot: return "dot";
    case OutputFormat::Graphml: return "graphml";
  }
  return "";
}

Expected<OutputFormat> parse_output_format(std::string_view text) {
  if (text == "mermaid") return OutputFormat::Mermaid;
  if (text == "json") return OutputFormat::Json;
  if (text == "dot") return OutputFormat::Dot;
  if (text == "graphml") return OutputFormat::Graphml;
  return Error("rollup_format must be 'mermaid', 'json', 'dot' or 'graphml', got " + quote_literal(text));
}

Expected<std::string> emit_graph(const Graph& graph, OutputFormat format, NodeIdScheme node_ids,
                                 bool locations) {
  std::string out = reserved_buffer(graph);
  Status status = ok();
  switch (format) {
    case OutputFormat::Mermaid: status = MermaidFormatter(node_ids, locations).format(graph, out); break;
    case OutputFormat::Json: status = JsonFormatter().format(graph, out); break;
    case OutputFormat::Dot: status = DotFormatter(node_ids, locations).format(graph, out); break;
    case OutputFormat::Graphml: status = GraphmlFormatter(node_ids, locations).format(graph, out); break;
    default: return Error("unknown output format code " + std::to_string(static_cast<unsigned>(format)));
  }
  if (!status) return std::move(status).error();
  return checked(std::move(out));
}

std::string emit_graph_lossy(const Graph& graph, OutputFormat format, NodeIdScheme node_ids,
                             bool locations) {
  if (format == OutputFormat::Json) {
    std::string out = reserved_buffer(graph);
    (void)write_json_document(graph, out, InvalidPathPolicy::Replace);  // cannot fail
    return out;
  }
  Expected<std::string> text = emit_graph(graph, format, node_ids, locations);
  // Only the JSON path check can fail, and it is not used here; an unknown
  // format code measures as nothing.
  return text ? std::move(text).value() : std::string();
}

}  // namespace vux
