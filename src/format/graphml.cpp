#include "format/graphml.h"

#include <string>

#include "format/escape.h"

namespace vux {

namespace {

constexpr std::string_view kPrefix = "n";  // both schemes
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The GraphML text of a `via`; nothing for direct edges. Note the hyphen in
// "framework-entry", unlike the JSON document's "framework_entry".
std::string_view via_text(Via::Kind kind) {
  switch (kind) {
    case Via::Kind::Direct: return "";
    case Via::Kind::Dynamic: return "dynamic";
    case Via::Kind::Reference: return "reference";
    case Via::Kind::External: return "external";
    case Via::Kind::Stdlib: return "stdlib";
    case Via::Kind::Ffi: return "ffi";
    case Via::Kind::Descriptor: return "descriptor";
    case Via::Kind::Framework: return "framework-entry";
  }
  return "";
}

void key_line(std::string& out, std::string_view id, std::string_view for_, std::string_view name,
              std::string_view type) {
  out += "  <key id=\"";
  out += id;
  out += "\" for=\"";
  out += for_;
  out += "\" attr.name=\"";
  out += name;
  out += "\" attr.type=\"";
  out += type;
  out += "\"/>\n";
}

void append_control_picture(std::string& out, unsigned char c) {
  out += "\xE2\x90";
  out += static_cast<char>(0x80 + c);
}

}  // namespace

void append_graphml_text(std::string& out, std::string_view text) {
  std::string scratch;
  std::string_view s = valid_utf8(text, scratch);
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "&quot;"; continue;
      case '&': out += "&amp;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      case '\t':
      case '\n': out += static_cast<char>(c); continue;
      // A reader of the document would take a bare one for a line feed.
      case '\r': out += "&#13;"; continue;
      default: break;
    }
    if (c < 0x20) {
      // XML has no way to write these: each shows as its own picture
      // (U+2400 and up: ␀, ␁, … ␛ …), so two names stay two.
      append_control_picture(out, c);
    } else if (auto control = control_at(s, i)) {
      // DEL and C1: XML holds them, written as references, which read back
      // as the character itself.
      out += "&#";
      out += std::to_string(control->code);
      out += ';';
      i += control->bytes - 1;
    } else if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
               (static_cast<unsigned char>(s[i + 2]) == 0xBE ||
                static_cast<unsigned char>(s[i + 2]) == 0xBF)) {
      out += kReplacement;  // U+FFFE, U+FFFF
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
}

std::string GraphmlFormatter::debug_name() const {
  return formatter_debug_name("GraphmlFormatter", node_ids, locations);
}

Status GraphmlFormatter::format(const Graph& graph, std::string& out, const TextPieces* pieces) const {
  // Whether any edge has a weight or a site decides the key declarations;
  // each edge's site is looked up again where it is written, rather than
  // held for every edge meanwhile.
  bool any_weight = false, any_site = false;
  for (const CallEdge& e : graph.edges) {
    any_weight |= e.weight != 1;
    if (locations && !any_site) any_site = edge_call_site(graph, e).has_value();
  }

  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n";
  key_line(out, "label", "node", "label", "string");
  key_line(out, "lang", "node", "language", "string");
  key_line(out, "unreferenced", "node", "unreferenced", "string");
  key_line(out, "framework_entry", "node", "framework_entry", "string");
  key_line(out, "via", "edge", "via", "string");
  if (any_weight) key_line(out, "weight", "edge", "weight", "int");
  if (any_site) {
    key_line(out, "site_file", "edge", "site_file", "string");
    key_line(out, "site_line", "edge", "site_line", "int");
  }
  out += "  <graph id=\"G\" edgedefault=\"directed\">\n";

  for (const auto& [id, c] : graph.callables) {
    out += "    <node id=\"";
    append_node_id(out, graph.callables, kPrefix, kPrefix, node_ids, id);
    out += "\">\n      <data key=\"label\">";
    append_graphml_text(out, c.qualified_name);
    out += "</data>\n      <data key=\"lang\">";
    append_graphml_text(out, c.language);
    out += "</data>\n";
    if (c.framework_entry) {
      out += "      <data key=\"framework_entry\">";
      out += to_text(*c.framework_entry);
      out += "</data>\n";
    }
    if (c.unreferenced) {
      out += "      <data key=\"unreferenced\">";
      out += to_text(*c.unreferenced);
      out += "</data>\n";
    }
    out += "    </node>\n";
    if (Status s = spill(out, pieces); !s) return s;
  }

  for (size_t i = 0; i < graph.edges.size(); ++i) {
    const CallEdge& e = graph.edges[i];
    out += "    <edge id=\"e";
    out += std::to_string(i);
    out += "\" source=\"";
    append_node_id(out, graph.callables, kPrefix, kPrefix, node_ids, e.src);
    out += "\" target=\"";
    append_node_id(out, graph.callables, kPrefix, kPrefix, node_ids, e.dst);
    out += '"';
    std::string_view via = via_text(e.via.kind);
    const std::optional<CallLocation> located = locations ? edge_call_site(graph, e) : std::nullopt;
    const std::optional<CallLocation>* site = located ? &located : nullptr;
    if (via.empty() && e.weight == 1 && !site) {
      out += "/>\n";
      if (Status s = spill(out, pieces); !s) return s;
      continue;
    }
    out += '>';
    if (!via.empty()) {
      out += "<data key=\"via\">";
      out += via;
      out += "</data>";
    }
    if (e.weight != 1) {
      out += "<data key=\"weight\">";
      out += std::to_string(e.weight);
      out += "</data>";
    }
    if (site) {
      out += "<data key=\"site_file\">";
      append_graphml_text(out, (*site)->path);
      out += "</data><data key=\"site_line\">";
      out += std::to_string((*site)->line);
      out += "</data>";
    }
    out += "</edge>\n";
    if (Status s = spill(out, pieces); !s) return s;
  }

  out += "  </graph>\n";
  out += "</graphml>\n";
  return ok();
}

}  // namespace vux
