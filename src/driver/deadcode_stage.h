// The dead-code step of a run: the user's roots from the configuration,
// the analysis, the screens of the user's names, attributes and accepted
// findings, then either the baseline text or the marks at the confidence
// threshold with the summary notice. Also the pattern matchers the
// why-live query shares with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/graph.h"
#include "driver/config.h"
#include "driver/name_pattern.h"
#include "driver/options.h"
#include "driver/output.h"
#include "resolve/deadcode/findings.h"
#include "resolve/deadcode/roots.h"

namespace vux {

// Notice markers: the light marking's list, the why-live labels, the
// baseline text, the dead-code report, and the end of a run's notices.
inline constexpr uint8_t kMarkerUnreferenced = 1, kMarkerWhyLive = 2, kMarkerBaseline = 3, kMarkerDeadCode = 4,
                         kMarkerEnd = 5;

struct DeadCodeOutcome {
  DeadCodeReport report;
  std::optional<std::string> baseline;  // only with `write_roots`
  uint64_t marked = 0;
};

// Compiles each text in order; the first bad one's error is returned.
Expected<std::vector<NamePattern>> compile_pattern_list(const std::vector<std::string>& texts);

// The callables whose qualified name a pattern matches, in graph order,
// each once.
Expected<std::vector<CallableId>> match_name_patterns(const Graph& graph, const std::vector<std::string>& patterns);

// The configuration's `roots` matches, pattern by pattern (labelled with
// the pattern), then the callables with an attribute that a
// `root_attributes` pattern matches (labelled "root_attributes").
Expected<std::vector<RootMark>> match_user_roots(const Graph& graph, const DeadCodeConfig& config);

struct DeadCodeStageInputs {
  const DeadCodeFacts& facts;
  const std::vector<std::string>& query_patterns;  // `filter`, then the changed-code seeds
  const DeadCodeConfig& config;
  const std::optional<std::string>& config_path;
  const std::vector<RootMark>& framework_marks;
};

// Marks the graph's callables with their bands (unless a baseline is asked
// for) and appends the stage's notices. A bad pattern is the only error.
Expected<DeadCodeOutcome> run_deadcode_stage(const AnalyzeOptions& o, Graph& graph, const DeadCodeStageInputs& in,
                                             std::vector<NoticeEntry>& notices);

// The whole dead-code step of a run, by the options: the light listing of
// callables without callers (`report_unreferenced`), the why-live query,
// or the dead-code stage. Returns whether the run ends here (everything but
// the stage's marking does).
struct DeadCodeStepInputs {
  const DeadCodeFacts* facts = nullptr;  // null: the run kept no digest (not in dead-code mode)
  const std::vector<std::string>& query_patterns;
  const DeadCodeConfig& config;
  const std::optional<std::string>& config_path;
  const std::vector<RootMark>& framework_marks;
};
Expected<bool> run_deadcode_step(const AnalyzeOptions& o, Graph& graph, const DeadCodeStepInputs& in,
                                 std::vector<NoticeEntry>& notices);

}  // namespace vux
