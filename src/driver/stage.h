// The stages of a run after the graph build: resolution across files and
// languages, the graph steps and the selecting tail. Every stage is called
// the same way, hands back what it adds, and the run merges that in one
// place; a stage whose code has not landed yet still has its row, so its
// code only has to fill the function the row names.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "core/facts.h"
#include "core/graph.h"
#include "core/ids.h"
#include "driver/audit.h"
#include "driver/config.h"
#include "driver/options.h"
#include "driver/output.h"
#include "driver/pool.h"
#include "driver/post.h"
#include "resolve/cross_file.h"
#include "resolve/cross_file_index.h"
#include "resolve/deadcode/roots.h"
#include "resolve/ffi_links.h"
#include "resolve/frameworks/entries.h"
#include "resolve/type_hints.h"

namespace vux {

// Where in the run a stage sits; the run calls each slot's stages, in list
// order, at one point of its fixed order.
enum class StageSlot {
  BeforeIntraFile,  // inside the link clock, before intra-file resolution
  Links,            // after intra-file resolution, before reference edges are dropped
  Graph,            // after reconcile and the exit nodes
  Selection,        // on the finished, de-duplicated graph
};

// What a stage leaves for a later stage or for the end of the run.
struct StageCarry {
  // The cross-file index's early parts, started on idle workers once the
  // graph is built; the cross-file stage waits for them and finishes it.
  // (The tasks are declared last so that they are waited for first.)
  std::unique_ptr<CrossFileIndexBuild> index_build;
  std::unique_ptr<BackgroundTasks> index_build_tasks;
  TypeHintIndexes type_hints;
  // Per file of the facts: the innermost callable around each call site,
  // as the graph build took it over, for type propagation and the
  // resolution stages.
  std::vector<std::vector<uint32_t>> enclosing;
  std::vector<RootMark> root_marks;
  // The framework step (detection, indexes and, unless a matcher needs the
  // edges, the entries and their root marks), made by idle workers while
  // resolution runs (see the entry-node stages); the task is declared after
  // what it fills, so that it is waited for first.
  std::unique_ptr<EarlyFrameworkStep> frameworks;
  std::unique_ptr<BackgroundTasks> frameworks_task;
  // What the ffi and descriptor stages read of the callables and files
  // alone (never the edges), made by idle workers while the cross-file
  // links are resolved; the task is declared after what it fills.
  std::optional<FfiSurvey> ffi_survey;
  std::optional<std::vector<CallEdge>> descriptor_edges;
  std::unique_ptr<BackgroundTasks> link_surveys;
  FrameworkCoverage coverage;
  // What the dead-code step reads of the facts and audits, taken before the
  // run frees them; only in dead-code mode.
  std::optional<DeadCodeFacts> deadcode_facts;
  // The `filter` patterns, then the changed-code seed patterns.
  std::vector<std::string> query_patterns;
  // Records no later step reads (the cross-file index once its stage is
  // done, the facts once the unresolved summary is made), freed by idle
  // workers while the run goes on; the run waits for them before it
  // returns.
  std::vector<std::unique_ptr<BackgroundTasks>> late_releases;
};

// The run's records a stage may read, and the ones it may change in place.
struct StageContext {
  Graph& graph;
  std::vector<FileFacts>& facts;
  const AnalyzeOptions& options;
  const DeadCodeConfig& config;
  const InputRoots& roots;
  StableIdAllocator& alloc;
  const ForEachIndex& pool_loop;
  StageCarry& carry;
  // A loop over the facts for the per-file steps: the files go busiest
  // first, so that no large file starts last and leaves the other workers
  // idle. Each file's results go to its own index, as with `pool_loop`.
  // Unset: `pool_loop`.
  const ForEachIndex* file_loop = nullptr;
  // The configuration file the run read (none when none was found), and
  // the files' audit records while they are still the run's own.
  // The run's cancellation flag, for stages whose own loops can run long
  // (the run itself checks it between stages); null: never cancelled.
  const std::atomic<bool>* cancel = nullptr;
  // The configuration file the run read (none when none was found), and
  // the files' audit records while they are still the run's own.
  const std::optional<std::string>* config_path = nullptr;
  const std::vector<AuditFileRecord>* file_audits = nullptr;
  const ForEachIndex& per_file() const { return file_loop ? *file_loop : pool_loop; }
};

struct StageResult {
  std::vector<CallEdge> edges;  // appended to the graph in this order
  std::vector<AuditUnresolvedCall> unresolved;
  // More of each, in lists that follow the ones above in order (a stage that
  // works per file hands its lists over as they are).
  std::vector<std::vector<CallEdge>> edge_parts;
  std::vector<std::vector<AuditUnresolvedCall>> unresolved_parts;
  // Still more records, after the parts, one file per entry: they are made
  // straight into their places in the run's list (on the pool), so that
  // they are written once. The facts they point into must still live.
  std::vector<FilePendingUnresolved> unresolved_pending;
  std::vector<NoticeEntry> notices;
  AuditTrail events;
  // The run stops after this stage: no later stage, no closing notices.
  bool ends_run = false;
  // What the result's bulk is made of, in the words of a step that runs out
  // of memory merging it ("linking 20000 virtual call site(s) ..."); empty:
  // its edge count says enough.
  std::string building;
};

struct Stage {
  StageSlot slot = StageSlot::Links;
  // The phase-span name; the run opens the span around `run` only when
  // `span_by_run` is set (other stages open theirs inside, conditionally).
  const char* name = "";
  bool span_by_run = false;
  // Edges of resolution count in the confidence histogram and in `edges`;
  // those of the graph steps are counted when the graph is.
  bool counts_edges = false;
  // Unresolved records count with their file's audit record and in their
  // language's counter.
  bool unresolved_per_file = false;
  // Null: always runs.
  bool (*applies)(const AnalyzeOptions&) = nullptr;
  Expected<StageResult> (*run)(StageContext&) = nullptr;
};

// Every stage of an analysis, in run order.
std::span<const Stage> analysis_stages();

// Where stage results land.
struct StageSink {
  RunMetrics& metrics;
  // Where the records of the per-file stages lie in `graph.unresolved`, as
  // [begin, end) ranges in list order. They count with their file's audit
  // record (in reconcile and the summary), which holds no copy of them.
  std::vector<UnresolvedRange>& per_file_unresolved;
  AuditTrail& trail;
  std::vector<NoticeEntry>& notices;
  const std::atomic<bool>* cancel = nullptr;
};

// One count per edge in the confidence histogram.
void count_confidences(ConfidenceHistogram& histogram, std::span<const CallEdge> edges);
inline void count_confidences(RunMetrics& metrics, std::span<const CallEdge> edges) {
  count_confidences(metrics.confidence_histogram, edges);
}
// Adds the counts of `more` to `into`.
inline void add_confidences(ConfidenceHistogram& into, const ConfidenceHistogram& more) {
  into.high += more.high;
  into.medium += more.medium;
  into.low += more.low;
}

void merge_stage_result(const Stage& stage, StageResult&& result, Graph& graph, StageSink& sink);

// Runs the stages of `stages` in `slot`, in order, merging each result
// before the next stage starts. Returns true when a stage ended the run;
// fails with a stage's error, or with "analysis cancelled" once
// cancellation is raised between two stages.
Expected<bool> run_stage_slot(std::span<const Stage> stages, StageSlot slot, StageContext& context,
                              StageSink& sink);

}  // namespace vux
