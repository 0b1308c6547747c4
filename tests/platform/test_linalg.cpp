#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "orvo/linalg/format.hpp"
#include "orvo/linalg/vector.hpp"

namespace {

using orvo::linalg::format_vector;
using orvo::linalg::Vector3;

TEST(FormatVector, CommonWidthFromLargestMagnitude) {
  struct Row {
    Vector3 v;
    std::string expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Row rows[] = {
      {Vector3(1, -2.5, 30), "[  1, -2.5,  30]"},
      {Vector3(0, 0, 0), "[0, 0, 0]"},
      {Vector3(0.5, 0.25, 0.125), "[0.5, 0.25, 0.125]"},
      {Vector3(1, 2, 3), "[1, 2, 3]"},
      {Vector3(-1, 0, 0), "[-1,  0,  0]"},
      {Vector3(1234567, 1, 0), "[1.23457e+06,       1,       0]"},
      // A leading NaN stays the largest magnitude, so no padding.
      {Vector3(nan, 1, 100), "[nan, 1, 100]"},
      {Vector3(1, nan, 100), "[  1, nan, 100]"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.expected);
    EXPECT_EQ(format_vector(r.v), r.expected);
  }
  EXPECT_EQ(format_vector(Vector3(1, -2.5, 30)).size(), 16u);
}

TEST(FormatVector, StreamableWrapperAndOtherSizes) {
  std::ostringstream out;
  out << orvo::linalg::formatted(orvo::linalg::Vector6(1, 2, 3, 4, 5, 60));
  EXPECT_EQ(out.str(), "[ 1,  2,  3,  4,  5, 60]");
  EXPECT_EQ(format_vector(orvo::linalg::Vector2(0.5, -0.5)), "[0.5, -0.5]");
}

}  // namespace
