#include "driver/graph_build.h"

#include <algorithm>

#include "core/append.h"
#include "core/error.h"
#include "core/profile.h"
#include "core/test_roles.h"
#include "core/names.h"
#include "driver/pool.h"
#include "lang/language.h"
#include "resolve/intra_file_rules.h"

namespace vux {

namespace {

bool is_synthetic_fact(const CallableFact& f) {
  for (const auto& a : f.attributes)
    if (a == "synthetic" || a.starts_with("derive:")) return true;
  return false;
}

LanguageMetrics& language_entry(RunMetrics& m, const std::string& language) {
  return m.by_language[language];  // appended on first use
}

// The test evidence of a file, read off its key below the input root: the
// directories above the root (a checkout under ~/test or inside a spec/
// folder) say nothing about the tree, while a test folder below it does.
std::optional<TestEvidence> test_evidence_of(const AnalyzedFile& file, const TreeKey& key) {
  return classify_test_file(key.in_tree(), file.language);
}

}  // namespace

std::optional<std::string> trait_impl_target_of(std::string_view qn) {
  size_t lt = qn.find('<');
  if (lt == std::string_view::npos) return std::nullopt;
  std::string_view after = qn.substr(lt + 1);
  size_t gt = after.find('>');
  if (gt == std::string_view::npos) return std::nullopt;
  std::string_view inside = after.substr(0, gt);
  size_t as = inside.find(" as ");
  if (as == std::string_view::npos) return std::nullopt;
  return std::string(last_scoped_segment(trim_unicode(inside.substr(as + 4))));
}

FilePrep prepare_file(const AnalyzedFile& file, const InputRoots& roots) {
  FilePrep p;
  TreeKey key = tree_key(file.path, roots);
  p.evidence = test_evidence_of(file, key);
  p.key = std::move(key.key);
  p.file_first = first_stable_candidate(file_id_hasher(p.key));
  if (!file.facts) return p;
  p.enclosing = intra::enclosing_callables(file.facts->callables, file.facts->calls);
  p.class_like = KnownNames::part_of(*file.facts);
  const auto& callables = file.facts->callables;
  p.owner_parts.reserve(callables.size());
  p.nodes.reserve(callables.size());
  p.refs.reserve(callables.size());
  for (const CallableFact& f : callables) {
    std::optional<std::string_view> owner = owner_of(f.qualified_name);
    std::string_view owner_part = owner ? strip_type_args(*owner) : std::string_view{};
    p.owner_parts.push_back(owner_part);
    CallableId id{first_stable_candidate(
        callable_id_hasher(file.language, p.key, owner_part, f.qualified_name, f.signature_hint))};

    CallableNode& node = p.nodes.emplace_back();
    node.id = id;
    node.qualified_name = f.qualified_name;
    node.simple_name = f.simple_name;
    node.kind = callable_kind_of(f.kind);
    node.language = file.language;
    copy_span_fields(node, f);
    node.signature_hint = f.signature_hint;
    node.visibility = f.visibility;
    node.attributes = f.attributes;
    node.synthetic = is_synthetic_fact(f);
    node.trait_impl_target = trait_impl_target_of(f.qualified_name);
    node.vis = f.vis;
    node.test_role = callable_test_role(f.test_role, p.evidence);
    AuditCallableRef& ref = p.refs.emplace_back();
    ref.id = id;
    ref.qualified_name = f.qualified_name;
    ref.kind = fact_kind_name(f.kind);
    copy_span_fields(ref, f);
  }
  return p;
}

BuiltGraph build_graph(std::deque<FileOutcome>& outcomes, std::deque<FilePrep>& prep, Graph& graph,
                       StableIdAllocator& alloc, AuditTrail& trail, RunMetrics& metrics) {
  if (prep.size() != outcomes.size()) panic("graph build: one prepared record per outcome expected");
  // Where each outcome's records go: its first trail event, and for an
  // analysed file its record, facts and first callable.
  struct Slot {
    size_t event = 0, file = 0, facts = 0, callable = 0;
  };
  std::vector<Slot> slots(outcomes.size());
  size_t events = 0, analysed = 0, with_facts = 0, callables = 0;
  for (size_t oi = 0; oi < outcomes.size(); ++oi) {
    Slot& slot = slots[oi];
    slot.event = events;
    const auto* file = std::get_if<AnalyzedFile>(&outcomes[oi]);
    if (!file) {
      events += 2;  // seen, then skipped
      continue;
    }
    events += 1;
    slot.file = analysed++;
    slot.facts = with_facts;
    slot.callable = callables;
    if (file->facts) {
      if (prep[oi].nodes.size() != file->facts->callables.size())
        panic("graph build: one prepared node per callable expected");
      ++with_facts;
      callables += file->facts->callables.size();
    }
  }
  graph.files.reserve(graph.files.size() + analysed);
  // A little room past the analysed callables for the nodes that later steps
  // add (framework entries, exit nodes): the first of them would otherwise
  // move the whole list to fresh pages on one thread.
  graph.callables.reserve(graph.callables.size() + callables + callables / 64 + 256);
  prefault_spare(graph.callables.values_container(), parallel_for);
  alloc.file_ids.reserve(alloc.file_ids.size() + analysed);
  alloc.callable_ids.reserve(alloc.callable_ids.size() + callables);

  // 1. The ids, as a sequential build hands them out: every file's and
  // callable's first candidate is looked up and added side by side, and
  // only a key whose candidate is taken reads on, in candidate order.
  std::vector<uint64_t> file_ids(analysed), callable_ids(callables);
  std::vector<size_t> facts_outcome(with_facts);  // outcome of each file with facts
  parallel_for(outcomes.size(), [&](size_t oi) {
    const auto* file = std::get_if<AnalyzedFile>(&outcomes[oi]);
    if (!file) return;
    const Slot& slot = slots[oi];
    const FilePrep& p = prep[oi];
    file_ids[slot.file] = p.file_first;
    if (!file->facts) return;
    facts_outcome[slot.facts] = oi;
    for (size_t i = 0; i < p.nodes.size(); ++i) callable_ids[slot.callable + i] = p.nodes[i].id.value;
  });
  std::vector<size_t> file_outcome;
  allocate_stable_ids(file_ids, alloc.file_ids, [&](size_t k) {
    if (file_outcome.empty())
      for (size_t oi = 0; oi < outcomes.size(); ++oi)
        if (std::holds_alternative<AnalyzedFile>(outcomes[oi])) file_outcome.push_back(oi);
    return file_id_hasher(prep[file_outcome[k]].key);
  }, parallel_for);
  allocate_stable_ids(callable_ids, alloc.callable_ids, [&](size_t k) {
    // The file holding callable k: the last with its first callable at or before k.
    auto it = std::upper_bound(facts_outcome.begin(), facts_outcome.end(), k,
                               [&](size_t v, size_t oi) { return v < slots[oi].callable; });
    const size_t oi = *std::prev(it);
    const auto& file = std::get<AnalyzedFile>(outcomes[oi]);
    const FilePrep& p = prep[oi];
    const size_t i = k - slots[oi].callable;
    const CallableFact& f = file.facts->callables[i];
    return callable_id_hasher(file.language, p.key, p.owner_parts[i], f.qualified_name, f.signature_hint);
  }, parallel_for);

  // 2. Every outcome's records, side by side, each into its own slots. One
  // task meanwhile makes the callables' places in the graph, in order, and
  // the counters; the nodes move into their places once it is done.
  BuiltGraph out;
  const size_t first_event = trail.size();
  const size_t first_callable = graph.callables.size();
  grow_to(trail, first_event + events, parallel_for);
  std::vector<FileRecord> records(analysed);
  std::vector<std::vector<std::optional<CallableId>>> ids(analysed);
  std::vector<uint8_t> has_facts(analysed, 0);
  out.file_audits.resize(analysed);
  out.facts.resize(with_facts);
  out.enclosing.resize(with_facts);
  out.class_like.resize(with_facts);
  auto places_and_counters = [&] {
    for (uint64_t id : callable_ids)
      if (!graph.callables.try_emplace(CallableId{id}).second)
        panic("duplicate callable id " + format_callable_id(CallableId{id}));
    for (size_t oi = 0; oi < outcomes.size(); ++oi) {
      if (const auto* skipped = std::get_if<SkippedOutcome>(&outcomes[oi])) {
        if (skipped->reason.kind == SkipReason::Kind::ParseError) ++metrics.files_errored;
        else ++metrics.files_skipped;
        continue;
      }
      const auto& file = std::get<AnalyzedFile>(outcomes[oi]);
      metrics.bytes_processed += file.size_bytes;
      // (The facts move out meanwhile: their count is read off the nodes.)
      if (file.facts) {
        metrics.callables += prep[oi].nodes.size();
        language_entry(metrics, file.language).callables += prep[oi].nodes.size();
      }
      ++metrics.files_analyzed;
      metrics.phases.parse_ms += file.parse_ms;
      ++language_entry(metrics, file.language).files;
    }
  };
  // Task 0 first: the others are shorter and many.
  parallel_for(outcomes.size() + 1, [&](size_t k) {
    if (k == 0) return places_and_counters();
    const size_t oi = k - 1;
    const Slot& slot = slots[oi];
    if (auto* skipped = std::get_if<SkippedOutcome>(&outcomes[oi])) {
      trail[first_event + slot.event] = FileSeenEvent{skipped->path};
      trail[first_event + slot.event + 1] = FileSkippedEvent{std::move(skipped->reason), std::move(skipped->path)};
      return;
    }
    auto& file = std::get<AnalyzedFile>(outcomes[oi]);
    trail[first_event + slot.event] = FileSeenEvent{file.path};
    FilePrep& p = prep[oi];
    const FileId file_id{file_ids[slot.file]};
    FileRecord& rec = records[slot.file];
    rec.id = file_id;
    rec.path = std::move(file.path);
    copy_file_fields(rec, file);
    rec.test_role = p.evidence;
    AuditFileRecord& audit = out.file_audits[slot.file];
    audit = audit_record_for(rec);
    if (!file.facts) return;
    has_facts[slot.file] = 1;
    FileFacts& facts = *file.facts;
    facts.file_key = file_id.value;
    audit.callables = std::move(p.refs);
    std::vector<std::optional<CallableId>>& own_ids = ids[slot.file];
    own_ids.resize(p.nodes.size());
    for (size_t i = 0; i < p.nodes.size(); ++i) {
      const CallableId id{callable_ids[slot.callable + i]};
      audit.callables[i].id = id;
      p.nodes[i].id = id;
      p.nodes[i].file = file_id;
      own_ids[i] = id;
    }
    out.facts[slot.facts] = std::move(facts);
    out.enclosing[slot.facts] = std::move(p.enclosing);
    out.class_like[slot.facts] = std::move(p.class_like);
  });
  parallel_for(outcomes.size(), [&](size_t oi) {
    if (!std::holds_alternative<AnalyzedFile>(outcomes[oi])) return;
    FilePrep& p = prep[oi];
    const size_t at = first_callable + slots[oi].callable;
    for (size_t i = 0; i < p.nodes.size(); ++i) graph.callables.nth(at + i).value() = std::move(p.nodes[i]);
    // What is left of the file's records goes here too, not one by one below.
    p = FilePrep();
    outcomes[oi].emplace<SkippedOutcome>();
  });

  // 3. The files, in order.
  out.callable_ids.reserve(analysed);
  for (size_t k = 0; k < analysed; ++k) {
    FileId id = records[k].id;
    add_file(graph, std::move(records[k]));
    if (has_facts[k]) out.callable_ids.set_file(id, std::move(ids[k]));
  }
  outcomes.clear();
  prep.clear();
  return out;
}

}  // namespace vux
