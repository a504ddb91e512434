// One analysis from the options record to the finished graph.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/error.h"
#include "driver/memory_gate.h"
#include "driver/options.h"
#include "driver/output.h"
#include "driver/progress.h"

namespace vux {

// Runs on a worker of the analysis pool; `jobs` is that pool's size. Once
// `cancel` is raised the run stops at its next file or stage boundary (a
// running parse stops too) and fails with "analysis cancelled".
// `progress`, when given, is kept up to date as the run goes.
// `gate`: the memory budget the run's parses share, with the other runs
// under way (shared_run_gate); null: a gate of the room measured now.
// `walk_thread`: whether the walk may have a thread of its own beside the
// workers (false where the address space has no room for one: the walk
// then runs before the parses).
// `rivals`: whether another analysis or rendering of the process has been
// under way beside this run; a file it still cannot hold then fails the run
// for memory (to be run again alone) rather than be skipped. Empty: never.
Expected<AnalysisOutput> run_analysis(const AnalyzeOptions& options, uint64_t jobs,
                                      const std::atomic<bool>* cancel = nullptr, RunProgress* progress = nullptr,
                                      std::shared_ptr<MemoryGate> gate = nullptr, bool walk_thread = true,
                                      std::function<bool()> rivals = {});

}  // namespace vux
