// The parser wrapper: per-thread parsers, the ABI check, parse timing, the
// two size guards applied around parsing (longest line, tree depth), and the
// time limit and cancellation that stop a parse which runs away.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <tree_sitter/api.h>

#include "core/error.h"
#include "lang/parse_arena.h"
#include "lang/plugin.h"

namespace vux {

inline constexpr uint32_t MAX_TREE_DEPTH = 4000;
inline constexpr uint32_t kMinAbi = 13;
inline constexpr uint32_t kMaxAbi = 15;

// Deletes a tree node by node, under the allocator's guard: the runtime
// takes a little memory to do it, and a refusal there leaves the rest of
// the tree to its parser's arena rather than ending the process.
void delete_tree(TSTree* tree) noexcept;

// A tree whose memory goes with an arena of its own is not freed node by
// node: destroying the arena frees it whole.
struct TreeDeleter {
  bool in_own_arena = false;
  void operator()(TSTree* t) const noexcept {
    if (!in_own_arena) delete_tree(t);
  }
};
using TreePtr = std::unique_ptr<TSTree, TreeDeleter>;

// A parser made for one parse, in an arena that it shares with the tree it
// builds. Destroying it deletes the parser (its scanner's clean-up runs),
// then frees the arena, tree included; like the arena, it must be destroyed
// on the thread that made it.
class OwnParser {
 public:
  OwnParser() = default;
  OwnParser(OwnParser&& other) noexcept;
  OwnParser& operator=(OwnParser&& other) noexcept;
  OwnParser(const OwnParser&) = delete;
  OwnParser& operator=(const OwnParser&) = delete;
  ~OwnParser();

  static OwnParser make();
  TSParser* parser() const { return parser_; }
  ParseArena* arena() const { return arena_; }
  // The parse was left midway: the runtime may not touch the parser again,
  // so only the arena is freed.
  void abandon();

 private:
  void reset();
  TSParser* parser_ = nullptr;
  ParseArena* arena_ = nullptr;
};

struct ParsedSource {
  OwnParser own;  // empty unless the parse had a parser of its own; outlives `tree`
  TreePtr tree;   // null unless `stop` is Finished
  double parse_ms = 0.0;
  ParseStop stop = ParseStop::Finished;
  // The deadline the parse ran under: the walk over its tree shares it.
  ParseDeadline deadline;
};

// What may stop a parse early (the time limit counts the parsing thread's
// CPU time). They are checked from the runtime's progress callback and from
// its allocations, so a stop lands within milliseconds even where the
// runtime's error recovery runs long between callbacks.
struct ParseLimits {
  uint64_t time_limit_ms = 0;                 // 0: no limit
  const std::atomic<bool>* cancel = nullptr;  // null: cannot be cancelled
  uint64_t memory_limit_bytes = 0;            // 0: no limit
  // Parse with a parser made for this parse instead of the thread's, in one
  // arena with the tree: freeing the tree then costs nothing per node, which
  // for a tree that is read once and dropped outweighs setting a parser up.
  bool own_parser = false;
  // What the parse holds of the run's memory, and how it asks for more; a
  // parse the run refuses more stops as Unreserved.
  ParseReservation reservation{};
};

// Parses `source` with the grammar of the plugin whose id is `plugin_id`,
// using this thread's parser for that id (or, with `own_parser`, a parser
// made for this parse). Without limits the result always
// holds a tree. A stopped parse frees whatever it had built; the next parse
// on the thread starts clean (with a new parser when this one had to be
// abandoned).
Expected<ParsedSource> parse_source(const PluginRegistry& registry, std::string_view plugin_id,
                                    std::string_view source, const ParseLimits& limits = {});
// The same with the grammar in hand, for a walker that reads a corrected
// copy of its file again (`plugin_id` keys the thread's parser).
Expected<ParsedSource> parse_with_grammar(const TSLanguage* language, std::string_view plugin_id,
                                          std::string_view source, const ParseLimits& limits = {});

// The time limit of one file's parse, in the parsing thread's CPU time:
// several times what the slowest grammar needs for a real file of that
// size, yet small enough that a grammar whose error recovery runs away on
// hostile input gives up within half a minute for a file of 4 MB.
uint64_t parse_time_limit_ms(uint64_t source_bytes);

// Stretches every parse time limit of the process by `factor` (at least 1),
// for a run under an instrumenting profiler, which is tens of times slower
// than the limits allow for. Only the benchmark harness sets it.
void stretch_parse_time_limits(uint64_t factor);

// "parse stopped after its time limit of {} ms"
std::string parse_time_limit_detail(uint64_t limit_ms);

// "extraction stopped after its time limit of {} ms": the walk over the
// tree ran past the limit that its parse began.
std::string extract_time_limit_detail(uint64_t limit_ms);

// The memory limit of one file's parse: what the runtime may hold at once,
// far above what any real file of that size needs (dense code takes about
// 200 bytes of tree per byte of source).
uint64_t parse_memory_limit_bytes(uint64_t source_bytes);

// "parse stopped after its memory limit of {} MiB"
std::string parse_memory_limit_detail(uint64_t limit_bytes);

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
