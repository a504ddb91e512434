// One analysis from the options record to the finished graph.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "core/error.h"
#include "driver/options.h"
#include "driver/output.h"
#include "driver/progress.h"

namespace vux {

// Runs on a worker of the analysis pool; `jobs` is that pool's size. Once
// `cancel` is raised the run stops at its next file or stage boundary (a
// running parse stops too) and fails with "analysis cancelled".
// `progress`, when given, is kept up to date as the run goes.
// `memory_room`: the process's memory room (process_memory_room) taken
// before the pool was built, so that the run's memory budget is the same
// whatever the pool's size; nullopt: taken now.
Expected<AnalysisOutput> run_analysis(const AnalyzeOptions& options, uint64_t jobs,
                                      const std::atomic<bool>* cancel = nullptr, RunProgress* progress = nullptr,
                                      std::optional<uint64_t> memory_room = std::nullopt);

}  // namespace vux
