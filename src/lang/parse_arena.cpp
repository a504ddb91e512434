#include "lang/parse_arena.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>
#include <new>
#include <utility>

#include <mimalloc.h>

namespace vux {

struct ParseArena {
  mi_heap_t* heap = nullptr;
};

namespace {

// The mimalloc heap tag of the parse arenas; every other heap has tag 0.
constexpr int kArenaHeapTag = 1;

// The calling thread's routing and guard. Plain data only: the guard leaves
// the runtime with longjmp, which runs no destructor on the way.
struct ThreadGuard {
  ParseArena* arena = nullptr;  // where tree-sitter allocates; null: the default heap
  bool armed = false;
  int64_t live = 0;  // bytes allocated minus bytes freed since arming
  int64_t max_live = 0;
  int64_t reserved = 0;  // what the parse may hold before it asks for more
  ParseReservation reservation;
  ParseDeadline deadline;
  const std::atomic<bool>* cancel = nullptr;
  uint32_t calls = 0;
  ParseStop reason = ParseStop::Finished;
  std::jmp_buf* exit = nullptr;
  bool short_of_memory = false;  // a refusal was met since take_memory_shortage last looked
};

thread_local ThreadGuard tl_guard;

// The clock and the flag are read on one allocation in 256: allocations
// come by the million on a large parse, and the coarse clock is enough.
constexpr uint32_t kCheckStride = 256;

[[noreturn]] void abandon(ParseStop reason) {
  ThreadGuard& g = tl_guard;
  g.armed = false;
  g.reason = reason;
  std::longjmp(*g.exit, 1);
}

// Asks for a quarter more than the parse holds (32 MiB at the least), so
// that a parse growing to its limit asks a few dozen times, not per block;
// never past the limit.
bool reserve_more(ThreadGuard& g) {
  constexpr int64_t kLeastStep = int64_t{32} << 20;
  int64_t target = std::max(g.live, g.reserved + std::max(kLeastStep, g.reserved / 4));
  if (g.max_live != 0) target = std::min(target, g.max_live);
  if (!g.reservation.grow(g.reservation.context, static_cast<uint64_t>(target - g.reserved))) return false;
  g.reserved = target;
  return true;
}

void charge(ThreadGuard& g, size_t bytes) {
  g.live += static_cast<int64_t>(bytes);
  if (g.live > g.reserved) {
    if (g.max_live != 0 && g.live > g.max_live) abandon(ParseStop::MemoryLimit);
    if (!reserve_more(g)) abandon(ParseStop::Unreserved);
  }
  if (++g.calls % kCheckStride != 0) return;
  if (g.cancel != nullptr && g.cancel->load(std::memory_order_relaxed)) abandon(ParseStop::Cancelled);
  if (g.deadline.passed()) abandon(ParseStop::TimeLimit);
}

// A refused allocation. Inside a guarded parse or runtime call the work
// stops and its arena goes, which frees far more than was asked. Outside
// one (a walker's cursor, say) the caller's C++ code unwinds with
// std::bad_alloc through the runtime's frames, which hold nothing that a
// refusal leaves half made: the file fails for memory, not the process.
// Nothing here ever hands the runtime or a scanner a null pointer.
[[noreturn]] void on_refusal() {
  ThreadGuard& g = tl_guard;
  g.short_of_memory = true;
  if (g.armed) abandon(ParseStop::OutOfMemory);
  throw std::bad_alloc();
}

void* ts_alloc(size_t size) {
  ThreadGuard& g = tl_guard;
  auto alloc = [&] { return g.arena && g.arena->heap ? mi_heap_malloc(g.arena->heap, size) : mi_malloc(size); };
  void* p = alloc();
  if (!p && size) on_refusal();
  if (g.armed && p) charge(g, mi_usable_size(p));
  return p;
}

void* ts_alloc_zeroed(size_t count, size_t size) {
  ThreadGuard& g = tl_guard;
  auto alloc = [&] {
    return g.arena && g.arena->heap ? mi_heap_calloc(g.arena->heap, count, size) : mi_calloc(count, size);
  };
  void* p = alloc();
  if (!p && count && size) on_refusal();
  if (g.armed && p) charge(g, mi_usable_size(p));
  return p;
}

void* ts_realloc(void* old, size_t size) {
  ThreadGuard& g = tl_guard;
  // A refused realloc leaves the old block as it was: uncharge it only
  // once the new one is there.
  size_t old_size = g.armed && old ? mi_usable_size(old) : 0;
  auto alloc = [&] {
    return g.arena && g.arena->heap ? mi_heap_realloc(g.arena->heap, old, size) : mi_realloc(old, size);
  };
  void* p = alloc();
  if (!p && size) on_refusal();
  if (g.armed) g.live -= static_cast<int64_t>(old_size);
  if (g.armed && p) charge(g, mi_usable_size(p));
  return p;
}

void ts_release(void* p) {
  ThreadGuard& g = tl_guard;
  if (g.armed && p) g.live -= static_cast<int64_t>(mi_usable_size(p));
  mi_free(p);
}

void install_allocator() {
  static std::once_flag once;
  std::call_once(once, [] { ts_set_allocator(ts_alloc, ts_alloc_zeroed, ts_realloc, ts_release); });
}

}  // namespace

uint64_t coarse_monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t thread_cpu_ns() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<uint64_t>(ts.tv_nsec);
}

ParseDeadline ParseDeadline::after_ms(uint64_t ms) {
  if (ms == 0) return {};
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t wall = static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<uint64_t>(ts.tv_nsec);
  return ParseDeadline{wall + ms * 1'000'000, thread_cpu_ns() + ms * 1'000'000};
}

bool ParseDeadline::passed() const {
  if (wall_ns == 0 || coarse_monotonic_ns() < wall_ns) return false;
  return thread_cpu_ns() >= cpu_ns;
}

namespace {
thread_local const ExtractWatch* tl_extract_watch = nullptr;
}  // namespace

ExtractWatch::ExtractWatch(ParseDeadline deadline, const std::atomic<bool>* cancel)
    : deadline_(deadline), cancel_(cancel), previous_(tl_extract_watch), previous_countdown_(tl_extract_countdown) {
  tl_extract_watch = this;
  // The first step looks at once: a walk that begins past the deadline (its
  // parse used the time) or after a cancellation does not start.
  tl_extract_countdown = 1;
}

ExtractWatch::~ExtractWatch() {
  tl_extract_watch = previous_;
  tl_extract_countdown = previous_countdown_;
}

void extract_check_now() {
  const ExtractWatch* watch = tl_extract_watch;
  if (watch == nullptr) return;
  const std::atomic<bool>* cancel = watch->cancel();
  if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) throw ExtractStopped{ParseStop::Cancelled};
  if (watch->deadline().passed()) throw ExtractStopped{ParseStop::TimeLimit};
}

ExtractLimitsLeft extract_limits_left() {
  const ExtractWatch* watch = tl_extract_watch;
  if (watch == nullptr) return {};
  ExtractLimitsLeft left;
  left.cancel = watch->cancel();
  const ParseDeadline deadline = watch->deadline();
  if (deadline.wall_ns != 0) {
    const uint64_t now = thread_cpu_ns();
    // Rounded up: a parse stopped by what is left has passed the watch's
    // own deadline too.
    left.time_left_ms = deadline.cpu_ns > now ? (deadline.cpu_ns - now + 999'999) / 1'000'000 : 1;
  }
  return left;
}

ParseArena* parse_arena_new() {
  install_allocator();
  auto* arena = new (std::nothrow) ParseArena;
  if (arena == nullptr) return nullptr;
  // A heap of its own, so that destroying it frees whatever an abandoned
  // parse held. It carries a tag of its own: when a heap allocates a fresh
  // page, mimalloc may first reclaim the pages that exited threads left
  // behind, and gives them to the thread's heap of the pages' tag. Under the
  // default tag that could be this heap, and destroying it would then free
  // memory still in use elsewhere (a graph an earlier analysis returned).
  arena->heap = mi_heap_new_ex(kArenaHeapTag, /*allow_destroy=*/true, /*arena_id=*/0);
  if (arena->heap == nullptr) {
    delete arena;
    return nullptr;
  }
  return arena;
}

void parse_arena_destroy(ParseArena* arena) {
  if (arena == nullptr) return;
  if (arena->heap != nullptr) mi_heap_destroy(arena->heap);
  delete arena;
}

ParseArenaScope::ParseArenaScope(ParseArena* arena) : previous_(tl_guard.arena) { tl_guard.arena = arena; }
ParseArenaScope::~ParseArenaScope() { tl_guard.arena = previous_; }

bool take_memory_shortage() { return std::exchange(tl_guard.short_of_memory, false); }

bool guarded_runtime_call(void (*call)(void* context), void* context) {
  ThreadGuard& g = tl_guard;
  if (g.armed) {
    call(context);  // a refusal is the enclosing parse's
    return true;
  }
  std::jmp_buf exit;
  g.exit = &exit;
  // No limit but the process's: what is made here is the parser's own, not
  // the parse's.
  g.live = 0;
  g.max_live = 0;
  g.reservation = {};
  g.reserved = std::numeric_limits<int64_t>::max();
  g.deadline = {};
  g.cancel = nullptr;
  g.calls = 0;
  g.reason = ParseStop::Finished;
  if (setjmp(exit) != 0) {
    g.exit = nullptr;
    return false;
  }
  g.armed = true;
  call(context);
  g.armed = false;
  g.exit = nullptr;
  return true;
}

void parse_guard_checkpoint() {
  ThreadGuard& g = tl_guard;
  if (!g.armed) return;
  if (g.cancel != nullptr && g.cancel->load(std::memory_order_relaxed)) abandon(ParseStop::Cancelled);
  if (g.deadline.passed()) abandon(ParseStop::TimeLimit);
}

TSTree* guarded_parse(TSParser* parser, const TSInput& input, const TSParseOptions& options,
                      const ParseBudget& budget, ParseStop* stop) {
  ThreadGuard& g = tl_guard;
  std::jmp_buf exit;
  g.exit = &exit;
  g.live = 0;
  g.max_live = static_cast<int64_t>(budget.max_live_bytes);
  g.reservation = budget.reservation;
  g.reserved = budget.reservation.grow == nullptr ? (g.max_live != 0 ? g.max_live : std::numeric_limits<int64_t>::max())
                                                  : static_cast<int64_t>(budget.reservation.bytes);
  g.deadline = budget.deadline;
  g.cancel = budget.cancel;
  g.calls = 0;
  g.reason = ParseStop::Finished;
  // Nothing in this frame is written between here and the jump back, so
  // nothing needs to be volatile.
  if (setjmp(exit) != 0) {
    g.exit = nullptr;
    *stop = g.reason;
    return nullptr;
  }
  g.armed = true;
  TSTree* tree = ts_parser_parse_with_options(parser, nullptr, input, options);
  g.armed = false;
  g.exit = nullptr;
  *stop = ParseStop::Finished;
  return tree;
}

}  // namespace vux
