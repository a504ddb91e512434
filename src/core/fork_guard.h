// Mutexes that a fork waits for. A process forked while one of its threads
// holds a lock gets the lock held by a thread it does not have: its own
// first use of the lock would wait forever (a Python program that forks
// while a run of the module is under way in another thread). A guarded
// mutex is taken by `fork` before the process is copied and given back on
// both sides, so the child finds it free and what it guards whole.
#pragma once

#include <mutex>

namespace vux {

// Guards `mutex` for the rest of the process: it must live as long (a
// static one). Safe to call from several threads; the first call sets the
// hooks up.
void guard_across_fork(std::mutex& mutex);

}  // namespace vux
