// The run's memory budget: a file's parse may start only while the memory
// limits of the parses under way, its own included, fit in the budget. Each
// parse can then reach its own limit whatever runs beside it, so a file's
// outcome does not depend on the number of workers, and neither does the
// bound on what the parses hold together.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace vux {

class MemoryGate {
 public:
  explicit MemoryGate(uint64_t budget) : budget_(budget) {}
  MemoryGate(const MemoryGate&) = delete;
  MemoryGate& operator=(const MemoryGate&) = delete;

  // Waits until `cost` fits beside the costs admitted and not yet left (a
  // cost alone is always admitted), in the order of the calls, so that a
  // large file is not passed by the smaller ones behind it. False, without
  // admitting, once `cancel` is raised (for every call from then on: a
  // cancelled run does not start files).
  bool enter(uint64_t cost, const std::atomic<bool>* cancel);
  void leave(uint64_t cost);

  uint64_t budget() const { return budget_; }
  // The most that was ever admitted at once, and the callers waiting now;
  // for tests.
  uint64_t peak() const;
  size_t waiting() const;

 private:
  const uint64_t budget_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  uint64_t admitted_ = 0;  // guarded by mu_, as is everything below
  uint64_t peak_ = 0;
  size_t waiting_ = 0;
  uint64_t next_ticket_ = 0;
  uint64_t serving_ = 0;
  bool closed_ = false;
};

// The run's budget out of the room the process has (process_memory_room):
// half of it, and 64 MiB at the least. The other half is for what the
// parse limits do not count: the facts that each file leaves for the graph
// build, the graph itself, and the allocator's own slack.
uint64_t run_memory_budget(uint64_t room);

}  // namespace vux
