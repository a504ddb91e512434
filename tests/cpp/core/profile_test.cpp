/*
 * Tests the timing spans and counters that record into named slots held by two shared registries,
 * one for timers and one for counters. A span adds its time and one count to its slot when it
 * closes; a counter adds only to the count. Recording depends on the global flag
 * phase_timing_enabled. Because slots are shared by name, each test uses names of its own to get
 * exact counts.
 */
#include "core/profile.h"

#include <gtest/gtest.h>

#include <string>

#include "core/error.h"

namespace vux {
namespace {

// The switch is process-wide and never turned off by the system; these
// tests restore it so they can run in any order.
struct TimingOn {
  TimingOn() { phase_timing_enabled = true; }
  ~TimingOn() { phase_timing_enabled = false; }
};

TEST(PhaseTimers, OffCostsNothingAndCreatesNoSlot) {
  phase_timing_enabled = false;
  {
    PhaseSpan s = phase_span("test::off-span");
    EXPECT_FALSE(s.active());
    EXPECT_EQ(phase_stop(s), 0u);
  }
  phase_count("test::off-counter", 3);
  // Asks for the registry without creating it. An earlier test may have made it already, so only
  // the absence of this name is checked.
  if (auto* r = timer_registry_if_created()) {
    EXPECT_EQ(r->find("test::off-span"), nullptr);
  }
  if (auto* r = counter_registry_if_created()) {
    EXPECT_EQ(r->find("test::off-counter"), nullptr);
  }
}

TEST(PhaseTimers, SameNameFromTwoTextsSharesOneSlot) {
  TimingOn on;
  std::string a = "test::shared", b = "test::shared";  // two separate buffers
  // Different buffers prove that slots are matched by text and not by address.
  ASSERT_NE(a.data(), b.data());
  PhaseSlot& s1 = phase_slot(timer_registry(), a);
  PhaseSlot& s2 = phase_slot(timer_registry(), b);
  EXPECT_EQ(&s1, &s2);
  { PhaseSpan s = phase_span("test::shared"); }
  { PhaseSpan s = phase_span("test::shared"); }
  EXPECT_EQ(s1.count.load(), 2u);
}

TEST(PhaseTimers, SlotsAreListedByPrefixInNameOrder) {
  TimingOn on;
  { PhaseSpan s = phase_span("test::listed-b"); }
  { PhaseSpan s = phase_span("test::listed-a"); }
  { PhaseSpan s = phase_span("test::listed"); }
  { PhaseSpan s = phase_span("test::listee"); }
  // "test::listed" and "test::listee" lack the dash and are left out. The b span ran first, so the
  // order comes from the names.
  auto listed = timer_registry().with_prefix("test::listed-");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].first, "test::listed-a");
  EXPECT_EQ(listed[1].first, "test::listed-b");
  EXPECT_EQ(listed[1].second, timer_registry().find("test::listed-b"));
  EXPECT_TRUE(timer_registry().with_prefix("test::nothing-here").empty());
}

TEST(PhaseTimers, BackwardsClockAddsZeroButCounts) {
  TimingOn on;
  PhaseSlot& slot = default_phase_slot("test::backwards");
  // Opened at 1000 and stopped at 10: the difference must become 0, not wrap to a huge total.
  PhaseSpan s(&slot, 1000);
  EXPECT_EQ(s.stop_at(10), 0u);
  EXPECT_EQ(slot.total_ns.load(), 0u);
  EXPECT_EQ(slot.count.load(), 1u);
  EXPECT_EQ(s.stop(), 0u);  // closes once
  EXPECT_EQ(slot.count.load(), 1u);
}

TEST(PhaseTimers, SpanLeftByAnErrorIsCounted) {
  TimingOn on;
  try {
    // Unwinding destroys the span before the handler runs, and that closes it.
    PhaseSpan s = phase_span("test::unwound");
    panic("boom");
  } catch (const Panic&) {
  }
  EXPECT_EQ(default_phase_slot("test::unwound").count.load(), 1u);
}

TEST(PhaseTimers, CountersAddToCountOnly) {
  TimingOn on;
  phase_count("python::refs", 5);
  phase_count("python::refs", 2);
  const PhaseSlot* s = counter_registry().find("python::refs");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->count.load(), 7u);
  EXPECT_EQ(s->total_ns.load(), 0u);
}

}  // namespace
}  // namespace vux
