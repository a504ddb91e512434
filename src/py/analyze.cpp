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

#include "driver/emit.h"
#include "driver/host.h"
#include "driver/options.h"
#include "driver/output.h"
#include "format/renderer.h"
#include "lang/plugin.h"
#include "py/classes.h"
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
};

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
    VUX_KEYWORD(jobs, "0", convert_u64, &g.o->jobs),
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

// Ids compare byte for byte with the plugins' own, so `Python` or `cobol`
// would select no file at all: an empty graph with no word of why.
bool check_language_ids(const std::vector<std::string>& wanted) {
  std::vector<std::string_view> known = list_languages();
  for (const std::string& id : wanted) {
    if (std::find(known.begin(), known.end(), id) != known.end()) continue;
    std::sort(known.begin(), known.end());
    std::string list;
    for (std::string_view k : known) {
      if (!list.empty()) list += ", ";
      list += k;
    }
    return value_error("unknown language id " + debug_quote(id) + " \xE2\x80\x94 expected one of: " + list);
  }
  return true;
}

// Converts and checks every argument in the documented order and fills
// the options record.
bool build_options(const Arguments& a, AnalyzeOptions* o) {
  Gathered g;
  g.o = o;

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
    Expected<uint64_t> budget = parse_rollup_budget(*g.rollup);
    if (!budget) return value_error(budget.error().message());
    o->rollup = *budget;
  }
  if (g.rollup_by) {
    Expected<RollupBy> level = parse_rollup_level(*g.rollup_by);
    if (!level) return value_error(level.error().message());
    o->rollup_by = *level;
  }
  Expected<OutputFormat> format = parse_output_format(g.rollup_format);
  if (!format) return value_error(format.error().message());
  o->rollup_format = static_cast<uint8_t>(*format);
  if (g.node_ids) {
    Expected<NodeIdScheme> scheme = parse_node_id_scheme(*g.node_ids);
    if (!scheme) return value_error(scheme.error().message());
    o->node_ids = static_cast<uint8_t>(*scheme);
  } else {
    o->node_ids = kNodeIdsNotGiven;
  }
  if (!check_language_ids(o->lang)) return false;

  // 8. What has no keyword.
  o->no_entry_nodes = !g.entry_nodes;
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
    {"jobs", "worker threads; 0 picks a number from the machine's cores."},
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
            "value of the wrong type.";
    return text;
  }();
  return doc.c_str();
}

}  // namespace

PyMethodDef kAnalyzeDef = {"analyze", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_analyze)),
                           METH_VARARGS | METH_KEYWORDS, analyze_doc()};

}  // namespace vux::py
