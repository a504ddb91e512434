// Resolution of call sites inside one file: every call site is matched
// against the callables of its own file by name, and what stays open is
// sorted into unresolved, standard-library and external calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/external.h"
#include "core/facts.h"
#include "core/graph.h"

namespace vux {

struct FilePositionKey {
  FileId file;
  uint32_t position = 0;
  friend bool operator==(const FilePositionKey&, const FilePositionKey&) = default;
};
// (file, position of the callable in its facts) → the id the graph build
// gave it. Kept per file as a list in position order: the build hands over
// a whole file's ids at once, and a file's job reads only its own.
class CallableIdMap {
 public:
  void set_file(FileId file, std::vector<std::optional<CallableId>> ids) {
    files_[file.value] = std::move(ids);
  }
  void set(FilePositionKey key, CallableId id) {
    std::vector<std::optional<CallableId>>& ids = files_[key.file.value];
    if (ids.size() <= key.position) ids.resize(key.position + 1);
    ids[key.position] = id;
  }
  std::optional<CallableId> find(FilePositionKey key) const {
    auto it = files_.find(key.file.value);
    if (it == files_.end() || key.position >= it->second.size()) return std::nullopt;
    return it->second[key.position];
  }
  void reserve(size_t files) { files_.reserve(files); }
  void clear() { files_.clear(); }

 private:
  std::unordered_map<uint64_t, std::vector<std::optional<CallableId>>, IdHash> files_;
};

// What one file's job hands back to the driver.
struct IntraFileOutcome {
  std::string language;
  std::vector<CallEdge> edges;
  FileId file;
  std::vector<AuditUnresolvedCall> unresolved;
  std::vector<AuditUnresolvedCall> stdlib;
  std::vector<AuditUnresolvedCall> external;
};
using IntraFileResult = IntraFileOutcome;

// Edges and unresolved records of one file, both in call-site order.
struct IntraFileResolution {
  std::vector<CallEdge> edges;
  std::vector<AuditUnresolvedCall> unresolved;
};

// Resolves every call site of the file among the file's own callables.
// Reads the facts and the id map only; every callable of the file must have
// its id in `ids` (a missing one is a broken invariant and panics).
IntraFileResolution resolve_intra_file(const FileFacts& facts, const CallableIdMap& ids,
                                       uint32_t fanout_cap);

// The per-file task of intra-file resolution: edges inside the file, then
// the classification of what stayed unresolved. `class_like` is the run's
// class_like_names, as the set or as the faster KnownNames table.
// `enclosing`, when given, holds the innermost callable around each call
// site as intra::enclosing_callables works it out, which the job then need
// not do again (a list of another length is not used).
IntraFileOutcome resolve_file_intra_job(const FileFacts& facts, const CallableIdMap& ids,
                                        uint32_t fanout_cap, KnownNameView class_like,
                                        const std::vector<uint32_t>* enclosing = nullptr);

// True when `name` is one of the pieces of the callable's qualified name cut
// at every "::", or one of the pieces cut at every '.' (two separate cuts).
bool has_path_segment(std::string_view name, const CallableFact& callable);

// The number of parameters the callable's signature hint declares after the
// first whole-word occurrence of its simple name; 0 for haskell; none when
// the name does not occur or the parameter list is not closed.
std::optional<uint32_t> signature_arity(std::string_view language, const CallableFact& callable);

}  // namespace vux
