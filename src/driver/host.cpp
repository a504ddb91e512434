#include "driver/host.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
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

#include <mimalloc.h>

#include "core/facts.h"
#include "core/ids.h"
#include "core/memory_room.h"
#include "core/out_of_memory.h"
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

// Under an address-space limit, an analysis starts only with this much
// room beside its threads' share, or waits for one under way to end.
constexpr uint64_t kLeastRunRoom = uint64_t{128} << 20;

// What a run of `workers` and `beside` other threads (its host, and its
// walk's) is promised: their share and the least room for the rest.
constexpr uint64_t run_need(uint64_t workers, uint64_t beside) {
  return (workers + beside) * kThreadAddressBytes + kLeastRunRoom;
}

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

// Why a run stopped short of room: the threads it was refused or the
// memory it could not have; beside other runs it may try again alone.
enum class Shortage : uint8_t { None, Threads, Memory };

Expected<AnalysisOutput> run_in_worker_pool(const AnalyzeOptions& options, const TurnClaim& claim,
                                            const RunTurns::Turn* turn, const std::atomic<bool>* cancel,
                                            RunProgress* progress, Shortage* shortage) {
  if (options.from_graph) {
    // The replay reads a large document on a pool of its own, of the size claimed.
    AnalyzeOptions bounded = options;
    bounded.jobs = claim.workers;
    return replay_graph(bounded);
  }
  const uint64_t wanted = worker_count_for(options.jobs);
  const uint64_t workers = claim.workers;
  // The room is measured before the threads take their share of the
  // address space (so it is counted here), and once for all the runs under way.
  const uint64_t stacks = (workers + 1 + claim.walk_thread) * kThreadAddressBytes;
  std::shared_ptr<MemoryGate> gate = shared_run_gate([stacks] { return process_memory_room(stacks); });
  auto pool = WorkerPool::build(workers);
  if (!pool) {
    *shortage = Shortage::Threads;
    return std::move(pool).error();
  }
  std::optional<Expected<AnalysisOutput>> result;
  uint64_t jobs = (*pool)->size();
  (*pool)->run([&] {
    std::function<bool()> rivals;
    if (turn) rivals = [turn] { return turn->had_rival(); };
    result.emplace(run_analysis(options, jobs, cancel, progress, gate, claim.walk_thread, std::move(rivals)));
  });
  if (!*result && is_out_of_memory(result->error())) *shortage = Shortage::Memory;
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
  TurnClaim claim;
  const RunTurns::Turn* turn = nullptr;
  std::optional<Expected<AnalysisOutput>> result;
  Shortage shortage = Shortage::None;
  bool panicked = false;
  std::atomic<bool> cancel{false};
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;  // guarded by mu
};

void* analysis_host_main(void* arg) {
  auto* call = static_cast<HostCall*>(arg);
  try {
    call->result.emplace(run_in_worker_pool(*call->options, call->claim, call->turn, &call->cancel,
                                            call->progress, &call->shortage));
  } catch (const std::bad_alloc&) {
    call->shortage = Shortage::Memory;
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
      // exception (or the unwinding that ends this thread) may leave this frame.
      call.cancel.store(true, std::memory_order_relaxed);
      lock.lock();
      call.cv.wait(lock, [&] { return call.done; });
      throw;
    }
    if (asked) call.cancel.store(true, std::memory_order_relaxed);
    lock.lock();
  }
}

// Starts the host thread of `call`; 0, or the system's refusal.
int start_host(HostCall& call, pthread_t* thread) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kHostStackBytes);
  int rc = pthread_create(thread, &attr, &analysis_host_main, &call);
  pthread_attr_destroy(&attr);
  if (rc == 0) pthread_setname_np(*thread, "vux-analyze");
  return rc;
}

// Runs the host for the claim made and waits for it, watched; every thread
// of the run has ended when this returns or throws.
void run_host(HostCall& call, pthread_t thread, const HostWatch* watch) {
  if (watch) {
    try {
      watch_until_done(call, *watch);
    } catch (...) {
      pthread_join(thread, nullptr);
      throw;
    }
  }
  pthread_join(thread, nullptr);
}

// A run that ran short of room beside other runs gives what it made up to
// try again, alone.
void start_over(HostCall& call) {
  call.result.reset();
  call.shortage = Shortage::None;
  call.panicked = false;
  call.done = false;
  if (call.progress) {
    call.progress->files_found.store(0, std::memory_order_relaxed);
    call.progress->files_done.store(0, std::memory_order_relaxed);
    call.progress->enter("setup");
  }
}

// Under an address-space limit, the room the next run is given is what the
// limit leaves of the mapped space: the run's workers are waited for (their
// stacks go with them), and the allocator hands back what its threads left
// (the segments of exited threads, once empty, and the pages it keeps for
// reuse). Without a limit the workers end while the result goes back.
void give_room_back() {
  if (!address_space_room()) return;
  WorkerPool::wait_for_released();
  mi_collect(true);
}

// The run's error, named with the address-space limit when it ran out of room.
Error short_of_room(Error error) {
  std::string words = cap_words();
  if (words.empty()) return error;
  return Error(error.message() + words);
}

}  // namespace

namespace {

// Never destroyed: callers may end late. A child of fork() has none of its
// parent's threads, so none of the runs its copy counts would ever end: it
// starts with turns of its own (the parent's, their lock maybe held, are
// left as they were). Set up by pthread_once rather than a static's
// initialiser, which a child forked in the middle of it would wait for:
// pthread_once starts over in such a child.
RunTurns* g_turns = nullptr;
pthread_once_t g_turns_once = PTHREAD_ONCE_INIT;

RunTurns*& process_turns() {
  pthread_once(&g_turns_once, [] {
    g_turns = new RunTurns(&address_space_room);
    pthread_atfork(nullptr, nullptr, [] { g_turns = new RunTurns(&address_space_room); });
  });
  return g_turns;
}

}  // namespace

RunTurns& RunTurns::process() { return *process_turns(); }

bool RunTurns::grant(const TurnRequest& request, Turn& turn) {
  if (exclusive_ || (request.alone && !under_way_.empty())) return false;
  TurnClaim claim;
  claim.workers = std::max<uint64_t>(request.workers, 1);
  claim.walk_thread = request.walk;
  if (!request.starts_threads) {
    claim = TurnClaim{};
  } else if (std::optional<uint64_t> room = room_()) {
    // What is promised but already mapped counts twice: the turns err on
    // the side of waiting.
    const uint64_t left = *room > promised_ ? *room - promised_ : 0;
    const uint64_t beside = 1 + request.walk;
    if (left >= run_need(1, beside)) {
      claim.workers = workers_for_address_room(claim.workers, left);
    } else if (under_way_.empty()) {
      // Alone, short of room: its least, one worker and no thread for the
      // walk, which then runs before the parses.
      claim.workers = 1;
      claim.walk_thread = false;
    } else {
      return false;
    }
    claim.bytes = run_need(claim.workers, 1 + claim.walk_thread);
  }
  for (Turn* other : under_way_) other->rival_ = true;
  turn.rival_ = !under_way_.empty();
  turn.under_way_ = true;
  turn.claim_ = claim;
  under_way_.push_back(&turn);
  promised_ += claim.bytes;
  exclusive_ = request.alone;
  return true;
}

RunTurns::Outcome RunTurns::Turn::wait(const TurnRequest& request, const std::function<bool()>& stop,
                                       std::chrono::milliseconds interval) {
  end();
  RunTurns& t = turns_;
  std::unique_lock lock(t.mu_);
  const uint64_t ticket = t.next_ticket_++;
  t.line_.insert(ticket);
  auto leave = [&](Outcome outcome) {
    t.line_.erase(ticket);
    t.cv_.notify_all();  // whoever stood behind may be first now, and a closer may be waiting
    return outcome;
  };
  for (;;) {
    if (t.closed_ && !pthread_equal(t.closer_, pthread_self())) return leave(Outcome::Closed);
    if (*t.line_.begin() == ticket && t.grant(request, *this)) return leave(Outcome::Granted);
    t.cv_.wait_for(lock, interval);
    if (!stop) continue;
    lock.unlock();
    bool stopped = false;
    try {
      stopped = stop();
    } catch (...) {
      lock.lock();
      leave(Outcome::Stopped);
      throw;
    }
    lock.lock();
    if (stopped) return leave(Outcome::Stopped);
  }
}

void RunTurns::Turn::end() {
  {
    std::lock_guard lock(turns_.mu_);
    if (!under_way_) return;
    under_way_ = false;
    auto& list = turns_.under_way_;
    list.erase(std::find(list.begin(), list.end(), this));
    turns_.promised_ -= std::min(turns_.promised_, claim_.bytes);
    if (list.empty()) turns_.exclusive_ = false;
  }
  turns_.cv_.notify_all();
}

bool RunTurns::Turn::had_rival() const {
  std::lock_guard lock(turns_.mu_);
  return rival_;
}

void RunTurns::close() {
  std::unique_lock lock(mu_);
  closed_ = true;
  closer_ = pthread_self();
  for (Turn* turn : under_way_)
    if (turn->cancel_) turn->cancel_->store(true, std::memory_order_relaxed);
  cv_.notify_all();
  // The runs stop at their next file or stage, and the callers in line
  // leave it at their next look: every one of them ends.
  cv_.wait(lock, [&] { return under_way_.empty() && line_.empty(); });
}

bool RunTurns::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

size_t RunTurns::running() const {
  std::lock_guard lock(mu_);
  return under_way_.size();
}

size_t RunTurns::waiting() const {
  std::lock_guard lock(mu_);
  return line_.size();
}

void close_analyses() { RunTurns::process().close(); }

bool analyses_closed() { return RunTurns::process().closed(); }

uint64_t workers_for_address_room(uint64_t workers, uint64_t room) {
  // A quarter of the room at most: the parses and the graph need the rest.
  return std::clamp<uint64_t>(room / 4 / kThreadAddressBytes, 1, std::max<uint64_t>(workers, 1));
}

namespace {

std::optional<uint64_t> address_space_limit() {
  struct rlimit rl {};
  if (::getrlimit(RLIMIT_AS, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return rl.rlim_cur;
}

}  // namespace

std::string thread_refusal_text(int error) {
  std::string text = std::strerror(error);
  if (error != EAGAIN && error != ENOMEM) return text;
  if (std::optional<uint64_t> limit = address_space_limit())
    return text + " (the process has reached its limit of threads or its address-space limit of " +
           std::to_string(*limit) + " bytes)";
  return text + " (the process has reached its limit of threads or of address space)";
}

std::string cap_words() {
  std::optional<uint64_t> limit = address_space_limit();
  return limit ? " under the address-space limit of " + std::to_string(*limit) + " bytes" : std::string();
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

namespace {

// Under an address-space limit: the C library makes an arena for each
// thread that first takes memory from it while the others' are attached
// (every thread of a run does, for its thread-local blocks), reserves
// 64 MiB of address space for each and keeps them all for the life of the
// process. Runs at once would leave behind arenas that take the room each
// run needs alone, and it would never come back. The few blocks the
// threads take from the C library fit in two.
void bound_c_library_arenas() {
  if (address_space_limit()) mallopt(M_ARENA_MAX, 2);
}

}  // namespace

Expected<AnalysisOutput> spawn_analysis_host(const AnalyzeOptions& options, HostFailure* failure,
                                             const HostWatch* watch) {
  if (failure) *failure = HostFailure::None;
  bound_c_library_arenas();
  auto fail = [&](HostFailure why, Error error) -> Expected<AnalysisOutput> {
    if (failure) *failure = why;
    return error;
  };
  HostCall call;
  call.options = &options;
  if (watch) call.progress = watch->progress;
  bool cancelled = false;
  auto stop = [&] { return cancelled = watch && watch->should_cancel && watch->should_cancel(); };
  auto interval = std::chrono::milliseconds(watch ? std::max<uint32_t>(1, watch->interval_ms) : 50);
  TurnRequest request;
  request.workers = worker_count_for(options.jobs);
  request.walk = !options.from_graph;
  RunTurns::Turn turn(RunTurns::process(), &call.cancel);
  call.turn = &turn;
  for (;;) {
    RunTurns::Outcome outcome = turn.wait(request, stop, interval);
    if (outcome != RunTurns::Outcome::Granted) return fail(HostFailure::Cancelled, Error("analysis cancelled"));
    // The threads of an earlier run may still be ending: their stacks would
    // take the address space this run's need.
    WorkerPool::wait_for_released();
    call.claim = turn.claim();
    pthread_t thread;
    if (int rc = start_host(call, &thread); rc != 0) {
      turn.end();
      // Refused while other runs were under way: their threads held what
      // this one needs, and it waits until it can run alone.
      if (turn.had_rival() && !request.alone) {
        request.alone = true;
        continue;
      }
      return fail(HostFailure::SpawnFailed, Error(thread_refusal_text(rc)).context("spawning the analysis host thread"));
    }
    run_host(call, thread, watch);
    give_room_back();
    turn.end();
    if (call.cancel.load() || cancelled) return fail(HostFailure::Cancelled, Error("analysis cancelled"));
    if (call.shortage != Shortage::None && turn.had_rival() && !request.alone) {
      request.alone = true;
      start_over(call);
      continue;
    }
    break;
  }
  if (call.panicked) return fail(HostFailure::None, Error("analysis thread panicked"));
  if (call.shortage == Shortage::Memory && !call.result)
    return fail(HostFailure::OutOfMemory, short_of_room(Error("analysis ran out of memory")));
  if (!call.result) return fail(HostFailure::None, Error("analysis thread panicked"));
  if (call.shortage != Shortage::None && !*call.result)
    return fail(call.shortage == Shortage::Memory ? HostFailure::OutOfMemory : HostFailure::None,
                short_of_room(std::move(*call.result).error()));
  return std::move(*call.result);
}

}  // namespace vux
