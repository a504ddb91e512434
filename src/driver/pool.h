// The worker pool of one analysis: a fixed number of threads with large
// stacks, a shared queue, and an order-preserving parallel map that the
// calling task helps to run, so nested maps never wait on a busy pool.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/error.h"

namespace vux {

inline constexpr size_t kWorkerStackBytes = 134'217'728;  // 128 MiB
inline constexpr uint64_t kMaxWorkers = 65'535;

class WorkerPool {
 public:
  // Starts `workers` threads (capped at kMaxWorkers). A thread that cannot
  // be started fails the build with "building the worker thread pool".
  static Expected<std::unique_ptr<WorkerPool>> build(uint64_t workers);
  ~WorkerPool();  // stops and joins every worker
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  size_t size() const { return threads_.size(); }

  // Runs `task` on one worker and blocks the calling (non-worker) thread
  // until it has finished; an exception of the task is rethrown here.
  void run(const std::function<void()>& task);

  // Calls fn(i) for every i in [0, n), spread over the workers; the caller
  // takes part. Returns when all calls have finished; the first exception
  // is rethrown after the others have stopped.
  void for_each_index(size_t n, const std::function<void(size_t)>& fn);

  // The pool whose worker runs the calling thread, or null.
  static WorkerPool* current();

 private:
  WorkerPool() = default;
  static void* thread_main(void* self);
  void worker_loop();
  void post(std::function<void()> task);

  std::vector<pthread_t> threads_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
};

// Parallel loop on the current pool; sequential when the caller is not a
// worker of any pool (tests, tools).
void parallel_for(size_t n, const std::function<void(size_t)>& fn);

// Order-preserving map: out[i] = fn(in[i]).
template <class In, class Fn>
auto parallel_map(std::vector<In>& in, Fn&& fn) {
  using Out = decltype(fn(in[0]));
  std::vector<std::optional<Out>> slots(in.size());
  parallel_for(in.size(), [&](size_t i) { slots[i].emplace(fn(in[i])); });
  std::vector<Out> out;
  out.reserve(in.size());
  for (auto& s : slots) out.push_back(std::move(*s));
  return out;
}

}  // namespace vux
