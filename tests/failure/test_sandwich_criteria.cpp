/*
 * Checks the core shear, wrinkling and shear crimping criteria for sandwich laminates, the helpers
 * that prepare their input, and the evaluator methods that run them over a whole element. Some
 * tests call a criterion directly with stresses, plies, ply properties, core indices and
 * environment points for a single in-plane point, and compare the result with a closed formula
 * worked out in the test. Others fill a Laminate or SolverElement, run its evaluator and read the
 * merged value and failure mode at each in-plane point. The last tests join both routes: the
 * evaluator must give bit for bit what the call operator gives when its inputs are assembled by
 * hand. Ply 0 is the bottom of the stack throughout.
 */
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/tuple/tuple_comparison.hpp>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/elements.hpp"
#include "tamrel/csm/sandwich_postprocessing.hpp"
#include "tamrel/csm/shear_crimping_criterion.hpp"
#include "tamrel/src/csm/core_shear_criteria.hpp"
#include "tamrel/src/csm/element_factory.hpp"
#include "tamrel/src/csm/face_sheet_constants.hpp"
#include "tamrel/src/csm/layered_helpers.hpp"
#include "tamrel/src/csm/wrinkling_criteria.hpp"
#include "tests/failure/criteria_test_support.hpp"
#include "tests/failure/evaluator_test_support.hpp"
#include "vexa/cpp/kest/vexa/failure_instances.hpp"
#include "vexa/cpp/kest/vexa/laminate_instances.hpp"
#include "tests/support/thrown_text.hpp"

namespace {

using namespace tamrel::csm;
using namespace kest::failure_tests;
using OM = OrthotropicMaterial;
using M = PostprocTypes;
namespace fixtures = kest::fixtures;
using Plies = std::vector<boost::shared_ptr<AnalysisPly>>;
using Props = std::vector<boost::shared_ptr<ElemWisePlyProperty>>;
constexpr double pi = 3.14159265358979323846;

// Each value becomes one stress vector with that number as its first component. The evaluator
// tests use four in-plane points per thickness position, so a list of 12 values describes a ply
// with three positions.
std::vector<Vector6> points(std::initializer_list<double> values) {
  std::vector<Vector6> out;
  for (double v : values) out.push_back(stress(v, 0));
  return out;
}

// Yields the text of the exception thrown by `f`, or "none" if it returns normally, so a
// comparison with "none" tells success from failure.
template <typename F>
std::string error_of(F&& f) {
  return kest::test_support::thrown_text<std::exception>(std::forward<F>(f), "none");
}

// Only the through-thickness data vary: the in-plane moduli and limits stay at 1 because the
// criteria tested here take E3, G23, G31 and the out-of-plane limits from a core. The default
// limits are the ones the core shear ratios are worked out from. Zc is passed with its negative
// sign.
boost::shared_ptr<OM> core_material(OM::PlyTypes::type type, double e3, double g23, double g31,
                                    double zt = 2.0, double zc = -3.0, double sxz = 1.5,
                                    double syz = 0.9) {
  return fixtures::make_material(fixtures::LaminaData{"Core", type, 1.0, 1.0, e3, 1.0, g23, g31, 0.3,
                                                      0.3, 0.3, 1.0, -1.0, 1.0, -1.0, zt, zc, 1.0,
                                                      sxz, syz});
}

// G follows from E and nu, which keeps the material truly isotropic: E = 70000 and nu = 0.3 give G
// of about 26923. The stiffness is then the same at any ply angle, and E / (1 - nu^2) can be used
// directly in the expected wrinkling stresses.
boost::shared_ptr<OM> isotropic_face(double e, double nu) {
  const double g = e / (2.0 * (1.0 + nu));
  return fixtures::make_material(fixtures::LaminaData{"Face", OM::PlyTypes::ISOTROPIC, e, e, e, g, g,
                                                      g, nu, nu, nu, 400, -400, 400, -400, 400,
                                                      -400, 200, 200, 200});
}

// ---------------------------------------------------------------- helpers

TEST(SandwichHelpers, CoreIndicesAndPointExtraction) {
  Plies plies;
  for (auto m : {fixtures::t300_5208(), fixtures::honeycomb_core(), fixtures::isotropic_metal(),
                 core_material(OM::PlyTypes::ISOTROPIC_HOMOGENEOUS_CORE, 100, 40, 40)}) {
    plies.push_back(boost::make_shared<AnalysisPly>());
    plies.back()->material(m);
  }
  plies.push_back(boost::make_shared<AnalysisPly>());  // no material: no core
  // Both the honeycomb and the homogeneous core count as cores, whereas the isotropic metal at
  // index 2 does not. The indices come back in ascending stacking order.
  EXPECT_EQ(postprocessing::core_layer_indices(plies), (std::vector<std::uint64_t>{1, 3}));

  // Two in-plane points; ply 0 with three positions, ply 1 with one.
  ply_point_vectors s = {{stress(0, 0), stress(1, 0), stress(2, 0), stress(3, 0), stress(4, 0),
                          stress(5, 0)},
                         {stress(10, 0), stress(11, 0)}};
  // Lists run over the in-plane points first and the thickness positions second, so point 1 of 2
  // sits at entries 1, 3 and 5 of ply 0 and at entry 1 of ply 1. Plies may differ in their number
  // of positions.
  const auto p1 = postprocessing::extract_stresses_of_one_in_plane_integration_point(s, 2, 1);
  ASSERT_EQ(p1.size(), 2u);
  ASSERT_EQ(p1[0].size(), 3u);
  EXPECT_EQ(p1[0][0][0], 1.0);
  EXPECT_EQ(p1[0][1][0], 3.0);
  EXPECT_EQ(p1[0][2][0], 5.0);
  ASSERT_EQ(p1[1].size(), 1u);
  EXPECT_EQ(p1[1][0][0], 11.0);
  // Point indices start at zero, so index 2 of 2 points is already out of range.
  EXPECT_THROW(postprocessing::extract_stresses_of_one_in_plane_integration_point(s, 2, 2),
               orvo::assertion_error);
}

TEST(SandwichHelpers, PlyForcesInElementAxes) {
  // Turning a stress along the fibres by the ply angle gives s1 cos^2, s1 sin^2 and s1 sin cos. At
  // 45 degrees each is half of s1, so every force component is 100 * 0.25 / 2 = 12.5.
  const double t = 0.25, s1 = 100.0;
  struct Case {
    double angle, nx, ny, nxy;
  };
  // A ply stressed along its fibres only, turned by its angle.
  for (const Case c : {Case{0, s1 * t, 0, 0}, Case{90, 0, s1 * t, 0},
                       Case{45, s1 * t / 2, s1 * t / 2, s1 * t / 2}}) {
    Props props{boost::make_shared<ElemWisePlyProperty>(c.angle, 0.0, 0.0, t, 1.0, true, 0)};
    // Two positions: their mean counts.
    ply_point_vectors s{{stress(0.5 * s1, 0), stress(1.5 * s1, 0)}};
    // The two positions carry 50 and 150; their mean of 100 times the thickness 0.25 gives a force
    // of 25 along the fibres.
    const orvo::linalg::Vector3 n = postprocessing::in_plane_laminate_forces(s, props, 0);
    EXPECT_NEAR(n[0], c.nx, 1e-10) << c.angle;
    EXPECT_NEAR(n[1], c.ny, 1e-10) << c.angle;
    EXPECT_NEAR(n[2], c.nxy, 1e-10) << c.angle;
  }
  Props props{boost::make_shared<ElemWisePlyProperty>(0.0, 0.0, 0.0, t, 1.0, true, 0)};
  // There is one ply property, so ply index 1 has nothing to read and must be refused.
  EXPECT_THROW(postprocessing::in_plane_laminate_forces({{}}, props, 1), orvo::assertion_error);
}

// The first principal stress is the algebraically larger one and the angle, in radians, points to
// it. For -50 along x the larger value is the 0 across it, hence pi / 2. With two equal stresses
// every direction is principal and the angle is expected to be 0.
TEST(SandwichHelpers, PrincipalStresses) {
  struct Case {
    orvo::linalg::Vector3 s;
    double I, II, theta;
  };
  for (const Case& c : {Case{{-50, 0, 0}, 0, -50, pi / 2}, Case{{80, 0, 0}, 80, 0, 0},
                        Case{{0, 0, 30}, 30, -30, pi / 4}, Case{{10, 10, 0}, 10, 10, 0}}) {
    orvo::linalg::Vector2 p;
    // Starts at a value that no case expects, so an output left unwritten makes the test fail.
    double theta = -1.0;
    postprocessing::eval_principal_stresses_and_rotation(c.s, p, theta);
    EXPECT_NEAR(p[0], c.I, 1e-12);
    EXPECT_NEAR(p[1], c.II, 1e-12);
    EXPECT_NEAR(theta, c.theta, 1e-12);
  }
}

// ---------------------------------------------------------------- core shear

TEST(CoreShear, RatiosByCoreType) {
  using T = OM::PlyTypes;
  // Limits Zt 2, Zc -3, Sxz 1.5, Syz 0.9.
  struct Case {
    const char* what;
    T::type type;
    // Whether the normal stress ratio takes part next to the two shear ratios.
    bool ins;
    Vector6 s;
    // The value before weighting; the loop below applies the weight.
    double value;
    M::entity_enum mode;
  };
  // These are 0.4 and 0.5. An isotropic core combines its ratios as the root of the sum of
  // squares: sqrt(0.16 + 0.25), about 0.640, or about 0.812 once sigma3 / Zt = 0.5 joins in. The
  // orthotropic and honeycomb rows take the largest single ratio instead. Ratios use magnitudes,
  // so tau13 = -0.9 gives 0.6, and a compressive sigma3 is set against Zc: -2.4 / -3 = 0.8.
  const double r13 = 0.6 / 1.5, r23 = 0.45 / 0.9;
  const Case cases[] = {
      {"no core", T::REGULAR, true, stress(900, 900, 900, 0, 9, 9), 0.0, M::NONE},
      {"isotropic core", T::ISOTROPIC_HOMOGENEOUS_CORE, false, stress(0, 0, 1.0, 0, 0.6, 0.45),
       std::hypot(r13, r23), M::CORE_FAILURE},
      {"isotropic core, ins", T::ISOTROPIC_HOMOGENEOUS_CORE, true, stress(0, 0, 1.0, 0, 0.6, 0.45),
       std::sqrt(r13 * r13 + r23 * r23 + 0.25), M::CORE_FAILURE},
      {"orthotropic core", T::ORTHOTROPIC_HOMOGENEOUS_CORE, false, stress(0, 0, 0, 0, 0.6, -0.45),
       r23, M::CORE_FAILURE},
      {"honeycomb core", T::HONEYCOMB_CORE, false, stress(0, 0, 0, 0, -0.9, 0.45), 0.6,
       M::CORE_FAILURE},
      {"equal ratios take tau13", T::HONEYCOMB_CORE, false, stress(0, 0, 0, 0, 1.5, 0.9), 1.0,
       M::CORE_FAILURE},
      {"compressive normal stress governs", T::HONEYCOMB_CORE, true, stress(0, 0, -2.4, 0, 0.3, 0),
       0.8, M::CORE_FAILURE},
      {"sigma3 = 0 uses Zc, ratio 0", T::HONEYCOMB_CORE, true, stress(0, 0, 0, 0, 0, 0), 0.0,
       M::CORE_FAILURE},
      {"normal stress not asked for", T::HONEYCOMB_CORE, false, stress(0, 0, 100, 0, 0.3, 0), 0.2,
       M::CORE_FAILURE},
  };
  for (const Case& c : cases) {
    auto m = core_material(c.type, 100, 40, 40);
    // The second argument is a weight that scales the finished value, so the honeycomb row with
    // ratio 0.6 must come out as 1.2.
    const core_shear_criteria criterion(c.ins, 2.0);
    const failure_value v = criterion(c.s, *m, plain_env());
    EXPECT_NEAR(v.first, (c.mode == M::NONE ? 1.0 : 2.0) * c.value, 1e-12) << c.what;
    EXPECT_EQ(v.second, c.mode) << c.what;
  }
}

TEST(CoreShear, Errors) {
  // The material has a name and a ply type but no stress limits, so a core ply gets as far as the
  // limits and fails there.
  auto bare = boost::make_shared<OM>("Bare core");
  bare->ply_type(OM::PlyTypes::HONEYCOMB_CORE);
  const core_shear_criteria criterion;
  EXPECT_EQ(error_of([&] { criterion(stress(0, 0), *bare, plain_env()); }),
            "Assertion 'm_[OrthotropicMaterial::PropertyType::STRESS_LIMITS].is_set_and_ready()' "
            "failed. Stress limits of material Bare core is not defined! Check material "
            "definition.");
  // A non-core material is not read at all.
  bare->ply_type(OM::PlyTypes::REGULAR);
  EXPECT_EQ(criterion(stress(0, 0), *bare, plain_env()), failure_value(0.0, M::NONE));
  // The environment point names one variable but carries no value for it. The honeycomb fixture is
  // used so that the material itself gives no reason to fail.
  EXPECT_EQ(error_of([&] {
              criterion(stress(0, 0), *fixtures::honeycomb_core(), {{"Shear Angle"}, {}});
            }),
            "Assertion 'env_point_.first.size() == env_point_.second.size()' failed. "
            "core_shear_criteria: environment point names and data do not match in size!");
}

// ---------------------------------------------------------------- wrinkling eval_irf

TEST(Wrinkling, InverseReserveFactor) {
  const WrinklingCriteria w;
  using V2 = orvo::linalg::Vector2;
  // With no compressive stress there is nothing to wrinkle, and the factor is 0 whatever the
  // allowables are.
  EXPECT_EQ(w.eval_irf(V2(10, 5), -100, -50), 0.0);
  EXPECT_EQ(w.eval_irf(V2(10, 5), 100, -50), 0.0);  // both tensile: no sign check
  // The compressive stress is the second one and its allowable of -50 is valid. The error comes
  // from the 100 belonging to the tensile direction, so one compressive stress is enough to have
  // both allowables checked.
  EXPECT_EQ(error_of([&] { w.eval_irf(V2(10, -5), 100, -50); }),
            "wrinkling_criterion: Allowable stresses must be negative.");
  // One tensile: the compressive ratio alone.
  EXPECT_DOUBLE_EQ(w.eval_irf(V2(10, -20), -100, -50), 0.4);
  // A stress of exactly zero adds nothing, which leaves 30 / 100.
  EXPECT_DOUBLE_EQ(w.eval_irf(V2(-30, 0), -100, -50), 0.3);
  // A zero cubic ratio leaves the linear one.
  EXPECT_DOUBLE_EQ(w.eval_irf(V2(0, -20), -100, -50), 0.4);
  // Both compressive: v^3 = l v^2 + c^3 with l the larger ratio.
  struct Case {
    double s1, s2, w1, w2;
  };
  // In the first case the ratios are 0.3 and 0.4, so l = 0.4 and c = 0.3, and the root of v^3 =
  // 0.4 v^2 + 0.027 is about 0.506. The cases cover either direction governing, equal ratios and
  // one ratio close to zero.
  for (const Case c : {Case{-30, -20, -100, -50}, Case{-90, -10, -100, -100},
                       Case{-50, -50, -100, -100}, Case{-1, -70, -80, -75}}) {
    const double r1 = c.s1 / c.w1, r2 = c.s2 / c.w2;
    const double l = std::max(r1, r2), cu = std::min(r1, r2);
    const double v = w.eval_irf(V2(c.s1, c.s2), c.w1, c.w2);
    // The result is put back into the cubic equation instead of being compared with a second
    // solver. Since v^2 (v - l) = c^3 and c is positive in all these cases, v must also lie
    // strictly above l.
    EXPECT_NEAR(v * v * v, l * v * v + cu * cu * cu, 1e-12);
    EXPECT_GT(v, l);
  }
}

// ---------------------------------------------------------------- wrinkling operator

struct Sandwich {
  // Three parallel lists with one entry per ply, filled from the bottom up. The criteria refuse an
  // environment list whose length differs from the number of plies, so extend the lists through
  // add() only.
  Plies plies;
  Props props;
  std::vector<environment_data> env;

  /// A ply `t` thick at the element, stored as t / factor with `factor`.
  void add(const boost::shared_ptr<OM>& m, double t, double angle = 0.0, double factor = 1.0) {
    plies.push_back(boost::make_shared<AnalysisPly>());
    plies.back()->material(m);
    // Dividing by the factor keeps the product of stored thickness and factor at `t`. The last
    // argument is the ply's index, taken before the list grows: 0 for the first ply, 1 for the
    // second.
    props.push_back(boost::make_shared<ElemWisePlyProperty>(
        angle, 0.0, 90.0, t / factor, factor, true, static_cast<std::uint32_t>(props.size())));
    env.push_back(plain_env());
  }
  // Worked out anew on each call, so the indices follow the plies added so far.
  std::vector<std::uint64_t> cores() const { return postprocessing::core_layer_indices(plies); }
};

TEST(Wrinkling, HomogeneousCoreGivesTheClassicalWrinklingStress) {
  const double E = 70000, nu = 0.3, E3 = 120, G = 45, sigma = -150;
  Sandwich s;
  s.add(isotropic_face(E, nu), 0.5);
  // The core is turned by 30 degrees, but with G23 equal to G31 its transverse shear stiffness is
  // the same in all directions, so the expected value needs no angle.
  s.add(core_material(OM::PlyTypes::ISOTROPIC_HOMOGENEOUS_CORE, E3, G, G), 10.0, 30.0);
  s.add(isotropic_face(E, nu), 0.5);
  // Bottom face under uniaxial compression along x; top face unloaded.
  ply_point_vectors stresses = {{stress(sigma, 0)}, {stress(0, 0)}, {stress(0, 0)}};
  const WrinklingCriteria w(0.5, 0.33, 1.0);
  const auto r = w(stresses, s.plies, s.props, s.cores(), s.env);
  // For a homogeneous core the first coefficient, 0.5, multiplies the cube root of E3, the face's
  // plate modulus and G. The numbers give an allowable of about -373, so -150 rates about 0.402,
  // and about 0.804 under the weight of 2 further down. The face thickness does not enter.
  const double allowable = -0.5 * std::cbrt(E3 * E * G / (1 - nu * nu));
  EXPECT_NEAR(r.get<0>(), sigma / allowable, 1e-9);
  EXPECT_EQ(r.get<1>(), M::WRINKLING_BOTTOM);
  EXPECT_EQ(r.get<2>(), 0u);

  // The same load on the top face only: mode 322, and the weight applies.
  const WrinklingCriteria weighted(0.5, 0.33, 2.0);
  ply_point_vectors top = {{stress(0, 0)}, {stress(0, 0)}, {stress(sigma, 0)}};
  const auto rt = weighted(top, s.plies, s.props, s.cores(), s.env);
  EXPECT_NEAR(rt.get<0>(), 2.0 * sigma / allowable, 1e-9);
  EXPECT_EQ(rt.get<1>(), M::WRINKLING_TOP);

  // Equal faces: the bottom mode stays.
  ply_point_vectors both = {{stress(sigma, 0)}, {stress(0, 0)}, {stress(sigma, 0)}};
  // Both faces reach the same value, and the top one would have to be strictly greater to take
  // over the mode.
  EXPECT_EQ(w(both, s.plies, s.props, s.cores(), s.env).get<1>(), M::WRINKLING_BOTTOM);

  // Tension gives 0.
  ply_point_vectors tension = {{stress(-sigma, 0)}, {stress(0, 0)}, {stress(-sigma, 0)}};
  EXPECT_EQ(w(tension, s.plies, s.props, s.cores(), s.env).get<0>(), 0.0);
}

// The negative coefficient turns the sign of the allowable. The bottom face has to be in
// compression here, because a face under tension only returns 0 before the sign is looked at.
TEST(Wrinkling, NegativeCoefficientGivesAPositiveAllowable) {
  Sandwich s;
  s.add(isotropic_face(70000, 0.3), 0.5);
  s.add(core_material(OM::PlyTypes::ISOTROPIC_HOMOGENEOUS_CORE, 120, 45, 45), 10.0);
  s.add(isotropic_face(70000, 0.3), 0.5);
  ply_point_vectors stresses = {{stress(-10, 0)}, {stress(0, 0)}, {stress(0, 0)}};
  EXPECT_EQ(error_of([&] {
              WrinklingCriteria(-0.5, 0.33, 1.0)(stresses, s.plies, s.props, s.cores(), s.env);
            }),
            "wrinkling_criterion: Allowable stresses must be negative.");
}

TEST(Wrinkling, HoneycombCore) {
  const double E = 70000, nu = 0.3, t = 0.8, t_core = 12.0, sigma = -40;
  Sandwich s;
  s.add(isotropic_face(E, nu), t);
  s.add(fixtures::honeycomb_core(), t_core);
  s.add(isotropic_face(E, nu), t);
  // Only the top face is loaded, this time along y; the face is isotropic, so the formula stays
  // the same.
  ply_point_vectors stresses = {{stress(0, 0)}, {stress(0, 0)}, {stress(0, sigma)}};
  const auto r = WrinklingCriteria(0.5, 0.33, 1.0)(stresses, s.plies, s.props, s.cores(), s.env);
  const double E3 = 255.0;  // of the honeycomb fixture
  // A honeycomb core uses the second coefficient, 0.33, and a square root in which the ratio of
  // face to core thickness matters and G does not. The allowable is about -377, so -40 rates about
  // 0.106.
  const double allowable = -0.33 * std::sqrt(E3 * E * t / (t_core * (1 - nu * nu)));
  EXPECT_NEAR(r.get<0>(), sigma / allowable, 1e-9);
  EXPECT_EQ(r.get<1>(), M::WRINKLING_TOP);
}

// The draping thickness correction stores a ply's thickness at the element
// as a thickness and a relative-thickness factor. Every quantity that
// depends on how thick the plies are must read their product: the same
// laminate stored as (t, 1) per ply and as (t / f, f) with a different f
// per ply gives the same numbers. Stored values alone gave, for one ply 2
// thick stored as (1, 2): tau13 -40 instead of -20 at its middle, and Nx 100
// instead of 200 from s1 = 100.
TEST(PlyThicknessAtElement, StoredThicknessTimesFactorEverywhere) {
  // Face 0.5 | honeycomb core 10 | face 1.5 (thicknesses at the element).
  auto sandwich = [](bool factored) {
    // With factors of 2, 0.5 and 4 the stored thicknesses are 0.25, 20 and 0.375. Their sum is
    // 20.625 instead of 12, so a function that forgets the factor misses by a wide margin.
    Sandwich s;
    s.add(isotropic_face(70000, 0.3), 0.5, 0.0, factored ? 2.0 : 1.0);
    s.add(core_material(OM::PlyTypes::HONEYCOMB_CORE, 200, 40, 80), 10.0, 0.0, factored ? 0.5 : 1.0);
    s.add(isotropic_face(70000, 0.3), 1.5, 0.0, factored ? 4.0 : 1.0);
    return s;
  };
  auto one_ply = [](bool factored) {
    Sandwich s;
    s.add(kest::fixtures::t300_5208(), 2.0, 0.0, factored ? 2.0 : 1.0);
    return s;
  };
  // d is the core thickness plus kf times the mean face thickness: 10 + 2 / 2 = 11. The critical
  // force along x uses the core's G31 of 80: 0.8 * 80 * 121 / 10 = 774.4, so Nx = -200 rates about
  // 0.258.
  const double kc = 0.8, kf = 1.0, d = 10.0 + kf * (0.5 + 1.5) / 2.0;
  const double nx_cr = kc * 80 * d * d / 10.0;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    const char* what;
    // Builds the laminate in one of the two encodings and returns the single number under test.
    std::function<double(bool factored)> value;
    double expected;  // NaN: only the two encodings compared
  };
  const Row rows[] = {
      {"Nx of one ply 2 thick from s1 = 100",
       [&](bool f) {
         const Sandwich s = one_ply(f);
         return postprocessing::in_plane_laminate_forces({{stress(100, 0)}}, s.props, 0)[0];
       },
       200.0},
      {"tau13 at the middle sample of one ply 2 thick, Qx = 30",
       [&](bool f) {
         const Sandwich s = one_ply(f);
         ply_point_vectors st(1, std::vector<Vector6>(3, stress(0, 0)));
         // Three samples are asked for in each ply, so sample 1 is the middle. The shear stresses
         // are written into `st`, where component 5 holds tau13.
         detail::interlaminar_shear_stresses(30.0, 0.0, s.plies, s.props, 3, 1,
                                             element_offset::offset_enum(1), 0.0, st);
         return st[0][1][5];
       },
       -20.0},
      {"laminate thickness",
       [&](bool f) { return detail::laminate_thickness(sandwich(f).props); }, 12.0},
      {"bottom of the top face, laminate centred",
       [&](bool f) {
         // The centred laminate of thickness 12 starts at -6; adding 0.5 for the bottom face and
         // 10 for the core gives 4.5.
         return detail::ply_bottom_z(sandwich(f).props, 2, element_offset::offset_enum(1), 0.0);
       },
       4.5},
      {"tau13 at the top of the core, Qx = 30",
       [&](bool f) {
         Sandwich s = sandwich(f);
         ply_point_vectors st(3, std::vector<Vector6>(3, stress(0, 0)));
         detail::interlaminar_shear_stresses(30.0, 0.0, s.plies, s.props, 3, 1,
                                             element_offset::offset_enum(1), 0.0, st);
         return st[1][2][5];
       },
       nan},
      {"face-sheet thickness above the core",
       [&](bool f) {
         const Sandwich s = sandwich(f);
         // The core has index 1 and `false` selects the plies above it, so the first entry is the
         // top face.
         return face_sheet_plies(s.plies, s.props, 1, false).front().t;
       },
       1.5},
      {"shear crimping, Nx = -200",
       [&](bool f) {
         Sandwich s = sandwich(f);
         // The face forces are -100 * 0.5 and -100 * 1.5, together -200.
         ply_point_vectors st = {{stress(-100, 0)}, {stress(0, 0)}, {stress(-100, 0)}};
         return ShearCrimpingCriterion(kc, kf, 1.0)(st, s.plies, s.props, s.cores(), s.env).get<0>();
       },
       200 / nx_cr},
      {"wrinkling of the top face over a honeycomb core",
       [&](bool f) {
         Sandwich s = sandwich(f);
         ply_point_vectors st = {{stress(0, 0)}, {stress(0, 0)}, {stress(0, -40)}};
         return WrinklingCriteria(0.5, 0.33, 1.0)(st, s.plies, s.props, s.cores(), s.env).get<0>();
       },
       nan},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The two encodings must agree to 1e-12, relative for values above 1, while the hand-worked
    // numbers are allowed 1e-9. Rows with NaN have to skip the second check, since a comparison
    // with NaN would always fail.
    const double plain = r.value(false), factored = r.value(true);
    EXPECT_NEAR(factored, plain, 1e-12 * std::max(1.0, std::abs(plain)));
    if (!std::isnan(r.expected)) {
      EXPECT_NEAR(plain, r.expected, 1e-9 * std::max(1.0, std::abs(r.expected)));
    }
  }
}

// The core is the lowest ply, so there is no bottom face. The stress of -999 sits on the core
// itself and must not be taken for a face load. The value is 0, yet the mode is still the bottom
// one that the direct call starts from; the evaluator, by contrast, reports NONE for a value of 0.
TEST(Wrinkling, FaceSheetWithoutPliesAndMismatch) {
  Sandwich s;
  s.add(core_material(OM::PlyTypes::ISOTROPIC_HOMOGENEOUS_CORE, 100, 40, 40), 10.0);
  s.add(isotropic_face(70000, 0.3), 0.5);
  ply_point_vectors stresses = {{stress(-999, -999)}, {stress(0, 0)}};
  const WrinklingCriteria w;
  const auto r = w(stresses, s.plies, s.props, s.cores(), s.env);
  EXPECT_EQ(r.get<0>(), 0.0);
  EXPECT_EQ(r.get<1>(), M::WRINKLING_BOTTOM);

  // The sink has to exist before the failing call, because the counts are logged during that call.
  orvo::log::CaptureSink sink;
  auto env = s.env;
  // Only the copy is shortened, so one environment point faces two plies; the logged counts below
  // show which list is out of step.
  env.pop_back();
  EXPECT_EQ(error_of([&] { w(stresses, s.plies, s.props, s.cores(), env); }),
            "Wrinkling criteria: Stress and environment data mismatch!");
  for (const char* line : {"  # stresses: 2", "  # analysis plies: 2", "  # ply properties: 2",
                           "  # core layer indices: 1", "  # env points: 1"})
    EXPECT_TRUE(sink.contains(orvo::log::debug, line)) << line;
}

// ---------------------------------------------------------------- evaluator methods

/// Records what the evaluator hands over and answers with component 11 of
/// ply 0 at its first position.
struct RecordingCriterion {
  // Each call appends one entry to both lists, so entry `e` belongs to in-plane point `e`. They
  // are mutable because the call operator is const.
  mutable std::vector<std::vector<double>> temperatures_seen;
  mutable std::vector<std::size_t> positions_seen;
  M::entity_enum mode = M::SHEAR_CRIMPING;
  // Needs at least one core, since it reads the first core index. It returns that index plus one
  // as the third entry, which lets the test see that the right index arrived.
  inplane_irf operator()(const ply_point_vectors& point, const Plies&, const Props&,
                         const std::vector<std::uint64_t>& cores,
                         const std::vector<environment_data>& env) const {
    std::vector<double> temperatures;
    for (const auto& e : env) temperatures.push_back(e.second.front());
    temperatures_seen.push_back(temperatures);
    positions_seen.push_back(point[0].size());
    return inplane_irf(point[0][0][0], mode, cores.front() + 1);
  }
};

TEST(SandwichEvaluator, PointStressesEnvironmentPointsAndMerge) {
  Laminate l;
  l.add_ply(fixtures::t300_5208());
  l.add_ply(fixtures::honeycomb_core());
  l.add_ply(fixtures::t300_5208());
  // Ply 0: three positions; ply 1: one; ply 2: two. Point temperatures tell
  // which point an environment point was taken at.
  l.stresses = {points({1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0}), points({0, 0, 0, 0}),
                points({0, 0, 0, 0, 0, 0, 0, 0})};
  // The tens digit stands for ply and thickness position, the units digit for the in-plane point.
  // For point 1 the expected readings are therefore 21 from the middle of ply 0, 41 from ply 1 and
  // 51 from the first position of ply 2.
  l.temperatures = {{10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33},
                    {40, 41, 42, 43},
                    {50, 51, 52, 53, 60, 61, 62, 63}};
  elem_inplane_irfs irfs;
  RecordingCriterion rec;
  {
    FCE fce = l.evaluator();
    fce.sandwich_failure_criteria(rec, irfs);
  }
  // The list was passed in empty, and the evaluator gives it one entry for each of the four
  // in-plane points.
  ASSERT_EQ(irfs.size(), 4u);
  for (std::size_t e = 0; e < 4; ++e) {
    EXPECT_EQ(irfs[e].get<0>(), e + 1.0);
    EXPECT_EQ(irfs[e].get<1>(), M::SHEAR_CRIMPING);
    EXPECT_EQ(irfs[e].get<2>(), 2u);
    // Three positions: the middle one (e + n); otherwise e.
    EXPECT_EQ(rec.temperatures_seen[e], (std::vector<double>{20.0 + e, 40.0 + e, 50.0 + e}));
    // The criterion receives the stresses at all three positions of ply 0, even though the
    // environment is taken at a single one.
    EXPECT_EQ(rec.positions_seen[e], 3u);
  }
  // A second criterion replaces only strictly greater values.
  l.stresses[0] = points({0.5, 2, 7, 4, 0, 0, 0, 0, 0, 0, 0, 0});
  RecordingCriterion wrinkle;
  wrinkle.mode = M::WRINKLING_TOP;
  {
    FCE fce = l.evaluator();
    fce.wrinkling_failure_criteria(wrinkle, irfs);
  }
  // The second run offers 0.5, 2, 7 and 4 against the stored 1, 2, 3 and 4, so only point 2
  // changes its value and mode.
  EXPECT_EQ(irfs[0].get<1>(), M::SHEAR_CRIMPING);
  EXPECT_EQ(irfs[1].get<1>(), M::SHEAR_CRIMPING);  // equal keeps the first
  EXPECT_EQ(irfs[2].get<0>(), 7.0);
  EXPECT_EQ(irfs[2].get<1>(), M::WRINKLING_TOP);
}

TEST(SandwichEvaluator, SizesAndNoCore) {
  Laminate l;
  l.add_ply(fixtures::t300_5208());
  l.add_ply(fixtures::t300_5208());
  l.stresses = {points({1, 1, 1, 1}), points({1, 1, 1, 1})};
  RecordingCriterion rec;
  elem_inplane_irfs irfs;
  FCE fce = l.evaluator();
  fce.wrinkling_failure_criteria(rec, irfs);
  // Without a core the criterion is not called at all, but the results are still sized and filled
  // with zeros and NONE.
  EXPECT_EQ(irfs, elem_inplane_irfs(4, inplane_irf(0.0, M::NONE, 0)));
  EXPECT_TRUE(rec.temperatures_seen.empty());

  // An empty result list is sized by the evaluator, but one that already has entries must match
  // the four in-plane points, so 3 is refused.
  irfs.resize(3);
  EXPECT_EQ(error_of([&] { fce.sandwich_failure_criteria(rec, irfs); }),
            "Assertion 'elem_inplane_irfs_.size() == num_in_plane_ips__' failed. "
            "sandwich_failure_criteria: Number of IntPoints mismatch within result entities.");
  EXPECT_EQ(error_of([&] { fce.wrinkling_failure_criteria(rec, irfs); }),
            "Assertion 'elem_inplane_irfs_.size() == num_in_plane_ips__' failed. Number of "
            "IntPoints mismatch within result entities.");
  // The evaluator made earlier looks at the laminate's own stress list, so shortening it here
  // takes effect in the calls below. Clearing the results as well rules out the size error tested
  // above.
  l.stresses.pop_back();
  irfs.clear();
  EXPECT_EQ(error_of([&] { fce.sandwich_failure_criteria(rec, irfs); }),
            "Assertion 'stresses__.size() == num_plies' failed. sandwich_failure_criteria: Number "
            "of layers mismatch within result entities.");
  EXPECT_EQ(error_of([&] { fce.wrinkling_failure_criteria(rec, irfs); }),
            "Assertion 'stresses__.size() == num_plies' failed. wrinkling_failure_criteria: "
            "Number of layers mismatch within result entities.");
  EXPECT_EQ(error_of([&] {
              core_shear_criteria c;
              fce.core_ply_failure_criteria(c);
            }),
            "Assertion 'stresses__.size() == num_plies' failed. core_ply_failure_criteria: Number "
            "of layers mismatch within result entities.");
}

// All three plies carry the same stress. Ply 0 stays at 0 because it is no core, and ply 2 because
// of the `false` it was added with, although its material is the same as that of ply 1.
TEST(SandwichEvaluator, CorePliesOnly) {
  Laminate l;
  l.add_ply(fixtures::t300_5208());
  l.add_ply(fixtures::honeycomb_core());
  l.add_ply(fixtures::honeycomb_core(), false);
  // Sxz of the honeycomb fixture is 1.5: tau13 = 0.75 rates 0.5.
  const Vector6 s = stress(0, 0, 0, 0, 0.75, 0);
  l.stresses = {std::vector<Vector6>(4, s), std::vector<Vector6>(4, s), std::vector<Vector6>(4, s)};
  FCE fce = l.evaluator();
  core_shear_criteria c;
  fce.core_ply_failure_criteria(c);
  EXPECT_EQ(l.table[0][0], failure_value(0.0, M::NONE));
  // The table is indexed by ply first and in-plane point second.
  EXPECT_NEAR(l.table[1][2].first, 0.5, 1e-12);
  EXPECT_EQ(l.table[1][2].second, M::CORE_FAILURE);
  EXPECT_EQ(l.table[2][0], failure_value(0.0, M::NONE));
}

TEST(SandwichEvaluator, SolverElementOfCoreMaterial) {
  // Syz of the honeycomb fixture is 0.9.
  const Vector6 s = stress(0, 0, 0, 0, 0, 0.45);
  {
    // An element made of one material has a single stress list, here with eight points, and one
    // result per point.
    SolverElement core(fixtures::honeycomb_core());
    core.stresses = {std::vector<Vector6>(8, s)};
    // Point 5 differs from the rest, 0.09 / 0.9 = 0.1 against 0.45 / 0.9 = 0.5, which shows that
    // results stay with their own point.
    core.stresses[0][5] = stress(0, 0, 0, 0, 0, 0.09);
    NIPE nipe = core.evaluator();
    core_shear_criteria c;
    nipe.core_ply_failure_criteria(c);
    EXPECT_NEAR(core.results[0].first, 0.5, 1e-12);
    EXPECT_EQ(core.results[0].second, M::CORE_FAILURE);
    EXPECT_NEAR(core.results[5].first, 0.1, 1e-12);
    // Two lists are inconsistent for such an element, and the existing evaluator notices the
    // change at its next call.
    core.stresses.push_back(core.stresses[0]);
    EXPECT_EQ(error_of([&] { nipe.core_ply_failure_criteria(c); }),
              "Assertion 'stresses__.size() == 1' failed. core_ply_failure_criteria: Element "
              "stress vector with inconsistent size.");
  }
  // The same stresses on a material that is no core must give 0 and NONE at every point.
  SolverElement regular(fixtures::t300_5208());
  regular.stresses = {std::vector<Vector6>(8, s)};
  NIPE nipe = regular.evaluator();
  core_shear_criteria c;
  nipe.core_ply_failure_criteria(c);
  EXPECT_EQ(regular.results, std::vector<failure_value>(8, failure_value(0.0, M::NONE)));
}

// ---------------------------------------------------------------- shear crimping

TEST(ShearCrimping, CompressiveFaceLoadAgainstCoreShearStiffness) {
  Sandwich s;
  s.add(isotropic_face(70000, 0.3), 0.5);
  s.add(core_material(OM::PlyTypes::HONEYCOMB_CORE, 200, 40, 80), 10.0);
  s.add(isotropic_face(70000, 0.3), 1.5);
  const double kc = 0.8, kf = 1.0, wf = 2.0;
  const ShearCrimpingCriterion crit(kc, kf, wf);
  const double d = 10.0 + kf * (0.5 + 1.5) / 2.0;
  // With d = 11 the critical forces are 774.4 along x, from G31 = 80, and 387.2 along y, from G23
  // = 40. The ratios are about 0.258 and 0.103; the larger one governs and the weight of 2 makes
  // it about 0.517.
  const double nx_cr = kc * 80 * d * d / 10.0, ny_cr = kc * 40 * d * d / 10.0;
  // Nx = -100 * 0.5 - 100 * 1.5 = -200; Ny = -20 * 2 = -40.
  ply_point_vectors st = {{stress(-100, -20)}, {stress(-1e6, -1e6)}, {stress(-100, -20)}};
  // The -1e6 in the core must be left out of the face forces; if it were counted, the value would
  // be larger by several orders of magnitude.
  auto r = crit(st, s.plies, s.props, s.cores(), s.env);
  EXPECT_NEAR(r.get<0>(), wf * std::max(200 / nx_cr, 40 / ny_cr), 1e-12);
  EXPECT_EQ(r.get<1>(), M::SHEAR_CRIMPING);
  EXPECT_EQ(r.get<2>(), 2u);
  ply_point_vectors tension = {{stress(100, 20)}, {stress(0, 0)}, {stress(100, 20)}};
  EXPECT_EQ(crit(tension, s.plies, s.props, s.cores(), s.env).get<0>(), 0.0);
  // An empty environment list does not match the three plies and is refused.
  EXPECT_THROW(crit(st, s.plies, s.props, s.cores(), {}), orvo::assertion_error);
}

}  // namespace

namespace {

/// A core of `type` whose E3, G23 and G31 fall to `factor` times their
/// value at 20 degrees by 150 degrees.
boost::shared_ptr<OM> warm(OM::PlyTypes::type type, double e3, double g23, double g31, double factor) {
  auto m = core_material(type, e3, g23, g31);
  // Same order and cold values as in core_material(): entries 2, 4 and 5 are E3, G23 and G31. Keep
  // the two in step, because this table replaces the constants set there while the stress limits
  // stay.
  const double cold[] = {1.0, 1.0, e3, 1.0, g23, g31, 0.3, 0.3, 0.3};
  std::vector<std::vector<double>> columns(9);
  // Each constant gets two table values, for 20 and 150 degrees. With linear interpolation and a
  // factor of 0.6, a temperature of 97.3 leaves about 76 percent of the cold stiffness, so G31
  // falls from 80 to about 61.
  for (int c = 0; c < 9; ++c) columns[c] = {cold[c], c == 2 || c == 4 || c == 5 ? cold[c] * factor : cold[c]};
  m->at(OM::PropertyType::ENGINEERING_CONSTANTS)
      .set({"Temperature"}, {{20.0, 150.0}}, {{-50.0, 200.0}}, {20.0}, columns, "Linear", false, false);
  return m;
}
boost::shared_ptr<OM> warm_core() { return warm(OM::PlyTypes::HONEYCOMB_CORE, 200, 40, 80, 0.6); }
// Together with the honeycomb above this covers both wrinkling formulas. G23 and G31 are equal, as
// an isotropic core requires.
boost::shared_ptr<OM> warm_foam() { return warm(OM::PlyTypes::ISOTROPIC_HOMOGENEOUS_CORE, 120, 45, 45, 0.5); }

TEST(ShearCrimping, EvaluatorEqualsCallOperatorBitForBit) {
  Laminate l;
  l.add_ply(isotropic_face(70000, 0.3));
  l.add_ply(warm_core());
  l.add_ply(isotropic_face(70000, 0.3));
  l.add_ply(isotropic_face(70000, 0.3));
  l.properties[0]->angle(30.0);
  l.properties[3]->angle(-45.0);
  // Ply 0: three positions, the core one, plies 2 and 3 two; both signs.
  std::mt19937_64 random(32);
  std::uniform_real_distribution<double> unit(-150.0, 150.0);
  // Thickness positions per ply; multiplied by the four in-plane points they give stress lists of
  // 12, 4, 8 and 8 entries, and the temperature lists below need the same lengths.
  const std::size_t positions[] = {3, 1, 2, 2};
  for (std::size_t i = 0; i < 4; ++i) {
    l.stresses.emplace_back();
    for (std::size_t k = 0; k < 4 * positions[i]; ++k)
      l.stresses.back().push_back(stress(unit(random), unit(random), 0.0, unit(random), 0.0, 0.0));
  }
  // Points 0 and 1 alike and compressive, so that only the core's
  // temperature tells them apart; points 2 and 3 share point 1's.
  for (std::size_t i : {0, 2, 3})
    for (std::size_t k = 0; k + 4 <= l.stresses[i].size(); k += 4) {
      // `k` steps from one thickness position to the next, so `k` is in-plane point 0 and `k + 1`
      // is point 1 at that position.
      l.stresses[i][k] = stress(-120.0, -90.0, 0.0, 5.0, 0.0, 0.0);
      l.stresses[i][k + 1] = l.stresses[i][k];
    }
  l.temperatures = {std::vector<double>(12, 20.0), {20.0, 97.3, 97.3, 97.3}, std::vector<double>(8, 20.0),
                    std::vector<double>(8, 20.0)};

  for (ShearCrimpingCriterion crimping : {ShearCrimpingCriterion(0.8, 1.0, 2.0), ShearCrimpingCriterion()}) {
    elem_inplane_irfs irfs;
    FCE fce = l.evaluator();
    fce.sandwich_failure_criteria(crimping, irfs);
    ASSERT_EQ(irfs.size(), 4u);
    const auto cores = postprocessing::core_layer_indices(l.plies);
    for (std::size_t e = 0; e < 4; ++e) {
      SCOPED_TRACE(e);
      const ply_point_vectors point = postprocessing::extract_stresses_of_one_in_plane_integration_point(l.stresses, 4, e);
      // Rebuilds the evaluator's choice of environment point by hand: a ply with three positions
      // is read at its middle one, entry e + 4, any other at entry e. If that rule changes in the
      // evaluator, this has to change with it.
      std::vector<environment_data> env;
      for (std::size_t j = 0; j < 4; ++j)
        env.push_back(env_point::layered_env_data(&l.graph, l.plies, l.properties, l.temperatures, j,
                                                  l.stresses[j].size() / 4 == 3 ? e + 4 : e));
      const inplane_irf called = crimping(point, l.plies, l.properties, cores, env);
      // The evaluator merges a result only if it is strictly greater than the initial 0. A direct
      // call that returns 0 still carries its own mode, so it has to be mapped to NONE before the
      // comparison.
      const inplane_irf want = called.get<0>() > 0.0 ? called : inplane_irf(0.0, M::NONE, 0);
      const double got_value = irfs[e].get<0>(), want_value = want.get<0>();
      // Comparing bytes is stricter than ==, as it also tells 0.0 from -0.0. The two routes must
      // therefore do the same arithmetic in the same order, not merely agree within a tolerance.
      EXPECT_EQ(std::memcmp(&got_value, &want_value, sizeof got_value), 0) << got_value << " " << want_value;
      EXPECT_EQ(irfs[e].get<1>(), want.get<1>());
      EXPECT_EQ(irfs[e].get<2>(), want.get<2>());
    }
    // The warmer core gives way earlier under the same load.
    EXPECT_GT(irfs[1].get<0>(), irfs[0].get<0>());
    // Makes sure the comparison above is between two loaded points and not won against a plain
    // zero.
    EXPECT_GT(irfs[0].get<0>(), 0.0);
  }

  // A core index past the plies is refused before anything is merged.
  const ShearCrimpingCriterion crimping;
  ply_point_vectors point = {{stress(-1, -1)}};
  // Keeps just the bottom ply, so that core index 3, valid for the full laminate, now points past
  // the end.
  Plies one_ply(l.plies.begin(), l.plies.begin() + 1);
  Props one_prop(l.properties.begin(), l.properties.begin() + 1);
  EXPECT_EQ(error_of([&] { crimping(point, one_ply, one_prop, {3}, {plain_env()}); }),
            "Assertion 'c < n' failed. ShearCrimpingCriterion: Core layer index 3 past the 1 plies.");
  // Index 0 is within range, which leaves the missing environment point as the only reason to
  // fail.
  EXPECT_EQ(error_of([&] { crimping(point, one_ply, one_prop, {0}, {}); }),
            "Assertion 'stress_lists == n && ply_properties.size() == n && env_points == n' failed. "
            "ShearCrimpingCriterion: 1 stress lists, 1 ply properties and 0 environment points for 1 plies.");
}

}  // namespace

namespace {

/// The evaluator's wrinkling values against the call operator at every
/// in-plane point, bit for bit, or the same error text.
void expect_wrinkling_paths_agree(Laminate& l, WrinklingCriteria w) {
  std::string evaluator_error = "none";
  elem_inplane_irfs irfs;
  {
    FCE fce = l.evaluator();
    evaluator_error = error_of([&] { fce.wrinkling_failure_criteria(w, irfs); });
  }
  const auto cores = postprocessing::core_layer_indices(l.plies);
  std::string call_error = "none";
  // Starts from the evaluator's initial state, so that the strictly greater merge below leaves
  // points without compression at 0 and NONE.
  elem_inplane_irfs called(4, inplane_irf(0.0, M::NONE, 0));
  // One guard surrounds the whole loop, so the first point that throws ends it and its text is the
  // one compared.
  call_error = error_of([&] {
    for (std::size_t e = 0; e < 4; ++e) {
      const ply_point_vectors point =
          postprocessing::extract_stresses_of_one_in_plane_integration_point(l.stresses, 4, e);
      std::vector<environment_data> env;
      for (std::size_t j = 0; j < l.plies.size(); ++j)
        env.push_back(env_point::layered_env_data(&l.graph, l.plies, l.properties, l.temperatures, j,
                                                  l.stresses[j].size() / 4 == 3 ? e + 4 : e));
      const inplane_irf r = w(point, l.plies, l.properties, cores, env);
      if (r.get<0>() > called[e].get<0>()) called[e] = r;
    }
  });
  // ASSERT_EQ returns from this helper only, which is why the helper must be void; the calling
  // test carries on after a failure.
  ASSERT_EQ(evaluator_error, call_error);
  // When both routes failed with the same text there are no values left to compare.
  if (call_error != "none") return;
  ASSERT_EQ(irfs.size(), 4u);
  for (std::size_t e = 0; e < 4; ++e) {
    SCOPED_TRACE(e);
    const double got = irfs[e].get<0>(), want = called[e].get<0>();
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << got << " " << want;
    EXPECT_EQ(irfs[e].get<1>(), called[e].get<1>());
  }
}

TEST(Wrinkling, EvaluatorEqualsCallOperatorBitForBit) {
  std::mt19937_64 random(33);
  std::uniform_real_distribution<double> unit(-150.0, 150.0);
  // Runs the foam for the homogeneous formula and the honeycomb for the other one.
  for (const auto& core : {warm_foam(), warm_core()}) {
    SCOPED_TRACE(core->ply_type());
    Laminate l;
    // Each face has two unlike plies, one orthotropic and one isotropic, and some are turned, so
    // the face stiffness has to be put together from several plies.
    l.add_ply(fixtures::t300_5208());
    l.add_ply(isotropic_face(70000, 0.3));
    l.add_ply(core);
    l.add_ply(fixtures::t300_5208());
    l.add_ply(isotropic_face(70000, 0.3));
    l.properties[0]->angle(30.0);
    l.properties[2]->angle(15.0);
    l.properties[3]->angle(-45.0);
    const std::size_t positions[] = {3, 2, 1, 2, 1};
    for (std::size_t i = 0; i < 5; ++i) {
      l.stresses.emplace_back();
      for (std::size_t k = 0; k < 4 * positions[i]; ++k)
        l.stresses.back().push_back(stress(unit(random), unit(random), 0.0, unit(random), 0.0, 0.0));
    }
    // Points 0 and 1 carry the same compressive face loads; only the core's
    // temperature tells them apart.
    for (std::size_t i : {0, 1, 3, 4})
      for (std::size_t k = 0; k + 4 <= l.stresses[i].size(); k += 4) {
        l.stresses[i][k] = stress(-120.0, -90.0, 0.0, 5.0, 0.0, 0.0);
        l.stresses[i][k + 1] = l.stresses[i][k];
      }
    l.temperatures = {std::vector<double>(12, 20.0), std::vector<double>(8, 20.0), {20.0, 97.3, 97.3, 60.0},
                      std::vector<double>(8, 20.0), std::vector<double>(4, 20.0)};
    // The second set changes both coefficients and the weight, so a parameter lost on one of the
    // two routes shows up for either core.
    expect_wrinkling_paths_agree(l, WrinklingCriteria(0.5, 0.33, 1.0));
    expect_wrinkling_paths_agree(l, WrinklingCriteria(0.45, 0.4, 2.0));
    elem_inplane_irfs irfs;
    FCE fce = l.evaluator();
    WrinklingCriteria w;
    fce.wrinkling_failure_criteria(w, irfs);
    EXPECT_GT(irfs[0].get<0>(), 0.0);
    EXPECT_GT(irfs[1].get<0>(), irfs[0].get<0>());  // the warmer core gives way earlier
  }
}

TEST(Wrinkling, StiffnessErrorsOnlyWhereAFaceIsCompressed) {
  Laminate l;
  // The bottom face has no engineering constants, so any attempt to read its stiffness raises an
  // error. That makes it visible when the stiffness is asked for.
  auto bare = fixtures::t300_5208();
  bare->create_property_set(OM::PropertyType::ENGINEERING_CONSTANTS);  // fresh and unset
  l.add_ply(bare);
  l.add_ply(warm_foam());
  l.add_ply(isotropic_face(70000, 0.3));
  l.stresses = {points({10, 20, 30, 40}), points({0, 0, 0, 0}), points({5, 5, 5, 5})};
  expect_wrinkling_paths_agree(l, WrinklingCriteria());  // tension: no stiffness read
  {
    elem_inplane_irfs irfs;
    FCE fce = l.evaluator();
    WrinklingCriteria w;
    fce.wrinkling_failure_criteria(w, irfs);
    // All loads are tensile, so the run must finish with zeros in spite of the unset constants.
    EXPECT_EQ(irfs, elem_inplane_irfs(4, inplane_irf(0.0, M::NONE, 0)));
  }
  // Only point 1 of the bottom face is now in compression, which is enough to need the missing
  // stiffness.
  l.stresses[0] = points({10, -20, 30, 40});
  expect_wrinkling_paths_agree(l, WrinklingCriteria());  // the same error from both paths
  elem_inplane_irfs irfs;
  FCE fce = l.evaluator();
  WrinklingCriteria w;
  // The helper is also satisfied when neither route throws, so this confirms that the compressed
  // point really causes an error.
  EXPECT_NE(error_of([&] { fce.wrinkling_failure_criteria(w, irfs); }), "none");
}

}  // namespace
