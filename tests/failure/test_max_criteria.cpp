/*
 * Checks the maximum stress and maximum strain criteria against hand-computed ratios, and the
 * lookup of postprocessing temperatures by layer and point. A criterion takes a stress or strain
 * vector, a material and an environment point, and returns a pair: the largest weighted ratio of a
 * component to its limit, and the mode that gave it. Limits come from one vector of distinct
 * numbers unless a test sets its own, so expected ratios can be read off that vector.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/elements.hpp"
#include "tamrel/csm/max_criteria.hpp"
#include "tamrel/csm/postprocessing_temperatures.hpp"
#include "tests/failure/criteria_test_support.hpp"

namespace {

using namespace tamrel::csm;
using namespace kest::failure_tests;
using OM = OrthotropicMaterial;
using M = PostprocTypes;

// Limits whose every entry differs, so a wrong index shows.
const std::vector<double> distinct = {100, -50, 20, -40, 10, -80, 5, 4, 2.5};

/// A stress state, the value and mode a criterion gives for it.
struct Row {
  const char* what;
  Vector6 s;
  double value;
  M::entity_enum mode;
};

// Six switches come first and six weights after them; the fourth of each belongs to s12. With
// weights of 1 a value is the bare ratio.
max_stress_criteria all_stress() {
  return max_stress_criteria(true, true, true, true, true, true, 1, 1, 1, 1, 1, 1);
}

// A compressive component is divided by its negative limit, so the ratio stays positive: -25 / -50
// = 0.5. The last two rows load two components: 16 / 20 = 0.8 beats 50 / 100, while 10 / 20 only
// equals it, and a term must be strictly larger to take over.
TEST(MaxStressCriteria, EachTermReadsItsComponentAndLimit) {
  const auto m = limits_material(distinct);
  const Row rows[] = {
      {"s1 tension", stress(50, 0), 0.5, M::MAX_STRESS_S1},
      {"s1 compression", stress(-25, 0), 0.5, M::MAX_STRESS_S1},
      {"s2 tension", stress(0, 10), 0.5, M::MAX_STRESS_S2},
      {"s2 compression", stress(0, -10), 0.25, M::MAX_STRESS_S2},
      {"s3 tension", stress(0, 0, 5), 0.5, M::MAX_STRESS_S3},
      {"s3 compression", stress(0, 0, -20), 0.25, M::MAX_STRESS_S3},
      {"s12 either sign", stress(0, 0, 0, -2.5), 0.5, M::MAX_STRESS_S12},
      // Term 13 reads vector index 5 against Sxz, term 23 index 4 against Syz.
      {"s13", stress(0, 0, 0, 0, 2), 0.5, M::MAX_STRESS_S13},
      {"s23", stress(0, 0, 0, 0, 0, -2), 0.8, M::MAX_STRESS_S23},
      {"largest term wins", stress(50, 16), 0.8, M::MAX_STRESS_S2},
      {"tie keeps the first term", stress(50, 10), 0.5, M::MAX_STRESS_S1},
  };
  max_stress_criteria c = all_stress();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const failure_value v = c(r.s, *m, plain_env());
    EXPECT_DOUBLE_EQ(v.first, r.value);
    EXPECT_EQ(v.second, r.mode);
  }
}

TEST(MaxStressCriteria, SwitchesAndWeights) {
  const auto m = limits_material(distinct);
  max_stress_criteria none;
  EXPECT_EQ(none.active_terms().count(), 0u);
  const failure_value nothing = none(stress(1e6, 1e6, 1e6, 1e6, 1e6, 1e6), *m, plain_env());
  EXPECT_EQ(nothing.first, 0.0);
  EXPECT_EQ(nothing.second, M::NONE);

  // Only s12 active with weight 3: the larger s1 term is ignored.
  max_stress_criteria shear(false, false, false, true, false, false, 1, 1, 1, 3, 1, 1);
  // A bitset string has bit 0 at its right end, so the single 1 here is bit 3, the fourth switch.
  EXPECT_EQ(shear.active_terms(), std::bitset<6>("001000"));
  const failure_value v = shear(stress(99, 0, 0, 1), *m, plain_env());
  EXPECT_DOUBLE_EQ(v.first, 3 * 1 / 5.0);
  EXPECT_EQ(v.second, M::MAX_STRESS_S12);

  // The target starts with no active term, so the value 0.6 below is reached only if assignment
  // carries both the switch and the weight 3.
  max_stress_criteria copy;
  copy = shear;
  EXPECT_EQ(copy.active_terms(), shear.active_terms());
  EXPECT_DOUBLE_EQ(copy(stress(99, 0, 0, 1), *m, plain_env()).first, v.first);
}

// The terms multiply by the limits' reciprocals: a zero limit must still
// rate a component as the quotient would (infinite, or not a number for a
// zero component, which then holds the first term), and a shear term of
// either sign alike.
TEST(MaxStressCriteria, ZeroLimitRatesAsTheQuotient) {
  std::vector<double> limits = distinct;
  limits[0] = 0.0;   // Xt
  limits[6] = -0.0;  // Sxy
  const auto m = limits_material(limits);
  const double inf = std::numeric_limits<double>::infinity();
  // In the second row s2 rates 10 / 20 = 0.5, but no number compares greater than the not-a-number
  // held from s1. The third row reads Xc, not the zero Xt; its s12 term is 0 times an infinite
  // reciprocal, and that not-a-number must not displace 0.5.
  const Row rows[] = {
      {"s1 tension", stress(50, 0), 50 / 0.0, M::MAX_STRESS_S1},
      {"s1 zero", stress(0, 10), 0 / 0.0, M::MAX_STRESS_S1},
      {"s1 compression", stress(-25, 10), 0.5, M::MAX_STRESS_S1},
  };
  max_stress_criteria s12_only(false, false, false, true, false, false, 1, 1, 1, 1, 1, 1);
  for (double t : {2.0, -2.0}) EXPECT_EQ(s12_only(stress(0, 0, 0, t), *m, plain_env()).first, -inf) << t;
  max_stress_criteria c = all_stress();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const failure_value v = c(r.s, *m, plain_env());
    // Not-a-number is unequal even to itself, so an equality check would fail on the right result.
    if (std::isnan(r.value))
      EXPECT_TRUE(std::isnan(v.first)) << v.first;
    else
      EXPECT_EQ(v.first, r.value);
    EXPECT_EQ(v.second, r.mode);
  }
}

TEST(MaxStrainCriteria, MaterialOrGlobalLimits) {
  const auto m = limits_material(distinct);  // strain limits: strength / modulus
  const auto& d = kest::fixtures::t300_5208_data();
  max_strain_criteria own(true, true, false, true, false, false, 1, 1, 1, 1, 1, 1, false);
  // Each strain is a fraction of strength / modulus, so the ratios are 0.5 for e1 and 0.25 for e2.
  // Both sides round their own divisions, hence the tolerance.
  Vector6 e = stress(0.5 * 100 / d.e1, -0.25 * 40 / d.e2);
  failure_value v = own(e, *m, plain_env());
  EXPECT_NEAR(v.first, 0.5, 1e-12);
  EXPECT_EQ(v.second, M::MAX_STRAIN_E1);

  max_strain_criteria global(true, true, false, true, false, false, 1, 2, 1, 1, 1, 1, true);
  EXPECT_TRUE(global.force_global_strain_limits());
  // Forcing global limits before any are given must raise an error, not fall back on the
  // material's own limits, which are present here.
  const std::string missing = [&] {
    try {
      global(e, *m, plain_env());
    } catch (const orvo::assertion_error& err) {
      return std::string(err.what());
    }
    return std::string("none");
  }();
  EXPECT_NE(missing.find("Global strain limits"), std::string::npos) << missing;

  global.global_strain_limits({0.01, -0.01, 0.002, -0.004, 0.01, -0.01, 0.02, 0.02, 0.02, 0.0});
  EXPECT_TRUE(global.global_strain_limits().is_set_and_ready());
  // e1 rates 0.001 / 0.01 = 0.1 and e2 rates 0.001 / 0.004 = 0.25, doubled by its weight to 0.5.
  v = global(stress(0.001, -0.001), *m, plain_env());
  EXPECT_DOUBLE_EQ(v.first, 2 * 0.25);  // e2 / -eYc times its weight 2
  EXPECT_EQ(v.second, M::MAX_STRAIN_E2);
  // A list of the wrong length is rejected and the ten earlier limits stay in force: the copy made
  // below still gives 0.5.
  EXPECT_THROW(global.global_strain_limits({0.01, 0.02}), orvo::runtime_error);

  max_strain_criteria assigned;
  assigned = global;
  EXPECT_TRUE(assigned.force_global_strain_limits());
  EXPECT_DOUBLE_EQ(assigned(stress(0.001, -0.001), *m, plain_env()).first, 0.5);
}

TEST(MaxCriteria, MissingLimitsRaiseTheAssertionError) {
  OrthotropicMaterial bare("Bare");
  bare.ply_type(OM::PlyTypes::REGULAR);
  max_stress_criteria stress_c = all_stress();
  max_strain_criteria strain_c(true, true, true, true, true, true, 1, 1, 1, 1, 1, 1, false);
  // Returns "none" when nothing is thrown, so a check that no longer fires shows up as a text
  // mismatch.
  auto what = [](auto&& f) {
    try {
      f();
    } catch (const orvo::assertion_error& e) {
      return std::string(e.what());
    }
    return std::string("none");
  };
  EXPECT_EQ(what([&] { stress_c(stress(1, 1), bare, plain_env()); }),
            "Assertion 'm.at(OrthotropicMaterial::PropertyType::STRESS_LIMITS).is_set_and_ready()' "
            "failed. Stress limits of material Bare is not defined. Check material definition.");
  EXPECT_EQ(what([&] { strain_c(stress(1, 1), bare, plain_env()); }),
            "Assertion 'm.at(OrthotropicMaterial::PropertyType::STRAIN_LIMITS).is_set_and_ready()' "
            "failed. Strain limits of material Bare is not defined. Check material definition.");
}

TEST(PostprocessingTemperatures, PointThenLayerValue) {
  // The three layers stand for three cases: a value per point, one value that serves the whole
  // layer (point 2 of layer 1 still gives 80), and no value at all. Point 3 of layer 0 is past its
  // end and is not found; neither is layer 3, which does not exist.
  const std::vector<std::vector<double>> per_layer = {{20.0, 21.0, 22.0}, {80.0}, {}};
  const LayeredShell4N shell(1);
  EXPECT_EQ(postprocessing::temperatures_at_ip(per_layer, shell), per_layer);
  struct Row {
    std::size_t layer, point;
    bool found;
    double t;
  };
  for (const Row r : {Row{0, 1, true, 21.0}, Row{0, 2, true, 22.0}, Row{0, 3, false, 0.0},
                      Row{1, 2, true, 80.0}, Row{2, 0, false, 0.0}, Row{3, 0, false, 0.0}}) {
    SCOPED_TRACE(testing::Message() << r.layer << " " << r.point);
    const auto [found, t] = postprocessing::get_temperature(per_layer, r.layer, r.point);
    EXPECT_EQ(found, r.found);
    if (r.found) {
      EXPECT_EQ(t, r.t);
    }
  }
  // A solid has no layers, so it receives the first entry alone; an empty table has no first entry
  // and must give an empty result.
  const Hexa8N solid(2);
  EXPECT_EQ(postprocessing::temperatures_at_ip(per_layer, solid), per_layer.front());
  EXPECT_TRUE(postprocessing::temperatures_at_ip({}, solid).empty());
}

}  // namespace
