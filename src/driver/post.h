// The steps between resolution and the finished graph: reconcile, exit and
// entry nodes, edge de-duplication.
#pragma once

#include <span>

#include <string>
#include <vector>

#include "core/graph.h"
#include "core/ids.h"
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
// The records of `graph.unresolved` in `audited` count with their file's
// audit record, which holds no copy of them: their drops are counted too.
void drop_answered_unresolved(Graph& graph, std::vector<AuditFileRecord>& audits, RunMetrics& metrics,
                              std::vector<size_t>* own = nullptr, std::vector<uint8_t>* run_list_keep = nullptr,
                              std::span<const UnresolvedRange> audited = {});
// Keeps one record per site and name, a specific reason winning over a
// generic one; the survivors keep their order.
void keep_one_unresolved_per_site(std::vector<AuditUnresolvedCall>& list);
// The same choice for records that need not lie in one list: a mark per
// record, set for the ones that stay.
std::vector<uint8_t> one_record_per_site(std::span<AuditUnresolvedCall* const> records);

FileRecord make_synthetic_file(FileId id, std::string path, std::string language);

void add_exit_nodes(Graph& graph, const std::vector<AuditFileRecord>& audits, bool include_external,
                    bool include_stdlib, StableIdAllocator& alloc);

struct RootMark {
  std::string label;  // "{framework}:{match kind}"
  CallableId callable;
};

void add_entry_nodes(Graph& graph, const std::vector<FrameworkEntry>& entries, StableIdAllocator& alloc);

// One edge per (src, dst, site_byte): the first, unless a later one has a
// strictly better confidence.
void dedup_edges(Graph& graph);

// Edges whose two ends lie in different files (a missing end has no file).
uint64_t count_cross_file_edges(const Graph& graph);

}  // namespace vux
