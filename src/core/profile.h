// Named phase timers and counters for profiling. Off unless the process
// switch is set, in which case spans accumulate into process-wide slots.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace vux {

extern std::atomic<bool> phase_timing_enabled;

struct PhaseSlot {
  std::atomic<uint64_t> total_ns{0};
  std::atomic<uint64_t> count{0};
};

// Name → slot, ordered by the bytes of the name. Slots are never freed.
class PhaseRegistry {
 public:
  PhaseSlot& slot(std::string_view name);
  // Introspection for tests and diagnostics; the analysis never reads back.
  size_t size();
  const PhaseSlot* find(std::string_view name);
  // Every slot whose name starts with `prefix`, in name order.
  std::vector<std::pair<std::string_view, const PhaseSlot*>> with_prefix(std::string_view prefix);

 private:
  friend PhaseRegistry* timer_registry_if_created();
  friend PhaseRegistry* counter_registry_if_created();
  std::mutex mu_;
  std::map<std::string_view, PhaseSlot*> slots_;
};

PhaseRegistry& timer_registry();
PhaseRegistry& counter_registry();
// Null while nothing has asked for the registry yet.
PhaseRegistry* timer_registry_if_created();
PhaseRegistry* counter_registry_if_created();

// The slot of a name, through the calling thread's cache keyed by the
// address of the name's text.
PhaseSlot& phase_slot(PhaseRegistry& registry, std::string_view name);
PhaseSlot& default_phase_slot(std::string_view name);

uint64_t monotonic_ns();

// An open span; closed by phase_stop or, at the latest, by its destructor,
// so early returns and exceptions still count it.
class PhaseSpan {
 public:
  PhaseSpan(PhaseSlot* slot, uint64_t start_ns) : slot_(slot), start_ns_(start_ns) {}
  PhaseSpan(PhaseSpan&& o) noexcept : slot_(o.slot_), start_ns_(o.start_ns_) { o.slot_ = nullptr; }
  PhaseSpan(const PhaseSpan&) = delete;
  PhaseSpan& operator=(const PhaseSpan&) = delete;
  PhaseSpan& operator=(PhaseSpan&&) = delete;
  ~PhaseSpan() { stop(); }

  // Closes the span once; returns its duration (0 when already closed or
  // when the clock went backwards).
  uint64_t stop();
  uint64_t stop_at(uint64_t now_ns);  // for tests
  bool active() const { return slot_ != nullptr; }

 private:
  PhaseSlot* slot_;
  uint64_t start_ns_;
};

// Opens a span when timing is on; otherwise an inactive one that costs nothing.
PhaseSpan phase_span(std::string_view name);
uint64_t phase_stop(PhaseSpan& span);
void phase_count(std::string_view name, uint64_t n);

}  // namespace vux
