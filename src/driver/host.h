// The analysis host: one thread per analysis, which builds the worker pool
// and runs the pipeline on it (or replays a saved graph).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "driver/options.h"
#include "driver/output.h"
#include "driver/progress.h"

namespace vux {

enum class HostFailure : uint8_t {
  None,
  SpawnFailed,  // the host thread could not be started
  OutOfMemory,  // an allocation failed inside the analysis
  Cancelled,    // the watch asked to stop; the result is the error "analysis cancelled"
};

// Lets the waiting thread act while the analysis runs: `should_cancel` is
// called on it about every `interval_ms`, and once it returns true the
// analysis is cancelled (and it is not called again).
struct HostWatch {
  std::function<bool()> should_cancel;
  uint32_t interval_ms = 50;
  // Kept up to date by the run, for `should_cancel` to read.
  RunProgress* progress = nullptr;
};

// Runs one analysis on a new thread "vux-analyze" (a worker's stack, see
// kWorkerStackBytes) and waits for it. A panic anywhere in the run comes
// back as the error "analysis thread panicked". A cancelled analysis stops
// its workers between files and inside a running parse; every thread it
// started has ended when this returns. Analyses that run at once in one
// process take turns where the room runs short: one whose threads cannot
// start, or that finds too little address space for its workers, waits
// for another to end (watched as the run itself is) and tries again; alone,
// it fails. Never throws (unless `should_cancel` does).
Expected<AnalysisOutput> spawn_analysis_host(const AnalyzeOptions& options,
                                             HostFailure* failure = nullptr,
                                             const HostWatch* watch = nullptr);

// The usable CPUs, capped by the physical core count that `sysctl -n
// hw.physicalcpu` reports (or, where that command does not exist, by the
// cores of the CPUs the process may run on); at least 1.
uint64_t physical_cpu_count();

// The CPUs a process can use: `online`, no more than the `affinity` mask
// holds (0: the mask could not be read); at least 1.
uint64_t usable_cpu_count(uint64_t online, uint64_t affinity);

// The number `sysctl` printed: trimmed, an optional '+', ASCII digits.
std::optional<uint64_t> parse_cpu_count_text(std::string_view text);

// The worker count for `jobs` (0: automatic). An explicit count is bound
// by twice the usable CPUs (the online ones the process's affinity allows):
// past that, workers only wait for a CPU. The automatic count reads the same.
uint64_t worker_count_for(uint64_t jobs);

// At most `workers`, and as many as fit in a quarter of `room` bytes of
// address space (each takes its stack and the reservations of two
// allocators, 104 MiB); at least 1.
uint64_t workers_for_address_room(uint64_t workers, uint64_t room);

// The OS text of a refused thread start, with what it means when the
// process is out of threads or address space.
std::string thread_refusal_text(int error);

}  // namespace vux
