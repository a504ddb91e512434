// How far a run has got, for whoever waits on it: the run writes these
// counters, the waiting thread reads them whenever it likes. Nothing here
// calls back, so a slow reader never holds the workers up.
#pragma once

#include <atomic>
#include <cstdint>

namespace vux {

struct RunProgress {
  std::atomic<uint64_t> files_found{0};  // handed over by the walk so far
  std::atomic<uint64_t> files_done{0};   // of those, through their per-file job
  // The stage under way; always a string literal, so a reader may keep it.
  std::atomic<const char*> stage{"setup"};

  void enter(const char* name) { stage.store(name, std::memory_order_relaxed); }
};

}  // namespace vux
