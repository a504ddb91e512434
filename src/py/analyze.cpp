#include "py/analyze.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

#include "driver/emit.h"
#include "driver/host.h"
#include "driver/options.h"
#include "driver/output.h"
#include "format/renderer.h"
#include "py/classes.h"
#include "py/convert.h"
#include "py/graph_object.h"

namespace vux::py {

namespace {

// The keywords of `analyze` after `paths`, in signature order; conversion
// follows this order, so the first bad argument is the one reported.
struct Arguments {
  PyObject* paths = nullptr;
  PyObject* filter = nullptr;
  PyObject* hops = nullptr;
  PyObject* max_paths = nullptr;
  PyObject* fanout_cap = nullptr;
  PyObject* report_unreferenced = nullptr;
  PyObject* exclude_partial = nullptr;
  PyObject* exclude_glob = nullptr;
  PyObject* exclude_regex = nullptr;
  PyObject* lang = nullptr;
  PyObject* jobs = nullptr;
  PyObject* ignore_file = nullptr;
  PyObject* skip_minified = nullptr;
  PyObject* include_external = nullptr;
  PyObject* include_stdlib = nullptr;
  PyObject* dynamic_dispatch = nullptr;
  PyObject* reference_edges = nullptr;
  PyObject* entry_nodes = nullptr;
  PyObject* include_tests = nullptr;
  PyObject* dead_code = nullptr;
  PyObject* dead_code_confidence = nullptr;
  PyObject* ignore_names = nullptr;
  PyObject* ignore_attributes = nullptr;
  PyObject* roots = nullptr;
  PyObject* since = nullptr;
  PyObject* rollup = nullptr;
  PyObject* rollup_by = nullptr;
  PyObject* rollup_format = nullptr;
  PyObject* node_ids = nullptr;
  PyObject* locations = nullptr;
  PyObject* from_graph = nullptr;
};

bool bind(PyObject* args, PyObject* kwargs, Arguments* a) {
  static const char* kw[] = {
      "paths",          "filter",          "hops",         "max_paths",          "fanout_cap",
      "report_unreferenced", "exclude_partial", "exclude_glob", "exclude_regex", "lang",
      "jobs",           "ignore_file",     "skip_minified", "include_external",  "include_stdlib",
      "dynamic_dispatch", "reference_edges", "entry_nodes", "include_tests",     "dead_code",
      "dead_code_confidence", "ignore_names", "ignore_attributes", "roots",      "since",
      "rollup",         "rollup_by",       "rollup_format", "node_ids",          "locations",
      "from_graph",     nullptr};
  return PyArg_ParseTupleAndKeywords(
             args, kwargs, "O|$OOOOOOOOOOOOOOOOOOOOOOOOOOOOOO:analyze", const_cast<char**>(kw), &a->paths,
             &a->filter, &a->hops, &a->max_paths, &a->fanout_cap, &a->report_unreferenced, &a->exclude_partial,
             &a->exclude_glob, &a->exclude_regex, &a->lang, &a->jobs, &a->ignore_file, &a->skip_minified,
             &a->include_external, &a->include_stdlib, &a->dynamic_dispatch, &a->reference_edges,
             &a->entry_nodes, &a->include_tests, &a->dead_code, &a->dead_code_confidence, &a->ignore_names,
             &a->ignore_attributes, &a->roots, &a->since, &a->rollup, &a->rollup_by, &a->rollup_format,
             &a->node_ids, &a->locations, &a->from_graph) != 0;
}

bool value_error(const std::string& message) {
  PyErr_SetString(PyExc_ValueError, message.c_str());
  return false;
}

// Converts and checks every argument in the documented order and fills
// the options record.
bool build_options(const Arguments& a, AnalyzeOptions* o) {
  bool entry_nodes = true;
  std::string confidence = "high";
  std::optional<std::string> rollup, rollup_by, node_ids;
  std::string rollup_format = "mermaid";

  // 1. Types and ranges, in signature order.
  if (!convert_str_list(a.filter, "filter", &o->filter) || !convert_i32(a.hops, "hops", &o->hops) ||
      !convert_u32(a.max_paths, "max_paths", &o->max_paths) ||
      !convert_u32(a.fanout_cap, "fanout_cap", &o->fanout_cap) ||
      !convert_bool(a.report_unreferenced, "report_unreferenced", &o->report_unreferenced) ||
      !convert_str_list(a.exclude_partial, "exclude_partial", &o->exclude_partial) ||
      !convert_str_list(a.exclude_glob, "exclude_glob", &o->exclude_glob) ||
      !convert_str_list(a.exclude_regex, "exclude_regex", &o->exclude_regex) ||
      !convert_str_list(a.lang, "lang", &o->lang) || !convert_u64(a.jobs, "jobs", &o->jobs) ||
      !convert_optional_path(a.ignore_file, "ignore_file", &o->ignore_file) ||
      !convert_bool(a.skip_minified, "skip_minified", &o->skip_minified) ||
      !convert_bool(a.include_external, "include_external", &o->include_external) ||
      !convert_bool(a.include_stdlib, "include_stdlib", &o->include_stdlib) ||
      !convert_bool(a.dynamic_dispatch, "dynamic_dispatch", &o->dynamic_dispatch) ||
      !convert_bool(a.reference_edges, "reference_edges", &o->reference_edges) ||
      !convert_bool(a.entry_nodes, "entry_nodes", &entry_nodes) ||
      !convert_bool(a.include_tests, "include_tests", &o->include_tests) ||
      !convert_bool(a.dead_code, "dead_code", &o->dead_code) ||
      !convert_str(a.dead_code_confidence, "dead_code_confidence", &confidence) ||
      !convert_str_list(a.ignore_names, "ignore_names", &o->ignore_names) ||
      !convert_str_list(a.ignore_attributes, "ignore_attributes", &o->ignore_attributes) ||
      !convert_optional_path(a.roots, "roots", &o->roots) ||
      !convert_optional_str(a.since, "since", &o->since) ||
      !convert_optional_str(a.rollup, "rollup", &rollup) ||
      !convert_optional_str(a.rollup_by, "rollup_by", &rollup_by) ||
      !convert_str(a.rollup_format, "rollup_format", &rollup_format) ||
      !convert_optional_str(a.node_ids, "node_ids", &node_ids) ||
      !convert_bool(a.locations, "locations", &o->locations) ||
      !convert_optional_path(a.from_graph, "from_graph", &o->from_graph)) {
    return false;
  }

  // 2. The inputs.
  if (!convert_paths(a.paths, &o->paths)) return false;

  // 3 to 7. The values with a fixed vocabulary.
  if (confidence == "high") {
    o->dead_code_confidence = Confidence::High;
  } else if (confidence == "medium") {
    o->dead_code_confidence = Confidence::Medium;
  } else if (confidence == "low") {
    o->dead_code_confidence = Confidence::Low;
  } else {
    return value_error("dead_code_confidence must be 'high', 'medium' or 'low', got " + debug_quote(confidence));
  }
  if (rollup) {
    Expected<uint64_t> budget = parse_rollup_budget(*rollup);
    if (!budget) return value_error(budget.error().message());
    o->rollup = *budget;
  }
  if (rollup_by) {
    Expected<RollupBy> level = parse_rollup_level(*rollup_by);
    if (!level) return value_error(level.error().message());
    o->rollup_by = *level;
  }
  Expected<OutputFormat> format = parse_output_format(rollup_format);
  if (!format) return value_error(format.error().message());
  o->rollup_format = static_cast<uint8_t>(*format);
  if (node_ids) {
    Expected<NodeIdScheme> scheme = parse_node_id_scheme(*node_ids);
    if (!scheme) return value_error(scheme.error().message());
    o->node_ids = static_cast<uint8_t>(*scheme);
  } else {
    o->node_ids = kNodeIdsNotGiven;
  }

  // 8. What has no keyword.
  o->no_entry_nodes = !entry_nodes;
  o->why_live.clear();
  o->write_roots = false;
  o->framework_coverage = false;
  o->phase_timings = false;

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

PyObject* py_analyze(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded(
      [&]() -> PyObject* {
        Arguments a;
        if (!bind(args, kwargs, &a)) return nullptr;
        AnalyzeOptions options;
        if (!build_options(a, &options)) return nullptr;

        std::optional<Expected<AnalysisOutput>> result;
        HostFailure failure = HostFailure::None;
        bool crashed = false;
        // The lock is released for the whole run, yet Ctrl-C must still
        // work: the waiting thread takes it back briefly and often to let
        // the signal handlers run. When one raises, the analysis is
        // cancelled and its exception, left pending, is what this call
        // raises once every thread of the run has ended.
        bool handler_raised = false;
        PyThreadState* saved = PyEval_SaveThread();
        HostWatch watch;
        watch.interval_ms = 50;
        watch.should_cancel = [&] {
          PyEval_RestoreThread(saved);
          handler_raised = PyErr_CheckSignals() != 0;
          saved = PyEval_SaveThread();
          return handler_raised;
        };
        try {
          result.emplace(spawn_analysis_host(options, &failure, &watch));
        } catch (const std::bad_alloc&) {
          failure = HostFailure::OutOfMemory;
          crashed = true;
        } catch (...) {
          crashed = true;
        }
        PyEval_RestoreThread(saved);

        if (handler_raised) return nullptr;
        if (failure == HostFailure::OutOfMemory) return PyErr_NoMemory();
        if (crashed) {
          raise_vux_error("analysis thread panicked");
          return nullptr;
        }
        if (!result->has_value()) {
          std::string message = result->error().message();
          if (failure == HostFailure::SpawnFailed) {
            PyErr_SetString(PyExc_RuntimeError, message.c_str());
          } else {
            raise_vux_error(message);
          }
          return nullptr;
        }
        AnalysisOutput output = std::move(*result).value();
        result.reset();
        return wrap_output(std::move(output));
      },
      static_cast<PyObject*>(nullptr));
}

}  // namespace

PyMethodDef kAnalyzeDef = {
    "analyze", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_analyze)),
    METH_VARARGS | METH_KEYWORDS,
    "analyze(paths, *, filter=None, hops=..., max_paths=1000, fanout_cap=..., report_unreferenced=False, "
    "exclude_partial=None, exclude_glob=None, exclude_regex=None, lang=None, jobs=0, ignore_file=None, "
    "skip_minified=False, include_external=False, include_stdlib=False, dynamic_dispatch=False, "
    "reference_edges=False, entry_nodes=True, include_tests=False, dead_code=False, "
    "dead_code_confidence=\"high\", ignore_names=None, ignore_attributes=None, roots=None, since=None, "
    "rollup=None, rollup_by=None, rollup_format=\"mermaid\", node_ids=None, locations=False, "
    "from_graph=None)\n--\n\n"
    "Analyze one or more source trees and return the call graph.\n\n"
    "Mirrors the CLI flag-for-flag, with one rename: `entry_nodes=True`\n"
    "rather than `--no-entry-nodes`. Same default, no double negative.\n\n"
    "`rollup` and `rollup_by` take the same strings the CLI does\n"
    "(`rollup=\"100k\"`, `rollup_by=\"file\"`), and `rollup_format` names the\n"
    "renderer the budget is measured against \xE2\x80\x94 a graph is far larger as\n"
    "JSON than as mermaid, so a budget without a format is meaningless.\n\n"
    "`from_graph` replays a document written by an earlier `-t json` run\n"
    "instead of analyzing source. It takes no paths, so pass an empty list:\n"
    "`analyze([], from_graph=\"graph.json\", rollup_by=\"module\")`."};

}  // namespace vux::py
