// Resolution across files: one read-only index over the whole run, then
// one job per file that resolves what intra-file resolution left open
// through the file's imports, qualified names, base classes and a capped
// fan-out by name, keeping a reason for what stays open.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/facts.h"
#include "core/graph.h"
#include "resolve/cross_file_index.h"

namespace vux {

struct LinkResult {
  std::vector<CallEdge> edges;
  std::vector<AuditUnresolvedCall> unresolved;
};

// The per-file job: edges and unresolved records of one file, in site order.
// `enclosing`, when given and as long as the file's sites, is the innermost
// callable around each site.
LinkResult resolve_file_cross(const CrossFileIndex& index, const FileFacts& file,
                              const std::vector<uint32_t>* enclosing = nullptr);

// Builds the index, runs one job per file and joins the results in file
// order. Changes neither the graph nor the facts. With dynamic dispatch on,
// the C++ override links (resolve/cpp_virtual.h) follow the jobs' edges.
LinkResult resolve_cross_file(const Graph& graph, const std::vector<FileFacts>& files, uint32_t fanout_cap,
                              bool dynamic_dispatch, const ForEachIndex& for_each = for_each_in_order);

// The same results before the join: one list of each per file, in file
// order, the override links as one more list of edges at the end. A caller
// that moves them into lists of its own saves the join's copy.
struct LinkParts {
  std::vector<std::vector<CallEdge>> edges;
  std::vector<std::vector<AuditUnresolvedCall>> unresolved;
};
// `enclosing`, when given, holds per file the innermost callable around
// each call site (intra::enclosing_callables); a file whose list does
// not match its sites gets it worked out anew.
LinkParts resolve_cross_file_parts(const Graph& graph, const std::vector<FileFacts>& files, uint32_t fanout_cap,
                                   bool dynamic_dispatch, const ForEachIndex& for_each = for_each_in_order,
                                   const std::vector<std::vector<uint32_t>>* enclosing = nullptr,
                                   const std::atomic<bool>* cancel = nullptr, const InputRoots* roots = nullptr);
// The same over an index built beforehand (see CrossFileIndexBuild), which
// it frees when done.
LinkParts resolve_cross_file_parts(CrossFileIndex index, const std::vector<FileFacts>& files, bool dynamic_dispatch,
                                   const ForEachIndex& for_each = for_each_in_order,
                                   const std::vector<std::vector<uint32_t>>* enclosing = nullptr,
                                   const std::atomic<bool>* cancel = nullptr);
// The same over an index the caller keeps, and frees when it sees fit.
// Once `cancel` (when given) is raised, the override links stop soon and
// the parts are incomplete (the cancelled run never reads them).
LinkParts resolve_cross_file_over(const CrossFileIndex& index, const std::vector<FileFacts>& files,
                                  bool dynamic_dispatch, const ForEachIndex& for_each = for_each_in_order,
                                  const std::vector<std::vector<uint32_t>>* enclosing = nullptr,
                                  const std::atomic<bool>* cancel = nullptr);

// The unresolved records of one file before they are made: what each
// record takes from its site, kept small, so that a caller can make the
// records straight in the places of its own list.
struct PendingUnresolved {
  const CallSite* site = nullptr;  // a site of the file's facts
  std::optional<CallableId> src;
  UnresolvedReason::Kind kind = UnresolvedReason::Kind::CandidatesInOtherFiles;
  uint32_t count = 0;
  bool with_receiver = false;
};
struct FilePendingUnresolved {
  FileId file;
  std::vector<PendingUnresolved> records;  // in site order
};
// Makes the file's records into [out, out + records.size()), which hold
// default records. The facts the sites belong to must still live.
void make_unresolved_records(const FilePendingUnresolved& pending, AuditUnresolvedCall* out);

// The parts with the records still to make: one entry per file, in file
// order.
struct PendingLinkParts {
  std::vector<std::vector<CallEdge>> edges;
  std::vector<FilePendingUnresolved> unresolved;
  // With dynamic dispatch, what the virtual override links made of (their
  // edges are the last part), for a merge that runs out of memory on them.
  std::string building;
};
PendingLinkParts resolve_cross_file_pending(const CrossFileIndex& index, const std::vector<FileFacts>& files,
                                            bool dynamic_dispatch, const ForEachIndex& for_each = for_each_in_order,
                                            const std::vector<std::vector<uint32_t>>* enclosing = nullptr,
                                            const std::atomic<bool>* cancel = nullptr);

// The variable-to-type map of one file: the bindings that always give a
// name the same type text.
TextKeyMap<std::string> local_types_of(const FileFacts& file);

}  // namespace vux
