// The audit trail: what one analysis saw and decided, kept beside its graph.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "core/graph.h"
#include "driver/summary.h"
#include "resolve/frameworks/entries.h"

namespace vux {

struct RunHeaderEvent {
  std::string version;
  std::vector<std::string> arguments;
};
struct FileSeenEvent {
  std::string path;
};
struct FileSkippedEvent {
  SkipReason reason;
  std::string path;
};
struct FileAuditEvent {
  AuditFileRecord record;
};
struct FrameworkCoverageEvent {
  FrameworkCoverage coverage;
};
struct UnresolvedSummaryEvent {
  std::vector<UnresolvedModuleBucket> buckets;
};
struct MetricsSnapshotEvent {
  RunMetrics metrics;
};

using AuditEvent = std::variant<RunHeaderEvent, FileSeenEvent, FileSkippedEvent, FileAuditEvent,
                                FrameworkCoverageEvent, UnresolvedSummaryEvent, MetricsSnapshotEvent>;
using AuditTrail = std::vector<AuditEvent>;

}  // namespace vux
