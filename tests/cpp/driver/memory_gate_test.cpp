#include "driver/memory_gate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "../eventually.h"

namespace vux {
namespace {

using namespace std::chrono_literals;

using testing::eventually;

// Callers that ask the gate one after the other (each is waiting, or in,
// before the next asks) and hold what they get until told to leave. A test
// that fails early still ends them: they are cancelled and joined.
struct Callers {
  explicit Callers(MemoryGate& g, std::atomic<bool>* c = nullptr) : gate(g), cancel(c ? c : &teardown) {}
  ~Callers() {
    if (threads.empty()) return;
    *cancel = true;
    finish();
  }
  MemoryGate& gate;
  std::atomic<bool> teardown{false};
  std::atomic<bool>* cancel;
  std::mutex mu;
  std::vector<int> admitted;  // in the order they got in
  std::atomic<bool> leave{false};
  std::vector<std::thread> threads;

  void ask(int id, uint64_t cost) {
    size_t in_before = count(), waiting_before = gate.waiting();
    threads.emplace_back([this, id, cost] {
      if (!gate.enter(cost, cancel)) return;
      {
        std::lock_guard lock(mu);
        admitted.push_back(id);
      }
      while (!leave) std::this_thread::sleep_for(1ms);
      gate.leave(cost);
    });
    EXPECT_TRUE(eventually([&] { return count() != in_before || gate.waiting() != waiting_before; }))
        << "caller " << id << " neither got in nor waited";
  }
  size_t count() {
    std::lock_guard lock(mu);
    return admitted.size();
  }
  std::vector<int> finish() {
    leave = true;
    for (auto& t : threads) t.join();
    threads.clear();
    return admitted;
  }
};

TEST(MemoryGate, WhatIsAdmittedAtOnceStaysWithinTheBudget) {
  MemoryGate gate(100);
  Callers c{gate};
  c.ask(0, 30);
  c.ask(1, 30);
  c.ask(2, 30);
  c.ask(3, 30);  // 120 would pass the budget
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(c.count(), 3u);
  EXPECT_EQ(gate.waiting(), 1u);
  EXPECT_EQ(c.finish(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(gate.peak(), 90u);
}

TEST(MemoryGate, AFileLargerThanTheBudgetRunsAlone) {
  MemoryGate gate(100);
  ASSERT_TRUE(gate.enter(10, nullptr));
  Callers c{gate};
  c.ask(0, 150);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(c.count(), 0u);
  gate.leave(10);
  ASSERT_TRUE(eventually([&] { return c.count() == 1; }));
  EXPECT_EQ(c.finish(), (std::vector<int>{0}));
  EXPECT_EQ(gate.peak(), 150u);
}

TEST(MemoryGate, SmallFilesDoNotOvertakeALargeOneWaitingForRoom) {
  MemoryGate gate(100);
  ASSERT_TRUE(gate.enter(50, nullptr));
  Callers c{gate};
  c.ask(0, 80);
  c.ask(1, 10);  // would fit beside the 50, but comes after the 80
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(c.count(), 0u);
  gate.leave(50);
  ASSERT_TRUE(eventually([&] { return c.count() == 2; }));
  // Both got in once the room was there; which of the two threads wrote its
  // id first after its admission is up to the scheduler.
  std::vector<int> admitted = c.finish();
  std::sort(admitted.begin(), admitted.end());
  EXPECT_EQ(admitted, (std::vector<int>{0, 1}));
  EXPECT_EQ(gate.peak(), 90u);
}

TEST(MemoryGate, ACancelledRunAdmitsNoMore) {
  MemoryGate gate(100);
  std::atomic<bool> cancel{false};
  ASSERT_TRUE(gate.enter(100, &cancel));
  Callers c{gate, &cancel};
  for (int i = 0; i < 3; ++i) c.ask(i, 10);
  cancel = true;
  // Without a leave: the flag alone ends the waits.
  EXPECT_TRUE(c.finish().empty());
  EXPECT_EQ(gate.waiting(), 0u);
  gate.leave(100);
  EXPECT_FALSE(gate.enter(1, &cancel));
}

// Two runs share the gate: one that is cancelled while its file waits
// leaves the line, and the other run's file behind it gets in.
TEST(MemoryGate, ACancelledRunsCallerLeavesTheLineToTheOtherRuns) {
  MemoryGate gate(100);
  std::atomic<bool> cancel_a{false}, cancel_b{false};
  ASSERT_TRUE(gate.enter(60, nullptr));
  Callers a{gate, &cancel_a}, b{gate, &cancel_b};
  a.ask(0, 80);  // waits for room
  b.ask(1, 30);  // would fit, but stands behind the 80
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(b.count(), 0u);
  cancel_a = true;
  ASSERT_TRUE(eventually([&] { return b.count() == 1; }));
  EXPECT_TRUE(a.finish().empty());
  EXPECT_EQ(b.finish(), (std::vector<int>{1}));
  EXPECT_EQ(gate.peak(), 90u);
  // The other run goes on admitting; the cancelled one admits nothing more.
  EXPECT_TRUE(gate.enter(10, &cancel_b));
  EXPECT_FALSE(gate.enter(10, &cancel_a));
}

TEST(MemoryGate, RunsUnderWayShareOneGateAndTheNextRunMeasuresAgain) {
  int measured = 0;
  auto measure = [&] {
    ++measured;
    return uint64_t{8} << 30;
  };
  std::shared_ptr<MemoryGate> first = shared_run_gate(measure);
  std::shared_ptr<MemoryGate> second = shared_run_gate(measure);
  EXPECT_EQ(first, second);
  EXPECT_EQ(measured, 1);
  EXPECT_EQ(first->budget(), uint64_t{4} << 30);
  first.reset();
  second.reset();
  std::shared_ptr<MemoryGate> later = shared_run_gate(measure);
  EXPECT_EQ(measured, 2);
}

// A running parse grows within the budget without waiting, past those who
// wait to enter (it gives all back when it ends), and is refused, not held,
// where the budget is spent.
TEST(MemoryGate, ARunningShareGrowsOnlyWithinTheBudgetAndNeverWaits) {
  MemoryGate gate(100);
  GateShare running(gate);
  ASSERT_TRUE(running.enter(40, nullptr));
  Callers c{gate};
  c.ask(0, 70);  // waits: 110 would pass the budget
  EXPECT_TRUE(running.grow(20));
  EXPECT_EQ(running.held(), 60u);
  EXPECT_FALSE(running.grow(41));
  EXPECT_EQ(running.held(), 60u);
  EXPECT_EQ(gate.refusals(), 1u);
  EXPECT_TRUE(running.grow(40));
  EXPECT_EQ(c.count(), 0u);
  // Giving the share back, all it grew to, lets the waiting one in.
  running.release();
  EXPECT_EQ(c.finish(), (std::vector<int>{0}));
  EXPECT_EQ(gate.peak(), 100u);
  // Entering again gives back what was held first.
  ASSERT_TRUE(running.enter(30, nullptr));
  ASSERT_TRUE(running.enter(100, nullptr));
  EXPECT_EQ(running.held(), 100u);
}

// A share entered ahead holds its whole amount of the gate from the start,
// so its growth up to it asks nothing of the gate (and so is never refused
// beside others), while `held` tells how far it grew; past it, it asks.
TEST(MemoryGate, AShareEnteredAheadGrowsWithinWhatItHoldsAndTellsHowFar) {
  MemoryGate gate(100);
  GateShare ahead(gate);
  ASSERT_TRUE(ahead.enter_ahead(80, 10, nullptr));
  EXPECT_EQ(ahead.held(), 10u);
  GateShare other(gate);
  ASSERT_TRUE(other.enter(20, nullptr));  // fits beside the whole 80
  EXPECT_TRUE(ahead.grow(60));
  EXPECT_EQ(ahead.held(), 70u);
  EXPECT_EQ(gate.refusals(), 0u);
  EXPECT_EQ(gate.peak(), 100u);  // the growth took nothing more from the gate
  EXPECT_FALSE(ahead.grow(11));  // 81: one more than it holds, and the gate is full
  EXPECT_EQ(ahead.held(), 70u);
  other.release();
  EXPECT_TRUE(ahead.grow(20));  // 90: ten more from the gate
  EXPECT_EQ(ahead.held(), 90u);
  EXPECT_EQ(gate.peak(), 100u);
  ahead.release();
  ASSERT_TRUE(other.enter(100, nullptr));  // everything was given back
}

TEST(MemoryGate, TheRunTakesHalfTheRoomAndNeverNothing) {
  EXPECT_EQ(run_memory_budget(uint64_t{8} << 30), uint64_t{4} << 30);
  EXPECT_EQ(run_memory_budget(0), uint64_t{64} << 20);
}

}  // namespace
}  // namespace vux
