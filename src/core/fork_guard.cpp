#include "core/fork_guard.h"

#include <pthread.h>

#include <mutex>

namespace vux {

namespace {

// All three are constant-initialised: nothing about them is set up by a
// thread that a fork could interrupt.
std::mutex g_tables;
// How many times this thread holds g_tables (the lock is re-entrant).
thread_local unsigned t_held = 0;
// The fork hooks, set up once; and what the hooks do with the lock. The
// hooks run under the C library's own fork lock, one fork at a time, so
// these need no lock of their own.
pthread_once_t g_hooks_once = PTHREAD_ONCE_INIT;
unsigned g_fork_depth = 0;
bool g_fork_took_lock = false;

void before_fork() {
  // A child forked while the hooks were being set up runs the set-up
  // again (pthread_once starts an initialisation over when a fork cut it
  // short) and may so hold them twice: only the outermost call acts.
  if (g_fork_depth++ != 0) return;
  // A thread that forks while it holds the lock itself keeps holding it on
  // both sides, as it would without a fork.
  g_fork_took_lock = t_held == 0;
  if (g_fork_took_lock) g_tables.lock();
}

void after_fork() {
  if (g_fork_depth == 0 || --g_fork_depth != 0) return;
  if (g_fork_took_lock) g_tables.unlock();
  g_fork_took_lock = false;
}

void set_up_hooks() { (void)pthread_atfork(&before_fork, &after_fork, &after_fork); }

}  // namespace

ProcessTableLock::ProcessTableLock() {
  if (t_held != 0) {
    ++t_held;
    return;
  }
  // The hooks first: a table begun before they exist could be cut short
  // by a fork that does not wait for it.
  (void)pthread_once(&g_hooks_once, &set_up_hooks);
  g_tables.lock();
  t_held = 1;
}

ProcessTableLock::~ProcessTableLock() {
  if (--t_held == 0) g_tables.unlock();
}

}  // namespace vux
