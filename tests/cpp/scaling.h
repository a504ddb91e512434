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
// pair of the input would take (big / small) times longer than that again. The
// small run counts at its fastest of two, so that a slow first run does not
// loosen the bound.
template <class F>
void expect_grows_linearly(F&& run, size_t small, size_t big, double slack = 4.0) {
  double fastest = std::min(seconds_of([&] { run(small); }), seconds_of([&] { run(small); }));
  double took = seconds_of([&] { run(big); });
  double factor = static_cast<double>(big) / static_cast<double>(small);
  EXPECT_LE(took, slack * factor * std::max(fastest, 1e-4))
      << "size " << big << " took " << took << " s, size " << small << " " << fastest << " s";
}

}  // namespace vux::testing
