// Resolution of call sites inside one file.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/facts.h"
#include "core/graph.h"

namespace vux {

struct FilePositionKey {
  FileId file;
  uint32_t position = 0;
  friend bool operator==(const FilePositionKey&, const FilePositionKey&) = default;
};
struct FilePositionHash {
  size_t operator()(const FilePositionKey& k) const noexcept {
    return IdHash{}(k.file.value * 0x9e3779b97f4a7c15ULL + k.position);
  }
};
// (file, position of the callable in its facts) → the id the graph build gave it.
using CallableIdMap = std::unordered_map<FilePositionKey, CallableId, FilePositionHash>;

struct IntraFileResult {
  std::string language;
  std::vector<CallEdge> edges;
  FileId file;
  std::vector<AuditUnresolvedCall> unresolved;
  std::vector<AuditUnresolvedCall> stdlib;
  std::vector<AuditUnresolvedCall> external;
};

// The per-file task of intra-file resolution: edges inside the file, then
// the classification of what stayed unresolved.
IntraFileResult resolve_file_intra_job(const FileFacts& facts, const CallableIdMap& ids,
                                       uint32_t fanout_cap, const StringSet& class_like);

}  // namespace vux
