/*
 * Checks which ids a coordinate index returns for a box, in what order, and under what threading
 * conditions. Points go in with an id; a query appends the ids it finds to the caller's vector and
 * adds their number to the caller's counter. Serial queries may directly follow insertions, but
 * inside a parallel region the index must already have been sorted.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/src/csm/coordinate_index.hpp"
#include "tests/support/thrown_text.hpp"

namespace {

using orvo::linalg::Vector3;
using tamrel::csm::detail::CoordinateIndex;
using Ids = std::vector<std::uint64_t>;

struct Point {
  Vector3 x;
  std::uint64_t id;
};

struct BoxCase {
  std::string name;
  std::vector<Point> points;
  Vector3 centre;
  // Half the edge length: with centre x = 1.0 and d = 1.0 the box spans x from 0.0 to 2.0, both
  // faces included.
  double d;
  Ids expected;
};

TEST(CoordinateIndex, FindsThePointsOfTheClosedBox) {
  const std::vector<BoxCase> cases = {
      {"point on the lower x face", {{{0.0, 0.5, 0.5}, 7}}, {1.0, 0.5, 0.5}, 1.0, {7}},
      {"point on the upper z face", {{{0.5, 0.5, 2.0}, 3}}, {0.5, 0.5, 1.0}, 1.0, {3}},
      {"x and y inside, z outside", {{{0.5, 0.5, 2.5}, 1}, {{0.2, 0.1, 0.0}, 2}}, {0.5, 0.5, 1.0}, 1.0, {2}},
      {"empty index", {}, {0.0, 0.0, 0.0}, 10.0, {}},
      {"equal x in insertion order, then ascending x",
       {{{0.3, 0.0, 0.0}, 9}, {{0.1, 0.0, 0.0}, 5}, {{0.3, 0.2, 0.0}, 2}, {{0.3, 0.1, 0.0}, 4}},
       {0.0, 0.0, 0.0},
       0.5,
       {5, 9, 2, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CoordinateIndex index;
    for (const auto& p : c.points) index.insert(p.x, p.id);
    Ids out;
    std::size_t count = 0;
    index.find_in_box(c.centre, c.d, out, count);
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(count, c.expected.size());
  }
}

TEST(CoordinateIndex, AppendsAndCountsWithoutClearing) {
  CoordinateIndex index;
  index.insert({0.0, 0.0, 0.0}, 1);
  index.insert({5.0, 0.0, 0.0}, 2);
  // The counter starts out of step with the vector, so that adding shows: 3 + 1 + 1 = 5, while the
  // vector holds 3 ids.
  Ids out{42};
  std::size_t count = 3;
  index.find_in_box({0.0, 0.0, 0.0}, 1.0, out, count);
  index.find_in_box({5.0, 0.0, 0.0}, 1.0, out, count);
  EXPECT_EQ(out, (Ids{42, 1, 2}));
  EXPECT_EQ(count, 5u);
}

TEST(CoordinateIndex, AnUnsortedIndexQueriedInAParallelRegionRaises) {
  CoordinateIndex index;
  index.insert({0.0, 0.0, 0.0}, 1);
  std::string text;
#pragma omp parallel num_threads(2)
  {
#pragma omp single
    // The error is caught within the block, as an exception must not leave an OpenMP region.
    text = kest::test_support::thrown_text<orvo::assertion_error>([&] {
      Ids out;
      std::size_t count = 0;
      index.find_in_box({0.0, 0.0, 0.0}, 1.0, out, count);
    });
  }
  EXPECT_EQ(text.rfind("Assertion '!omp_in_parallel()' failed.", 0), 0u) << text;
  EXPECT_FALSE(index.sorted());

  // Sorted by its owner first, the same query runs on every thread.
  index.sort();
  std::vector<std::size_t> counts(4, 0);
#pragma omp parallel for num_threads(4)
  // Each iteration has its own output vector and counter element, so the threads share only the
  // index.
  for (int t = 0; t < 4; ++t) {
    Ids out;
    index.find_in_box({0.0, 0.0, 0.0}, 1.0, out, counts[t]);
  }
  EXPECT_EQ(counts, (std::vector<std::size_t>(4, 1)));
}

}  // namespace
