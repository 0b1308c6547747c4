#pragma once
// Wall time of the fastest of several runs: the least disturbed measure of a
// run on a busy machine.

#include <algorithm>
#include <chrono>

namespace bench {

template <typename F>
double best_of(int runs, F&& f) {
  using Clock = std::chrono::steady_clock;
  double best = 1e300;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

}  // namespace bench
