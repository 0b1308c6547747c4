#pragma once
/// The parallel element loop every evaluator of the worker runs: one OpenMP
/// region over the element vertex list, a static schedule (one contiguous
/// block per thread, walked in ascending order), the not-found marker
/// skipped, the first error's text kept, per-thread counters summed once.
///
/// Include only in code compiled with OpenMP (the evaluator definitions that
/// `kest_vexa` instantiates, tests and benchmarks linking OpenMP).

#include <omp.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "vexa/common/worker/cancellation_exception.hpp"

namespace kest::vexa {

/// Marker of a scope label the model does not hold.
inline constexpr std::uint64_t not_found_vertex = std::numeric_limits<std::uint64_t>::max();

/// A cancellation query that never cancels, for the loops that do not poll.
struct never_cancelled {
  bool operator()() const { return false; }
};

/// What one loop leaves behind for its driver.
template <std::size_t NCounters>
struct LoopResult {
  bool aborted = false;
  std::string first_error;
  std::array<std::uint64_t, NCounters> counters{};
};

namespace detail {

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace detail

/// Logs the thread-count line that opens every evaluation.
inline void log_parallel_start() {
  ORVO_LOG(debug) << "- Evaluate in parallel on " << omp_get_max_threads() << " threads.";
}

/// Refuses a list the signed 32-bit loop index cannot walk.
inline void check_loop_size(std::size_t n, const char* loop_name) {
  if (n < (std::size_t{1} << 31)) return;
  orvo::raise_runtime_error(std::string(loop_name) + ": " + std::to_string(n) +
                                " elements are more than a parallel loop takes (2147483647).",
                            __PRETTY_FUNCTION__, __FILE__, __LINE__, nullptr);
}

/// Runs `body(i, vd, counters)` for every position i of `vds` whose vertex
/// is not the marker. `cancelled()` is called first at every position; once
/// it returned true, or an iteration threw, every later position is
/// skipped. Errors of any kind are caught (an exception leaving the region
/// would end the process); the first caught text is kept.
template <std::size_t NCounters, typename Cancelled, typename Body>
LoopResult<NCounters> parallel_loop(const std::vector<std::uint64_t>& vds, const char* loop_name,
                                    Cancelled&& cancelled, Body&& body) {
  check_loop_size(vds.size(), loop_name);
  const std::int32_t n = static_cast<std::int32_t>(vds.size());
  LoopResult<NCounters> result;
  std::atomic<bool> abort{false};
  std::string first_error;

#pragma omp parallel
  {
    std::array<std::uint64_t, NCounters> local{};
#pragma omp for schedule(static)
    for (std::int32_t i = 0; i < n; ++i) {
      std::string text;
      bool failed = false;
      // A query that throws (an empty function object among them) is an
      // error like any other, not the end of the process.
      try {
        if (cancelled()) abort.store(true, std::memory_order_relaxed);
        const std::uint64_t vd = vds[static_cast<std::size_t>(i)];
        if (vd != not_found_vertex && !abort.load(std::memory_order_relaxed))
          body(static_cast<std::size_t>(i), vd, local);
      } catch (const std::exception& e) {
        failed = true;
        text = e.what();
      } catch (...) {
        failed = true;
        text = "unknown exception";
      }
      // An empty text would read as a cancellation after the loop.
      if (failed && text.empty()) text = "unknown exception";
      if (failed) {
#pragma omp critical
        {
          abort.store(true, std::memory_order_relaxed);
          if (first_error.empty()) first_error = text;
        }
      }
    }
    for (std::size_t c = 0; c < NCounters; ++c) {
#pragma omp atomic
      result.counters[c] += local[c];
    }
  }
  result.aborted = abort.load();
  result.first_error = std::move(first_error);
  return result;
}

/// The driver's end of an aborted loop: the first error's text wins; an
/// abort without text was a cancellation.
template <std::size_t NCounters>
void raise_if_aborted(const LoopResult<NCounters>& result) {
  if (!result.aborted) return;
  if (result.first_error.empty()) throw ::vexa::common::worker::CancellationException();
  orvo::raise_runtime_error(
      "Parallel loop aborted. Message of first exception: " + result.first_error,
      __PRETTY_FUNCTION__, __FILE__, __LINE__, nullptr);
}

}  // namespace kest::vexa
