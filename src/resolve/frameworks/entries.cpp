#include "resolve/frameworks/entries.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "core/append.h"
#include "core/profile.h"
#include "resolve/frameworks/detect.h"
#include "resolve/frameworks/match_index.h"
#include "resolve/frameworks/matchers.h"

namespace vux {

const std::string_view kFrameworkCoverageBanner =
    "BEST EFFORT \xe2\x80\x94 ENTRY NODES ARE INFERRED, NOT OBSERVED. vux synthesizes these from framework "
    "markers it recognises: a decorator, a base type, a registration call. Nothing in your source states that "
    "the call happens. Coverage is partial \xe2\x80\x94 a framework vux does not recognise contributes no entry "
    "nodes at all, and its handlers will still appear unreferenced. The coverage table states exactly which "
    "frameworks were recognised and which imports were seen but not understood. Absence of an entry node is "
    "not evidence that no entry exists.";

namespace {

constexpr std::string_view kNoRulesNote = "vux has no entry rules for this framework";
constexpr std::string_view kNothingMatchedNote = "detected, but no entry point matched its rules";

}  // namespace

std::string_view to_text(MatchEvidence e) {
  static constexpr std::array<std::string_view, 6> kNames = {
      "attribute", "registrar", "closure", "base-type", "string-target", "module-path"};
  return kNames[static_cast<size_t>(e)];
}

uint8_t evidence_preference(MatchEvidence e) {
  static constexpr std::array<uint8_t, 6> kPreference = {0, 1, 2, 5, 3, 4};
  return kPreference[static_cast<size_t>(e)];
}

FrameworkEntry entry_for(const FrameworkRule& rule, const CallableNode& handler) {
  FrameworkEntry e;
  fill_entry(e, rule, handler);
  return e;
}

void fill_entry(FrameworkEntry& e, const FrameworkRule& rule, const CallableNode& handler) {
  e.framework = rule.id;
  e.handler = handler.qualified_name;
  e.callable = handler.id;
  e.file = handler.file;
  e.node = rule.node;
  e.kind = rule.kind;
}

std::string framework_entry_name(const FrameworkEntry& e) {
  const std::string& name = e.label.empty() ? e.handler : e.label;
  return "<framework-entry>::" + std::string(to_text(e.kind)) + "::" + e.framework + "::" + name;
}

FrameworkPreparation prepare_framework_matching(const Graph& graph, const std::vector<FileFacts>& facts,
                                                const std::vector<FrameworkRule>& user_rules,
                                                const InputRoots& roots, const ForEachIndex& for_each) {
  PhaseSpan span = phase_span("frameworks::prepare");
  FrameworkPreparation p;
  // User rules first, in file order, then the built-in ones; never merged.
  p.rules = user_rules;
  std::vector<FrameworkRule> builtin = builtin_framework_rules();
  p.rules.insert(p.rules.end(), std::make_move_iterator(builtin.begin()), std::make_move_iterator(builtin.end()));
  {
    PhaseSpan span = phase_span("frameworks::detect-scan");
    p.detection = detect_frameworks(graph, facts, p.rules, roots);
  }
  for (size_t i = 0; i < p.rules.size(); ++i)
    if (is_rule_detected(p.detection, p.rules[i].id, p.rules[i].language)) p.active.push_back(i);

  PhaseSpan index_span = phase_span("frameworks::index-build");
  // One index per language of the active rules, holding what they look up.
  std::vector<std::string_view> languages;
  std::unordered_map<std::string_view, IndexNeeds> needs;
  for (size_t i : p.active) {
    const FrameworkRule& r = p.rules[i];
    if (std::find(languages.begin(), languages.end(), r.language) == languages.end()) languages.push_back(r.language);
    needs[r.language].add(r);
  }
  // Each language's files are read side by side.
  for (std::string_view language : languages)
    p.indexes.push_back(build_language_index(graph, facts, language, &needs.at(language), for_each));
  return p;
}

FrameworkCollection collect_framework_entries(const Graph& graph, const std::vector<FileFacts>& facts,
                                              const std::vector<FrameworkRule>& user_rules,
                                              const InputRoots& roots, const ForEachIndex& for_each) {
  return collect_framework_entries(prepare_framework_matching(graph, facts, user_rules, roots, for_each), graph,
                                   facts, for_each);
}

namespace {

// Every active rule matched, one task per rule; a list per rule, in rule
// order (read as one list, the lists one after the other).
using RuleEntries = std::vector<std::vector<FrameworkEntry>>;
RuleEntries match_active_rules(const FrameworkPreparation& prepared, const MatchContext& context,
                               const ForEachIndex& for_each) {
  PhaseSpan span = phase_span("frameworks::match");
  RuleEntries per_rule(prepared.active.size());
  for_each(prepared.active.size(),
           [&](size_t i) { per_rule[i] = match_framework_rule(context, prepared.rules[prepared.active[i]]); });
  return per_rule;
}

FrameworkCollection settle_entries(RuleEntries found, const FrameworkPreparation& prepared, const Graph& graph,
                                   const ForEachIndex& for_each);

}  // namespace

FrameworkCollection collect_framework_entries(FrameworkPreparation prepared, const Graph& graph,
                                              const std::vector<FileFacts>& facts, const ForEachIndex& for_each) {
  PhaseSpan total = phase_span("frameworks::total");
  RuleEntries found;
  {
    MatchContext context(graph, facts, std::move(prepared.indexes), for_each);
    found = match_active_rules(prepared, context, for_each);
  }
  return settle_entries(std::move(found), prepared, graph, for_each);
}

EarlyFrameworkStep run_early_framework_step(const Graph& graph, const std::vector<FileFacts>& facts,
                                            const std::vector<FrameworkRule>& user_rules,
                                            const InputRoots& roots, const ForEachIndex& for_each) {
  EarlyFrameworkStep step;
  step.prepared = prepare_framework_matching(graph, facts, user_rules, roots, for_each);
  PhaseSpan total = phase_span("frameworks::total");
  MatchContext context(graph, facts, std::move(step.prepared.indexes), for_each, /*edges_final=*/false);
  RuleEntries found = match_active_rules(step.prepared, context, for_each);
  if (context.edges_wanted()) {
    // Matched on edges that were not final: only the preparation stays.
    step.prepared.indexes = std::move(context).take_indexes();
    return step;
  }
  step.found = settle_entries(std::move(found), step.prepared, graph, for_each);
  step.prepared = {};
  return step;
}

FrameworkCollection finish_early_framework_step(EarlyFrameworkStep step, const Graph& graph,
                                                const std::vector<FileFacts>& facts, const ForEachIndex& for_each) {
  if (step.found) return std::move(*step.found);
  return collect_framework_entries(std::move(step.prepared), graph, facts, for_each);
}

namespace {

FrameworkCollection settle_entries(RuleEntries found, const FrameworkPreparation& prepared, const Graph& graph,
                                   const ForEachIndex& for_each) {
  PhaseSpan settle = phase_span("frameworks::settle");
  // The rules' lists read as one, in place: each entry moves once, into
  // the final list.
  std::vector<FrameworkEntry*> entries;
  {
    size_t total = 0;
    for (const auto& list : found) total += list.size();
    entries.reserve(total);
    for (auto& list : found)
      for (FrameworkEntry& e : list) entries.push_back(&e);
  }
  const std::vector<FrameworkRule>& rules = prepared.rules;
  const FrameworkDetection& detection = prepared.detection;

  // Each entry's handler position in the graph, looked up on the pool; the
  // entries of callables the graph does not hold have none.
  std::vector<std::optional<size_t>> position(entries.size());
  for_each_range(entries.size(), 2048, for_each, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) position[i] = callable_position(graph, entries[i]->callable);
  });
  // The entries of one handler side by side (in found order within it):
  // only the handler's strongest kind of evidence stays, and of that one
  // entry per (framework, label), the first. The sort reads compact keys;
  // an empty position sorts first.
  struct HandlerKey {
    uint64_t position;  // 0 for none, else the position + 1
    uint64_t callable;
    size_t entry;
  };
  std::vector<HandlerKey> keys(entries.size());
  for_each_range(entries.size(), 2048, for_each, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i)
      keys[i] = {position[i] ? *position[i] + 1 : 0, entries[i]->callable.value, i};
  });
  auto by_key = [](const HandlerKey& a, const HandlerKey& b) {
    return std::tie(a.position, a.callable, a.entry) < std::tie(b.position, b.callable, b.entry);
  };
  if (const size_t buckets = graph.callables.size() + 1; keys.size() * 8 >= buckets) {
    // Many entries beside the graph: a counting sort by position. The keys
    // are in entry order, which each position keeps; a position is one
    // callable, so only the entries without one are sorted further.
    std::vector<uint32_t> start(buckets + 1, 0);
    for (const HandlerKey& k : keys) ++start[k.position + 1];
    for (size_t b = 1; b <= buckets; ++b) start[b] += start[b - 1];
    const auto without_position = static_cast<std::ptrdiff_t>(start[1]);
    std::vector<HandlerKey> sorted(keys.size());
    for (const HandlerKey& k : keys) sorted[start[k.position]++] = k;
    keys = std::move(sorted);
    std::sort(keys.begin(), keys.begin() + without_position, by_key);
  } else {
    std::sort(keys.begin(), keys.end(), by_key);
  }
  std::vector<size_t> kept;
  kept.reserve(entries.size());
  std::unordered_set<TextPair, TextPairHash> seen;
  for (size_t g = 0; g < keys.size();) {
    size_t h = g + 1;
    while (h < keys.size() && keys[h].callable == keys[g].callable) ++h;
    if (h == g + 1) {
      kept.push_back(keys[g].entry);  // a handler of one entry, the most common
      g = h;
      continue;
    }
    MatchEvidence strongest = entries[keys[g].entry]->evidence_kind;
    for (size_t k = g + 1; k < h; ++k)
      if (evidence_preference(entries[keys[k].entry]->evidence_kind) < evidence_preference(strongest))
        strongest = entries[keys[k].entry]->evidence_kind;
    seen.clear();
    for (size_t k = g; k < h; ++k) {
      const FrameworkEntry& e = *entries[keys[k].entry];
      if (e.evidence_kind == strongest && seen.insert(TextPair{e.framework, e.label}).second)
        kept.push_back(keys[k].entry);
    }
    g = h;
  }
  seen = {};  // its views point into the entries, which move next
  keys = {};

  // Graph order, then framework, then label, then found order; entries of
  // callables the graph does not hold first. `kept` is in graph order
  // already: only the entries of one position are sorted among themselves.
  for (size_t g = 0; g < kept.size();) {
    size_t h = g + 1;
    while (h < kept.size() && position[kept[h]] == position[kept[g]]) ++h;
    if (h > g + 1)
      std::sort(kept.begin() + static_cast<std::ptrdiff_t>(g), kept.begin() + static_cast<std::ptrdiff_t>(h),
                [&](size_t a, size_t b) {
                  const FrameworkEntry& x = *entries[a];
                  const FrameworkEntry& y = *entries[b];
                  if (int c = x.framework.compare(y.framework); c != 0) return c < 0;
                  if (int c = x.label.compare(y.label); c != 0) return c < 0;
                  return a < b;
                });
    g = h;
  }
  std::vector<FrameworkEntry> settled;
  settled.reserve(kept.size());
  for (size_t i : kept) settled.push_back(std::move(*entries[i]));
  entries = {};
  found = {};

  FrameworkCoverage coverage;
  coverage.banner = std::string(kFrameworkCoverageBanner);
  // Final entries by (framework, language of the handler).
  std::map<std::pair<std::string_view, std::string_view>, uint32_t> counts;
  std::pair<std::string_view, std::string_view> last_key;
  uint32_t* last_count = nullptr;  // map nodes stay put
  for (size_t k = 0; k < settled.size(); ++k) {
    const FrameworkEntry& e = settled[k];
    const std::optional<size_t>& at = position[kept[k]];
    std::string_view language = at ? std::string_view(graph.callables.nth(*at)->second.language) : std::string_view{};
    // Entries of one framework and language mostly come in long runs.
    if (!last_count || last_key.first != e.framework || last_key.second != language) {
      last_key = {e.framework, language};
      last_count = &counts[last_key];
    }
    ++*last_count;
    ++(e.node ? coverage.minted : coverage.root_marked);
  }
  for (const auto& [key, files] : detection.detected) {
    const auto& [id, language] = key;
    const FrameworkRule* rule = nullptr;
    for (const FrameworkRule& r : rules)
      if (r.id == id && r.language == language) {
        rule = &r;
        break;
      }
    if (!rule) continue;
    // The two special rules bind through the matchers themselves.
    const bool binds =
        rule->has_matchers() || is_solidity_public_rule(id, language) || is_worker_threads_rule(id, language);
    if (binds) {
      auto n = counts.find({id, language});
      if (n != counts.end() && n->second > 0) {
        coverage.rows.push_back({id, language, n->second, rule->kind});
      } else {
        coverage.unbound.push_back({id, language, std::string(kNothingMatchedNote), files});
      }
    } else {
      const BuiltinFrameworkRule* row = find_builtin_rule(id, language);
      std::string note = row && !row->coverage_note.empty() ? row->coverage_note : std::string(kNoRulesNote);
      coverage.unbound.push_back({id, language, std::move(note), files});
    }
  }
  std::vector<std::string> covered = framework_languages();
  for (const auto& [language, files] : detection.files_per_language)
    if (!std::binary_search(covered.begin(), covered.end(), language))
      coverage.uncovered_languages.push_back({language, files});

  std::stable_sort(coverage.rows.begin(), coverage.rows.end(), [](const CoverageRow& a, const CoverageRow& b) {
    if (a.entries != b.entries) return a.entries > b.entries;
    return std::tie(a.framework, a.language) < std::tie(b.framework, b.language);
  });
  std::stable_sort(coverage.unbound.begin(), coverage.unbound.end(),
                   [](const UnboundFramework& a, const UnboundFramework& b) {
                     return std::tie(a.framework, a.language) < std::tie(b.framework, b.language);
                   });
  std::stable_sort(coverage.uncovered_languages.begin(), coverage.uncovered_languages.end(),
                   [](const UncoveredLanguage& a, const UncoveredLanguage& b) {
                     if (a.files != b.files) return a.files > b.files;
                     return a.language < b.language;
                   });
  return {std::move(settled), std::move(coverage)};
}

}  // namespace

}  // namespace vux
