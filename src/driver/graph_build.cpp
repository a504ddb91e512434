#include "driver/graph_build.h"

#include "core/append.h"
#include "core/error.h"
#include "core/profile.h"
#include "core/test_roles.h"
#include "core/names.h"
#include "driver/pool.h"
#include "lang/language.h"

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

FilePrep prepare_file(const AnalyzedFile& file, const std::vector<InputRoot>& roots) {
  FilePrep p;
  p.key = relative_file_key(file.path, roots);
  p.evidence = classify_test_file(file.path, file.language);
  IdHasher fh("file");
  fh.part(p.key);
  p.file_first = first_stable_candidate(fh);
  if (!file.facts) return p;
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

BuiltGraph build_graph(std::vector<FileOutcome>& outcomes, std::vector<FilePrep>& prep, Graph& graph,
                       StableIdAllocator& alloc, AuditTrail& trail, RunMetrics& metrics) {
  if (prep.size() != outcomes.size()) panic("graph build: one prepared record per outcome expected");
  BuiltGraph out;
  out.facts.reserve(outcomes.size());
  size_t analysed = 0, callables = 0;
  for (const auto& oc : outcomes) {
    if (const auto* file = std::get_if<AnalyzedFile>(&oc)) {
      ++analysed;
      if (file->facts) callables += file->facts->callables.size();
    }
  }
  graph.files.reserve(graph.files.size() + analysed);
  graph.callables.reserve(graph.callables.size() + callables);
  prefault_spare(graph.callables.values_container(), parallel_for);
  alloc.file_ids.reserve(alloc.file_ids.size() + analysed);
  alloc.callable_ids.reserve(alloc.callable_ids.size() + callables);
  out.callable_ids.reserve(analysed);
  out.file_audits.reserve(analysed);
  for (size_t oi = 0; oi < outcomes.size(); ++oi) {
    auto& outcome = outcomes[oi];
    if (auto* skipped = std::get_if<SkippedOutcome>(&outcome)) {
      trail.emplace_back(FileSeenEvent{skipped->path});
      trail.emplace_back(FileSkippedEvent{skipped->reason, skipped->path});
      if (skipped->reason.kind == SkipReason::Kind::ParseError) ++metrics.files_errored;
      else ++metrics.files_skipped;
      continue;
    }
    auto& file = std::get<AnalyzedFile>(outcome);
    trail.emplace_back(FileSeenEvent{file.path});
    metrics.bytes_processed += file.size_bytes;

    FilePrep& p = prep[oi];
    const std::string& key = p.key;
    FileId file_id = alloc.file_ids.insert(p.file_first).second ? FileId{p.file_first}
                                                                 : file_id_for_key(alloc, key);

    FileRecord rec;
    rec.id = file_id;
    rec.path = file.path;
    copy_file_fields(rec, file);
    rec.test_role = p.evidence;

    AuditFileRecord audit = audit_record_for(rec);
    add_file(graph, std::move(rec));

    if (file.facts) {
      FileFacts& facts = *file.facts;
      facts.file_key = file_id.value;
      audit.callables = std::move(p.refs);
      std::vector<std::optional<CallableId>> ids(facts.callables.size());
      for (uint32_t i = 0; i < facts.callables.size(); ++i) {
        CallableNode& node = p.nodes[i];
        if (!alloc.callable_ids.insert(node.id.value).second) {
          const CallableFact& f = facts.callables[i];
          node.id = synthetic_callable_id(alloc, file.language, key, p.owner_parts[i], f.qualified_name,
                                          f.signature_hint);
          audit.callables[i].id = node.id;
        }
        node.file = file_id;
        ids[i] = node.id;
        add_callable(graph, std::move(node));
      }
      out.callable_ids.set_file(file_id, std::move(ids));
      metrics.callables += facts.callables.size();
      language_entry(metrics, file.language).callables += facts.callables.size();
      out.facts.push_back(std::move(facts));
    }
    ++metrics.files_analyzed;
    metrics.phases.parse_ms += file.parse_ms;
    ++language_entry(metrics, file.language).files;
    out.file_audits.push_back(std::move(audit));
  }
  outcomes.clear();
  prep.clear();
  return out;
}

}  // namespace vux
