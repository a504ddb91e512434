/*
 * Time spans and event counts are added up by name in two registries, one for timers and one for
 * counters, each created on first use. phase_span() and phase_count() check the switch first, then
 * reach their slot through a per-thread cache, so a registry's mutex is taken only for a name the
 * thread has not met there. The totals are atomics, updated without that mutex.
 */
#include "core/profile.h"

#include <unordered_map>

namespace vux {

std::atomic<bool> phase_timing_enabled{false};

namespace {

// Null until first asked for, which lets the _if_created() functions look without creating
// anything.
std::atomic<PhaseRegistry*> g_timers{nullptr};
std::atomic<PhaseRegistry*> g_counters{nullptr};

PhaseRegistry& get_or_create(std::atomic<PhaseRegistry*>& slot) {
  static std::mutex create_mu;
  PhaseRegistry* r = slot.load(std::memory_order_acquire);
  if (r) return *r;
  std::lock_guard lock(create_mu);
  // Another thread may have stored a registry between the first load and the lock; without this
  // second look it would be replaced and its slots lost.
  r = slot.load(std::memory_order_acquire);
  if (!r) {
    r = new PhaseRegistry();  // lives for the process
    slot.store(r, std::memory_order_release);
  }
  return *r;
}

}  // namespace

PhaseRegistry& timer_registry() { return get_or_create(g_timers); }
PhaseRegistry& counter_registry() { return get_or_create(g_counters); }
PhaseRegistry* timer_registry_if_created() { return g_timers.load(std::memory_order_acquire); }
PhaseRegistry* counter_registry_if_created() { return g_counters.load(std::memory_order_acquire); }

// The map keeps the view, not a copy of the text, so a new name's characters must outlive the
// registry, as a string literal's do. The reference returned stays good after the lock is
// released.
PhaseSlot& PhaseRegistry::slot(std::string_view name) {
  // A panicking holder never leaves std::mutex poisoned, so the lock is
  // always taken.
  std::lock_guard lock(mu_);
  auto it = slots_.find(name);
  if (it == slots_.end()) it = slots_.emplace(name, new PhaseSlot()).first;
  return *it->second;
}

size_t PhaseRegistry::size() {
  std::lock_guard lock(mu_);
  return slots_.size();
}

const PhaseSlot* PhaseRegistry::find(std::string_view name) {
  std::lock_guard lock(mu_);
  auto it = slots_.find(name);
  return it == slots_.end() ? nullptr : it->second;
}

std::vector<std::pair<std::string_view, const PhaseSlot*>> PhaseRegistry::with_prefix(std::string_view prefix) {
  std::lock_guard lock(mu_);
  std::vector<std::pair<std::string_view, const PhaseSlot*>> out;
  // Names sharing a prefix stand together in the sorted map, so the walk starts at the first and
  // ends at the first mismatch. An empty prefix yields every slot.
  for (auto it = slots_.lower_bound(prefix); it != slots_.end() && it->first.starts_with(prefix); ++it)
    out.emplace_back(it->first, it->second);
  return out;
}

PhaseSlot& phase_slot(PhaseRegistry& registry, std::string_view name) {
  struct Key {
    const PhaseRegistry* registry;
    const char* text;
    size_t size;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const noexcept {
      return std::hash<const void*>{}(k.text) ^ (std::hash<const void*>{}(k.registry) << 1) ^ k.size;
    }
  };
  thread_local std::unordered_map<Key, PhaseSlot*, KeyHash> cache;
  // The characters are not compared: a buffer reused for another name of the same length would get
  // the old slot. Equal names at two addresses take two cache entries but share one slot.
  Key key{&registry, name.data(), name.size()};
  if (auto it = cache.find(key); it != cache.end()) return *it->second;
  PhaseSlot& s = registry.slot(name);
  cache.emplace(key, &s);
  return s;
}

PhaseSlot& default_phase_slot(std::string_view name) { return phase_slot(timer_registry(), name); }

uint64_t monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t PhaseSpan::stop_at(uint64_t now_ns) {
  if (!slot_) return 0;
  // A start of 500 and an end of 400 give 0 rather than a wrapped huge number, and the span is
  // still counted.
  uint64_t d = now_ns >= start_ns_ ? now_ns - start_ns_ : 0;
  slot_->total_ns.fetch_add(d, std::memory_order_seq_cst);
  slot_->count.fetch_add(1, std::memory_order_seq_cst);
  // Marks the span closed, so the destructor's stop() adds nothing more.
  slot_ = nullptr;
  return d;
}

uint64_t PhaseSpan::stop() { return slot_ ? stop_at(monotonic_ns()) : 0; }

PhaseSpan phase_span(std::string_view name) {
  // The switch is read only on opening: a span opened while it was on is recorded even if it goes
  // off before the end.
  if (!phase_timing_enabled.load(std::memory_order_relaxed)) return PhaseSpan(nullptr, 0);
  return PhaseSpan(&default_phase_slot(name), monotonic_ns());
}

uint64_t phase_stop(PhaseSpan& span) { return span.stop(); }

void phase_count(std::string_view name, uint64_t n) {
  if (!phase_timing_enabled.load(std::memory_order_relaxed)) return;
  phase_slot(counter_registry(), name).count.fetch_add(n, std::memory_order_seq_cst);
}

}  // namespace vux
