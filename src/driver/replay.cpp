#include "driver/replay.h"

#include <fmt/format.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/facts.h"
#include "core/file_read.h"
#include "core/ids.h"
#include "core/shown_name.h"
#include "core/version.h"
#include "driver/audit.h"
#include "driver/host.h"
#include "driver/pool.h"
#include "driver/select.h"
#include "format/graph_reader.h"

namespace vux {

namespace {

constexpr std::string_view kSchemaV2 = "vux.graph.v2";
constexpr std::string_view kSchemaV1 = "vux.graph.v1";

struct Refusal {
  std::string option;
  std::string_view reason;
};

// The options of a group as the caller names them; the command line's own
// options have no keyword, so a keyword list leaves them out.
std::string option_names(const AnalyzeOptions& o, std::initializer_list<std::string_view> keywords) {
  std::string out;
  for (std::string_view k : keywords) {
    if (o.spelling == OptionSpelling::Keyword && (k == "why_live" || k == "write_roots")) continue;
    if (!out.empty()) out += " / ";
    out += option_name(k, o.spelling);
  }
  return out;
}

// The options whose effect needs facts that only an analysis produces.
std::vector<Refusal> refusals_for(const AnalyzeOptions& o) {
  std::vector<Refusal> out;
  if (o.dead_code || !o.why_live.empty() || o.write_roots)
    out.push_back({option_names(o, {"dead_code", "why_live", "write_roots"}),
                   "needs per-callable visibility, attributes and framework roots, which are analysis facts and are "
                   "not in a saved graph"});
  if (o.report_unreferenced)
    out.push_back({option_names(o, {"report_unreferenced"}), "needs the root rules a saved graph does not carry"});
  if (o.since)
    out.push_back({option_names(o, {"since"}), "resolves a git diff against callable spans in a working tree"});
  if (!o.lang.empty())
    out.push_back({option_names(o, {"lang"}),
                   o.spelling == OptionSpelling::Flag
                       ? "selects which files to parse; use --exclude-regex on the saved graph instead"
                       : "selects which files to parse; use exclude_regex on the saved graph instead"});
  if (o.include_external || o.include_stdlib)
    out.push_back({option_names(o, {"include_external", "include_stdlib"}),
                   "mints exit nodes from per-file unresolved-call buckets that are not part of the graph document; "
                   "re-run the analysis with them on"});
  if (o.dynamic_dispatch || o.reference_edges)
    out.push_back({option_names(o, {"dynamic_dispatch", "reference_edges"}),
                   "adds edges during resolution; re-run the analysis with them on"});
  if (o.skip_minified)
    out.push_back({option_names(o, {"skip_minified"}),
                   "decides which files are walked; the saved graph already holds whatever the original run "
                   "analyzed"});
  if (o.no_entry_nodes)
    out.push_back({option_names(o, {"no_entry_nodes"}),
                   "suppresses nodes at synthesis time; the saved graph already has whatever the original run "
                   "decided"});
  return out;
}

// The later steps look callables and files up by the ids that edges and
// callables carry; a document whose references dangle is refused here
// rather than half-handled there. (The ids of `cycles` describe the whole
// analysis and may name callables that a filtered document left out.)
Status check_references(const Graph& graph) {
  for (const auto& [id, node] : graph.callables)
    if (!graph.files.contains(node.file))
      return Error(fmt::format("callable {} lies in file {}, which the document does not hold",
                               format_callable_id(id), format_file_id(node.file)));
  for (size_t i = 0; i < graph.edges.size(); ++i) {
    const CallEdge& e = graph.edges[i];
    for (CallableId end : {e.src, e.dst})
      if (!graph.callables.contains(end))
        return Error(fmt::format("edge {} refers to callable {}, which the document does not hold", i,
                                 format_callable_id(end)));
  }
  return ok();
}

// Unix path components: "/" for a leading slash, then the names, "." and
// ".." between slashes; empty pieces and "." other than a leading one are
// dropped.
std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> out;
  size_t i = 0;
  if (!path.empty() && path[0] == '/') {
    out.push_back(path.substr(0, 1));
    i = 1;
  }
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view piece = path.substr(i, j - i);
    bool leading_dot = piece == "." && out.empty();
    if (!piece.empty() && (piece != "." || leading_dot)) out.push_back(piece);
    if (j == path.size()) break;
    i = j + 1;
  }
  return out;
}

// The one input root a replay can offer the rollup: the longest common
// parent directory of the graph's real files, if they have one.
InputRoots recompute_input_root(const Graph& graph) {
  std::vector<std::string_view> common;
  bool any = false;
  for (const auto& [id, file] : graph.files) {
    std::string_view path = file.path;
    if (!path.empty() && path[0] == '<') continue;
    std::vector<std::string_view> parts = path_components(path);
    if (parts.empty() || (parts.size() == 1 && parts[0] == "/")) continue;
    parts.pop_back();
    if (!any) {
      common = std::move(parts);
      any = true;
    } else {
      size_t n = 0;
      while (n < common.size() && n < parts.size() && common[n] == parts[n]) ++n;
      common.resize(n);
    }
    if (common.empty()) return {};
  }
  if (!any || common.empty()) return {};
  std::string root;
  for (std::string_view part : common) {
    if (!root.empty() && root != "/") root += '/';
    root += part;
  }
  return InputRoots({InputRoot{root, ""}});
}

}  // namespace

Status check_replay_options(const AnalyzeOptions& options) {
  if (!options.paths.empty()) {
    if (options.spelling == OptionSpelling::Keyword)
      return Error(
          "from_graph replays a saved graph and takes no paths; pass an empty list of paths, or drop from_graph to "
          "analyze source");
    return Error(
        "--from-graph replays a saved graph and takes no paths; drop the path argument, or drop --from-graph to "
        "analyze source");
  }
  if (std::vector<Refusal> refused = refusals_for(options); !refused.empty()) {
    std::string list;
    for (const Refusal& r : refused) {
      if (!list.empty()) list += '\n';
      list += fmt::format("  {}\n    {}", r.option, r.reason);
    }
    return Error("these options cannot be honoured on a replayed graph:\n" + list);
  }
  return ok();
}

Expected<AnalysisOutput> replay_graph(const AnalyzeOptions& options) {
  if (Status checked = check_replay_options(options); !checked) return std::move(checked).error();

  const std::string& path = *options.from_graph;
  const std::string shown = shown_name(path);
  std::vector<NoticeEntry> notices;

  Graph graph;
  size_t workers = 1;
  {
    // The document's bytes live only until the typed read is done.
    Expected<std::string> bytes = read_named_file(path, kMaxSavedGraphSize, {.whole_regular_file = true});
    if (!bytes) return std::move(bytes).error().context(fmt::format("reading saved graph {}", shown));

    // The typed read checks every byte it passes, so a document it accepts
    // is JSON; only when it fails does the syntax check run, to tell a
    // malformed text from a well-formed document of the wrong shape. That
    // keeps the common case at one pass over a possibly very large text.
    DocumentHeader header;
    std::optional<Expected<Graph>> typed;
    {
      // The document's large lists are read on a pool of the run's size.
      auto pool = WorkerPool::build(worker_count_for(options.jobs));
      if (!pool) return std::move(pool).error();
      workers = (*pool)->size();
      const ParallelFor loop = parallel_for;
      const ParallelFor* parallel = (*pool)->size() > 1 ? &loop : nullptr;
      (*pool)->run([&] { typed.emplace(read_graph_document(*bytes, &header, parallel)); });
    }
    Expected<Graph> read = std::move(*typed);
    if (!read) {
      Expected<DocumentHeader> checked = check_json_document(*bytes);
      if (!checked)
        return std::move(checked).error().context(fmt::format(
            "{} is not valid JSON. --from-graph reads a document written by `vux ... -t json`", shown));
      header = std::move(*checked);
    }
    if (header.nonempty_object && header.schema) {
      const std::string& schema = *header.schema;
      if (schema != kSchemaV2 && schema != kSchemaV1)
        return Error(fmt::format("{} declares schema {}, but this vux reads [{}, {}]", shown, quote_debug(excerpt(schema)),
                                 quote_debug(kSchemaV2), quote_debug(kSchemaV1)));
    } else {
      notices.push_back(NoticeEntry::of_text(fmt::format(
          "warning: {} carries no `schema` key \xE2\x80\x94 it predates vux {} or was not written by vux. Reading it "
          "anyway; node ids are not comparable across versions.\n",
          shown, kVuxVersion)));
    }
    if (header.nonempty_object && header.vux_version && *header.vux_version != kVuxVersion)
      notices.push_back(NoticeEntry::of_text(
          fmt::format("warning: {} was written by vux {}, this is vux {}. Node ids are not comparable across "
                      "versions.\n",
                      shown, shown_name(excerpt(*header.vux_version)), kVuxVersion)));

    const std::string not_a_graph = fmt::format("{} is JSON but not a vux graph document", shown);
    if (!read) return std::move(read).error().context(not_a_graph);
    if (Status s = check_references(*read); !s) return std::move(s).error().context(not_a_graph);
    graph = std::move(*read);
  }

  if (graph.metrics.callables > graph.callables.size())
    notices.push_back(NoticeEntry::of_text(fmt::format(
        "warning: {} holds {} of the {} callable(s) its run analyzed \xE2\x80\x94 it was already filtered. "
        "Anything pruned then cannot come back now; re-run the analysis to widen it.\n",
        shown, graph.callables.size(), graph.metrics.callables)));

  AnalysisOutput out;
  out.metrics = graph.metrics;

  AuditTrail trail;
  // Without patterns both steps would hand back a whole copy; skipping them
  // spares a copy of what may be a very large graph.
  if (!options.filter.empty() || !options.exclude_partial.empty() || !options.exclude_glob.empty() ||
      !options.exclude_regex.empty()) {
    if (Status s = apply_query_and_exclusions(options, options.filter, graph, trail, notices); !s)
      return std::move(s).error();
  }

  InputRoots roots = recompute_input_root(graph);
  try {
    if (Status s = apply_rollup(options, roots, trail, graph, notices); !s) return std::move(s).error();
  } catch (const Panic& p) {
    // A document can hold a callable whose id a group node of the rollup
    // would take (or two callables under one id): input, not a broken
    // invariant, so it is reported as such.
    return Error(p.message).context(fmt::format("rolling up the graph of {}", shown));
  }

  notices.push_back(NoticeEntry::of_text(fmt::format("vux: replayed {} \xE2\x80\x94 {} callables, {} edges\n",
                                                     shown, graph.callables.size(), graph.edges.size())));
  out.graph = std::move(graph);
  out.notices = std::move(notices);
  out.cross_file_edges = 0;
  out.jobs = workers;
  return out;
}

}  // namespace vux
