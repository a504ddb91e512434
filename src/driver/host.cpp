#include "driver/host.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <fstream>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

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

// The host replays saved graphs (whose reader stops at a fixed depth) and
// waits for the pool: it needs no more stack than a worker.
constexpr size_t kHostStackBytes = kWorkerStackBytes;

// Workers past this many per CPU only wait for one: `jobs` above it is
// taken as this bound.
constexpr uint64_t kWorkersPerCpu = 2;

// What a thread of the run takes of the address space: its stack, the
// segment of 32 MiB that the allocator reserves for its heap, and the arena
// of 64 MiB that the C library reserves for it when it first touches the
// module's thread-local variables (their blocks come from malloc).
constexpr uint64_t kThreadAddressBytes = kWorkerStackBytes + (uint64_t{32} << 20) + (uint64_t{64} << 20);

// Beside its workers, a run has a host and a walk thread.
constexpr uint64_t kThreadsBesideWorkers = 2;

// Under an address-space limit, an analysis starts only with this much
// room beside its threads' share, or waits for one under way to end.
constexpr uint64_t kLeastRunRoom = uint64_t{128} << 20;

uint64_t online_cpus() {
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<uint64_t>(n) : 1;
}

// The CPUs the calling thread may run on (the process's affinity, which
// every thread inherits), in ascending order; empty when it cannot be read.
std::vector<int> affinity_cpus() {
  // The mask grows until it holds every CPU the kernel knows of.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) return {};
    const size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    if (::sched_getaffinity(0, size, set) == 0) {
      std::vector<int> allowed;
      for (int cpu = 0; cpu < cpus; ++cpu)
        if (CPU_ISSET_S(cpu, size, set)) allowed.push_back(cpu);
      CPU_FREE(set);
      return allowed;
    }
    const int error = errno;
    CPU_FREE(set);
    if (error != EINVAL) return {};
  }
  return {};
}

// The CPUs this process can use: the online ones, no more than its affinity
// allows (a process pinned with `taskset` or by its container).
uint64_t usable_cpus() {
  const std::vector<int> allowed = affinity_cpus();
  return usable_cpu_count(online_cpus(), allowed.size());
}

// The analyses under way in this process. Under an address-space limit
// they take turns: one that finds too little room, or whose threads the
// system refuses, waits for another to end and tries again, rather than
// fail for memory that the others hold for a while.
class Analyses {
 public:
  static Analyses& get() {
    static Analyses* analyses = new Analyses;  // never destroyed: threads may end late
    return *analyses;
  }

  // Counts the caller's analysis as under way while it lives.
  class Turn {
   public:
    Turn() {
      std::lock_guard lock(get().mu_);
      ++get().running_;
    }
    ~Turn() {
      {
        std::lock_guard lock(get().mu_);
        --get().running_;
        ++get().ended_;
      }
      get().cv_.notify_all();
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
  };

  // Under an address-space limit that leaves `room` now: the workers, of
  // `wanted`, that fit in what the analyses under way were not promised
  // yet, with their share promised to the caller (`promised`); 0, with
  // nothing promised, when not even one fits beside the others. Alone, a
  // run gets at least one. What is promised but already mapped counts
  // twice: the turns err on the side of waiting.
  uint64_t claim(uint64_t wanted, uint64_t room, uint64_t* promised) {
    std::lock_guard lock(mu_);
    uint64_t left = room > promised_ ? room - promised_ : 0;
    const uint64_t least = (1 + kThreadsBesideWorkers) * kThreadAddressBytes + kLeastRunRoom;
    if (left < least && running_ > 1) return 0;
    uint64_t workers = workers_for_address_room(wanted, left);
    *promised = (workers + kThreadsBesideWorkers) * kThreadAddressBytes + kLeastRunRoom;
    promised_ += *promised;
    return workers;
  }
  void give_back(uint64_t promised) {
    {
      std::lock_guard lock(mu_);
      promised_ -= std::min(promised_, promised);
    }
    cv_.notify_all();
  }

  // Waits until an analysis other than the caller's ends, asking `stop`
  // between waits. False at once when no other is under way, or once
  // `stop` says so.
  bool wait_for_another(const std::function<bool()>& stop, std::chrono::milliseconds interval) {
    std::unique_lock lock(mu_);
    if (running_ < 2) return false;
    const uint64_t ended = ended_;
    while (!cv_.wait_for(lock, interval, [&] { return ended_ != ended; })) {
      lock.unlock();
      bool stopped = stop && stop();
      lock.lock();
      if (stopped) return false;
    }
    return true;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  size_t running_ = 0;  // guarded by mu_, as is everything below
  uint64_t ended_ = 0;
  uint64_t promised_ = 0;
};

// What `Analyses::claim` promised, given back when the run ends.
struct AddressPromise {
  uint64_t bytes = 0;
  ~AddressPromise() {
    if (bytes != 0) Analyses::get().give_back(bytes);
  }
};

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
// gives the same figure: distinct (package, core) pairs of the CPUs the
// process may use (all online CPUs when its affinity cannot be read).
std::optional<uint64_t> linux_physical_cores() {
  std::vector<int> cpus = affinity_cpus();
  const bool every_cpu = cpus.empty();
  std::set<std::pair<std::string, std::string>> cores;
  for (size_t i = 0; every_cpu ? i < 4096 : i < cpus.size(); ++i) {
    const std::string cpu = std::to_string(every_cpu ? static_cast<int>(i) : cpus[i]);
    std::string base = "/sys/devices/system/cpu/cpu" + cpu + "/topology/";
    std::ifstream core(base + "core_id"), package(base + "physical_package_id");
    if (!core || !package) {
      if (every_cpu && i > 0 && ::access(("/sys/devices/system/cpu/cpu" + cpu).c_str(), F_OK) != 0) break;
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
  return NoticeEntry::of_text("vux: only " + std::to_string(pool.started()) + " of " +
                              std::to_string(pool.requested()) + " worker threads could be started (" + pool.refusal() +
                              "); the run went on with " + std::to_string(pool.started()) + "\n");
}

// "vux: jobs 5000 is more than 8 CPUs can use; the run took at most 16 workers".
NoticeEntry jobs_bound_notice(uint64_t jobs, uint64_t bound) {
  return NoticeEntry::of_text("vux: jobs " + std::to_string(jobs) + " is more than " + std::to_string(usable_cpus()) +
                              " CPUs can use; the run took at most " + std::to_string(bound) + " workers\n");
}

// "vux: the address-space limit leaves room for 3 of 8 workers; the run took 3".
NoticeEntry address_room_notice(uint64_t workers, uint64_t wanted) {
  return NoticeEntry::of_text("vux: the address-space limit leaves room for " + std::to_string(workers) + " of " +
                              std::to_string(wanted) + " workers; the run took " + std::to_string(workers) + "\n");
}

bool is_cancelled(const std::atomic<bool>* cancel) {
  return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

Expected<AnalysisOutput> run_in_worker_pool(const AnalyzeOptions& options, const std::atomic<bool>* cancel,
                                            RunProgress* progress) {
  if (options.from_graph) return replay_graph(options);
  const uint64_t wanted = worker_count_for(options.jobs);
  uint64_t workers = wanted;
  auto stop = [&] { return is_cancelled(cancel); };
  constexpr auto kPoll = std::chrono::milliseconds(20);
  // Under an address-space limit the threads' stacks and heaps take their
  // share of it: a run that finds too little room beside the others waits
  // for one under way to end, then takes as many workers as the room allows.
  AddressPromise promise;
  while (std::optional<uint64_t> room = address_space_room()) {
    workers = Analyses::get().claim(wanted, *room, &promise.bytes);
    if (workers != 0 || !Analyses::get().wait_for_another(stop, kPoll)) break;
  }
  if (workers == 0) workers = 1;
  if (stop()) return Error("analysis cancelled");
  // The room is measured before the threads take their share of the
  // address space (so it is counted here), and once for all the runs under way.
  const uint64_t stacks = (workers + kThreadsBesideWorkers) * kThreadAddressBytes;
  std::shared_ptr<MemoryGate> gate = shared_run_gate([stacks] { return process_memory_room(stacks); });
  auto pool = WorkerPool::build(workers);
  while (!pool && Analyses::get().wait_for_another(stop, kPoll)) pool = WorkerPool::build(workers);
  if (!pool) return std::move(pool).error();
  std::optional<Expected<AnalysisOutput>> result;
  uint64_t jobs = (*pool)->size();
  (*pool)->run([&] { result.emplace(run_analysis(options, jobs, cancel, progress, gate)); });
  if (*result && !(*pool)->refusal().empty())
    (*result)->notices.insert((*result)->notices.begin(), short_pool_notice(**pool));
  if (*result && workers < wanted)
    (*result)->notices.insert((*result)->notices.begin(), address_room_notice(workers, wanted));
  if (*result && options.jobs > wanted)
    (*result)->notices.insert((*result)->notices.begin(), jobs_bound_notice(options.jobs, wanted));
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

uint64_t workers_for_address_room(uint64_t workers, uint64_t room) {
  // A quarter of the room at most: the parses and the graph need the rest.
  return std::clamp<uint64_t>(room / 4 / kThreadAddressBytes, 1, std::max<uint64_t>(workers, 1));
}

std::string thread_refusal_text(int error) {
  std::string text = std::strerror(error);
  if (error == EAGAIN || error == ENOMEM)
    text += " (the process has reached its limit of threads or of address space)";
  return text;
}

uint64_t usable_cpu_count(uint64_t online, uint64_t affinity) {
  const uint64_t n = affinity == 0 ? online : std::min(online, affinity);
  return n == 0 ? 1 : n;
}

uint64_t physical_cpu_count() {
  uint64_t online = usable_cpus();
  std::optional<uint64_t> physical;
  if (auto r = run_process({"sysctl", "-n", "hw.physicalcpu"})) physical = parse_cpu_count_text(r->out);
  if (!physical) physical = linux_physical_cores();
  if (!physical) return online;
  uint64_t n = std::min(online, *physical);
  return n == 0 ? 1 : n;
}

uint64_t worker_count_for(uint64_t jobs) {
  const uint64_t cpus = usable_cpus();
  if (jobs != 0) return std::min({jobs, kMaxWorkers, kWorkersPerCpu * cpus});
  uint64_t l = std::min(cpus, physical_cpu_count());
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
  Analyses::Turn turn;
  // The threads of an earlier run may still be ending: their stacks would
  // take the address space this run's need.
  WorkerPool::wait_for_released();
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kHostStackBytes);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, &analysis_host_main, &call);
  // Refused while other analyses run: their threads hold what this one
  // needs, and it waits for one of them to end.
  bool cancelled = false;
  auto stop = [&] { return cancelled = watch && watch->should_cancel && watch->should_cancel(); };
  auto interval = std::chrono::milliseconds(watch ? std::max<uint32_t>(1, watch->interval_ms) : 50);
  while (rc != 0 && Analyses::get().wait_for_another(stop, interval))
    rc = pthread_create(&thread, &attr, &analysis_host_main, &call);
  pthread_attr_destroy(&attr);
  if (cancelled) {
    if (failure) *failure = HostFailure::Cancelled;
    return Error("analysis cancelled");
  }
  if (rc != 0) {
    if (failure) *failure = HostFailure::SpawnFailed;
    return Error(thread_refusal_text(rc)).context("spawning the analysis host thread");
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
