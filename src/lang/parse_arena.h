// Where tree-sitter's memory comes from, and the guard that abandons a parse
// which runs away.
//
// Every parser lives in an arena of its own (a mimalloc heap): its internal
// buffers, the trees it builds and the state of its grammar's scanner are
// allocated there while a `ParseArenaScope` is open on the thread. That
// makes a parse abandonable at any point: the runtime offers a progress
// callback, but on hostile input its error recovery can spend seconds and
// gigabytes between two callbacks (at the end of input, say). The guard
// therefore also checks from the allocator itself, which such work calls
// constantly, and when the parse's live memory, its deadline or a
// cancellation says stop, it leaves the runtime at once. The parser is then
// unusable; destroying its arena frees everything it held, without running
// any of the runtime's code again. Making a parser, giving it a language
// (its scanner's state) and deleting it run under the same guard, so that
// no refusal ever reaches code that would write through a null pointer.
#pragma once

#include <atomic>
#include <cstdint>

#include <tree_sitter/api.h>

namespace vux {

// Why a parse ended without a tree.
enum class ParseStop : uint8_t {
  Finished,     // the tree is there
  TimeLimit,    // the time limit passed
  Cancelled,    // the cancellation flag was raised
  MemoryLimit,  // the parse held more memory than its limit
  OutOfMemory,  // the process could get no more memory for it
  Unreserved,   // the run could spare no more memory for it beside the other parses
};

struct ParseArena;

// A new, empty arena for the calling thread, or null when the allocator
// cannot make one; it must be used and destroyed on that thread.
ParseArena* parse_arena_new();
// Frees every block of the arena at once.
void parse_arena_destroy(ParseArena* arena);

// While alive, tree-sitter's allocations on this thread come from `arena`.
class ParseArenaScope {
 public:
  explicit ParseArenaScope(ParseArena* arena);
  ~ParseArenaScope();
  ParseArenaScope(const ParseArenaScope&) = delete;
  ParseArenaScope& operator=(const ParseArenaScope&) = delete;

 private:
  ParseArena* previous_;
};

// A parse's time limit, counted in the parsing thread's CPU time, so that a
// loaded machine cannot make a parse look slow and lose a file. The cheap
// coarse wall clock is read first: a thread cannot have used more CPU time
// than has passed, so the costlier CPU clock is read only once the wall
// clock is past the limit.
struct ParseDeadline {
  uint64_t wall_ns = 0;  // 0: none
  uint64_t cpu_ns = 0;
  // The limit `ms` from now; 0: none.
  static ParseDeadline after_ms(uint64_t ms);
  bool passed() const;
};

// What a parse holds of the run's memory: less than its limit at first, and
// more, as it needs it, for as long as `grow(context, bytes)` grants `bytes`
// more. A parse refused more stops as Unreserved. Without `grow`, the parse
// may hold its whole limit.
struct ParseReservation {
  uint64_t bytes = 0;
  bool (*grow)(void* context, uint64_t bytes) = nullptr;
  void* context = nullptr;
};

struct ParseBudget {
  uint64_t max_live_bytes = 0;                // 0: no limit
  ParseReservation reservation;
  ParseDeadline deadline;
  const std::atomic<bool>* cancel = nullptr;  // null: cannot be cancelled
};

// ts_parser_parse_with_options under `budget`, inside an open arena scope.
// Returns the tree, or null with the reason in `stop`: Finished means the
// runtime itself gave up or a progress callback stopped it (the parser is
// intact); any other reason means the parse was abandoned and the parser's
// arena must be destroyed.
TSTree* guarded_parse(TSParser* parser, const TSInput& input, const TSParseOptions& options,
                      const ParseBudget& budget, ParseStop* stop);

// Runs `call(context)`, which calls into the runtime, so that a refused
// allocation leaves it at once as a refusal inside a guarded parse does:
// false then, and whatever the call was building must be dropped whole
// with its arena (a parser being made, one being given its language or
// being reset or deleted). Inside a guarded parse it is that parse's.
bool guarded_runtime_call(void (*call)(void* context), void* context);

// Whether tree-sitter was refused memory on this thread since the last
// call, which clears it: a guarded parse stopped for it, or an allocation
// outside one (a walker's cursor), which throws std::bad_alloc, since the
// runtime cannot take a refusal there. For the caller who must learn of a
// parse it did not start itself (a walker that reads its file again).
bool take_memory_shortage();

// Called from inside a guarded parse by code the runtime calls back (the
// input reader): leaves the runtime as the guard does when the deadline has
// passed or the cancellation flag is raised. Does nothing outside one.
void parse_guard_checkpoint();

// --- The walk over a parsed tree ---
//
// The walkers' reading of a tree runs under its parse's limit (the same
// deadline, not a new one) and the same cancellation: hostile input can make
// a walk slow where the parse was quick (thousands of children side by side
// in one error node). Walkers call `extract_checkpoint()` as they go, the
// kit's walks once per node and child; while an `ExtractWatch` is open on
// the thread, one call in `kExtractCheckStride` reads the flag and the clock,
// and a passed deadline or a raised flag throws `ExtractStopped`, which
// unwinds the walker to whoever opened the watch. Without a watch it does
// nothing, so a walker run on its own (a test, a tool) is never stopped.

// Thrown out of a walk by the checkpoint; `reason` is TimeLimit or Cancelled.
struct ExtractStopped {
  ParseStop reason;
};

inline constexpr uint32_t kExtractCheckStride = 1024;

// While alive, the thread's walks stop at `deadline` or when `*cancel` is
// raised (null: never cancelled). Watches nest: the inner one rules until it
// closes.
class ExtractWatch {
 public:
  ExtractWatch(ParseDeadline deadline, const std::atomic<bool>* cancel);
  ~ExtractWatch();
  ExtractWatch(const ExtractWatch&) = delete;
  ExtractWatch& operator=(const ExtractWatch&) = delete;
  const ParseDeadline& deadline() const { return deadline_; }
  const std::atomic<bool>* cancel() const { return cancel_; }

 private:
  ParseDeadline deadline_;
  const std::atomic<bool>* cancel_;
  const ExtractWatch* previous_;
  uint32_t previous_countdown_;
};

// Throws `ExtractStopped` when the open watch's deadline has passed or its
// flag is raised; nothing without a watch.
void extract_check_now();

// The calls left before the next check, per thread.
inline thread_local uint32_t tl_extract_countdown = kExtractCheckStride;

// One step of a walk: cheap enough for every node (a decrement), and a check
// now and then.
inline void extract_checkpoint() {
  if (--tl_extract_countdown == 0) {
    tl_extract_countdown = kExtractCheckStride;
    extract_check_now();
  }
}

// What is left of the open watch's limits, for a walker that parses again
// (a corrected copy of its file) within them: the deadline's remaining CPU
// time in ms (at least 1; 0 when the watch has no deadline or no watch is
// open) and the watch's flag.
struct ExtractLimitsLeft {
  uint64_t time_left_ms = 0;
  const std::atomic<bool>* cancel = nullptr;
};
ExtractLimitsLeft extract_limits_left();

// The monotonic clock at the precision of the scheduler tick (a few
// milliseconds), for checks that run too often for the precise clock.
uint64_t coarse_monotonic_ns();

// The CPU time the calling thread has used.
uint64_t thread_cpu_ns();

}  // namespace vux
