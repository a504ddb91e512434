// The dead-code report: a fixed header, the options the run honoured, what
// each language let the analysis see, the callables held back and why, the
// roots, the groups of connected dead callables and the findings. A finding
// is a hypothesis: a callable that nothing live reaches, with the evidence
// that earns its confidence band.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/graph.h"
#include "resolve/deadcode/roots.h"

namespace vux {

inline constexpr std::string_view kDeadCodeSchema = "vux.deadcode.v1";
inline constexpr uint8_t kMinRootCoveragePct = 25;

// Why a callable is reported, with its baseline code D001 to D005.
enum class FindingReason : uint8_t {
  NeverReferenced,
  ReachableOnlyFromDeadCode,
  DeadCycle,
  OnlyUsedByTests,
  UnreachableFromRoots,
};
std::string_view to_text(FindingReason r);  // "never-referenced", …
std::string_view code_of(FindingReason r);  // "D001", …

enum class SignalState : uint8_t { Present, Lacking };
enum class LanguageClass : uint8_t { Complete, Incomplete, ScriptDriven, Descriptor };
enum class WithholdCause : uint8_t { DescriptorLanguage, ScriptLanguage, NoRoots, LowCoverage, TestsExcluded };
enum class IncomingShape : uint8_t { None, Callers, Cycle };

struct LanguageCoverage {
  std::string language;
  std::vector<std::string> blind_spots;
  std::vector<std::string> root_kinds;
  uint32_t files = 0;
  uint32_t callables = 0;
  uint32_t roots = 0;
  uint32_t reached = 0;
  uint32_t findings = 0;
  SignalState visibility = SignalState::Lacking;
  SignalState attributes = SignalState::Lacking;
  SignalState value_references = SignalState::Lacking;
  SignalState dispatch_model = SignalState::Lacking;
  SignalState exports = SignalState::Lacking;
  SignalState capability_3 = SignalState::Lacking;
  bool weak_signals = false;
  LanguageClass language_class = LanguageClass::Complete;
  uint8_t coverage_pct = 0;
};

struct WithheldGroup {
  std::string language;
  uint32_t count = 0;
  FindingReason reason = FindingReason::NeverReferenced;
  WithholdCause cause = WithholdCause::NoRoots;
};

struct DeadCluster {
  std::vector<CallableId> members;
  std::vector<CallableId> entry_members;
  std::vector<std::vector<CallableId>> cycles;
  std::vector<FileId> files;
  std::vector<std::string> languages;
  uint32_t id = 0;
  uint32_t lines = 0;
  Confidence band = Confidence::Low;
};

// A place where a call by a callable's name stayed unresolved.
struct UnresolvedSite {
  std::string file_path;
  std::string name;
  std::string receiver_hint;
  FileId file;
  uint32_t line = 0;
};

enum class EvidenceKind : uint8_t {
  NoIncomingEdges,
  IncomingOnlyFromDeadCode,
  InCycle,
  InRegion,
  NameMatchesUnresolvedSite,
  AmbiguousSiteInSameFile,
  LanguageLacksVisibility,
  LanguageLacksAttributes,
  LanguageLacksValueReferences,
  LanguageLacksDispatchModel,
  LanguageIsDescriptor,
  LanguageIsScriptDriven,
  LowRootCoverage,
  ImplicitlyInvokableKind,
  NameCollidesWithScreenedSite,
  PublicVisibility,
  PrivateVisibility,
  NoUnresolvedSiteWithName,
  NoFfiExportInFile,
  LanguageSignalsComplete,
  NotReexported,
  SingleFileBlastRadius,
  HandedToDecorator,
  NameBuiltForDynamicLookup,
  NameCalledOnSelfElsewhere,
  MayOverride,
  NameUsedElsewhere,
  RuntimeCallerInComment,
};
enum class EvidenceGroup : uint8_t { Against, Structural, Supporting };

std::string_view to_text(EvidenceKind k);
EvidenceGroup group_of(EvidenceKind k);
int32_t weight_of(EvidenceKind k);

// One item of a finding's evidence. Only the fields of its kind are set:
//   incoming-only-from-dead-code: first_caller, count (dead caller edges)
//   in-cycle: count (cycle size)
//   name-matches-unresolved-site: text (name), stage, site, count (matches),
//     same_file, owner_receiver
//   ambiguous-site-in-same-file: site, count, file_local_candidates
//   low-root-coverage: roots, callables, coverage_pct
//   implicitly-invokable-kind: callable_kind
//   name-collides-with-screened-site: text (detail), count
//   public-visibility (public, protected), private-visibility (private,
//     internal): text (visibility)
//   handed-to-decorator: text (the first decorator that may keep the callable)
//   name-built-for-dynamic-lookup: text (the literal the built name starts with),
//     count (such names in the callable's file that it fits)
//   name-called-on-self-elsewhere: text (the name), count (calls of that name
//     on a self-like receiver that did not resolve to this method)
//   may-override: text (the base that declares the name, the outside base,
//     or the subclass that declares it too)
//   name-used-elsewhere: text (the name), site (the first use: its file
//     and line; its receiver hint empty), count (the uses of the name in
//     the project besides the callable's definition and its own body)
//   runtime-caller-in-comment: text (what the callable's comment says of
//     the runtime that calls it: "Called by the VM")
struct Evidence {
  EvidenceKind kind = EvidenceKind::NoIncomingEdges;
  std::optional<CallableId> first_caller;
  std::string text;
  std::string stage;
  std::optional<UnresolvedSite> site;
  uint32_t count = 0;
  uint32_t same_file = 0;
  uint32_t owner_receiver = 0;
  uint32_t file_local_candidates = 0;
  uint32_t roots = 0;
  uint32_t callables = 0;
  uint8_t coverage_pct = 0;
  CallableKind callable_kind = CallableKind::Function;
};

struct DeadCodeFinding {
  std::string qualified_name;
  std::string simple_name;
  std::string language;
  std::string file_path;
  std::string signature_hint;
  std::string visibility_text;
  std::vector<Evidence> evidence;
  CallableId callable;
  FileId file;
  uint32_t start_line = 0;
  uint32_t end_line = 0;
  uint32_t line_count = 0;
  int32_t score = 0;
  std::optional<uint32_t> cluster;
  uint32_t out_degree = 0;
  Confidence band = Confidence::High;
  IncomingShape incoming = IncomingShape::None;
  FindingReason reason = FindingReason::NeverReferenced;
  CallableKind kind = CallableKind::Function;
};

struct DeadCodeReport {
  std::string schema;
  std::string disclaimer;
  std::string version;
  std::string min_confidence;
  std::string status;
  std::optional<std::string> config_path;
  bool include_tests = false;
  bool reference_edges = false;
  bool dynamic_dispatch = false;
  std::vector<LanguageCoverage> languages;
  std::vector<WithheldGroup> withheld_groups;
  std::vector<std::string> stale_entries;
  uint32_t callables_considered = 0;
  uint32_t edges = 0;
  uint32_t unresolved_calls = 0;
  uint32_t roots_found = 0;
  uint32_t dead_callables = 0;
  uint32_t findings_count = 0;
  uint32_t clusters_count = 0;
  std::vector<DeadCodeRoot> roots;
  std::vector<DeadCluster> clusters;
  std::vector<DeadCodeFinding> findings;
};

// The empty report: header texts set, everything else empty, false or 0.
DeadCodeReport new_deadcode_report();

UnresolvedSite unresolved_site_of(const Graph& graph, const AuditUnresolvedCall& call);

// end − start + 1, a negative difference counting as 0 (so at least 1).
uint32_t line_count_of(uint32_t start_line, uint32_t end_line);

// (sum of the weights) × 100 + min(line count, 999).
int32_t score_of(const std::vector<Evidence>& evidence, uint32_t line_count);

// Orders evidence by group (against, structural, supporting), then kind
// name; keeps the first item of each kind.
void sort_evidence(std::vector<Evidence>& evidence);

// The findings order: band, score (higher first), file path by components,
// start line, qualified name.
bool finding_before(const DeadCodeFinding& a, const DeadCodeFinding& b);

// Paths compared component by component; a leading "/" first.
int compare_paths(std::string_view a, std::string_view b);

}  // namespace vux
