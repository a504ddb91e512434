#include "driver/memory_gate.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>

namespace vux {

bool MemoryGate::enter(uint64_t cost, const std::atomic<bool>* cancel) {
  auto cancelled = [&] { return cancel != nullptr && cancel->load(std::memory_order_relaxed); };
  std::unique_lock lock(mu_);
  if (cancelled()) return false;
  const uint64_t ticket = next_ticket_++;
  auto fits = [&] { return admitted_ == 0 || (admitted_ <= budget_ && cost <= budget_ - admitted_); };
  line_.insert(ticket);
  waiting_ = line_.size();
  // The flag is polled: whoever raises it knows nothing of the gate.
  while (!(*line_.begin() == ticket && fits())) {
    if (cancelled()) {
      // Out of the line: whoever stood behind may be first now.
      line_.erase(ticket);
      waiting_ = line_.size();
      cv_.notify_all();
      return false;
    }
    cv_.wait_for(lock, std::chrono::milliseconds(20));
  }
  line_.erase(ticket);
  waiting_ = line_.size();
  admitted_ += cost;
  peak_ = std::max(peak_, admitted_);
  cv_.notify_all();
  return true;
}

void MemoryGate::leave(uint64_t cost) {
  {
    std::lock_guard lock(mu_);
    admitted_ -= std::min(admitted_, cost);
  }
  cv_.notify_all();
}

bool MemoryGate::try_grow(uint64_t more) {
  std::lock_guard lock(mu_);
  if (admitted_ > budget_ || more > budget_ - admitted_) {
    ++refusals_;
    return false;
  }
  admitted_ += more;
  peak_ = std::max(peak_, admitted_);
  return true;
}

bool GateShare::enter(uint64_t bytes, const std::atomic<bool>* cancel) { return enter_ahead(bytes, bytes, cancel); }

bool GateShare::enter_ahead(uint64_t bytes, uint64_t start, const std::atomic<bool>* cancel) {
  release();
  if (!gate_.enter(bytes, cancel)) return false;
  from_gate_ = bytes;
  counted_ = std::min(start, bytes);
  return true;
}

bool GateShare::grow(uint64_t more) {
  const uint64_t ahead = from_gate_ - counted_;
  if (more > ahead) {
    if (!gate_.try_grow(more - ahead)) return false;
    from_gate_ += more - ahead;
  }
  counted_ += more;
  return true;
}

void GateShare::release() {
  if (from_gate_ != 0) gate_.leave(from_gate_);
  from_gate_ = 0;
  counted_ = 0;
}

bool GateShare::grow_hook(void* share, uint64_t more) { return static_cast<GateShare*>(share)->grow(more); }

uint64_t MemoryGate::peak() const {
  std::lock_guard lock(mu_);
  return peak_;
}

uint64_t MemoryGate::refusals() const {
  std::lock_guard lock(mu_);
  return refusals_;
}

size_t MemoryGate::waiting() const {
  std::lock_guard lock(mu_);
  return waiting_;
}

uint64_t run_memory_budget(uint64_t room) {
  // A process this short of memory still gives each file a small parse.
  constexpr uint64_t kFloor = uint64_t{64} << 20;
  return std::max(room / 2, kFloor);
}

std::shared_ptr<MemoryGate> shared_run_gate(const std::function<uint64_t()>& measure_room) {
  // Never destroyed: a run may still let go of its gate while the process
  // exits. A child of fork() starts with none: the parses its copy of the
  // gate counts have no thread left to give their share back.
  struct Current {
    std::mutex mu;
    std::weak_ptr<MemoryGate> gate;
  };
  // Set up by pthread_once, which starts over in a child forked while
  // another thread ran it (a static's initialiser would be waited for).
  static Current* current = nullptr;
  static pthread_once_t once = PTHREAD_ONCE_INIT;
  pthread_once(&once, [] {
    current = new Current;
    pthread_atfork(nullptr, nullptr, [] { current = new Current; });
  });
  std::lock_guard lock(current->mu);
  if (std::shared_ptr<MemoryGate> gate = current->gate.lock()) return gate;
  auto gate = std::make_shared<MemoryGate>(run_memory_budget(measure_room()));
  current->gate = gate;
  return gate;
}

}  // namespace vux
