/*
 * Checks the Tsai-Wu, Tsai-Hill, Hoffman, maximum stress and maximum strain criteria against
 * hand-computed values, reported modes and exact assertion texts. A criterion takes a stress or
 * strain state, a material and an environment point and gives back a value and a mode; the value
 * grows linearly with the load and is 1 at failure. Two helpers serve the tests: one puts criteria
 * of different types behind a single callable so that tables and loops can run them alike, the
 * other turns a thrown assertion error into text. The later tests compare plane with spatial forms
 * and feed seeded random states to them.
 */
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/max_criteria.hpp"
#include "tamrel/src/csm/interaction_criteria.hpp"
#include "tests/failure/criteria_test_support.hpp"
#include "tests/fixtures/material_builders.hpp"
#include "tests/support/thrown_text.hpp"

namespace {

using namespace tamrel::csm;
using namespace kest::failure_tests;
using kest::fixtures::WwfeLamina;
using OM = OrthotropicMaterial;

using Criterion =
    std::function<failure_value(const Vector6&, const OrthotropicMaterial&, const environment_data&)>;

// Keeps its own copy of the functor in the closure. The lambda is mutable because the captured
// copy would otherwise be const, and a criterion whose call operator is not const could not be
// called through it.
template <typename F>
Criterion wrap(F f) {
  return [f](const Vector6& s, const OrthotropicMaterial& m, const environment_data& e) mutable {
    return f(s, m, e);
  };
}

struct Named {
  std::string name;
  Criterion criterion;
};

// The weight is 1 throughout, so a result reads directly as the used share of the strength. The
// list is built anew on every call, so no criterion object is shared between tests.
std::vector<Named> strength_criteria() {
  return {{"Tsai-Wu 2", wrap(tsai_wu_criteria<2>(1.0))},
          {"Tsai-Wu 3", wrap(tsai_wu_criteria<3>(1.0))},
          {"Tsai-Hill 2", wrap(tsai_hill_criteria<2>(1.0))},
          {"Tsai-Hill 3", wrap(tsai_hill_criteria<3>(1.0))},
          {"Hoffman 2", wrap(HoffmanCriteria<2>(1.0))},
          {"Hoffman 3", wrap(HoffmanCriteria<3>(1.0))},
          {"max stress", wrap(max_stress_criteria(true, true, true, true, true, true, 1, 1, 1, 1,
                                                  1, 1))}};
}

// Returns the text of the assertion error thrown by f, or "no assertion error" when f runs
// through. Rows that expect acceptance compare against that fallback text.
std::string error_of(const std::function<void()>& f) {
  return kest::test_support::thrown_text<orvo::assertion_error>(f, "no assertion error");
}

// Each strength applied alone is exactly critical, half of it half critical,
// for every lamina of the exercise and every strength criterion.
TEST(InteractionCriteria, UniaxialStrengthsOfWwfeLaminaeAreCritical) {
  for (WwfeLamina lamina : {WwfeLamina::as4_3501_6, WwfeLamina::t300_bsl914c,
                            WwfeLamina::eglass_ly556, WwfeLamina::eglass_my750}) {
    const kest::fixtures::LaminaData d = kest::fixtures::wwfe_data(lamina);
    const auto material = kest::fixtures::make_material(d);
    // The strengths go in exactly as the lamina data stores them, sign included; only the negative
    // shear load is negated here, to show that the sign of the shear does not matter.
    const struct {
      const char* load;
      Vector6 s;
    } loads[] = {{"Xt", stress(d.xt, 0)},          {"Xc", stress(d.xc, 0)},
                 {"Yt", stress(0, d.yt)},          {"Yc", stress(0, d.yc)},
                 {"Sxy", stress(0, 0, 0, d.sxy)},  {"-Sxy", stress(0, 0, 0, -d.sxy)}};
    for (auto& [name, criterion] : strength_criteria())
      for (const auto& load : loads) {
        SCOPED_TRACE(d.name + " " + name + " " + load.load);
        const failure_value full = criterion(load.s, *material, plain_env());
        EXPECT_NEAR(full.first, 1.0, 1e-12);
        // Half the load must give 0.5, so the value is the inverse of a load factor and not the
        // quadratic form itself. A Tsai-Hill sum without its square root would give 0.25 here and
        // still pass the check at full load.
        const failure_value half = criterion(0.5 * load.s, *material, plain_env());
        EXPECT_NEAR(half.first, 0.5, 1e-12);
      }
  }
}

// The 60-degree T300/5208 ply of the textbook example under a uniaxial load S
// along the laminate x axis.
TEST(InteractionCriteria, TextbookSixtyDegreePly) {
  const double r3 = std::sqrt(3.0);
  // Ply stresses per unit load, about (1.714, -2.714) with shear -4.165. They are the laminate
  // stresses sx = 2, sy = -3, txy = 4 turned by 60 degrees, for example s1 = 2/4 - 3 * 3/4 + 2 * 4
  // * 0.433 = 1.714.
  const Vector6 per_mpa = stress((8 * r3 - 7) / 4, (3 - 8 * r3) / 4, 0, -(8 + 5 * r3) / 4);
  const auto material = kest::fixtures::t300_5208();
  auto xy0 = kest::fixtures::t300_5208();
  // Zero constants drop the s1 s2 interaction from Tsai-Wu, which moves the expected value from
  // 0.044665 to 0.044451. This needs a material object separate from the one above, otherwise both
  // checks would see the changed constants.
  xy0->at(OM::PropertyType::TSAI_WU_CONSTANTS).set_const({0.0, 0.0, 0.0});

  // Strains from the ply compliance.
  const double e1 = 181000, e2 = 10300, g12 = 7170, nu12 = 0.28;
  // Only components 0, 1 and 3 are filled. The coupling term uses nu12 / e1 in both rows because
  // the compliance is symmetric, and component 3 is the engineering shear strain s12 / g12.
  Vector6 strain_per_mpa = Vector6::Zero();
  strain_per_mpa[0] = per_mpa[0] / e1 - nu12 * per_mpa[1] / e1;
  strain_per_mpa[1] = -nu12 * per_mpa[0] / e1 + per_mpa[1] / e2;
  strain_per_mpa[3] = per_mpa[3] / g12;

  // Only the first, second and fourth modes are on in both maximum criteria. Shear governs: 4.165
  // / 68 = 0.06125. The strain criterion reaches the same number because the fixture's shear
  // strain limit agrees with 68 / 7170.
  max_stress_criteria max_stress(true, true, false, true, false, false, 1, 1, 1, 1, 1, 1);
  max_strain_criteria max_strain(true, true, false, true, false, false, 1, 1, 1, 1, 1, 1, false);
  tsai_hill_criteria<2> hill(1.0);
  tsai_wu_criteria<2> wu(1.0);
  HoffmanCriteria<2> hoffman(1.0);

  // Dividing by the load shows that the values scale linearly. The last load is just past critical
  // for maximum stress: 16.33 * 0.061251 is about 1.0002. For Tsai-Hill the transverse and shear
  // terms dominate: (2.714 / 246)^2 + (4.165 / 68)^2 with two tiny terms in X gives 0.062264 after
  // the root.
  for (double load : {1.0, 10.0, 16.33}) {
    SCOPED_TRACE(load);
    const Vector6 s = load * per_mpa;
    const environment_data env = plain_env();
    const failure_value ms = max_stress(s, *material, env);
    EXPECT_NEAR(ms.first / load, 0.061251, 1e-4 * 0.061251);
    EXPECT_EQ(ms.second, PostprocTypes::MAX_STRESS_S12);
    const failure_value me = max_strain(load * strain_per_mpa, *material, env);
    EXPECT_NEAR(me.first / load, 0.061251, 1e-4 * 0.061251);
    EXPECT_EQ(me.second, PostprocTypes::MAX_STRAIN_E12);
    EXPECT_NEAR(hill(s, *material, env).first / load, 0.062264, 1e-4 * 0.062264);
    EXPECT_NEAR(wu(s, *material, env).first / load, 0.044665, 1e-4 * 0.044665);
    EXPECT_NEAR(wu(s, *xy0, env).first / load, 0.044451, 1e-4 * 0.044451);
    EXPECT_NEAR(hoffman(s, *material, env).first / load, 0.044465, 1e-4 * 0.044465);
  }
}

TEST(InteractionCriteria, EdgeCases) {
  // The limits run Xt, Xc, Yt, Yc, Zt, Zc, Sxy, Sxz, Syz, with compressive strengths negative.
  // Tension and compression differ across the fibres in this material, so a wrongly chosen
  // strength changes the value: 10 / 10 is 1, but 10 / 20 would be 0.5.
  const auto regular = limits_material({100, -100, 10, -20, 10, -20, 5, 5, 5});
  const auto balanced = limits_material({100, -100, 80, -80, 80, -80, 5, 5, 5});
  // Same strengths as the balanced material; only the ply type differs, so a different Tsai-Hill
  // value can come from the woven interaction term alone. For s1 = 50, s2 = 20 the regular ply
  // gives sqrt(0.2125), about 0.461, and the woven ply sqrt(0.05625), about 0.237.
  const auto woven = limits_material({100, -100, 80, -80, 80, -80, 5, 5, 5}, -1, -1, -1,
                                     OM::PlyTypes::WOVEN);
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    const char* what;
    Criterion criterion;
    boost::shared_ptr<OrthotropicMaterial> material;
    Vector6 s;
    double value;
    PostprocTypes::entity_enum mode;
  };
  // Strengths of the wrong sign (Xc, Yc, Zc > 0; rejected only by the
  // strength check) make Q < 0: s1 = -s2 = 1 gives Q = -2 - XY s1 s2 ... and
  // L = 0, so L^2 + 4Q < 0 and there is no real root.
  const auto wrong = limits_material({1, 1, 1, 1, 1, 1, 1e9, 1e9, 1e9}, 0.0, 0.0, 0.0);
  const Vector6 neg_state = stress(1, -1);
  // Criteria without an argument use their default weight, which these values require to be 1. The
  // states without a real root expect infinity with the criterion's own mode, except for the
  // spatial Hoffman form, which reports 0 and NONE. Code that merges results by value therefore
  // sees the two Hoffman forms differently.
  const Row table[] = {
      {"zero stress Tsai-Wu", wrap(tsai_wu_criteria<2>()), regular, stress(0, 0), 0.0,
       PostprocTypes::TSAI_WU},
      {"zero stress Tsai-Hill", wrap(tsai_hill_criteria<3>()), regular, stress(0, 0), 0.0,
       PostprocTypes::TSAI_HILL},
      {"zero stress Hoffman", wrap(HoffmanCriteria<3>()), regular, stress(0, 0), 0.0,
       PostprocTypes::HOFFMAN},
      {"Xt/2 Tsai-Hill", wrap(tsai_hill_criteria<2>()), regular, stress(50, 0), 0.5,
       PostprocTypes::TSAI_HILL},
      {"Xt/2 Tsai-Wu", wrap(tsai_wu_criteria<2>()), regular, stress(50, 0), 0.5,
       PostprocTypes::TSAI_WU},
      // s1 = 0 selects Xt: with s2 = Yt the value is 1 whatever Xc.
      {"s1 = 0 takes Xt", wrap(tsai_hill_criteria<2>()), regular, stress(0, 10), 1.0,
       PostprocTypes::TSAI_HILL},
      {"s2 = 0 takes Yt", wrap(tsai_hill_criteria<2>()), regular, stress(-100, 0), 1.0,
       PostprocTypes::TSAI_HILL},
      // s1 = 50, s2 = 20: interaction s1 s2 / X^2 for regular plies, also
      // s1 s2 / Y^2 for woven ones; the spatial form reduces to the plane
      // form without out-of-plane stresses, woven term included.
      {"regular interaction", wrap(tsai_hill_criteria<2>()), balanced, stress(50, 20),
       std::sqrt(0.25 + 0.0625 - 1000.0 / 1e4), PostprocTypes::TSAI_HILL},
      {"woven interaction", wrap(tsai_hill_criteria<2>()), woven, stress(50, 20),
       std::sqrt(0.25 + 0.0625 - 1000.0 * (1.0 / 1e4 + 1.0 / 6400)), PostprocTypes::TSAI_HILL},
      {"woven spatial keeps the plane form", wrap(tsai_hill_criteria<3>()), woven, stress(50, 20),
       std::sqrt(0.25 + 0.0625 - 1000.0 * (1.0 / 1e4 + 1.0 / 6400)), PostprocTypes::TSAI_HILL},
      {"plane ignores s3 s13 s23", wrap(HoffmanCriteria<2>()), regular,
       stress(50, 0, 1e3, 0, 1e3, 1e3), 0.5, PostprocTypes::HOFFMAN},
      {"negative discriminant Tsai-Wu 2", wrap(tsai_wu_criteria<2>()), wrong, neg_state, inf,
       PostprocTypes::TSAI_WU},
      {"negative discriminant Tsai-Wu 3", wrap(tsai_wu_criteria<3>()), wrong, neg_state, inf,
       PostprocTypes::TSAI_WU},
      {"negative discriminant Hoffman 2", wrap(HoffmanCriteria<2>()), wrong, neg_state, inf,
       PostprocTypes::HOFFMAN},
      {"negative discriminant Hoffman 3", wrap(HoffmanCriteria<3>()), wrong, neg_state, 0.0,
       PostprocTypes::NONE},
  };
  for (const Row& r : table) {
    SCOPED_TRACE(r.what);
    const failure_value v = r.criterion(r.s, *r.material, plain_env());
    // Infinity needs its own branch: the difference of two infinities is not a number, so
    // EXPECT_NEAR would fail even when the result is as expected.
    if (std::isinf(r.value))
      EXPECT_TRUE(std::isinf(v.first)) << v.first;
    else
      EXPECT_NEAR(v.first, r.value, 1e-12);
    EXPECT_EQ(v.second, r.mode);
  }
}

// The weight has to multiply the finished value. If it entered under the square root, a weight of
// 2.5 would scale the result by about 1.58. EXPECT_DOUBLE_EQ leaves room for a few units in the
// last place, as the product may be formed in a different order.
TEST(InteractionCriteria, WeightFactorScalesTheValue) {
  const auto m = kest::fixtures::t300_5208();
  const Vector6 s = stress(700, -20, 0, 30);
  EXPECT_DOUBLE_EQ(tsai_wu_criteria<3>(2.5)(s, *m, plain_env()).first,
                   2.5 * tsai_wu_criteria<3>(1.0)(s, *m, plain_env()).first);
  EXPECT_DOUBLE_EQ(tsai_hill_criteria<2>(0.5)(s, *m, plain_env()).first,
                   0.5 * tsai_hill_criteria<2>(1.0)(s, *m, plain_env()).first);
  EXPECT_DOUBLE_EQ(HoffmanCriteria<3>(3.0)(s, *m, plain_env()).first,
                   3.0 * HoffmanCriteria<3>(1.0)(s, *m, plain_env()).first);
}

TEST(InteractionCriteria, SpatialFormsReproducePlaneStates) {
  const auto m = kest::fixtures::t300_5208();  // Z strengths equal the Y strengths
  // Tsai-Hill: s2 >= 0, since s3 = 0 takes Zt.
  const Vector6 states[] = {stress(800, 20, 0, 30), stress(-900, 10, 0, -40),
                            stress(300, 0, 0, 60)};
  for (const Vector6& s : states) {
    SCOPED_TRACE(testing::Message() << s.transpose());
    EXPECT_NEAR(tsai_hill_criteria<3>()(s, *m, plain_env()).first,
                tsai_hill_criteria<2>()(s, *m, plain_env()).first, 1e-12);
  }
  // Hoffman and Tsai-Wu use the tensile and compressive strengths of a direction together instead
  // of choosing one by sign, so these states may have a negative s2.
  const Vector6 any_sign[] = {stress(800, -120, 0, 30), stress(-900, 30, 0, -40)};
  for (const Vector6& s : any_sign) {
    SCOPED_TRACE(testing::Message() << s.transpose());
    EXPECT_NEAR(HoffmanCriteria<3>()(s, *m, plain_env()).first,
                HoffmanCriteria<2>()(s, *m, plain_env()).first, 1e-12);
    // The constants are xy, xz, yz. Only xy = -0.5 may influence a plane state; xz and yz multiply
    // products with s3 = 0, so any admissible pair must leave the spatial value at the plane one.
    // The changed constants stay in m for the rest of the test.
    for (double c : {-1.0, 0.0, 0.7}) {
      m->at(OM::PropertyType::TSAI_WU_CONSTANTS).set_const({-0.5, c, -c});
      EXPECT_NEAR(tsai_wu_criteria<3>()(s, *m, plain_env()).first,
                  tsai_wu_criteria<2>()(s, *m, plain_env()).first, 1e-12);
    }
  }
}

// The order of the checks is made visible by breaking several things at once: the message that
// comes out names the check that ran first. For Tsai-Wu the order is stress limits, constants,
// range of the constants, environment point.
TEST(InteractionCriteria, MaterialChecksInOrder) {
  const environment_data env = plain_env();
  // Two names but one value, so the size check of the environment point fails whenever a criterion
  // gets that far.
  const environment_data bad_env{{"Shear Angle", "Temperature"}, {0.0}};
  const Vector6 s = stress(10, 1);
  auto tw = [&](int dim, const OrthotropicMaterial& m, const environment_data& e) {
    if (dim == 2)
      tsai_wu_criteria<2>()(s, m, e);
    else
      tsai_wu_criteria<3>()(s, m, e);
  };

  auto no_limits = boost::make_shared<OrthotropicMaterial>("Bare");
  no_limits->ply_type(OM::PlyTypes::REGULAR);
  const std::string limits_error =
      "Assertion 'm.at(OrthotropicMaterial::PropertyType::STRESS_LIMITS).is_set_and_ready()' "
      "failed. Stress limits of material Bare is not defined. Check material definition.";
  EXPECT_EQ(error_of([&] { tw(2, *no_limits, bad_env); }), limits_error);
  EXPECT_EQ(error_of([&] { tsai_hill_criteria<3>()(s, *no_limits, bad_env); }), limits_error);
  EXPECT_EQ(error_of([&] { HoffmanCriteria<2>()(s, *no_limits, bad_env); }), limits_error);
  // A property set that exists without values has to be refused with the same text as a missing
  // one, so the criteria must ask whether the set is ready and not merely whether it is present.
  no_limits->create_property_set(OM::PropertyType::STRESS_LIMITS);  // created, never set
  EXPECT_EQ(error_of([&] { HoffmanCriteria<3>()(s, *no_limits, env); }), limits_error);

  OrthotropicMaterial without_tw("NoTW");
  without_tw.ply_type(OM::PlyTypes::REGULAR);
  without_tw.create_property_set(OM::PropertyType::STRESS_LIMITS)
      .set_const({1, -1, 1, -1, 1, -1, 1, 1, 1, 0});
  EXPECT_EQ(error_of([&] { tw(3, without_tw, bad_env); }),
            "Assertion 'tw_constants.is_set_and_ready()' failed. Tsai-Wu constants of material "
            "NoTW are not defined. Check material definition.");

  // The limits of the range are themselves accepted, and 1.0000001 is already refused. The plane
  // form checks xy alone, which is why 9 passes for xz and yz in the rows with dim 2. The spatial
  // form checks xy, xz, yz in that order, as the rows with several bad constants show.
  struct Row {
    int dim;
    double xy, xz, yz;
    const char* error;  // nullptr: accepted
  };
  const std::string range = "' failed. Tsai-Wu constant ";
  const Row rows[] = {
      {2, 1.0, 9, 9, nullptr},
      {2, -1.0, 9, 9, nullptr},
      {2, 1.0000001, 0, 0, "Assertion '-1. <= xy && xy <= 1.' failed. Tsai-Wu constant xy exceeds allowable range between -1 and 1."},
      {3, -1.5, 2, 2, "Assertion '-1. <= xy && xy <= 1.' failed. Tsai-Wu constant xy exceeds allowable range between -1 and 1."},
      {3, 0.5, -2, 2, "Assertion '-1. <= xz && xz <= 1.' failed. Tsai-Wu constant xz exceeds allowable range between -1 and 1."},
      {3, 0.5, 1, 2, "Assertion '-1. <= yz && yz <= 1.' failed. Tsai-Wu constant yz exceeds allowable range between -1 and 1."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.dim << " " << r.xy << " " << r.xz << " " << r.yz);
    const auto m = limits_material({100, -100, 10, -20, 10, -20, 5, 5, 5}, r.xy, r.xz, r.yz);
    // Rows that expect an error also pass the mismatched environment, which proves that the range
    // is checked before it. Accepted rows need the valid environment, or the size check would
    // throw.
    if (r.error)
      EXPECT_EQ(error_of([&] { tw(r.dim, *m, bad_env); }), r.error);
    else
      EXPECT_EQ(error_of([&] { tw(r.dim, *m, env); }), "no assertion error");
  }

  // With a complete material nothing fails before the environment check, and the text has to carry
  // the name of the criterion that was called.
  const auto m = kest::fixtures::t300_5208();
  EXPECT_EQ(error_of([&] { tw(2, *m, bad_env); }),
            "Assertion 'env_point_.first.size() == env_point_.second.size()' failed. "
            "tsai_wu_criteria: environment point names and data do not match in size.");
  EXPECT_EQ(error_of([&] { tsai_hill_criteria<2>()(s, *m, bad_env); }),
            "Assertion 'env_point_.first.size() == env_point_.second.size()' failed. "
            "tsai_hill_criteria: environment point names and data do not match in size.");
  EXPECT_EQ(error_of([&] { HoffmanCriteria<3>()(s, *m, bad_env); }),
            "Assertion 'env_point_.first.size() == env_point_.second.size()' failed. "
            "HoffmanCriteria: environment point names and data do not match in size.");
}

// Limits that depend on temperature are read at the point's environment.
TEST(InteractionCriteria, LimitsAreReadAtTheEnvironmentPoint) {
  OrthotropicMaterial m("Hot");
  m.ply_type(OM::PlyTypes::REGULAR);
  std::vector<std::vector<double>> columns(10);
  const double cold[] = {100, -100, 10, -20, 10, -20, 5, 5, 5, 0};
  // One column per limit, one entry per temperature: the second entry, for 120 degrees, is half
  // the first. Xt therefore falls from 100 to 50, and s1 = 25 gives 0.25 at 20 degrees and 0.5 at
  // 120.
  for (int c = 0; c < 10; ++c) columns[c] = {cold[c], cold[c] / 2};
  m.create_property_set(OM::PropertyType::STRESS_LIMITS)
      .set({"Temperature"}, {{20.0, 120.0}}, {{-100.0, 300.0}}, {20.0}, columns, "Linear", false,
           false);
  const Vector6 s = stress(25, 0);
  // The point carries a second variable that the limits do not depend on. The lookup must match by
  // name and accept the extra entry.
  const environment_data at20{{"Temperature", "Shear Angle"}, {20.0, 0.0}};
  const environment_data at120{{"Temperature", "Shear Angle"}, {120.0, 0.0}};
  EXPECT_NEAR(tsai_hill_criteria<2>()(s, m, at20).first, 0.25, 1e-12);
  EXPECT_NEAR(tsai_hill_criteria<2>()(s, m, at120).first, 0.5, 1e-12);
}

// The spatial Tsai-Hill form with strengths chosen by sign: the former
// coupling terms (Hill's 2H, 2G, 2K from the three chosen strengths) made the
// form negative whenever the chosen strengths differed across the
// directions, and the value not a number; merged as not failed. Each row
// was not-a-number (or a much lower value) before.
TEST(TsaiHillSpatial, NeverNotANumberAndStatesBeyondAStrengthFail) {
  const auto m = kest::fixtures::t300_5208();  // Xt 1500, Yt = Zt 40, Yc = Zc -246
  const double x2 = 1500.0 * 1500.0, zc2 = 246.0 * 246.0;
  struct Row {
    const char* what;
    Vector6 s;
    double value;
  };
  // The expected values add the squared ratios and subtract a coupling product per pair. Pairs
  // with s1 are divided by X^2, the pair s2 s3 by the product of the two chosen strengths. For s2
  // = 30, s3 = -200 that is 0.5625 + 0.6610 + 0.6098, whose root is about 1.354; opposite signs
  // make the coupling add to the sum.
  const Row rows[] = {
      // Plane Tsai-Hill 1.067, Tsai-Wu 3-D 1.04: fibre tension beyond Xt.
      {"s1 = 1600 beyond Xt, s3 = -5", stress(1600, 0, -5),
       std::sqrt(1600.0 * 1600.0 / x2 + 25.0 / zc2 + 8000.0 / x2)},
      {"s1 = 100, s3 = -20", stress(100, 0, -20),
       std::sqrt(1e4 / x2 + 400.0 / zc2 + 2000.0 / x2)},
      {"s2 tensile, s3 compressive", stress(0, 30, -200),
       std::sqrt(900.0 / 1600 + 4e4 / zc2 + 6000.0 / (40.0 * 246.0))},
      {"s3 = Zc alone", stress(0, 0, -246), 1.0},
      {"s3 = 1.1 Zt alone", stress(0, 0, 44), 1.1},
      {"s13 = Sxz alone", stress(0, 0, 0, 0, 68), 1.0},
      {"s23 = 2 Syz alone", stress(0, 0, 0, 0, 0, 80), 2.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const failure_value v = tsai_hill_criteria<3>()(r.s, *m, plain_env());
    // The tolerance is absolute up to 1 and relative above it.
    EXPECT_NEAR(v.first, r.value, 1e-12 * std::max(1.0, r.value));
    EXPECT_EQ(v.second, PostprocTypes::TSAI_HILL);
  }
  // Repeats the first row as a plain inequality, so the requirement that a stress beyond Xt fails
  // does not rest on the formula used in the table.
  EXPECT_GT(tsai_hill_criteria<3>()(stress(1600, 0, -5), *m, plain_env()).first, 1.0);
}

// Without out-of-plane stresses the spatial form is the plane form, bit for
// bit, for every sign pattern and ply type, including where the plane form
// falls back to the largest single ratio (woven plies with X != Y).
TEST(TsaiHillSpatial, EqualsThePlaneFormBitForBitWithoutOutOfPlaneStresses) {
  const auto regular = kest::fixtures::t300_5208();
  const auto woven = kest::fixtures::woven_fabric();  // Xt 700, Yt 680
  // The fixed seed makes a failure repeatable with the same standard library; the distribution's
  // algorithm, unlike the generator's, is not fixed by the standard.
  std::mt19937_64 rng(68);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (const auto* m : {regular.get(), woven.get()}) {
    for (int k = 0; k < 20000; ++k) {
      // The ranges go past the transverse and shear strengths of the regular ply (246 and 68) and
      // past both in-plane strengths of the fabric, so values on both sides of 1 occur. The three
      // draws are taken in an unspecified order, which the comparison does not depend on.
      const Vector6 s = stress(1500 * unit(rng), 300 * unit(rng), 0.0, 90 * unit(rng));
      const failure_value plane = tsai_hill_criteria<2>()(s, *m, plain_env());
      const failure_value spatial = tsai_hill_criteria<3>()(s, *m, plain_env());
      // ASSERT ends the test at the first mismatch instead of reporting thousands. The comparison
      // is exact, so a reordered sum in just one of the two forms can break it.
      ASSERT_TRUE(same_bits(plane, spatial)) << m->name() << ": " << s.transpose();
    }
  }
}

// Where the form is negative (a woven ply with X != Y under same-signed
// in-plane stresses) the value is the largest ratio of a single component
// to its strength instead of not-a-number.
TEST(TsaiHillSpatial, NegativeFormGivesTheLargestSingleRatio) {
  const auto woven = kest::fixtures::woven_fabric();  // Xt 700, Yt 680, Sxy 90
  struct Row {
    const char* what;
    Vector6 s;
    double value;
  };
  // For the first row the form is 10 * (690 / 490000 - 680 / 462400), about -0.0006. The fallback
  // then takes the larger of 690 / 700 = 0.986 and 680 / 680 = 1. The small s3 in the second row
  // must not change that result.
  const Row rows[] = {
      // (a - b)(a/X^2 - b/Y^2) < 0 for a = 690, b = 680: s2 at Yt.
      {"s1 = 690, s2 = Yt", stress(690, 680), 1.0},
      {"s1 = 690, s2 = Yt, small s3", stress(690, 680, 1.0), 1.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    for (const Criterion& c : {wrap(tsai_hill_criteria<2>()), wrap(tsai_hill_criteria<3>())}) {
      const failure_value v = c(r.s, *woven, plain_env());
      EXPECT_NEAR(v.first, r.value, 1e-12);
      EXPECT_EQ(v.second, PostprocTypes::TSAI_HILL);
    }
  }
}

// Random states around the strengths of several laminae: every criterion
// here gives a finite value (the spatial Tsai-Hill gave not-a-number for
// about a quarter of such states).
TEST(InteractionCriteria, FiniteForFiniteStresses) {
  // The generator is created once, outside the loops, so every pairing of material and criterion
  // gets its own stretch of the random sequence.
  std::mt19937_64 rng(20261215);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const double scale[6] = {2000.0, 250.0, 250.0, 80.0, 60.0, 80.0};
  for (const auto& material : {kest::fixtures::t300_5208(), kest::fixtures::woven_fabric(),
                               kest::fixtures::wwfe_lamina(WwfeLamina::as4_3501_6)}) {
    for (const Named& n : strength_criteria()) {
      SCOPED_TRACE(material->name() + " " + n.name);
      // Counting gives one report per material and criterion instead of one per bad state. Only
      // finiteness is required here; the values are covered by the tables above.
      std::size_t non_finite = 0;
      for (int k = 0; k < 20000; ++k) {
        Vector6 s;
        for (int c = 0; c < 6; ++c) s[c] = scale[c] * unit(rng);
        if (!std::isfinite(n.criterion(s, *material, plain_env()).first)) ++non_finite;
      }
      EXPECT_EQ(non_finite, 0u);
    }
  }
}

}  // namespace
