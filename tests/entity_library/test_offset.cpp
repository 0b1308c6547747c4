/*
 * Checks the geometry that turns offsets along surface normals into one displacement, for two
 * normals, for a list of them, and for single lengths converted between a node direction and an
 * element normal. Expected values come from projecting the result back onto the normals. Several
 * normals are not of unit length, since only their direction may count.
 */
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/offset.hpp"

namespace {

using namespace tamrel::csm;
using Vector3 = orvo::linalg::Vector3;

TEST(OffsetVector, ProjectsOntoBothNormals) {
  const struct {
    Vector3 a, b;
    double ma, mb;
  } rows[] = {{Vector3(0, 0, 1), Vector3(0, 1, 1), 1.0, 2.0},
              {Vector3(0, 0, 3), Vector3(1, 0, 0), 0.5, -0.25},
              {Vector3(1, 1, 0), Vector3(0, 1, 1), 2.0, 2.0}};
  for (const auto& r : rows) {
    // In the first row w is (0, 1.828, 1): its z part gives 1 along a, and (1.828 + 1) / sqrt(2)
    // gives 2 along b.
    const Vector3 w = offset::calculate_offset_vector(r.a, r.b, r.ma, r.mb);
    EXPECT_NEAR(w.dot(r.a.normalized()), r.ma, 1e-12);
    EXPECT_NEAR(w.dot(r.b.normalized()), r.mb, 1e-12);
    EXPECT_NEAR(w.dot(r.a.cross(r.b)), 0.0, 1e-12) << "w lies in the plane of a and b";
  }
}

TEST(OffsetVector, ParallelNormalsGiveTheMean) {
  // Parallel normals cannot satisfy two different offsets, so 1 and 3 average to 2.
  const Vector3 w = offset::calculate_offset_vector(Vector3(0, 0, 2), Vector3(0, 0, 1), 1.0, 3.0);
  EXPECT_TRUE(w.isApprox(Vector3(0, 0, 2)));
}

TEST(OffsetVector, ListFormGivesCommonDirectionAndScale) {
  const auto [d, k] = offset::calculate_offset_vector({Vector3(0, 0, 1), Vector3(0, 0, 5)}, {1.0, 1.0});
  EXPECT_TRUE(d.isApprox(Vector3(0, 0, 1)));
  EXPECT_DOUBLE_EQ(k, 1.0);
  const double s = std::sqrt(0.5);
  const auto [d2, k2] = offset::calculate_offset_vector({Vector3(1, 0, 1), Vector3(-1, 0, 1)}, {1.0, 1.0});
  EXPECT_TRUE(d2.isApprox(Vector3(0, 0, 1)));
  // Moving sqrt(2) along z advances 1 along each tilted normal.
  EXPECT_NEAR(k2, 1.0 / s, 1e-12) << "the common direction is tilted against both normals";
  const auto [d3, k3] = offset::calculate_offset_vector({Vector3(0, 0, 1), Vector3(0, 0, -1)}, {1.0, 1.0});
  EXPECT_FALSE(std::isfinite(k3)) << "opposite normals cancel";
  EXPECT_THROW(offset::calculate_offset_vector({Vector3(0, 0, 1)}, {}), orvo::runtime_error);
}

TEST(OffsetConversion, NodeAndElementFormsInvertEachOther) {
  const Vector3 w(0.2, 0.1, 1.0), n(0, 0, 4);
  const double along_element = offset::from_node2element(0.3, w, n);
  // w times the unit normal is 1 here, so the length is unchanged although w is longer than 1.
  EXPECT_DOUBLE_EQ(along_element, 0.3);
  EXPECT_DOUBLE_EQ(offset::from_element2node(offset::from_node2element(0.3, w.normalized(), n), w.normalized(), n), 0.3);
  EXPECT_DOUBLE_EQ(offset::from_element2node(0.5, Vector3(0, 0.6, 0.8), n), 0.5 / 0.8);
}

}  // namespace
