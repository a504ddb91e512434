/*
 * Runs the dead-code step of an analysis and reports through the notice list. The step takes one
 * path: a plain list of uncalled callables, an answer to why given callables are live, or the full
 * stage. The full stage matches the user's roots, analyzes the graph, screens the findings and
 * notes stale configuration entries. It then either writes a baseline or marks callables in the
 * graph, so the screens have to be done before both.
 */
#include "driver/deadcode_stage.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "core/fork_guard.h"
#include "core/profile.h"
#include "driver/deadcode_baseline.h"
#include "driver/uncalled.h"
#include "lang/language.h"
#include "resolve/deadcode/liveness.h"

namespace vux {

namespace {

// The compiled patterns a finding is tested against. `names` joins two sources, and `ignore_names`
// is the index where the allow entries begin: with 2 ignored names, index 3 is allow entry 1.
// `used_allow` holds such allow indices, not positions in `names`.
struct Screens {
  std::vector<NamePattern> filter;
  std::vector<NamePattern> names;  // `ignore_names`, then the allow entries
  size_t ignore_names = 0;
  std::vector<NamePattern> attributes;
  std::unordered_set<size_t> used_allow;
};

bool any_matches(const std::vector<NamePattern>& patterns, std::string_view text) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const NamePattern& p) { return p.matches(text); });
}

// True when the finding stays in the report. The three tests run without an early return, so an
// allow entry is recorded as used even when the filter or an attribute would drop the finding
// anyway.
bool finding_passes_screens(Screens& s, const Graph& graph, const DeadCodeFinding& f) {
  const bool filter = s.filter.empty() || any_matches(s.filter, f.qualified_name);
  bool names = true;
  for (size_t i = 0; i < s.names.size(); ++i) {
    if (!s.names[i].matches(f.qualified_name)) continue;
    names = false;
    if (i >= s.ignore_names) s.used_allow.insert(i - s.ignore_names);
    // The first match decides, so one finding credits at most one allow entry, and none when an
    // ignored name matches first.
    break;
  }
  bool attributes = true;
  // A finding whose callable is not in the graph has no attributes to test and passes this screen.
  if (!s.attributes.empty())
    if (auto node = graph.callables.find(f.callable); node != graph.callables.end())
      attributes = std::none_of(node->second.attributes.begin(), node->second.attributes.end(),
                                [&](const std::string& a) { return any_matches(s.attributes, a); });
  return filter && names && attributes;
}

// The plugins whose extraction captures attributes, by id in byte order.
std::string attribute_capturing_plugins() {
  std::vector<std::string_view> ids;
  for (const LanguageSpec* spec : language_specs())
    if (spec->capabilities.has_attributes) ids.push_back(spec->id);
  std::sort(ids.begin(), ids.end());
  std::string out;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) out += ", ";
    out += ids[i];
  }
  return out;
}

}  // namespace

// The result has one pattern per text in the same order, which the index arithmetic in `Screens`
// relies on. The first text that does not compile ends the whole list with its error.
Expected<std::vector<NamePattern>> compile_pattern_list(const std::vector<std::string>& texts) {
  std::vector<NamePattern> out;
  out.reserve(texts.size());
  for (const std::string& t : texts) {
    auto p = compile_name_pattern(t);
    if (!p) return std::move(p).error();
    out.push_back(std::move(*p));
  }
  return out;
}

// No patterns means no matches here, unlike the filter screen, where an empty list lets everything
// through.
Expected<std::vector<CallableId>> match_name_patterns(const Graph& graph, const std::vector<std::string>& patterns) {
  auto compiled = compile_pattern_list(patterns);
  if (!compiled) return std::move(compiled).error();
  std::vector<CallableId> out;
  if (compiled->empty()) return out;
  for (const auto& [id, node] : graph.callables)
    if (any_matches(*compiled, node.qualified_name)) out.push_back(id);
  return out;
}

// Marks come pattern by pattern, and a callable hit by two `roots` patterns gets two marks. All
// attribute matches share the one label `root_attributes`, so a mark does not tell which attribute
// pattern hit.
Expected<std::vector<RootMark>> match_user_roots(const Graph& graph, const DeadCodeConfig& config) {
  std::vector<RootMark> marks;
  for (const std::string& pattern : config.roots) {
    // Matched one pattern at a time so that each mark can carry the pattern that produced it; the
    // stale check looks for exactly that text.
    auto ids = match_name_patterns(graph, {pattern});
    if (!ids) return std::move(ids).error();
    for (CallableId id : *ids) marks.push_back(RootMark{pattern, id});
  }
  if (config.root_attributes.empty()) return marks;
  auto compiled = compile_pattern_list(config.root_attributes);
  if (!compiled) return std::move(compiled).error();
  for (const auto& [id, node] : graph.callables) {
    const bool hit = std::any_of(node.attributes.begin(), node.attributes.end(),
                                 [&](const std::string& a) { return any_matches(*compiled, a); });
    if (hit) marks.push_back(RootMark{"root_attributes", id});
  }
  return marks;
}

// Errors from any pattern list return before this function adds a notice or marks a callable.
// Findings withheld by confidence stay in the report; only the screens remove them.
Expected<DeadCodeOutcome> run_deadcode_stage(const AnalyzeOptions& o, Graph& graph, const DeadCodeStageInputs& in,
                                             std::vector<NoticeEntry>& notices) {
  const Confidence threshold = o.dead_code_confidence;
  auto user_roots = match_user_roots(graph, in.config);
  if (!user_roots) return std::move(user_roots).error();

  std::vector<std::string> stale;
  {
    // The set holds views of the label text, not copies, so its block ends before the marks are
    // moved into `params`.
    std::unordered_set<std::string_view> labels;
    for (const RootMark& m : *user_roots) labels.insert(m.label);
    for (const std::string& pattern : in.config.roots)
      if (!labels.contains(pattern)) stale.push_back(pattern);
  }

  DeadCodeParams params;
  params.user_roots = std::move(*user_roots);
  params.min_confidence = std::string(to_text(threshold));
  params.framework_roots = in.framework_marks;
  params.config_path = in.config_path;
  params.language_capabilities = registry_capabilities();
  params.include_tests = o.include_tests;
  params.reference_edges = o.reference_edges;
  params.dynamic_dispatch = o.dynamic_dispatch;
  DeadCodeOutcome outcome;
  outcome.report = analyze_dead_code(graph, in.facts, params);
  DeadCodeReport& report = outcome.report;

  Screens screens;
  // Ignored names go first and allow entries after them, the order `finding_passes_screens` needs
  // to turn an index back into an allow entry.
  std::vector<std::string> names = o.ignore_names;
  for (const AllowEntry& a : in.config.allow) names.push_back(a.name);
  auto filter = compile_pattern_list(in.query_patterns);
  if (!filter) return std::move(filter).error();
  auto name_patterns = compile_pattern_list(names);
  if (!name_patterns) return std::move(name_patterns).error();
  auto attributes = compile_pattern_list(o.ignore_attributes);
  if (!attributes) return std::move(attributes).error();
  screens.filter = std::move(*filter);
  screens.names = std::move(*name_patterns);
  screens.ignore_names = o.ignore_names.size();
  screens.attributes = std::move(*attributes);

  // The predicate also fills `used_allow`. It captures `screens` by reference, so the record
  // survives even if the algorithm copies the predicate.
  std::erase_if(report.findings, [&](const DeadCodeFinding& f) { return !finding_passes_screens(screens, graph, f); });
  // Only meaningful after the screening above has seen every finding. Unused allow names follow
  // the unmatched roots in `stale`, each group in configuration order.
  for (size_t i = 0; i < in.config.allow.size(); ++i)
    if (!screens.used_allow.contains(i)) stale.push_back(in.config.allow[i].name);
  // Counted again because the screens may have removed findings.
  report.findings_count = static_cast<uint32_t>(report.findings.size());
  report.stale_entries = std::move(stale);

  if (!o.ignore_attributes.empty()) {
    // Looks at all callables, not just the findings, so the note appears only when the option
    // could not have matched anything in this run.
    const bool any_attributes = std::any_of(graph.callables.begin(), graph.callables.end(),
                                            [](const auto& entry) { return !entry.second.attributes.empty(); });
    if (!any_attributes)
      notices.push_back(NoticeEntry::of_text(fmt::format(
          "note: --ignore-attributes matched nothing \xE2\x80\x94 no callable in this run carries attributes "
          "(attribute capture: {})\n",
          attribute_capturing_plugins())));
  }

  // Returns before the threshold is applied, so the baseline takes findings of every band and the
  // graph gets no marks. Findings that existing allow entries cover are already gone from the
  // report.
  if (o.write_roots) {
    outcome.baseline = write_deadcode_baseline(report);
    return outcome;
  }

  for (const DeadCodeFinding& f : report.findings) {
    // A band that compares greater than the threshold is withheld from the graph but still listed
    // in the report.
    if (f.band > threshold) continue;
    ++outcome.marked;
    if (auto node = graph.callables.find(f.callable); node != graph.callables.end()) node.value().unreferenced = f.band;
  }
  // The subtraction is unsigned, so the comparison keeps it from wrapping. With 10 findings and 7
  // marked, 3 are withheld.
  const uint64_t withheld = report.findings.size() > outcome.marked ? report.findings.size() - outcome.marked : 0;
  // The marker says where the report stands among the notices; the report
  // itself is the outcome's (a copy would hold every finding twice).
  notices.push_back(NoticeEntry::of_marker(kMarkerDeadCode));
  notices.push_back(NoticeEntry::of_text(
      fmt::format("vux: dead-code: {} callable(s) marked unreferenced at {} confidence, {} withheld \xE2\x80\x94 "
                  "BEST EFFORT, every finding is a hypothesis\n",
                  outcome.marked, report.min_confidence, withheld)));
  return outcome;
}

}  // namespace vux

namespace vux {

namespace {

// Callables no edge reaches, listed without the analysis.
std::vector<UnreferencedEntry> light_marking(const Graph& graph, const std::vector<RootMark>& framework_marks) {
  // Each edge's target counts as called, whether or not its caller is reachable: two callables
  // that only call each other are both in this set. Finding such groups takes the full analysis.
  CalledSet called;
  called.reserve(graph.edges.size());
  for (const CallEdge& e : graph.edges) called.insert(e.dst);
  FrameworkLabels labels;
  // A callable with several framework marks keeps the label of the last one.
  for (const RootMark& m : framework_marks) labels.insert_or_assign(m.callable, m.label);
  std::vector<UnreferencedEntry> entries = list_uncalled_callables(graph, called, labels);
  sort_unreferenced(entries);
  return entries;
}

}  // namespace

// Returns true when the step ended in a listing, a liveness answer or a baseline, and false when
// nothing was asked for or the full stage marked the graph. The listing takes precedence over the
// other modes.
Expected<bool> run_deadcode_step(const AnalyzeOptions& o, Graph& graph, const DeadCodeStepInputs& in,
                                 std::vector<NoticeEntry>& notices) {
  if (!o.report_unreferenced && !o.dead_code_mode()) return false;
  PhaseSpan span = phase_span("post::deadcode");
  if (o.report_unreferenced) {
    notices.push_back(NoticeEntry::of_marker(kMarkerUnreferenced, light_marking(graph, in.framework_marks)));
    notices.push_back(NoticeEntry::of_marker(kMarkerEnd));
    return true;
  }
  if (!o.dead_code_mode()) return false;
  const DeadCodeFacts& facts = in.facts ? *in.facts : empty_value<DeadCodeFacts>();
  if (!o.why_live.empty()) {
    auto user_roots = match_user_roots(graph, in.config);
    if (!user_roots) return std::move(user_roots).error();
    auto targets = match_name_patterns(graph, o.why_live);
    if (!targets) return std::move(targets).error();
    // No match is not an error: the note is added and the marker still follows, built from an
    // empty target list.
    if (targets->empty()) notices.push_back(NoticeEntry::of_text("vux: --why-live matched no callables\n"));
    // The root and edge settings repeat those of `run_deadcode_stage`, so that both judge liveness
    // by the same rules; a new setting of that sort belongs in both places. The confidence
    // threshold is left out because nothing is marked here.
    DeadCodeParams params;
    params.user_roots = std::move(*user_roots);
    params.framework_roots = in.framework_marks;
    params.include_tests = o.include_tests;
    params.reference_edges = o.reference_edges;
    params.dynamic_dispatch = o.dynamic_dispatch;
    notices.push_back(NoticeEntry::of_marker(kMarkerWhyLive, liveness_labels(graph, facts, params, *targets)));
    notices.push_back(NoticeEntry::of_marker(kMarkerEnd));
    return true;
  }
  auto outcome = run_deadcode_stage(
      o, graph, DeadCodeStageInputs{facts, in.query_patterns, in.config, in.config_path, in.framework_marks}, notices);
  if (!outcome) return std::move(outcome).error().context("running dead-code analysis");
  // The baseline text is moved into its notice, and unlike the two modes above no end marker
  // follows it.
  if (outcome->baseline) {
    notices.push_back(NoticeEntry::of_marker(kMarkerBaseline, std::move(*outcome->baseline)));
    return true;
  }
  return false;
}

}  // namespace vux
