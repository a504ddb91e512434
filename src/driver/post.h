// The steps between resolution and the finished graph: reconcile, exit and
// entry nodes, edge de-duplication.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <thread>
#include <utility>

#include <string>
#include <vector>

#include "core/graph.h"
#include "core/ids.h"
#include "driver/pool.h"
#include "resolve/deadcode/roots.h"
#include "resolve/frameworks/entries.h"

namespace vux {

// Drops unresolved records that an edge at the same site answers, corrects
// the counters, and keeps one record per site and name.
void reconcile_unresolved(Graph& graph, std::vector<AuditFileRecord>& audits, RunMetrics& metrics);

// The two halves of reconcile_unresolved, for a run whose own records stay
// in the files' audits until the run's list is put together. The first drops
// the answered records of the audits and of `graph.unresolved` and corrects
// the counters; `own`, when given, holds per audit how many of its first
// unresolved records are the file's share of the run's list, and is brought
// down to the number of them that stay. With `run_list_keep`, the records
// of `graph.unresolved` stay in place and it gets a mark per record, set for
// the ones that stay, for the caller to apply when it rebuilds the list.
// `audited_runs`, when given, holds per audit the runs of `graph.unresolved`
// that count with its record, which holds no copy of them (see
// audited_runs): their drops are counted too.
void drop_answered_unresolved(Graph& graph, std::vector<AuditFileRecord>& audits, RunMetrics& metrics,
                              std::vector<size_t>* own = nullptr, std::vector<uint8_t>* run_list_keep = nullptr,
                              std::span<const std::vector<UnresolvedRange>> audited_runs = {});

// Drops the edges of value references (`via` kind reference), the others
// keeping their order.
void drop_reference_edges(Graph& graph);

// What reconcile leaves for the steps after it: per audit, the runs of the
// run's list that count with it (see audited_runs), and a mark per record
// of the run's list, set for the ones that stay.
struct ReconcileMarks {
  std::vector<std::vector<UnresolvedRange>> audited;
  std::vector<uint8_t> later_kept;
};

// Reconcile for a run whose own records stay in the files' audits until
// the run's list is assembled: drops the answered records of the audits
// and corrects the counters (`own` as for drop_answered_unresolved); the
// records of `graph.unresolved` stay in place, marked. `per_file_ranges`
// are the ranges of `graph.unresolved` that count with their file's audit.
ReconcileMarks reconcile_run(Graph& graph, std::vector<AuditFileRecord>& audits, RunMetrics& metrics,
                             std::vector<size_t>& own, std::span<const UnresolvedRange> per_file_ranges);

// The run's unresolved list: each file's first `own[i]` records, in file
// order, moved out of its audit record, then the records of
// `graph.unresolved` that `later_kept` marks (records past its end are all
// kept); one record per site and name. Returns the list it replaced, whose
// records it moved out or dropped, for the caller to free when it suits.
std::vector<AuditUnresolvedCall> assemble_unresolved(Graph& graph, std::vector<AuditFileRecord>& audits,
                                                     const std::vector<size_t>& own,
                                                     const std::vector<uint8_t>& later_kept);

// The indices [0, n), the largest `size(i)` first, ties in index order: a
// loop over files on the pool takes them in this order, so that no large
// file starts last and keeps the others waiting.
template <class Size>
std::vector<uint32_t> largest_first(size_t n, Size&& size) {
  std::vector<std::pair<size_t, uint32_t>> sized(n);
  for (size_t i = 0; i < n; ++i) sized[i] = {size(i), static_cast<uint32_t>(i)};
  std::stable_sort(sized.begin(), sized.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<uint32_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = sized[i].second;
  return order;
}

// Frees `items` (each moved out and dropped) on idle workers, `per_task` at
// a time. A task takes the items its own thread made (`maker[i]` made
// items[i]) while any are left, then any other thread's: every item goes
// once, and mostly on the thread that allocated it, since a block freed by
// another thread costs about twice as much. With no maker per item, the
// items go in order. The tasks borrow `items`: wait for them before it goes.
template <class T>
std::unique_ptr<BackgroundTasks> release_by_maker(std::vector<T>& items, const std::vector<std::thread::id>& maker,
                                                  size_t per_task = 8) {
  struct Shares {
    std::vector<std::thread::id> makers;  // sorted, distinct
    std::vector<std::vector<size_t>> items;  // per maker, its items
    std::unique_ptr<std::atomic<size_t>[]> next;  // per maker, its next item
    size_t of(std::thread::id t) const {
      auto it = std::lower_bound(makers.begin(), makers.end(), t);
      return it != makers.end() && *it == t ? static_cast<size_t>(it - makers.begin()) : SIZE_MAX;
    }
  };
  if (per_task == 0) per_task = 1;
  const bool by_maker = maker.size() == items.size();
  auto shares = std::make_shared<Shares>();
  shares->makers = by_maker ? maker : std::vector<std::thread::id>(1);
  std::sort(shares->makers.begin(), shares->makers.end());
  shares->makers.erase(std::unique(shares->makers.begin(), shares->makers.end()), shares->makers.end());
  shares->items.resize(shares->makers.size());
  shares->next = std::make_unique<std::atomic<size_t>[]>(shares->makers.size());
  for (size_t i = 0; i < items.size(); ++i) shares->items[by_maker ? shares->of(maker[i]) : 0].push_back(i);
  std::vector<std::function<void()>> tasks((items.size() + per_task - 1) / per_task);
  for (auto& task : tasks)
    task = [&items, shares, per_task] {
      size_t freed = 0;
      auto take_from = [&](size_t s) {
        for (; freed < per_task; ++freed) {
          const size_t k = shares->next[s].fetch_add(1, std::memory_order_relaxed);
          if (k >= shares->items[s].size()) return;
          T released = std::move(items[shares->items[s][k]]);
        }
      };
      if (const size_t own = shares->of(std::this_thread::get_id()); own != SIZE_MAX) take_from(own);
      for (size_t s = 0; s < shares->items.size() && freed < per_task; ++s) take_from(s);
    };
  return std::make_unique<BackgroundTasks>(std::move(tasks));
}

// Calls fn(file id, begin, end) for each run of records of one file in
// list[begin, end), in order.
template <class Fn>
void for_each_file_run(std::span<const AuditUnresolvedCall> list, size_t begin, size_t end, Fn&& fn) {
  for (size_t i = begin; i < end;) {
    const uint64_t file = list[i].file.value;
    size_t j = i + 1;
    while (j < end && list[j].file.value == file) ++j;
    fn(file, i, j);
    i = j;
  }
}

// Per audit, the runs of `list` inside `ranges` that hold its file's
// records, in list order: the records a stage left in the run's list alone
// that count with the file's audit record.
std::vector<std::vector<UnresolvedRange>> audited_runs(const std::vector<AuditFileRecord>& audits,
                                                       std::span<const AuditUnresolvedCall> list,
                                                       std::span<const UnresolvedRange> ranges);
// Keeps one record per site and name, a specific reason winning over a
// generic one; the survivors keep their order.
void keep_one_unresolved_per_site(std::vector<AuditUnresolvedCall>& list);
// The same choice as a mark per record, set for the ones that stay.
std::vector<uint8_t> one_record_per_site(std::span<const AuditUnresolvedCall> records);

FileRecord make_synthetic_file(FileId id, std::string path, std::string language);

void add_exit_nodes(Graph& graph, const std::vector<AuditFileRecord>& audits, bool include_external,
                    bool include_stdlib, StableIdAllocator& alloc);

// The root marks of the entries whose rule mints no node, in entry order:
// handlers that a framework calls, kept as dead-code roots without an entry
// node of their own, labelled "{framework}:{evidence kind}"; then the
// constructors of the classes whose methods are entries, which the
// framework runs when it makes the instance.
std::vector<RootMark> framework_root_marks(const Graph& graph, const std::vector<FrameworkEntry>& entries);

void add_entry_nodes(Graph& graph, const std::vector<FrameworkEntry>& entries, StableIdAllocator& alloc);

// One edge per (src, dst, site_byte): the first, unless a later one has a
// strictly better confidence.
void dedup_edges(Graph& graph);

// Edges whose two ends lie in different files (a missing end has no file).
uint64_t count_cross_file_edges(const Graph& graph);

// The edge figures of `metrics` as the graph's own edges give them: their
// number, their confidences, and per language (the entries `by_language`
// has already) those whose source callable is of that language.
void count_graph_edges(const Graph& graph, RunMetrics& metrics);

}  // namespace vux
