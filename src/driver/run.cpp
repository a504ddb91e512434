// One analysis, step by step. Each step is a call; the order is the
// contract. The stages after the graph build are rows of one list
// (driver/stage.h), called slot by slot at their points of the order, and
// every stage keeps its row even while it does nothing yet.
#include "driver/run.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <set>
#include <system_error>
#include <thread>

#include "core/append.h"
#include "core/file_read.h"
#include "core/memory_room.h"
#include "core/out_of_memory.h"
#include "core/path_probe.h"
#include "core/profile.h"
#include "core/shown_name.h"
#include "core/version.h"
#include "driver/audit.h"
#include "driver/config.h"
#include "driver/file_job.h"
#include "driver/declaration_pairing.h"
#include "driver/graph_build.h"
#include "driver/memory_gate.h"
#include "driver/pool.h"
#include "driver/post.h"
#include "driver/stage.h"
#include "driver/summary.h"
#include "lang/language.h"
#include "lang/plugin.h"
#include "resolve/frameworks/coverage.h"
#include "resolve/intra_file.h"
#include "walk/walk.h"

namespace vux {

namespace {

double elapsed_ms(uint64_t start_ns, uint64_t end_ns) {
  return end_ns >= start_ns ? static_cast<double>(end_ns - start_ns) / 1e9 * 1000.0 : 0.0;
}

std::vector<std::string> process_arguments() {
  std::vector<std::string> args;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(utf8_lossy(arg));
  return args;
}

Status check_inputs(const std::vector<std::string>& paths) {
  if (paths.empty()) return Error("no input paths given");
  for (const auto& p : paths) {
    struct stat st;
    if (::stat(p.c_str(), &st) == 0) continue;
    // A link that leads round in circles, or a directory that cannot be
    // searched, exists: the system's cause says what is wrong with it.
    if (errno == ENOENT || errno == ENOTDIR) return Error("input path does not exist: " + shown_name(p));
    return Error(std::strerror(errno)).context("input path " + shown_name(p));
  }
  return ok();
}

// The working copy: dead-code mode forces the flags it depends on.
AnalyzeOptions working_options(const AnalyzeOptions& options) {
  AnalyzeOptions o = clone_options(options);
  if (o.dead_code_mode()) {
    o.include_external = false;
    o.include_stdlib = false;
    o.dynamic_dispatch = true;
    o.reference_edges = true;
  }
  return o;
}

// The order in which the per-file steps of resolution take the files: most
// call sites and callables first, ties in file order.
std::vector<uint32_t> busiest_files_first(const std::vector<FileFacts>& facts) {
  std::vector<uint32_t> order(facts.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  auto work = [&](uint32_t i) { return facts[i].calls.size() + facts[i].callables.size(); };
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return work(a) > work(b); });
  return order;
}

struct ResolutionState {
  // File id → index into the file audits.
  std::unordered_map<uint64_t, size_t> audit_index;
  // Per file audit: how many of its first unresolved records are the file's
  // own share of the run's list. They stay in the audit alone until the list
  // is put together, rather than being held twice.
  std::vector<size_t> own_unresolved;
  // The per-file stages' records in the run's list (they count with their
  // file's audit record).
  std::vector<UnresolvedRange> per_file_unresolved;
};

// Type propagation and intra-file resolution, file by file, and their
// merge. A file's resolution reads nothing of another file but the tables
// built before (callable ids, project names, the type-hint indexes), so
// each file is typed and then resolved in one task, while its sites are
// still in the cache. That task also hands its unresolved records to the
// file's audit record (a stage result would hold them twice) and counts
// its edges; the edges then go straight to their slots in the graph on the
// pool, and the counts are joined in file order. The carry holds the
// enclosing callables of each file's sites and the type-hint indexes,
// which are freed here.
void resolve_intra_files(Graph& graph, BuiltGraph& built, const AnalyzeOptions& o, RunMetrics& metrics,
                         ResolutionState& state, StageCarry& carry, const ForEachIndex& file_loop) {
  const std::vector<std::vector<uint32_t>>& enclosing = carry.enclosing;
  // The table copies the names: each file's part is freed by its own task
  // below rather than in a loop of its own before them.
  PhaseSpan names_span = phase_span("resolve::intra-class-names");
  KnownNames class_like(built.class_like, parallel_for);
  names_span.stop();

  // What the merge needs of each file once its lists have gone.
  struct FileTally {
    const std::string* language = nullptr;
    size_t edges = 0, unresolved = 0, stdlib = 0, external = 0;
    ConfidenceHistogram confidences;
  };
  const size_t files = built.facts.size();
  std::vector<IntraFileResult> intra(files);
  std::vector<FileTally> tallies(files);
  state.own_unresolved.assign(built.file_audits.size(), 0);
  {
    PhaseSpan span = phase_span("resolve::intra-file-parallel");
    file_loop(files, [&](size_t i) {
      FileFacts& f = built.facts[i];
      if (i < built.class_like.size()) built.class_like[i] = KnownNames::Part();
      const std::vector<uint32_t>* own_enclosing = i < enclosing.size() ? &enclosing[i] : nullptr;
      propagate_types(f, carry.type_hints, own_enclosing);
      IntraFileResult& r = intra[i];
      r = resolve_file_intra_job(f, built.callable_ids, o.fanout_cap, class_like, own_enclosing);
      FileTally& t = tallies[i];
      t.language = &f.language;
      t.edges = r.edges.size();
      t.unresolved = r.unresolved.size();
      t.stdlib = r.stdlib.size();
      t.external = r.external.size();
      count_confidences(t.confidences, r.edges);
      // Every file has an audit record of its own (file ids are unique), so
      // the tasks write to distinct records and slots.
      if (auto it = state.audit_index.find(r.file.value); it != state.audit_index.end()) {
        AuditFileRecord& a = built.file_audits[it->second];
        state.own_unresolved[it->second] = r.unresolved.size();
        a.unresolved_calls = std::move(r.unresolved);
        a.stdlib_calls = std::move(r.stdlib);
        a.external_calls = std::move(r.external);
      }
    });
  }
  PhaseSpan merge_span = phase_span("resolve::intra-merge");
  built.class_like.clear();
  // Every later step reads the rewritten receivers, none the indexes: an
  // idle worker frees them. A single worker frees them here, rather than
  // keeping them to the end of the run.
  if (WorkerPool* pool = WorkerPool::current(); pool != nullptr && pool->size() > 1) {
    auto indexes = std::make_shared<TypeHintIndexes>(std::move(carry.type_hints));
    carry.type_hints = TypeHintIndexes{};
    std::vector<std::function<void()>> task{[indexes] { *indexes = TypeHintIndexes{}; }};
    carry.late_releases.push_back(std::make_unique<BackgroundTasks>(std::move(task)));
  } else {
    carry.type_hints = TypeHintIndexes{};
  }
  // Every file's edges get their slots in file order first, then are moved
  // there on the pool; the emptied lists are freed there too, rather than
  // one after another once the merge is done.
  std::vector<size_t> edges_at(files);
  size_t edges_end = graph.edges.size();
  for (size_t i = 0; i < files; ++i) {
    edges_at[i] = edges_end;
    edges_end += tallies[i].edges;
  }
  size_t intra_edges_begin = graph.edges.size();
  grow_to(graph.edges, edges_end, parallel_for);
  parallel_for(files, [&](size_t i) {
    std::vector<CallEdge>& edges = intra[i].edges;
    std::move(edges.begin(), edges.end(), graph.edges.begin() + static_cast<std::ptrdiff_t>(edges_at[i]));
    std::vector<CallEdge>().swap(edges);
  });
  metrics.edges += edges_end - intra_edges_begin;
  // The counts, joined in file order; consecutive files mostly share a
  // language, whose entry is then looked up once.
  LanguageMetrics* lm = nullptr;
  const std::string* lm_language = nullptr;
  for (const FileTally& t : tallies) {
    add_confidences(metrics.confidence_histogram, t.confidences);
    if (lm_language == nullptr || *lm_language != *t.language) {
      lm = &metrics.by_language[*t.language];
      lm_language = t.language;
    }
    lm->edges += t.edges;
    lm->unresolved += t.unresolved;
    lm->stdlib += t.stdlib;
    lm->external += t.external;
    metrics.unresolved_calls += t.unresolved;
    metrics.stdlib_calls += t.stdlib;
    metrics.external_calls += t.external;
  }
}

// The audit record of every analysed file, in file order, then one event
// per file the walk rejected, in walk order; the rejected files are counted
// per kind (in order of first appearance, which is the order of the
// metrics entries). The events are made on the pool into their slots.
void append_file_events(AuditTrail& trail, std::vector<AuditFileRecord>& audits, std::vector<SkippedFile>& skipped,
                        RunMetrics& metrics) {
  const size_t audits_at = trail.size();
  const size_t skipped_at = audits_at + audits.size();
  grow_to(trail, skipped_at + skipped.size(), parallel_for);
  for_each_range(audits.size(), 64, parallel_for, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i)
      trail[audits_at + i] = FileAuditEvent{std::make_unique<AuditFileRecord>(std::move(audits[i]))};
  });
  audits.clear();
  // A big tree rejects tens of thousands of files: each chunk counts its
  // own kinds, and the counts are joined in chunk order.
  constexpr size_t kChunk = 4096;
  using KindCounts = std::vector<std::pair<SkipReason::Kind, uint64_t>>;
  std::vector<KindCounts> chunk_counts((skipped.size() + kChunk - 1) / kChunk);
  for_each_range(skipped.size(), kChunk, parallel_for, [&](size_t begin, size_t end) {
    KindCounts& counts = chunk_counts[begin / kChunk];
    for (size_t i = begin; i < end; ++i) {
      SkippedFile& s = skipped[i];
      auto seen = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == s.reason.kind; });
      if (seen == counts.end()) counts.emplace_back(s.reason.kind, 1);
      else ++seen->second;
      trail[skipped_at + i] = FileSkippedEvent{std::move(s.reason), std::move(s.path)};
    }
  });
  KindCounts by_kind;
  for (const KindCounts& counts : chunk_counts)
    for (const auto& [kind, n] : counts) {
      auto seen = std::find_if(by_kind.begin(), by_kind.end(), [&](const auto& c) { return c.first == kind; });
      if (seen == by_kind.end()) by_kind.emplace_back(kind, n);
      else seen->second += n;
    }
  // A file that failed is counted as failed whether the walk or the file's
  // own job met the failure first (a file that vanishes meets either).
  for (const auto& [kind, count] : by_kind) {
    metrics.by_language["skip:" + std::string(to_text(kind))].files += count;
    (kind == SkipReason::Kind::ParseError ? metrics.files_errored : metrics.files_skipped) += count;
  }
  skipped.clear();
}

// "(3 builtin, 1 binary, 1 minified)": count descending, then name.
std::string skip_part(const std::map<std::string, uint64_t>& by_kind) {
  if (by_kind.empty()) return {};
  std::vector<std::pair<std::string, uint64_t>> pairs(by_kind.begin(), by_kind.end());
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string out = " (";
  auto phrases = count_phrases(pairs);
  for (size_t i = 0; i < phrases.size(); ++i) out += (i ? ", " : "") + phrases[i];
  return out + ")";
}

std::string format_ms(double ms) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", ms);
  return buf;
}

// "350 MiB"
std::string mib(uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// The failure of a run whose files ran short of memory while other runs or
// renderings of the process held it: the host runs it again alone.
std::string short_beside_others_text(uint64_t budget) {
  return "out of memory in run::per-file, beside other analyses, with the run's memory budget of " + mib(budget);
}

// "vux: 1 file(s) skipped as too large for the run's memory budget of
// 350 MiB:", a line per file (the first kNamed of them and a count of the
// rest), and how the budget is raised; none when no file was.
std::optional<std::string> too_large_for_memory_notice(const AuditTrail& trail, uint64_t budget) {
  constexpr size_t kNamed = 20;
  std::string lines;
  size_t count = 0;
  for (const auto& ev : trail) {
    const auto* s = std::get_if<FileSkippedEvent>(&ev);
    if (s == nullptr || s->reason.kind != SkipReason::Kind::TooLargeForMemory) continue;
    if (++count <= kNamed) lines += "  " + shown_name(s->path) + ": " + s->reason.text + "\n";
  }
  if (count == 0) return std::nullopt;
  if (count > kNamed) lines += "  \xe2\x80\xa6 and " + std::to_string(count - kNamed) + " more\n";
  return "vux: " + std::to_string(count) + " file(s) skipped as too large for the run's memory budget of " +
         mib(budget) + ":\n" + lines +
         "  the budget is half the memory the process could have when the analysis started: a higher "
         "address-space limit (ulimit -v), a larger memory limit of its control group or more free memory "
         "raises it\n";
}

// The files that waited for the memory budget, and how long in all, for
// the timings: a wait under a millisecond is the gate's own lock.
void count_memory_wait(uint64_t waited_ns) {
  constexpr uint64_t kNoticeableNs = 1'000'000;
  if (waited_ns < kNoticeableNs) return;
  phase_count("parse::memory-waits", 1);
  phase_count("parse::memory-wait-ms", waited_ns / 1'000'000);
}

// Why a file the run meant to analyse was not: its skip's own words, or
// nothing for a file the run chose to leave out (ignored, another language,
// not source).
std::optional<std::string> not_analyzed_cause(const SkipReason& reason) {
  switch (reason.kind) {
    case SkipReason::Kind::ParseError:
    case SkipReason::Kind::NotRegularFile: return reason.text;
    case SkipReason::Kind::Binary:  // without a cause when no language would read it
      return reason.text.empty() ? std::nullopt : std::optional<std::string>(reason.text);
    case SkipReason::Kind::TooLarge: return "larger than " + std::to_string(kMaxNamedFileSize) + " bytes";
    case SkipReason::Kind::TooDeep: return "syntax tree deeper than " + std::to_string(reason.a);
    case SkipReason::Kind::LongLine:
      return "a line of " + std::to_string(reason.b) + " bytes, longer than " + std::to_string(reason.a);
    default: return std::nullopt;
  }
}

// "vux: 2 file(s) not analyzed:" and a line per file with its cause, the
// first kNamed of them and a count of the rest; none when every file the
// run meant to analyse was.
std::optional<std::string> not_analyzed_notice(const AuditTrail& trail) {
  constexpr size_t kNamed = 20;
  std::string lines;
  size_t count = 0;
  for (const auto& ev : trail) {
    const auto* s = std::get_if<FileSkippedEvent>(&ev);
    if (s == nullptr) continue;
    std::optional<std::string> cause = not_analyzed_cause(s->reason);
    if (!cause) continue;
    // A cause may quote the path (an error of the system's).
    if (++count <= kNamed) lines += "  " + shown_name(s->path) + ": " + shown_name(*cause) + "\n";
  }
  if (count == 0) return std::nullopt;
  if (count > kNamed) lines += "  \xe2\x80\xa6 and " + std::to_string(count - kNamed) + " more\n";
  return "vux: " + std::to_string(count) + " file(s) not analyzed:\n" + lines;
}

void closing_notices(const AnalyzeOptions& o, const AuditTrail& trail, const RunMetrics& m,
                     uint64_t cross_file_edges, const FrameworkCoverage& coverage, uint64_t memory_budget,
                     std::vector<NoticeEntry>& notices) {
  notices.push_back(NoticeEntry::of_marker(0));
  notices.push_back(NoticeEntry::of_marker(5));

  // Counted by kind first: a big tree rejects tens of thousands of files.
  // (The kinds are a byte: every value has a slot.)
  constexpr size_t kKinds = 256;
  static_assert(sizeof(SkipReason::Kind) == 1);
  std::array<uint64_t, kKinds> per_kind{};
  std::map<std::string, uint64_t> by_language;
  for (const auto& ev : trail) {
    if (const auto* s = std::get_if<FileSkippedEvent>(&ev)) {
      ++per_kind[static_cast<size_t>(s->reason.kind)];
      if (s->reason.kind == SkipReason::Kind::LanguageFilter) ++by_language[s->reason.text];
    }
  }
  std::map<std::string, uint64_t> by_kind;
  for (size_t k = 0; k < kKinds; ++k)
    if (per_kind[k] != 0) by_kind[std::string(to_text(static_cast<SkipReason::Kind>(k)))] += per_kind[k];
  notices.push_back(NoticeEntry::of_text(
      "vux: " + std::to_string(m.files_discovered) + " files, " + std::to_string(m.files_analyzed) +
      " analyzed, " + std::to_string(m.files_skipped + m.files_errored) + " skipped" + skip_part(by_kind) + "; " +
      std::to_string(m.callables) + " callables, " + std::to_string(m.edges) + " edges (" +
      std::to_string(cross_file_edges) + " cross-file), " + std::to_string(m.unresolved_calls) +
      " unresolved, " + std::to_string(m.stdlib_calls) + " stdlib, " +
      std::to_string(m.external_calls) + " external (" + format_ms(m.wall_ms) + " ms)\n"));
  if (std::optional<std::string> skipped = not_analyzed_notice(trail))
    notices.push_back(NoticeEntry::of_text(std::move(*skipped)));
  if (std::optional<std::string> too_large = too_large_for_memory_notice(trail, memory_budget))
    notices.push_back(NoticeEntry::of_text(std::move(*too_large)));

  if (!o.no_entry_nodes) {
    if (o.framework_coverage || !coverage.rows.empty() || !coverage.unbound.empty())
      notices.push_back(NoticeEntry::of_text("\n" + format_framework_coverage(coverage, o.framework_coverage)));
    if (coverage.minted != 0 || coverage.root_marked != 0)
      notices.push_back(NoticeEntry::of_text(
          "vux: framework entries: " + std::to_string(coverage.minted) + " node(s) minted, " +
          std::to_string(coverage.root_marked) + " root-marked only \xe2\x80\x94 INFERRED, not observed\n"));
  }

  std::vector<std::pair<std::string, uint64_t>> langs(by_language.begin(), by_language.end());
  std::stable_sort(langs.begin(), langs.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  // The suggestion echoes the caller's list: each id once, and cut as every
  // echoed text is, so that a list repeated thousands of times cannot make
  // notes of that length.
  std::string joined;
  std::set<std::string_view> echoed;
  for (const std::string& id : o.lang)
    if (echoed.insert(id).second) joined += (joined.empty() ? "" : ",") + id;
  joined = excerpt(joined);
  for (const auto& [language, count] : langs) {
    std::string suggestion = o.lang.empty() ? "--lang " + language : "--lang " + joined + "," + language;
    notices.push_back(NoticeEntry::of_text("note: " + std::to_string(count) + " file(s) detected as '" +
                                           language + "' were excluded by --lang; pass `" + suggestion +
                                           "` to include them\n"));
  }
}

// One analysis, its steps in the order of `run`: each step takes what the
// steps before it left in the members and leaves its own there. The members
// are declared in the order they come to life, so that they go in reverse
// (the carry's background tasks end before the facts they free go).
class AnalysisRun {
 public:
  AnalysisRun(const AnalyzeOptions& options, uint64_t jobs, const std::atomic<bool>* cancel, RunProgress* progress,
              std::shared_ptr<MemoryGate> gate, bool walk_thread, std::function<bool()> rivals)
      : options_(options),
        cancel_(cancel),
        shown_(progress ? *progress : unwatched_),
        gate_(std::move(gate)),
        walk_thread_(walk_thread),
        rivals_(std::move(rivals)) {
    out_.jobs = jobs;
  }

  Expected<AnalysisOutput> run() {
    if (auto s = set_up(); !s) return std::move(s).error();
    if (auto s = analyze_files(); !s) return std::move(s).error();
    // A file that runs out of memory costs that file alone; past the files,
    // the run has nothing to give up but itself, and says where it stood.
    try {
      return graph_steps();
    } catch (const std::bad_alloc& failure) {
      return out_of_memory_in(stretch_name_, failure, graph_size());
    }
  }

 private:
  Expected<AnalysisOutput> graph_steps() {
    start_bookkeeping();
    pair_declarations();
    if (auto s = build_and_resolve(); !s) return std::move(s).error();
    if (auto s = finish_graph(); !s) return std::move(s).error();
    tally_and_release_facts();
    auto ended = select();
    if (!ended) return std::move(ended).error();
    if (cancelled()) return cancelled_error();
    return hand_over(*ended);
  }

  // "with 12 files, 340 callables and 5600 edges": the size the graph had
  // reached, which allocates nothing it cannot do without.
  std::string graph_size() const {
    try {
      return "with " + std::to_string(outcomes_.size()) + " files, " + std::to_string(graph_.callables.size()) +
             " callables and " + std::to_string(graph_.edges.size()) + " edges";
    } catch (const std::bad_alloc&) {
      return {};
    }
  }

  bool cancelled() const { return cancel_ && cancel_->load(std::memory_order_relaxed); }
  static Error cancelled_error() { return Error("analysis cancelled"); }

  // The run's stretches, each with a span of its own, one after the other,
  // so that the profile accounts for the whole run. Some stretches also
  // begin one of the few coarse stages that a progress display names.
  void stretch(const char* name, const char* stage = nullptr) {
    stretch_name_ = name;
    stretch_span_.reset();
    stretch_span_.emplace(phase_span(name));
    if (stage) shown_.enter(stage);
  }

  Status set_up() {
    if (auto s = check_inputs(options_.paths); !s) return s;
    o_ = working_options(options_);
    auto loaded = read_deadcode_config(o_.paths, o_.roots);
    if (!loaded) return std::move(loaded).error();
    loaded_ = std::move(*loaded);
    fallback_ = fallback_registrar_set(loaded_.config);
    if (o_.phase_timings) phase_timing_enabled = true;
    run_start_ = monotonic_ns();
    stretch_span_.emplace(phase_span("run::setup"));
    return ok();
  }

  // The walk, and every file it accepts through the per-file job.
  Status analyze_files();

  // Files lost for lack of memory while others were parsed beside them are
  // tried again once every other file is done, one at a time: whether a
  // file is in the graph never depends on the worker count or on what ran
  // beside it. One that still cannot be held while other runs of the
  // process are under way fails the run, which the host runs again alone.
  // Alone, one that needs more than files of its size do is skipped as too
  // large for memory; an ordinary file that cannot be held fails the run,
  // naming the budget.
  Status retry_files_short_of_memory(const FileJobInputs& inputs, MemoryGate& gate);

  // Ignore files the walk could not use, in notices; a binary file keeps
  // its cause (and so is named as not analysed) only if a language would
  // have read it.
  void name_walk_problems(WalkOutput& walk) {
    for (const std::string& problem : walk.ignore_problems)
      notices_.push_back(NoticeEntry::of_text("vux: " + shown_name(problem) + "\n"));
    for (SkippedFile& s : walk.skipped)
      if (s.reason.kind == SkipReason::Kind::Binary && !meant_to_analyze(s.path, registry_, o_.lang))
        s.reason.text.clear();
  }

  // The trail's header and the first counts, once the walk is over.
  void start_bookkeeping() {
    WalkOutput& walk = **walked_;
    // Up to two events per candidate (seen, then skipped or audited), one per
    // rejected file, and a few for the run itself.
    trail_.reserve(2 * walk.files.size() + walk.skipped.size() + 8);
    trail_.emplace_back(RunHeaderEvent{std::string(kVuxVersion), process_arguments()});
    metrics_.files_discovered = walk.files.size() + walk.skipped.size();
    metrics_.phases.walk_ms = elapsed_ms(walk_start_, walk_end_);
    per_file_start_ = walk_end_;
    // Per file with facts, in the order the graph build lists the facts: the
    // thread that made them, which frees them at the end.
    for (size_t oi = 0; oi < outcomes_.size(); ++oi)
      if (const auto* a = std::get_if<AnalyzedFile>(&outcomes_[oi]); a && a->facts)
        facts_parser_.push_back(pending_[oi].parser);
    pending_.clear();
  }

  void pair_declarations() {
    std::vector<FileFacts*> c_family;
    std::vector<size_t> c_family_outcome;
    for (size_t oi = 0; oi < outcomes_.size(); ++oi)
      if (auto* a = std::get_if<AnalyzedFile>(&outcomes_[oi]); a && a->facts) {
        const LanguageSpec* spec = language_spec(a->language);
        if (spec == nullptr || !spec->pairs_declarations) continue;
        c_family.push_back(&*a->facts);
        c_family_outcome.push_back(oi);
      }
    std::vector<size_t> changed = link_cpp_declarations(c_family);
    // The prepared records were made from the callables as the walkers left
    // them (and borrow their texts): a file the pairing changed needs new ones.
    parallel_for(changed.size(), [&](size_t i) {
      size_t oi = c_family_outcome[changed[i]];
      prep_[oi] = prepare_file(std::get<AnalyzedFile>(outcomes_[oi]), roots_);
    });
  }

  // The graph build, then resolution in its fixed order (the stages before
  // and after intra-file resolution).
  Status build_and_resolve();

  // Reconcile, the exit nodes and the graph stages.
  Status finish_graph() {
    stretch("tail::reconcile", "post-process");
    reconciled_ = reconcile_run(graph_, built_.file_audits, metrics_, resolution_.own_unresolved,
                                resolution_.per_file_unresolved);
    stretch("tail::exit-nodes");
    if (o_.include_external || o_.include_stdlib)
      add_exit_nodes(graph_, built_.file_audits, o_.include_external, o_.include_stdlib, alloc_);
    stretch("tail::graph-stages");
    if (auto s = run_stage_slot(stages_, StageSlot::Graph, *stage_context_, *sink_); !s) return std::move(s).error();
    if (cancelled()) return cancelled_error();
    return ok();
  }

  // The counts, the unresolved summary and the file events; the facts go to
  // idle workers to be freed meanwhile.
  void tally_and_release_facts();

  // The run's closing events, then the selecting stages on the de-duplicated
  // graph; true when one of them ended the run.
  Expected<bool> select() {
    stretch("tail::run-events");
    if (!o_.no_entry_nodes) trail_.emplace_back(FrameworkCoverageEvent{carry_.coverage});
    if (!summary_.empty()) {
      notices_.push_back(NoticeEntry::of_text(unresolved_notice(summary_)));
      trail_.emplace_back(UnresolvedSummaryEvent{std::move(summary_)});
    }
    trail_.emplace_back(MetricsSnapshotEvent{std::make_unique<RunMetrics>(metrics_)});
    graph_.metrics = metrics_;

    if (cancelled()) return cancelled_error();
    stretch("tail::selection", "select");
    carry_.query_patterns = o_.filter;
    return run_stage_slot(stages_, StageSlot::Selection, *stage_context_, *sink_);
  }

  AnalysisOutput hand_over(bool ended) {
    stretch("tail::closing-notices");
    if (!ended)
      closing_notices(o_, trail_, metrics_, cross_file_edges_, carry_.coverage, gate_ ? gate_->budget() : 0, notices_);

    stretch("tail::release");
    // The audit records in the trail are large too (a reference per callable
    // and every call that left the tree), and a big tree leaves tens of
    // thousands of file events, each with its path: they all go on the pool
    // as well, and only empty events are left to free here.
    for_each_range(trail_.size(), 256, parallel_for, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) trail_[i].emplace<RunHeaderEvent>();
    });

    // The walk's list of files is freed here, within the run's spans.
    (*walked_)->files = {};
    carry_.late_releases.clear();  // waits for them

    out_.graph = std::move(graph_);
    out_.metrics = std::move(metrics_);
    out_.cross_file_edges = cross_file_edges_;
    out_.notices = std::move(notices_);
    return std::move(out_);
  }

  // What the walk hands the per-file job: one per accepted file.
  struct PendingFile {
    std::string path;
    uint64_t size = 0;
    std::optional<std::string> head;  // the walk's read of the file's start
    FileOutcome* outcome = nullptr;
    FilePrep* prep = nullptr;
    std::thread::id parser;  // the thread that analysed it, and so made its facts
  };

  const AnalyzeOptions& options_;
  const std::atomic<bool>* cancel_;
  RunProgress unwatched_;
  RunProgress& shown_;
  AnalysisOutput out_;
  std::vector<NoticeEntry> notices_;
  AnalyzeOptions o_;
  LoadedConfig loaded_;
  StringSet fallback_;
  uint64_t run_start_ = 0;
  const char* stretch_name_ = "run::setup";
  std::optional<PhaseSpan> stretch_span_;

  PluginRegistry registry_;
  PathProbeCache path_probes_;
  ExtractContext context_;
  std::shared_ptr<MemoryGate> gate_;
  bool walk_thread_ = true;
  std::function<bool()> rivals_;
  // Each file's outcome lands in its walk-order slot, where the graph build
  // reads it: the walk only ever appends to these lists, which leaves the
  // slots the workers hold in place.
  std::deque<FileOutcome> outcomes_;
  std::deque<FilePrep> prep_;
  InputRoots roots_;
  std::deque<PendingFile> pending_;
  std::optional<Expected<WalkOutput>> walked_;
  uint64_t walk_start_ = 0, walk_end_ = 0;

  AuditTrail trail_;
  RunMetrics metrics_;
  uint64_t per_file_start_ = 0;
  std::vector<std::thread::id> facts_parser_;

  Graph graph_;
  StableIdAllocator alloc_;
  BuiltGraph built_;
  ResolutionState resolution_;
  std::vector<uint32_t> busiest_first_;
  ForEachIndex pool_loop_ = parallel_for;
  ForEachIndex file_loop_;
  StageCarry carry_;
  std::optional<StageContext> stage_context_;
  std::span<const Stage> stages_;
  std::optional<StageSink> sink_;
  ReconcileMarks reconciled_;
  uint64_t cross_file_edges_ = 0;
  std::vector<UnresolvedModuleBucket> summary_;
};

Status AnalysisRun::analyze_files() {
  registry_ = all_plugins();
  // The names every file uses: only the dead-code analysis reads them.
  const bool name_uses = o_.dead_code_mode() && !o_.report_unreferenced;
  context_ = ExtractContext{&fallback_, {}, o_.dead_code_mode(), &path_probes_, name_uses};
  FileJobInputs inputs{&registry_, &o_.lang, &context_, cancel_};
  // Measured once, so that every file of the run has the same limits
  // whatever the number of workers and the order they run in.
  if (!gate_) gate_ = std::make_shared<MemoryGate>(run_memory_budget(process_memory_room()));
  MemoryGate& gate = *gate_;
  inputs.memory_cap_bytes = gate.budget();

  // Files are analysed while the walk goes on: idle workers take each file
  // as the walk accepts it, and once the walk is over the files still
  // waiting go largest first, so that no big file starts last and leaves
  // the other workers idle.
  WalkOptions wopts;
  wopts.max_file_size = kMaxNamedFileSize;
  wopts.paths = o_.paths;
  wopts.ignore_file = o_.ignore_file;
  wopts.follow_links = false;
  wopts.skip_minified = o_.skip_minified;
  wopts.stop = cancel_;
  // Inputs that overlap are settled first: the roots that files are keyed
  // under are those the walk takes.
  auto plan = plan_walk(wopts);
  if (!plan) return std::move(plan).error().context("walking input paths");
  roots_ = make_input_roots(plan->paths());
  context_.roots = &roots_;
  StreamedLoop<PendingFile> per_file([&](PendingFile& f) {
    if (cancelled()) return;  // the outcome is never read
    // The estimate for a size the text can only shrink from (a notebook's
    // code is smaller than the notebook); the parse asks for more if it
    // needs it.
    GateShare share(gate);
    const uint64_t asked = phase_timing_enabled ? monotonic_ns() : 0;
    if (!share.enter(file_parse_memory_estimate(f.size, gate.budget()), cancel_)) return;
    if (phase_timing_enabled) count_memory_wait(monotonic_ns() - asked);
    PhaseSpan job_span = phase_span("parse::file-job");
    f.parser = std::this_thread::get_id();
    *f.outcome = analyze_file(f.path, f.size, inputs, f.head ? &*f.head : nullptr, &share);
    if (const auto* file = std::get_if<AnalyzedFile>(f.outcome)) {
      try {
        *f.prep = prepare_file(*file, roots_);
      } catch (const std::bad_alloc&) {
        *f.prep = FilePrep();
        *f.outcome = SkippedOutcome{SkipReason::with_text(SkipReason::Kind::ParseError, kOutOfMemoryExtracting),
                                    f.path, true};
      }
    }
    shown_.files_done.fetch_add(1, std::memory_order_relaxed);
  });

  // The walk has a thread of its own, so that every worker parses from the
  // first file on; it closes the loop when done (or drops what is left
  // when the walk failed), and the files still waiting then go largest first.
  std::exception_ptr walk_failure;
  walk_start_ = monotonic_ns();
  walk_end_ = walk_start_;
  auto walk_all = [&] {
    try {
      walked_.emplace(walk_planned(*plan, wopts, [&](const WalkedFile& f) {
        PendingFile& added = pending_.emplace_back();
        added.path = f.path;
        added.size = f.size;
        added.head = f.head;
        added.outcome = &outcomes_.emplace_back();
        added.prep = &prep_.emplace_back();
        shown_.files_found.fetch_add(1, std::memory_order_relaxed);
        per_file.feed(&added);
      }));
    } catch (...) {
      walk_failure = std::current_exception();
    }
    walk_end_ = monotonic_ns();
    if (walk_failure || !*walked_) {
      per_file.abort();
      return;
    }
    per_file.close([](const PendingFile& a, const PendingFile& b) { return a.size > b.size; });
  };
  stretch("run::per-file", "parse");
  {
    std::thread walker;
    try {
      if (walk_thread_) walker = std::thread(walk_all);
    } catch (const std::system_error&) {
    }
    if (!walker.joinable()) walk_all();  // no thread to spare: walk first, then parse
    struct Joiner {
      std::thread& t;
      ~Joiner() {
        if (t.joinable()) t.join();
      }
    } joiner{walker};
    per_file.join();
  }
  // The walk has told how much work there is: no later step starts more
  // workers than the run has files.
  if (WorkerPool* pool = WorkerPool::current()) pool->limit_to(pending_.size());
  stretch("tail::declaration-pairing");
  if (walk_failure) std::rethrow_exception(walk_failure);
  if (cancelled()) return cancelled_error();
  if (!*walked_) return std::move(*walked_).error().context("walking input paths");
  if (pending_.size() != (*walked_)->files.size()) panic("the walk reported a file count it did not hand over");
  name_walk_problems(**walked_);
  return retry_files_short_of_memory(inputs, gate);
}

Status AnalysisRun::retry_files_short_of_memory(const FileJobInputs& inputs, MemoryGate& gate) {
  const uint64_t budget = gate.budget();
  for (PendingFile& f : pending_) {
    const auto* lost = std::get_if<SkippedOutcome>(f.outcome);
    if (lost == nullptr || !lost->for_memory) continue;
    if (cancelled()) return cancelled_error();
    // Its whole limit, held before it starts: it waits until the parses of
    // the runs beside it leave that much, or until it is alone. Its parse
    // starts from the usual share, so that the share tells how far it grew.
    GateShare share(gate);
    const uint64_t usual = file_parse_memory_estimate(f.size, budget);
    if (!share.enter_ahead(file_parse_memory_limit(f.size, budget), usual, cancel_)) return cancelled_error();
    f.parser = std::this_thread::get_id();
    *f.outcome = analyze_file(f.path, f.size, inputs, f.head ? &*f.head : nullptr, &share);
    if (const auto* file = std::get_if<AnalyzedFile>(f.outcome)) {
      try {
        *f.prep = prepare_file(*file, roots_);
      } catch (const std::bad_alloc&) {
        *f.prep = FilePrep();
        *f.outcome = SkippedOutcome{SkipReason::with_text(SkipReason::Kind::ParseError, kOutOfMemoryExtracting),
                                    f.path, true};
      }
    }
    const auto* still = std::get_if<SkippedOutcome>(f.outcome);
    if (still == nullptr || !still->for_memory) continue;
    // Short again with another run or rendering of the process under way:
    // what they hold decided, so the run makes way and is run again alone.
    if (rivals_ && rivals_()) return Error(short_beside_others_text(budget));
    // Alone, a file that needs more than files of its size do (its parse
    // grew past the usual share, or the usual share of its size fills the
    // whole budget) is one this run cannot hold: the file's loss. An
    // ordinary file that cannot be held means the run cannot hold its
    // files, whichever came first: the budget is named, not that file.
    if (usual < budget && share.held() <= usual)
      return Error("out of memory in run::per-file, files of ordinary size cannot be analysed within the run's "
                   "memory budget of " + mib(budget) + ", even one at a time");
    std::string cause = still->reason.text + " within the run's memory budget of " + mib(budget);
    *f.outcome = SkippedOutcome{SkipReason::with_text(SkipReason::Kind::TooLargeForMemory, std::move(cause)), f.path};
  }
  return ok();
}

Status AnalysisRun::build_and_resolve() {
  stretch("tail::graph-build", "graph");
  built_ = build_graph(outcomes_, prep_, graph_, alloc_, trail_, metrics_);
  if (cancelled()) return cancelled_error();

  stretch("tail::resolution-setup");
  busiest_first_ = busiest_files_first(built_.facts);
  file_loop_ = [this](size_t n, const std::function<void(size_t)>& fn) {
    if (n != busiest_first_.size()) return parallel_for(n, fn);
    parallel_for(n, [&](size_t k) { fn(busiest_first_[k]); });
  };
  carry_.enclosing = std::move(built_.enclosing);
  stage_context_.emplace(
      StageContext{graph_, built_.facts, o_, loaded_.config, roots_, alloc_, pool_loop_, carry_, &file_loop_, cancel_});
  stage_context_->config_path = &loaded_.path;
  stage_context_->file_audits = &built_.file_audits;
  stages_ = analysis_stages();
  {
    // The cross-file index's tables of callables and facts are built on
    // idle workers while type hints and intra-file resolution run.
    carry_.index_build = std::make_unique<CrossFileIndexBuild>(graph_, built_.facts, &roots_);
    std::vector<std::function<void()>> early(carry_.index_build->early_parts());
    for (size_t i = 0; i < early.size(); ++i)
      early[i] = [build = carry_.index_build.get(), i] { build->run_early_part(i); };
    carry_.index_build_tasks = std::make_unique<BackgroundTasks>(std::move(early));
  }
  sink_.emplace(StageSink{metrics_, resolution_.per_file_unresolved, trail_, notices_, cancel_});

  // Resolution in its fixed order; the link clock covers the intra-file part.
  uint64_t link_start = monotonic_ns();
  // An id → audit index keeps the merges linear in the number of files.
  for (size_t i = 0; i < built_.file_audits.size(); ++i)
    resolution_.audit_index.emplace(built_.file_audits[i].file.value, i);
  stretch("tail::type-hints", "resolve");
  if (auto s = run_stage_slot(stages_, StageSlot::BeforeIntraFile, *stage_context_, *sink_); !s)
    return std::move(s).error();
  stretch("tail::intra-file");
  resolve_intra_files(graph_, built_, o_, metrics_, resolution_, carry_, file_loop_);
  metrics_.phases.link_ms = elapsed_ms(link_start, monotonic_ns());
  stretch("tail::links");
  if (auto s = run_stage_slot(stages_, StageSlot::Links, *stage_context_, *sink_); !s) return std::move(s).error();
  stretch("tail::drop-references");
  if (!o_.reference_edges) drop_reference_edges(graph_);
  if (cancelled()) return cancelled_error();
  return ok();
}

void AnalysisRun::tally_and_release_facts() {
  // The same call found twice (by two stages, or by two sites that start
  // at one byte) is one edge: merged before the figures are taken, so that
  // they count the edges the graph holds.
  stretch("tail::dedup-edges");
  dedup_edges(graph_);

  stretch("tail::counts");
  metrics_.callables = graph_.callables.size();
  // The stages' own counts include edges that were dropped or merged since.
  count_graph_edges(graph_, metrics_);
  cross_file_edges_ = count_cross_file_edges(graph_);

  stretch("tail::unresolved-summary");
  summary_ = summarize_unresolved(built_.file_audits, built_.facts, graph_.unresolved, reconciled_.audited,
                                  reconciled_.later_kept);
  // The facts are the run's largest records, and no step from here on reads
  // them: idle workers free them while the run puts its lists together, each
  // the facts its own thread made first, since a block freed by another
  // thread than the one that allocated it costs about twice as much.
  // (`carry_`, declared after `built_`, waits for its tasks before the facts go.)
  carry_.late_releases.push_back(release_by_maker(built_.facts, facts_parser_));
  stretch("tail::assemble-unresolved");
  {
    // The list the assembly replaced (records moved out, or dropped, with
    // their texts) is freed by an idle worker too.
    auto replaced = std::make_shared<std::vector<AuditUnresolvedCall>>(
        assemble_unresolved(graph_, built_.file_audits, resolution_.own_unresolved, reconciled_.later_kept));
    std::vector<std::function<void()>> task{[replaced] { std::vector<AuditUnresolvedCall>().swap(*replaced); }};
    carry_.late_releases.push_back(std::make_unique<BackgroundTasks>(std::move(task)));
  }
  stretch("tail::file-events");
  append_file_events(trail_, built_.file_audits, (*walked_)->skipped, metrics_);

  uint64_t timing_point = monotonic_ns();
  metrics_.wall_ms = elapsed_ms(run_start_, timing_point);
  metrics_.phases.extract_ms = std::max(0.0, elapsed_ms(per_file_start_, timing_point) - metrics_.phases.parse_ms);
}

}  // namespace

Expected<AnalysisOutput> run_analysis(const AnalyzeOptions& options, uint64_t jobs,
                                      const std::atomic<bool>* cancel, RunProgress* progress,
                                      std::shared_ptr<MemoryGate> gate, bool walk_thread,
                                      std::function<bool()> rivals) {
  AnalysisRun run(options, jobs, cancel, progress, std::move(gate), walk_thread, std::move(rivals));
  return run.run();
}

}  // namespace vux
