/*
 * Turns a call graph into a dead-code report: a callable classified as dead is withheld, dropped,
 * or published with evidence, a confidence band and a score. Control starts in analyze_dead_code,
 * which gathers per-language signals, roots and the live/dead classification, judges candidates
 * against one read-only context, groups them into clusters and fills the report. Callables are
 * addressed by their position in graph.callables, and the same number indexes the adjacency and
 * classification tables. The per-language tallies are shared state: the root and reached counts
 * must be complete before judging, which reads them and adds the finding counts.
 */
#include "resolve/deadcode/findings.h"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "core/ids.h"
#include "core/names.h"
#include "lang/language.h"
#include "resolve/deadcode/reach.h"
#include "resolve/stubs.h"
#include "resolve/frameworks/match_index.h"

namespace vux {

namespace {

// What one language let the analysis see.
struct LanguageSignals {
  // Counts files of the language, but only when the language also has a non-synthetic callable;
  // language_signals creates rows from callables alone.
  uint32_t files = 0;
  uint32_t callables = 0;       // non-synthetic, all kinds
  uint32_t considered = 0;      // non-synthetic, not destructors
  uint32_t reached = 0;         // of those, reached from any root
  uint32_t roots = 0;
  uint32_t findings = 0;
  // What the graph itself showed, gathered while scanning. Each flag is later merged with the
  // declared capability into the matching SignalState below.
  bool seen_visibility = false, seen_attributes = false, seen_references = false, seen_dispatch = false;
  SignalState visibility = SignalState::Lacking, attributes = SignalState::Lacking,
              value_references = SignalState::Lacking, dispatch_model = SignalState::Lacking,
              exports = SignalState::Lacking, capability_3 = SignalState::Lacking;
  LanguageClass language_class = LanguageClass::Complete;
  // Null only until the last loop of language_signals runs; later code dereferences it without a
  // check, so a row must not be used before that.
  const LanguageSpec* spec = nullptr;
};

// A declared capability or a single observation in the graph is enough, so a language that
// declares nothing still counts as Present once the graph shows the signal.
SignalState state_of(bool flag, bool seen) { return flag || seen ? SignalState::Present : SignalState::Lacking; }

// Integer percentage in 64 bits, then narrowed; 0 over an empty base.
uint8_t percent(uint64_t part, uint64_t whole) {
  if (whole == 0) return 0;
  // The division rounds down, so 2 of 3 gives 66, and threshold checks see that lower figure. The
  // narrowing fits because callers pass a part counted under the same filter as the whole, which
  // keeps the result at 100 or less.
  return static_cast<uint8_t>(part * 100 / whole);
}

// Taking the maximum works because Confidence must be ordered from High to Low, a larger value
// meaning less confidence. Reordering the enum would silently turn this into the most confident of
// the two.
Confidence least_confident(Confidence a, Confidence b) { return std::max(a, b); }

// Only the Other kind carries its own wording in the reason; the remaining kinds are rendered from
// the enum.
std::string stage_text(const UnresolvedReason& reason) {
  if (reason.kind == UnresolvedReason::Kind::Other) return std::string(reason.text);
  return std::string(to_text(reason.kind));
}

// The highest band a finding may keep once this item is present. High is the default and means the
// item does not lower anything, so a new kind that should count against a finding has to be listed
// here as well as grouped as Against.
Confidence band_of(const Evidence& e) {
  switch (e.kind) {
    case EvidenceKind::NameMatchesUnresolvedSite:
      // An unresolved call stays at Medium only while nothing ties it to the callable. One site in
      // the same file, or one whose receiver is the owning type, makes a missed link likely enough
      // for Low.
      return e.same_file == 0 && e.owner_receiver == 0 ? Confidence::Medium : Confidence::Low;
    case EvidenceKind::AmbiguousSiteInSameFile:
    case EvidenceKind::LanguageIsDescriptor:
    case EvidenceKind::LanguageIsScriptDriven: return Confidence::Low;
    case EvidenceKind::LanguageLacksVisibility:
    case EvidenceKind::LanguageLacksAttributes:
    case EvidenceKind::LanguageLacksValueReferences:
    case EvidenceKind::LanguageLacksDispatchModel:
    case EvidenceKind::ImplicitlyInvokableKind:
    case EvidenceKind::PublicVisibility:
    case EvidenceKind::HandedToDecorator:
    case EvidenceKind::NameBuiltForDynamicLookup:
    case EvidenceKind::NameCalledOnSelfElsewhere:
    case EvidenceKind::MayOverride:
    case EvidenceKind::NameUsedElsewhere:
    case EvidenceKind::RuntimeCallerInComment: return Confidence::Medium;
    case EvidenceKind::LowRootCoverage: return e.roots != 0 ? Confidence::Medium : Confidence::Low;
    default: return Confidence::High;
  }
}

// (language, name) as views into the graph, which outlives every table here.
using NameKey = std::pair<std::string_view, std::string_view>;
// Mixes the second hash with shifted copies of the first rather than a plain XOR, which would give
// (a, b) and (b, a) the same value and turn every pair of equal strings into zero.
struct NameKeyHash {
  size_t operator()(const NameKey& k) const {
    const size_t a = std::hash<std::string_view>{}(k.first), b = std::hash<std::string_view>{}(k.second);
    return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
  }
};

Evidence item(EvidenceKind kind) {
  Evidence e;
  e.kind = kind;
  return e;
}

// An entry with a leading dot needs a qualified decorator: ".b" matches "a.b" but not "b". An
// entry without one matches the whole name or its last segment, so "b" matches both "b" and "a.b",
// while "a.b" matches only the full spelling.
bool declares_only(std::string_view decorator, std::span<const std::string_view> declaration_only) {
  const size_t dot = decorator.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? decorator : decorator.substr(dot + 1);
  return std::any_of(declaration_only.begin(), declaration_only.end(), [&](std::string_view d) {
    if (d.starts_with('.')) return dot != std::string_view::npos && decorator.ends_with(d);
    return decorator == d || last == d;
  });
}

// The first decorator, as written and trimmed, that may keep the callable it
// receives; empty when the language's decorators never do or when every one
// only declares something about the callable.
std::string_view handing_decorator(const CallableNode& node, const DeadCodeTraits& traits) {
  if (!traits.decorators_hand_over) return {};
  for (const std::string& a : node.attributes) {
    std::string_view name = normalize_attribute(a);
    // The normalized name is used for the comparison only; what is returned is the source
    // spelling, as a view into the node's attribute string, so the graph must outlive it.
    if (!name.empty() && !declares_only(name, traits.declaration_only_decorators)) return trim_unicode(a);
  }
  return {};
}

// The calls of a method's name on a self-like receiver that did not resolve
// to it: all of them less those among its incoming edges.
uint32_t self_calls_elsewhere(const Graph& graph, const Adjacency& adj, const DeadCodeFacts& facts, uint32_t v,
                              std::string_view key) {
  // No recorded self-call of this name in the language means there is nothing to subtract from,
  // and the edges need not be walked.
  auto calls = facts.self_call_counts.find(key);
  if (calls == facts.self_call_counts.end()) return 0;
  std::vector<SitePosition> here;
  for (uint32_t i = adj.in_offsets[v]; i < adj.in_offsets[v + 1]; ++i) {
    const CallableNode& src = (graph.callables.begin() + adj.in_sources[i])->second;
    const SitePosition at(src.file.value, graph.edges[adj.in_edges[i]].site_byte);
    // An incoming edge counts only if its site is recorded as a self-call of this same key. Edges
    // from ordinary receivers must be left out, or they would be subtracted from a total they do
    // not belong to.
    if (auto site = facts.self_calls.find(at); site != facts.self_calls.end() && site->second == key)
      here.push_back(at);
  }
  std::sort(here.begin(), here.end());
  // Several edges can share one call site, so sites are deduplicated before subtracting. With 5
  // recorded calls and edges from sites A, A and B, the answer is 5 - 2 = 3.
  const auto distinct = static_cast<uint32_t>(std::unique(here.begin(), here.end()) - here.begin());
  return calls->second - distinct;
}

// The literals of names built for a look-up in any file of the language
// that the name starts with, the shortest first; a literal this long says
// which family of names it builds wherever the look-up stands.
void built_elsewhere(const DeadCodeFacts& facts, const CallableNode& node, Evidence& e) {
  if (facts.built_name_prefixes_anywhere.empty()) return;
  const std::string_view name = node.simple_name;
  // Bounded by the name's length and by the longest known literal, so no lookup is made that
  // cannot succeed. A name shorter than kMinPrefixAnywhere never enters the loop and yields
  // nothing.
  const size_t longest = std::min(name.size(), facts.longest_built_name_prefix);
  std::string key;
  for (size_t n = kMinPrefixAnywhere; n <= longest; ++n) {
    key = language_name_key(node.language, name.substr(0, n));
    if (!facts.built_name_prefixes_anywhere.contains(key)) continue;
    // Lengths are tried in ascending order, so the first hit is the shortest literal and becomes
    // the text; longer hits only raise the count. This relies on the caller passing an item whose
    // count is still 0.
    if (e.count++ == 0) e.text = std::string(name.substr(0, n));
  }
}

// The callable's visibility; for a trait implementation's method that
// says none, its trait's.
Visibility visibility_of(const DeadCodeFacts& facts, const CallableNode& node) {
  if (node.vis != Visibility::Unknown) return node.vis;
  // The table is keyed by where the callable starts, so the file and start byte here must be the
  // same ones under which the facts were recorded.
  auto trait = facts.trait_impl_visibility.find(SitePosition(node.file.value, node.start_byte));
  return trait != facts.trait_impl_visibility.end() ? trait->second : node.vis;
}

using Languages = std::map<std::string, LanguageSignals, std::less<>>;
using UnresolvedByName = std::unordered_map<NameKey, std::vector<const AuditUnresolvedCall*>, NameKeyHash>;

// Language signals, for the languages of non-synthetic callables.
Languages language_signals(const Graph& graph, const DeadCodeParams& params) {
  // Rows are created in the first loop only. The later loops use find so that a language with
  // files or edges but no real callable does not gain an empty row.
  Languages languages;
  for (const auto& [id, node] : graph.callables) {
    if (node.synthetic) continue;
    LanguageSignals& s = languages[node.language];
    ++s.callables;
    if (node.kind != CallableKind::Destructor) ++s.considered;
    // Any single callable with a written visibility, attribute or trait target is enough to mark
    // the signal as seen for its whole language.
    s.seen_visibility |= !node.visibility.empty();
    s.seen_attributes |= !node.attributes.empty();
    s.seen_dispatch |= node.trait_impl_target.has_value();
  }
  for (const auto& [id, file] : graph.files)
    if (auto s = languages.find(file.language); s != languages.end()) ++s->second.files;
  for (const CallEdge& e : graph.edges) {
    // Only reference edges prove that the language's value references are captured; ordinary calls
    // say nothing about it. The language credited is that of the callable referred to, not of the
    // one referring.
    if (e.via.kind != Via::Kind::Reference) continue;
    if (auto dst = graph.callables.find(e.dst); dst != graph.callables.end())
      if (auto s = languages.find(dst->second.language); s != languages.end()) s->second.seen_references = true;
  }
  for (auto& [language, s] : languages) {
    // A language absent from the parameters keeps default-constructed capabilities, so its signals
    // rest on those defaults plus what the graph showed.
    PluginCapabilities caps;
    if (auto c = params.language_capabilities.find(language); c != params.language_capabilities.end()) caps = c->second;
    s.visibility = state_of(caps.has_visibility, s.seen_visibility);
    s.attributes = state_of(caps.has_attributes, s.seen_attributes);
    s.value_references = state_of(caps.has_value_references, s.seen_references);
    s.dispatch_model = state_of(caps.has_dispatch_model, s.seen_dispatch);
    // Exports and the next signal have no counterpart observed in the graph, so they depend on the
    // declared capability alone.
    s.exports = state_of(caps.has_exports, false);
    s.capability_3 = state_of(caps.has_module_paths, false);
    s.spec = &spec_or_default(language);
    // The order of these tests decides the class. A descriptor language stays Descriptor even if
    // it is also script-driven, and a script-driven one is not downgraded to Incomplete for
    // lacking visibility or attributes.
    if (s.spec->describes_interfaces) s.language_class = LanguageClass::Descriptor;
    else if (s.spec->deadcode.script_driven) s.language_class = LanguageClass::ScriptDriven;
    else if (s.visibility == SignalState::Lacking || s.attributes == SignalState::Lacking)
      s.language_class = LanguageClass::Incomplete;
    else s.language_class = LanguageClass::Complete;
  }
  return languages;
}

// Unresolved calls by (language of the call's file, name), in graph order.
// The records come in runs of one file: its language is looked up once a run.
UnresolvedByName unresolved_by_name(const Graph& graph) {
  UnresolvedByName out;
  // Starts at a value meant to differ from the first record's file, so that the first call
  // triggers a language lookup.
  FileId last_file{UINT64_MAX};
  std::string_view language;
  for (const AuditUnresolvedCall& call : graph.unresolved) {
    if (call.file != last_file) {
      last_file = call.file;
      auto file = graph.files.find(call.file);
      language = file != graph.files.end() ? std::string_view(file->second.language) : std::string_view();
    }
    // Stores pointers into graph.unresolved and views of its strings, so the graph must stay
    // unchanged for as long as this table is used.
    out[NameKey(language, std::string_view(call.name))].push_back(&call);
  }
  return out;
}

// Fills the two tallies withhold_cause depends on, so it has to run after classification and
// before any candidate is judged.
void count_roots_and_reached(const Graph& graph, const Adjacency& adj, const Classification& cls, const RootSet& roots,
                             Languages& languages) {
  for (const DeadCodeRoot& r : roots.roots)
    if (auto s = languages.find(r.language); s != languages.end()) ++s->second.roots;
  for (uint32_t v = 0; v < adj.node_count; ++v) {
    const CallableNode& node = (graph.callables.begin() + v)->second;
    // The same filter as for the considered count in language_signals. If the two drifted apart,
    // coverage could be understated or pass 100 percent. A callable reached only from tests counts
    // as reached too.
    if (node.synthetic || node.kind == CallableKind::Destructor || !cls.live_or_test[v]) continue;
    if (auto s = languages.find(node.language); s != languages.end()) ++s->second.reached;
  }
}

// What every candidate of one run is judged against.
struct FindingContext {
  // The members are references to objects owned by analyze_dead_code, so a context must not
  // outlive that call.
  const Graph& graph;
  const DeadCodeFacts& facts;
  const DeadCodeParams& params;
  const Adjacency& adj;
  const Classification& cls;
  const UnresolvedByName& unresolved;
  bool any_root;

  // Positions are offsets into the ordered callables container, the same numbering the adjacency
  // and classification tables use.
  const CallableNode& node_at(uint32_t v) const { return (graph.callables.begin() + v)->second; }
};

// Why a dead callable is held back rather than reported, if it is.
std::optional<WithholdCause> withhold_cause(const FindingContext& cx, FindingReason reason,
                                            const LanguageSignals* lang) {
  // Without a row for the language the class defaults to Complete, but a reason other than
  // NeverReferenced then still ends in NoRoots, because the null check below catches it.
  const LanguageClass lclass = lang ? lang->language_class : LanguageClass::Complete;
  std::optional<WithholdCause> cause;
  bool past_coverage = false;
  if (lclass == LanguageClass::Descriptor) {
    cause = WithholdCause::DescriptorLanguage;
  } else if (reason != FindingReason::NeverReferenced) {
    if (lclass == LanguageClass::ScriptDriven) {
      cause = WithholdCause::ScriptLanguage;
    } else if (!cx.any_root || lang == nullptr || lang->roots == 0) {
      cause = WithholdCause::NoRoots;
    } else if (percent(lang->reached, lang->considered) < kMinRootCoveragePct) {
      cause = WithholdCause::LowCoverage;
    } else {
      past_coverage = true;
    }
  }
  // Overrides a cause found above, so a callable used only by tests is reported as TestsExcluded
  // rather than as, say, LowCoverage. The flag is what lets this also apply when every other check
  // was passed.
  if ((cause || past_coverage) && reason == FindingReason::OnlyUsedByTests && !cx.params.include_tests)
    cause = WithholdCause::TestsExcluded;
  return cause;
}

// How the callable's incoming edges and its component look.
void add_structural_evidence(const FindingContext& cx, uint32_t v, std::vector<Evidence>& evidence) {
  // Callables with incoming edges, none of them from dead code, such as those used only by tests,
  // get neither of the two items here.
  if (!cx.adj.has_incoming(v)) {
    evidence.push_back(item(EvidenceKind::NoIncomingEdges));
  } else {
    uint32_t dead_edges = 0;
    std::optional<CallableId> first;
    for (uint32_t s : cx.adj.sources(v)) {
      if (!cx.cls.dead[s]) continue;
      if (!first) first = cx.node_at(s).id;
      // Counts edges rather than distinct callers, while first_caller keeps the first dead source
      // in adjacency order.
      ++dead_edges;
    }
    if (first) {
      Evidence e = item(EvidenceKind::IncomingOnlyFromDeadCode);
      e.first_caller = first;
      e.count = dead_edges;
      evidence.push_back(std::move(e));
    }
  }
  const uint32_t component = cx.cls.component[v];
  // A component of one member is not a cycle here, so a function that merely calls itself gets no
  // InCycle item. finding_of uses the same limit for the incoming shape and the two must agree.
  if (component != kNoNode && cx.cls.components[component].size() >= 2) {
    Evidence e = item(EvidenceKind::InCycle);
    e.count = static_cast<uint32_t>(cx.cls.components[component].size());
    evidence.push_back(std::move(e));
  }
}

// The calls of the callable's name that stayed unresolved, and the calls
// of it that left the tree.
void add_unresolved_site_evidence(const FindingContext& cx, const CallableNode& node, std::string_view key,
                                  std::vector<Evidence>& evidence) {
  // Weighs three outcomes: no unresolved site with this name, sites that exist but cannot concern
  // the callable, and sites that may be missed calls to it. Only the last kind yields items that
  // can lower the band.
  auto sites = cx.unresolved.find(NameKey(node.language, node.simple_name));
  if (sites == cx.unresolved.end()) {
    evidence.push_back(item(EvidenceKind::NoUnresolvedSiteWithName));
    // Calls that left the tree are consulted only when no unresolved site shares the name;
    // otherwise those sites are the stronger evidence.
    if (auto ext = cx.facts.external_calls.find(key); ext != cx.facts.external_calls.end()) {
      Evidence e = item(EvidenceKind::NameCollidesWithScreenedSite);
      e.text = "external";
      e.count = ext->second;
      evidence.push_back(std::move(e));
    }
    return;
  }
  std::optional<std::string_view> owner;
  if (auto o = owner_of(node.qualified_name)) {
    // Receiver hints are compared exactly, so type arguments are removed from the owner first. An
    // owner that is empty after that is treated as no owner, which keeps it from matching
    // anything.
    std::string_view bare = strip_type_args(*o);
    if (!bare.empty()) owner = bare;
  }
  const AuditUnresolvedCall* first_ambiguous = nullptr;
  uint32_t ambiguous = 0;
  const AuditUnresolvedCall* first_match = nullptr;
  uint32_t matches = 0, same_file = 0, owner_receiver = 0;
  for (const AuditUnresolvedCall* call : sites->second) {
    const bool here = call->file == node.file;
    // Independent of the receiver check below: one site can count both as ambiguous and as a
    // match, and then produces both items.
    if (here && (call->reason.kind == UnresolvedReason::Kind::AmbiguousInFile ||
                 call->reason.kind == UnresolvedReason::Kind::ValueRefAmbiguous)) {
      if (!first_ambiguous) first_ambiguous = call;
      ++ambiguous;
    }
    // Empty and self-like receivers pass this test, so a bare call of the name in the callable's
    // own file raises same_file and brings the finding down to Low.
    if (receiver_may_be_owner(call->receiver_hint, owner)) {
      if (!first_match) first_match = call;
      ++matches;
      same_file += here;
      owner_receiver += owner && std::string_view(call->receiver_hint) == *owner;
    } else if (call->reason.kind == UnresolvedReason::Kind::FanoutCapExceeded ||
               receiver_is_expression(call->receiver_hint)) {
      // The receiver's type was never known, or there were too many
      // candidates to link them all: this callable may be one of them, but
      // nothing ties the site to it more than to the others.
      if (!first_match) first_match = call;
      // Neither same_file nor owner_receiver is raised on this path, so such sites alone leave the
      // finding at Medium even when they stand in its own file.
      ++matches;
    }
  }
  if (first_ambiguous) {
    Evidence e = item(EvidenceKind::AmbiguousSiteInSameFile);
    // The site, the stage and the candidate count describe the first site in graph order; the
    // count covers them all.
    e.site = unresolved_site_of(cx.graph, *first_ambiguous);
    e.count = ambiguous;
    e.file_local_candidates = first_ambiguous->candidates.file_local;
    evidence.push_back(std::move(e));
  }
  if (first_match) {
    Evidence e = item(EvidenceKind::NameMatchesUnresolvedSite);
    e.text = node.simple_name;
    e.stage = stage_text(first_match->reason);
    e.site = unresolved_site_of(cx.graph, *first_match);
    e.count = matches;
    e.same_file = same_file;
    e.owner_receiver = owner_receiver;
    evidence.push_back(std::move(e));
  }
  // Sites with the name exist, but every one has a receiver that rules this callable out, which
  // amounts to having none.
  if (!first_match && !first_ambiguous) evidence.push_back(item(EvidenceKind::NoUnresolvedSiteWithName));
}

// The callable's name written elsewhere in the project: whatever the call
// graph says, a reader deleting the callable would find its name in use.
void add_name_use_evidence(const FindingContext& cx, const CallableNode& node, std::vector<Evidence>& evidence) {
  // Looked up by the simple name alone, without the language, so a use in a file of another
  // language counts as well.
  auto totals = cx.facts.name_uses.find(node.simple_name);
  if (totals == cx.facts.name_uses.end()) return;
  const NameUseTotals& t = totals->second;
  const SitePosition self(node.file.value, node.start_byte);
  uint32_t own = 0;
  if (auto o = cx.facts.own_name_uses.find(self); o != cx.facts.own_name_uses.end()) own = o->second;
  // Uses inside the callable itself, such as recursion, are no reason to keep it. With 5 uses in
  // total and 2 of its own, 3 are reported; with 2 and 2 nothing is.
  if (t.count <= own) return;
  // A place outside any callable is preferred; otherwise the first one recorded inside a different
  // callable serves. Without a place to show, no item is made even if the counts differ.
  const NameUseTotals::Place* first = t.outside ? &*t.outside : nullptr;
  for (const auto& inside : t.inside)
    if (!first && inside && inside->inside != self) first = &*inside;
  if (first == nullptr) return;
  Evidence e = item(EvidenceKind::NameUsedElsewhere);
  e.text = node.simple_name;
  UnresolvedSite site;
  site.file_path = cx.facts.name_use_paths[first->path];
  site.name = node.simple_name;
  site.file = FileId{first->file_key};
  site.line = first->line;
  e.site = std::move(site);
  e.count = t.count - own;
  evidence.push_back(std::move(e));
}

// Called from outside the tree, by what runs it, as the callable's comment
// says.
void add_runtime_caller_evidence(const FindingContext& cx, const CallableNode& node, std::vector<Evidence>& evidence) {
  auto note = cx.facts.runtime_caller_notes.find(SitePosition(node.file.value, node.start_byte));
  if (note == cx.facts.runtime_caller_notes.end()) return;
  Evidence e = item(EvidenceKind::RuntimeCallerInComment);
  e.text = note->second;
  evidence.push_back(std::move(e));
}

// Names looked up at run time: by reflection anywhere, or built from a
// literal in the callable's own file.
void add_dynamic_lookup_evidence(const FindingContext& cx, const CallableNode& node, std::string_view key,
                                 std::vector<Evidence>& evidence) {
  // This item names a collision only: band_from skips its kind, so a reflection hit appears in the
  // evidence without lowering the band.
  if (cx.facts.dynamic_uses.contains(key)) {
    Evidence e = item(EvidenceKind::NameCollidesWithScreenedSite);
    e.text = "reflection";
    e.count = 1;
    evidence.push_back(std::move(e));
  }
  // A whole literal looked up in the same file counts as a literal the
  // name starts with, where it is the whole name.
  Evidence e = item(EvidenceKind::NameBuiltForDynamicLookup);
  if (auto built = cx.facts.built_name_prefixes.find(node.file.value); built != cx.facts.built_name_prefixes.end())
    for (const std::string& prefix : built->second) {
      if (!std::string_view(node.simple_name).starts_with(prefix)) continue;
      // The count is the number of matching literals, and the text is the first of them. For a
      // name "load_user" and literals "load_" and "save_", the count is 1 and the text "load_".
      if (e.count++ == 0) e.text = prefix;
    }
  if (auto named = cx.facts.dynamic_names_in_file.find(node.file.value); named != cx.facts.dynamic_names_in_file.end())
    for (const std::string& name : named->second) {
      if (node.simple_name != name) continue;
      if (e.count++ == 0) e.text = name;
    }
  // Literals from other files are a weaker link, so they are tried only when the callable's own
  // file offered none. The zero count is also what built_elsewhere needs to pick its text.
  if (e.count == 0) built_elsewhere(cx.facts, node, e);
  if (e.count != 0) evidence.push_back(std::move(e));
}

// Ways a method is reached through its class rather than by a call that
// names it: a mixin's self-call, an override, a decorator that keeps it.
void add_dispatch_evidence(const FindingContext& cx, uint32_t v, const CallableNode& node, std::string_view key,
                           const LanguageSignals* lang, std::vector<Evidence>& evidence) {
  // Self-calls elsewhere matter only for classes known to be mixed in, since there self may be
  // another class's instance. The owner is looked up without its type arguments, as in the
  // unresolved-site check.
  if (node.kind == CallableKind::Method)
    if (auto owner = owner_of(node.qualified_name);
        owner && cx.facts.mixed_in_classes.contains(language_name_key(node.language, strip_type_args(*owner))))
      if (const uint32_t calls = self_calls_elsewhere(cx.graph, cx.adj, cx.facts, v, key); calls != 0) {
        Evidence e = item(EvidenceKind::NameCalledOnSelfElsewhere);
        e.text = node.simple_name;
        e.count = calls;
        evidence.push_back(std::move(e));
      }
  if (node.kind == CallableKind::Method)
    if (auto why = cx.facts.may_override.find(SitePosition(node.file.value, node.start_byte));
        why != cx.facts.may_override.end()) {
      Evidence e = item(EvidenceKind::MayOverride);
      e.text = why->second;
      evidence.push_back(std::move(e));
    }
  // The decorator rules come from the language's spec, so a callable without a language row skips
  // this check.
  if (lang)
    if (std::string_view decorator = handing_decorator(node, lang->spec->deadcode); !decorator.empty()) {
      Evidence e = item(EvidenceKind::HandedToDecorator);
      e.text = std::string(decorator);
      evidence.push_back(std::move(e));
    }
}

// What the language lets the analysis see, the callable's kind and its visibility.
void add_signal_evidence(const DeadCodeFacts& facts, const CallableNode& node, const LanguageSignals* lang,
                         std::vector<Evidence>& evidence) {
  if (lang) {
    if (lang->visibility == SignalState::Lacking) evidence.push_back(item(EvidenceKind::LanguageLacksVisibility));
    if (lang->attributes == SignalState::Lacking) evidence.push_back(item(EvidenceKind::LanguageLacksAttributes));
    if (lang->value_references == SignalState::Lacking)
      evidence.push_back(item(EvidenceKind::LanguageLacksValueReferences));
    if (lang->dispatch_model == SignalState::Lacking) evidence.push_back(item(EvidenceKind::LanguageLacksDispatchModel));
    switch (lang->language_class) {
      case LanguageClass::Complete: evidence.push_back(item(EvidenceKind::LanguageSignalsComplete)); break;
      case LanguageClass::ScriptDriven: evidence.push_back(item(EvidenceKind::LanguageIsScriptDriven)); break;
      case LanguageClass::Descriptor: evidence.push_back(item(EvidenceKind::LanguageIsDescriptor)); break;
      // Adds nothing, because the Lacking items pushed above already say which signal is missing.
      case LanguageClass::Incomplete: break;
    }
  }
  // These kinds can run without a call that names them, for example when an object is created or
  // destroyed or a property is read.
  if (node.kind == CallableKind::Constructor || node.kind == CallableKind::Destructor ||
      node.kind == CallableKind::Property) {
    Evidence e = item(EvidenceKind::ImplicitlyInvokableKind);
    e.callable_kind = node.kind;
    evidence.push_back(std::move(e));
  }
  // A protected member is open to subclasses outside the tree, as a
  // public one is to every caller there.
  const Visibility vis = visibility_of(facts, node);
  switch (vis) {
    case Visibility::Public:
    case Visibility::Protected: {
      Evidence e = item(EvidenceKind::PublicVisibility);
      // Prefers the wording found in the source. The fixed word is used when the visibility came
      // from the enum or from the trait and the callable itself says nothing.
      e.text = !node.visibility.empty() ? node.visibility
                                        : std::string(vis == Visibility::Protected ? "protected" : "public");
      evidence.push_back(std::move(e));
      break;
    }
    case Visibility::Internal:
    case Visibility::Private: {
      Evidence e = item(EvidenceKind::PrivateVisibility);
      e.text = !node.visibility.empty() ? node.visibility
                                        : std::string(vis == Visibility::Internal ? "internal" : "private");
      evidence.push_back(std::move(e));
      break;
    }
    // Unknown visibility produces no item, so it counts neither for nor against the finding.
    default: break;
  }
}

// A finding's evidence, in production order, then sorted.
std::vector<Evidence> evidence_of(const FindingContext& cx, uint32_t v, const LanguageSignals* lang) {
  const CallableNode& node = cx.node_at(v);
  // Built once and shared by the steps that look up facts by language and name; it must be formed
  // the same way as the keys in those facts.
  const std::string key = language_name_key(node.language, node.simple_name);
  std::vector<Evidence> evidence;
  add_structural_evidence(cx, v, evidence);
  add_unresolved_site_evidence(cx, node, key, evidence);
  add_name_use_evidence(cx, node, evidence);
  add_runtime_caller_evidence(cx, node, evidence);
  add_dynamic_lookup_evidence(cx, node, key, evidence);
  add_dispatch_evidence(cx, v, node, key, lang, evidence);
  add_signal_evidence(cx.facts, node, lang, evidence);
  sort_evidence(evidence);
  // Kept for the life of the report, one list per finding: no room to
  // grow into.
  evidence.shrink_to_fit();
  return evidence;
}

// Against-items only lower the band.
Confidence band_from(FindingReason reason, const std::vector<Evidence>& evidence) {
  // Only a callable nobody refers to can reach High; the other reasons start at Medium since they
  // depend on how well the graph was reached. For example, a High start with items of Medium and
  // Low ends at Low, whatever their order.
  Confidence band = reason == FindingReason::NeverReferenced ? Confidence::High : Confidence::Medium;
  for (const Evidence& e : evidence)
    if (group_of(e.kind) == EvidenceGroup::Against && e.kind != EvidenceKind::NameCollidesWithScreenedSite)
      band = least_confident(band, band_of(e));
  return band;
}

DeadCodeFinding finding_of(const FindingContext& cx, uint32_t v, FindingReason reason,
                           std::vector<Evidence> evidence) {
  const CallableNode& node = cx.node_at(v);
  const uint32_t component = cx.cls.component[v];
  const bool in_cycle = component != kNoNode && cx.cls.components[component].size() >= 2;
  DeadCodeFinding f;
  f.qualified_name = node.qualified_name;
  f.simple_name = node.simple_name;
  f.language = node.language;
  if (auto file = cx.graph.files.find(node.file); file != cx.graph.files.end())
    f.file_path = utf8_lossy(file->second.path);
  f.signature_hint = node.signature_hint;
  f.visibility_text = node.visibility;
  f.callable = node.id;
  f.file = node.file;
  f.start_line = node.start_line;
  f.end_line = node.end_line;
  f.line_count = line_count_of(node.start_line, node.end_line);
  // Score and band read the evidence, so both must be computed before it is moved into the
  // finding.
  f.score = score_of(evidence, f.line_count);
  f.band = band_from(reason, evidence);
  f.evidence = std::move(evidence);
  // Left unset for a callable outside any cluster, so the kNoNode marker does not leak into the
  // report.
  if (cx.cls.cluster[v] != kNoNode) f.cluster = cx.cls.cluster[v];
  // Outgoing edges of v occupy the range between two neighbouring offsets, so their difference is
  // the degree.
  f.out_degree = cx.adj.out_offsets[v + 1] - cx.adj.out_offsets[v];
  f.incoming =
      in_cycle ? IncomingShape::Cycle : cx.adj.has_incoming(v) ? IncomingShape::Callers : IncomingShape::None;
  f.reason = reason;
  f.kind = node.kind;
  return f;
}

struct Candidates {
  // Keyed by language and reason, holding the cause and the number of callables withheld for it.
  std::map<std::pair<std::string, FindingReason>, std::pair<WithholdCause, uint32_t>> withheld;
  std::vector<DeadCodeFinding> findings;
  // Runs parallel to findings and is valid only while that vector keeps its order; build_clusters
  // relies on it.
  std::vector<uint32_t> finding_position;  // graph position of each finding
  // Includes withheld callables and dropped tests, so it can exceed the number of findings.
  uint32_t dead_callables = 0;
};

// Each dead callable, in graph order: withheld, dropped as a test, or a finding.
// Whether the callable is a stub's declaration: it declares what code
// defines, beside it or outside the tree, and is never itself dead code.
bool in_stub_file(const FindingContext& cx, const CallableNode& node) {
  const LanguageSpec& spec = spec_or_default(node.language);
  if (spec.stub_suffixes.empty()) return false;
  auto file = cx.graph.files.find(node.file);
  return file != cx.graph.files.end() && is_stub_path(file->second.path, spec);
}

Candidates judge_candidates(const FindingContext& cx, Languages& languages) {
  Candidates out;
  for (uint32_t v = 0; v < cx.adj.node_count; ++v) {
    if (!cx.cls.reason[v]) continue;
    const CallableNode& node = cx.node_at(v);
    // Skipped before the counter, so stub declarations do not appear in the dead total at all.
    if (in_stub_file(cx, node)) continue;
    ++out.dead_callables;
    const FindingReason reason = *cx.cls.reason[v];
    auto row = languages.find(node.language);
    LanguageSignals* lang = row != languages.end() ? &row->second : nullptr;
    if (auto cause = withhold_cause(cx, reason, lang)) {
      // The cause depends only on the language, the reason and the run's settings, so all
      // callables under one key share it; storing the first and then only counting loses nothing.
      auto [it, added] = out.withheld.try_emplace({node.language, reason}, *cause, 0);
      ++it->second.second;
      continue;
    }
    // A dead callable that is itself a test is dropped without a withheld entry. This comes after
    // the withholding check, so one that is withheld is still counted there.
    if (node.test_role && !cx.params.include_tests) continue;
    out.findings.push_back(finding_of(cx, v, reason, evidence_of(cx, v, lang)));
    out.finding_position.push_back(v);
    if (lang) ++lang->findings;
  }
  return out;
}

// The clusters, by ascending id (their lowest member's position).
std::vector<DeadCluster> build_clusters(const Graph& graph, const Adjacency& adj, const Classification& cls,
                                        const Candidates& candidates) {
  const uint32_t n = adj.node_count;
  // Indexed by graph position so the walk below can find a member's band directly; empty for
  // callables that were withheld, dropped or never dead.
  std::vector<std::optional<Confidence>> finding_band(n);
  for (size_t i = 0; i < candidates.findings.size(); ++i)
    finding_band[candidates.finding_position[i]] = candidates.findings[i].band;
  std::vector<DeadCluster> clusters;
  std::unordered_map<uint32_t, size_t> cluster_index;
  std::vector<std::vector<uint32_t>> cluster_components;
  std::vector<std::optional<Confidence>> cluster_band;  // none: no member has a finding
  for (uint32_t v = 0; v < n; ++v) {
    if (cls.cluster[v] == kNoNode) continue;
    // Walking positions upwards meets each cluster first at its lowest member, which is its id, so
    // clusters come out in ascending order without sorting. The map holds indexes rather than
    // pointers because the vectors still grow.
    auto [it, added] = cluster_index.try_emplace(cls.cluster[v], clusters.size());
    if (added) {
      clusters.emplace_back().id = cls.cluster[v];
      cluster_components.emplace_back();
      cluster_band.emplace_back();
    }
    DeadCluster& c = clusters[it->second];
    const CallableNode& node = (graph.callables.begin() + v)->second;
    c.members.push_back(node.id);
    // Members that nothing calls are where the cluster starts; a cluster whose members all have
    // incoming edges has none.
    if (!adj.has_incoming(v)) c.entry_members.push_back(node.id);
    if (cls.component[v] != kNoNode) cluster_components[it->second].push_back(cls.component[v]);
    c.lines += line_count_of(node.start_line, node.end_line);
    if (finding_band[v])
      cluster_band[it->second] = least_confident(cluster_band[it->second].value_or(Confidence::High), *finding_band[v]);
  }
  for (size_t i = 0; i < clusters.size(); ++i) {
    DeadCluster& c = clusters[i];
    // A cluster in which every member was withheld or dropped has no finding to vouch for it, so
    // it gets the lowest band.
    c.band = cluster_band[i].value_or(Confidence::Low);
    std::vector<uint32_t>& numbers = cluster_components[i];
    // Each member contributed its component, so a cycle of three members appears three times;
    // without this step dead_cycles_of would be given repeated numbers.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    c.cycles = dead_cycles_of(graph, cls.components, numbers);
    // Files by their position in the graph; unknown files first, in member order.
    std::vector<std::pair<size_t, FileId>> files;
    std::vector<FileId> unknown;
    for (CallableId m : c.members) {
      // Dereferenced without a check because the members were taken from this same graph.
      const CallableNode& node = graph.callables.find(m)->second;
      if (auto f = graph.files.find(node.file); f != graph.files.end())
        files.emplace_back(static_cast<size_t>(f - graph.files.begin()), node.file);
      else if (std::find(unknown.begin(), unknown.end(), node.file) == unknown.end())
        unknown.push_back(node.file);
      c.languages.push_back(node.language);
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Removes only neighbouring repeats, so it depends on the sort just above. Several members in
    // one file then yield a single entry.
    files.erase(std::unique(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                files.end());
    c.files = std::move(unknown);
    for (const auto& f : files) c.files.push_back(f.second);
    std::sort(c.languages.begin(), c.languages.end());
    c.languages.erase(std::unique(c.languages.begin(), c.languages.end()), c.languages.end());
  }
  return clusters;
}

LanguageCoverage coverage_row(const std::string& language, const LanguageSignals& s, const RootSet& roots) {
  LanguageCoverage row;
  row.language = language;
  for (std::string_view b : s.spec->deadcode.blind_spots) row.blind_spots.emplace_back(b);
  if (auto k = roots.kinds_by_language.find(language); k != roots.kinds_by_language.end()) row.root_kinds = k->second;
  row.files = s.files;
  row.callables = s.callables;
  row.roots = s.roots;
  row.reached = s.reached;
  row.findings = s.findings;
  row.visibility = s.visibility;
  row.attributes = s.attributes;
  row.value_references = s.value_references;
  row.dispatch_model = s.dispatch_model;
  row.exports = s.exports;
  row.capability_3 = s.capability_3;
  row.language_class = s.language_class;
  // Script-driven and descriptor languages are flagged as weak too, not just those lacking
  // visibility or attributes.
  row.weak_signals = s.language_class != LanguageClass::Complete;
  // Uses the considered count, which leaves out destructors, so it may not equal reached divided
  // by the callables shown in the same row.
  row.coverage_pct = percent(s.reached, s.considered);
  return row;
}

DeadCodeReport fill_report(const Graph& graph, const DeadCodeParams& params, const Languages& languages,
                           RootSet roots, Candidates candidates, std::vector<DeadCluster> clusters) {
  DeadCodeReport report = new_deadcode_report();
  report.min_confidence = params.min_confidence;
  // Depends on the main roots alone, so a project with only test roots is reported as disabled.
  // The status is a label: findings that need no roots can still be present beside it.
  report.status = roots.main_roots.empty() ? std::string("disabled:no-roots-found")
                                           : fmt::format("enabled:min-coverage-{}pct", kMinRootCoveragePct);
  report.config_path = params.config_path;
  report.include_tests = params.include_tests;
  report.reference_edges = params.reference_edges;
  report.dynamic_dispatch = params.dynamic_dispatch;
  for (const auto& [language, s] : languages) report.languages.push_back(coverage_row(language, s, roots));
  for (const auto& [k, v] : candidates.withheld)
    report.withheld_groups.push_back(WithheldGroup{k.first, v.second, k.second, v.first});
  report.stale_entries = params.stale_entries;
  for (const auto& [id, node] : graph.callables)
    report.callables_considered += !node.synthetic && node.kind != CallableKind::Destructor;
  report.edges = static_cast<uint32_t>(graph.edges.size());
  report.unresolved_calls = static_cast<uint32_t>(graph.unresolved.size());
  // The sizes have to be read before the moves below, which leave the source vectors without their
  // contents.
  report.roots_found = static_cast<uint32_t>(roots.roots.size());
  report.dead_callables = candidates.dead_callables;
  report.findings_count = static_cast<uint32_t>(candidates.findings.size());
  report.clusters_count = static_cast<uint32_t>(clusters.size());
  report.roots = std::move(roots.roots);
  report.clusters = std::move(clusters);
  report.findings = std::move(candidates.findings);
  return report;
}

}  // namespace

std::map<std::string, PluginCapabilities, std::less<>> registry_capabilities() {
  std::map<std::string, PluginCapabilities, std::less<>> out;
  // Uses emplace, so if two specs shared an id the first one's capabilities would be kept.
  for (const LanguageSpec* spec : language_specs()) out.emplace(spec->id, spec->capabilities);
  return out;
}

bool receiver_is_expression(std::string_view hint) {
  if (hint.empty() || hint.front() == '\x01') return false;  // none, or the mark of a reference
  // Looks for punctuation that a plain dotted name does not contain: "items[0]" and "make()" are
  // expressions, "self.repo" is not.
  return hint.find_first_of("()[]{}\"'`+*/%|&!?=;") != std::string_view::npos;
}

bool receiver_may_be_owner(std::string_view hint, std::optional<std::string_view> owner) {
  // With no receiver, or a self-like one, the call might reach any class's method, so it cannot be
  // ruled out even when the callable has no owner.
  if (hint.empty() || is_self_or_super_word(hint)) return true;
  // An exact comparison: "Box" matches the owner "Box", while "pkg.Box" does not.
  return owner && hint == *owner;
}

// The order of the steps matters. The language rows must exist before roots and reached callables
// are counted into them, and both counts before candidates are judged. The tables hold views into
// the graph and facts, which must stay unchanged during the call.
DeadCodeReport analyze_dead_code(const Graph& graph, const DeadCodeFacts& facts, const DeadCodeParams& params) {
  const Adjacency adj = build_adjacency(graph);
  Languages languages = language_signals(graph, params);
  const UnresolvedByName unresolved = unresolved_by_name(graph);
  RootSet roots = collect_roots(graph, facts, params.user_roots, params.framework_roots);
  const Classification cls = classify_callables(graph, adj, roots.main_roots, roots.test_roots);
  count_roots_and_reached(graph, adj, cls, roots, languages);

  // Whether any root exists is captured now, while the root list is still intact; it is moved into
  // the report at the end.
  const FindingContext context{graph, facts, params, adj, cls, unresolved, !roots.roots.empty()};
  Candidates candidates = judge_candidates(context, languages);
  std::vector<DeadCluster> clusters = build_clusters(graph, adj, cls, candidates);
  // Must follow build_clusters, which pairs findings with their graph positions by index; sorting
  // earlier would give clusters the wrong bands. Being stable, the sort leaves findings that
  // compare equal in graph order.
  std::stable_sort(candidates.findings.begin(), candidates.findings.end(), finding_before);
  return fill_report(graph, params, languages, std::move(roots), std::move(candidates), std::move(clusters));
}

}  // namespace vux
