// The audit trail: what one analysis saw and decided, kept beside its graph.
#pragma once

#include <memory>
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
// The two large events are held through a pointer: the trail has an event
// for every rejected file too, tens of thousands in a big tree, and each
// slot is as large as the largest event.
struct FileAuditEvent {
  std::unique_ptr<AuditFileRecord> record;
};
struct FrameworkCoverageEvent {
  FrameworkCoverage coverage;
};
struct UnresolvedSummaryEvent {
  std::vector<UnresolvedModuleBucket> buckets;
};
struct MetricsSnapshotEvent {
  std::unique_ptr<RunMetrics> metrics;
};

using AuditEvent = std::variant<RunHeaderEvent, FileSeenEvent, FileSkippedEvent, FileAuditEvent,
                                FrameworkCoverageEvent, UnresolvedSummaryEvent, MetricsSnapshotEvent>;
using AuditTrail = std::vector<AuditEvent>;

}  // namespace vux
