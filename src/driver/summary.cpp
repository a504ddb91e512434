#include "driver/summary.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "core/error.h"
#include "core/ordered_map.h"
#include "core/shown_name.h"
#include "driver/pool.h"
#include "driver/post.h"

namespace vux {

namespace {

// Most look-ups miss (a call's receiver or name is rarely an import), so
// each table has a filter of its keys' lengths and end bytes: a text it
// does not pass is not in the table, and costs no hash.
class KeyFilter {
 public:
  void add(std::string_view key) {
    const size_t b = bit(key);
    bits_[b / 64] |= uint64_t{1} << (b % 64);
  }
  bool may_hold(std::string_view key) const {
    const size_t b = bit(key);
    return (bits_[b / 64] >> (b % 64)) & 1;
  }

 private:
  static size_t bit(std::string_view key) {
    if (key.empty()) return 0;
    const auto front = static_cast<unsigned char>(key.front());
    const auto back = static_cast<unsigned char>(key.back());
    return (key.size() * 131 + front * 31 + back) & 255;
  }
  uint64_t bits_[4] = {};
};

// A file's import names, each leading to its module's number; the numbers
// stand for distinct module texts, so that a call is counted under its
// module without hashing the module's text again. Number 0 is
// "(unattributed)". (StringHash keeps each key's hash beside it, so that a
// look-up walking a bucket compares hashes, not texts.)
struct ImportNameTables {
  std::vector<std::string_view> modules;
  std::unordered_map<std::string_view, uint32_t, StringHash> module_by_name;
  std::unordered_map<std::string_view, uint32_t, StringHash> module_by_symbol;
  KeyFilter names, symbols;
};

constexpr std::string_view kUnattributed = "(unattributed)";

std::string_view last_target_segment(std::string_view target) {
  size_t cut = target.find_last_of(".:/");
  return cut == std::string_view::npos ? target : target.substr(cut + 1);
}

// Plain loops: find_first_of and find_first_not_of would search the
// separator set once per byte.
std::string_view receiver_head(std::string_view hint) {
  auto separator = [](char c) { return c == ':' || c == '.'; };
  size_t start = 0;
  while (start < hint.size() && separator(hint[start])) ++start;
  size_t end = start;
  while (end < hint.size() && !separator(hint[end])) ++end;
  return hint.substr(start, end - start);
}

}  // namespace

namespace {

ImportNameTables import_name_tables(const FileFacts& f) {
  ImportNameTables t;
  std::unordered_map<std::string_view, uint32_t> number_of;
  auto number = [&](std::string_view module) {
    auto [it, added] = number_of.try_emplace(module, static_cast<uint32_t>(t.modules.size()));
    if (added) t.modules.push_back(module);
    return it->second;
  };
  number(kUnattributed);
  for (const auto& imp : f.imports) {
    const uint32_t module = number(imp.target);
    for (std::string_view key : {std::string_view(imp.alias), std::string_view(imp.target),
                                 last_target_segment(imp.target)}) {
      if (!key.empty() && t.module_by_name.emplace(key, module).second) t.names.add(key);
    }
    if (imp.kind == ImportKind::FromImport) {
      std::string_view alias = imp.alias;
      size_t start = 0;
      for (;;) {
        size_t comma = alias.find(',', start);
        std::string_view piece = trim_unicode(
            alias.substr(start, comma == std::string_view::npos ? alias.npos : comma - start));
        if (!piece.empty() && t.module_by_symbol.emplace(piece, module).second) t.symbols.add(piece);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
      }
    }
  }
  return t;
}

constexpr size_t kMaxExamples = 8;

// One file's share of the summary: per module, its call count and the
// first distinct names in call order. The first kMaxExamples distinct names
// of a file are enough: while a module's examples are not full, every name
// seen before is among them, so a file can add new names only from its
// first kMaxExamples distinct ones.
struct FileModuleCount {
  std::string_view module;
  uint32_t count = 0;
  std::vector<std::string_view> names;
};

// A file's records of the later stages: runs of the run's list, with the
// marks of the ones that stay.
struct LaterRecords {
  std::span<const AuditUnresolvedCall> list;
  std::span<const uint8_t> kept;
  std::span<const UnresolvedRange> runs;
};

std::vector<FileModuleCount> count_file(const AuditFileRecord& audit, const LaterRecords& later,
                                        const ImportNameTables* t) {
  std::vector<FileModuleCount> out;
  // Module number → its place in `out`, plus one.
  std::vector<uint32_t> slot(t ? t->modules.size() : 1, 0);
  // A file's calls repeat a few receivers ("self", a module alias) over and
  // over: the last head's look-up is kept. No key is empty, so an empty
  // head or name needs none.
  std::string_view last_head;
  std::optional<uint32_t> last_head_module;
  bool looked_up_head = false;
  auto count_call = [&](const AuditUnresolvedCall& call) {
    const std::string_view name = call.name;
    uint32_t module = 0;
    if (t) {
      std::string_view head = receiver_head(call.receiver_hint);
      if (!looked_up_head || head != last_head) {
        looked_up_head = true;
        last_head = head;
        last_head_module.reset();
        if (!head.empty() && t->names.may_hold(head))
          if (auto by_name = t->module_by_name.find(head); by_name != t->module_by_name.end())
            last_head_module = by_name->second;
      }
      if (last_head_module) {
        module = *last_head_module;
      } else if (!name.empty() && t->symbols.may_hold(name)) {
        if (auto by_sym = t->module_by_symbol.find(name); by_sym != t->module_by_symbol.end()) module = by_sym->second;
      }
    }
    if (slot[module] == 0) {
      out.push_back({t ? t->modules[module] : kUnattributed, 0, {}});
      slot[module] = static_cast<uint32_t>(out.size());
    }
    FileModuleCount& m = out[slot[module] - 1];
    ++m.count;
    if (m.names.size() < kMaxExamples && std::find(m.names.begin(), m.names.end(), name) == m.names.end())
      m.names.push_back(name);
  };
  for (const auto& c : audit.unresolved_calls) count_call(c);
  for (const UnresolvedRange& run : later.runs)
    for (size_t i = run.begin; i < run.end; ++i)
      if (i >= later.kept.size() || later.kept[i]) count_call(later.list[i]);
  for (const auto& c : audit.external_calls) count_call(c);
  return out;
}

}  // namespace

std::vector<UnresolvedModuleBucket> summarize_unresolved(const std::vector<AuditFileRecord>& audits,
                                                         const std::vector<FileFacts>& facts,
                                                         std::span<const AuditUnresolvedCall> later,
                                                         std::span<const std::vector<UnresolvedRange>> audited_runs,
                                                         std::span<const uint8_t> later_kept) {
  std::unordered_map<uint64_t, const FileFacts*> facts_by_file;
  facts_by_file.reserve(facts.size());
  for (const auto& f : facts) facts_by_file[f.file_key] = &f;

  if (!audited_runs.empty() && audited_runs.size() != audits.size())
    panic("unresolved summary: one list of audited runs per audit expected");
  auto later_of = [&](size_t i) {
    return audited_runs.empty() ? LaterRecords{} : LaterRecords{later, later_kept, audited_runs[i]};
  };

  // Files are counted on the pool; their counts are merged in file order.
  std::vector<std::vector<FileModuleCount>> per_file(audits.size());
  const std::vector<uint32_t> order = largest_first(audits.size(), [&](size_t i) {
    size_t later_records = 0;
    for (const UnresolvedRange& run : later_of(i).runs) later_records += run.end - run.begin;
    return audits[i].unresolved_calls.size() + audits[i].external_calls.size() + later_records;
  });
  parallel_for(audits.size(), [&](size_t k) {
    const size_t i = order[k];
    const AuditFileRecord& audit = audits[i];
    const LaterRecords later_records = later_of(i);
    if (audit.unresolved_calls.empty() && audit.external_calls.empty() && later_records.runs.empty()) return;
    auto fit = facts_by_file.find(audit.file.value);
    if (fit == facts_by_file.end()) {
      per_file[i] = count_file(audit, later_records, nullptr);
    } else {
      ImportNameTables t = import_name_tables(*fit->second);
      per_file[i] = count_file(audit, later_records, &t);
    }
  });

  // The files' counts are joined in file order: a module's examples are the
  // first distinct names of the run. Modules are numbered as they first
  // appear, and put in order once at the end.
  struct Joined {
    std::string_view module;
    uint32_t count = 0;
    std::vector<std::string_view> names;  // at most kMaxExamples, distinct
  };
  std::vector<Joined> joined;
  std::unordered_map<std::string_view, uint32_t, StringHash> joined_at;
  for (const auto& file : per_file) {
    for (const auto& m : file) {
      auto [it, added] = joined_at.try_emplace(m.module, static_cast<uint32_t>(joined.size()));
      if (added) joined.push_back({m.module, 0, {}});
      Joined& j = joined[it->second];
      j.count += m.count;
      for (std::string_view name : m.names)
        if (j.names.size() < kMaxExamples && std::find(j.names.begin(), j.names.end(), name) == j.names.end())
          j.names.push_back(name);
    }
  }
  // Largest count first, then module name; the modules are distinct.
  std::sort(joined.begin(), joined.end(), [](const Joined& a, const Joined& b) {
    return a.count != b.count ? a.count > b.count : a.module < b.module;
  });
  std::vector<UnresolvedModuleBucket> out(joined.size());
  for (size_t k = 0; k < joined.size(); ++k) {
    Joined& j = joined[k];
    std::sort(j.names.begin(), j.names.end());
    UnresolvedModuleBucket& b = out[k];
    b.module = std::string(j.module);
    b.examples.assign(j.names.begin(), j.names.end());
    b.count = j.count;
  }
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
    text += " " + shown_name(buckets[i].module) + " (" + std::to_string(buckets[i].count) + ")";
  if (buckets.size() > 3) text += " \xe2\x80\xa6";
  text += " [full list in the audit log]\n";
  return text;
}

}  // namespace vux
