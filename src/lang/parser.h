// The parser wrapper: per-thread parsers, the ABI check, parse timing, and
// the two size guards applied around parsing (longest line, tree depth).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <tree_sitter/api.h>

#include "core/error.h"
#include "lang/plugin.h"

namespace vux {

inline constexpr uint32_t MAX_TREE_DEPTH = 4000;
inline constexpr uint32_t kMinAbi = 13;
inline constexpr uint32_t kMaxAbi = 15;

struct TreeDeleter {
  void operator()(TSTree* t) const noexcept { ts_tree_delete(t); }
};
using TreePtr = std::unique_ptr<TSTree, TreeDeleter>;

struct ParsedSource {
  TreePtr tree;
  double parse_ms = 0.0;
};

// Parses `source` with the grammar of the plugin whose id is `plugin_id`,
// using this thread's parser for that id.
Expected<ParsedSource> parse_source(const PluginRegistry& registry, std::string_view plugin_id,
                                    std::string_view source);

// "Incompatible language version {}. Expected minimum 13, maximum 15" for a
// version outside the supported range, nullopt otherwise.
std::optional<std::string> language_version_error(uint32_t abi_version);

uint64_t longest_line_len(std::string_view source);

// True when some node lies deeper than `limit` (the root is depth 0).
bool tree_depth_exceeds(const TSTree* tree, uint32_t limit);

// "error" when the tree holds an ERROR or MISSING node, else "ok".
std::string_view parse_status(const TSTree* tree);

// Number of parsers the calling thread holds; for tests.
size_t thread_parser_count();

}  // namespace vux
