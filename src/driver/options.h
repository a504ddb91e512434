// The options of one analysis: one field per keyword of `analyze`, plus the
// fields only a command line would set (always empty or false here).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/facts.h"
#include "core/graph.h"

namespace vux {

// Rollup level codes, in this order.
enum class RollupLevel : uint8_t { Callable, Type, Module, File, Package, Dir, Language };

struct RollupBy {
  RollupLevel level = RollupLevel::Callable;
  uint8_t depth = 0;  // N of dir:N; 0 for the other levels
  friend bool operator==(const RollupBy&, const RollupBy&) = default;
};

// Renderer codes: mermaid 0, json 1, dot 2, graphml 3.
inline constexpr uint8_t kFormatMermaid = 0, kFormatJson = 1, kFormatDot = 2, kFormatGraphml = 3;
// Node-id scheme codes: hash 0, short 1, not given 2.
inline constexpr uint8_t kNodeIdsHash = 0, kNodeIdsShort = 1, kNodeIdsNotGiven = 2;

// How a message names an option: the command line's flag ("--rollup-by")
// or the Python keyword ("rollup_by"). Each caller speaks its own words.
enum class OptionSpelling : uint8_t { Flag, Keyword };

// `keyword` (an `analyze` keyword, `entry_nodes` as "no_entry_nodes") as
// `spelling` writes it.
std::string option_name(std::string_view keyword, OptionSpelling spelling);

struct AnalyzeOptions {
  std::vector<std::string> paths;  // file-system bytes, caller's order
  std::vector<std::string> filter;
  int32_t hops = -1;
  uint32_t max_paths = 1000;
  uint32_t fanout_cap = 5;
  bool report_unreferenced = false;
  std::vector<std::string> exclude_partial;
  std::vector<std::string> exclude_glob;
  std::vector<std::string> exclude_regex;
  std::vector<std::string> lang;
  uint64_t jobs = 0;  // 0: automatic
  std::optional<std::string> ignore_file;
  bool skip_minified = false;
  bool include_external = false;
  bool include_stdlib = false;
  bool dynamic_dispatch = false;
  bool reference_edges = false;
  bool no_entry_nodes = false;
  bool include_tests = false;
  bool dead_code = false;
  Confidence dead_code_confidence = Confidence::High;
  std::vector<std::string> ignore_names;
  std::vector<std::string> ignore_attributes;
  std::optional<std::string> roots;
  std::optional<std::string> since;
  std::optional<uint64_t> rollup;
  std::optional<RollupBy> rollup_by;
  uint8_t rollup_format = kFormatMermaid;
  uint8_t node_ids = kNodeIdsNotGiven;
  bool locations = false;
  std::optional<std::string> from_graph;
  // The caller's environment ("NAME=value"), taken where reading it is
  // safe (the Python module holds the interpreter lock then), for the git
  // children of `since`. Absent: they start from the process's own.
  std::optional<std::vector<std::string>> environment;
  // Command-line only.
  std::vector<std::string> why_live;
  bool write_roots = false;
  bool framework_coverage = false;
  bool phase_timings = false;
  // How errors and notices name the options above.
  OptionSpelling spelling = OptionSpelling::Flag;

  bool dead_code_mode() const { return dead_code || !why_live.empty() || write_roots; }
};

// A deep copy (the record holds only values, so a copy is deep).
inline AnalyzeOptions clone_options(const AnalyzeOptions& o) { return o; }

// "100k" → 100000; errors carry the option's message, naming it as
// `spelling` does.
Expected<uint64_t> parse_rollup_budget(std::string_view text, OptionSpelling spelling = OptionSpelling::Flag);
Expected<RollupBy> parse_rollup_level(std::string_view text, OptionSpelling spelling = OptionSpelling::Flag);
std::string format_rollup_level(RollupBy level);

// Options that the run would drop without a word when given together:
// `locations` with a `rollup_by` level that groups callables. The message
// names both as `o.spelling` does.
Status check_option_pairs(const AnalyzeOptions& o);

}  // namespace vux
