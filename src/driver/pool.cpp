#include "driver/pool.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <list>
#include <new>
#include <string>

namespace vux {

namespace {

thread_local WorkerPool* t_current_pool = nullptr;

// One parallel loop: indices are claimed one at a time, so long and short
// items balance across workers without any up-front split.
struct LoopJob {
  size_t n = 0;
  const std::function<void(size_t)>* fn = nullptr;
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mu;
  std::condition_variable cv;
  // Counted without the lock: loops of many small items would otherwise
  // queue on it. Only the last item takes it, to wake the caller.
  std::atomic<size_t> finished{0};
  std::exception_ptr error;  // guarded by mu

  void work() {
    for (;;) {
      size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= n) return;
      if (!failed.load(std::memory_order_relaxed)) {
        try {
          (*fn)(i);
        } catch (...) {
          std::lock_guard lock(mu);
          if (!error) error = std::current_exception();
          failed = true;
        }
      }
      if (finished.fetch_add(1, std::memory_order_acq_rel) + 1 == n) {
        std::lock_guard lock(mu);
        cv.notify_all();
      }
    }
  }
};

// The threads that join the workers of pools let go of. One that has
// finished its work is joined when the next pool is let go of, the rest
// before the process exits. Never destroyed: the exit wait reads it late.
struct Reapers {
  struct Reaper {
    pthread_t thread{};
    std::atomic<bool> done{false};
  };
  std::mutex mu;
  std::list<Reaper> running;  // guarded by mu

  static Reapers*& instance() {
    // Not a static's initialiser: a child forked while another thread runs
    // one would wait for it; pthread_once starts over in such a child.
    static Reapers* reapers = nullptr;
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    pthread_once(&once, [] { reapers = new Reapers; });
    return reapers;
  }
  static Reapers& get() { return *instance(); }

  // A child of fork() has none of its parent's threads: it starts with an
  // empty list (the parent's, its lock maybe held, is left as it was).
  static void forget_in_child() { instance() = new Reapers; }

  // Joins the reapers that are done; with `all`, the others too.
  void join(bool all) {
    std::list<Reaper> finished;
    {
      std::lock_guard lock(mu);
      for (auto it = running.begin(); it != running.end();) {
        auto next = std::next(it);
        if (all || it->done.load(std::memory_order_acquire)) finished.splice(finished.end(), running, it);
        it = next;
      }
    }
    for (Reaper& r : finished) pthread_join(r.thread, nullptr);
  }
};

void join_reapers_at_exit() { Reapers::get().join(/*all=*/true); }

struct ReaperStart {
  WorkerPool* pool;
  Reapers::Reaper* reaper;
};

}  // namespace

void WorkerPool::wait_for_released() { Reapers::get().join(/*all=*/true); }

Expected<WorkerPool::Handle> WorkerPool::build(uint64_t workers) {
  if (workers == 0) workers = 1;
  if (workers > kMaxWorkers) workers = kMaxWorkers;
  static std::once_flag exit_wait;
  std::call_once(exit_wait, [] {
    Reapers::get();
    pthread_atfork(nullptr, nullptr, &Reapers::forget_in_child);
    std::atexit(join_reapers_at_exit);
  });
  wait_for_released();
  Handle pool(new WorkerPool());
  pool->requested_ = workers;
  pool->limit_.store(workers, std::memory_order_relaxed);
  pool->starting_ = 1;
  if (!pool->start_worker()) return Error(pool->refusal()).context("building the worker thread pool");
  return pool;
}

bool WorkerPool::start_worker() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kWorkerStackBytes);
  pthread_t t;
  int rc = pthread_create(&t, &attr, &WorkerPool::thread_main, this);
  pthread_attr_destroy(&attr);
  {
    std::lock_guard lock(mu_);
    --starting_;
    if (rc == 0) {
      // Idle from its start: it takes a waiting task before it ever waits.
      ++idle_;
      threads_.push_back(t);
    } else {
      // The system is short of threads or of address space: asking again
      // for every task would only fail again.
      refusal_ = std::strerror(rc);
      limit_.store(threads_.size() + starting_, std::memory_order_relaxed);
    }
  }
  started_cv_.notify_all();
  return rc == 0;
}

void WorkerPool::limit_to(size_t workers) {
  std::lock_guard lock(mu_);
  limit_.store(std::max<size_t>(1, std::min(workers, size())), std::memory_order_relaxed);
}

std::string WorkerPool::refusal() const {
  std::lock_guard lock(mu_);
  return refusal_;
}

size_t WorkerPool::started() const {
  std::lock_guard lock(mu_);
  return threads_.size();
}

void WorkerPool::stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
}

void WorkerPool::join_all() {
  // Stopped, the pool starts no more workers; one may still be starting.
  for (size_t i = 0;; ++i) {
    pthread_t t;
    {
      std::unique_lock lock(mu_);
      started_cv_.wait(lock, [&] { return starting_ == 0; });
      if (i == threads_.size()) return;
      t = threads_[i];
    }
    pthread_join(t, nullptr);
  }
}

void WorkerPool::Release::operator()(WorkerPool* pool) const noexcept {
  if (pool == nullptr) return;
  pool->stop();
  // Each worker, as it exits, hands back its allocator's pages and takes
  // back the blocks other threads freed: that is left to the reaper.
  Reapers& reapers = Reapers::get();
  reapers.join(/*all=*/false);
  {
    // The thread is started under the lock, so that no one joins a reaper
    // before its handle is written.
    std::lock_guard lock(reapers.mu);
    Reapers::Reaper* reaper = &reapers.running.emplace_back();
    auto* start = new (std::nothrow) ReaperStart{pool, reaper};
    if (start && pthread_create(&reaper->thread, nullptr, &WorkerPool::reaper_main, start) == 0) return;
    delete start;
    reapers.running.pop_back();
  }
  // No thread to spare: the caller waits after all.
  pool->join_all();
  delete pool;
}

void* WorkerPool::reaper_main(void* arg) {
  auto* start = static_cast<ReaperStart*>(arg);
  start->pool->join_all();
  delete start->pool;
  start->reaper->done.store(true, std::memory_order_release);
  delete start;
  return nullptr;
}

void* WorkerPool::thread_main(void* self) {
  auto* pool = static_cast<WorkerPool*>(self);
  t_current_pool = pool;
  pool->worker_loop();
  return nullptr;
}

void WorkerPool::worker_loop() {
  bool counted_idle = true;  // by start_worker
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mu_);
      if (!counted_idle) ++idle_;
      cv_.wait(lock, [&] { return stopping_ || !queue_.empty() || !background_.empty(); });
      --idle_;
      counted_idle = false;
      if (!queue_.empty()) {
        task = std::move(queue_.front());
        queue_.pop_front();
        waiting_.store(queue_.size(), std::memory_order_relaxed);
      } else if (!background_.empty()) {
        task = std::move(background_.front());
        background_.pop_front();
      } else {
        return;  // stopping and drained
      }
    }
    task();
  }
}

void WorkerPool::post(std::function<void()> task) {
  bool start = false;
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(task));
    waiting_.store(queue_.size(), std::memory_order_relaxed);
    // More tasks wait than workers are idle or starting (a woken worker
    // counts as idle until it has taken its task), and the pool may grow.
    start = !stopping_ && queue_.size() > idle_ + starting_ && threads_.size() + starting_ < size();
    starting_ += start;
  }
  cv_.notify_one();
  if (start) start_worker();
}

void WorkerPool::post_background(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    background_.push_back(std::move(task));
  }
  cv_.notify_one();
}

WorkerPool* WorkerPool::current() { return t_current_pool; }

void WorkerPool::run(const std::function<void()>& task) {
  std::mutex done_mu;
  std::condition_variable done_cv;
  bool done = false;
  std::exception_ptr error;
  post([&] {
    try {
      task();
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard lock(done_mu);
    done = true;
    done_cv.notify_all();
  });
  std::unique_lock lock(done_mu);
  done_cv.wait(lock, [&] { return done; });
  if (error) std::rethrow_exception(error);
}

void WorkerPool::for_each_index(size_t n, const std::function<void(size_t)>& fn) {
  if (n == 0) return;
  auto job = std::make_shared<LoopJob>();
  job->n = n;
  job->fn = &fn;
  // Helpers that arrive after the loop is over find no index left and
  // return at once; the shared job keeps them safe.
  size_t helpers = std::min(n, size()) - 1;
  for (size_t h = 0; h < helpers; ++h) post([job] { job->work(); });
  job->work();
  {
    std::unique_lock lock(job->mu);
    job->cv.wait(lock, [&] { return job->finished.load(std::memory_order_acquire) == job->n; });
  }
  if (job->error) std::rethrow_exception(job->error);
}

void parallel_for(size_t n, const std::function<void(size_t)>& fn) {
  if (WorkerPool* pool = WorkerPool::current()) {
    pool->for_each_index(n, fn);
    return;
  }
  for (size_t i = 0; i < n; ++i) fn(i);
}

}  // namespace vux
