// The worker pool of one analysis: up to a fixed number of threads, started
// as the work asks for them, a shared queue, and an order-preserving
// parallel map that the calling task helps to run, so nested maps never
// wait on a busy pool.
#pragma once

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"

namespace vux {

// The stack of every worker and of the analysis host. Our code does not
// recurse as deep as its input nests (the walks keep stacks of their own,
// the saved-graph reader stops at a fixed depth), nor do the parser runtime
// and the scanners as patched; the deepest stack a run was seen to use on
// hostile inputs of every language is under 100 KiB, so this leaves a wide
// margin. The kernel backs a stack's pages only as they are touched: beyond
// that, a stack costs address space.
inline constexpr size_t kWorkerStackBytes = size_t{8} << 20;  // 8 MiB
inline constexpr uint64_t kMaxWorkers = 65'535;

class WorkerPool {
 public:
  // Letting go of a pool tells its workers to stop once the queue is empty
  // and returns without waiting for them: a thread of its own joins them
  // and frees the pool. Before the process exits, every such thread is
  // waited for, so no worker outlives the program's own clean-up.
  struct Release {
    void operator()(WorkerPool* pool) const noexcept;
  };
  using Handle = std::unique_ptr<WorkerPool, Release>;

  // A pool of up to `workers` threads (capped at kMaxWorkers), built once
  // the workers of the pools let go of before have ended: their stacks
  // would otherwise still hold the address space these need. One worker
  // starts at once; the others start when a task is queued and no worker is
  // idle, so a run never has more threads than it had tasks at one time.
  // When the system refuses a thread, the pool goes on with those it got
  // (`requested` says how many were asked for, `refusal` why); refused the
  // first, the build fails with "building the worker thread pool".
  static Expected<Handle> build(uint64_t workers);
  // Waits for the workers of every pool let go of so far to end.
  static void wait_for_released();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The most workers the pool will have: `requested`, or fewer once the
  // system refused one. Loops split their work by it.
  size_t size() const { return limit_.load(std::memory_order_relaxed); }
  size_t requested() const { return requested_; }
  // The workers started so far.
  size_t started() const;
  // Lowers the most workers the pool will have to `workers` (1 at least),
  // once the work is known to need no more; those started stay.
  void limit_to(size_t workers);
  // Why no more workers could be started; empty when none was refused.
  std::string refusal() const;

  // Runs `task` on one worker and blocks the calling (non-worker) thread
  // until it has finished; an exception of the task is rethrown here.
  void run(const std::function<void()>& task);

  // Calls fn(i) for every i in [0, n), spread over the workers; the caller
  // takes part. Returns when all calls have finished; the first exception
  // is rethrown after the others have stopped.
  void for_each_index(size_t n, const std::function<void(size_t)>& fn);

  // The pool whose worker runs the calling thread, or null.
  static WorkerPool* current();

  // Queues `task` for any worker and returns at once; the task must keep
  // alive whatever it uses (see StreamedLoop).
  void post_task(std::function<void()> task) { post(std::move(task)); }

  // Queues `task` behind all other work: a worker takes it only when no
  // other task waits, and no worker is started for it. For work that only
  // idle workers should do.
  void post_background(std::function<void()> task);

  // Whether tasks other than background ones wait for a worker. A hint,
  // read without the lock: a long background job asks it between its steps
  // and makes way.
  bool others_waiting() const { return waiting_.load(std::memory_order_relaxed) != 0; }

 private:
  WorkerPool() = default;
  ~WorkerPool() = default;  // only once every worker is joined
  void stop();
  void join_all();
  static void* thread_main(void* self);
  static void* reaper_main(void* self);
  void worker_loop();
  void post(std::function<void()> task);
  // Starts one worker for a slot taken under the lock; false when refused.
  bool start_worker();

  std::atomic<size_t> limit_{0};
  size_t requested_ = 0;
  std::string refusal_;  // guarded by mu_ while workers start
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable started_cv_;
  std::vector<pthread_t> threads_;  // guarded by mu_, as is everything below
  size_t starting_ = 0;             // slots taken whose thread is not in threads_ yet
  size_t idle_ = 0;                 // workers waiting for a task
  std::deque<std::function<void()>> queue_;
  std::deque<std::function<void()>> background_;
  std::atomic<size_t> waiting_{0};  // queue_.size(), for others_waiting
  bool stopping_ = false;
};

// Parallel loop on the current pool; sequential when the caller is not a
// worker of any pool (tests, tools).
void parallel_for(size_t n, const std::function<void(size_t)>& fn);

// A parallel loop over items that arrive while it runs: the caller feeds
// items from its own thread (a walk, say) while idle workers already work
// on them in arrival order; `finish` reorders what is still waiting, joins
// in, and returns once every fed item is done. Items must outlive the loop.
// Sequential when the caller is not a worker of any pool, or the pool has
// a single worker: then `finish` does all the work.
template <class Item>
class StreamedLoop {
 public:
  explicit StreamedLoop(std::function<void(Item&)> fn) : state_(std::make_shared<State>()) {
    state_->fn = std::move(fn);
    pool_ = WorkerPool::current();
    helpers_ = pool_ ? pool_->size() - 1 : 0;
  }
  // A loop left without `finish` (an error on the feeding side) hands out
  // nothing more and waits for the items already running.
  ~StreamedLoop() { abort(); }
  StreamedLoop(const StreamedLoop&) = delete;
  StreamedLoop& operator=(const StreamedLoop&) = delete;

  // A helper joins for each item fed, up to one per worker but the
  // caller's: a small tree starts no more workers than it has files.
  void feed(Item* item) {
    bool help = false;
    {
      std::lock_guard lock(state_->mu);
      state_->queue.push_back(item);
      help = state_->helpers < helpers_;
      state_->helpers += help;
    }
    state_->cv.notify_one();
    if (help) pool_->post_task([s = state_] { s->work(); });
  }

  // Sorts the items not started yet with `less` (stably), works along until
  // every fed item is done, and rethrows the first exception of `fn`.
  template <class Less>
  void finish(Less less) {
    close(less);
    join();
  }

  // The two halves of `finish`, for a feeder on a thread of its own: it
  // closes the loop once it has fed the last item, while the pool's own
  // thread has joined in from the start.
  template <class Less>
  void close(Less less) {
    {
      std::lock_guard lock(state_->mu);
      std::stable_sort(state_->queue.begin() + static_cast<std::ptrdiff_t>(state_->head), state_->queue.end(),
                       [&](const Item* a, const Item* b) { return less(*a, *b); });
      state_->closed = true;
    }
    state_->cv.notify_all();
  }
  void join() {
    state_->work();
    std::unique_lock lock(state_->mu);
    state_->cv.wait(lock, [&] { return state_->running == 0; });
    if (state_->error) std::rethrow_exception(std::exchange(state_->error, nullptr));
  }

  void abort() {
    std::unique_lock lock(state_->mu);
    state_->aborted = true;
    state_->cv.notify_all();
    state_->cv.wait(lock, [&] { return state_->running == 0; });
  }

 private:
  struct State {
    std::function<void(Item&)> fn;
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Item*> queue;  // guarded by mu, as is everything below
    size_t head = 0;
    size_t running = 0;
    size_t helpers = 0;  // posted so far
    bool closed = false;
    bool aborted = false;
    std::exception_ptr error;

    void work() {
      std::unique_lock lock(mu);
      for (;;) {
        cv.wait(lock, [&] { return aborted || closed || head < queue.size(); });
        if (aborted || head == queue.size()) break;  // aborted, or closed and drained
        Item* item = queue[head++];
        ++running;
        lock.unlock();
        std::exception_ptr failure;
        try {
          fn(*item);
        } catch (...) {
          failure = std::current_exception();
        }
        lock.lock();
        --running;
        if (failure) {
          if (!error) error = failure;
          aborted = true;
        }
        if (running == 0) cv.notify_all();
      }
    }
  };
  std::shared_ptr<State> state_;
  WorkerPool* pool_ = nullptr;
  size_t helpers_ = 0;  // the most helpers to post
};

// Tasks handed to the pool's idle workers while the caller goes on. A worker
// takes them only when nothing else waits, and between two of them makes way
// for any loop or task posted meanwhile: the caller's own parallel steps come
// first. `wait` finishes what is left with the whole pool's help (so a pool
// of one never waits on itself), then waits for the tasks under way, and
// rethrows the first exception; the destructor waits too. Without a pool,
// `wait` runs them all.
class BackgroundTasks {
 public:
  explicit BackgroundTasks(std::vector<std::function<void()>> tasks) : state_(std::make_shared<State>()) {
    state_->tasks = std::move(tasks);
    if (WorkerPool* pool = WorkerPool::current()) {
      size_t helpers = std::min(state_->tasks.size(), pool->size() - 1);
      for (size_t h = 0; h < helpers; ++h) State::help_while_idle(state_, pool);
    }
  }
  ~BackgroundTasks() {
    try {
      wait();
    } catch (...) {
      // already reported to whoever waited first, or the run is failing anyway
    }
  }
  BackgroundTasks(const BackgroundTasks&) = delete;
  BackgroundTasks& operator=(const BackgroundTasks&) = delete;

  void wait() {
    if (WorkerPool* pool = WorkerPool::current()) {
      const size_t next = state_->next.load(std::memory_order_relaxed);
      const size_t left = next < state_->tasks.size() ? state_->tasks.size() - next : 0;
      size_t helpers = std::min(left, pool->size()) - (left != 0);
      for (size_t h = 0; h < helpers; ++h) pool->post_task([s = state_] { s->run_some(); });
    }
    state_->run_some();
    std::unique_lock lock(state_->mu);
    state_->cv.wait(lock, [&] { return state_->done == state_->tasks.size(); });
    if (state_->error) std::rethrow_exception(std::exchange(state_->error, nullptr));
  }

 private:
  struct State {
    std::vector<std::function<void()>> tasks;
    std::atomic<size_t> next{0};
    std::mutex mu;
    std::condition_variable cv;
    size_t done = 0;  // guarded by mu, as is error
    std::exception_ptr error;

    // Runs tasks until none is left, or, with a pool, until other work
    // waits for a worker.
    bool run_some(WorkerPool* yield_to = nullptr) {
      for (;;) {
        if (yield_to && yield_to->others_waiting()) return false;
        size_t i = next.fetch_add(1, std::memory_order_relaxed);
        if (i >= tasks.size()) return true;
        std::exception_ptr failure;
        try {
          tasks[i]();
        } catch (...) {
          failure = std::current_exception();
        }
        std::lock_guard lock(mu);
        if (failure && !error) error = failure;
        if (++done == tasks.size()) cv.notify_all();
      }
    }

    // Queues a helper behind the pool's other work; one that made way
    // queues itself again, while tasks are left.
    static void help_while_idle(const std::shared_ptr<State>& state, WorkerPool* pool) {
      pool->post_background([state, pool] {
        if (!state->run_some(pool) && state->next.load(std::memory_order_relaxed) < state->tasks.size())
          help_while_idle(state, pool);
      });
    }
  };
  std::shared_ptr<State> state_;
};

// Order-preserving map: out[i] = fn(in[i]), the calls spread by `loop`
// (a for_each(n, fn) that calls fn(i) for every i, in any order).
template <class In, class Fn, class Loop>
auto parallel_map(std::vector<In>& in, Fn&& fn, Loop&& loop) {
  using Out = decltype(fn(in[0]));
  std::vector<std::optional<Out>> slots(in.size());
  loop(in.size(), [&](size_t i) { slots[i].emplace(fn(in[i])); });
  std::vector<Out> out;
  out.reserve(in.size());
  for (auto& s : slots) out.push_back(std::move(*s));
  return out;
}
template <class In, class Fn>
auto parallel_map(std::vector<In>& in, Fn&& fn) {
  return parallel_map(in, std::forward<Fn>(fn), parallel_for);
}

}  // namespace vux
