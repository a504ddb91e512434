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

// What makes an entry a duplicate of an earlier one.
struct EntryKey {
  uint64_t callable;
  std::string_view framework, label;
  friend bool operator==(const EntryKey&, const EntryKey&) = default;
};
struct EntryKeyHash {
  size_t operator()(const EntryKey& k) const {
    size_t h = IdHash{}(k.callable);
    h ^= std::hash<std::string_view>{}(k.framework) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= std::hash<std::string_view>{}(k.label) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
  }
};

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
  e.framework = rule.id;
  e.handler = handler.qualified_name;
  e.callable = handler.id;
  e.file = handler.file;
  e.node = rule.node;
  e.kind = rule.kind;
  return e;
}

std::string framework_entry_name(const FrameworkEntry& e) {
  const std::string& name = e.label.empty() ? e.handler : e.label;
  return "<framework-entry>::" + std::string(to_text(e.kind)) + "::" + e.framework + "::" + name;
}

FrameworkPreparation prepare_framework_matching(const Graph& graph, const std::vector<FileFacts>& facts,
                                                const std::vector<FrameworkRule>& user_rules,
                                                const ForEachIndex& for_each) {
  PhaseSpan span = phase_span("frameworks::prepare");
  FrameworkPreparation p;
  // User rules first, in file order, then the built-in ones; never merged.
  p.rules = user_rules;
  std::vector<FrameworkRule> builtin = builtin_framework_rules();
  p.rules.insert(p.rules.end(), std::make_move_iterator(builtin.begin()), std::make_move_iterator(builtin.end()));
  {
    PhaseSpan span = phase_span("frameworks::detect-scan");
    p.detection = detect_frameworks(graph, facts, p.rules);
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
                                              const ForEachIndex& for_each) {
  return collect_framework_entries(prepare_framework_matching(graph, facts, user_rules, for_each), graph, facts,
                                   for_each);
}

FrameworkCollection collect_framework_entries(FrameworkPreparation prepared, const Graph& graph,
                                              const std::vector<FileFacts>& facts, const ForEachIndex& for_each) {
  PhaseSpan total = phase_span("frameworks::total");
  const std::vector<FrameworkRule>& rules = prepared.rules;
  const FrameworkDetection& detection = prepared.detection;
  std::vector<const FrameworkRule*> active;
  for (size_t i : prepared.active) active.push_back(&rules[i]);
  MatchContext context(graph, facts, std::move(prepared.indexes), for_each);

  // One task per active rule; the lists are joined in rule order.
  std::vector<FrameworkEntry> entries;
  {
    PhaseSpan span = phase_span("frameworks::match");
    std::vector<std::vector<FrameworkEntry>> per_rule(active.size());
    for_each(active.size(), [&](size_t i) { per_rule[i] = match_framework_rule(context, *active[i]); });
    for (auto& list : per_rule)
      entries.insert(entries.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
  }
  PhaseSpan settle = phase_span("frameworks::settle");

  // Only each handler's strongest kind of evidence stays.
  std::unordered_map<CallableId, MatchEvidence, IdHash> strongest;
  for (const FrameworkEntry& e : entries) {
    auto [it, fresh] = strongest.try_emplace(e.callable, e.evidence_kind);
    if (!fresh && evidence_preference(e.evidence_kind) < evidence_preference(it->second)) it->second = e.evidence_kind;
  }
  std::erase_if(entries, [&](const FrameworkEntry& e) { return strongest.at(e.callable) != e.evidence_kind; });

  // One entry per (handler, framework, label): the first.
  {
    std::unordered_set<EntryKey, EntryKeyHash> seen;
    seen.reserve(entries.size());
    std::vector<char> first(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
      first[i] = seen.insert(EntryKey{entries[i].callable.value, entries[i].framework, entries[i].label}).second;
    seen.clear();  // its views point into the entries, which move next
    size_t kept = 0;
    for (size_t i = 0; i < entries.size(); ++i)
      if (first[i]) {
        if (kept != i) entries[kept] = std::move(entries[i]);
        ++kept;
      }
    entries.resize(kept);
  }

  // Graph order, then framework, then label; entries of callables the graph
  // does not hold first.
  {
    std::vector<std::pair<std::optional<size_t>, size_t>> order(entries.size());
    for_each_range(entries.size(), 2048, for_each, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) order[i] = {callable_position(graph, entries[i].callable), i};
    });
    std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
      if (a.first != b.first) return a.first < b.first;  // an empty optional sorts first
      const FrameworkEntry& x = entries[a.second];
      const FrameworkEntry& y = entries[b.second];
      return std::tie(x.framework, x.label) < std::tie(y.framework, y.label);
    });
    std::vector<FrameworkEntry> sorted;
    sorted.reserve(entries.size());
    for (const auto& [pos, i] : order) sorted.push_back(std::move(entries[i]));
    entries = std::move(sorted);
  }

  FrameworkCoverage coverage;
  coverage.banner = std::string(kFrameworkCoverageBanner);
  // Final entries by (framework, language of the handler).
  std::map<std::pair<std::string_view, std::string_view>, uint32_t> counts;
  for (const FrameworkEntry& e : entries) {
    auto handler = graph.callables.find(e.callable);
    std::string_view language = handler == graph.callables.end() ? std::string_view{} : handler->second.language;
    ++counts[{e.framework, language}];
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
  return {std::move(entries), std::move(coverage)};
}

}  // namespace vux
