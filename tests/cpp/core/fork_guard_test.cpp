#include "core/fork_guard.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vux {
namespace {

using namespace std::chrono_literals;

// How a forked child ended: its exit code, or -1 when it waited past its
// alarm (it hung) or died otherwise.
int child_outcome(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -2;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}

// Forks once `started` is set, while `worker` (already running) is still
// inside what it does; the child runs `in_child` under an alarm, the way
// out of a wait that would never end.
template <class InChild>
int fork_while(std::atomic<bool>& started, InChild in_child) {
  while (!started) std::this_thread::yield();
  const pid_t child = fork();
  if (child == 0) {
    alarm(10);
    _exit(in_child());
  }
  return child_outcome(child);
}

// A table another thread is building when the process forks: the fork
// waits for it, and the child finds it whole without waiting for the
// thread it does not have. Alongside, a static initialised in a function
// while the fork comes leaves the child waiting for good: the way this
// would fail without the guard.
TEST(ForkGuard, AChildForkedWhileATableIsBuiltFindsItWhole) {
  struct Case {
    const char* name;
    bool guarded;
  };
  for (Case c : {Case{"built under the lock", true}, Case{"plain static", false}}) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> started{false};
    // Fresh tables per case: a lambda type of its own per instantiation.
    auto slow = [&] {
      started = true;
      std::this_thread::sleep_for(200ms);
      return std::vector<int>{1, 2, 3};
    };
    if (c.guarded) {
      static BuiltOnce<const std::vector<int>> table;
      std::thread builder([&] { (void)table.get(slow); });
      int outcome = fork_while(started, [&] { return table.get([] { return std::vector<int>{}; }).size() == 3 ? 0 : 1; });
      builder.join();
      EXPECT_EQ(outcome, 0);
    } else {
      auto plain = [&]() -> const std::vector<int>& {
        static const std::vector<int> table = slow();
        return table;
      };
      std::thread builder([&] { (void)plain(); });
      int outcome = fork_while(started, [&] { return plain().size() == 3 ? 0 : 1; });
      builder.join();
      EXPECT_EQ(outcome, -1) << "the control should have hung: the test would not see the fault";
    }
  }
}

// The lock itself: held by another thread at the fork (a table being
// looked up), it is free in the child; held by the thread that forks, the
// child (that thread's copy) still holds it and may take it again.
TEST(ForkGuard, TheLockIsUsableInTheChildWhoeverHeldItAtTheFork) {
  {
    std::atomic<bool> held{false};
    std::thread holder([&] {
      ProcessTableLock lock;
      held = true;
      std::this_thread::sleep_for(200ms);
    });
    int outcome = fork_while(held, [] {
      ProcessTableLock lock;
      return 0;
    });
    holder.join();
    EXPECT_EQ(outcome, 0);
  }
  {
    std::atomic<bool> held{true};
    ProcessTableLock lock;
    int outcome = fork_while(held, [] {
      static BuiltOnce<const std::string> inner;
      ProcessTableLock again;
      return inner.get([] { return std::string("made"); }) == "made" ? 0 : 1;
    });
    EXPECT_EQ(outcome, 0);
  }
}

// A table whose making needs another table takes the lock again on the
// same thread; a table whose making throws is tried again next time.
TEST(ForkGuard, TablesNestAndAFailedMakingIsTriedAgain) {
  static BuiltOnce<const int> inner;
  static BuiltOnce<const int> outer;
  EXPECT_EQ(outer.get([] { return inner.get([] { return 20; }) + 1; }), 21);
  EXPECT_EQ(*inner.if_built(), 20);

  static BuiltOnce<const int> flaky;
  int calls = 0;
  EXPECT_THROW(flaky.get([&]() -> int { ++calls; throw std::runtime_error("no room"); }), std::runtime_error);
  EXPECT_EQ(flaky.if_built(), nullptr);
  EXPECT_EQ(flaky.get([&] { ++calls; return 7; }), 7);
  EXPECT_EQ(flaky.get([&] { ++calls; return 8; }), 7);
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace vux
