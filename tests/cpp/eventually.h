// Waiting in a test for what other threads bring about, with a way out: a
// condition that never comes fails its test after ten seconds rather than
// hanging the run.
#pragma once

#include <chrono>
#include <thread>

namespace vux::testing {

// Polls `done` until it holds; false once ten seconds have passed.
template <class Done>
bool eventually(Done done) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

}  // namespace vux::testing
