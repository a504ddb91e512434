// Per-module summary of the calls that stayed unresolved or left the tree.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/facts.h"
#include "core/graph.h"

namespace vux {

struct UnresolvedModuleBucket {
  std::string module;
  std::vector<std::string> examples;  // at most 8, distinct, in byte order
  uint32_t count = 0;
};

// Largest count first, then module name in byte order. `audited_runs`, when
// given, holds per audit the runs of `later` that count with it, after its
// own unresolved records; `later_kept`, when given, marks which records of
// `later` stay (records past its end all stay).
std::vector<UnresolvedModuleBucket> summarize_unresolved(
    const std::vector<AuditFileRecord>& audits, const std::vector<FileFacts>& facts,
    std::span<const AuditUnresolvedCall> later = {},
    std::span<const std::vector<UnresolvedRange>> audited_runs = {}, std::span<const uint8_t> later_kept = {});

// "{count} {name}" for each pair, same order.
std::vector<std::string> count_phrases(const std::vector<std::pair<std::string, uint64_t>>& pairs);

// The notice "vux: {} unresolved call(s) across {} module(s) — largest: …".
std::string unresolved_notice(const std::vector<UnresolvedModuleBucket>& buckets);

}  // namespace vux
