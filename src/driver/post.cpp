#include "driver/post.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/append.h"
#include "core/error.h"
#include "core/names.h"
#include "core/profile.h"
#include "driver/pool.h"
#include "resolve/cross_file_index.h"

namespace vux {

namespace {

// A name an edge at a site answers to, with a hash of it: a record
// compares the hashes first and reads the text only on a match, since the
// names lie in the callables, scattered over the heap.
struct SiteName {
  uint32_t site;
  uint32_t hash;
  std::string_view name;
};

bool site_before(const SiteName& a, const SiteName& b) { return a.site < b.site; }

uint32_t name_hash(std::string_view name) { return static_cast<uint32_t>(std::hash<std::string_view>{}(name)); }

// The names the edges answer to, per site, kept per file: a record only
// ever asks about a site of its own file, and each file's table is filled
// on the pool. A table is one list sorted by site alone (a few names per
// site), which takes far fewer allocations than a map of small lists. A
// record asks whether any name at its site matches, so neither the order of
// one site's names nor their repeats matter, and the sort reads no text.
// The names borrow from the graph's callables, which outlive the index.
struct SiteIndex {
  std::unordered_map<uint64_t, size_t> slot_of_file;
  std::vector<std::vector<SiteName>> sites;
  // Per file, each site of its table → where the site's names start, in an
  // open-addressed table at most half full: a record finds its site in one
  // probe or two instead of a search of the whole table.
  struct SiteSlot {
    uint32_t site = 0;
    uint32_t first = UINT32_MAX;  // UINT32_MAX: an empty slot
  };
  std::vector<std::vector<SiteSlot>> starts;
};

size_t site_slot(uint32_t site, size_t mask) { return (static_cast<uint64_t>(site) * 0x9e3779b97f4a7c15ULL >> 32) & mask; }

// Fills `starts` from a file's table, sorted by site.
void index_site_starts(const std::vector<SiteName>& sites, std::vector<SiteIndex::SiteSlot>& starts) {
  size_t distinct = 0;
  for (size_t i = 0; i < sites.size(); ++i) distinct += i == 0 || sites[i].site != sites[i - 1].site;
  size_t slots = 16;
  while (slots < 2 * distinct) slots *= 2;
  starts.assign(slots, SiteIndex::SiteSlot{});
  for (size_t i = 0; i < sites.size(); ++i) {
    if (i > 0 && sites[i].site == sites[i - 1].site) continue;
    size_t k = site_slot(sites[i].site, slots - 1);
    while (starts[k].first != UINT32_MAX) k = (k + 1) & (slots - 1);
    starts[k] = {sites[i].site, static_cast<uint32_t>(i)};
  }
}

// The piece before the last of a name split at every ':' and '.', empty
// pieces dropped: User for pkg.models.User.__init__, Store for app::Store::load.
std::optional<std::string_view> second_to_last_piece(std::string_view qn) {
  std::string_view found[2];
  int n = 0;
  size_t end = qn.size();
  for (size_t i = qn.size(); i-- > 0 && n < 2;) {
    if (qn[i] == ':' || qn[i] == '.') {
      if (end > i + 1) found[n++] = qn.substr(i + 1, end - i - 1);
      end = i;
    }
  }
  if (n < 2 && end > 0) found[n++] = qn.substr(0, end);
  if (n < 2) return std::nullopt;
  return found[1];
}

bool is_specific(const UnresolvedReason& r) {
  return r.kind != UnresolvedReason::Kind::NoCandidateInFile && r.kind != UnresolvedReason::Kind::Other;
}

// Sorts a list that is a few runs sorted already (each stage adds a file's
// edges and records in site order) by merging the runs pairwise, which
// costs far less than a sort; a list of many runs is sorted outright. The
// order among equal elements is left open.
template <class T, class Less>
void sort_runs(std::vector<T>& v, Less less) {
  constexpr size_t kMaxRuns = 16;
  std::vector<size_t> starts{0};
  for (size_t i = 1; i < v.size(); ++i)
    if (less(v[i], v[i - 1])) {
      if (starts.size() == kMaxRuns) {
        std::sort(v.begin(), v.end(), less);
        return;
      }
      starts.push_back(i);
    }
  starts.push_back(v.size());
  auto at = [&](size_t k) { return v.begin() + static_cast<std::ptrdiff_t>(k); };
  while (starts.size() > 2) {
    std::vector<size_t> merged;
    size_t r = 0;
    for (; r + 2 < starts.size(); r += 2) {
      std::inplace_merge(at(starts[r]), at(starts[r + 1]), at(starts[r + 2]), less);
      merged.push_back(starts[r]);
    }
    if (r + 1 < starts.size()) merged.push_back(starts[r]);  // a lone run left over
    merged.push_back(v.size());
    starts = std::move(merged);
  }
}

// Callable id → the callable's position in the graph's map, in a flat
// table a small fraction of the map's size: the edges look up both their
// ends, and the map itself would cost a read of the node for each.
class CallablePositions {
 public:
  static constexpr uint32_t kAbsent = ~uint32_t{0};

  // `ids` in map order (a compact copy: the map's nodes are large, and
  // reading one id from each costs a cache miss apiece).
  explicit CallablePositions(const std::vector<uint64_t>& ids) {
    size_t slots = 16;
    while (slots < 2 * ids.size()) slots *= 2;
    slots_.assign(slots, Slot{});
    for (uint32_t at = 0; at < ids.size(); ++at) {
      size_t i = IdHash{}(ids[at]) & (slots - 1);
      while (slots_[i].position != kAbsent) i = (i + 1) & (slots - 1);
      slots_[i] = Slot{ids[at], at};
    }
  }
  uint32_t find(CallableId id) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = IdHash{}(id.value) & mask;; i = (i + 1) & mask) {
      if (slots_[i].position == kAbsent) return kAbsent;
      if (slots_[i].id == id.value) return slots_[i].position;
    }
  }

 private:
  struct Slot {
    uint64_t id = 0;
    uint32_t position = kAbsent;
  };
  std::vector<Slot> slots_;
};

// What the site index reads of a callable, taken once per callable rather
// than once per edge that ends there.
struct CalleeNames {
  uint64_t file = 0;
  std::string_view simple, owner;
  uint32_t simple_hash = 0, owner_hash = 0;
  bool has_owner = false;
};

// Whether an edge answers a record. Records come in runs of one file, so
// the file's table is looked up once a run.
class RunAnswers {
 public:
  explicit RunAnswers(const SiteIndex& index) : index_(index) {}
  bool answered(const AuditUnresolvedCall& r) {
    if (!looked_up_ || file_ != r.file.value) {
      looked_up_ = true;
      file_ = r.file.value;
      auto f = index_.slot_of_file.find(r.file.value);
      slot_ = f == index_.slot_of_file.end() ? SIZE_MAX : f->second;
    }
    if (slot_ == SIZE_MAX) return false;
    const std::vector<SiteName>& sites = index_.sites[slot_];
    const std::vector<SiteIndex::SiteSlot>& starts = index_.starts[slot_];
    const uint32_t site = r.site_byte;
    const size_t mask = starts.size() - 1;
    size_t first = SIZE_MAX;
    for (size_t k = site_slot(site, mask);; k = (k + 1) & mask) {
      if (starts[k].first == UINT32_MAX) return false;
      if (starts[k].site == site) {
        first = starts[k].first;
        break;
      }
    }
    const std::string_view name = r.name;
    const std::string_view tail = last_segment(name);
    const uint32_t tail_hash = name_hash(tail);
    const uint32_t whole_hash = tail.size() == name.size() ? tail_hash : name_hash(name);
    for (size_t k = first; k < sites.size() && sites[k].site == site; ++k)
      if ((sites[k].hash == tail_hash && sites[k].name == tail) || (sites[k].hash == whole_hash && sites[k].name == name))
        return true;
    return false;
  }

 private:
  const SiteIndex& index_;
  bool looked_up_ = false;
  uint64_t file_ = 0;
  size_t slot_ = SIZE_MAX;
};

// Keeps order; returns how many records were dropped. `prefix`, when given,
// is a count of leading records, brought down to how many of them stay.
size_t prune(std::vector<AuditUnresolvedCall>& list, const SiteIndex& index, size_t* prefix = nullptr) {
  size_t kept = 0, kept_in_prefix = 0;
  RunAnswers answers(index);
  for (size_t i = 0; i < list.size(); ++i) {
    if (answers.answered(list[i])) continue;
    if (prefix && i < *prefix) ++kept_in_prefix;
    if (kept != i) list[kept] = std::move(list[i]);
    ++kept;
  }
  size_t dropped = list.size() - kept;
  list.resize(kept);
  if (prefix) *prefix = kept_in_prefix;
  return dropped;
}

void subtract(uint64_t& counter, uint64_t n) { counter = counter > n ? counter - n : 0; }

// A stretch [begin, end) of records of one file.
struct FileRun {
  size_t begin, end;
  uint64_t file;
};

// How many elements each file's runs take in.
template <class Run>
std::vector<size_t> lengths_of(const std::vector<std::vector<Run>>& runs_of_file) {
  std::vector<size_t> lengths(runs_of_file.size(), 0);
  for (size_t f = 0; f < runs_of_file.size(); ++f)
    for (const Run& run : runs_of_file[f]) lengths[f] += run.end - run.begin;
  return lengths;
}

// The runs of one file among records [begin, end), in order; `file_of(i)`
// gives a record's file, or nullopt for a record that belongs to no run.
// Long lists are cut into chunks whose run starts are found side by side
// (each record is mostly a pointer away), then joined in chunk order.
template <class FileOf>
std::vector<FileRun> file_runs(size_t begin, size_t end, FileOf&& file_of) {
  constexpr size_t kChunk = 16384;
  struct Start {
    size_t at;
    std::optional<uint64_t> file;
  };
  const size_t n = end - begin;
  std::vector<std::vector<Start>> starts((n + kChunk - 1) / kChunk);
  for_each_range(n, kChunk, parallel_for, [&](size_t from, size_t to) {
    std::vector<Start>& found = starts[from / kChunk];
    std::optional<uint64_t> previous = from == 0 ? std::nullopt : file_of(begin + from - 1);
    for (size_t i = from; i < to; ++i) {
      std::optional<uint64_t> file = file_of(begin + i);
      if (i == 0 || file != previous) found.push_back({begin + i, file});
      previous = file;
    }
  });
  std::vector<FileRun> runs;
  std::optional<Start> open;
  auto close_at = [&](size_t at) {
    if (open && open->file) runs.push_back({open->at, at, *open->file});
  };
  for (const std::vector<Start>& found : starts)
    for (const Start& start : found) {
      close_at(start.at);
      open = start;
    }
  close_at(end);
  return runs;
}

// A stretch of one file's records, side by side in memory, and where their
// marks start.
struct RecordRun {
  const AuditUnresolvedCall* first;
  size_t count;
  size_t mark;
};

// Settles one file's records, its runs taken in order: sets the mark of
// each record that stays. Records of one site and name form a group; the
// first record of a group stays unless a later one names a specific reason
// and the first does not, in which case the first specific one stays.
// Sorting index lists instead of hashing keeps a file with millions of
// unresolved sites cheap. Returns false, marking nothing, when a record
// belongs to another file than `file`.
bool settle_file_records(uint64_t file, std::span<const RecordRun> runs, size_t records, std::vector<uint8_t>& keep) {
  // (site byte, position in the file's record order); records mostly come
  // in a few runs in site order already.
  std::vector<std::pair<uint32_t, uint32_t>> by_site;
  std::vector<const AuditUnresolvedCall*> record;
  std::vector<size_t> mark;
  by_site.reserve(records);
  record.reserve(records);
  mark.reserve(records);
  for (const RecordRun& run : runs)
    for (size_t j = 0; j < run.count; ++j) {
      const AuditUnresolvedCall& r = run.first[j];
      if (r.file.value != file) return false;
      by_site.emplace_back(r.site_byte, static_cast<uint32_t>(record.size()));
      record.push_back(&r);
      mark.push_back(run.mark + j);
    }
  sort_runs(by_site, std::less<>());
  std::vector<std::pair<std::string_view, uint32_t>> names;
  for (size_t g = 0; g < by_site.size();) {
    size_t h = g + 1;
    while (h < by_site.size() && by_site[h].first == by_site[g].first) ++h;
    if (h == g + 1) {
      keep[mark[by_site[g].second]] = 1;
      g = h;
      continue;
    }
    if (h == g + 2) {  // the common pair, settled without a sort
      const uint32_t first = std::min(by_site[g].second, by_site[g + 1].second);
      const uint32_t second = std::max(by_site[g].second, by_site[g + 1].second);
      if (last_segment(record[first]->name) != last_segment(record[second]->name)) {
        keep[mark[first]] = keep[mark[second]] = 1;
      } else {
        const bool later_wins = !is_specific(record[first]->reason) && is_specific(record[second]->reason);
        keep[mark[later_wins ? second : first]] = 1;
      }
      g = h;
      continue;
    }
    names.clear();
    for (size_t k = g; k < h; ++k) names.emplace_back(last_segment(record[by_site[k].second]->name), by_site[k].second);
    std::sort(names.begin(), names.end());
    for (size_t a = 0; a < names.size();) {
      size_t b = a + 1;
      while (b < names.size() && names[b].first == names[a].first) ++b;
      size_t pick = a;
      if (!is_specific(record[names[a].second]->reason))
        for (size_t k = a + 1; k < b; ++k)
          if (is_specific(record[names[k].second]->reason)) {
            pick = k;
            break;
          }
      keep[mark[names[pick].second]] = 1;
      a = b;
    }
    g = h;
  }
  return true;
}

// One file's runs of records.
struct FileRecords {
  uint64_t file = 0;
  std::vector<RecordRun> runs;
  size_t records = 0;
};

// Settles every file on the pool, the largest first. False when a record
// lies among another file's.
bool settle_files(const std::vector<FileRecords>& files, std::vector<uint8_t>& keep) {
  const std::vector<uint32_t> order = largest_first(files.size(), [&](size_t f) { return files[f].records; });
  std::atomic<bool> settled{true};
  parallel_for(files.size(), [&](size_t k) {
    const FileRecords& f = files[order[k]];
    if (!settle_file_records(f.file, f.runs, f.records, keep)) settled.store(false, std::memory_order_relaxed);
  });
  return settled.load();
}

// Groups runs by file, files in order of first appearance.
class FileGroups {
 public:
  void add(uint64_t file, RecordRun run) {
    if (run.count == 0) return;
    auto [it, added] = slot_.try_emplace(file, files_.size());
    if (added) files_.push_back(FileRecords{file, {}, 0});
    FileRecords& f = files_[it->second];
    f.runs.push_back(run);
    f.records += run.count;
  }
  const std::vector<FileRecords>& files() const { return files_; }

 private:
  std::unordered_map<uint64_t, size_t> slot_;
  std::vector<FileRecords> files_;
};

}  // namespace

void reconcile_unresolved(Graph& graph, std::vector<AuditFileRecord>& audits, RunMetrics& metrics) {
  drop_answered_unresolved(graph, audits, metrics);
  keep_one_unresolved_per_site(graph.unresolved);
}

void drop_answered_unresolved(Graph& graph, std::vector<AuditFileRecord>& audits, RunMetrics& metrics,
                              std::vector<size_t>* own, std::vector<uint8_t>* run_list_keep,
                              std::span<const std::vector<UnresolvedRange>> audited_runs) {
  if (own && own->size() != audits.size()) panic("reconcile: one own-record count per audit expected");
  // Each callable's names are read once, on the pool; the edges' ends are
  // looked up on the pool, in chunks; then each file's table is filled on
  // the pool from its edges, in edge order.
  const auto& nodes = graph.callables.values_container();
  std::vector<CalleeNames> callees(nodes.size());
  std::vector<uint64_t> ids(nodes.size());
  for_each_range(nodes.size(), 1024, parallel_for, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const CallableNode& node = nodes[i].second;
      ids[i] = nodes[i].first.value;
      CalleeNames& c = callees[i];
      c.file = node.file.value;
      c.simple = node.simple_name;
      c.simple_hash = name_hash(c.simple);
      if (auto owner = second_to_last_piece(node.qualified_name)) {
        c.owner = *owner;
        c.owner_hash = name_hash(c.owner);
        c.has_owner = true;
      }
    }
  });
  const CallablePositions positions(ids);
  struct EdgeEnds {
    uint32_t src = CallablePositions::kAbsent;
    uint32_t dst = CallablePositions::kAbsent;
  };
  std::vector<EdgeEnds> ends(graph.edges.size());
  for_each_range(graph.edges.size(), 4096, parallel_for, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const uint32_t src = positions.find(graph.edges[i].src);
      const uint32_t dst = positions.find(graph.edges[i].dst);
      if (src != CallablePositions::kAbsent && dst != CallablePositions::kAbsent) ends[i] = {src, dst};
    }
  });
  SiteIndex index;
  // Edges come in long runs of one source file; an edge with a missing end
  // belongs to none.
  std::vector<std::vector<FileRun>> runs_of_file;
  for (const FileRun& run : file_runs(0, graph.edges.size(), [&](size_t i) -> std::optional<uint64_t> {
         if (ends[i].src == CallablePositions::kAbsent) return std::nullopt;
         return callees[ends[i].src].file;
       })) {
    auto [it, added] = index.slot_of_file.try_emplace(run.file, runs_of_file.size());
    if (added) runs_of_file.emplace_back();
    runs_of_file[it->second].push_back(run);
  }
  index.sites.resize(runs_of_file.size());
  index.starts.resize(runs_of_file.size());
  const std::vector<size_t> edges_of_file = lengths_of(runs_of_file);
  const std::vector<uint32_t> sites_order = largest_first(runs_of_file.size(), [&](size_t f) { return edges_of_file[f]; });
  parallel_for(runs_of_file.size(), [&](size_t k) {
    const size_t f = sites_order[k];
    auto& sites = index.sites[f];
    const size_t edges = edges_of_file[f];
    sites.reserve(2 * edges);
    for (const FileRun& run : runs_of_file[f])
      for (size_t i = run.begin; i < run.end; ++i) {
        const uint32_t site = graph.edges[i].site_byte;
        const CalleeNames& c = callees[ends[i].dst];
        sites.push_back({site, c.simple_hash, c.simple});
        if (c.has_owner) sites.push_back({site, c.owner_hash, c.owner});
      }
    sort_runs(sites, site_before);
    index_site_starts(sites, index.starts[f]);
  });

  struct Dropped {
    uint64_t unresolved = 0, stdlib = 0, external = 0;
  };
  std::vector<Dropped> dropped(audits.size());
  const std::vector<uint32_t> audit_order = largest_first(audits.size(), [&](size_t i) {
    return audits[i].unresolved_calls.size() + audits[i].stdlib_calls.size() + audits[i].external_calls.size();
  });
  parallel_for(audits.size(), [&](size_t k) {
    const size_t i = audit_order[k];
    AuditFileRecord& audit = audits[i];
    dropped[i] = Dropped{prune(audit.unresolved_calls, index, own ? &(*own)[i] : nullptr),
                         prune(audit.stdlib_calls, index),
                         prune(audit.external_calls, index)};
  });

  // The run's own list is long: its records are looked up side by side.
  std::vector<uint8_t> keep(graph.unresolved.size());
  for_each_range(keep.size(), 4096, parallel_for, [&](size_t begin, size_t end) {
    RunAnswers answers(index);
    for (size_t i = begin; i < end; ++i)
      keep[i] = !answers.answered(graph.unresolved[i]);
  });
  if (!audited_runs.empty() && audited_runs.size() != audits.size())
    panic("reconcile: one list of audited runs per audit expected");
  for (size_t a = 0; a < audited_runs.size(); ++a)
    for (const UnresolvedRange& run : audited_runs[a]) {
      if (run.end > keep.size() || run.begin > run.end)
        panic("reconcile: an audited run lies outside the unresolved list");
      for (size_t k = run.begin; k < run.end; ++k) dropped[a].unresolved += keep[k] == 0;
    }

  Dropped total;
  OrderedMap<std::string, Dropped> per_language;
  for (size_t i = 0; i < audits.size(); ++i) {
    const Dropped& d = dropped[i];
    total.unresolved += d.unresolved;
    total.stdlib += d.stdlib;
    total.external += d.external;
    if (d.unresolved || d.stdlib || d.external) {
      auto f = graph.files.find(audits[i].file);
      std::string language = f == graph.files.end() ? std::string() : f->second.language;
      Dropped& pl = per_language[language];
      pl.unresolved += d.unresolved;
      pl.stdlib += d.stdlib;
      pl.external += d.external;
    }
  }
  subtract(metrics.unresolved_calls, total.unresolved);
  subtract(metrics.stdlib_calls, total.stdlib);
  subtract(metrics.external_calls, total.external);
  for (const auto& [language, d] : per_language) {
    auto it = metrics.by_language.find(language);
    if (it == metrics.by_language.end()) continue;
    subtract(it.value().unresolved, d.unresolved);
    subtract(it.value().stdlib, d.stdlib);
    subtract(it.value().external, d.external);
  }

  if (run_list_keep) *run_list_keep = std::move(keep);
  else keep_marked(graph.unresolved, keep);
}

ReconcileMarks reconcile_run(Graph& graph, std::vector<AuditFileRecord>& audits, RunMetrics& metrics,
                             std::vector<size_t>& own, std::span<const UnresolvedRange> per_file_ranges) {
  ReconcileMarks marks;
  marks.audited = audited_runs(audits, graph.unresolved, per_file_ranges);
  drop_answered_unresolved(graph, audits, metrics, &own, &marks.later_kept, marks.audited);
  return marks;
}

std::vector<AuditUnresolvedCall> assemble_unresolved(Graph& graph, std::vector<AuditFileRecord>& audits,
                                                     const std::vector<size_t>& own,
                                                     const std::vector<uint8_t>& later_kept) {
  if (own.size() != audits.size()) panic("one own-record count per audit expected");
  if (later_kept.size() > graph.unresolved.size()) panic("more reconcile marks than unresolved records");
  for (size_t i = 0; i < audits.size(); ++i)
    if (own[i] > audits[i].unresolved_calls.size()) panic("more own records than an audit holds");
  // The records are chosen where they lie, then the survivors are moved
  // once, straight to their places in the new list. Marks: each audit's
  // own records at `at[i]`, then the later records, one apiece.
  std::vector<size_t> at(audits.size() + 1, 0);
  for (size_t i = 0; i < audits.size(); ++i) at[i + 1] = at[i] + own[i];
  const size_t later = graph.unresolved.size();
  const size_t later_mark = at.back();
  auto stays = [&](size_t k) { return k >= later_kept.size() || later_kept[k] != 0; };

  // Each file's records: its audit's own ones (an audit holds its own
  // file's records), then its runs among the later records that stay.
  FileGroups groups;
  for (size_t i = 0; i < audits.size(); ++i)
    groups.add(audits[i].file.value, RecordRun{audits[i].unresolved_calls.data(), own[i], at[i]});
  for (const FileRun& run : file_runs(0, later, [&](size_t k) -> std::optional<uint64_t> {
         if (!stays(k)) return std::nullopt;
         return graph.unresolved[k].file.value;
       }))
    groups.add(run.file, RecordRun{&graph.unresolved[run.begin], run.end - run.begin, later_mark + run.begin});
  std::vector<uint8_t> keep(later_mark + later, 0);
  if (!settle_files(groups.files(), keep)) {
    // Some audit holds another file's records: group them record by
    // record, as they lie in the run's order.
    std::fill(keep.begin(), keep.end(), 0);
    std::vector<AuditUnresolvedCall*> refs(keep.size(), nullptr);
    for (size_t i = 0; i < audits.size(); ++i)
      for (size_t k = 0; k < own[i]; ++k) refs[at[i] + k] = &audits[i].unresolved_calls[k];
    for (size_t k = 0; k < later; ++k)
      if (stays(k)) refs[later_mark + k] = &graph.unresolved[k];
    FileGroups records;
    for (size_t i = 0; i < refs.size(); ++i)
      if (refs[i]) records.add(refs[i]->file.value, RecordRun{refs[i], 1, i});
    settle_files(records.files(), keep);
  }

  // Survivors are counted per audit and per chunk of the later records,
  // then moved to their places side by side; each audit's husks go where
  // its records were moved out.
  constexpr size_t kChunk = 16384;
  const size_t chunks = (later + kChunk - 1) / kChunk;
  std::vector<size_t> out_at(audits.size() + chunks + 1, 0);
  auto part_range = [&](size_t p) -> std::pair<size_t, size_t> {
    if (p < audits.size()) return {at[p], at[p + 1]};
    const size_t c = p - audits.size();
    return {later_mark + c * kChunk, later_mark + std::min(later, (c + 1) * kChunk)};
  };
  const size_t parts = audits.size() + chunks;
  // A task takes one chunk of the later records, or 64 audits (most hold
  // few records); the chunks, the larger, go first. (Cut into tasks of 64
  // parts, the chunks would all fall to the last one.)
  constexpr size_t kAuditsPerTask = 64;
  const size_t audit_tasks = (audits.size() + kAuditsPerTask - 1) / kAuditsPerTask;
  auto for_each_part_group = [&](const std::function<void(size_t, size_t)>& fn) {
    parallel_for(chunks + audit_tasks, [&](size_t t) {
      if (t < chunks) return fn(audits.size() + t, audits.size() + t + 1);
      const size_t first = (t - chunks) * kAuditsPerTask;
      fn(first, std::min(audits.size(), first + kAuditsPerTask));
    });
  };
  for_each_part_group([&](size_t begin, size_t end) {
    for (size_t p = begin; p < end; ++p) {
      const auto [first, last] = part_range(p);
      size_t n = 0;
      for (size_t m = first; m < last; ++m) n += keep[m];
      out_at[p + 1] = n;
    }
  });
  for (size_t p = 0; p < parts; ++p) out_at[p + 1] += out_at[p];
  std::vector<AuditUnresolvedCall> list;
  grow_to(list, out_at[parts], parallel_for);
  for_each_part_group([&](size_t begin, size_t end) {
    for (size_t p = begin; p < end; ++p) {
      const auto [first, last] = part_range(p);
      size_t w = out_at[p];
      if (p < audits.size()) {
        auto& records = audits[p].unresolved_calls;
        for (size_t m = first; m < last; ++m)
          if (keep[m]) list[w++] = std::move(records[m - first]);
        records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(last - first));
      } else {
        for (size_t m = first; m < last; ++m)
          if (keep[m]) list[w++] = std::move(graph.unresolved[m - later_mark]);
      }
    }
  });
  std::swap(graph.unresolved, list);
  return list;
}

void drop_reference_edges(Graph& graph) {
  // In place: one pass that moves each survivor down once costs less than
  // a new list the size of the old, even spread over the pool.
  std::erase_if(graph.edges, [](const CallEdge& e) { return e.via.kind == Via::Kind::Reference; });
}

std::vector<std::vector<UnresolvedRange>> audited_runs(const std::vector<AuditFileRecord>& audits,
                                                       std::span<const AuditUnresolvedCall> list,
                                                       std::span<const UnresolvedRange> ranges) {
  std::vector<std::vector<UnresolvedRange>> runs(audits.size());
  if (ranges.empty()) return runs;
  std::unordered_map<uint64_t, size_t> audit_of_file;
  for (size_t i = 0; i < audits.size(); ++i) audit_of_file.emplace(audits[i].file.value, i);
  for (const UnresolvedRange& range : ranges) {
    if (range.end > list.size() || range.begin > range.end)
      panic("an audited range lies outside the unresolved list");
    for (const FileRun& run : file_runs(range.begin, range.end, [&](size_t i) -> std::optional<uint64_t> {
           return list[i].file.value;
         }))
      if (auto a = audit_of_file.find(run.file); a != audit_of_file.end())
        runs[a->second].push_back({run.begin, run.end});
  }
  return runs;
}

std::vector<uint8_t> one_record_per_site(std::span<const AuditUnresolvedCall> list) {
  // Only records of one file are ever compared, so each file's records (in
  // one or more runs of the list) are settled on their own, on the pool.
  FileGroups groups;
  for (const FileRun& run : file_runs(0, list.size(), [&](size_t i) -> std::optional<uint64_t> {
         return list[i].file.value;
       }))
    groups.add(run.file, RecordRun{&list[run.begin], run.end - run.begin, run.begin});
  std::vector<uint8_t> keep(list.size(), 0);
  if (!settle_files(groups.files(), keep)) panic("a file's run of unresolved records holds another file's");
  return keep;
}

void keep_one_unresolved_per_site(std::vector<AuditUnresolvedCall>& list) {
  // The survivors keep the order they had.
  keep_marked(list, one_record_per_site(list));
}

FileRecord make_synthetic_file(FileId id, std::string path, std::string language) {
  FileRecord f;
  f.id = id;
  f.path = std::move(path);
  f.language = std::move(language);
  f.detected_via = "synthesized";
  f.blake3 = std::string(64, '0');
  f.parse_status = "synthetic";
  return f;
}

void add_exit_nodes(Graph& graph, const std::vector<AuditFileRecord>& audits, bool include_external,
                    bool include_stdlib, StableIdAllocator& alloc) {
  struct Kind {
    bool external;
    const char* family;
    const char* path;
    Via::Kind via;
  };
  std::vector<Kind> kinds;
  if (include_external) kinds.push_back({true, "external", "<external>", Via::Kind::External});
  if (include_stdlib) kinds.push_back({false, "stdlib", "<stdlib>", Via::Kind::Stdlib});
  if (kinds.empty()) return;
  PhaseSpan span = phase_span("post::exit-nodes");

  std::unordered_map<std::string, CallableId> nodes;  // key → exit node
  std::optional<FileId> files[2];
  std::vector<CallEdge> edges;
  for (const auto& audit : audits) {
    auto f = graph.files.find(audit.file);
    std::string language = f == graph.files.end() ? std::string() : f->second.language;
    for (const Kind& k : kinds) {
      const auto& records = k.external ? audit.external_calls : audit.stdlib_calls;
      for (const auto& r : records) {
        if (!r.src) continue;
        std::string key = language;
        key += '\0';
        key += r.receiver_hint;
        key += '\0';
        key += r.name;
        key += '\0';
        key += k.external ? 'e' : 's';
        auto it = nodes.find(key);
        if (it == nodes.end()) {
          auto& file = files[k.external ? 0 : 1];
          if (!file) {
            file = file_id_for_key(alloc, k.path);
            add_file(graph, make_synthetic_file(*file, k.path, k.family));
          }
          std::string qn = std::string("<") + k.family + ">::" +
                           (r.receiver_hint.empty() ? r.name : r.receiver_hint + "::" + r.name);
          CallableNode node;
          node.id = synthetic_callable_id(alloc, language, k.path, std::string_view{}, qn, "");
          node.qualified_name = std::move(qn);
          node.simple_name = r.name;
          node.kind = CallableKind::Function;
          node.language = language;
          node.file = *file;
          node.attributes = {k.family};
          node.synthetic = true;
          it = nodes.emplace(std::move(key), add_callable(graph, std::move(node))).first;
        }
        edges.push_back(CallEdge{*r.src, it->second, r.site_line, r.site_byte, Confidence::Low,
                                 Via::of(k.via), "exit-node", 1});
      }
    }
  }
  graph.edges.insert(graph.edges.end(), std::make_move_iterator(edges.begin()),
                     std::make_move_iterator(edges.end()));
}

namespace {

struct FileOwnerHash {
  size_t operator()(const std::pair<uint64_t, std::string_view>& k) const noexcept {
    return IdHash{}(k.first) ^ (std::hash<std::string_view>{}(k.second) * 31);
  }
};

// A framework that calls a method of a class makes the instance it calls it
// on (a controller, a component): the class's constructors run as part of
// that framework. They are marked under the label of the first entry of
// their class.
void instantiated_class_marks(const Graph& graph, const std::vector<FrameworkEntry>& entries,
                              std::vector<RootMark>& out) {
  std::unordered_map<std::pair<uint64_t, std::string_view>, std::vector<CallableId>, FileOwnerHash> constructors;
  // A constructor stands under its class (`Users.constructor`,
  // `Users.Users`) or bears the class's own name (`pkg.Users`).
  for (const auto& [id, node] : graph.callables) {
    if (node.kind != CallableKind::Constructor || node.synthetic) continue;
    auto owner = bare_owner(node.qualified_name);
    if (owner) constructors[{node.file.value, *owner}].push_back(id);
    if (!node.simple_name.empty() && node.simple_name != owner)
      constructors[{node.file.value, node.simple_name}].push_back(id);
  }
  if (constructors.empty()) return;
  std::unordered_set<std::pair<uint64_t, std::string_view>, FileOwnerHash> done;
  for (const auto& e : entries) {
    auto handler = graph.callables.find(e.callable);
    if (handler == graph.callables.end() || handler->second.kind == CallableKind::Constructor) continue;
    auto owner = bare_owner(handler->second.qualified_name);
    if (!owner) continue;
    std::pair<uint64_t, std::string_view> key{handler->second.file.value, *owner};
    auto found = constructors.find(key);
    if (found == constructors.end() || !done.insert(key).second) continue;
    std::string label = e.framework + ":" + std::string(to_text(e.evidence_kind));
    for (CallableId ctor : found->second) out.push_back(RootMark{label, ctor});
  }
}

}  // namespace

std::vector<RootMark> framework_root_marks(const Graph& graph, const std::vector<FrameworkEntry>& entries) {
  std::vector<RootMark> out;
  out.reserve(static_cast<size_t>(std::count_if(entries.begin(), entries.end(), [](const auto& e) { return !e.node; })));
  // Marks of one framework and evidence come in long runs: the text is made
  // once per run.
  const FrameworkEntry* run = nullptr;
  std::string text;
  for (const auto& e : entries) {
    if (e.node) continue;
    if (!run || run->evidence_kind != e.evidence_kind || run->framework != e.framework) {
      run = &e;
      text = e.framework + ":" + std::string(to_text(e.evidence_kind));
    }
    out.push_back(RootMark{text, e.callable});
  }
  if (!entries.empty()) instantiated_class_marks(graph, entries, out);
  return out;
}

void add_entry_nodes(Graph& graph, const std::vector<FrameworkEntry>& entries, StableIdAllocator& alloc) {
  // The names are made side by side; the nodes join the graph in entry order.
  std::vector<std::string> names(entries.size());
  for_each_range(entries.size(), 1024, parallel_for, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i)
      if (entries[i].node) names[i] = framework_entry_name(entries[i]);
  });
  std::unordered_map<std::string_view, CallableId> nodes;  // views into `names`
  std::optional<FileId> file;
  std::vector<CallEdge> edges;
  edges.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const FrameworkEntry& e = entries[i];
    if (!e.node) continue;
    const std::string& qn = names[i];
    auto it = nodes.find(qn);
    if (it == nodes.end()) {
      if (!file) {
        file = file_id_for_key(alloc, "<framework-entry>");
        add_file(graph, make_synthetic_file(*file, "<framework-entry>", "framework-entry"));
      }
      auto handler = graph.callables.find(e.callable);
      CallableNode node;
      node.language = handler == graph.callables.end() ? std::string() : handler->second.language;
      node.id = synthetic_callable_id(alloc, node.language, "<framework-entry>", std::nullopt, qn, "");
      size_t sep = qn.rfind("::");
      node.simple_name = sep == std::string::npos ? qn : qn.substr(sep + 2);
      node.qualified_name = qn;
      node.kind = CallableKind::Function;
      node.file = *file;
      node.attributes = {"framework-entry", e.evidence};
      node.synthetic = true;
      node.framework_entry = e.kind;
      it = nodes.emplace(qn, add_callable(graph, std::move(node))).first;
    }
    edges.push_back(CallEdge{it->second, e.callable, e.line, 0, Confidence::Low,
                             Via::of(Via::Kind::Framework, e.framework), "framework-entry", 1});
  }
  graph.edges.insert(graph.edges.end(), std::make_move_iterator(edges.begin()),
                     std::make_move_iterator(edges.end()));
}

void dedup_edges(Graph& graph) {
  PhaseSpan span = phase_span("post::dedup-edges");
  struct Key {
    uint64_t src, dst;
    uint32_t byte;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const noexcept {
      return IdHash{}(k.src * 0x9e3779b97f4a7c15ULL ^ k.dst) ^ (static_cast<size_t>(k.byte) << 1);
    }
  };
  auto& edges = graph.edges;
  // Edges of one key share their source, so the edges are split by source
  // into groups settled on their own, side by side, each in edge order.
  constexpr size_t kGroups = 64;
  static_assert(kGroups <= 256, "a group number fits in a byte");
  // Each chunk of edges counts its share of every group, then writes its
  // indices to its own places in the groups, so that they stay in order.
  constexpr size_t kChunk = 16384;
  const size_t chunks = (edges.size() + kChunk - 1) / kChunk;
  std::vector<uint8_t> group_of(edges.size());
  std::vector<std::array<size_t, kGroups>> at(chunks + 1, std::array<size_t, kGroups>{});
  for_each_range(edges.size(), kChunk, parallel_for, [&](size_t begin, size_t end) {
    std::array<size_t, kGroups>& counts = at[begin / kChunk + 1];
    for (size_t i = begin; i < end; ++i) {
      group_of[i] = static_cast<uint8_t>(IdHash{}(edges[i].src.value) % kGroups);
      ++counts[group_of[i]];
    }
  });
  std::vector<std::vector<size_t>> groups(kGroups);
  for (size_t g = 0; g < kGroups; ++g) {
    for (size_t c = 0; c < chunks; ++c) at[c + 1][g] += at[c][g];
    groups[g].resize(at[chunks][g]);
  }
  for_each_range(edges.size(), kChunk, parallel_for, [&](size_t begin, size_t end) {
    std::array<size_t, kGroups> next = at[begin / kChunk];
    for (size_t i = begin; i < end; ++i) groups[group_of[i]][next[group_of[i]]++] = i;
  });
  std::vector<uint8_t> keep(edges.size(), 0);
  parallel_for(kGroups, [&](size_t g) {
    // The edge chosen so far per key, in an open-addressed table at most
    // half full: a node per edge would cost an allocation each.
    struct Chosen {
      Key key;
      size_t at = SIZE_MAX;
    };
    size_t slots = 16;
    while (slots < 2 * groups[g].size()) slots *= 2;
    const size_t mask = slots - 1;
    std::vector<Chosen> chosen(slots);
    for (size_t i : groups[g]) {
      const Key k{edges[i].src.value, edges[i].dst.value, edges[i].site_byte};
      size_t s = KeyHash{}(k) & mask;
      while (chosen[s].at != SIZE_MAX && !(chosen[s].key == k)) s = (s + 1) & mask;
      Chosen& c = chosen[s];
      if (c.at == SIZE_MAX) {
        c = Chosen{k, i};
        keep[i] = 1;
      } else if (edges[i].confidence < edges[c.at].confidence) {
        keep[c.at] = 0;
        keep[i] = 1;
        c.at = i;
      }
    }
  });
  keep_marked(edges, keep);
}

void count_graph_edges(const Graph& graph, RunMetrics& metrics) {
  constexpr size_t kChunk = 8192;
  // Each chunk counts on its own; a run has a few languages, and edges of
  // one source mostly follow each other, so a chunk keeps a short list
  // and looks the last language up first.
  struct ChunkCounts {
    ConfidenceHistogram confidences;
    std::vector<std::pair<std::string_view, uint64_t>> by_language;
  };
  std::vector<ChunkCounts> chunks((graph.edges.size() + kChunk - 1) / kChunk);
  for_each_range(graph.edges.size(), kChunk, parallel_for, [&](size_t begin, size_t end) {
    ChunkCounts& counts = chunks[begin / kChunk];
    size_t last = SIZE_MAX;
    for (size_t i = begin; i < end; ++i) {
      const CallEdge& e = graph.edges[i];
      switch (e.confidence) {
        case Confidence::High: ++counts.confidences.high; break;
        case Confidence::Medium: ++counts.confidences.medium; break;
        case Confidence::Low: ++counts.confidences.low; break;
      }
      auto s = graph.callables.find(e.src);
      if (s == graph.callables.end()) continue;
      const std::string_view language = s->second.language;
      if (last == SIZE_MAX || counts.by_language[last].first != language) {
        last = 0;
        while (last < counts.by_language.size() && counts.by_language[last].first != language) ++last;
        if (last == counts.by_language.size()) counts.by_language.emplace_back(language, 0);
      }
      ++counts.by_language[last].second;
    }
  });
  metrics.edges = graph.edges.size();
  metrics.confidence_histogram = ConfidenceHistogram{};
  for (auto lm = metrics.by_language.begin(); lm != metrics.by_language.end(); ++lm) lm.value().edges = 0;
  for (const ChunkCounts& counts : chunks) {
    metrics.confidence_histogram.high += counts.confidences.high;
    metrics.confidence_histogram.medium += counts.confidences.medium;
    metrics.confidence_histogram.low += counts.confidences.low;
    for (const auto& [language, n] : counts.by_language)
      if (auto lm = metrics.by_language.find(std::string(language)); lm != metrics.by_language.end())
        lm.value().edges += n;
  }
}

uint64_t count_cross_file_edges(const Graph& graph) {
  constexpr size_t kChunk = 8192;
  std::vector<uint64_t> counts((graph.edges.size() + kChunk - 1) / kChunk, 0);
  for_each_range(graph.edges.size(), kChunk, parallel_for, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const CallEdge& e = graph.edges[i];
      auto s = graph.callables.find(e.src);
      auto d = graph.callables.find(e.dst);
      std::optional<FileId> sf, df;
      if (s != graph.callables.end()) sf = s->second.file;
      if (d != graph.callables.end()) df = d->second.file;
      if (sf != df) ++counts[begin / kChunk];
    }
  });
  uint64_t n = 0;
  for (uint64_t k : counts) n += k;
  return n;
}

}  // namespace vux
