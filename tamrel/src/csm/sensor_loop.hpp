#pragma once
/// The parallel element loop of the sensor measures: every element of a
/// list is measured into a record of eight values, and chosen values of the
/// records are summed. Errors stay inside the loop so that a bad element
/// cannot end the process; the first text is raised once all elements have
/// been visited.
///
/// Runs serially in code compiled without OpenMP.

#include <array>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "orvo_utils/src/assertion.hpp"

namespace tamrel::csm::sensor {

/// One element's measure: area, centre of gravity (x, y, z), weight,
/// price, production-ply area, modeling-ply area.
using ElementRecord = std::array<double, 8>;

/// The sums of a measure, in the order `make_measure_map` takes them:
/// area, weight-weighted x, y, z, weight, price, production-ply area,
/// modeling-ply area.
using MeasureSums = std::array<double, 8>;

/// Which record values a loop adds: the surface group (area, price, ply
/// areas), the mass group (weight and the weighted centre) or both.
enum SumGroups : unsigned { sum_surface = 1u, sum_mass = 2u, sum_all = 3u };

/// Chunk sizes of the dynamic schedule: shells are cheap and many, solids
/// few and costly.
inline constexpr int shell_chunk = 500;
inline constexpr int solid_chunk = 1;

/// The first error met by one or more loops of a measure.
struct LoopError {
  bool failed = false;
  std::string text;

  /// Raises the kept text as the runtime error when any element failed.
  void raise_if_failed() const {
    if (failed) ORVO_RUNTIME_ERROR(text.empty() ? std::string("Unknown exception") : text);
  }
};

namespace detail {

inline void add_record(const ElementRecord& r, unsigned groups, double* sums) {
  if (groups & sum_surface) {
    sums[0] += r[0];
    sums[5] += r[5];
    sums[6] += r[6];
    sums[7] += r[7];
  }
  if (groups & sum_mass) {
    sums[1] += r[4] * r[1];
    sums[2] += r[4] * r[2];
    sums[3] += r[4] * r[3];
    sums[4] += r[4];
  }
}

}  // namespace detail

/// Calls `measure(vd, record)` for every element of `elements` with a
/// zeroed record and adds the `groups` of each record to `sums`. An element
/// whose measure throws adds nothing; the first text (under the process-wide
/// unnamed critical section) goes to `error`, which the caller raises.
template <typename Measure>
void measure_loop(const std::vector<std::uint64_t>& elements, int chunk, unsigned groups, MeasureSums& sums,
                  LoopError& error, Measure&& measure) {
  const long n = static_cast<long>(elements.size());
  if (n == 0) return;
  double acc[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  bool& failed = error.failed;
  std::string& text = error.text;
#ifdef _OPENMP
#pragma omp parallel for schedule(dynamic, chunk) reduction(+ : acc[:8])
#endif
  for (long i = 0; i < n; ++i) {
    ElementRecord record{};
    std::string message;
    bool thrown = false;
    try {
      measure(elements[static_cast<std::size_t>(i)], record);
    } catch (const std::exception& e) {
      thrown = true;
      message = e.what();
    } catch (...) {
      // Anything leaving the region would end the process.
      thrown = true;
      message = "Unknown exception";
    }
    if (thrown) {
#ifdef _OPENMP
#pragma omp critical
#endif
      {
        if (!failed) {
          failed = true;
          text = message;
        }
      }
      continue;
    }
    detail::add_record(record, groups, acc);
  }
  for (int k = 0; k < 8; ++k) sums[static_cast<std::size_t>(k)] += acc[k];
}

}  // namespace tamrel::csm::sensor
