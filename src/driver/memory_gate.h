// The run's memory budget: a file's parse starts only while what the parses
// under way hold of it, its own start included, fits in the budget, and a
// parse that needs more asks for it as it goes. Most parses need a small
// part of their limit, so a file starts with a share near what files of its
// size take. One that the budget cannot grow beside the others is stopped,
// gives back its share and parses again once its whole limit fits (or it is
// alone): it can then reach its limit as it would at one worker, so a
// file's outcome does not depend on the number of workers, and neither does
// the bound on what the parses hold together.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

namespace vux {

class MemoryGate {
 public:
  explicit MemoryGate(uint64_t budget) : budget_(budget) {}
  MemoryGate(const MemoryGate&) = delete;
  MemoryGate& operator=(const MemoryGate&) = delete;

  // Waits until `cost` fits beside the costs admitted and not yet left (a
  // cost alone is always admitted), in the order of the calls, so that a
  // large file is not passed by the smaller ones behind it. False, without
  // admitting, once `cancel` is raised (for every call of that run from
  // then on: a cancelled run does not start files). Runs of one process
  // share a gate, so a cancelled caller leaves the line without holding up
  // the callers of other runs behind it.
  bool enter(uint64_t cost, const std::atomic<bool>* cancel);
  void leave(uint64_t cost);
  // Admits `more` beside what is admitted if it fits in the budget now;
  // never waits. Those waiting to enter are passed: what grows is already
  // running, and gives everything back when it ends.
  bool try_grow(uint64_t more);

  uint64_t budget() const { return budget_; }
  // The most that was ever admitted at once, the callers waiting now and
  // the growths refused; for tests.
  uint64_t peak() const;
  size_t waiting() const;
  uint64_t refusals() const;

 private:
  const uint64_t budget_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  uint64_t admitted_ = 0;  // guarded by mu_, as is everything below
  uint64_t peak_ = 0;
  size_t waiting_ = 0;
  uint64_t refusals_ = 0;
  uint64_t next_ticket_ = 0;
  std::set<uint64_t> line_;  // the tickets of the callers waiting, the first served first
};

// What one file holds of a gate, given back when it goes.
class GateShare {
 public:
  explicit GateShare(MemoryGate& gate) : gate_(gate) {}
  ~GateShare() { release(); }
  GateShare(const GateShare&) = delete;
  GateShare& operator=(const GateShare&) = delete;

  // Gives back what is held, then enters with `bytes` (MemoryGate::enter).
  bool enter(uint64_t bytes, const std::atomic<bool>* cancel);
  // The same, but of the `bytes` taken from the gate only `start` counts as
  // the file's until it grows: the rest is held ahead, so that no growth up
  // to `bytes` waits on the gate, and `held` still tells how far the file's
  // parse grew.
  bool enter_ahead(uint64_t bytes, uint64_t start, const std::atomic<bool>* cancel);
  bool grow(uint64_t more);
  void release();
  // What the file's parse has asked for so far (its start included).
  uint64_t held() const { return counted_; }
  // `grow` for a ParseReservation, whose context is the share.
  static bool grow_hook(void* share, uint64_t more);

 private:
  MemoryGate& gate_;
  uint64_t from_gate_ = 0;  // taken from the gate, given back on release
  uint64_t counted_ = 0;    // no more than from_gate_
};

// The run's budget out of the room the process has (process_memory_room):
// half of it, and 64 MiB at the least. The other half is for what the
// parse limits do not count: the facts that each file leaves for the graph
// build, the graph itself, and the allocator's own slack.
uint64_t run_memory_budget(uint64_t room);

// The gate of the runs under way in this process. The first run measures
// the room (`measure_room`) and makes the gate of its budget; a run that
// starts while another holds the gate shares it, since the room it would
// measure now is what the others have left, and two budgets would promise
// the same memory twice. The last run to let go of it ends it.
std::shared_ptr<MemoryGate> shared_run_gate(const std::function<uint64_t()>& measure_room);

}  // namespace vux
