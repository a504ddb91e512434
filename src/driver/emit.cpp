#include "driver/emit.h"

#include <algorithm>

#include "core/ids.h"
#include "format/dot.h"
#include "format/escape.h"
#include "format/graphml.h"
#include "format/json.h"
#include "format/mermaid.h"

namespace vux {

namespace {

constexpr size_t kBytesPerItem = 48;

size_t estimated_bytes(const Graph& graph) { return (graph.callables.size() + graph.edges.size()) * kBytesPerItem; }

std::string reserved_buffer(const Graph& graph) {
  std::string out;
  if (size_t bytes = estimated_bytes(graph); bytes != 0) out.reserve(bytes);
  return out;
}

// The renderers write only repaired text, so their output is UTF-8 by
// construction; the check keeps a future slip from reaching Python as a
// decoding failure, and reports it rather than aborting the interpreter.
Status check_utf8(std::string_view text) {
  if (!is_valid_utf8(text)) return Error("formatters emit UTF-8, but the rendering was not valid UTF-8");
  return ok();
}

Expected<std::string> checked(std::string out) {
  if (Status s = check_utf8(out); !s) return std::move(s).error();
  return out;
}

Status format_with(const Graph& graph, OutputFormat format, NodeIdScheme node_ids, bool locations,
                   std::string& out, const TextPieces* pieces) {
  switch (format) {
    case OutputFormat::Mermaid: return MermaidFormatter(node_ids, locations).format(graph, out, pieces);
    case OutputFormat::Json: return JsonFormatter().format(graph, out, pieces);
    case OutputFormat::Dot: return DotFormatter(node_ids, locations).format(graph, out, pieces);
    case OutputFormat::Graphml: return GraphmlFormatter(node_ids, locations).format(graph, out, pieces);
  }
  return Error("unknown output format code " + std::to_string(static_cast<unsigned>(format)));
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
  if (Status s = format_with(graph, format, node_ids, locations, out, nullptr); !s) return std::move(s).error();
  return checked(std::move(out));
}

Status emit_graph_in_pieces(const Graph& graph, OutputFormat format, NodeIdScheme node_ids, bool locations,
                            size_t piece_bytes, const std::function<Status(std::string& piece)>& take) {
  TextPieces pieces{piece_bytes, [&](std::string& piece) -> Status {
                      if (Status s = check_utf8(piece); !s) return s;
                      return take(piece);
                    }};
  // Room for a piece and the record that fills it up, so that the buffer
  // seldom grows.
  std::string out;
  out.reserve(std::min(piece_bytes + piece_bytes / 4, estimated_bytes(graph)));
  if (Status s = format_with(graph, format, node_ids, locations, out, &pieces); !s) return s;
  if (out.empty()) return ok();
  return pieces.take(out);
}

std::string emit_graph_lossy(const Graph& graph, OutputFormat format, NodeIdScheme node_ids,
                             bool locations) {
  if (format == OutputFormat::Json) {
    std::string out = reserved_buffer(graph);
    (void)write_json_document(graph, out);  // cannot fail without pieces
    return out;
  }
  Expected<std::string> text = emit_graph(graph, format, node_ids, locations);
  // A renderer fails only when handing over pieces, which are not used
  // here; an unknown format code measures as nothing.
  return text ? std::move(text).value() : std::string();
}

}  // namespace vux
