#include "driver/host.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "../walk/temp_tree.h"
#include "driver/process.h"

namespace vux {
namespace {

// The CPUs the calling thread may run on.
std::vector<int> allowed_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  return cpus;
}

TEST(Host, WorkerCount) {
  uint64_t online = std::min<uint64_t>(static_cast<uint64_t>(sysconf(_SC_NPROCESSORS_ONLN)), allowed_cpus().size());
  EXPECT_EQ(worker_count_for(1), 1u);
  EXPECT_EQ(worker_count_for(2 * online), 2 * online);
  // Past twice the CPUs, workers would only wait for one.
  EXPECT_EQ(worker_count_for(2 * online + 1), 2 * online);
  EXPECT_EQ(worker_count_for(100000), 2 * online);
  EXPECT_EQ(worker_count_for(UINT64_MAX), 2 * online);
  uint64_t automatic = worker_count_for(0);
  EXPECT_GE(automatic, 1u);
  EXPECT_LE(automatic, std::max<uint64_t>(1, std::min<uint64_t>(online / 2, 8)));
  uint64_t physical = physical_cpu_count();
  EXPECT_GE(physical, 1u);
  EXPECT_LE(physical, online);
}

TEST(Host, UsableCpusAreTheOnlineOnesTheAffinityAllows) {
  struct Case {
    uint64_t online, affinity, expected;
  } cases[] = {{8, 8, 8}, {8, 4, 4}, {8, 0, 8}, {4, 16, 4}, {1, 1, 1}, {0, 0, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(usable_cpu_count(c.online, c.affinity), c.expected) << c.online << " online, " << c.affinity;
}

// A process pinned to fewer CPUs than the machine has (`taskset`, a
// container's cpuset) counts only those, for the bound and the automatic count.
TEST(Host, WorkerCountReadsTheAffinity) {
  std::vector<int> cpus = allowed_cpus();
  ASSERT_FALSE(cpus.empty());
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  // The bound moves with the mask: one CPU, then two where the machine has them.
  std::vector<size_t> sizes = {1};
  if (cpus.size() >= 2) sizes.push_back(2);
  for (size_t n : sizes) {
    cpu_set_t pinned;
    CPU_ZERO(&pinned);
    for (size_t i = 0; i < n; ++i) CPU_SET(cpus[i], &pinned);
    ASSERT_EQ(sched_setaffinity(0, sizeof pinned, &pinned), 0);
    EXPECT_EQ(worker_count_for(5000), 2 * n) << n;
    EXPECT_EQ(worker_count_for(0), 1u) << n;
    EXPECT_LE(physical_cpu_count(), n);
    EXPECT_GE(physical_cpu_count(), 1u);
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  // The control: the whole mask again gives the machine's count.
  EXPECT_EQ(worker_count_for(5000), 2 * std::min<uint64_t>(cpus.size(), sysconf(_SC_NPROCESSORS_ONLN)));
}

// Each worker takes its stack and two allocators' reservations (104 MiB)
// of the address space, and the workers a quarter of the room at most.
TEST(Host, FewerWorkersWhenTheAddressSpaceIsShort) {
  constexpr uint64_t MiB = uint64_t{1} << 20;
  struct Case {
    uint64_t workers, room, expected;
  } cases[] = {
      {8, 64 * 1024 * MiB, 8},  // room for all
      {8, 32 * 104 * MiB, 8},   // just room for all
      {8, 32 * 104 * MiB - 1, 7},
      {8, 1024 * MiB, 2},
      {8, 100 * MiB, 1},  // never none
      {8, 0, 1},
      {0, 1024 * MiB, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(workers_for_address_room(c.workers, c.room), c.expected) << c.workers << " in " << c.room;
}

TEST(Host, ErrorsAndPanicsComeBackAsValues) {
  AnalyzeOptions o;  // no paths
  HostFailure failure = HostFailure::SpawnFailed;
  auto r = spawn_analysis_host(o, &failure);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "no input paths given");
  EXPECT_EQ(failure, HostFailure::None);

  o.paths = {"/definitely/not/here"};
  r = spawn_analysis_host(o);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "input path does not exist: /definitely/not/here");
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

TEST(Host, AWatchThatAsksToCancelStopsTheRunPromptly) {
  // Each file stalls its parse for seconds and there are more of them than
  // workers: only a cancellation that reaches running parses and the files
  // still waiting ends this quickly.
  testing::TempTree tree;
  for (int i = 0; i < 6; ++i) tree.write("t" + std::to_string(i) + ".fs", std::string(50000, '('));
  tree.write("ok.py", "def f():\n    g()\n");
  AnalyzeOptions o;
  o.paths = {tree.root()};
  o.jobs = 2;

  int calls = 0;
  HostWatch watch;
  watch.interval_ms = 50;
  watch.should_cancel = [&] { return ++calls == 4; };
  HostFailure failure = HostFailure::None;
  auto t0 = std::chrono::steady_clock::now();
  auto r = spawn_analysis_host(o, &failure, &watch);
  double took = seconds_since(t0);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "analysis cancelled");
  EXPECT_EQ(failure, HostFailure::Cancelled);
  EXPECT_EQ(calls, 4);  // never asked again once it said yes
  EXPECT_LT(took, 60.0);  // a hang guard: the small run is stopped, not waited for

  // A watch that throws: the run is stopped and ended before the exception
  // comes through.
  watch.should_cancel = [] () -> bool { throw std::runtime_error("watch failed"); };
  t0 = std::chrono::steady_clock::now();
  EXPECT_THROW(spawn_analysis_host(o, nullptr, &watch), std::runtime_error);
  EXPECT_LT(seconds_since(t0), 60.0);  // a hang guard
}

TEST(Host, AWatchThatNeverCancelsChangesNothing) {
  testing::TempTree tree;
  tree.write("a.py", "def f():\n    g()\n\ndef g():\n    pass\n");
  AnalyzeOptions o;
  o.paths = {tree.root()};
  o.jobs = 2;
  auto plain = spawn_analysis_host(o);
  ASSERT_TRUE(plain.has_value()) << plain.error().message();
  HostWatch watch;
  watch.interval_ms = 1;
  watch.should_cancel = [] { return false; };
  HostFailure failure = HostFailure::SpawnFailed;
  auto watched = spawn_analysis_host(o, &failure, &watch);
  ASSERT_TRUE(watched.has_value()) << watched.error().message();
  EXPECT_EQ(failure, HostFailure::None);
  EXPECT_EQ(watched->graph.callables.size(), plain->graph.callables.size());
  EXPECT_EQ(watched->graph.edges.size(), plain->graph.edges.size());
}

TEST(Host, TheWatchSeesTheRunsProgress) {
  testing::TempTree tree;
  for (int i = 0; i < 5; ++i) tree.write("m" + std::to_string(i) + ".py", "def f():\n    pass\n");
  tree.write("notes.txt", "not source");
  AnalyzeOptions o;
  o.paths = {tree.root()};
  o.jobs = 2;
  RunProgress progress;
  uint64_t last_done = 0, last_found = 0;
  bool monotone = true;
  HostWatch watch;
  watch.interval_ms = 1;
  watch.progress = &progress;
  watch.should_cancel = [&] {
    uint64_t found = progress.files_found.load(), done = progress.files_done.load();
    monotone = monotone && found >= last_found && done >= last_done;
    last_found = found;
    last_done = done;
    return false;
  };
  auto r = spawn_analysis_host(o, nullptr, &watch);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_TRUE(monotone);
  // Every file the walk handed over was counted, and counted done, the
  // one that no language takes included.
  EXPECT_EQ(progress.files_found.load(), 6u);
  EXPECT_EQ(progress.files_done.load(), 6u);
  EXPECT_STREQ(progress.stage.load(), "select");
}

TEST(Process, RunsWithAnArgumentVectorAndDrainsBothStreams) {
  auto r = run_process({"sh", "-c", "printf out; printf err >&2; exit 3"});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->out, "out");
  EXPECT_EQ(r->err, "err");
  EXPECT_EQ(r->exit_status, 3);

  // Arguments are never reinterpreted by a shell.
  auto echo = run_process({"echo", "$HOME;", "`x`"});
  ASSERT_TRUE(echo.has_value());
  EXPECT_EQ(echo->out, "$HOME; `x`\n");

  // A large output on both streams does not dead-lock the child.
  auto big = run_process({"sh", "-c", "head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2"});
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(big->out.size(), 300000u);
  EXPECT_EQ(big->err.size(), 300000u);

  ::setenv("VUX_TEST_DROPPED", "1", 1);
  auto env = run_process({"sh", "-c", "printf \"${VUX_TEST_DROPPED:-gone}\""}, {"VUX_TEST_DROPPED"});
  ASSERT_TRUE(env.has_value());
  EXPECT_EQ(env->out, "gone");

  std::string why;
  EXPECT_FALSE(run_process({"no-such-program-vux"}, {}, &why).has_value());
  EXPECT_FALSE(why.empty());
}

}  // namespace
}  // namespace vux

namespace vux {
namespace {

TEST(Host, SysctlOutputParsing) {
  struct Case {
    const char* text;
    std::optional<uint64_t> value;
  } cases[] = {
      {"8\n", 8}, {" 12 \n", 12}, {"+6", 6}, {"0", 0}, {"-4", std::nullopt}, {"", std::nullopt},
      {"eight", std::nullopt}, {"8 cores", std::nullopt}, {"+", std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_cpu_count_text(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace vux
