// Timing checks that hold on a slow or busy machine: a run on a big input is
// compared with the same run on a small one, never with a number of seconds.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace vux::testing {

template <class F>
double seconds_of(F&& run) {
  auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `run(n)` does the work for an input of size n. The big run may take at most
// `slack` times (big / small) the small run's time, where a pass over every
// pair of the input would take (big / small) times longer than that again.
// Each size counts at its fastest of two runs, and the small run at no less
// than 5 ms, so that a run slowed by the machine's other work or a run too
// short to time does not decide.
template <class F>
void expect_grows_linearly(F&& run, size_t small, size_t big, double slack = 4.0) {
  auto fastest = [&](size_t n) { return std::min(seconds_of([&] { run(n); }), seconds_of([&] { run(n); })); };
  double small_s = fastest(small);
  double big_s = fastest(big);
  double factor = static_cast<double>(big) / static_cast<double>(small);
  EXPECT_LE(big_s, slack * factor * std::max(small_s, 0.005))
      << "size " << big << " took " << big_s << " s, size " << small << " " << small_s << " s";
}

}  // namespace vux::testing
