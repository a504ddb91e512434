// The renderer interface and what the graph-drawing renderers share: node
// identifiers, the call site of an edge, the grouping of parallel edges into
// one arrow, and the location labels that `locations` adds.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/graph.h"

namespace vux {

enum class OutputFormat : uint8_t { Mermaid = 0, Json = 1, Dot = 2, Graphml = 3 };

enum class NodeIdScheme : uint8_t { Hash = 0, Short = 1 };

std::string_view to_text(NodeIdScheme scheme);     // "hash", "short"
std::string_view debug_name(NodeIdScheme scheme);  // "Hash", "Short"

// "hash" or "short", exactly; anything else fails with
// "unknown node-id scheme \"Short\": expected \"short\" or \"hash\"".
Expected<NodeIdScheme> parse_node_id_scheme(std::string_view text);

// Where a long rendering goes while it is written, so that no buffer ever
// holds the whole document: once the text in the buffer has reached
// `piece_bytes` at the end of a record, `take` gets it and the renderer
// goes on in an emptied buffer. A piece thus ends at a whole character. The
// pieces in order, then what is left in the buffer, are the rendering. A
// failure of `take` stops the rendering with that failure.
struct TextPieces {
  size_t piece_bytes = 0;
  std::function<Status(std::string& piece)> take;
};

// Hands the buffer to `pieces` when it is full; renderers call it between
// two records.
inline Status spill(std::string& out, const TextPieces* pieces) {
  if (pieces == nullptr || out.empty() || out.size() < pieces->piece_bytes) return ok();
  Status taken = pieces->take(out);
  out.clear();
  return taken;
}

// One renderer. `format` appends the whole rendering of `graph` to `out`,
// or hands it over piece by piece to `pieces` when given; it reads the
// graph only and keeps no state between calls, so one graph may be
// rendered from several threads at once.
class Formatter {
 public:
  virtual ~Formatter() = default;
  virtual std::string debug_name() const = 0;
  virtual OutputFormat format_code() const = 0;
  virtual Status format(const Graph& graph, std::string& out, const TextPieces* pieces = nullptr) const = 0;
};

// "DotFormatter { node_ids: Hash, locations: false }": the debug form of a
// renderer that holds the two drawing settings.
std::string formatter_debug_name(std::string_view type_name, NodeIdScheme node_ids, bool locations);

// The name a renderer prints for a callable: the short prefix and the
// callable's position with the short scheme, else (or when the id is not a
// callable of the map) the hash prefix and the id in base 36.
std::string render_node_id(const CallableMap& callables, std::string_view hash_prefix,
                           std::string_view short_prefix, NodeIdScheme scheme, CallableId id);
// The same, appended to `out` without a temporary.
void append_node_id(std::string& out, const CallableMap& callables, std::string_view hash_prefix,
                    std::string_view short_prefix, NodeIdScheme scheme, CallableId id);

// Edge class of a `via` kind: "" (direct), "dyn", "ref", "ext", "std",
// "ffi", "desc", "entry". The family plays no part.
std::string_view edge_class(Via::Kind kind);

struct CallLocation {
  std::string path;  // the file's path as text, invalid UTF-8 replaced
  uint32_t line = 0;
  friend bool operator==(const CallLocation&, const CallLocation&) = default;
};

// The site of the single call an edge stands for: only for weight-1 edges
// with a line, from a non-synthetic callable of the graph whose file record
// exists and has a non-empty path.
std::optional<CallLocation> edge_call_site(const Graph& graph, const CallEdge& edge);

// One arrow of the Mermaid and DOT renderings: all edges with the same
// source, destination and edge class.
struct EdgeGroup {
  CallableId src;
  CallableId dst;
  Via::Kind kind = Via::Kind::Direct;  // stands for its edge class
  uint64_t count = 0;                  // sum of the weights of its edges
  // With `locations` on: the call sites of its edges, in edge order, or
  // nullopt as soon as one edge has no site. Always nullopt otherwise.
  std::optional<std::vector<CallLocation>> sites;
};

// Groups in the order in which their keys first occur among the edges.
std::vector<EdgeGroup> group_edges(const Graph& graph, bool locations);

// "src/lib.rs:42,88 src/main.rs:7": runs of consecutive sites with the same
// path, joined by one blank. Nothing for an absent or empty list.
std::optional<std::string> edge_site_label(const std::optional<std::vector<CallLocation>>& sites);

struct EdgeLabel {
  std::string text;
  bool from_locations = false;  // renderers escape only location labels
};

// The label of an arrow: class and location label; else class and "{n}x"
// when the count is above 1; else the class alone. A direct group of count
// 1 (or 0) without locations has none.
std::optional<EdgeLabel> edge_label(const EdgeGroup& group);

}  // namespace vux
