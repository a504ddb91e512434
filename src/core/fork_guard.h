// Tables a process builds once, on first use, and only reads afterwards.
//
// A process forked while another of its threads is half way through
// building such a table (or holds a lock over one) gets the table half
// built, or the lock held, by a thread the child does not have: the child's
// own first use would wait forever (a Python program that forks while a
// run of the module is under way in another thread). So every such table
// is built under one lock, and fork() takes that lock before the process is
// copied and gives it back on both sides: the child finds each table either
// whole or not begun, and the lock free. Once a table is built, a reader
// takes no lock at all.
//
// Nothing here runs at load time: the fork hooks are set up by the first
// use of the lock, before it is taken.
#pragma once

#include <atomic>
#include <type_traits>
#include <utility>

namespace vux {

// Holds the lock of the process's tables for its scope. A thread that
// already holds it may take it again (a table whose build needs another).
// Never held across a call that waits for another thread, and never while
// the process forks or registers fork hooks of its own.
class ProcessTableLock {
 public:
  ProcessTableLock();
  ~ProcessTableLock();
  ProcessTableLock(const ProcessTableLock&) = delete;
  ProcessTableLock& operator=(const ProcessTableLock&) = delete;
};

// One table of the process, made by the first caller of `get` and kept
// for the rest of the process (never destroyed: threads may read it while
// the process exits). Constant-initialised, so a `static BuiltOnce<T>` in
// a function needs no guard of its own, whose initialisation a fork could
// cut short as well.
template <class T>
class BuiltOnce {
 public:
  constexpr BuiltOnce() = default;
  BuiltOnce(const BuiltOnce&) = delete;
  BuiltOnce& operator=(const BuiltOnce&) = delete;

  // The table; `make()` returns it (by value) the first time. When `make`
  // throws, nothing is kept and the next call tries again.
  template <class Make>
  T& get(Make&& make) {
    if (T* built = value_.load(std::memory_order_acquire)) return *built;
    ProcessTableLock lock;
    T* built = value_.load(std::memory_order_relaxed);
    if (built == nullptr) {
      built = new T(std::forward<Make>(make)());
      value_.store(built, std::memory_order_release);
    }
    return *built;
  }

  // The table when it has been built, else nullptr.
  T* if_built() const { return value_.load(std::memory_order_acquire); }

 private:
  std::atomic<T*> value_{nullptr};
};

static_assert(std::is_trivially_destructible_v<BuiltOnce<int>>,
              "a BuiltOnce must need no destructor, or a static one would need a guard");

// One default-made (empty) T for the process, for a function that hands
// out a reference to "nothing".
template <class T>
const T& empty_value() {
  static BuiltOnce<const T> value;
  return value.get([] { return T(); });
}

}  // namespace vux
