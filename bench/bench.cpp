// Throughput benchmark: analyses a tree end to end and, in the same process
// with the same worker count, parses the same files with tree-sitter alone.
// Reports files/s, MB/s, MB/s per worker, peak RSS and the ratio of the two.
//
//   vux_bench PATH [--jobs N] [--repeat N] [--analysis-only] [--dynamic-dispatch] [--dead-code]
//             [--rollup BUDGET] [--filter PATTERN [--hops N]] [--stretch-parse-limits N]
//
// --analysis-only skips the bare parse (for profiling the analysis alone);
// otherwise a row per language follows the totals. --dynamic-dispatch runs
// the analysis as `dynamic_dispatch=True` does, --dead-code as
// `dead_code=True` does. --repeat N runs the analysis
// and the bare parse N times, one after the other, and reports the medians:
// on a shared machine the speed of the host drifts from minute to minute,
// and only pairs taken side by side compare the two. VUX_BENCH_PAIRS set in
// the environment lists every pair on stderr. --stretch-parse-limits N
// multiplies each parse's time limit by N, for runs under callgrind, which
// would otherwise stop the parses of large files.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "core/profile.h"
#include "driver/host.h"
#include "driver/pool.h"
#include "driver/select.h"
#include "lang/detect.h"
#include "lang/parser.h"
#include "walk/walk.h"

namespace {

double seconds_since(uint64_t start_ns) { return static_cast<double>(vux::monotonic_ns() - start_ns) / 1e9; }

uint64_t peak_rss_bytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<uint64_t>(u.ru_maxrss) * 1024;
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Input {
  std::string language, text;
};

// Parses the inputs with tree-sitter alone on `workers` threads, in the same
// largest-first schedule as the analysis's per-file jobs.
double bare_parse_seconds(const vux::PluginRegistry& registry, std::vector<const Input*> inputs, uint64_t workers) {
  std::stable_sort(inputs.begin(), inputs.end(),
                   [](const Input* a, const Input* b) { return a->text.size() > b->text.size(); });
  auto pool = vux::WorkerPool::build(workers);
  if (!pool) return 0;
  double seconds = 0;
  (*pool)->run([&] {
    uint64_t t0 = vux::monotonic_ns();
    vux::parallel_for(inputs.size(), [&](size_t i) {
      auto parsed = vux::parse_source(registry, inputs[i]->language, inputs[i]->text);
      (void)parsed;
    });
    seconds = seconds_since(t0);
  });
  return seconds;
}

// The run's stretches one after the other, each as its mean per run: the
// start, the per-file phase (the walk and the workers), then every stretch
// of the tail, the tail's total and share of the analysis, and what no
// span accounts for (the host's start and end, around the run). Then how
// busy the workers were during the per-file stretch: the files' own time
// (the per-file jobs' span, summed over the workers) over the workers times
// the stretch; what is missing is time the workers waited for files.
std::string stretch_report(double mean_analysis_s, uint64_t workers, uint64_t runs) {
  std::string out;
  char line[160];
  auto mean_ms = [](const vux::PhaseSlot* slot) {
    const uint64_t n = slot->count.load();
    return n == 0 ? 0.0 : static_cast<double>(slot->total_ns.load()) / 1e6 / static_cast<double>(n);
  };
  double accounted = 0, tail = 0;
  for (const char* prefix : {"run::", "tail::"}) {
    for (const auto& [name, slot] : vux::timer_registry().with_prefix(prefix)) {
      const double ms = mean_ms(slot);
      std::snprintf(line, sizeof line, "stretch %-30.*s %8.1f ms\n", static_cast<int>(name.size()), name.data(), ms);
      out += line;
      accounted += ms;
      if (std::string_view(prefix) == "tail::") tail += ms;
    }
  }
  const double wall_ms = mean_analysis_s * 1000.0;
  std::snprintf(line, sizeof line, "tail            %.1f ms, %.1f %% of the analysis; %.1f ms outside every stretch\n",
                tail, wall_ms > 0 ? 100.0 * tail / wall_ms : 0.0, wall_ms - accounted);
  out += line;
  const vux::PhaseSlot* per_file = vux::timer_registry().find("run::per-file");
  const vux::PhaseSlot* jobs = vux::timer_registry().find("parse::file-job");
  if (per_file && jobs && runs > 0 && workers > 0 && mean_ms(per_file) > 0) {
    const double busy_ms = static_cast<double>(jobs->total_ns.load()) / 1e6 / static_cast<double>(runs);
    std::snprintf(line, sizeof line, "per-file        workers busy %.1f %% of the stretch (%.1f ms of files per run)\n",
                  100.0 * busy_ms / (static_cast<double>(workers) * mean_ms(per_file)), busy_ms);
    out += line;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: %s PATH [--jobs N] [--repeat N] [--analysis-only] [--dynamic-dispatch] [--dead-code] [--rollup BUDGET] "
                 "[--filter PATTERN [--hops N]] [--stretch-parse-limits N]\n",
                 argv[0]);
    return 2;
  }
  std::string path = argv[1];
  uint64_t jobs = 0;
  uint64_t repeat = 1;
  bool analysis_only = false;
  bool dynamic_dispatch = false;
  bool dead_code = false;
  std::optional<uint64_t> rollup_budget;
  std::vector<std::string> filter;
  int32_t hops = 3;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--jobs" && i + 1 < argc) {
      jobs = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--repeat" && i + 1 < argc) {
      repeat = std::max<uint64_t>(1, std::strtoull(argv[++i], nullptr, 10));
    } else if (arg == "--rollup" && i + 1 < argc) {
      auto budget = vux::parse_rollup_budget(argv[++i]);
      if (!budget) {
        std::fprintf(stderr, "%s\n", budget.error().message().c_str());
        return 2;
      }
      rollup_budget = *budget;
    } else if (arg == "--filter" && i + 1 < argc) {
      filter.push_back(argv[++i]);
    } else if (arg == "--hops" && i + 1 < argc) {
      hops = static_cast<int32_t>(std::strtol(argv[++i], nullptr, 10));
    } else if (arg == "--stretch-parse-limits" && i + 1 < argc) {
      vux::stretch_parse_time_limits(std::strtoull(argv[++i], nullptr, 10));
    } else if (arg == "--analysis-only") {
      analysis_only = true;
    } else if (arg == "--dynamic-dispatch") {
      dynamic_dispatch = true;
    } else if (arg == "--dead-code") {
      dead_code = true;
    } else {
      std::fprintf(stderr, "unknown argument: %s\n", arg.c_str());
      return 2;
    }
  }
  uint64_t workers = vux::worker_count_for(jobs);

  // 1. The whole analysis, as `vux.analyze(PATH, jobs=N)` runs it.
  vux::AnalyzeOptions options;
  options.paths = {path};
  options.jobs = workers;
  options.dynamic_dispatch = dynamic_dispatch;
  options.dead_code = dead_code;
  options.phase_timings = std::getenv("VUX_BENCH_SPANS") != nullptr;
  uint64_t start = vux::monotonic_ns();
  auto result = vux::spawn_analysis_host(options);
  double analysis_s = seconds_since(start);
  if (!result) {
    std::fprintf(stderr, "analysis failed: %s\n", result.error().message().c_str());
    return 1;
  }
  uint64_t rss_after_analysis = peak_rss_bytes();
  const vux::RunMetrics& m = result->metrics;

  // 2. Bare parsing of the same candidate files, sources already in memory.
  double parse_s = 0;
  uint64_t parsed_bytes = 0;
  vux::PluginRegistry registry = vux::all_plugins();
  std::vector<Input> inputs;
  // Per pair of runs: the bare parse's time over the analysis's.
  std::vector<double> pair_ratios;
  double mean_analysis_s = analysis_s;
  std::string stretches;
  if (!analysis_only) {
    vux::WalkOptions w;
    w.max_file_size = 26'214'400;
    w.paths = {path};
    auto walked = vux::walk_inputs(w);
    if (!walked) return 1;
    for (const auto& f : walked->files) {
      auto detected = vux::detect_language(f.path, registry);
      if (!detected.language) continue;
      std::ifstream in(f.path, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      inputs.push_back({*detected.language, ss.str()});
      parsed_bytes += inputs.back().text.size();
    }
    std::vector<const Input*> all;
    for (const Input& in : inputs) all.push_back(&in);
    parse_s = bare_parse_seconds(registry, all, workers);
    // More pairs, each analysis followed by a bare parse of the same files.
    std::vector<double> analysis_runs{analysis_s}, parse_runs{parse_s};
    for (uint64_t r = 1; r < repeat; ++r) {
      uint64_t t0 = vux::monotonic_ns();
      auto again = vux::spawn_analysis_host(options);
      analysis_runs.push_back(seconds_since(t0));
      if (!again) {
        std::fprintf(stderr, "analysis failed: %s\n", again.error().message().c_str());
        return 1;
      }
      parse_runs.push_back(bare_parse_seconds(registry, all, workers));
    }
    for (size_t r = 0; r < analysis_runs.size(); ++r) {
      pair_ratios.push_back(parse_runs[r] / analysis_runs[r]);
      if (std::getenv("VUX_BENCH_PAIRS"))
        std::fprintf(stderr, "pair %zu: analysis %.3f s, bare parse %.3f s\n", r, analysis_runs[r], parse_runs[r]);
    }
    analysis_s = median_of(analysis_runs);
    parse_s = median_of(parse_runs);
    mean_analysis_s = 0;
    for (double a : analysis_runs) mean_analysis_s += a / static_cast<double>(analysis_runs.size());
  }
  // Taken before the per-language rows run the analysis again.
  if (options.phase_timings)
    stretches = stretch_report(mean_analysis_s, result->jobs, analysis_only ? 1 : repeat);
  size_t parsed_files = inputs.size();

  double mb = static_cast<double>(m.bytes_processed) / 1e6;
  double parse_mb = static_cast<double>(parsed_bytes) / 1e6;
  std::printf("tree            %s\n", path.c_str());
  std::printf("workers         %llu\n", static_cast<unsigned long long>(result->jobs));
  std::printf("files analysed  %llu of %llu (%llu skipped, %llu errored)\n",
              static_cast<unsigned long long>(m.files_analyzed),
              static_cast<unsigned long long>(m.files_discovered),
              static_cast<unsigned long long>(m.files_skipped),
              static_cast<unsigned long long>(m.files_errored));
  std::printf("callables       %llu, edges %llu, unresolved %llu\n",
              static_cast<unsigned long long>(m.callables), static_cast<unsigned long long>(m.edges),
              static_cast<unsigned long long>(m.unresolved_calls));
  {
    // Edges by the stage that made them: those before cross-file resolution
    // and those it added, as the finished graph holds them.
    std::map<std::string, uint64_t> by_resolver, by_reason;
    for (const auto& e : result->graph.edges) ++by_resolver[e.resolver.str()];
    for (const auto& u : result->graph.unresolved) ++by_reason[std::string(vux::to_text(u.reason.kind))];
    uint64_t cross = by_resolver["cross-file:imports"];
    std::printf("edges           %llu before cross-file, %llu after; %llu cross-file (%llu between files)\n",
                static_cast<unsigned long long>(result->graph.edges.size() - cross),
                static_cast<unsigned long long>(result->graph.edges.size()),
                static_cast<unsigned long long>(cross),
                static_cast<unsigned long long>(result->cross_file_edges));
    std::printf("unresolved by reason:");
    for (const auto& [reason, n] : by_reason)
      std::printf(" %s %llu;", reason.c_str(), static_cast<unsigned long long>(n));
    std::printf("\n");
  }
  std::printf("analysis        %.3f s  %.0f files/s  %.2f MB/s  %.2f MB/s per worker\n", analysis_s,
              static_cast<double>(m.files_analyzed) / analysis_s, mb / analysis_s,
              mb / analysis_s / static_cast<double>(result->jobs));
  std::printf("phases          walk %.0f ms, parse %.0f ms (summed over workers), extract %.0f ms, link %.0f ms\n",
              m.phases.walk_ms, m.phases.parse_ms, m.phases.extract_ms, m.phases.link_ms);
  if (!analysis_only) {
    std::printf("bare parse      %.3f s  %.2f MB/s  (%zu files, %.1f MB)\n", parse_s, parse_mb / parse_s,
                parsed_files, parse_mb);
    // The same files in both, so a pair's throughput ratio is its ratio of times.
    const double scale = 100.0 * mb / parse_mb;
    std::printf("analysis/parse  %.0f %% of the bare parse throughput", scale * median_of(pair_ratios));
    if (pair_ratios.size() > 1) {
      auto [low, high] = std::minmax_element(pair_ratios.begin(), pair_ratios.end());
      std::printf(" (median of %zu pairs; %.0f to %.0f %%)", pair_ratios.size(), scale * *low, scale * *high);
    }
    std::printf("\n");

    // One row per language present. With several languages each is analysed
    // and parsed again on its own (`lang` narrowed to it), so that a slow
    // plugin shows instead of hiding in the total.
    std::map<std::string, std::vector<const Input*>> by_language;
    for (const Input& in : inputs) by_language[in.language].push_back(&in);
    std::vector<std::pair<std::string, std::vector<const Input*>>> rows(by_language.begin(), by_language.end());
    auto bytes_of = [](const std::vector<const Input*>& v) {
      size_t n = 0;
      for (const Input* in : v) n += in->text.size();
      return n;
    };
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const auto& a, const auto& b) { return bytes_of(a.second) > bytes_of(b.second); });
    std::printf("%-12s %7s %9s %16s %9s\n", "language", "files", "MB", "MB/s per worker", "vs parse");
    for (const auto& [language, subset] : rows) {
      double lang_mb = 0;
      for (const Input* in : subset) lang_mb += static_cast<double>(in->text.size()) / 1e6;
      // Below 50 kB the run's fixed costs (the walk, the start of the
      // workers) outweigh the language's own work: no ratio is given.
      if (lang_mb < 0.05) {
        std::printf("%-12s %7llu %9.1f %16s %9s\n", language.c_str(), static_cast<unsigned long long>(subset.size()),
                    lang_mb, "-", "-");
        continue;
      }
      double lang_analysis_s = analysis_s, lang_parse_s = parse_s, analysed_mb = mb;
      uint64_t files = m.files_analyzed;
      if (by_language.size() > 1) {
        // The same tree narrowed to the language, as a user would ask for it.
        vux::AnalyzeOptions only = options;
        only.lang = {language};
        uint64_t t0 = vux::monotonic_ns();
        auto one = vux::spawn_analysis_host(only);
        lang_analysis_s = seconds_since(t0);
        if (!one) {
          std::printf("%-12s analysis failed: %s\n", language.c_str(), one.error().message().c_str());
          continue;
        }
        analysed_mb = static_cast<double>(one->metrics.bytes_processed) / 1e6;
        files = one->metrics.files_analyzed;
        lang_parse_s = bare_parse_seconds(registry, subset, workers);
      }
      std::printf("%-12s %7llu %9.1f %16.2f %8.0f %%\n", language.c_str(), static_cast<unsigned long long>(files),
                  analysed_mb, analysed_mb / lang_analysis_s / static_cast<double>(result->jobs),
                  100.0 * (analysed_mb / lang_analysis_s) / (lang_mb / lang_parse_s));
    }
  }
  // 3. The selecting steps on the finished graph, each timed alone, as the
  // wall time they add to an analysis that asks for them.
  if (rollup_budget || !filter.empty()) {
    vux::AnalyzeOptions select = options;
    select.rollup = rollup_budget;
    select.filter = filter;
    select.hops = hops;
    vux::InputRoots roots = vux::make_input_roots(select.paths);
    auto pool = vux::WorkerPool::build(1);
    if (!pool) return 1;
    (*pool)->run([&] {
      if (!filter.empty()) {
        vux::Graph g = result->graph;
        vux::AuditTrail trail;
        std::vector<vux::NoticeEntry> notices;
        uint64_t t0 = vux::monotonic_ns();
        auto s = vux::apply_query_and_exclusions(select, select.filter, g, trail, notices);
        double q = seconds_since(t0);
        std::printf("filter+hops=%d   %.3f s  (+%.1f %% of the analysis), %zu of %zu callables kept%s\n", hops, q,
                    100.0 * q / analysis_s, g.callables.size(), result->graph.callables.size(),
                    s ? "" : " (failed)");
      }
      if (rollup_budget) {
        vux::Graph g = result->graph;
        vux::AuditTrail trail;
        std::vector<vux::NoticeEntry> notices;
        uint64_t t0 = vux::monotonic_ns();
        auto s = vux::apply_rollup(select, roots, trail, g, notices);
        double r = seconds_since(t0);
        std::printf("rollup %-8llu %.3f s  (+%.1f %% of the analysis), %zu group node(s)%s\n",
                    static_cast<unsigned long long>(*rollup_budget), r, 100.0 * r / analysis_s,
                    g.callables.size(), s ? "" : " (failed)");
        for (const auto& n : notices)
          if (n.is_text) std::printf("  %s", n.text.c_str());
      }
    });
  }

  if (options.phase_timings) {
    // The per-file spans, summed over the workers.
    for (const auto& [name, slot] : vux::timer_registry().with_prefix("parse::"))
      std::printf("span %-28.*s %8.1f ms  x%llu\n", static_cast<int>(name.size()), name.data(),
                  static_cast<double>(slot->total_ns.load()) / 1e6, static_cast<unsigned long long>(slot->count.load()));
    for (const char* name :
         {"resolve::type-hints", "resolve::type-propagate", "resolve::intra-class-names", "resolve::intra-file-parallel", "resolve::intra-merge",
          "resolve::cross-file", "xfile::index-build", "xfile::parallel-loop", "stage::merge", "resolve::ffi", "resolve::descriptor", "resolve::dispatch", "post::exit-nodes", "post::dedup-edges", "extract::registrar-capture", "frameworks::total", "frameworks::detect-scan",
          "frameworks::index-build", "frameworks::match-attributes", "frameworks::match-base-types",
          "frameworks::match-methods", "frameworks::match-registrars", "frameworks::match-self-modules",
          "frameworks::match-visibility", "frameworks::match-observers", "frameworks::prepare", "frameworks::match", "frameworks::settle",
          "post::entry-nodes"}) {
      if (const vux::PhaseSlot* slot = vux::timer_registry().find(name))
        std::printf("span %-28s %8.1f ms  x%llu\n", name, static_cast<double>(slot->total_ns.load()) / 1e6,
                    static_cast<unsigned long long>(slot->count.load()));
    }
  }
  std::printf("%s", stretches.c_str());
  std::printf("peak RSS        %.1f MB after the analysis\n", static_cast<double>(rss_after_analysis) / 1e6);
  return 0;
}
