#include "driver/memory_gate.h"

#include <algorithm>
#include <chrono>

namespace vux {

bool MemoryGate::enter(uint64_t cost, const std::atomic<bool>* cancel) {
  std::unique_lock lock(mu_);
  const uint64_t ticket = next_ticket_++;
  auto cancelled = [&] { return cancel != nullptr && cancel->load(std::memory_order_relaxed); };
  auto fits = [&] { return admitted_ == 0 || (admitted_ <= budget_ && cost <= budget_ - admitted_); };
  // The flag is polled: whoever raises it knows nothing of the gate.
  ++waiting_;
  while (!(serving_ == ticket && fits())) {
    if (closed_ || cancelled()) {
      // The run is over: no one behind waits for a turn that never comes.
      closed_ = true;
      --waiting_;
      cv_.notify_all();
      return false;
    }
    cv_.wait_for(lock, std::chrono::milliseconds(20));
  }
  --waiting_;
  ++serving_;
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

bool GateShare::enter(uint64_t bytes, const std::atomic<bool>* cancel) {
  release();
  if (!gate_.enter(bytes, cancel)) return false;
  held_ = bytes;
  return true;
}

bool GateShare::grow(uint64_t more) {
  if (!gate_.try_grow(more)) return false;
  held_ += more;
  return true;
}

void GateShare::release() {
  if (held_ != 0) gate_.leave(held_);
  held_ = 0;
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

}  // namespace vux
