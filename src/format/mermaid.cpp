/*
 * Renders a graph as a Mermaid flowchart. A first pass over the callables gathers what the leading
 * "%%" comments must mention; then come the nodes, the class statements for unreferenced ones and
 * the arrows, one for each group of edges sharing source, target and kind. Nodes, classes and
 * arrows must all build their ids with the same prefixes and scheme, or Mermaid would draw
 * separate nodes. Text taken from the graph is escaped on its way out, because a stray quote or
 * line break would break the statement it stands in.
 */
#include "format/mermaid.h"

#include "format/escape.h"

namespace vux {

namespace {

// The two prefixes differ so that, under the short scheme, an id missing from the callables, which
// falls back to the hash form, cannot collide with a numbered node.
constexpr std::string_view kHashPrefix = "C";
constexpr std::string_view kShortPrefix = "N";
// The most node ids put into one class statement, which bounds the length of its line.
constexpr size_t kClassChunk = 32;

bool is_ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// True when s[i] is '#' followed by one or more word characters and ';',
// the shape Mermaid would read as an entity.
bool starts_entity(std::string_view s, size_t i) {
  // For "#27;" at i, j stops on the ';' at i + 3 and the answer is true. "#;" fails because no
  // word character lies between, and "#a b;" because the scan stops at the blank.
  size_t j = i + 1;
  while (j < s.size() && (is_ascii_alnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
  return j > i + 1 && j < s.size() && s[j] == ';';
}

// "#27;": Mermaid's entity of a character by its decimal code.
void append_mermaid_entity(std::string& out, uint32_t code) {
  out += '#';
  out += std::to_string(code);
  out += ';';
}

// The caller must have checked that c.rollup is set. Five members with three internal calls, all
// five unreferenced, give " ⟨5 fns, 3 internal, all unreferenced⟩".
void append_rollup_suffix(std::string& out, const CallableNode& c) {
  const RollupMeta& r = *c.rollup;
  out += " ⟨";
  out += std::to_string(r.members);
  if (c.framework_entry) {
    out += " framework ";
    out += r.members == 1 ? "entry" : "entries";
    out += " — INFERRED⟩";
    return;
  }
  out += r.members == 1 ? " fn" : " fns";
  if (r.internal_calls != 0) {
    out += ", ";
    out += std::to_string(r.internal_calls);
    out += " internal";
  }
  // Without the test for zero, an empty group would count as all unreferenced, since 0 equals 0.
  if (r.members != 0 && r.unreferenced_members == r.members) out += ", all unreferenced";
  out += "⟩";
}

}  // namespace

void append_mermaid_label(std::string& out, std::string_view text) {
  std::string scratch;
  std::string_view s = valid_utf8(text, scratch);
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    // A control character (a tab aside) as the entity of its code, which
    // Mermaid draws as the character: the line stays one line, and a name
    // with "#27;" written out is told apart by the '#' rule below.
    if (auto control = control_at(s, i); control && c != '\t') {
      append_mermaid_entity(out, control->code);
      // The loop adds one itself, so only the remaining bytes of a multi-byte control are skipped
      // here.
      i += control->bytes - 1;
      continue;
    }
    switch (c) {
      case '"': out += '\''; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&':
        // Only an '&' that could begin an entity is escaped: "&lt;" in a name becomes "&amp;lt;"
        // and shows as written, while "a && b" keeps its characters.
        if (i + 1 < s.size() && (s[i + 1] == '#' || is_ascii_alnum(static_cast<unsigned char>(s[i + 1]))))
          out += "&amp;";
        else
          out += '&';
        break;
      case '#':
        // The scan stops at the next non-word character, so the runs that
        // different '#' characters look at never overlap: linear overall.
        out += starts_entity(s, i) ? "#35;" : "#";
        break;
      // A backtick directly after the opening quote would make Mermaid read the label as a
      // Markdown string; further in, it is ordinary text.
      case '`': out += i == 0 ? "#96;" : "`"; break;
      default: out += c;
    }
  }
}

std::string MermaidFormatter::debug_name() const {
  return formatter_debug_name("MermaidFormatter", node_ids, locations);
}

Status MermaidFormatter::format(const Graph& graph, std::string& out, const TextPieces* pieces) const {
  bool any_entry = false, any_unreferenced = false;
  const RollupMeta* first_rollup = nullptr;
  uint64_t represented = 0;
  for (const auto& [id, c] : graph.callables) {
    any_entry |= c.framework_entry.has_value();
    any_unreferenced |= c.unreferenced.has_value();
    if (c.rollup && !first_rollup) first_rollup = &*c.rollup;
    // A plain node counts as one: rollups of 4 and 6 members beside one plain callable represent
    // 11.
    represented += c.rollup ? c.rollup->members : 1;
  }

  if (any_entry) {
    out += "%% vux: &lt;framework-entry&gt; nodes are SYNTHESIZED. No call to them exists\n";
    out += "%% in your source; they represent control entering from a framework.\n";
    out += "%% BEST EFFORT — see the coverage table for what vux did and did not recognise.\n";
  }
  if (first_rollup) {
    std::string scratch;
    out += "%% vux: ROLLED UP to `";
    // A replayed document may carry any level text; a line break in it
    // would end the comment and leave the rest as a bogus statement.
    std::string_view level = valid_utf8(first_rollup->level, scratch);
    for (size_t i = 0; i < level.size(); ++i) {
      if (auto control = control_at(level, i)) {
        append_mermaid_entity(out, control->code);
        i += control->bytes - 1;
      } else {
        out += level[i];
      }
    }
    out += "` — ";
    out += std::to_string(graph.callables.size());
    out += " node(s) standing for ";
    out += std::to_string(represented);
    out += " callable(s).\n";
    out += "%% Each arrow means at least one call between the two groups; `Nx` is how\n";
    out += "%% many call sites it stands for. This is not the full call graph.\n";
  }
  if (any_unreferenced) {
    out += "%% vux: nodes tagged `unreferenced` are BEST-EFFORT findings —\n";
    out += "%% vux could not find a caller, which is not proof none exists.\n";
  }
  out += "flowchart LR\n";

  for (const auto& [id, c] : graph.callables) {
    out += "  ";
    append_node_id(out, graph.callables, kHashPrefix, kShortPrefix, node_ids, id);
    out += "[\"";
    append_mermaid_label(out, c.qualified_name);
    // The first match wins, so a node that is both a framework entry and unreferenced is labelled
    // only as an entry, though it still gets the unreferenced class below.
    if (c.rollup)
      append_rollup_suffix(out, c);
    else if (c.framework_entry)
      out += " ⟨framework entry callback⟩";
    else if (c.unreferenced)
      out += " ⟨unreferenced⟩";
    out += "\"]\n";
    if (Status s = spill(out, pieces); !s) return s;
  }

  if (any_unreferenced) {
    out += "  classDef unreferenced stroke-dasharray: 4 3;\n";
    size_t in_chunk = 0;
    for (const auto& [id, c] : graph.callables) {
      if (!c.unreferenced) continue;
      out += in_chunk == 0 ? "  class " : ",";
      append_node_id(out, graph.callables, kHashPrefix, kShortPrefix, node_ids, id);
      // Seventy unreferenced nodes give statements of 32, 32 and 6 ids. With exactly 64 the
      // counter ends at zero, and the line after the loop adds no second ending.
      if (++in_chunk == kClassChunk) {
        out += " unreferenced;\n";
        in_chunk = 0;
        if (Status s = spill(out, pieces); !s) return s;
      }
    }
    if (in_chunk != 0) out += " unreferenced;\n";
  }

  for (const EdgeGroup& g : group_edges(graph, locations)) {
    out += "  ";
    append_node_id(out, graph.callables, kHashPrefix, kShortPrefix, node_ids, g.src);
    out += " -->";
    if (auto label = edge_label(g)) {
      // Site labels contain file paths, so they are quoted and escaped. The other labels consist
      // of a fixed class word, a count or both, as in "ffi 3x", and can stand bare.
      if (label->from_locations) {
        out += "|\"";
        append_mermaid_label(out, label->text);
        out += "\"|";
      } else {
        out += '|';
        out += label->text;
        out += '|';
      }
    }
    out += ' ';
    append_node_id(out, graph.callables, kHashPrefix, kShortPrefix, node_ids, g.dst);
    out += '\n';
    if (Status s = spill(out, pieces); !s) return s;
  }

  // A flowchart without nodes would draw nothing, so a placeholder says why.
  if (graph.callables.empty()) out += "  Empty[\"no callables\"]\n";
  return ok();
}

}  // namespace vux
