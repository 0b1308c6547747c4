// The sensor measures' parallel loop: sums of the chosen record values,
// and errors of any kind kept without stopping the other elements.
#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "tamrel/src/csm/sensor_loop.hpp"

namespace {

namespace sensor = tamrel::csm::sensor;

std::vector<std::uint64_t> indices(std::size_t n) {
  std::vector<std::uint64_t> out(n);
  std::iota(out.begin(), out.end(), 0);
  return out;
}

// Slots 1 to 3 of the sums hold weight times centre, so slot 1 is 2 * (0 + ... + 1000) = 1001000.
// sum_surface fills slots 0 and 5 to 7, sum_mass slots 1 to 4, and the others stay zero.
TEST(SensorLoop, SumsTheChosenGroupsOverEveryElement) {
  // Element i: area 1, centre (i, 0, 1), weight 2.
  const auto body = [](std::uint64_t i, sensor::ElementRecord& r) {
    r = {1.0, static_cast<double>(i), 0.0, 1.0, 2.0, 3.0, 4.0, 5.0};
  };
  struct Case {
    unsigned groups;
    sensor::MeasureSums expected;
  };
  const double n = 1001, sum_i = 1000.0 * 1001.0 / 2.0;
  for (const Case& c : {Case{sensor::sum_all, {n, 2 * sum_i, 0, 2 * n, 2 * n, 3 * n, 4 * n, 5 * n}},
                        Case{sensor::sum_surface, {n, 0, 0, 0, 0, 3 * n, 4 * n, 5 * n}},
                        Case{sensor::sum_mass, {0, 2 * sum_i, 0, 2 * n, 2 * n, 0, 0, 0}}}) {
    for (const int chunk : {sensor::shell_chunk, sensor::solid_chunk}) {
      SCOPED_TRACE(std::to_string(c.groups) + " chunk " + std::to_string(chunk));
      sensor::MeasureSums sums{};
      sensor::LoopError error;
      sensor::measure_loop(indices(1001), chunk, c.groups, sums, error, body);
      EXPECT_FALSE(error.failed);
      // Exact comparison holds for either chunk: each term is a small whole number, so the order
      // of adding cannot change the sum.
      EXPECT_EQ(sums, c.expected);
    }
  }
}

// One element fails per case. A thrown int and an error with empty text both end as the same fixed
// text; other text is kept.
TEST(SensorLoop, KeepsTheFirstErrorOfAnyKindAndVisitsEveryElement) {
  struct Case {
    const char* name;
    std::function<void(std::uint64_t)> fail;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"an int", [](std::uint64_t i) { if (i == 700) throw 7; }, "Unknown exception"},
      {"a runtime error", [](std::uint64_t i) { if (i == 3) throw std::runtime_error("element 3"); }, "element 3"},
      {"an error without text", [](std::uint64_t i) { if (i == 5) throw std::runtime_error(""); },
       "Unknown exception"},
  };
  for (const Case& c : cases) {
    for (const int threads : {1, 8}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      omp_set_num_threads(threads);
      // Atomic, since the body may run on several threads at once.
      std::vector<std::atomic<int>> visits(1200);
      sensor::MeasureSums sums{};
      sensor::LoopError error;
      sensor::measure_loop(indices(visits.size()), sensor::shell_chunk, sensor::sum_all, sums, error,
                           [&](std::uint64_t i, sensor::ElementRecord& r) {
                             // Counted before the failure, so the failing element shows a visit
                             // too. Its record is not filled in below, which leaves 1200 - 1 =
                             // 1199 in the first sum.
                             ++visits[i];
                             c.fail(i);
                             r[0] = 1.0;
                           });
      for (const auto& v : visits) EXPECT_EQ(v.load(), 1);
      // The failing element adds nothing.
      EXPECT_EQ(sums[0], 1199.0);
      EXPECT_TRUE(error.failed);
      try {
        error.raise_if_failed();
        // Without this, a call that returns quietly would pass the test.
        ADD_FAILURE() << "no error raised";
      } catch (const orvo::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), c.text);
      }
    }
  }
}

TEST(SensorLoop, FirstOfSeveralErrorsWinsAndOneSharedErrorSpansLoops) {
  sensor::MeasureSums sums{};
  sensor::LoopError error;
  const auto fail_all = [](std::uint64_t i, sensor::ElementRecord&) {
    throw std::runtime_error("element " + std::to_string(i));
  };
  // A list of one element makes the first error certain, whatever the number of threads. The
  // second loop gets the same error object and must not replace its text.
  sensor::measure_loop(indices(1), sensor::shell_chunk, sensor::sum_all, sums, error, fail_all);
  sensor::measure_loop(indices(50), sensor::solid_chunk, sensor::sum_mass, sums, error, fail_all);
  EXPECT_EQ(error.text, "element 0");
  // An empty list runs nothing.
  sensor::LoopError none;
  // fail_all throws for any index, so a clear flag shows that the body was not called.
  sensor::measure_loop({}, sensor::shell_chunk, sensor::sum_all, sums, none, fail_all);
  EXPECT_FALSE(none.failed);
  EXPECT_NO_THROW(none.raise_if_failed());
}

}  // namespace
