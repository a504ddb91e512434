/*
 * Narrows a finished graph in three steps, each of which returns at once when its options are
 * unset. The changed-code step has to come before the query step, because it only appends patterns
 * to the list that the query step then matches. The query step filters first and applies the
 * exclusions to what the filter kept, and the rollup step groups whatever graph it is handed.
 * Failures travel back as a Status, while results worth telling the user go to the audit trail and
 * the notices.
 */
#include "driver/select.h"

#include <fmt/format.h>

#include <initializer_list>
#include <utility>
#include <string>
#include <string_view>

#include "core/profile.h"
#include "driver/emit.h"
#include "driver/exclude.h"
#include "driver/name_pattern.h"
#include "driver/query.h"
#include "driver/rollup.h"
#include "driver/since.h"

namespace vux {

Status apply_changed_code_seeds(const AnalyzeOptions& o, const Graph& graph,
                                std::vector<std::string>& query_patterns, AuditTrail& trail,
                                std::vector<NoticeEntry>& notices) {
  if (!o.since) return ok();
  // The first input alone decides which repository is asked. With no inputs the empty string goes
  // on, and the callee then starts git in ".".
  const std::string first_input = o.paths.empty() ? std::string() : o.paths.front();
  auto found = changed_code_seeds(*o.since, first_input, graph, o.environment);
  if (!found) return std::move(found).error();
  SinceSeeds& s = *found;
  // The trail gets full copies of both name sets, while the notice below gives only their sizes.
  trail.emplace_back(SinceSeedsEvent{*o.since, std::vector<std::string>(s.seeds.begin(), s.seeds.end()),
                                     std::vector<std::string>(s.unmatched.begin(), s.unmatched.end()),
                                     s.changed_files});
  notices.push_back(NoticeEntry::of_text(fmt::format(
      "vux: --since {}: {} file(s) changed, {} callable seed(s), {} unmatched file(s)\n", *o.since,
      s.changed_files, s.seeds.size(), s.unmatched.size())));
  // Each name is escaped and anchored at both ends, so a seed such as pkg.run cannot also select
  // pkg.runner. The patterns join those already in the list rather than replace them.
  for (const auto& seed : s.seeds) query_patterns.push_back("^" + escape_regex_literal(seed) + "$");
  return ok();
}

namespace {

// The patterns of an option as a notice lists them: a few, each cut short.
std::string listed_patterns(const std::vector<std::string>& patterns) {
  constexpr size_t kShown = 5;
  std::string out;
  for (size_t i = 0; i < patterns.size() && i < kShown; ++i) {
    if (!out.empty()) out += ", ";
    out += excerpt(patterns[i]);
  }
  // Seven patterns, for example, give the first five followed by " and 2 more"; exactly five give
  // no suffix.
  if (patterns.size() > kShown) out += fmt::format(" and {} more", patterns.size() - kShown);
  return out;
}

// A selection that finds nothing is most often a pattern typed wrong; the
// empty graph alone would not say so.
NoticeEntry filter_matched_nothing(const AnalyzeOptions& o) {
  return NoticeEntry::of_text(fmt::format("vux: {} matched no callable: {}\n", option_name("filter", o.spelling),
                                          listed_patterns(o.filter)));
}

// Names just the exclusion lists that hold patterns, each under the option name in the spelling
// the caller used, joined by "; ".
NoticeEntry exclusions_matched_nothing(const AnalyzeOptions& o) {
  std::string what;
  // The first entry spells out the pair type because the braced list takes its element type from
  // it; the other two convert to it. Pointers keep the pattern lists from being copied.
  for (const auto& [keyword, patterns] : {std::pair<std::string_view, const std::vector<std::string>*>{
                                              "exclude_partial", &o.exclude_partial},
                                          {"exclude_glob", &o.exclude_glob},
                                          {"exclude_regex", &o.exclude_regex}}) {
    if (patterns->empty()) continue;
    if (!what.empty()) what += "; ";
    what += option_name(keyword, o.spelling) + " " + listed_patterns(*patterns);
  }
  return NoticeEntry::of_text(fmt::format("vux: the exclusions matched no callable: {}\n", what));
}

}  // namespace

Status apply_query_and_exclusions(const AnalyzeOptions& o, const std::vector<std::string>& query_patterns,
                                  Graph& graph, AuditTrail& trail, std::vector<NoticeEntry>& notices,
                                  const std::atomic<bool>* cancel) {
  // An exclusion alone is enough to go on: the filter then runs with an empty pattern list, and
  // its result feeds the exclusions.
  const bool excludes = !o.exclude_partial.empty() || !o.exclude_glob.empty() || !o.exclude_regex.empty();
  // Nothing asked for: the graph stays as it is, with no copy of it made.
  if (query_patterns.empty() && !excludes) return ok();
  // The lambda bounds the lifetime of the span, so the "post::query" phase covers the filter and
  // not the exclusions after it.
  Expected<FilterOutcome> filtered = [&] {
    PhaseSpan span = phase_span("post::query");
    return apply_filter(graph, query_patterns, o.hops, o.max_paths, cancel);
  }();
  if (!filtered) return std::move(filtered).error();
  // Tied to o.filter rather than to query_patterns, since the notice quotes the filter option and
  // the patterns may have come from changed code instead.
  if (!o.filter.empty() && filtered->graph.callables.empty()) notices.push_back(filter_matched_nothing(o));
  // A search cut short is not an error: the partial graph is still used, and both the trail and
  // the notice record that paths are absent from it.
  if (filtered->stopped) {
    trail.emplace_back(QueryTruncatedEvent{o.max_paths, filtered->paths_kept});
    notices.push_back(NoticeEntry::of_text(fmt::format(
        "vux: -n 0 stopped at --max-paths {} ({} path(s) kept) \xE2\x80\x94 the graph omits paths that exist; "
        "raise --max-paths or narrow --filter\n",
        o.max_paths, filtered->paths_kept)));
  }
  // The caller's graph is assigned only once the last step needed has succeeded, so an error
  // return comes before any replacement.
  if (!excludes) {
    graph = std::move(filtered->graph);
    return ok();
  }
  auto excluded = apply_excludes(filtered->graph, o.exclude_partial, o.exclude_glob, o.exclude_regex, cancel);
  if (!excluded) return std::move(excluded).error();
  // Equal counts before and after mean that no callable was removed. An already empty graph is
  // left out, since nothing could have matched there whatever the patterns say.
  if (!filtered->graph.callables.empty() && excluded->callables.size() == filtered->graph.callables.size())
    notices.push_back(exclusions_matched_nothing(o));
  graph = std::move(*excluded);
  return ok();
}

namespace {

// The renderer each candidate is measured with: the format the budget is
// meant for, with the node ids that format would get.
RollupRenderer measuring_renderer(const AnalyzeOptions& o) {
  // The token estimate depends on the rendered text, so format, id scheme and locations must be
  // those of the real output. JSON keeps hash ids whatever node_ids says; for the other formats an
  // explicit choice wins, and without one Mermaid gets short ids and the rest hash ids.
  OutputFormat format = static_cast<OutputFormat>(o.rollup_format);
  NodeIdScheme scheme = NodeIdScheme::Hash;
  if (format != OutputFormat::Json) {
    if (o.node_ids != kNodeIdsNotGiven) scheme = static_cast<NodeIdScheme>(o.node_ids);
    else scheme = format == OutputFormat::Mermaid ? NodeIdScheme::Short : NodeIdScheme::Hash;
  }
  // Copied out of the options so that the returned function holds values and no reference to them.
  bool locations = o.locations;
  return [format, scheme, locations](const Graph& g) { return emit_graph_lossy(g, format, scheme, locations); };
}

// Finds the measurements recorded for a level. If none carries that level the last attempt stands
// in, which is why an empty list has to be ruled out first: back() on it would be undefined. The
// reference points into `fit` and is valid as long as that is.
const RollupAttempt& attempt_for(const RollupFit& fit, RollupBy level) {
  if (fit.attempts.empty()) panic("fit always records at least the un-rolled graph");
  for (const auto& a : fit.attempts)
    if (a.level == level) return a;
  return fit.attempts.back();
}

}  // namespace

Status apply_rollup(const AnalyzeOptions& o, const InputRoots& roots, AuditTrail& trail,
                    Graph& graph, std::vector<NoticeEntry>& notices) {
  if (!o.rollup && !o.rollup_by) return ok();
  PhaseSpan span = phase_span("post::rollup");
  RollupIdSets ids;
  // Taken before the graph is replaced at the end, because the event and the notice report sizes
  // before and after.
  uint64_t callables_before = graph.callables.size(), edges_before = graph.edges.size();
  RollupFit fit = fit_rollup(graph, measuring_renderer(o), o.rollup, o.rollup_by, ids, roots);

  // A level other than Callable means that a grouping was chosen, either to meet the budget or
  // because rollup_by asked for it.
  if (fit.level.level != RollupLevel::Callable) {
    const RollupAttempt& chosen = attempt_for(fit, fit.level);
    std::string level_text = format_rollup_level(fit.level);
    RollupChosenEvent event;
    event.budget = o.rollup;
    event.level = level_text;
    // Records each candidate that was measured, not just the chosen one, so the trail shows how
    // the sizes compared.
    for (const auto& a : fit.attempts)
      event.attempts.push_back({format_rollup_level(a.level), a.node_count, a.edge_count, a.estimate});
    event.estimate = chosen.estimate;
    event.callables_before = callables_before;
    event.edges_before = edges_before;
    event.callables_after = chosen.node_count;
    event.edges_after = chosen.edge_count;
    event.over_budget = fit.over_budget;
    trail.emplace_back(std::move(event));
    notices.push_back(NoticeEntry::of_text(fmt::format(
        "vux: ROLLED UP to `{}` \xE2\x80\x94 {} callable(s) -> {} group node(s), {} edge(s) -> {} ({} est. tokens{})\n",
        level_text, callables_before, chosen.node_count, edges_before, chosen.edge_count, chosen.estimate,
        o.rollup ? fmt::format(", budget {}", *o.rollup) : std::string())));
    if (fit.over_budget)
      notices.push_back(NoticeEntry::of_text(fmt::format(
          "warning: --rollup {} could not be met. `{}` is the smallest grouping vux could produce and it still "
          "renders to about {} token(s); the output is OVER the budget you asked for. Narrow it with --filter "
          "or --exclude-* \xE2\x80\x94 no further rollup is available.\n",
          o.rollup.value_or(0), level_text, chosen.estimate)));
  } else if (o.rollup) {
    // A default RollupBy stands for the un-rolled graph. This branch needs a budget: when
    // rollup_by alone ends at the Callable level, no notice is written.
    const RollupAttempt& unrolled = attempt_for(fit, RollupBy{});
    if (fit.over_budget)
      notices.push_back(NoticeEntry::of_text(fmt::format(
          "warning: --rollup {} could not be met. No grouping vux has renders smaller than the un-rolled graph "
          "here, so the output is the full graph at about {} token(s) \xE2\x80\x94 OVER the budget. Narrow it "
          "with --filter or --exclude-*.\n",
          *o.rollup, unrolled.estimate)));
    else
      notices.push_back(NoticeEntry::of_text(fmt::format(
          "vux: --rollup {} not needed \xE2\x80\x94 the graph renders to about {} token(s)\n", *o.rollup,
          unrolled.estimate)));
  }
  // Moved last, after the sizes and estimates have been read from the fit.
  graph = std::move(fit.graph);
  return ok();
}

}  // namespace vux
