/*
 * Draws a graph as DOT text: a fixed header, one statement per callable, one per edge group, then
 * the closing brace. Callables and edge groups go through the same node id routine with the same
 * scheme and prefix, which is what makes an edge meet its nodes. Text that comes from the analysed
 * source is escaped before it enters a quoted label, and the output is offered to spill after each
 * statement.
 */
#include "format/dot.h"

#include <string>

#include "format/escape.h"

namespace vux {

namespace {

constexpr std::string_view kPrefix = "n";  // both schemes

// Appended inside the edge's attribute list, leading ", " included.
std::string_view edge_style(Via::Kind kind) {
  // Non-empty results have to start with a comma and a space: the formatter cuts those two
  // characters off when the style is the first attribute.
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

// Whether s[i], an '&', starts what Graphviz would read as an entity:
// "&#" digits ";", "&#x" hex digits ";" or "&" a letter, then letters or
// digits, ";".
bool starts_entity(std::string_view s, size_t i) {
  auto letter = [](unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; };
  auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
  auto hex_digit = [&](unsigned char c) { return digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); };
  size_t j = i + 1;
  // Moves j over the characters in_run accepts and wants at least one of them with a semicolon
  // right behind. For "&#27;" j starts at the 2 and stops at the ';', so the answer is true; "&#;"
  // has an empty run and gives false.
  auto run = [&](auto&& in_run) {
    const size_t from = j;
    while (j < s.size() && in_run(static_cast<unsigned char>(s[j]))) ++j;
    return j > from && j < s.size() && s[j] == ';';
  };
  if (j < s.size() && s[j] == '#') {
    ++j;
    if (j < s.size() && (s[j] | 0x20) == 'x') {
      ++j;
      return run(hex_digit);
    }
    return run(digit);
  }
  if (j >= s.size() || !letter(static_cast<unsigned char>(s[j]))) return false;
  return run([&](unsigned char c) { return letter(c) || digit(c); });
}

}  // namespace

void append_dot_label(std::string& out, std::string_view text) {
  std::string scratch;
  // s may point into scratch, so scratch has to live as long as the loop.
  std::string_view s = valid_utf8(text, scratch);
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";  // Graphviz's own line break
    } else if (auto control = control_at(s, i); control && c != '\t') {
      // Graphviz reads character entities in every label: the character
      // is drawn, and the text holds no raw control byte.
      out += "&#";
      out += std::to_string(control->code);
      out += ';';
      // The loop adds one itself, so a two-byte control character moves i by one more here.
      i += control->bytes - 1;
    } else if (c == '&' && starts_entity(s, i)) {
      out += "&amp;";  // a name that spells an entity keeps its spelling
    } else {
      out += c;
    }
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
    // The label's quote is still open at this point, so each branch starts by closing it. A
    // framework entry wins over the unreferenced mark when a callable has both.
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
      // Text made from locations can hold file names and is escaped; the other label text goes out
      // as it is.
      if (label->from_locations)
        append_dot_label(out, label->text);
      else
        out += label->text;
      out += '"';
      out += style;
      out += ']';
    } else if (!style.empty()) {
      out += " [";
      // With no label in front, ", style=dashed" becomes "style=dashed", since the list may not
      // begin with a comma.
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
