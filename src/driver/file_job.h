// The per-file job: detect, read, hash, parse and extract one candidate.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/facts.h"
#include "core/graph.h"
#include "driver/memory_gate.h"
#include "lang/plugin.h"

namespace vux {

struct AnalyzedFile {
  std::string path;
  VUX_FILE_FIELDS(VUX_DECLARE_FIELD)
  std::optional<FileFacts> facts;
};

struct SkippedOutcome {
  SkipReason reason;
  std::string path;
  // The file was lost for lack of the process's memory, not for anything
  // in it: the run may not pass it as skipped, and tries it again. (A parse
  // that needs more than the run's budget is skipped as too large for
  // memory at once: it would need as much at any other time.)
  bool for_memory = false;
};

using FileOutcome = std::variant<SkippedOutcome, AnalyzedFile>;

struct FileJobInputs {
  const PluginRegistry* registry = nullptr;
  const std::vector<std::string>* lang_filter = nullptr;
  const ExtractContext* context = nullptr;  // language left empty
  const std::atomic<bool>* cancel = nullptr;  // the analysis's; null: never cancelled
  // Multiplies each parse's time limit; 1 in every run, smaller only in
  // tests that need a runaway parse to stop quickly.
  double parse_time_scale = 1.0;
  // What one parse may hold at most whatever the file's size: the run's
  // memory budget. 0: the size alone decides.
  uint64_t memory_cap_bytes = 0;
};

// The memory limit of a file's parse: the size's limit, within `cap` (0: none).
uint64_t file_parse_memory_limit(uint64_t source_bytes, uint64_t cap);

// Why a parse stopped at its memory limit: the limit, and, when the run's
// memory budget (`cap`) set it below what the size allows, the budget, so
// that a file lost on a machine with less memory says why.
std::string file_parse_memory_limit_detail(uint64_t source_bytes, uint64_t cap);

// What a file's parse starts with of the run's memory budget: above what
// nearly every real file of that size takes, never above its limit.
uint64_t file_parse_memory_estimate(uint64_t source_bytes, uint64_t cap);

// The details of a file that the process could not find memory for.
inline constexpr const char* kOutOfMemoryReading = "out of memory while reading";
inline constexpr const char* kOutOfMemoryParsing = "out of memory while parsing";
inline constexpr const char* kOutOfMemoryExtracting = "out of memory while extracting";

// A parse past its time limit ends as a parse-error skip whose detail names
// the limit; so does one past its own memory limit, or one that the process
// could not find memory for, in parsing or in extracting (all it held is
// freed): those that the process's memory decided carry `for_memory`. A
// parse past the run's budget, below its own limit, is a
// too-large-for-memory skip. A cancelled analysis gets a parse-error skip
// too (its result is dropped anyway). `head`: what the walk kept of the file's first bytes
// (WalkedFile::head), for the language detection; null: it reads them.
// `share`: what the file holds of the run's memory budget, which its parse
// grows as it needs; a parse the budget cannot grow beside the others is
// parsed again once the share holds its whole limit. Null: the parse may
// hold its whole limit.
FileOutcome analyze_file(const std::string& path, uint64_t size, const FileJobInputs& in,
                         const std::string* head = nullptr, GateShare* share = nullptr);

// Whether the run would analyse the file at `path` had it been text: a
// language claims it by its name and `lang_filter` (empty: every language)
// lets that language through. What the run would pass over anyway is left
// out by choice, not lost.
bool meant_to_analyze(const std::string& path, const PluginRegistry& registry,
                      const std::vector<std::string>& lang_filter);

// Line feeds, plus one for a last line without one.
uint32_t count_lines(std::string_view text);

// Lower-case hex BLAKE3 digest.
std::string blake3_hex(std::string_view bytes);

}  // namespace vux
