// The audit trail: what one analysis saw and decided, kept beside its graph.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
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

struct SinceSeedsEvent {
  std::string revision;
  std::vector<std::string> seeds;
  std::vector<std::string> unmatched;
  uint64_t changed_files = 0;
};
struct QueryTruncatedEvent {
  uint32_t max_paths = 0;
  uint32_t paths_kept = 0;
};
struct RollupAttemptRecord {
  std::string level;
  uint64_t callables = 0;
  uint64_t edges = 0;
  uint64_t estimate = 0;
};
struct RollupChosenEvent {
  std::optional<uint64_t> budget;
  std::string level;
  std::vector<RollupAttemptRecord> attempts;
  uint64_t estimate = 0;
  uint64_t callables_before = 0;
  uint64_t edges_before = 0;
  uint64_t callables_after = 0;
  uint64_t edges_after = 0;
  bool over_budget = false;
};

using AuditEvent = std::variant<RunHeaderEvent, FileSeenEvent, FileSkippedEvent, FileAuditEvent,
                                FrameworkCoverageEvent, UnresolvedSummaryEvent, MetricsSnapshotEvent,
                                SinceSeedsEvent, QueryTruncatedEvent, RollupChosenEvent>;
using AuditTrail = std::vector<AuditEvent>;

}  // namespace vux
