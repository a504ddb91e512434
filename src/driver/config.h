// The dead-code configuration file `vux-deadcode.toml`: where the run finds
// it, how it is read, and the records it becomes.
//
// Every analysis reads the file before walking, whether or not dead code was
// asked for, so a malformed file stops any run that finds it. The reader's
// messages are part of the interface: users paste them into bug reports and
// scripts grep them, so their wording is fixed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/facts.h"
#include "core/framework_rules.h"
#include "core/graph.h"

namespace vux {

// An accepted finding: the dead-code report no longer lists callables whose
// qualified name matches `name`. `reason` only documents the entry.
struct AllowEntry {
  std::string name;
  std::string reason;
  friend bool operator==(const AllowEntry&, const AllowEntry&) = default;
};

// The whole file. Without a file, four empty lists.
struct DeadCodeConfig {
  std::vector<std::string> roots;            // name patterns of dead-code roots
  std::vector<std::string> root_attributes;  // attribute patterns of dead-code roots
  std::vector<AllowEntry> allow;
  std::vector<FrameworkRule> framework;
  friend bool operator==(const DeadCodeConfig&, const DeadCodeConfig&) = default;
};

// The configuration of one run and the file it came from (none when no file
// was found).
struct LoadedConfig {
  DeadCodeConfig config;
  std::optional<std::string> path;
};

inline constexpr std::string_view kDeadCodeConfigName = "vux-deadcode.toml";

// The nearest regular file named "vux-deadcode.toml" in `directory` or one
// of its ancestors, climbing lexically (the file system is not asked for the
// parent). The result is the directory joined with the file name, neither
// made absolute nor resolved. A candidate that cannot be inspected counts as
// absent. Never fails.
std::optional<std::string> find_deadcode_config(std::string_view directory);

// Which file the run reads: `roots` when given (not tested for existence),
// else the first file found above the inputs, in the order given, and last
// above the current directory.
std::optional<std::string> locate_deadcode_config(const std::vector<std::string>& paths,
                                                  const std::optional<std::string>& roots);

// Parses the text of a configuration file. A leading UTF-8 byte-order mark
// is skipped. The error is the reader's message alone (with its position
// excerpt), without the contexts the run adds.
Expected<DeadCodeConfig> parse_deadcode_config(std::string_view text);

// Reads and parses the file at `path`: "reading {}" over the system's error
// text or the reason the file was refused (only a regular file of at most
// 25 MiB is read: see read_named_file), or "in {}" over "parsing dead-code
// configuration" over the reader's message.
Expected<DeadCodeConfig> load_deadcode_config(const std::string& path);

// The configuration step of a run: locate, then load. No file found gives
// four empty lists and no path.
Expected<LoadedConfig> read_deadcode_config(const std::vector<std::string>& paths,
                                            const std::optional<std::string>& roots);

// The registrar names of the user rules, ASCII-lowercased (only A to Z
// change), each also by its lowercased last segment when it holds '.' or
// ':' (callees are tested by their short name); equal texts collapse.
StringSet fallback_registrar_set(const DeadCodeConfig& config);

}  // namespace vux
