#pragma once
// A short pass timed against its baseline in alternation: one of each
// unrecorded, then pairs of baseline and pass, each on the thread's CPU
// clock. A pass of a millisecond is shorter than the swings of a shared
// machine, so one pair alone says little; the fastest of each over many
// pairs, taken under the same conditions, and the spread of the pairs'
// own ratios say how far the ratio can be trusted.

#include <ctime>

#include <algorithm>

namespace bench {

inline double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

/// Makes the compiler take the memory at `p` as read and written here, so
/// that a pass over data no other pass touches is not folded into one.
inline void clobber(const void* p) { asm volatile("" : : "r"(p) : "memory"); }

struct PairedTimes {
  double pass = 1e300;      ///< fastest pass, seconds
  double baseline = 1e300;  ///< fastest baseline, seconds
  double low = 1e300;       ///< lowest ratio of one pair's pass to its baseline
  double high = 0.0;        ///< highest such ratio
  double ratio() const { return pass / baseline; }
};

template <typename Pass, typename Baseline>
PairedTimes alternating_pairs(int pairs, Pass&& pass, Baseline&& baseline) {
  baseline();
  pass();
  PairedTimes times;
  for (int r = 0; r < pairs; ++r) {
    const double t0 = thread_seconds();
    baseline();
    const double t1 = thread_seconds();
    pass();
    const double t2 = thread_seconds();
    times.baseline = std::min(times.baseline, t1 - t0);
    times.pass = std::min(times.pass, t2 - t1);
    const double ratio = (t2 - t1) / (t1 - t0);
    times.low = std::min(times.low, ratio);
    times.high = std::max(times.high, ratio);
  }
  return times;
}

}  // namespace bench
