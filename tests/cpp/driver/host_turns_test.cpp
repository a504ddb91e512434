// The turns that analyses of one process take for the address space its
// limit leaves. Every wait here has a deadline or a stop: a turn that is
// never given fails its test rather than hanging it.
#include "driver/host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "../eventually.h"

namespace vux {
namespace {

using namespace std::chrono_literals;

constexpr uint64_t MiB = uint64_t{1} << 20;
// A thread's share and a run's least room beside its threads, as the host counts them.
constexpr uint64_t kThread = 104 * MiB;
constexpr uint64_t kLeast = 128 * MiB;

using testing::eventually;

// A stop that gives up after ten seconds: the way out of a turn never given.
struct Deadline {
  std::chrono::steady_clock::time_point end = std::chrono::steady_clock::now() + 10s;
  std::atomic<bool>* also = nullptr;
  bool operator()() const { return std::chrono::steady_clock::now() > end || (also && also->load()); }
};

// One run of a test: its turn taken on a thread of its own, held until told.
struct HeldRun {
  HeldRun(RunTurns& turns, TurnRequest request) : turn(turns, &cancel) {
    thread = std::thread([this, request] {
      outcome = turn.wait(request, Deadline{.also = &quit}, 1ms);
      granted = true;
      while (outcome == RunTurns::Outcome::Granted && !leave && !quit && !cancel)
        std::this_thread::sleep_for(1ms);
      turn.end();
      ended = true;
    });
  }
  ~HeldRun() {
    quit = true;
    thread.join();
  }
  std::atomic<bool> cancel{false}, quit{false}, leave{false}, granted{false}, ended{false};
  RunTurns::Outcome outcome = RunTurns::Outcome::Stopped;
  RunTurns::Turn turn;
  std::thread thread;
};

TEST(RunTurns, WithoutALimitEveryRunGetsWhatItAsksAtOnce) {
  RunTurns turns([] { return std::optional<uint64_t>(); });
  RunTurns::Turn a(turns, nullptr), b(turns, nullptr);
  ASSERT_EQ(a.wait({.workers = 8}, Deadline{}, 1ms), RunTurns::Outcome::Granted);
  ASSERT_EQ(b.wait({.workers = 8}, Deadline{}, 1ms), RunTurns::Outcome::Granted);
  EXPECT_EQ(a.claim().workers, 8u);
  EXPECT_TRUE(a.claim().walk_thread);
  EXPECT_EQ(b.claim().bytes, 0u);
  EXPECT_EQ(turns.running(), 2u);
  EXPECT_TRUE(a.had_rival());
  EXPECT_TRUE(b.had_rival());
}

// A claim is measured against what the runs under way were promised, and
// given back whole when its run ends.
TEST(RunTurns, WhatOneRunIsPromisedTheNextCannotHave) {
  const uint64_t room = 16 * kThread + kLeast;
  RunTurns turns([&] { return std::optional<uint64_t>(room); });
  RunTurns::Turn a(turns, nullptr);
  ASSERT_EQ(a.wait({.workers = 8}, Deadline{}, 1ms), RunTurns::Outcome::Granted);
  // A quarter of the room for workers: 4 of 8.
  EXPECT_EQ(a.claim().workers, 4u);
  EXPECT_EQ(a.claim().bytes, 6 * kThread + kLeast);
  RunTurns::Turn b(turns, nullptr);
  ASSERT_EQ(b.wait({.workers = 8}, Deadline{}, 1ms), RunTurns::Outcome::Granted);
  EXPECT_EQ(b.claim().workers, 2u);  // a quarter of what a left
  a.end();
  b.end();
  // All given back: the next claim sees the whole room again.
  RunTurns::Turn c(turns, nullptr);
  ASSERT_EQ(c.wait({.workers = 8}, Deadline{}, 1ms), RunTurns::Outcome::Granted);
  EXPECT_EQ(c.claim().workers, 4u);
  EXPECT_FALSE(c.had_rival());
}

// Room for less than one run: the first goes alone with its least room, no
// walk thread, and the second waits holding nothing until the first ends.
// Once all wait, one always goes: the line never waits on itself.
TEST(RunTurns, WhenEveryRunWaitsTheFirstGoesAloneWithItsLeastRoom) {
  RunTurns turns([] { return std::optional<uint64_t>(100 * MiB); });
  HeldRun first(turns, {.workers = 8});
  ASSERT_TRUE(eventually([&] { return first.granted.load(); }));
  EXPECT_EQ(first.outcome, RunTurns::Outcome::Granted);
  EXPECT_EQ(first.turn.claim().workers, 1u);
  EXPECT_FALSE(first.turn.claim().walk_thread);
  HeldRun second(turns, {.workers = 8});
  ASSERT_TRUE(eventually([&] { return turns.waiting() == 1; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(second.granted);
  EXPECT_EQ(turns.running(), 1u);
  first.leave = true;
  ASSERT_TRUE(eventually([&] { return second.granted.load(); }));
  EXPECT_EQ(second.outcome, RunTurns::Outcome::Granted);
  EXPECT_EQ(turns.waiting(), 0u);
}

// Many runs at once for the room of about two: every one is given its turn
// and ends, none waits forever, and no more run at once than fit beside
// each other (or one alone).
TEST(RunTurns, ManyRunsUnderACapAllGetTheirTurn) {
  const uint64_t room = 2 * (2 * kThread + kLeast) + 3 * kThread;
  RunTurns turns([&] { return std::optional<uint64_t>(room); });
  constexpr int kRuns = 16, kRounds = 50;
  std::atomic<int> done{0}, at_once{0}, most{0}, stopped{0};
  std::vector<std::thread> threads;
  for (int r = 0; r < kRuns; ++r) {
    threads.emplace_back([&, r] {
      for (int i = 0; i < kRounds; ++i) {
        RunTurns::Turn turn(turns, nullptr);
        TurnRequest request{.workers = 1u + static_cast<uint64_t>((r + i) % 4), .walk = (i % 2) == 0};
        if (turn.wait(request, Deadline{}, 1ms) != RunTurns::Outcome::Granted) {
          ++stopped;
          return;
        }
        int now = ++at_once;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(100us);
        --at_once;
        turn.end();
        ++done;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(stopped.load(), 0) << "hang guard: a run waited ten seconds for its turn";
  EXPECT_EQ(done.load(), kRuns * kRounds);
  EXPECT_GE(most.load(), 1);
  EXPECT_LE(most.load(), 2);
  EXPECT_EQ(turns.running(), 0u);
  EXPECT_EQ(turns.waiting(), 0u);
}

// A run that asked to be alone waits until none is under way, and none
// starts beside it; the run behind it goes once it has ended.
TEST(RunTurns, ARunThatAsksToBeAloneRunsAlone) {
  RunTurns turns([] { return std::optional<uint64_t>(); });
  HeldRun other(turns, {.workers = 1});
  ASSERT_TRUE(eventually([&] { return other.granted.load(); }));
  HeldRun alone(turns, {.workers = 1, .alone = true});
  ASSERT_TRUE(eventually([&] { return turns.waiting() == 1; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(alone.granted);
  other.leave = true;
  ASSERT_TRUE(eventually([&] { return alone.granted.load(); }));
  EXPECT_FALSE(alone.turn.had_rival());
  HeldRun behind(turns, {.workers = 1});
  ASSERT_TRUE(eventually([&] { return turns.waiting() == 1; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(behind.granted);
  alone.leave = true;
  ASSERT_TRUE(eventually([&] { return behind.granted.load(); }));
  behind.leave = true;
}

// A rendering of a finished graph is promised no room and starts no thread,
// even where the limit leaves a run no room at all, but it holds memory
// while it runs: the run beside it has a rival (and so runs again alone if
// it runs short), and it waits while a run that asked to be alone runs,
// as a run that ran short waits for it.
TEST(RunTurns, ARenderingIsARivalOfTheRunsAndWaitsForOneAlone) {
  RunTurns turns([] { return std::optional<uint64_t>(0); });  // no room left at all
  const TurnRequest rendering{.walk = false, .starts_threads = false};
  HeldRun render(turns, rendering);
  ASSERT_TRUE(eventually([&] { return render.granted.load(); }));
  EXPECT_EQ(render.outcome, RunTurns::Outcome::Granted);
  EXPECT_EQ(render.turn.claim().bytes, 0u);
  EXPECT_EQ(render.turn.claim().workers, 0u);
  // The control: a second rendering goes beside it, and the two are rivals.
  HeldRun second(turns, rendering);
  ASSERT_TRUE(eventually([&] { return second.granted.load(); }));
  EXPECT_TRUE(second.turn.had_rival());
  EXPECT_TRUE(render.turn.had_rival());
  second.leave = true;
  ASSERT_TRUE(eventually([&] { return second.ended.load(); }));

  // A run alone waits for the rendering under way.
  HeldRun alone(turns, {.workers = 1, .alone = true});
  ASSERT_TRUE(eventually([&] { return turns.waiting() == 1; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(alone.granted);
  render.leave = true;
  ASSERT_TRUE(eventually([&] { return alone.granted.load(); }));
  EXPECT_EQ(alone.outcome, RunTurns::Outcome::Granted);
  EXPECT_FALSE(alone.turn.had_rival());
  // And a rendering waits while it runs.
  HeldRun later(turns, rendering);
  ASSERT_TRUE(eventually([&] { return turns.waiting() == 1; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(later.granted);
  alone.leave = true;
  ASSERT_TRUE(eventually([&] { return later.granted.load(); }));
  EXPECT_EQ(later.outcome, RunTurns::Outcome::Granted);
  later.leave = true;
}

TEST(RunTurns, AWaitingRunLeavesTheLineWhenStopped) {
  RunTurns turns([] { return std::optional<uint64_t>(0); });
  RunTurns::Turn first(turns, nullptr);
  ASSERT_EQ(first.wait({}, Deadline{}, 1ms), RunTurns::Outcome::Granted);
  RunTurns::Turn second(turns, nullptr);
  int asked = 0;
  EXPECT_EQ(second.wait({}, [&] { return ++asked == 3; }, 1ms), RunTurns::Outcome::Stopped);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(turns.waiting(), 0u);
  // A stop that throws leaves the line too, and the exception comes through.
  EXPECT_THROW(second.wait({}, []() -> bool { throw std::runtime_error("stop failed"); }, 1ms),
               std::runtime_error);
  EXPECT_EQ(turns.waiting(), 0u);
  EXPECT_EQ(turns.running(), 1u);
}

// Closing cancels the runs under way, sends those in line away and returns
// once none is left; afterwards only the closing thread is given a turn.
TEST(RunTurns, ClosingCancelsTheRunsUnderWayAndWaitsForThem) {
  RunTurns turns([] { return std::optional<uint64_t>(100 * MiB); });
  HeldRun under_way(turns, {.workers = 2});
  ASSERT_TRUE(eventually([&] { return under_way.granted.load(); }));
  HeldRun in_line(turns, {.workers = 2});
  ASSERT_TRUE(eventually([&] { return turns.waiting() == 1; }));
  std::thread closer([&] { turns.close(); });
  closer.join();  // returns only once the run under way saw its cancel and gave its turn back
  EXPECT_TRUE(under_way.cancel);
  EXPECT_EQ(turns.running(), 0u);
  // Its thread marks itself ended just after it gives the turn back.
  EXPECT_TRUE(eventually([&] { return under_way.ended.load(); }));
  ASSERT_TRUE(eventually([&] { return in_line.ended.load(); }));
  EXPECT_EQ(in_line.outcome, RunTurns::Outcome::Closed);
  EXPECT_EQ(turns.running(), 0u);
  EXPECT_TRUE(turns.closed());
  RunTurns::Turn late(turns, nullptr);
  EXPECT_EQ(late.wait({}, Deadline{}, 1ms), RunTurns::Outcome::Closed);
  // The control: a turns object not closed gives the same request its turn.
  RunTurns open([] { return std::optional<uint64_t>(100 * MiB); });
  RunTurns::Turn fine(open, nullptr);
  EXPECT_EQ(fine.wait({}, Deadline{}, 1ms), RunTurns::Outcome::Granted);
}

TEST(RunTurns, TheClosingThreadStillRunsWhatItAsks) {
  RunTurns turns([] { return std::optional<uint64_t>(); });
  turns.close();
  RunTurns::Turn own(turns, nullptr);
  EXPECT_EQ(own.wait({}, Deadline{}, 1ms), RunTurns::Outcome::Granted);
}

}  // namespace
}  // namespace vux
