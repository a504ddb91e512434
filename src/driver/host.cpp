#include "driver/host.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <fstream>
#include <new>
#include <set>
#include <string>
#include <utility>

#include "core/facts.h"
#include "core/ids.h"
#include "core/memory_room.h"
#include "core/profile.h"
#include "driver/memory_gate.h"
#include "driver/pool.h"
#include "driver/process.h"
#include "driver/replay.h"
#include "driver/run.h"

namespace vux {

namespace {

constexpr size_t kHostStackBytes = 134'217'728;  // 128 MiB

uint64_t online_cpus() {
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<uint64_t>(n) : 1;
}

}  // namespace

std::optional<uint64_t> parse_cpu_count_text(std::string_view text) {
  std::string cleaned = utf8_lossy(text);
  std::string_view t = trim_unicode(cleaned);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(v, uint64_t{10}, &v) ||
        __builtin_add_overflow(v, static_cast<uint64_t>(c - '0'), &v))
      return std::nullopt;
  }
  return v;
}

namespace {

// Where `sysctl` has no hw.physicalcpu (Linux), the kernel's CPU topology
// gives the same figure: distinct (package, core) pairs of online CPUs.
std::optional<uint64_t> linux_physical_cores() {
  std::set<std::pair<std::string, std::string>> cores;
  for (uint64_t cpu = 0; cpu < 4096; ++cpu) {
    std::string base = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
    std::ifstream core(base + "core_id"), package(base + "physical_package_id");
    if (!core || !package) {
      if (cpu > 0 && ::access(("/sys/devices/system/cpu/cpu" + std::to_string(cpu)).c_str(), F_OK) != 0)
        break;
      continue;
    }
    std::string c, p;
    std::getline(core, c);
    std::getline(package, p);
    cores.emplace(p, c);
  }
  if (cores.empty()) return std::nullopt;
  return cores.size();
}

// "vux: only 3 of 8 worker threads could be started (Resource temporarily
// unavailable); the run went on with 3".
NoticeEntry short_pool_notice(const WorkerPool& pool) {
  return NoticeEntry::of_text("vux: only " + std::to_string(pool.size()) + " of " + std::to_string(pool.requested()) +
                              " worker threads could be started (" + pool.refusal() + "); the run went on with " +
                              std::to_string(pool.size()) + "\n");
}

Expected<AnalysisOutput> run_in_worker_pool(const AnalyzeOptions& options, const std::atomic<bool>* cancel,
                                            RunProgress* progress) {
  if (options.from_graph) return replay_graph(options);
  uint64_t workers = worker_count_for(options.jobs);
  // The room is measured before the workers' stacks take their share of the
  // address space, and once for all the runs under way.
  std::shared_ptr<MemoryGate> gate = shared_run_gate(process_memory_room);
  auto pool = WorkerPool::build(workers);
  if (!pool) return std::move(pool).error();
  std::optional<Expected<AnalysisOutput>> result;
  uint64_t jobs = (*pool)->size();
  (*pool)->run([&] { result.emplace(run_analysis(options, jobs, cancel, progress, gate)); });
  if (*result && (*pool)->size() < (*pool)->requested())
    (*result)->notices.insert((*result)->notices.begin(), short_pool_notice(**pool));
  {
    // The workers are told to stop; they exit, and are joined, while the
    // result goes back to the caller. The next pool waits for them.
    PhaseSpan span = phase_span("run::pool-teardown");
    pool->reset();
  }
  return std::move(*result);
}

struct HostCall {
  const AnalyzeOptions* options = nullptr;
  RunProgress* progress = nullptr;
  std::optional<Expected<AnalysisOutput>> result;
  bool panicked = false;
  bool out_of_memory = false;
  std::atomic<bool> cancel{false};
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;  // guarded by mu
};

void* analysis_host_main(void* arg) {
  auto* call = static_cast<HostCall*>(arg);
  try {
    call->result.emplace(run_in_worker_pool(*call->options, &call->cancel, call->progress));
  } catch (const std::bad_alloc&) {
    call->out_of_memory = true;
  } catch (...) {
    call->panicked = true;
  }
  std::lock_guard lock(call->mu);
  call->done = true;
  call->cv.notify_all();
  return nullptr;
}

// Waits for the host to finish, calling the watch between waits until it
// asks for cancellation.
void watch_until_done(HostCall& call, const HostWatch& watch) {
  auto interval = std::chrono::milliseconds(std::max<uint32_t>(1, watch.interval_ms));
  bool asked = false;
  std::unique_lock lock(call.mu);
  while (!call.cv.wait_for(lock, interval, [&] { return call.done; })) {
    if (asked || !watch.should_cancel) continue;
    lock.unlock();
    try {
      asked = watch.should_cancel();
    } catch (...) {
      // The host still runs and reads `call`: stop it and wait before the
      // exception may leave this frame.
      call.cancel.store(true, std::memory_order_relaxed);
      lock.lock();
      call.cv.wait(lock, [&] { return call.done; });
      throw;
    }
    if (asked) call.cancel.store(true, std::memory_order_relaxed);
    lock.lock();
  }
}

}  // namespace

uint64_t physical_cpu_count() {
  uint64_t online = online_cpus();
  std::optional<uint64_t> physical;
  if (auto r = run_process({"sysctl", "-n", "hw.physicalcpu"})) physical = parse_cpu_count_text(r->out);
  if (!physical) physical = linux_physical_cores();
  if (!physical) return online;
  uint64_t n = std::min(online, *physical);
  return n == 0 ? 1 : n;
}

uint64_t worker_count_for(uint64_t jobs) {
  if (jobs != 0) return std::min(jobs, kMaxWorkers);
  uint64_t l = std::min(online_cpus(), physical_cpu_count());
  uint64_t cap = l < 32 ? 8 : 32;
  uint64_t n = std::min(l / 2, cap);
  return n == 0 ? 1 : n;
}

Expected<AnalysisOutput> spawn_analysis_host(const AnalyzeOptions& options, HostFailure* failure,
                                             const HostWatch* watch) {
  if (failure) *failure = HostFailure::None;
  HostCall call;
  call.options = &options;
  if (watch) call.progress = watch->progress;
  // The threads of an earlier run may still be ending: their stacks would
  // take the address space this run's need.
  WorkerPool::wait_for_released();
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kHostStackBytes);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, &analysis_host_main, &call);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    if (failure) *failure = HostFailure::SpawnFailed;
    return Error(std::strerror(rc)).context("spawning the analysis host thread");
  }
  pthread_setname_np(thread, "vux-analyze");
  if (watch) {
    try {
      watch_until_done(call, *watch);
    } catch (...) {
      pthread_join(thread, nullptr);
      throw;
    }
  }
  pthread_join(thread, nullptr);
  if (call.cancel.load()) {
    if (failure) *failure = HostFailure::Cancelled;
    return Error("analysis cancelled");
  }
  if (call.out_of_memory) {
    if (failure) *failure = HostFailure::OutOfMemory;
    return Error("analysis ran out of memory");
  }
  if (call.panicked || !call.result) return Error("analysis thread panicked");
  return std::move(*call.result);
}

}  // namespace vux
