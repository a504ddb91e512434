// The graph build: files and callables with stable ids, the facts list, the
// callable-id map, the per-file audit records and the first counters.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/external.h"
#include "core/facts.h"
#include "core/graph.h"
#include "core/ids.h"
#include "core/test_roles.h"
#include "driver/audit.h"
#include "driver/file_job.h"
#include "resolve/intra_file.h"

namespace vux {

struct BuiltGraph {
  std::vector<FileFacts> facts;
  CallableIdMap callable_ids;
  std::vector<AuditFileRecord> file_audits;
  // Per file of `facts`: the innermost callable around each call site, and
  // the class-like names its callables define.
  std::vector<std::vector<uint32_t>> enclosing;
  std::vector<KnownNames::Part> class_like;
};

// Everything about an analysed file's records that does not depend on the
// other files: its key, test evidence, and its callable nodes with their
// audit references, each under the first id candidate. Made on the pool,
// as soon as the file is analysed; the id allocation itself stays in
// candidate order, so the ids are those of a purely sequential build, and
// only a colliding candidate is replaced there. The file's enclosing
// callables and class-like names, which the resolution stages read, are
// worked out here too, while its facts are still in the worker's cache.
struct FilePrep {
  std::string key;
  std::optional<TestEvidence> evidence;
  uint64_t file_first = 0;
  std::vector<std::string_view> owner_parts;  // borrow from the file's facts
  std::vector<CallableNode> nodes;
  std::vector<AuditCallableRef> refs;
  std::vector<uint32_t> enclosing;  // per call site (intra::enclosing_callables)
  KnownNames::Part class_like;
};
FilePrep prepare_file(const AnalyzedFile& file, const InputRoots& roots);

// Consumes the outcomes, and `prep` with them, in candidate order: `prep`
// holds prepare_file's result at the index of each analysed outcome.
BuiltGraph build_graph(std::deque<FileOutcome>& outcomes, std::deque<FilePrep>& prep, Graph& graph,
                       StableIdAllocator& alloc, AuditTrail& trail, RunMetrics& metrics);

// The implementation target of a trait method: <Foo as fmt::Display>::fmt → Display.
std::optional<std::string> trait_impl_target_of(std::string_view qualified_name);

}  // namespace vux
