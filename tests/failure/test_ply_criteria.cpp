#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <cmath>
#include <limits>
#include <string>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/elements.hpp"
#include "tests/failure/criteria_test_support.hpp"
#include "vexa/cpp/kest/vexa/failure_instances.hpp"

namespace {

using namespace tamrel::csm;
using namespace kest::failure_tests;
using OM = OrthotropicMaterial;
using M = PostprocTypes;

/// Strain vector by component names, engineering shear: e11, e22, e33, e12, e13, e23.
Vector6 strain(double e11, double e22, double e33 = 0.0, double e12 = 0.0, double e13 = 0.0,
               double e23 = 0.0) {
  return stress(e11, e22, e33, e12, e13, e23);
}

template <typename F>
std::string error_text(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// ---------------------------------------------------------------- von Mises

/// An isotropic metal with effective limits 250 (stress) and 0.004 (strain)
/// and the given Poisson's ratio.
boost::shared_ptr<OM> metal(double nu = 0.3) {
  auto m = kest::fixtures::isotropic_metal();
  const double e = 70000.0, g = e / (2.0 * (1.0 + nu));
  m->at(OM::PropertyType::ENGINEERING_CONSTANTS).set_const({e, e, e, g, g, g, nu, nu, nu});
  m->at(OM::PropertyType::STRESS_LIMITS)
      .set_const({250, -250, 250, -250, 250, -250, 125, 125, 125, 250});
  m->at(OM::PropertyType::STRAIN_LIMITS)
      .set_const({0.004, -0.004, 0.004, -0.004, 0.004, -0.004, 0.002, 0.002, 0.002, 0.004});
  return m;
}

TEST(VonMisesCriteria, StressAndStrainTable) {
  const auto m = metal(0.5);
  const VonMisesCriteria both(true, true, 1.0, 1.0);
  const VonMisesCriteria stress_only(false, true, 1.0, 1.0);
  const VonMisesCriteria strain_only(true, false, 1.0, 1.0);
  const double eps = 0.003;
  struct Row {
    const char* what;
    const VonMisesCriteria* f;
    Vector6 e, s;
    double value;
    M::entity_enum mode;
  };
  const Row rows[] = {
      {"uniaxial tension", &stress_only, strain(0, 0), stress(200, 0), 200.0 / 250, M::VON_MISES_STRESS},
      {"uniaxial compression", &stress_only, strain(0, 0), stress(-200, 0), 200.0 / 250,
       M::VON_MISES_STRESS},
      {"pure shear", &stress_only, strain(0, 0), stress(0, 0, 0, 50), std::sqrt(3.0) * 50 / 250,
       M::VON_MISES_STRESS},
      {"transverse shear", &stress_only, strain(0, 0), stress(0, 0, 0, 0, 0, -50),
       std::sqrt(3.0) * 50 / 250, M::VON_MISES_STRESS},
      {"uniaxial strain, nu 0.5", &strain_only, strain(eps, 0), stress(0, 0), eps / 1.5 / 0.004,
       M::VON_MISES_STRAIN},
      {"uniaxial strain negative", &strain_only, strain(-eps, 0), stress(0, 0), eps / 1.5 / 0.004,
       M::VON_MISES_STRAIN},
      {"stress larger", &both, strain(eps, 0), stress(249, 0), 249.0 / 250, M::VON_MISES_STRESS},
      {"strain larger", &both, strain(0.006, 0), stress(10, 0), 0.006 / 1.5 / 0.004,
       M::VON_MISES_STRAIN},
      {"both off", nullptr, strain(eps, 0), stress(200, 0), 0.0, M::NONE},
  };
  const VonMisesCriteria off(false, false, 1.0, 1.0);
  for (const Row& r : rows) {
    const VonMisesCriteria& f = r.f ? *r.f : off;
    const failure_value v = f(r.e, r.s, *m, plain_env());
    EXPECT_NEAR(v.first, r.value, 1e-12) << r.what;
    EXPECT_EQ(v.second, r.mode) << r.what;
  }
}

TEST(VonMisesCriteria, ConstructorTakesStrainWeightFirst) {
  const auto m = metal(0.5);
  const VonMisesCriteria f(true, true, 2.0, 3.0);
  EXPECT_EQ(f.wf_vme__, 2.0);
  EXPECT_EQ(f.wf_vms__, 3.0);
  const failure_value s = VonMisesCriteria(false, true, 2.0, 3.0)(0.0, 100.0, *m, plain_env());
  EXPECT_NEAR(s.first, 100.0 / 250 * 3.0, 1e-15);
  const failure_value e = VonMisesCriteria(true, false, 2.0, 3.0)(0.001, 0.0, *m, plain_env());
  EXPECT_NEAR(e.first, 0.001 / 0.004 * 2.0, 1e-15);
  // Equal weighted ratios (both exactly 0.5): the strain mode, rated first, stays.
  EXPECT_EQ(VonMisesCriteria(true, true, 1.0, 1.0)(0.002, 125.0, *m, plain_env()),
            failure_value(0.5, M::VON_MISES_STRAIN));
}

TEST(VonMisesCriteria, EffectiveStrainPlaneAndSpatialAgree) {
  const auto m = metal(0.3);
  const VonMisesCriteria f(true, true, 1.0, 1.0);
  // A plane state and the same state with a vanishing out-of-plane strain:
  // the spatial solver is used for the second, the value barely moves.
  const double plane = f.effective_strain(strain(0.002, -0.001, 0, 0.0015), *m, plain_env());
  const double spatial = f.effective_strain(strain(0.002, -0.001, 1e-20, 0.0015), *m, plain_env());
  EXPECT_NEAR(plane, spatial, 1e-15);
  // Closed form of the plane tensor.
  const double c = 0.0005, r = std::hypot(0.0015, 0.00075);
  const double p1 = c + r, p2 = c - r;
  const double expected =
      std::sqrt(p2 * p2 + (p1 - p2) * (p1 - p2) + p1 * p1) / std::sqrt(2.0) / 1.3;
  EXPECT_NEAR(plane, expected, 1e-15);
  // A not-a-number out-of-plane component is not taken for zero.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(f.effective_strain(strain(0.002, 0, 0, 0, nan), *m, plain_env())));
}

TEST(VonMisesCriteria, MissingLimitsAndConstants) {
  auto m = boost::make_shared<OM>("Bare");
  m->ply_type(OM::PlyTypes::ISOTROPIC);
  m->create_property_set(OM::PropertyType::ENGINEERING_CONSTANTS)
      .set_const({70000, 70000, 70000, 27000, 27000, 27000, 0.3, 0.3, 0.3});
  const VonMisesCriteria strain_on(true, false, 1.0, 1.0);
  const VonMisesCriteria stress_on(false, true, 1.0, 1.0);
  EXPECT_EQ(error_text([&] { strain_on(0.001, 1.0, *m, plain_env()); }),
            "Assertion 'm.at(OrthotropicMaterial::PropertyType::STRAIN_LIMITS).is_set_and_ready()' "
            "failed. Strain limits of material Bare is not defined. Check material definition.");
  EXPECT_EQ(error_text([&] { stress_on(0.001, 1.0, *m, plain_env()); }),
            "Assertion 'm.at(OrthotropicMaterial::PropertyType::STRESS_LIMITS).is_set_and_ready()' "
            "failed. Stress limits of material Bare is not defined. Check material definition.");
  m->create_property_set(OM::PropertyType::STRESS_LIMITS)
      .set_const({250, -250, 250, -250, 250, -250, 125, 125, 125, 250});
  EXPECT_NO_THROW(stress_on(0.001, 100.0, *m, plain_env()));
}

}  // namespace
