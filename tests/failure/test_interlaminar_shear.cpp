/*
 * Checks the interlaminar shear stresses that a layered shell derives from the transverse forces
 * Qx and Qy, and the 3x3 inverse in the same namespace. The function under test writes into lists
 * supplied by the caller: one list per ply, holding the points of the bottom level first, then the
 * middle, then the top. Entry 5 receives the shear along the ply's first axis and entry 4 that
 * along its second. The lists start out filled with a marker value, so the tests can tell written
 * entries from untouched ones, also after a refused call.
 */
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <cmath>
#include <string>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/src/csm/failure_evaluation_types.hpp"
#include "tamrel/src/csm/layered_helpers.hpp"
#include "tests/failure/criteria_test_support.hpp"

namespace {

using namespace tamrel::csm;
using namespace kest::failure_tests;
using Plies = std::vector<boost::shared_ptr<AnalysisPly>>;
using Props = std::vector<boost::shared_ptr<ElemWisePlyProperty>>;
using offset = element_offset::offset_enum;
constexpr double pi = 3.14159265358979323846;

boost::shared_ptr<AnalysisPly> ply(const std::string& id,
                                   const boost::shared_ptr<OrthotropicMaterial>& m) {
  auto p = boost::make_shared<AnalysisPly>(id);
  p->material(m);
  return p;
}

boost::shared_ptr<ElemWisePlyProperty> prop(double angle, double t) {
  return boost::make_shared<ElemWisePlyProperty>(angle, 0.0, 0.0, t, 1.0, true, 0);
}

/// Lists of `levels * n` points, every component set to a marker value.
ply_point_vectors lists(std::size_t plies, std::size_t levels, std::size_t n) {
  Vector6 v;
  v << 7, 7, 7, 7, 7, 7;
  return ply_point_vectors(plies, std::vector<Vector6>(levels * n, v));
}

struct Laminate {
  Plies plies;
  Props props;
};

Laminate single(double angle, double t) {
  return {{ply("P1", kest::fixtures::t300_5208())}, {prop(angle, t)}};
}

// One ply of thickness t, z from -t/2 to t/2: the shear stress is the
// parabola -(3/2)(Qx/t)(1 - 4 z^2/t^2) of beam theory.
TEST(InterlaminarShear, SinglePlyFollowsTheBeamParabola) {
  const double t = 2.0, Qx = 30.0, Qy = 0.0;
  struct Case {
    std::uint64_t ns;
    double z_middle;
  };
  // The middle level is not at mid-height but at the top of sublayer ns / 2 + 1, in integer
  // division. For ns = 3 that is 2/3 of the thickness, z = 1/3; for ns = 4 it is 3/4, z = 0.5; for
  // ns = 5 it is 3/5, z = 0.2.
  for (const Case c : {Case{3, -1.0 + 2.0 * 2.0 / 3.0}, Case{4, -1.0 + 2.0 * 3.0 / 4.0},
                       Case{5, -1.0 + 2.0 * 3.0 / 5.0}}) {
    Laminate lam = single(0.0, t);
    auto s = lists(1, 3, 2);
    detail::interlaminar_shear_stresses(Qx, Qy, lam.plies, lam.props, c.ns, 2, offset(1), 0.0, s);
    const double expected = -1.5 * (Qx / t) * (1.0 - 4.0 * c.z_middle * c.z_middle / (t * t));
    // With two points per level, p is the bottom, 2 + p the middle and 4 + p the top. Both points
    // of a level must get the same value.
    for (std::size_t p = 0; p < 2; ++p) {
      EXPECT_NEAR(s[0][p][5], 0.0, 1e-12) << c.ns;
      EXPECT_NEAR(s[0][2 + p][5], expected, 1e-10) << c.ns;
      EXPECT_NEAR(s[0][4 + p][5], 0.0, 1e-10) << c.ns;
      // The in-plane and normal components stay untouched.
      for (int comp : {0, 1, 2, 3}) EXPECT_EQ(s[0][2 + p][comp], 7.0);
    }
    for (const auto& v : s[0]) EXPECT_NEAR(v[4], 0.0, 1e-12) << c.ns;
    if (c.ns == 3) {
      // The same result by hand: z = 1/3 leaves 1 - 1/9 = 8/9 of the peak of 1.5 Qx / t, which
      // gives 4/3 * 15 = 20 with a negative sign.
      EXPECT_NEAR(s[0][2][5], -4.0 / 3.0 * Qx / t, 1e-10);
    }
  }
}

// A single ply has the same shear in element axes at any angle, so only the rotation differs. Here
// the value at 0 degrees is -16; at 30 degrees it splits into about -13.86 and +8.
TEST(InterlaminarShear, RotatesIntoThePlyAxes) {
  const double t = 1.0, Qx = 12.0;
  Laminate lam0 = single(0.0, t), lam30 = single(30.0, t);
  auto s0 = lists(1, 3, 1), s30 = lists(1, 3, 1);
  detail::interlaminar_shear_stresses(Qx, 0.0, lam0.plies, lam0.props, 3, 1, offset(1), 0.0, s0);
  detail::interlaminar_shear_stresses(Qx, 0.0, lam30.plies, lam30.props, 3, 1, offset(1), 0.0, s30);
  const double x = s0[0][1][5];
  EXPECT_NEAR(s30[0][1][5], std::cos(pi / 6) * x, 1e-10);
  EXPECT_NEAR(s30[0][1][4], -std::sin(pi / 6) * x, 1e-10);
}

// The through-thickness integral of Q(zeta I - A^-1 B) vanishes over the
// whole laminate, so the top is free of shear for any offset; inside, each
// ply starts where the previous one ended.
TEST(InterlaminarShear, UnsymmetricLaminateIsFreeAtTheTopForEveryOffset) {
  for (int type : {0, 1, 2, 3, 9}) {
    // Different angles and thicknesses couple bending with stretching, so the free top depends on
    // the A^-1 B term being right.
    Laminate lam{{ply("A", kest::fixtures::t300_5208()), ply("B", kest::fixtures::t300_5208()),
                  ply("C", kest::fixtures::t300_5208())},
                 {prop(0.0, 0.3), prop(45.0, 0.2), prop(90.0, 0.5)}};
    auto s = lists(3, 3, 2);
    const double Qx = 5.0, Qy = -3.0;
    detail::interlaminar_shear_stresses(Qx, Qy, lam.plies, lam.props, 3, 2, offset(type), 0.7, s);
    SCOPED_TRACE(type);
    EXPECT_NEAR(s[2][4][5], 0.0, 1e-9);
    EXPECT_NEAR(s[2][4][4], 0.0, 1e-9);
    // Exact zero, because the integration starts at the bottom; the top is a sum and needs a
    // tolerance.
    EXPECT_EQ(s[0][0][5], 0.0);
    EXPECT_EQ(s[0][0][4], 0.0);
    // Compares point 1 at the bottom of ply j with point 0 at the top of the ply below. The two
    // lists are in different ply axes, so the lower value goes through element axes first.
    for (std::size_t j = 1; j < 3; ++j) {
      const double a = lam.props[j - 1]->angle() * pi / 180, b = lam.props[j]->angle() * pi / 180;
      // previous top back to element axes, then into this ply's axes
      const double x = std::cos(a) * s[j - 1][4][5] - std::sin(a) * s[j - 1][4][4];
      const double y = std::sin(a) * s[j - 1][4][5] + std::cos(a) * s[j - 1][4][4];
      EXPECT_NEAR(s[j][1][5], std::cos(b) * x + std::sin(b) * y, 1e-10);
      EXPECT_NEAR(s[j][1][4], -std::sin(b) * x + std::cos(b) * y, 1e-10);
      // Without a noticeable shear at the interface the two checks above would hold trivially as 0
      // = 0.
      EXPECT_GT(std::abs(x) + std::abs(y), 1e-3);
    }
  }
}

TEST(InterlaminarShear, ListsOfBottomAndTopOnlyAndNoForces) {
  Laminate lam = single(0.0, 1.0);
  // Six entries for three points mean two levels, so the function has to work out the number of
  // levels from the list length. Bottom and top are both free surfaces, hence zero throughout.
  auto two = lists(1, 2, 3);
  detail::interlaminar_shear_stresses(8.0, 0.0, lam.plies, lam.props, 3, 3, offset(1), 0.0, two);
  for (std::size_t p = 0; p < 6; ++p) EXPECT_NEAR(two[0][p][5], 0.0, 1e-10);

  auto zero = lists(1, 3, 1);
  detail::interlaminar_shear_stresses(0.0, 0.0, lam.plies, lam.props, 3, 1, offset(1), 0.0, zero);
  for (const auto& v : zero[0]) {
    EXPECT_EQ(v[5], 0.0);
    EXPECT_EQ(v[4], 0.0);
  }
}

TEST(InterlaminarShear, BadInputLeavesTheListsUntouched) {
  Laminate lam = single(0.0, 1.0);
  // The inputs have to be checked before the first write; a function that failed halfway would
  // leave some markers overwritten.
  auto expect_untouched = [](const ply_point_vectors& s) {
    for (const auto& row : s)
      for (const auto& v : row) EXPECT_EQ(v[5], 7.0);
  };
  {
    auto s = lists(2, 3, 1);
    try {
      detail::interlaminar_shear_stresses(1.0, 0.0, lam.plies, lam.props, 3, 1, offset(1), 0.0, s);
      FAIL();
    } catch (const orvo::assertion_error& e) {
      EXPECT_EQ(std::string(e.what()),
                "Assertion 'stresses.size() == analysis_plys.size()' failed. Entity size mismatch "
                "in function LayeredShellImpl:eval_interlaminar_shear_stresses()");
    }
    expect_untouched(s);
  }
  {
    Laminate two{{ply("Good", kest::fixtures::t300_5208()), ply("Off", kest::fixtures::t300_5208())},
                 {prop(0, 1), prop(0, 1)}};
    two.plies[1]->active(false);
    auto s = lists(2, 3, 1);
    try {
      detail::interlaminar_shear_stresses(1.0, 0.0, two.plies, two.props, 3, 1, offset(1), 0.0, s);
      // The first handler makes an assertion error a failure: an inactive ply has to be reported
      // as a runtime error that names the ply.
      FAIL();
    } catch (const orvo::assertion_error&) {
      FAIL();
    } catch (const orvo::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                "interlaminar_shear_stresses: ISS can not be evaluated for laminates with inactive "
                "plies. Analysis ply Off is inactive.");
    }
    expect_untouched(s);
  }
  {
    auto s = lists(1, 3, 1);
    EXPECT_THROW(
        detail::interlaminar_shear_stresses(1.0, 0.0, lam.plies, lam.props, 0, 1, offset(1), 0.0, s),
        orvo::assertion_error);
    expect_untouched(s);
  }
  {
    // Three entries cannot hold bottom and top for two points, which takes at least 2 * 2 = 4.
    ply_point_vectors s{std::vector<Vector6>(3, Vector6::Constant(7.0))};
    try {
      detail::interlaminar_shear_stresses(1.0, 0.0, lam.plies, lam.props, 3, 2, offset(1), 0.0, s);
      FAIL();
    } catch (const orvo::assertion_error& e) {
      EXPECT_NE(std::string(e.what()).find("holds 3 entries, fewer than the 4"), std::string::npos);
    }
    expect_untouched(s);
  }
  {
    // A laminate without plies is valid input with nothing to do.
    Plies none;
    Props no_props;
    ply_point_vectors s;
    EXPECT_NO_THROW(
        detail::interlaminar_shear_stresses(1.0, 0.0, none, no_props, 3, 1, offset(1), 0.0, s));
  }
}

TEST(InterlaminarShear, AdjugateInverse) {
  orvo::linalg::Matrix3 m;
  // The matrix is not symmetric, so an adjugate without its transpose would be noticed; its
  // determinant is 55. A singular matrix raises nothing and gives non-finite entries, which
  // callers have to expect.
  m << 4, 1, 2, 0, 3, 1, 1, 0, 5;
  const orvo::linalg::Matrix3 product = m * detail::invert_3x3(m);
  EXPECT_TRUE(product.isApprox(orvo::linalg::Matrix3::Identity(), 1e-12));
  EXPECT_FALSE(std::isfinite(detail::invert_3x3(orvo::linalg::Matrix3::Zero())(0, 0)));
}

}  // namespace
