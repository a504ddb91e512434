/*
 * Holds what the graph formatters share: naming nodes, finding where a call was made, merging
 * parallel edges and wording their labels. group_edges collects edges and, when asked, their sites
 * through edge_call_site; edge_label then turns a finished group into text. Nothing is kept
 * between calls, so node numbers and group order depend only on the graph passed in.
 */
#include "format/renderer.h"

#include <unordered_map>

#include "core/ids.h"
#include "format/escape.h"

namespace vux {

std::string_view to_text(NodeIdScheme scheme) {
  return scheme == NodeIdScheme::Short ? "short" : "hash";
}

std::string_view debug_name(NodeIdScheme scheme) {
  return scheme == NodeIdScheme::Short ? "Short" : "Hash";
}

// Accepts exactly the two spellings that to_text produces; case matters.
Expected<NodeIdScheme> parse_node_id_scheme(std::string_view text) {
  if (text == "hash") return NodeIdScheme::Hash;
  if (text == "short") return NodeIdScheme::Short;
  return Error("unknown node-id scheme " + quote_literal(text) +
               ": expected \"short\" or \"hash\"");
}

std::string formatter_debug_name(std::string_view type_name, NodeIdScheme node_ids, bool locations) {
  std::string out(type_name);
  out += " { node_ids: ";
  out += debug_name(node_ids);
  out += ", locations: ";
  out += locations ? "true" : "false";
  out += " }";
  return out;
}

void append_node_id(std::string& out, const CallableMap& callables, std::string_view hash_prefix,
                    std::string_view short_prefix, NodeIdScheme scheme, CallableId id) {
  if (scheme == NodeIdScheme::Short) {
    auto it = callables.find(id);
    if (it != callables.end()) {
      out += short_prefix;
      // The number is the entry's position in the map, so the first callable gets 0. Every id in a
      // document must be made from the same unchanged map, as adding or removing an entry can
      // shift the others.
      out += std::to_string(it - callables.begin());
      return;
    }
  }
  out += hash_prefix;
  out += to_base36(id.value);
}

std::string render_node_id(const CallableMap& callables, std::string_view hash_prefix,
                           std::string_view short_prefix, NodeIdScheme scheme, CallableId id) {
  std::string out;
  append_node_id(out, callables, hash_prefix, short_prefix, scheme, id);
  return out;
}

std::string_view edge_class(Via::Kind kind) {
  switch (kind) {
    case Via::Kind::Direct: return "";
    case Via::Kind::Dynamic: return "dyn";
    case Via::Kind::Reference: return "ref";
    case Via::Kind::External: return "ext";
    case Via::Kind::Stdlib: return "std";
    case Via::Kind::Ffi: return "ffi";
    case Via::Kind::Descriptor: return "desc";
    case Via::Kind::Framework: return "entry";
  }
  // Reached only by a value outside the enumerators. With no default case, compilers can warn when
  // a new kind is not handled above.
  return "";
}

std::optional<CallLocation> edge_call_site(const Graph& graph, const CallEdge& edge) {
  // A rolled-up edge stands for several calls and has no single site.
  if (edge.weight != 1 || edge.site_line == 0) return std::nullopt;
  auto caller = graph.callables.find(edge.src);
  if (caller == graph.callables.end() || caller->second.synthetic) return std::nullopt;
  if (graph.files.empty()) return std::nullopt;
  auto file = graph.files.find(caller->second.file);
  if (file == graph.files.end()) return std::nullopt;
  std::string path = utf8_lossy(file->second.path);
  if (path.empty()) return std::nullopt;
  return CallLocation{std::move(path), edge.site_line};
}

namespace {

// The kind is part of the key, so a direct and a dynamic call between the same two nodes stay
// separate arrows. The family of a via is not, so edges differing only in that are merged.
struct GroupKey {
  uint64_t src;
  uint64_t dst;
  Via::Kind kind;
  friend bool operator==(const GroupKey&, const GroupKey&) = default;
};

// The shifts make the result depend on order, so that A to B and B to A tend to hash apart. A
// collision costs only time, because equality decides.
struct GroupKeyHash {
  size_t operator()(const GroupKey& k) const noexcept {
    IdHash h;
    size_t v = h(k.src);
    v ^= h(k.dst) + 0x9e3779b97f4a7c15ULL + (v << 6) + (v >> 2);
    v ^= static_cast<size_t>(k.kind) * 0x100000001b3ULL;
    return v;
  }
};

}  // namespace

std::vector<EdgeGroup> group_edges(const Graph& graph, bool locations) {
  std::vector<EdgeGroup> groups;
  std::unordered_map<GroupKey, size_t, GroupKeyHash> index;
  index.reserve(graph.edges.size());
  for (const CallEdge& edge : graph.edges) {
    GroupKey key{edge.src.value, edge.dst.value, edge.via.kind};
    // Maps each key to a position in the vector rather than a pointer, since push_back may move
    // the groups. They come out in the order their first edges appear, not in hash order.
    auto [it, inserted] = index.try_emplace(key, groups.size());
    if (inserted) {
      EdgeGroup group;
      group.src = edge.src;
      group.dst = edge.dst;
      group.kind = edge.via.kind;
      if (locations) group.sites.emplace();
      groups.push_back(std::move(group));
    }
    EdgeGroup& group = groups[it->second];
    // Adds weights, not edges: weights 1 and 4 give a count of 5.
    group.count += edge.weight;
    if (group.sites) {
      if (auto site = edge_call_site(graph, edge))
        group.sites->push_back(std::move(*site));
      else
        group.sites.reset();  // one unplaced call makes the whole list meaningless
    }
  }
  return groups;
}

std::optional<std::string> edge_site_label(const std::optional<std::vector<CallLocation>>& sites) {
  if (!sites || sites->empty()) return std::nullopt;
  std::string label;
  const std::string* run_path = nullptr;
  for (const CallLocation& site : *sites) {
    if (run_path && *run_path == site.path) {
      label += ',';
    } else {
      if (run_path) label += ' ';
      label += site.path;
      label += ':';
      run_path = &site.path;
    }
    label += std::to_string(site.line);
  }
  return label;
}

// Sites take precedence over the count, as listing every line already shows how many calls there
// are. Two ffi calls read "ffi a.c:3,9" with sites and "ffi 2x" without; a single direct call
// without a site gets no label.
std::optional<EdgeLabel> edge_label(const EdgeGroup& group) {
  std::string_view cls = edge_class(group.kind);
  if (auto sites = edge_site_label(group.sites)) {
    std::string text(cls);
    if (!text.empty()) text += ' ';
    text += *sites;
    return EdgeLabel{std::move(text), true};
  }
  if (group.count > 1) {
    std::string text(cls);
    if (!text.empty()) text += ' ';
    text += std::to_string(group.count);
    text += 'x';
    return EdgeLabel{std::move(text), false};
  }
  if (cls.empty()) return std::nullopt;
  return EdgeLabel{std::string(cls), false};
}

}  // namespace vux
