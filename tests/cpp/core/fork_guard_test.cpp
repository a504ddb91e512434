#include "core/fork_guard.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace vux {
namespace {

// A process forked while another thread holds a guarded mutex gets it
// free: fork waits for the holder. An unguarded one stays held in the
// child, by a thread the child does not have.
TEST(ForkGuard, AForkedChildFindsAGuardedMutexFree) {
  static std::mutex guarded_mutex, plain_mutex;
  guard_across_fork(guarded_mutex);
  for (std::mutex* m : {&guarded_mutex, &plain_mutex}) {
    const bool guarded = m == &guarded_mutex;
    SCOPED_TRACE(guarded ? "guarded" : "plain");
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
      std::lock_guard lock(*m);
      held = true;
      // Let go once the fork has begun (or, for the plain mutex, is over):
      // the way out should no fork wait for it.
      for (int i = 0; i < 2000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!held) std::this_thread::yield();
    std::thread releaser;
    if (guarded)
      releaser = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release = true;
      });
    const pid_t child = fork();
    if (child == 0) _exit(m->try_lock() ? 0 : 1);
    release = true;
    holder.join();
    if (releaser.joinable()) releaser.join();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), guarded ? 0 : 1);
  }
}

}  // namespace
}  // namespace vux
