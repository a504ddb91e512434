// The graph build: files and callables with stable ids, the facts list, the
// callable-id map, the per-file audit records and the first counters.
#pragma once

#include <vector>

#include "core/facts.h"
#include "core/graph.h"
#include "core/ids.h"
#include "driver/audit.h"
#include "driver/file_job.h"
#include "resolve/intra_file.h"

namespace vux {

struct BuiltGraph {
  std::vector<FileFacts> facts;
  CallableIdMap callable_ids;
  std::vector<AuditFileRecord> file_audits;
};

// The C-family declaration pairing; adds declaration links to c, cpp and
// objc facts.
void link_cpp_declarations(std::vector<FileFacts*>& files);

// Consumes the outcomes in candidate order.
BuiltGraph build_graph(std::vector<FileOutcome>& outcomes, const std::vector<InputRoot>& roots,
                       Graph& graph, StableIdAllocator& alloc, AuditTrail& trail,
                       RunMetrics& metrics);

// The implementation target of a trait method: <Foo as fmt::Display>::fmt → Display.
std::optional<std::string> trait_impl_target_of(std::string_view qualified_name);

}  // namespace vux
