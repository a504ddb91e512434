#include "lang/parser.h"

#include <unordered_map>

#include "core/profile.h"

namespace vux {

namespace {

// Each thread keeps one parser per plugin id for its lifetime.
struct ParserTable {
  std::unordered_map<std::string, TSParser*> parsers;
  ~ParserTable() {
    for (auto& [id, p] : parsers) ts_parser_delete(p);
  }
  TSParser* get(std::string_view id) {
    auto it = parsers.find(std::string(id));
    if (it != parsers.end()) return it->second;
    TSParser* p = ts_parser_new();
    parsers.emplace(std::string(id), p);
    return p;
  }
};

ParserTable& thread_table() {
  thread_local ParserTable table;
  return table;
}

}  // namespace

std::optional<std::string> language_version_error(uint32_t v) {
  if (v >= kMinAbi && v <= kMaxAbi) return std::nullopt;
  return "Incompatible language version " + std::to_string(v) + ". Expected minimum " +
         std::to_string(kMinAbi) + ", maximum " + std::to_string(kMaxAbi);
}

Expected<ParsedSource> parse_source(const PluginRegistry& registry, std::string_view plugin_id,
                                    std::string_view source) {
  const LanguagePlugin* plugin = find_plugin(registry, plugin_id);
  if (!plugin) return Error("unknown plugin id: " + std::string(plugin_id));
  const TSLanguage* language = plugin->grammar();
  if (!language) return Error("no grammar is built in for " + std::string(plugin_id));

  uint64_t start = monotonic_ns();
  TSParser* parser = thread_table().get(plugin_id);
  if (auto err = language_version_error(ts_language_abi_version(language)))
    return Error("set_language failed: " + *err);
  if (!ts_parser_set_language(parser, language))
    return Error("set_language failed: the language was refused");
  TSTree* tree = ts_parser_parse_string_encoding(parser, nullptr, source.data(),
                                                 static_cast<uint32_t>(source.size()),
                                                 TSInputEncodingUTF8);
  if (!tree) return Error("tree-sitter returned no tree for " + std::string(plugin_id));
  uint64_t now = monotonic_ns();
  double ms = now >= start ? static_cast<double>(now - start) / 1e9 * 1000.0 : 0.0;
  return ParsedSource{TreePtr(tree), ms};
}

uint64_t longest_line_len(std::string_view source) {
  uint64_t longest = 0;
  size_t start = 0;
  for (;;) {
    size_t nl = source.find('\n', start);
    size_t end = nl == std::string_view::npos ? source.size() : nl;
    longest = std::max<uint64_t>(longest, end - start);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return longest;
}

bool tree_depth_exceeds(const TSTree* tree, uint32_t limit) {
  // A node with D visible descendants (itself included) at depth d has
  // nothing deeper than d + D - 1, so such subtrees are passed over whole:
  // only the few levels of large nodes near the root are ever visited.
  TSTreeCursor cursor = ts_tree_cursor_new(ts_tree_root_node(tree));
  uint64_t depth = 0;
  bool exceeded = false;
  for (;;) {
    TSNode node = ts_tree_cursor_current_node(&cursor);
    bool bounded = depth + ts_node_descendant_count(node) - 1 <= limit;
    if (!bounded && ts_tree_cursor_goto_first_child(&cursor)) {
      ++depth;
      if (depth > limit) {
        exceeded = true;
        break;
      }
      continue;
    }
    // Done with this subtree: climb until a next sibling exists.
    bool moved = false;
    while (!moved) {
      if (ts_tree_cursor_goto_next_sibling(&cursor)) {
        moved = true;
      } else if (ts_tree_cursor_goto_parent(&cursor)) {
        --depth;
      } else {
        break;
      }
    }
    if (!moved) break;
  }
  ts_tree_cursor_delete(&cursor);
  return exceeded;
}

std::string_view parse_status(const TSTree* tree) {
  return ts_node_has_error(ts_tree_root_node(tree)) ? "error" : "ok";
}

size_t thread_parser_count() { return thread_table().parsers.size(); }

}  // namespace vux
