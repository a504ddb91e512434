#include "driver/pool.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "../eventually.h"
#include "core/error.h"

namespace vux {
namespace {

TEST(WorkerPool, MapKeepsInputOrderWhateverTheScheduling) {
  for (uint64_t workers : {1u, 4u}) {
    auto pool = WorkerPool::build(workers);
    ASSERT_TRUE(pool.has_value());
    EXPECT_EQ((*pool)->size(), workers);
    std::vector<int> out;
    (*pool)->run([&] {
      std::vector<int> in(1000);
      for (int i = 0; i < 1000; ++i) in[i] = i;
      out = parallel_map(in, [](int v) {
        if (v % 7 == 0) std::this_thread::yield();
        return v * 2;
      });
    });
    ASSERT_EQ(out.size(), 1000u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(out[i], 2 * i);
  }
}

TEST(WorkerPool, NestedLoopsFinishOnASingleWorker) {
  auto pool = WorkerPool::build(1);
  ASSERT_TRUE(pool.has_value());
  std::atomic<int> count{0};
  (*pool)->run([&] {
    parallel_for(8, [&](size_t) { parallel_for(8, [&](size_t) { ++count; }); });
  });
  EXPECT_EQ(count.load(), 64);
}

TEST(WorkerPool, TasksRunOnTheWorkersWithLargeStacks) {
  auto pool = WorkerPool::build(3);
  ASSERT_TRUE(pool.has_value());
  std::mutex mu;
  std::set<std::thread::id> seen;
  size_t stack = 0;
  (*pool)->run([&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    // Each task waits until a second thread has taken one, so that a worker
    // scheduled first cannot take the whole loop before the others start.
    std::atomic<bool> two{false};
    parallel_for(300, [&](size_t) {
      {
        std::lock_guard lock(mu);
        seen.insert(std::this_thread::get_id());
        if (seen.size() > 1) two = true;
      }
      // The way out, taken once: a loop that only one worker takes fails below.
      if (!testing::eventually([&] { return two.load(); })) two = true;
    });
  });
  EXPECT_GE(stack, kWorkerStackBytes);
  EXPECT_GT(seen.size(), 1u) << "hang guard: ten seconds passed with one worker taking tasks";
  EXPECT_EQ(seen.count(std::this_thread::get_id()), 0u);  // the caller only waits
}

TEST(WorkerPool, APanicInATaskReachesTheCallerAfterTheLoopStops) {
  auto pool = WorkerPool::build(4);
  ASSERT_TRUE(pool.has_value());
  std::atomic<int> ran{0};
  try {
    (*pool)->run([&] {
      parallel_for(100, [&](size_t i) {
        ++ran;
        if (i == 3) panic("boom");
      });
    });
    FAIL() << "expected the panic to propagate";
  } catch (const Panic& p) {
    EXPECT_EQ(p.message, "boom");
  }
  EXPECT_LE(ran.load(), 100);
  // The pool is still usable afterwards.
  int after = 0;
  (*pool)->run([&] { after = 1; });
  EXPECT_EQ(after, 1);
}

struct Fed {
  size_t size = 0;
  std::atomic<int> runs{0};
};

// Items fed while the loop runs are each handled once; on one worker (or
// outside a pool) nothing runs before `finish`, which then goes by `less`.
TEST(StreamedLoop, HandlesEveryFedItemOnce) {
  for (uint64_t workers : {1u, 4u}) {
    auto pool = WorkerPool::build(workers);
    ASSERT_TRUE(pool.has_value());
    std::deque<Fed> items;
    std::mutex mu;
    std::vector<size_t> order;
    size_t ran_before_finish = 0;
    (*pool)->run([&] {
      StreamedLoop<Fed> loop([&](Fed& f) {
        ++f.runs;
        std::lock_guard lock(mu);
        order.push_back(f.size);
      });
      for (size_t i = 0; i < 200; ++i) {
        Fed& f = items.emplace_back();
        f.size = i % 10;
        loop.feed(&f);
        if (workers > 1 && i == 49) {
          // Wait until the helpers have taken a fed item while feeding goes
          // on: a loaded machine can take a while to schedule them. Past the
          // way out (ten seconds) the check below fails.
          (void)testing::eventually([&] {
            std::lock_guard lock(mu);
            return !order.empty();
          });
        }
      }
      {
        std::lock_guard lock(mu);
        ran_before_finish = order.size();
      }
      loop.finish([](const Fed& a, const Fed& b) { return a.size > b.size; });
    });
    for (const Fed& f : items) EXPECT_EQ(f.runs.load(), 1);
    ASSERT_EQ(order.size(), 200u);
    if (workers == 1) {
      EXPECT_EQ(ran_before_finish, 0u);
      EXPECT_TRUE(std::is_sorted(order.begin(), order.end(), std::greater<>()));
    } else {
      // The helpers started during the feeding.
      EXPECT_GT(ran_before_finish, 0u) << "hang guard: no helper took an item in ten seconds";
    }
  }
  std::deque<Fed> inline_items(3);
  StreamedLoop<Fed> loop([](Fed& f) { ++f.runs; });
  for (Fed& f : inline_items) loop.feed(&f);
  loop.finish([](const Fed&, const Fed&) { return false; });
  for (const Fed& f : inline_items) EXPECT_EQ(f.runs.load(), 1);
}

TEST(StreamedLoop, APanicReachesFinishAndAnAbandonedLoopWaitsForRunningItems) {
  auto pool = WorkerPool::build(4);
  ASSERT_TRUE(pool.has_value());
  std::deque<Fed> items(50);
  EXPECT_THROW((*pool)->run([&] {
    StreamedLoop<Fed> loop([](Fed& f) {
      if (f.size == 7) panic("boom");
      ++f.runs;
    });
    for (size_t i = 0; i < items.size(); ++i) {
      items[i].size = i;
      loop.feed(&items[i]);
    }
    loop.finish([](const Fed&, const Fed&) { return false; });
  }),
               Panic);

  // Leaving the loop without finishing: whatever started has ended by the
  // time the destructor returns.
  std::atomic<int> running{0}, after{-1};
  std::deque<Fed> slow(8);
  (*pool)->run([&] {
    {
      StreamedLoop<Fed> loop([&](Fed&) {
        ++running;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        --running;
      });
      for (Fed& f : slow) loop.feed(&f);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    after = running.load();
  });
  EXPECT_EQ(after.load(), 0);
}

TEST(StreamedLoop, AFeederThreadClosesOrAbortsWhileTheWorkerJoinsIn) {
  for (bool abort_midway : {false, true}) {
    SCOPED_TRACE(abort_midway ? "aborted" : "closed");
    auto pool = WorkerPool::build(3);
    ASSERT_TRUE(pool.has_value());
    std::deque<Fed> items;
    (*pool)->run([&] {
      StreamedLoop<Fed> loop([](Fed& f) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        ++f.runs;
      });
      std::thread feeder([&] {
        for (size_t i = 0; i < 100; ++i) {
          Fed& f = items.emplace_back();
          f.size = i;
          loop.feed(&f);
        }
        if (abort_midway) loop.abort();
        else loop.close([](const Fed& a, const Fed& b) { return a.size > b.size; });
      });
      loop.join();
      feeder.join();
    });
    size_t ran = 0;
    for (const Fed& f : items) {
      EXPECT_LE(f.runs.load(), 1);
      ran += f.runs.load();
    }
    if (!abort_midway) {
      EXPECT_EQ(ran, items.size());
    }
  }
}

TEST(BackgroundTasks, EveryTaskRunsOnceAndWaitNeverWaitsOnItself) {
  for (uint64_t workers : {1u, 4u}) {
    SCOPED_TRACE(workers);
    auto pool = WorkerPool::build(workers);
    ASSERT_TRUE(pool.has_value());
    std::vector<std::atomic<int>> runs(40);
    (*pool)->run([&] {
      std::vector<std::function<void()>> tasks;
      for (size_t i = 0; i < runs.size(); ++i)
        tasks.push_back([&runs, i] {
          std::this_thread::sleep_for(std::chrono::microseconds(100));
          ++runs[i];
        });
      BackgroundTasks background(std::move(tasks));
      // The caller goes on with loops of its own meanwhile.
      std::atomic<int> looped{0};
      parallel_for(100, [&](size_t) { ++looped; });
      EXPECT_EQ(looped.load(), 100);
      background.wait();
      for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
    });
  }
  // Outside a pool, wait runs them all.
  int ran = 0;
  BackgroundTasks inline_tasks({[&] { ++ran; }, [&] { ++ran; }});
  EXPECT_EQ(ran, 0);
  inline_tasks.wait();
  EXPECT_EQ(ran, 2);
}

// Background work is what idle workers do: a loop the caller starts while
// it runs gets the other workers after their current task, not after all
// of it.
TEST(BackgroundTasks, ALoopStartedMeanwhileGetsTheOtherWorkersFirst) {
  auto pool = WorkerPool::build(4);
  ASSERT_TRUE(pool.has_value());
  std::set<std::thread::id> loop_threads;
  std::atomic<int> background_done{0};
  (*pool)->run([&] {
    std::vector<std::function<void()>> slow(400, [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ++background_done;
    });
    BackgroundTasks background(std::move(slow));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the workers are busy with it now
    std::mutex mu;
    parallel_for(8, [&](size_t) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::lock_guard lock(mu);
      loop_threads.insert(std::this_thread::get_id());
    });
    // Most of the background work is still to do, and `wait` finishes it
    // on every worker.
    EXPECT_LT(background_done.load(), 400);
    background.wait();
  });
  EXPECT_EQ(background_done.load(), 400);
  EXPECT_GE(loop_threads.size(), 2u);
}

TEST(BackgroundTasks, AFailureReachesWaitAndTheDestructorWaitsForRunningTasks) {
  auto pool = WorkerPool::build(4);
  ASSERT_TRUE(pool.has_value());
  EXPECT_THROW((*pool)->run([&] {
    BackgroundTasks background({[] {}, [] { panic("boom"); }, [] {}});
    background.wait();
  }),
               Panic);

  std::atomic<int> running{0}, after{-1};
  (*pool)->run([&] {
    {
      std::vector<std::function<void()>> slow(6, [&] {
        ++running;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        --running;
      });
      BackgroundTasks background(std::move(slow));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    after = running.load();
  });
  EXPECT_EQ(after.load(), 0);
}

size_t thread_count() {
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++n;
  }
  return n;
}

TEST(WorkerPool, LettingGoDoesNotWaitForTheWorkersButLosesNoQueuedWork) {
  auto pool = WorkerPool::build(2);
  ASSERT_TRUE(pool.has_value());
  // The queued work holds on until it is let go after the reset: a reset
  // that waited for it would find it unfinished only after the work's own
  // way out (a minute), and the work would be finished by then.
  auto finished = std::make_shared<std::atomic<bool>>(false);
  auto release = std::make_shared<std::atomic<bool>>(false);
  (*pool)->run([&] {
    (*pool)->post_background([finished, release] {
      auto way_out = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!release->load() && std::chrono::steady_clock::now() < way_out)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      finished->store(true);
    });
  });
  pool->reset();
  EXPECT_FALSE(finished->load());
  release->store(true);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!finished->load() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(finished->load());
}

TEST(WorkerPool, PoolsLetGoOfLeaveNoThreadBehind) {
  const size_t before = thread_count();
  for (int round = 0; round < 20; ++round) {
    auto pool = WorkerPool::build(4);
    ASSERT_TRUE(pool.has_value());
    std::atomic<int> count{0};
    (*pool)->run([&] { parallel_for(64, [&](size_t) { ++count; }); });
    EXPECT_EQ(count.load(), 64);
  }
  // The workers, and the threads that join them, end on their own.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (thread_count() > before && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_LE(thread_count(), before);
}

TEST(WorkerPool, AChildForkedWhileWorkersExitEndsNormally) {
  // The child has none of the parent's threads: its exit must not wait for
  // the ones that join the parent's workers.
  auto pool = WorkerPool::build(4);
  ASSERT_TRUE(pool.has_value());
  (*pool)->run([&] {
    (*pool)->post_background([] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
  });
  pool->reset();
  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    int ran = 0;
    {
      auto again = WorkerPool::build(2);
      if (again) (*again)->run([&] { ran = 1; });
    }
    std::exit(ran == 1 ? 0 : 3);  // runs the exit-time joins
  }
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  pid_t done = 0;
  while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (done == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the child hung at exit";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// In a child whose address space holds the stacks of a few workers only:
// the pool runs with those, and says how many it asked for.
TEST(WorkerPool, APoolRefusedSomeThreadsRunsWithThoseItGot) {
  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    statm >> pages;
    rlimit rl{};
    getrlimit(RLIMIT_AS, &rl);
    rl.rlim_cur =
        pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) + 3 * kWorkerStackBytes + kWorkerStackBytes / 2;
    if (setrlimit(RLIMIT_AS, &rl) != 0) std::_Exit(2);
    auto pool = WorkerPool::build(8);
    if (!pool) std::_Exit(3);
    // The workers start as the loop's items wait for them; each item waits
    // a little, so that the loop asks for every worker.
    std::atomic<int> count{0};
    (*pool)->run([&] {
      parallel_for(64, [&](size_t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ++count;
      });
    });
    const size_t got = (*pool)->size();
    if (got == 0 || got >= 8 || (*pool)->started() != got || (*pool)->requested() != 8 ||
        (*pool)->refusal().empty())
      std::_Exit(4);
    std::_Exit(count.load() == 64 ? 0 : 5);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A pool built while the workers of one let go of are still ending waits
// for them, so their stacks never add to the new ones'.
TEST(WorkerPool, TheNextPoolStartsOnceTheWorkersLetGoOfHaveEnded) {
  WorkerPool::wait_for_released();  // those of the tests before
  const size_t before = thread_count();
  auto pool = WorkerPool::build(4);
  ASSERT_TRUE(pool.has_value());
  auto busy_until = std::make_shared<std::atomic<bool>>(true);
  (*pool)->run([&] {
    (*pool)->post_background([busy_until] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      busy_until->store(false);
    });
  });
  pool->reset();
  auto next = WorkerPool::build(2);
  ASSERT_TRUE(next.has_value());
  EXPECT_FALSE(busy_until->load()) << "the next pool started before the old workers ended";
  // A joined thread can stay listed for a moment while the kernel tears it
  // down, so the count is given a little time to settle (far less than the
  // busy worker above would hold on if nobody had waited for it). The new
  // pool has started its first worker only.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (thread_count() != before + 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(thread_count(), before + 1);
}

// Workers start as tasks wait for them, never past the work a run has at
// once: a pool allowed thousands runs a small loop on a handful of threads
// and a streamed loop of one item on two; a large loop gets them all.
TEST(WorkerPool, WorkersStartOnlyAsTheWorkAsksForThem) {
  WorkerPool::wait_for_released();
  const size_t before = thread_count();
  auto pool = WorkerPool::build(5000);
  ASSERT_TRUE(pool.has_value());
  EXPECT_EQ((*pool)->size(), 5000u);
  EXPECT_EQ((*pool)->started(), 1u);
  auto slow = [](size_t) { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
  size_t during = 0;
  (*pool)->run([&] {
    {
      StreamedLoop<int> loop([&](int&) { during = std::max(during, thread_count()); });
      int item = 0;
      loop.feed(&item);
      loop.finish([](const int&, const int&) { return false; });
    }
    EXPECT_LE((*pool)->started(), 2u);
    // Three items: the caller and two helpers, and maybe not the worker
    // still on its way back from the streamed loop.
    parallel_for(3, slow);
  });
  EXPECT_LE(during, before + 2);
  EXPECT_LE((*pool)->started(), 4u);
  // Once the run knows it has one file, its loops start no one more.
  (*pool)->limit_to(1);
  const size_t started = (*pool)->started();
  std::atomic<int> count{0};
  (*pool)->run([&] { parallel_for(8, [&](size_t i) { slow(i), ++count; }); });
  EXPECT_EQ(count.load(), 8);
  EXPECT_EQ((*pool)->started(), started);
  auto wide = WorkerPool::build(4);
  ASSERT_TRUE(wide.has_value());
  (*wide)->run([&] { parallel_for(16, slow); });
  EXPECT_EQ((*wide)->started(), 4u);
}

TEST(WorkerPool, OutsideAPoolLoopsRunInline) {
  EXPECT_EQ(WorkerPool::current(), nullptr);
  std::vector<size_t> order;
  parallel_for(5, [&](size_t i) { order.push_back(i); });
  EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace vux
