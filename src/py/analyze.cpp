#include "py/analyze.h"

#include <algorithm>
#include <array>
#include <exception>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

#include "core/profile.h"
#include "core/shown_name.h"
#include "driver/deadcode_stage.h"
#include "driver/emit.h"
#include "driver/host.h"
#include "driver/options.h"
#include "driver/name_pattern.h"
#include "driver/output.h"
#include "driver/replay.h"
#include "driver/uncalled.h"
#include "format/renderer.h"
#include "lang/plugin.h"
#include "py/classes.h"
#include "resolve/deadcode/liveness.h"
#include "py/convert.h"
#include "py/graph_object.h"

namespace vux::py {

namespace {

// What the keyword converters fill: the options record, and the values that
// are checked against their vocabulary only once every type is known.
struct Gathered {
  AnalyzeOptions* o = nullptr;
  bool entry_nodes = true;
  std::string confidence = "high";
  std::optional<std::string> rollup, rollup_by, node_ids;
  std::string rollup_format = "mermaid";
  PyObject* progress = nullptr;  // borrowed from the call's arguments
};

// `progress`: a callable, or None for none.
bool convert_progress(PyObject* obj, const char* name, PyObject** out) {
  if (obj == nullptr || obj == Py_None) return true;
  if (!PyCallable_Check(obj)) {
    PyErr_Format(PyExc_TypeError, "'%s' object is not callable", type_name_of(obj).c_str());
    add_parameter_note(name);
    return false;
  }
  *out = obj;
  return true;
}

// One keyword of `analyze` after `paths`: its name, its default as the
// signature shows it, and the converter that checks the bound value into
// its place.
struct Keyword {
  const char* name;
  const char* shown_default;
  bool (*convert)(PyObject* value, const char* name, Gathered& g);
};

#define VUX_KEYWORD(name, shown_default, converter, target)                                          \
  Keyword {                                                                                          \
    #name, shown_default, [](PyObject* value, const char* n, Gathered& g) { return converter(value, n, target); } \
  }

// Signature order. Conversion follows it, so the first bad argument is the
// one reported; the parser, the docstring's signature and the conversion
// all read this one table.
constexpr Keyword kKeywords[] = {
    VUX_KEYWORD(filter, "None", convert_str_list, &g.o->filter),
    VUX_KEYWORD(hops, "-1", convert_i32, &g.o->hops),
    VUX_KEYWORD(max_paths, "1000", convert_u32, &g.o->max_paths),
    VUX_KEYWORD(fanout_cap, "5", convert_u32, &g.o->fanout_cap),
    VUX_KEYWORD(report_unreferenced, "False", convert_bool, &g.o->report_unreferenced),
    VUX_KEYWORD(exclude_partial, "None", convert_str_list, &g.o->exclude_partial),
    VUX_KEYWORD(exclude_glob, "None", convert_str_list, &g.o->exclude_glob),
    VUX_KEYWORD(exclude_regex, "None", convert_str_list, &g.o->exclude_regex),
    VUX_KEYWORD(lang, "None", convert_str_list, &g.o->lang),
    VUX_KEYWORD(jobs, "0", convert_worker_count, &g.o->jobs),
    VUX_KEYWORD(ignore_file, "None", convert_optional_path, &g.o->ignore_file),
    VUX_KEYWORD(skip_minified, "False", convert_bool, &g.o->skip_minified),
    VUX_KEYWORD(include_external, "False", convert_bool, &g.o->include_external),
    VUX_KEYWORD(include_stdlib, "False", convert_bool, &g.o->include_stdlib),
    VUX_KEYWORD(dynamic_dispatch, "False", convert_bool, &g.o->dynamic_dispatch),
    VUX_KEYWORD(reference_edges, "False", convert_bool, &g.o->reference_edges),
    VUX_KEYWORD(entry_nodes, "True", convert_bool, &g.entry_nodes),
    VUX_KEYWORD(include_tests, "False", convert_bool, &g.o->include_tests),
    VUX_KEYWORD(dead_code, "False", convert_bool, &g.o->dead_code),
    VUX_KEYWORD(dead_code_confidence, "\"high\"", convert_str, &g.confidence),
    VUX_KEYWORD(ignore_names, "None", convert_str_list, &g.o->ignore_names),
    VUX_KEYWORD(ignore_attributes, "None", convert_str_list, &g.o->ignore_attributes),
    VUX_KEYWORD(roots, "None", convert_optional_path, &g.o->roots),
    VUX_KEYWORD(since, "None", convert_optional_str, &g.o->since),
    VUX_KEYWORD(rollup, "None", convert_optional_budget, &g.rollup),
    VUX_KEYWORD(rollup_by, "None", convert_optional_str, &g.rollup_by),
    VUX_KEYWORD(rollup_format, "\"mermaid\"", convert_str, &g.rollup_format),
    VUX_KEYWORD(node_ids, "None", convert_optional_str, &g.node_ids),
    VUX_KEYWORD(locations, "False", convert_bool, &g.o->locations),
    VUX_KEYWORD(from_graph, "None", convert_optional_path, &g.o->from_graph),
    VUX_KEYWORD(progress, "None", convert_progress, &g.progress),
};
#undef VUX_KEYWORD

constexpr size_t kKeywordCount = std::size(kKeywords);

// The bound arguments: `paths`, then one per keyword in table order.
struct Arguments {
  PyObject* paths = nullptr;
  std::array<PyObject*, kKeywordCount> values{};
};

// The parser's format: `paths`, then every keyword as keyword-only.
constexpr auto kFormat = [] {
  constexpr std::string_view head = "O|$", tail = ":analyze";
  std::array<char, head.size() + kKeywordCount + tail.size() + 1> f{};
  size_t i = 0;
  for (char c : head) f[i++] = c;
  for (size_t k = 0; k < kKeywordCount; ++k) f[i++] = 'O';
  for (char c : tail) f[i++] = c;
  f[i] = '\0';
  return f;
}();

constexpr auto kNames = [] {
  std::array<const char*, kKeywordCount + 2> names{};
  names[0] = "paths";
  for (size_t k = 0; k < kKeywordCount; ++k) names[k + 1] = kKeywords[k].name;
  names[kKeywordCount + 1] = nullptr;
  return names;
}();

template <size_t... I>
bool parse(PyObject* args, PyObject* kwargs, Arguments* a, std::index_sequence<I...>) {
  return PyArg_ParseTupleAndKeywords(args, kwargs, kFormat.data(), const_cast<char**>(kNames.data()), &a->paths,
                                     &a->values[I]...) != 0;
}

bool bind(PyObject* args, PyObject* kwargs, Arguments* a) {
  return parse(args, kwargs, a, std::make_index_sequence<kKeywordCount>{});
}

bool value_error(const std::string& message) {
  PyErr_SetString(PyExc_ValueError, message.c_str());
  return false;
}

// A value error of one option whose message names it: the parsers' own
// messages mostly do; one that does not gets the name in front.
bool option_value_error(std::string_view keyword, OptionSpelling spelling, const std::string& message) {
  const std::string name = option_name(keyword, spelling);
  if (message.compare(0, name.size(), name) == 0) return value_error(message);
  return value_error(name + ": " + message);
}

// Ids compare byte for byte with the plugins' own, so `Python` or `cobol`
// would select no file at all: an empty graph with no word of why.
bool check_language_ids(const std::vector<std::string>& wanted, OptionSpelling spelling) {
  std::vector<std::string_view> known = list_languages();
  for (const std::string& id : wanted) {
    if (std::find(known.begin(), known.end(), id) != known.end()) continue;
    std::sort(known.begin(), known.end());
    std::string list;
    for (std::string_view k : known) {
      if (!list.empty()) list += ", ";
      list += k;
    }
    return value_error(option_name("lang", spelling) + ": unknown language id " + debug_quote(excerpt(id)) +
                       " \xE2\x80\x94 expected one of: " + list);
  }
  return true;
}

// The patterns the run compiles, compiled here first: a pattern typed
// wrong is a value the option does not take, said before the analysis
// rather than after it, in the caller's words.
bool check_patterns(const AnalyzeOptions& o) {
  auto refuse = [&](const Error& error) { return raise_option_error(error.message()); };
  const OptionSpelling s = o.spelling;
  if (auto p = compile_filter_patterns(o.filter, option_name("filter", s)); !p) return refuse(p.error());
  if (auto p = compile_exclude_globs(o.exclude_glob, option_name("exclude_glob", s)); !p) return refuse(p.error());
  if (auto p = compile_exclude_regexes(o.exclude_regex, option_name("exclude_regex", s)); !p) return refuse(p.error());
  for (std::string_view keyword : {"ignore_names", "ignore_attributes"}) {
    for (const std::string& text : keyword == "ignore_names" ? o.ignore_names : o.ignore_attributes) {
      if (auto p = compile_name_pattern(text); !p) return refuse(std::move(p).error().context(option_name(keyword, s)));
    }
  }
  return true;
}

// Converts and checks every argument in the documented order and fills
// the options record; messages name the options as `spelling` does.
bool build_options(const Arguments& a, AnalyzeOptions* o, PyObject** progress, OptionSpelling spelling) {
  Gathered g;
  g.o = o;
  o->spelling = spelling;

  // 1. Types and ranges, in signature order.
  for (size_t k = 0; k < kKeywordCount; ++k) {
    if (!kKeywords[k].convert(a.values[k], kKeywords[k].name, g)) return false;
  }

  // 2. The inputs.
  if (!convert_paths(a.paths, &o->paths)) return false;

  // 3 to 7. The values with a fixed vocabulary.
  if (g.confidence == "high") {
    o->dead_code_confidence = Confidence::High;
  } else if (g.confidence == "medium") {
    o->dead_code_confidence = Confidence::Medium;
  } else if (g.confidence == "low") {
    o->dead_code_confidence = Confidence::Low;
  } else {
    return value_error("dead_code_confidence must be 'high', 'medium' or 'low', got " + debug_quote(g.confidence));
  }
  if (g.rollup) {
    Expected<uint64_t> budget = parse_rollup_budget(*g.rollup, spelling);
    if (!budget) return option_value_error("rollup", spelling, budget.error().message());
    o->rollup = *budget;
  }
  if (g.rollup_by) {
    Expected<RollupBy> level = parse_rollup_level(*g.rollup_by, spelling);
    if (!level) return option_value_error("rollup_by", spelling, level.error().message());
    o->rollup_by = *level;
  }
  Expected<OutputFormat> format = parse_output_format(g.rollup_format);
  if (!format) return value_error(format.error().message());
  o->rollup_format = static_cast<uint8_t>(*format);
  if (g.node_ids) {
    Expected<NodeIdScheme> scheme = parse_node_id_scheme(*g.node_ids);
    if (!scheme) return option_value_error("node_ids", spelling, scheme.error().message());
    o->node_ids = static_cast<uint8_t>(*scheme);
  } else {
    o->node_ids = kNodeIdsNotGiven;
  }
  if (Status paired = check_option_pairs(*o); !paired) return raise_option_error(paired.error().message());
  if (!check_language_ids(o->lang, spelling)) return false;
  if (!check_patterns(*o)) return false;

  // 8. What has no keyword.
  o->no_entry_nodes = !g.entry_nodes;
  o->why_live.clear();
  o->write_roots = false;
  o->framework_coverage = false;
  o->phase_timings = false;
  *progress = g.progress;

  // The git children of `since` start from the caller's environment. Python
  // code changes it (os.environ) only while it holds the interpreter lock,
  // as this function does; the analysis runs without it, so it reads this
  // copy rather than the live table.
  if (o->since) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
    o->environment = std::move(env);
  }
  return true;
}

// A replay's refusals are option errors too: said before anything runs.
// Called once the options are complete (the command line adds its own).
bool check_replay(const AnalyzeOptions& o) {
  if (!o.from_graph) return true;
  if (Status checked = check_replay_options(o); !checked) return raise_option_error(checked.error().message());
  return true;
}

// A notice as Python shows it: without the line feeds that end it.
std::string strip_trailing_newlines(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

PyObject* wrap_output(AnalysisOutput output) {
  std::vector<std::string> notices;
  for (NoticeEntry& entry : output.notices) {
    if (entry.is_text) notices.push_back(strip_trailing_newlines(std::move(entry.text)));
  }
  MetricsRecord metrics = metrics_record(output.metrics, output.cross_file_edges);
  auto graph = std::make_shared<const Graph>(std::move(output.graph));
  return new_graph_object(std::move(graph), std::move(notices), metrics, output.jobs);
}

// Hands the run's counters to the `progress` callable: at most every
// 100 ms, and only when something changed, so that a slow callable costs
// the run nothing and a display never repeats itself.
class ProgressFeed {
 public:
  explicit ProgressFeed(PyObject* callback) : callback_(callback) {}
  RunProgress* counters() { return callback_ ? &counters_ : nullptr; }

  // With the interpreter lock held. False with the callable's exception
  // pending when it raised.
  bool tick() {
    if (!callback_) return true;
    const uint64_t now = monotonic_ns();
    if (called_ && now - last_ns_ < kMinIntervalNs) return true;
    const uint64_t total = counters_.files_found.load(std::memory_order_relaxed);
    const uint64_t done = std::min(counters_.files_done.load(std::memory_order_relaxed), total);
    const char* stage = counters_.stage.load(std::memory_order_relaxed);
    if (called_ && done == done_ && total == total_ && stage == stage_) return true;
    last_ns_ = now;
    return call(done, total, stage);
  }

  // The closing call of a finished run: every file found is done.
  bool finish() {
    if (!callback_) return true;
    const uint64_t total = counters_.files_found.load(std::memory_order_relaxed);
    return call(total, total, "done");
  }

 private:
  static constexpr uint64_t kMinIntervalNs = 100'000'000;

  bool call(uint64_t done, uint64_t total, const char* stage) {
    called_ = true;
    done_ = done;
    total_ = total;
    stage_ = stage;
    Ref result(PyObject_CallFunction(callback_, "KKs", static_cast<unsigned long long>(done),
                                     static_cast<unsigned long long>(total), stage));
    return static_cast<bool>(result);
  }

  PyObject* callback_;
  RunProgress counters_;
  bool called_ = false;
  uint64_t last_ns_ = 0, done_ = 0, total_ = 0;
  const char* stage_ = nullptr;
};

// What only the command line asks of a run, and what it gets back beside
// the graph.
struct CliSettings {
  std::vector<std::string> why_live;
  bool write_roots = false;
  bool framework_coverage = false;
  bool phase_timings = false;
};

// Runs the analysis with the interpreter lock released and waits for it:
// its output, or nothing with a Python error set.
std::optional<AnalysisOutput> run_with_lock_released(const AnalyzeOptions& options, PyObject* progress) {
  std::optional<Expected<AnalysisOutput>> result;
  HostFailure failure = HostFailure::None;
  bool crashed = false;
  ProgressFeed feed(progress);
  // The lock is released for the whole run, yet Ctrl-C must still work:
  // the waiting thread takes it back briefly and often to let the signal
  // handlers run, and to hand the progress to its callable. When either
  // raises, the analysis is cancelled and that exception, left pending, is
  // what this call raises once every thread of the run has ended.
  bool handler_raised = false;
  PyThreadState* saved = PyEval_SaveThread();
  HostWatch watch;
  watch.interval_ms = 50;
  watch.progress = feed.counters();
  watch.should_cancel = [&] {
    // Once the interpreter exits, the run is cancelled without the lock:
    // no thread of an analysis takes it after finalisation has begun.
    if (analyses_closed()) return true;
    PyEval_RestoreThread(saved);
    handler_raised = PyErr_CheckSignals() != 0 || !feed.tick();
    saved = PyEval_SaveThread();
    return handler_raised;
  };
  try {
    result.emplace(spawn_analysis_host(options, &failure, &watch));
  } catch (const std::bad_alloc&) {
    failure = HostFailure::OutOfMemory;
    crashed = true;
  } catch (abi::__forced_unwind&) {
    throw;  // the interpreter ends this thread as it exits; the run has ended
  } catch (...) {
    crashed = true;
  }
  PyEval_RestoreThread(saved);

  if (handler_raised) return std::nullopt;
  if (failure == HostFailure::OutOfMemory) {
    // The run's own failure, not this interpreter's: Python's MemoryError
    // would say nothing of where the analysis stood.
    raise_vux_error(result && !result->has_value() ? result->error().message()
                                                   : "analysis ran out of memory" + cap_words());
    return std::nullopt;
  }
  if (crashed) {
    raise_vux_error("analysis thread panicked");
    return std::nullopt;
  }
  if (!result->has_value()) {
    // A host thread that could not start is a failure of the analysis as well.
    raise_vux_error(result->error().message());
    return std::nullopt;
  }
  AnalysisOutput output = std::move(*result).value();
  result.reset();
  if (!feed.finish()) return std::nullopt;
  return output;
}

PyObject* py_analyze(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded(
      [&]() -> PyObject* {
        Arguments a;
        if (!bind(args, kwargs, &a)) return nullptr;
        AnalyzeOptions options;
        PyObject* progress = nullptr;
        if (!build_options(a, &options, &progress, OptionSpelling::Keyword) || !check_replay(options)) return nullptr;
        std::optional<AnalysisOutput> output = run_with_lock_released(options, progress);
        if (!output) return nullptr;
        PyObject* graph = wrap_output(std::move(*output));
        if (graph == nullptr) memory_error_to_vux("making the Graph of the analysis");
        return graph;
      },
      static_cast<PyObject*>(nullptr));
}

// ---- the command line's own entry --------------------------------------------------------

// "key": value into a dict; false with the error set.
bool set_item(PyObject* dict, const char* key, PyObject* value) {
  Ref owned(value);
  return owned && PyDict_SetItemString(dict, key, owned.get()) == 0;
}

PyObject* why_live_step(const WhyLiveStep& step) {
  Ref d(PyDict_New());
  if (!d || !set_item(d.get(), "qualified_name", text_to_py(shown_name(step.qualified_name))) ||
      !set_item(d.get(), "file_path", text_to_py(shown_name(step.file_path))) ||
      !set_item(d.get(), "via", text_to_py(step.via)) ||
      !set_item(d.get(), "resolver", text_to_py(step.resolver)) ||
      !set_item(d.get(), "start_line", PyLong_FromUnsignedLong(step.start_line)) ||
      !set_item(d.get(), "site_line", PyLong_FromUnsignedLong(step.site_line)) ||
      !set_item(d.get(), "confidence", text_to_py(to_text(step.confidence)))) {
    return nullptr;
  }
  return d.release();
}

PyObject* why_live_entry(const WhyLiveEntry& entry) {
  Ref d(PyDict_New());
  if (!d || !set_item(d.get(), "qualified_name", text_to_py(shown_name(entry.qualified_name))) ||
      !set_item(d.get(), "label", text_to_py(entry.label))) {
    return nullptr;
  }
  Ref path(PyList_New(0));
  if (!path) return nullptr;
  for (const WhyLiveStep& step : entry.path) {
    Ref item(why_live_step(step));
    if (!item || PyList_Append(path.get(), item.get()) < 0) return nullptr;
  }
  if (!set_item(d.get(), "path", path.release())) return nullptr;
  if (entry.root) {
    Ref root(PyDict_New());
    if (!root || !set_item(root.get(), "qualified_name", text_to_py(shown_name(entry.root->qualified_name))) ||
        !set_item(root.get(), "language", text_to_py(entry.root->language)) ||
        !set_item(root.get(), "kind", text_to_py(entry.root->kind)) ||
        !set_item(root.get(), "class", text_to_py(to_text(entry.root->root_class))) ||
        !set_item(root.get(), "reason", text_to_py(entry.root->reason)) ||
        !set_item(d.get(), "root", root.release())) {
      return nullptr;
    }
  } else if (!set_item(d.get(), "root", Py_NewRef(Py_None))) {
    return nullptr;
  }
  PyObject* weakest = entry.weakest ? text_to_py(to_text(*entry.weakest)) : Py_NewRef(Py_None);
  if (!set_item(d.get(), "weakest", weakest)) return nullptr;
  return d.release();
}

// [(name, total_ns, count)] of every slot of a registry, in name order.
PyObject* registry_rows(PhaseRegistry* registry) {
  Ref rows(PyList_New(0));
  if (!rows) return nullptr;
  if (!registry) return rows.release();
  for (const auto& [name, slot] : registry->with_prefix("")) {
    Ref row(Py_BuildValue("(s#KK)", name.data(), static_cast<Py_ssize_t>(name.size()),
                          static_cast<unsigned long long>(slot->total_ns.load()),
                          static_cast<unsigned long long>(slot->count.load())));
    if (!row || PyList_Append(rows.get(), row.get()) < 0) return nullptr;
  }
  return rows.release();
}

PyObject* unreferenced_entry(const UnreferencedEntry& entry) {
  Ref d(PyDict_New());
  PyObject* label = entry.framework_label ? text_to_py(*entry.framework_label) : Py_NewRef(Py_None);
  if (!d || !set_item(d.get(), "qualified_name", text_to_py(shown_name(entry.qualified_name))) ||
      !set_item(d.get(), "path", text_to_py(shown_name(entry.path))) ||
      !set_item(d.get(), "start_line", PyLong_FromUnsignedLong(entry.start_line)) ||
      !set_item(d.get(), "framework_label", label)) {
    return nullptr;
  }
  return d.release();
}

// A list of dicts, one per item.
template <class T>
PyObject* dict_list(const std::vector<T>* items, PyObject* (*make)(const T&)) {
  Ref list(PyList_New(0));
  if (!list) return nullptr;
  for (size_t i = 0; items && i < items->size(); ++i) {
    Ref item(make((*items)[i]));
    if (!item || PyList_Append(list.get(), item.get()) < 0) return nullptr;
  }
  return list.release();
}

// The payloads that `analyze` drops: the why-live answers, the listing of
// callables without callers, the baseline text, and the phase timers when
// they were on. The command line prints the names and paths in them as
// they are, so they come as `shown_name` shows them.
PyObject* cli_extras(const AnalysisOutput& output, const CliSettings& cli) {
  Ref extras(PyDict_New());
  if (!extras) return nullptr;
  Ref why_live(Py_NewRef(Py_None));
  Ref unreferenced(Py_NewRef(Py_None));
  Ref baseline(Py_NewRef(Py_None));
  for (const NoticeEntry& entry : output.notices) {
    if (entry.is_text) continue;
    if (entry.marker == kMarkerWhyLive) {
      why_live = Ref(dict_list(std::any_cast<std::vector<WhyLiveEntry>>(&entry.payload), &why_live_entry));
      if (!why_live) return nullptr;
    } else if (entry.marker == kMarkerUnreferenced) {
      unreferenced =
          Ref(dict_list(std::any_cast<std::vector<UnreferencedEntry>>(&entry.payload), &unreferenced_entry));
      if (!unreferenced) return nullptr;
    } else if (entry.marker == kMarkerBaseline) {
      if (const auto* text = std::any_cast<std::string>(&entry.payload)) {
        baseline = Ref(text_to_py(*text));
        if (!baseline) return nullptr;
      }
    }
  }
  if (!set_item(extras.get(), "why_live", why_live.release()) ||
      !set_item(extras.get(), "unreferenced", unreferenced.release()) ||
      !set_item(extras.get(), "baseline", baseline.release())) {
    return nullptr;
  }
  PyObject* timers = cli.phase_timings ? registry_rows(timer_registry_if_created()) : PyList_New(0);
  PyObject* counters = cli.phase_timings ? registry_rows(counter_registry_if_created()) : PyList_New(0);
  if (!set_item(extras.get(), "timers", timers) || !set_item(extras.get(), "counters", counters)) return nullptr;
  return extras.release();
}

// `_analyze_cli(settings, paths, **keywords)`: `analyze` with the four
// settings that only the command line has, given as the tuple
// (why_live, write_roots, framework_coverage, phase_timings). Returns
// (graph, extras), extras holding what `cli_extras` gathers.
PyObject* py_analyze_cli(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded(
      [&]() -> PyObject* {
        if (!PyTuple_Check(args) || PyTuple_Size(args) < 1) {
          PyErr_SetString(PyExc_TypeError, "_analyze_cli() takes the settings tuple first");
          return nullptr;
        }
        PyObject* settings = PyTuple_GetItem(args, 0);
        PyObject* why_live = nullptr;
        int write_roots = 0, framework_coverage = 0, phase_timings = 0;
        if (!PyArg_ParseTuple(settings, "Oppp:_analyze_cli", &why_live, &write_roots, &framework_coverage,
                              &phase_timings)) {
          return nullptr;
        }
        CliSettings cli;
        if (!convert_str_list(why_live, "why_live", &cli.why_live)) return nullptr;
        cli.write_roots = write_roots != 0;
        cli.framework_coverage = framework_coverage != 0;
        cli.phase_timings = phase_timings != 0;

        Ref rest(PyTuple_GetSlice(args, 1, PyTuple_Size(args)));
        if (!rest) return nullptr;
        Arguments a;
        if (!bind(rest.get(), kwargs, &a)) return nullptr;
        AnalyzeOptions options;
        PyObject* progress = nullptr;
        if (!build_options(a, &options, &progress, OptionSpelling::Flag)) return nullptr;
        options.why_live = cli.why_live;
        options.write_roots = cli.write_roots;
        options.framework_coverage = cli.framework_coverage;
        options.phase_timings = cli.phase_timings;
        if (!check_replay(options)) return nullptr;

        std::optional<AnalysisOutput> output = run_with_lock_released(options, progress);
        if (!output) return nullptr;
        Ref extras(cli_extras(*output, cli));
        if (!extras) return nullptr;
        Ref graph(wrap_output(std::move(*output)));
        if (!graph) return nullptr;
        return PyTuple_Pack(2, graph.get(), extras.get());
      },
      static_cast<PyObject*>(nullptr));
}

constexpr const char kAnalyzeDocBody[] =
    "Analyze one or more source trees and return the call graph.\n\n"
    "Mirrors the CLI flag-for-flag, with one rename: `entry_nodes=True`\n"
    "rather than `--no-entry-nodes`. Same default, no double negative.\n\n"
    "`rollup` and `rollup_by` take the same strings the CLI does\n"
    "(`rollup=\"100k\"`, `rollup_by=\"file\"`), and `rollup_format` names the\n"
    "renderer the budget is measured against \xE2\x80\x94 a graph is far larger as\n"
    "JSON than as mermaid, so a budget without a format is meaningless.\n\n"
    "`from_graph` replays a document written by an earlier `-t json` run\n"
    "instead of analyzing source. It takes no paths, so pass an empty list:\n"
    "`analyze([], from_graph=\"graph.json\", rollup_by=\"module\")`.";

// One line per keyword for help(): what it does. The default comes from the
// keyword table, so the two cannot disagree; a keyword missing here shows
// without a line, which the documentation test reports.
struct KeywordHelp {
  std::string_view name;
  std::string_view text;
};

constexpr KeywordHelp kKeywordHelp[] = {
    {"paths", "a file or directory (str or os.PathLike), or a list of them."},
    {"filter", "keep only the callables whose qualified name matches one of\n"
               "these regexes (\"glob:\" prefix for a glob), and their neighbours."},
    {"hops", "with `filter`: how many call steps around a match are kept\n"
             "(negative means 1); 0 keeps whole call paths through a match."},
    {"max_paths", "with `filter` and `hops=0`: the most call paths kept."},
    {"fanout_cap", "a call matched by its name alone to more callables than this\n"
                   "stays unresolved rather than linked to all of them."},
    {"report_unreferenced", "list the callables no edge reaches and stop there: no filter,\n"
                            "exclusion or rollup; the `vux` command prints the list."},
    {"exclude_partial", "drop the callables whose qualified name contains one of these."},
    {"exclude_glob", "drop the callables whose qualified name matches one of these globs."},
    {"exclude_regex", "drop the callables whose qualified name matches one of these regexes."},
    {"lang", "analyze only files of these language ids (see `languages()`)."},
    {"jobs", "worker threads, 0 to 65535; 0 picks half the physical cores among the CPUs the process\n"
             "may use."},
    {"ignore_file", "one more ignore file, .gitignore syntax, beside the tree's own."},
    {"skip_minified", "skip minified JavaScript and CSS files."},
    {"include_external", "add exit nodes for calls into third-party code."},
    {"include_stdlib", "add exit nodes for calls into the standard library."},
    {"dynamic_dispatch", "add edges to the overrides a virtual or interface call may reach."},
    {"reference_edges", "keep edges for functions passed as values, not only called."},
    {"entry_nodes", "add entry nodes for what frameworks call (routes, tasks, tests...)."},
    {"include_tests", "with `dead_code`: report test callables too."},
    {"dead_code", "mark the callables nothing reaches from a root (`Callable.unreferenced`)."},
    {"dead_code_confidence", "the least sure band `dead_code` marks: \"high\", \"medium\" or \"low\"."},
    {"ignore_names", "with `dead_code`: never mark callables matching these patterns."},
    {"ignore_attributes", "with `dead_code`: never mark callables carrying a matching attribute."},
    {"roots", "the vux-deadcode.toml to read instead of searching for one."},
    {"since", "a git revision: keep what changed since it, with its neighbours."},
    {"rollup", "a token budget (\"100k\" or an int): group callables until the\n"
               "rendering fits."},
    {"rollup_by", "group at this level: callable, type, module, file, package, dir:N\n"
                  "or language."},
    {"rollup_format", "the renderer `rollup` measures: \"mermaid\", \"json\", \"dot\", \"graphml\"."},
    {"node_ids", "node names the rollup measures with: \"short\" or \"hash\"."},
    {"locations", "the rollup measures arrows labelled with their call sites."},
    {"from_graph", "a JSON document to replay instead of analyzing source."},
    {"progress", "progress(done, total, stage), called from this thread at most\n"
                 "about ten times a second; the last call has done == total."},
};

// `help` line of one keyword: "  name=default: what it does", continuation
// lines indented under the text.
void append_keyword_line(std::string& doc, std::string_view name, std::string_view shown_default) {
  doc += "    ";
  doc += name;
  if (!shown_default.empty()) {
    doc += '=';
    doc += shown_default;
  }
  for (const KeywordHelp& h : kKeywordHelp) {
    if (h.name != name) continue;
    doc += "\n        ";
    for (char c : h.text) {
      doc += c;
      if (c == '\n') doc += "        ";
    }
  }
  doc += '\n';
}

// The signature line that `inspect` reads, written from the keyword table,
// then the text and one entry per keyword with its default.
const char* analyze_doc() {
  static const std::string doc = [] {
    std::string text = "analyze(paths, *";
    for (const Keyword& k : kKeywords) {
      text += ", ";
      text += k.name;
      text += '=';
      text += k.shown_default;
    }
    text += ")\n--\n\n";
    text += kAnalyzeDocBody;
    text += "\n\nArguments:\n";
    append_keyword_line(text, "paths", "");
    for (const Keyword& k : kKeywords) append_keyword_line(text, k.name, k.shown_default);
    text += "\nReturns a `Graph`. Raises `VuxError` when the analysis fails,\n"
            "`ValueError` for a malformed option value, `TypeError` for a\n"
            "value of the wrong type. A pattern that does not compile, two\n"
            "options that cannot go together and a replay refused raise\n"
            "`OptionError`, both a `VuxError` and a `ValueError`; an int out of\n"
            "its range `OptionRangeError`, both an `OverflowError` and a\n"
            "`ValueError`.";
    return text;
  }();
  return doc.c_str();
}

}  // namespace

PyMethodDef* analyze_def() {
  static PyMethodDef def = {"analyze", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_analyze)),
                            METH_VARARGS | METH_KEYWORDS, nullptr};
  if (def.ml_doc == nullptr) def.ml_doc = analyze_doc();
  return &def;
}

PyMethodDef kAnalyzeCliDef = {
    "_analyze_cli", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_analyze_cli)),
    METH_VARARGS | METH_KEYWORDS,
    "The command line's way in: `analyze` plus the settings it alone has. Not a public interface."};

}  // namespace vux::py
