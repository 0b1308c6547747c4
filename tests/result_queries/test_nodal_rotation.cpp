// Nodal rotations into global axes and the sampling-point orientation test.

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <boost/make_shared.hpp>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "tamrel/csm/elements.hpp"
#include "tamrel/csm/sensor.hpp"
#include "tamrel/src/csm/nodal_rotation.hpp"
#include "tests/fixtures/mesh_builders.hpp"
#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/result_query_instances.hpp"

namespace {

using orvo::linalg::Matrix3;
using orvo::linalg::Vector3;
using tamrel::csm::nodal_rotation_matrix;
using tamrel::csm::rotate_nodal_values;
constexpr double half_pi = std::numbers::pi / 2;

TEST(NodalRotation, ZeroAnglesAreTheExactIdentity) {
  // The comparison is exact instead of within a tolerance: zero angles must yield 1.0 and 0.0
  // themselves, so a result off by one rounding step fails here.
  const Matrix3 r = nodal_rotation_matrix(0.0, 0.0, 0.0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(r(i, j), i == j ? 1.0 : 0.0);
  // A NaN angle is no zero angle.
  EXPECT_TRUE(std::isnan(tamrel::csm::axis_angle_rotation(Vector3::UnitX(),
                                                          std::numeric_limits<double>::quiet_NaN())(1, 1)));
  // A zero axis names no direction, so a nonzero angle about it must give NaN and not a matrix
  // that looks usable.
  EXPECT_TRUE(std::isnan(tamrel::csm::axis_angle_rotation(Vector3::Zero(), 1.0)(0, 0)));
}

TEST(NodalRotation, QuarterTurnsAboutZThenXThenY) {
  struct Case {
    double a0, a1, a2;
    Vector3 from, to;
  };
  // The matrix is the product of the turns about z, x and y in that order, and it multiplies a
  // column vector, so the rightmost factor acts first: a2 about y, then a1 about x, then a0 about
  // z. The first three cases tie each argument to its axis and sense; the last one fixes the
  // order.
  const Case cases[] = {
      {half_pi, 0, 0, Vector3::UnitX(), Vector3::UnitY()},
      {0, half_pi, 0, Vector3::UnitY(), Vector3::UnitZ()},
      {0, 0, half_pi, Vector3::UnitZ(), Vector3::UnitX()},
      // about y to -z, about x to +y, about z to -x
      {half_pi, half_pi, half_pi, Vector3::UnitX(), -Vector3::UnitX()},
  };
  for (const Case& c : cases)
    EXPECT_LT((nodal_rotation_matrix(c.a0, c.a1, c.a2) * c.from - c.to).norm(), 1e-15)
        << c.a0 << " " << c.a1 << " " << c.a2;
}

TEST(NodalRotation, AgreesWithAngleAxisProducts) {
  // The fixed seed repeats the same angles from run to run, so a failure can be reproduced.
  std::mt19937_64 random(33);
  std::uniform_real_distribution<double> angle(-2 * std::numbers::pi, 2 * std::numbers::pi);
  for (int i = 0; i < 100; ++i) {
    const double a0 = angle(random), a1 = angle(random), a2 = angle(random);
    const Matrix3 r = nodal_rotation_matrix(a0, a1, a2);
    // Eigen multiplies angle-axis factors as quaternions, so the expected matrix comes from a
    // different calculation than a product of three matrices.
    const Matrix3 expected = (Eigen::AngleAxisd(a0, Vector3::UnitZ()) *
                              Eigen::AngleAxisd(a1, Vector3::UnitX()) *
                              Eigen::AngleAxisd(a2, Vector3::UnitY()))
                                 .toRotationMatrix();
    EXPECT_LT((r - expected).cwiseAbs().maxCoeff(), 1e-14);
    EXPECT_LT((r * r.transpose() - Matrix3::Identity()).cwiseAbs().maxCoeff(), 1e-14);
    // Orthogonality alone would also accept a reflection; a determinant of +1 rules that out.
    EXPECT_NEAR(r.determinant(), 1.0, 1e-14);
  }
}

TEST(NodalRotation, ValuesTurnTranslationsAndRotationsAlike) {
  const auto r = boost::make_shared<Matrix3>(nodal_rotation_matrix(half_pi, 0, 0));
  // The quarter turn about z maps (x, y, z) to (-y, x, z), once per triple: (1, 0, 0) becomes (0,
  // 1, 0) and (0, 2, 0) becomes (-2, 0, 0).
  const std::vector<double> six = rotate_nodal_values(r, {1, 0, 0, 0, 2, 0});
  ASSERT_EQ(six.size(), 6u);
  const std::vector<double> expected = {0, 1, 0, -2, 0, 0};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(six[i], expected[i], 1e-15) << i;

  // Only whole triples are turned. The fourth value has no partners, and its slot comes back as
  // 0.0, not as the 5 handed in, while the length stays four.
  const std::vector<double> four = rotate_nodal_values(r, {1, 0, 0, 5});
  ASSERT_EQ(four.size(), 4u);
  EXPECT_NEAR(four[1], 1.0, 1e-15);
  EXPECT_EQ(four[3], 0.0);
  EXPECT_EQ(rotate_nodal_values(r, {0, 0, 3}), (std::vector<double>{0, 0, 3}));
  EXPECT_EQ(kest::test_support::thrown_text<orvo::assertion_error>([&] { rotate_nodal_values(r, {1, 2}); }),
            "Assertion 'values.size() >= 3' failed. rotate_nodal_values: at least three values expected.");
}

TEST(SamplingPointOrientation, SideOfTheElementNormal) {
  auto mesh = kest::fixtures::reference_element(tamrel::csm::entity_base::LAYERED_SHELL4N);  // normal +z
  auto point = boost::make_shared<tamrel::csm::SamplingPoint>("probe");
  point->id("SP.7");
  const auto sp = boost::add_vertex(tamrel::csm::ModelVertexWrapper(point, true), mesh.graph);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::string warning =
      "Orientation of Sampling Point SP.7 could not be evaluated. Either direction is not defined "
      "or perpendicular to the element normal.";
  struct Case {
    Vector3 direction;
    bool aligned, warned;
  };
  // Only the NaN direction logs the warning, and it still reports true. The perpendicular and the
  // zero direction report false silently.
  const Case cases[] = {
      {{0, 0, 1}, true, false},  {{0, 0, -1}, false, false}, {{1, 0, 0}, false, false},
      {{0, 0, 0}, false, false}, {{nan, 0, 1}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direction.transpose());
    point->sampling_direction(c.direction);
    // A new sink per case keeps the records of one direction from counting for the next.
    orvo::log::CaptureSink sink;
    EXPECT_EQ(tamrel::csm::sampling_point::aligned_with_element_normal(mesh.graph, sp, mesh.elements[0]),
              c.aligned);
    EXPECT_EQ(sink.contains(orvo::log::severity_level::warning, warning), c.warned);
    EXPECT_EQ(sink.records().size(), c.warned ? 1u : 0u);
  }
}

}  // namespace
