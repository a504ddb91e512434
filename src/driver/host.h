// The analysis host: one thread per analysis, which builds the worker pool
// and runs the pipeline on it (or replays a saved graph).
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "driver/options.h"
#include "driver/output.h"
#include "driver/progress.h"

namespace vux {

enum class HostFailure : uint8_t {
  None,
  SpawnFailed,  // the host thread could not be started
  OutOfMemory,  // an allocation failed inside the analysis
  Cancelled,    // the watch asked to stop; the result is the error "analysis cancelled"
};

// Lets the waiting thread act while the analysis runs: `should_cancel` is
// called on it about every `interval_ms`, and once it returns true the
// analysis is cancelled (and it is not called again).
struct HostWatch {
  std::function<bool()> should_cancel;
  uint32_t interval_ms = 50;
  // Kept up to date by the run, for `should_cancel` to read.
  RunProgress* progress = nullptr;
};

// Runs one analysis on a new thread "vux-analyze" (a worker's stack, see
// kWorkerStackBytes) and waits for it. A panic anywhere in the run comes
// back as the error "analysis thread panicked". A cancelled analysis stops
// its workers between files and inside a running parse; every thread it
// started has ended when this returns. Analyses that run at once in one
// process take turns where the address space runs short (RunTurns), the
// wait watched as the run itself is; one that ran short beside others (a
// thread refused, an allocation failed) waits until it can run alone and
// runs again, and alone it fails, its error naming the limit. After
// `close_analyses` it fails with "analysis cancelled" at once, on every
// thread but the closing one. Never throws (unless `should_cancel` does,
// or the thread is ended by unwinding, which stops and joins the run first).
Expected<AnalysisOutput> spawn_analysis_host(const AnalyzeOptions& options,
                                             HostFailure* failure = nullptr,
                                             const HostWatch* watch = nullptr);

// The usable CPUs, capped by the physical core count that `sysctl -n
// hw.physicalcpu` reports (or, where that command does not exist, by the
// cores of the CPUs the process may run on); at least 1.
uint64_t physical_cpu_count();

// The CPUs a process can use: `online`, no more than the `affinity` mask
// holds (0: the mask could not be read); at least 1.
uint64_t usable_cpu_count(uint64_t online, uint64_t affinity);

// The number `sysctl` printed: trimmed, an optional '+', ASCII digits.
std::optional<uint64_t> parse_cpu_count_text(std::string_view text);

// The worker count for `jobs` (0: automatic). An explicit count is bound
// by twice the usable CPUs (the online ones the process's affinity allows):
// past that, workers only wait for a CPU. The automatic count reads the same.
uint64_t worker_count_for(uint64_t jobs);

// At most `workers`, and as many as fit in a quarter of `room` bytes of
// address space (each takes its stack and the reservations of two
// allocators, 104 MiB); at least 1.
uint64_t workers_for_address_room(uint64_t workers, uint64_t room);

// Cancels the analyses under way in the process and waits for them to end;
// later analyses fail at once, except on the calling thread. For the
// interpreter's exit: no thread of an analysis outlives it.
void close_analyses();
// Whether close_analyses was called.
bool analyses_closed();

// The OS text of a refused thread start, with what it means when the
// process is out of threads or address space (naming its address-space
// limit when it has one).
std::string thread_refusal_text(int error);

// " under the address-space limit of 2000000000 bytes" while the process
// has one (its soft RLIMIT_AS), else "".
std::string cap_words();

// What an analysis asks of the address space before any thread of it starts.
struct TurnRequest {
  uint64_t workers = 1;  // wanted
  bool walk = true;      // a thread for the walk beside the host and the workers
  bool alone = false;    // with no other analysis under way (a run that ran short beside others)
  // False for the rendering of a finished graph: it starts no thread and is
  // promised no address space, but it holds memory while it runs, so it
  // counts as under way for the runs beside it and waits while one runs alone.
  bool starts_threads = true;
};

// What it was given: the workers and threads it may start, and the bytes
// of address space promised to it.
struct TurnClaim {
  uint64_t workers = 0;
  bool walk_thread = false;
  uint64_t bytes = 0;
};

// The analyses of one process take turns for the address space its limit
// leaves, and for the memory it has: an analysis or a rendering that ran
// short of memory while another was under way waits until none is, and
// tries again alone (TurnRequest::alone), so that it fails only where it
// would fail alone; the others wait while it runs. Each waits for its turn in line on the caller's own thread,
// before any thread of its own starts, so a waiting run holds none of the
// room. The first in line is given its least room (one worker) beside the
// runs under way, and as many workers as fit in what their claims leave;
// when none is under way it goes ahead alone with one worker whatever the
// room, so a line never waits on itself. A claim is made and given back
// under the one lock. Without a limit every run is given what it asks at once.
class RunTurns {
 public:
  // The address space left now; nullopt when there is no limit.
  using RoomReader = std::function<std::optional<uint64_t>()>;
  explicit RunTurns(RoomReader room) : room_(std::move(room)) {}
  RunTurns(const RunTurns&) = delete;
  RunTurns& operator=(const RunTurns&) = delete;

  // The process's turns, which read its address-space limit. Never destroyed.
  static RunTurns& process();

  enum class Outcome : uint8_t { Granted, Stopped, Closed };

  // One analysis's place: in line while `wait` waits, under way from its
  // grant until `end` (or the destructor).
  class Turn {
   public:
    // `cancel` is raised when the turns are closed while the run is under way.
    Turn(RunTurns& turns, std::atomic<bool>* cancel) : turns_(turns), cancel_(cancel) {}
    ~Turn() { end(); }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

    // Waits for the turn, asking `stop` about every `interval` (not under
    // the lock; an exception of it leaves the line and comes through).
    // Stopped once `stop` says so; Closed once the turns are closed to the
    // caller's thread.
    Outcome wait(const TurnRequest& request, const std::function<bool()>& stop, std::chrono::milliseconds interval);
    // Gives the claim back; the turns that wait look again.
    void end();
    const TurnClaim& claim() const { return claim_; }
    // Whether another analysis or rendering was under way at some time
    // during the claim.
    bool had_rival() const;

   private:
    friend class RunTurns;
    RunTurns& turns_;
    std::atomic<bool>* cancel_;
    TurnClaim claim_;
    bool under_way_ = false;  // guarded by the turns' lock, as is rival_
    bool rival_ = false;
  };

  // For an interpreter that exits: cancels the runs under way, sends the
  // callers in line away, refuses the runs of every thread but the
  // caller's from now on, and returns once none is under way or in line.
  void close();
  bool closed() const;

  // The runs under way, and those in line; for tests.
  size_t running() const;
  size_t waiting() const;

 private:
  bool grant(const TurnRequest& request, Turn& turn);  // under mu_

  RoomReader room_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Turn*> under_way_;  // guarded by mu_, as is everything below
  std::set<uint64_t> line_;       // tickets of the callers in line, the first served first
  uint64_t next_ticket_ = 0;
  uint64_t promised_ = 0;
  bool exclusive_ = false;  // a run that asked to be alone is under way
  bool closed_ = false;
  pthread_t closer_{};
};

}  // namespace vux
