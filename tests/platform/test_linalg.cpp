/*
 * Checks the text layout of small vectors and the intersection of a straight line with a plane.
 * Most cases sit in tables whose rows carry input and expected result, and SCOPED_TRACE names the
 * failing row. The intersection is reached by two routes, through two points and through a point
 * with a direction, which must agree exactly. Lines with no single meeting point must raise an
 * error instead of returning NaN.
 */
#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "orvo/linalg/format.hpp"
#include "orvo/linalg/intersect.hpp"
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
  // The expected texts fit a width of the integer digits of the largest magnitude, plus one if an
  // entry is negative. For 30 and -2.5 that is 2 + 1 = 3: 1 gets two spaces, 30 gets one, and -2.5
  // overruns the width.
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
  // Brackets 2, separators 4, entries 3 + 4 + 3 give 16.
  EXPECT_EQ(format_vector(Vector3(1, -2.5, 30)).size(), 16u);
}

TEST(FormatVector, StreamableWrapperAndOtherSizes) {
  std::ostringstream out;
  out << orvo::linalg::formatted(orvo::linalg::Vector6(1, 2, 3, 4, 5, 60));
  EXPECT_EQ(out.str(), "[ 1,  2,  3,  4,  5, 60]");
  EXPECT_EQ(format_vector(orvo::linalg::Vector2(0.5, -0.5)), "[0.5, -0.5]");
}

TEST(PlaneIntersection, LineMeetsPlaneGivenByNormalAndDistance) {
  struct Row {
    const char* name;
    Vector3 normal;
    double d;
    Vector3 p, q;
    Vector3 expected;
  };
  const Row rows[] = {
      {"x = 0.5 across an edge", Vector3(1, 0, 0), 0.5, Vector3(0, 1, 0), Vector3(1, 1, 0), Vector3(0.5, 1, 0)},
      // The normal's length does not scale d: the plane is 2z/|2z| . x = 3.
      {"long normal", Vector3(0, 0, 2), 3.0, Vector3(1, 1, 0), Vector3(1, 1, 1), Vector3(1, 1, 3)},
      {"outside the segment", Vector3(0, 0, 1), -1.0, Vector3(2, 0, 1), Vector3(2, 0, 2), Vector3(2, 0, -1)},
      {"oblique", Vector3(1, 1, 0), 0.0, Vector3(1, 0, 0), Vector3(0, 0, 1), Vector3(0, 0, 1)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const orvo::plane surface(r.normal, r.d);
    EXPECT_NEAR(surface.signed_distance(r.expected), 0.0, 1e-15);
    const Vector3 by_points = orvo::intersect(surface, orvo::straight3D::through(r.p, r.q));
    const Vector3 by_direction = orvo::intersect(surface, orvo::straight3D(r.p, r.q - r.p));
    EXPECT_TRUE(by_points.isApprox(r.expected, 1e-14)) << by_points.transpose();
    // Exact equality holds only if through() stores q - p itself, without normalising it.
    EXPECT_EQ(by_points, by_direction);
  }
  EXPECT_EQ(orvo::straight3D::through(Vector3(1, 2, 3), Vector3(2, 2, 5)).direction(), Vector3(1, 0, 2));
}

TEST(PlaneIntersection, ParallelOrZeroDirectionRaisesInsteadOfNaN) {
  const orvo::plane surface(Vector3(0, 0, 1), 1.0);
  const orvo::straight3D lines[] = {
      orvo::straight3D(Vector3(0, 0, 0), Vector3(1, 0, 0)),        // parallel, off the plane
      orvo::straight3D(Vector3(0, 0, 1), Vector3(0, 1, 0)),        // parallel, in the plane
      orvo::straight3D(Vector3(0, 0, 0), Vector3(1, 0, 1e-13)),    // parallel within the tolerance
      orvo::straight3D::through(Vector3(0, 0, 0), Vector3(0, 0, 0)),  // zero direction
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(line.direction().transpose());
    try {
      orvo::intersect(surface, line);
      // Reached only when intersect returns; an exception of another type passes the handler and
      // fails the test.
      ADD_FAILURE() << "no error";
    } catch (const orvo::runtime_error& e) {
      EXPECT_STREQ(e.what(), "orvo::intersect: straight line is degenerate or parallel to the plane.");
    }
  }
  // Just above the tolerance the point is found, far away but finite.
  const Vector3 far = orvo::intersect(surface, orvo::straight3D(Vector3(0, 0, 0), Vector3(1, 0, 1e-11)));
  EXPECT_TRUE(far.allFinite());
  // The line parameter is 1 / 1e-11 = 1e11, so x is about 1e11 while z comes back to 1.
  EXPECT_NEAR(far.z(), 1.0, 1e-6);
}

}  // namespace
