#include "core/fork_guard.h"

#include <pthread.h>

#include <vector>

namespace vux {

namespace {

struct Guarded {
  std::mutex mu;  // over `mutexes`, held from before a fork to after it
  std::vector<std::mutex*> mutexes;
};

Guarded& guarded() {
  // Never destroyed: a fork in a thread that outlives the statics finds it.
  static Guarded* g = new Guarded;
  return *g;
}

void before_fork() {
  Guarded& g = guarded();
  g.mu.lock();
  // Always in the order of registration: two forks take them alike.
  for (std::mutex* m : g.mutexes) m->lock();
}

void after_fork() {
  Guarded& g = guarded();
  for (auto it = g.mutexes.rbegin(); it != g.mutexes.rend(); ++it) (*it)->unlock();
  g.mu.unlock();
}

}  // namespace

void guard_across_fork(std::mutex& mutex) {
  static const bool hooked = [] {
    pthread_atfork(&before_fork, &after_fork, &after_fork);
    return true;
  }();
  (void)hooked;
  Guarded& g = guarded();
  std::lock_guard lock(g.mu);
  g.mutexes.push_back(&mutex);
}

}  // namespace vux
