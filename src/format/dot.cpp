#include "format/dot.h"

#include "format/escape.h"

namespace vux {

namespace {

constexpr std::string_view kPrefix = "n";  // both schemes

// Appended inside the edge's attribute list, leading ", " included.
std::string_view edge_style(Via::Kind kind) {
  switch (kind) {
    case Via::Kind::Direct: return "";
    case Via::Kind::Dynamic: return ", style=dashed";
    case Via::Kind::Reference: return ", style=dotted";
    case Via::Kind::External: return ", color=\"#2266cc\"";
    case Via::Kind::Stdlib: return ", color=\"#22aa66\"";
    case Via::Kind::Ffi: return ", color=\"#cc6622\"";
    case Via::Kind::Descriptor: return ", color=\"#cc9922\", style=bold";
    case Via::Kind::Framework: return ", color=\"#aa22cc\", style=bold";
  }
  return "";
}

}  // namespace

void append_dot_label(std::string& out, std::string_view text) {
  std::string scratch;
  for (char c : valid_utf8(text, scratch)) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else
      out += c;
  }
}

std::string DotFormatter::debug_name() const {
  return formatter_debug_name("DotFormatter", node_ids, locations);
}

Status DotFormatter::format(const Graph& graph, std::string& out, const TextPieces* pieces) const {
  out += "digraph vux {\n";
  out += "  rankdir=LR;\n";
  out += "  node [shape=box, style=rounded];\n";

  for (const auto& [id, c] : graph.callables) {
    out += "  ";
    append_node_id(out, graph.callables, kPrefix, kPrefix, node_ids, id);
    out += " [label=\"";
    append_dot_label(out, c.qualified_name);
    if (c.framework_entry) {
      out += "\", shape=invhouse, color=\"#aa22cc\", tooltip=\"framework entry callback (";
      out += to_text(*c.framework_entry);
      out += ") — SYNTHESIZED: no call to this node exists in your source\"];\n";
    } else if (c.unreferenced) {
      out += "\", style=dashed, tooltip=\"unreferenced (best effort: vux found no caller, which is "
             "not proof none exists)\"];\n";
    } else {
      out += "\"];\n";
    }
    if (Status s = spill(out, pieces); !s) return s;
  }

  for (const EdgeGroup& g : group_edges(graph, locations)) {
    out += "  ";
    append_node_id(out, graph.callables, kPrefix, kPrefix, node_ids, g.src);
    out += " -> ";
    append_node_id(out, graph.callables, kPrefix, kPrefix, node_ids, g.dst);
    std::string_view style = edge_style(g.kind);
    auto label = edge_label(g);
    if (label) {
      out += " [label=\"";
      if (label->from_locations)
        append_dot_label(out, label->text);
      else
        out += label->text;
      out += '"';
      out += style;
      out += ']';
    } else if (!style.empty()) {
      out += " [";
      out += style.substr(2);
      out += ']';
    }
    out += ";\n";
    if (Status s = spill(out, pieces); !s) return s;
  }

  if (graph.callables.empty()) out += "  empty [label=\"no callables\"];\n";
  out += "}\n";
  return ok();
}

}  // namespace vux
