// Framework entries: the handlers that a framework invokes, bound by the
// built-in and the user's framework rules, and the coverage record that says
// which frameworks were recognised.
//
// `collect_framework_entries` is the framework step of an analysis. It
// detects the rules that apply to the analysed files, matches every active
// rule against the graph (one task per rule), keeps each handler's strongest
// evidence, and returns the entries in a stable order with the coverage
// record. It reads the graph and the facts and changes neither; the driver
// turns entries with `node` set into synthesized entry nodes and the others
// into root marks. Everything here is inferred: nothing observes a framework
// calling a handler.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/facts.h"
#include "core/framework_rules.h"
#include "core/graph.h"
#include "resolve/cross_file_index.h"
#include "resolve/frameworks/detect.h"
#include "resolve/frameworks/match_index.h"

namespace vux {

// How a matcher bound a handler.
enum class MatchEvidence : uint8_t { Attribute, Registrar, Closure, BaseType, StringTarget, ModulePath };
// "attribute", "registrar", "closure", "base-type", "string-target", "module-path".
std::string_view to_text(MatchEvidence e);
// 0 is the strongest: attribute, registrar, closure, string-target,
// module-path, then base-type, the weakest.
uint8_t evidence_preference(MatchEvidence e);

// One handler bound by one rule.
struct FrameworkEntry {
  std::string framework;  // id of the rule that bound it
  // The name the entry is shown under: a route-like "get(\"/users\")", a
  // module text, the handler's simple name, or empty (then `handler` names it).
  std::string label;
  std::string handler;   // qualified name of the bound callable
  std::string evidence;  // a readable account of the match
  CallableId callable;
  FileId file;  // where the binding was found (the handler's file, or the registering call's)
  uint32_t line = 0;
  bool node = true;  // the rule's flag: an entry node, or a root mark only
  MatchEvidence evidence_kind = MatchEvidence::Attribute;
  EntryKind kind = EntryKind::Lifecycle;
};

// An entry of `rule` for `handler` with what every matcher fills alike: the
// framework, handler, callable, node flag and kind, and the handler's file;
// the matcher sets the label, evidence, line and evidence kind.
FrameworkEntry entry_for(const FrameworkRule& rule, const CallableNode& handler);
// The same, filled into an entry made in place.
void fill_entry(FrameworkEntry& entry, const FrameworkRule& rule, const CallableNode& handler);

// "<framework-entry>::{kind}::{framework}::{label, or handler when empty}".
// Entries of one name share one entry node.
std::string framework_entry_name(const FrameworkEntry& entry);

// A detected rule that bound handlers.
struct CoverageRow {
  std::string framework;
  std::string language;
  uint32_t entries = 0;  // final entries of the framework whose handler has that language
  EntryKind kind = EntryKind::Lifecycle;
};

// A detected rule that bound nothing.
struct UnboundFramework {
  std::string framework;
  std::string language;
  std::string note;
  uint32_t files = 0;  // files in which the rule was detected
};

// An analysed language without built-in rules.
struct UncoveredLanguage {
  std::string language;
  uint32_t files = 0;
};

struct FrameworkCoverage {
  std::string banner;  // the fixed caveat (kFrameworkCoverageBanner); empty when the step did not run
  std::vector<CoverageRow> rows;                       // entries descending, framework, language
  std::vector<UnboundFramework> unbound;               // framework, language
  std::vector<UncoveredLanguage> uncovered_languages;  // files descending, language
  uint32_t minted = 0;                                 // final entries with `node` set
  uint32_t root_marked = 0;                            // final entries without
};

extern const std::string_view kFrameworkCoverageBanner;

struct FrameworkCollection {
  std::vector<FrameworkEntry> entries;
  FrameworkCoverage coverage;
};

// The first half of the framework step: the rules (the user rules in file
// order, ahead of the built-in rules, never merged with them), detection
// (whose path markers read each file below its input root in `roots`),
// and the match indexes of the active rules' languages. It reads the
// graph's callables and files and the facts, never the edges, so it may run
// while resolution still adds edges; the index keys are views into what it
// read, which must not change until the entries are collected.
struct FrameworkPreparation {
  std::vector<FrameworkRule> rules;
  FrameworkDetection detection;
  std::vector<size_t> active;  // positions in `rules` of the detected rules, in order
  std::vector<LanguageIndex> indexes;
};
FrameworkPreparation prepare_framework_matching(const Graph& graph, const std::vector<FileFacts>& facts,
                                                const std::vector<FrameworkRule>& user_rules,
                                                const InputRoots& roots,
                                                const ForEachIndex& for_each = for_each_in_order);

// The second half: matching, the entries and the coverage record, from a
// preparation made on the same graph and facts.
FrameworkCollection collect_framework_entries(FrameworkPreparation prepared, const Graph& graph,
                                              const std::vector<FileFacts>& facts,
                                              const ForEachIndex& for_each = for_each_in_order);

// The framework step made while resolution still adds edges (on the terms
// of FrameworkPreparation): the preparation, then matching and settling at
// once, unless a matcher needed the edges (worker modules do); then only
// the preparation is kept and the matching is made again when the step is
// finished, after the last edge.
struct EarlyFrameworkStep {
  FrameworkPreparation prepared;             // kept when the entries wait for the edges
  std::optional<FrameworkCollection> found;  // the step's result, when it did not
};
EarlyFrameworkStep run_early_framework_step(const Graph& graph, const std::vector<FileFacts>& facts,
                                            const std::vector<FrameworkRule>& user_rules,
                                            const InputRoots& roots,
                                            const ForEachIndex& for_each = for_each_in_order);
// The step's result, from an early step made on the same graph and facts,
// once the edges are final: the same as collect_framework_entries gives.
FrameworkCollection finish_early_framework_step(EarlyFrameworkStep step, const Graph& graph,
                                                const std::vector<FileFacts>& facts,
                                                const ForEachIndex& for_each = for_each_in_order);

// The framework step: the user rules (in file order, ahead of the built-in
// rules, never merged with them), detection below the input roots, matching on `for_each` (one
// task per active rule, the lists joined in rule order, so the result does
// not depend on scheduling), the strongest evidence per handler, duplicates
// dropped, a stable order, and the coverage record. Never fails.
FrameworkCollection collect_framework_entries(const Graph& graph, const std::vector<FileFacts>& facts,
                                              const std::vector<FrameworkRule>& user_rules,
                                              const InputRoots& roots,
                                              const ForEachIndex& for_each = for_each_in_order);

}  // namespace vux
