#include "driver/stage.h"

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <tuple>

#include "core/append.h"
#include "core/fork_guard.h"
#include "core/out_of_memory.h"
#include "core/profile.h"
#include "driver/deadcode_stage.h"
#include "driver/pool.h"
#include "driver/select.h"
#include "lang/language.h"
#include "resolve/cross_file.h"
#include "resolve/links.h"

namespace vux {

namespace {

Expected<StageResult> type_hint_stage(StageContext& c) {
  TypeHintIndexes& ix = c.carry.type_hints;
  {
    // The tables over all files are built side by side, each on its own.
    PhaseSpan span = phase_span("resolve::type-hints");
    MacroExpansions expansions;
    const std::array<std::function<void()>, 6> builds = {
        [&] {
          ReturnTypeIndex return_types = collect_type_hints(c.facts, c.pool_loop);
          std::tie(ix.returns_by_type, ix.no_return_types) = group_by_return_type(return_types);
        },
        [&] { ix.fields_by_owner = index_field_types(c.facts); },
        [&] { ix.bases_by_class = index_class_bases(c.facts); },
        [&] { expansions = index_macro_aliases(c.facts); },
        [&] { ix.alias_targets = index_type_aliases(c.facts); },
        [&] { ix.lowercase_classes = index_lowercase_classes(c.facts); },
    };
    c.pool_loop(builds.size(), [&](size_t i) { builds[i](); });
    ix.macro_types = resolve_macro_types(expansions, ix.fields_by_owner);
  }

  // The propagation over each file runs in the intra-file step, right
  // before the file's own resolution, which is the first to read the
  // receivers it rewrites; that step frees the indexes.
  return StageResult{};
}

// From the start of the links until the exit nodes join the graph, nothing
// changes the callables, files or facts: what the later link stages read of
// them alone is made by idle workers meanwhile.
void start_link_surveys(StageContext& c) {
  std::vector<std::function<void()>> tasks;
  tasks.push_back([out = &c.carry.ffi_survey, graph = &c.graph, facts = &c.facts] {
    out->emplace(survey_ffi(*graph, *facts));
  });
  tasks.push_back([out = &c.carry.descriptor_edges, graph = &c.graph] { out->emplace(resolve_descriptors(*graph)); });
  c.carry.link_surveys = std::make_unique<BackgroundTasks>(std::move(tasks));
}

void wait_for_link_surveys(StageContext& c) {
  if (!c.carry.link_surveys) return;
  c.carry.link_surveys->wait();
  c.carry.link_surveys.reset();
}

Expected<StageResult> cross_file_stage(StageContext& c) {
  if (!c.carry.link_surveys && !c.carry.ffi_survey) start_link_surveys(c);  // unless the framework step started them
  StageResult r;
  if (c.carry.index_build) {
    auto index = std::make_shared<CrossFileIndex>([&] {
      PhaseSpan span = phase_span("xfile::index-build");
      c.carry.index_build->run_edge_part();
      c.carry.index_build_tasks->wait();
      return c.carry.index_build->finish(c.options.fanout_cap);
    }());
    c.carry.index_build_tasks.reset();
    c.carry.index_build.reset();
    PendingLinkParts cross = resolve_cross_file_pending(*index, c.facts, c.options.dynamic_dispatch, c.per_file(),
                                                        &c.carry.enclosing, c.cancel);
    r.edge_parts = std::move(cross.edges);
    r.unresolved_pending = std::move(cross.unresolved);
    r.building = std::move(cross.building);
    // The index is freed by idle workers while the later steps run.
    std::vector<std::function<void()>> parts = index->release_parts();
    for (auto& part : parts) part = [index, part = std::move(part)] { part(); };
    c.carry.late_releases.push_back(std::make_unique<BackgroundTasks>(std::move(parts)));
  } else {
    LinkParts cross = resolve_cross_file_parts(c.graph, c.facts, c.options.fanout_cap, c.options.dynamic_dispatch,
                                               c.pool_loop, &c.carry.enclosing, c.cancel, &c.roots);
    r.edge_parts = std::move(cross.edges);
    r.unresolved_parts = std::move(cross.unresolved);
  }
  // No later step reads the enclosing callables: idle workers free them.
  if (!c.carry.enclosing.empty()) {
    auto enclosing = std::make_shared<std::vector<std::vector<uint32_t>>>(std::move(c.carry.enclosing));
    c.carry.enclosing.clear();
    constexpr size_t kFilesPerTask = 64;
    std::vector<std::function<void()>> tasks;
    for (size_t begin = 0; begin < enclosing->size(); begin += kFilesPerTask)
      tasks.push_back([enclosing, begin] {
        const size_t end = std::min(enclosing->size(), begin + kFilesPerTask);
        for (size_t i = begin; i < end; ++i) std::vector<uint32_t>().swap((*enclosing)[i]);
      });
    c.carry.late_releases.push_back(std::make_unique<BackgroundTasks>(std::move(tasks)));
  }
  return r;
}

Expected<StageResult> ffi_stage(StageContext& c) {
  wait_for_link_surveys(c);
  LinkResult ffi;
  if (c.carry.ffi_survey) {
    ffi = resolve_ffi(c.graph, c.facts, c.options.fanout_cap, std::move(*c.carry.ffi_survey));
    c.carry.ffi_survey.reset();
  } else {
    ffi = resolve_ffi(c.graph, c.facts, c.options.fanout_cap);
  }
  StageResult r;
  r.edges = std::move(ffi.edges);
  r.unresolved = std::move(ffi.unresolved);
  return r;
}

Expected<StageResult> descriptor_stage(StageContext& c) {
  wait_for_link_surveys(c);
  StageResult r;
  if (c.carry.descriptor_edges) {
    r.edges = std::move(*c.carry.descriptor_edges);
    c.carry.descriptor_edges.reset();
  } else {
    r.edges = resolve_descriptors(c.graph);
  }
  return r;
}

bool wants_entry_nodes(const AnalyzeOptions& o) { return !o.no_entry_nodes; }

// The framework step reads the graph's callables and files and the facts,
// and the edges only for worker modules. From the start of the links on,
// nothing changes the callables, files or facts before the exit nodes join
// the graph: without exit nodes, idle workers make the step while the links
// are resolved, all of it unless the edges are needed.
bool wants_early_framework_preparation(const AnalyzeOptions& o) {
  return wants_entry_nodes(o) && !o.include_external && !o.include_stdlib;
}

Expected<StageResult> framework_preparation_stage(StageContext& c) {
  // The link surveys are queued first: idle workers take them before the
  // framework step, which holds its worker for long, and they are done
  // while the cross-file index is finished.
  start_link_surveys(c);
  c.carry.frameworks = std::make_unique<EarlyFrameworkStep>();
  std::vector<std::function<void()>> task;
  task.push_back([out = c.carry.frameworks.get(), marks = &c.carry.root_marks, graph = &c.graph, facts = &c.facts,
                  rules = &c.config.framework, roots = &c.roots, loop = &c.pool_loop] {
    *out = run_early_framework_step(*graph, *facts, *rules, *roots, *loop);
    if (out->found) *marks = framework_root_marks(*graph, out->found->entries);
  });
  c.carry.frameworks_task = std::make_unique<BackgroundTasks>(std::move(task));
  return StageResult{};
}

// The entry nodes join the graph here, through the run's id allocator; the
// root marks and the coverage stay for the dead-code step and the notices.
Expected<StageResult> entry_node_stage(StageContext& c) {
  FrameworkCollection found;
  bool marked = false;  // the early step made the root marks with the entries
  if (c.carry.frameworks_task) {
    c.carry.frameworks_task->wait();
    c.carry.frameworks_task.reset();
    marked = c.carry.frameworks->found.has_value();
    found = finish_early_framework_step(std::move(*c.carry.frameworks), c.graph, c.facts, c.pool_loop);
    c.carry.frameworks.reset();
  } else {
    found = collect_framework_entries(c.graph, c.facts, c.config.framework, c.roots, c.pool_loop);
  }
  if (!marked) c.carry.root_marks = framework_root_marks(c.graph, found.entries);
  if (!found.entries.empty()) {
    PhaseSpan span = phase_span("post::entry-nodes");
    add_entry_nodes(c.graph, found.entries, c.alloc);
  }
  c.carry.coverage = std::move(found.coverage);
  return StageResult{};
}

bool wants_dispatch(const AnalyzeOptions& o) { return o.dynamic_dispatch; }

namespace {

// Whether the graph holds what dispatch follows: a trait implementation's
// method, or a file of a language whose overrides follow its class bases.
bool has_dispatch_model(const Graph& graph) {
  for (const auto& [id, file] : graph.files)
    if (spec_or_default(file.language).types.overrides_from_bases) return true;
  return std::any_of(graph.callables.begin(), graph.callables.end(),
                     [](const auto& entry) { return entry.second.trait_impl_target.has_value(); });
}

}  // namespace

Expected<StageResult> dispatch_stage(StageContext& c) {
  StageResult r;
  r.edges = dispatch_fanout(c.graph);
  std::vector<CallEdge> inherit = dispatch_inheritance(c.graph, c.facts);
  r.edges.insert(r.edges.end(), std::make_move_iterator(inherit.begin()), std::make_move_iterator(inherit.end()));
  // Asked for by the user (dead code turns it on by itself) where it can
  // add nothing: said once, rather than a graph that looks the same.
  if (!c.options.dead_code_mode() && r.edges.empty() && !has_dispatch_model(c.graph))
    r.notices.push_back(NoticeEntry::of_text(
        "vux: --dynamic-dispatch added no edges: it follows the class bases of Python and the trait "
        "implementations of Rust, and this run has neither\n"));
  return r;
}

Expected<StageResult> since_stage(StageContext& c) {
  StageResult r;
  if (auto s = apply_changed_code_seeds(c.options, c.graph, c.carry.query_patterns, r.events, r.notices); !s)
    return std::move(s).error();
  return r;
}

bool wants_deadcode_facts(const AnalyzeOptions& o) { return o.dead_code_mode() && !o.report_unreferenced; }

Expected<StageResult> deadcode_facts_stage(StageContext& c) {
  c.carry.deadcode_facts = digest_deadcode_facts(
      c.facts, c.file_audits ? *c.file_audits : empty_value<std::vector<AuditFileRecord>>(), c.pool_loop, &c.roots);
  return StageResult{};
}

Expected<StageResult> deadcode_stage(StageContext& c) {
  const auto& kNoPath = empty_value<std::optional<std::string>>();
  StageResult r;
  const DeadCodeFacts* facts = c.carry.deadcode_facts ? &*c.carry.deadcode_facts : nullptr;
  auto ended = run_deadcode_step(c.options, c.graph,
                                 DeadCodeStepInputs{facts, c.carry.query_patterns, c.config,
                                                    c.config_path ? *c.config_path : kNoPath, c.carry.root_marks},
                                 r.notices);
  if (!ended) return std::move(ended).error();
  c.carry.deadcode_facts.reset();
  r.ends_run = *ended;
  return r;
}

Expected<StageResult> query_stage(StageContext& c) {
  StageResult r;
  if (auto s = apply_query_and_exclusions(c.options, c.carry.query_patterns, c.graph, r.events, r.notices, c.cancel);
      !s)
    return std::move(s).error();
  return r;
}

Expected<StageResult> rollup_stage(StageContext& c) {
  StageResult r;
  if (auto s = apply_rollup(c.options, c.roots, r.events, c.graph, r.notices); !s) return std::move(s).error();
  return r;
}

}  // namespace

std::span<const Stage> analysis_stages() {
  static const Stage stages[] = {
      {.slot = StageSlot::BeforeIntraFile, .name = "resolve::type-hints", .counts_edges = true,
       .run = type_hint_stage},
      {.slot = StageSlot::Links, .name = "frameworks::early-preparation",
       .applies = wants_early_framework_preparation, .run = framework_preparation_stage},
      {.slot = StageSlot::Links, .name = "resolve::cross-file", .span_by_run = true, .counts_edges = true,
       .unresolved_per_file = true, .run = cross_file_stage},
      {.slot = StageSlot::Links, .name = "resolve::ffi", .span_by_run = true, .counts_edges = true, .run = ffi_stage},
      {.slot = StageSlot::Links, .name = "resolve::descriptor", .span_by_run = true, .counts_edges = true,
       .run = descriptor_stage},
      {.slot = StageSlot::Graph, .name = "post::entry-nodes", .applies = wants_entry_nodes, .run = entry_node_stage},
      {.slot = StageSlot::Graph, .name = "resolve::dispatch", .span_by_run = true, .applies = wants_dispatch,
       .run = dispatch_stage},
      {.slot = StageSlot::Graph, .name = "post::deadcode-facts", .applies = wants_deadcode_facts,
       .run = deadcode_facts_stage},
      {.slot = StageSlot::Selection, .name = "post::since", .run = since_stage},
      {.slot = StageSlot::Selection, .name = "post::deadcode", .run = deadcode_stage},
      {.slot = StageSlot::Selection, .name = "post::query", .run = query_stage},
      {.slot = StageSlot::Selection, .name = "post::rollup", .run = rollup_stage},
  };
  return stages;
}

void count_confidences(ConfidenceHistogram& histogram, std::span<const CallEdge> edges) {
  for (const CallEdge& e : edges) {
    switch (e.confidence) {
      case Confidence::High: ++histogram.high; break;
      case Confidence::Medium: ++histogram.medium; break;
      case Confidence::Low: ++histogram.low; break;
    }
  }
}

void merge_stage_result(const Stage& stage, StageResult&& result, Graph& graph, StageSink& sink) {
  RunMetrics& metrics = sink.metrics;
  if (stage.counts_edges) {
    count_confidences(metrics, result.edges);
    metrics.edges += result.edges.size();
    // A per-file stage hands over a part per file: they are counted side by side.
    std::vector<ConfidenceHistogram> part_counts(result.edge_parts.size());
    parallel_for(result.edge_parts.size(),
                 [&](size_t i) { count_confidences(part_counts[i], result.edge_parts[i]); });
    for (size_t i = 0; i < result.edge_parts.size(); ++i) {
      add_confidences(metrics.confidence_histogram, part_counts[i]);
      metrics.edges += result.edge_parts[i].size();
    }
  }
  append_moved(graph.edges, std::move(result.edges), parallel_for);
  append_parts(graph.edges, result.edge_parts.size(),
               [&](size_t i) -> std::vector<CallEdge>& { return result.edge_parts[i]; }, parallel_for);

  // The unresolved records: the list, then its parts, read as one sequence.
  std::vector<std::span<const AuditUnresolvedCall>> lists;
  lists.emplace_back(result.unresolved);
  for (const auto& part : result.unresolved_parts) lists.emplace_back(part);
  size_t unresolved = 0;
  for (const auto& list : lists) unresolved += list.size();

  // The pending records, one file per entry, follow as one more list of runs.
  std::vector<std::pair<uint64_t, size_t>> pending_runs;
  pending_runs.reserve(result.unresolved_pending.size());
  for (const FilePendingUnresolved& p : result.unresolved_pending) {
    if (p.records.empty()) continue;
    pending_runs.emplace_back(p.file.value, p.records.size());
    unresolved += p.records.size();
  }

  if (stage.unresolved_per_file) {
    // The records come in runs of one file: the runs are found side by side,
    // then each run's language is looked up once.
    std::vector<std::vector<std::pair<uint64_t, size_t>>> runs(lists.size());
    parallel_for(lists.size(), [&](size_t i) {
      for_each_file_run(lists[i], 0, lists[i].size(),
                        [&](uint64_t file, size_t begin, size_t end) { runs[i].emplace_back(file, end - begin); });
    });
    runs.push_back(std::move(pending_runs));
    for (const auto& list_runs : runs) {
      for (const auto& [file, count] : list_runs) {
        if (auto f = graph.files.find(FileId{file}); f != graph.files.end()) {
          // Only a language that already has an entry counts; none is made here.
          if (auto lm = metrics.by_language.find(f->second.language); lm != metrics.by_language.end())
            lm.value().unresolved += count;
        }
      }
    }
  }
  const size_t unresolved_begin = graph.unresolved.size();
  metrics.unresolved_calls += unresolved;
  append_moved(graph.unresolved, std::move(result.unresolved), parallel_for);
  append_parts(graph.unresolved, result.unresolved_parts.size(),
               [&](size_t i) -> std::vector<AuditUnresolvedCall>& { return result.unresolved_parts[i]; },
               parallel_for);
  if (!result.unresolved_pending.empty()) {
    const std::vector<FilePendingUnresolved>& pending = result.unresolved_pending;
    std::vector<size_t> at(pending.size() + 1);
    at[0] = graph.unresolved.size();
    for (size_t i = 0; i < pending.size(); ++i) at[i + 1] = at[i] + pending[i].records.size();
    grow_to(graph.unresolved, at.back(), parallel_for);
    parallel_for(pending.size(),
                 [&](size_t i) { make_unresolved_records(pending[i], graph.unresolved.data() + at[i]); });
  }
  if (stage.unresolved_per_file && graph.unresolved.size() > unresolved_begin)
    sink.per_file_unresolved.push_back({unresolved_begin, graph.unresolved.size()});

  sink.notices.insert(sink.notices.end(), std::make_move_iterator(result.notices.begin()),
                      std::make_move_iterator(result.notices.end()));
  sink.trail.insert(sink.trail.end(), std::make_move_iterator(result.events.begin()),
                    std::make_move_iterator(result.events.end()));
}

namespace {

// "merging 1200 edges into a graph of 5600": what a stage's result adds,
// in the words it gave, else by its edge count.
std::string merge_words(const StageResult& result, const Graph& graph) {
  size_t edges = result.edges.size();
  for (const auto& part : result.edge_parts) edges += part.size();
  std::string words = "merging " + std::to_string(edges) + " edges into a graph of " + std::to_string(graph.edges.size());
  if (!result.building.empty()) words += ", " + result.building;
  return words;
}

}  // namespace

Expected<bool> run_stage_slot(std::span<const Stage> stages, StageSlot slot, StageContext& context,
                              StageSink& sink) {
  for (const Stage& stage : stages) {
    if (stage.slot != slot) continue;
    if (stage.applies != nullptr && !stage.applies(context.options)) continue;
    bool ends_run = false;
    // What the failure words name when the stage's result runs out of memory
    // being merged: what it is made of, or its size.
    std::string merging;
    try {
      std::optional<PhaseSpan> span;
      if (stage.span_by_run) span.emplace(phase_span(stage.name));
      Expected<StageResult> result = stage.run(context);
      span.reset();
      if (!result) return std::move(result).error();
      ends_run = result->ends_run;
      merging = merge_words(*result, context.graph);
      PhaseSpan merge = phase_span("stage::merge");
      merge_stage_result(stage, std::move(*result), context.graph, sink);
    } catch (const std::bad_alloc& failure) {
      return out_of_memory_in(stage.name, failure, merging);
    }
    if (sink.cancel && sink.cancel->load(std::memory_order_relaxed)) return Error("analysis cancelled");
    if (ends_run) return true;
  }
  return false;
}

}  // namespace vux
