/*
 * Pins the conventions of the small geometry types: what is normalised, which sign a distance or
 * angle takes, and what is stored as given.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "orvo/linalg/angle.hpp"
#include "orvo/linalg/box.hpp"
#include "orvo/linalg/plane.hpp"
#include "orvo/linalg/straight3d.hpp"

namespace {

using orvo::linalg::Vector3;

TEST(Plane, UnitNormalDistancesAndProjection) {
  const orvo::plane p(Vector3(0, 0, 4), Vector3(1, 1, 2));
  EXPECT_EQ(p.normal(), Vector3(0, 0, 1));
  EXPECT_DOUBLE_EQ(p.signed_distance(Vector3(5, -3, 5)), 3.0);
  EXPECT_DOUBLE_EQ(p.signed_distance(Vector3(0, 0, 0)), -2.0);
  EXPECT_EQ(p.projection_on(Vector3(5, -3, 5)), Vector3(5, -3, 2));
  orvo::plane q;
  q.make_plane(Vector3(1, 1, 0), Vector3::Zero());
  EXPECT_NEAR(q.signed_distance(Vector3(1, 1, 7)), std::sqrt(2.0), 1e-15);
  // A zero normal is accepted and yields distance 0 here instead of NaN.
  const orvo::plane flat(Vector3::Zero(), Vector3(1, 2, 3));
  EXPECT_EQ(flat.signed_distance(Vector3(9, 9, 9)), 0.0);
}

TEST(Angle, UnsignedAndSignedAboutAnAxis) {
  const Vector3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
  EXPECT_DOUBLE_EQ(orvo::angle(x, y), orvo::pi / 2);
  EXPECT_DOUBLE_EQ(orvo::angle(x, -x), orvo::pi);
  EXPECT_DOUBLE_EQ(orvo::angle(x, y, z), orvo::pi / 2);
  EXPECT_DOUBLE_EQ(orvo::angle(x, y, -z), -orvo::pi / 2);
  // The cosine of 1e-9 rounds to 1 in double precision, so an arccosine would return 0.
  EXPECT_NEAR(orvo::angle(x, Vector3(1, 1e-9, 0), z), 1e-9, 1e-20);
  EXPECT_NEAR(orvo::angle(x, Vector3(-1, -1, 0), z), -3 * orvo::pi / 4, 1e-15);
}

TEST(BoxAndLine, KeepWhatTheyAreGiven) {
  // The corners are not sorted into a lower and an upper one.
  const orvo::Box box(Vector3(1, 2, 3), Vector3(0, 0, 0));
  EXPECT_EQ(box.min(), Vector3(1, 2, 3));
  EXPECT_EQ(box.max(), Vector3(0, 0, 0));
  EXPECT_EQ(orvo::Box().min(), Vector3::Zero());
  const orvo::straight3D line(Vector3(1, 0, 0), Vector3(0, 2, 0));
  // The direction keeps its length: 1.5 times 2 gives y = 3.
  EXPECT_EQ(line.point_at(1.5), Vector3(1, 3, 0));
}

}  // namespace
