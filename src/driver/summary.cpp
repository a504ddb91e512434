#include "driver/summary.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>

namespace vux {

namespace {

struct ImportNameTables {
  std::unordered_map<std::string_view, std::string_view> module_by_name;
  std::unordered_map<std::string_view, std::string_view> module_by_symbol;
};

std::string_view last_target_segment(std::string_view target) {
  size_t cut = target.find_last_of(".:/");
  return cut == std::string_view::npos ? target : target.substr(cut + 1);
}

std::string_view receiver_head(std::string_view hint) {
  size_t start = hint.find_first_not_of(":.");
  if (start == std::string_view::npos) return {};
  size_t end = hint.find_first_of(":.", start);
  return hint.substr(start, end == std::string_view::npos ? hint.npos : end - start);
}

}  // namespace

std::vector<UnresolvedModuleBucket> summarize_unresolved(const std::vector<AuditFileRecord>& audits,
                                                         const std::vector<FileFacts>& facts) {
  std::unordered_map<uint64_t, ImportNameTables> tables;
  for (const auto& f : facts) {
    ImportNameTables t;
    for (const auto& imp : f.imports) {
      for (std::string_view key : {std::string_view(imp.alias), std::string_view(imp.target),
                                   last_target_segment(imp.target)}) {
        if (!key.empty()) t.module_by_name.emplace(key, imp.target);
      }
      if (imp.kind == "from-import") {
        std::string_view alias = imp.alias;
        size_t start = 0;
        for (;;) {
          size_t comma = alias.find(',', start);
          std::string_view piece = trim_unicode(
              alias.substr(start, comma == std::string_view::npos ? alias.npos : comma - start));
          if (!piece.empty()) t.module_by_symbol.emplace(piece, imp.target);
          if (comma == std::string_view::npos) break;
          start = comma + 1;
        }
      }
    }
    tables[f.file_key] = std::move(t);
  }

  std::map<std::string_view, uint32_t> counts;
  std::map<std::string_view, std::set<std::string_view>> examples;
  for (const auto& audit : audits) {
    auto tit = tables.find(audit.file.value);
    const ImportNameTables* t = tit == tables.end() ? nullptr : &tit->second;
    auto count_call = [&](const AuditUnresolvedCall& call) {
      std::string_view module = "(unattributed)";
      if (t) {
        std::string_view head = receiver_head(call.receiver_hint);
        auto by_name = t->module_by_name.find(head);
        if (!t->module_by_name.empty() && by_name != t->module_by_name.end()) {
          module = by_name->second;
        } else if (auto by_sym = t->module_by_symbol.find(call.name);
                   !t->module_by_symbol.empty() && by_sym != t->module_by_symbol.end()) {
          module = by_sym->second;
        }
      }
      ++counts[module];
      auto& ex = examples[module];
      if (ex.size() < 8) ex.insert(call.name);
    };
    for (const auto& c : audit.unresolved_calls) count_call(c);
    for (const auto& c : audit.external_calls) count_call(c);
  }

  std::vector<UnresolvedModuleBucket> out;
  out.reserve(counts.size());
  for (const auto& [module, count] : counts) {
    UnresolvedModuleBucket b;
    b.module = std::string(module);
    for (auto name : examples[module]) b.examples.emplace_back(name);
    b.count = count;
    out.push_back(std::move(b));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.count > b.count; });
  return out;
}

std::vector<std::string> count_phrases(const std::vector<std::pair<std::string, uint64_t>>& pairs) {
  std::vector<std::string> out;
  out.reserve(pairs.size());
  for (const auto& [name, count] : pairs) out.push_back(std::to_string(count) + " " + name);
  return out;
}

std::string unresolved_notice(const std::vector<UnresolvedModuleBucket>& buckets) {
  uint32_t total = 0;
  for (const auto& b : buckets) total += b.count;
  std::string text = "vux: " + std::to_string(total) + " unresolved call(s) across " +
                     std::to_string(buckets.size()) + " module(s) \xe2\x80\x94 largest:";
  for (size_t i = 0; i < buckets.size() && i < 3; ++i)
    text += " " + buckets[i].module + " (" + std::to_string(buckets[i].count) + ")";
  if (buckets.size() > 3) text += " \xe2\x80\xa6";
  text += " [full list in the audit log]\n";
  return text;
}

}  // namespace vux
