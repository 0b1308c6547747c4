/*
 * Checks the ply failure criteria (von Mises, Hashin, Cuntze, Puck and a simplified Puck) against
 * closed forms, strength identities and reference calculations. A call takes a load, a material
 * and an environment point and returns a value with the mode that decided it; 1.0 means the load
 * has reached the limit. Most tests are tables whose rows hold a load, the expected value and the
 * expected mode. The template argument 2 or 3 picks the plane or spatial form, and several tests
 * hold the two against each other. Error tests compare whole assertion texts, which include the
 * asserted expression, so renaming a variable inside a check changes the expected text.
 */
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <cmath>
#include <cstring>
#include <random>
#include <functional>
#include <limits>
#include <string>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/elements.hpp"
#include "tamrel/src/csm/cuntze_criteria.hpp"
#include "tamrel/src/csm/hashin_criteria.hpp"
#include "tamrel/src/csm/puck_criteria.hpp"
#include "tamrel/src/csm/von_mises_criteria.hpp"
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
  // Strains share the component order of stresses. Shears pass through without a factor, so a
  // caller gives the engineering shear, not the tensor component.
  return stress(e11, e22, e33, e12, e13, e23);
}


// ---------------------------------------------------------------- von Mises

/// An isotropic metal with effective limits 250 (stress) and 0.004 (strain)
/// and the given Poisson's ratio.
boost::shared_ptr<OM> metal(double nu = 0.3) {
  auto m = kest::fixtures::isotropic_metal();
  // The shear modulus follows from the isotropic relation, so a new Poisson's ratio keeps the nine
  // constants consistent: for nu 0.5 it is 70000 / 3.
  const double e = 70000.0, g = e / (2.0 * (1.0 + nu));
  m->at(OM::PropertyType::ENGINEERING_CONSTANTS).set_const({e, e, e, g, g, g, nu, nu, nu});
  m->at(OM::PropertyType::STRESS_LIMITS)
      .set_const({250, -250, 250, -250, 250, -250, 125, 125, 125, 250});
  m->at(OM::PropertyType::STRAIN_LIMITS)
      .set_const({0.004, -0.004, 0.004, -0.004, 0.004, -0.004, 0.002, 0.002, 0.002, 0.004});
  return m;
}

// For a uniaxial strain the effective strain is eps / (1 + nu). With nu 0.5 that is 0.003 / 1.5 =
// 0.002, half of the limit 0.004. In the rows with both modes on, the larger ratio decides: 249 /
// 250 = 0.996 beats 0.5, and 0.006 / 1.5 / 0.004 = 1.0 beats 10 / 250.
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
  // Stands in for the null pointer of the last row: with both switches off the loads must not
  // matter.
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
  // The two weights differ, so swapped constructor arguments would show in the fields and in the
  // values below.
  const VonMisesCriteria f(true, true, 2.0, 3.0);
  EXPECT_EQ(f.wf_vme__, 2.0);
  EXPECT_EQ(f.wf_vms__, 3.0);
  // This overload takes effective values already reduced to scalars, strain first and stress
  // second. Here 100 / 250 = 0.4 is multiplied by the stress weight 3 to give 1.2; the strain call
  // below gives 0.25 * 2 = 0.5.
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
  // Mohr's circle: c is the mean of e11 and e22, and r takes half their difference and half the
  // engineering shear. The principal strains are about 0.002177 and -0.001177. The third is zero,
  // so its two differences reduce to p1 and p2 themselves in the sum below; 1.3 is 1 + nu.
  const double p1 = c + r, p2 = c - r;
  const double expected =
      std::sqrt(p2 * p2 + (p1 - p2) * (p1 - p2) + p1 * p1) / std::sqrt(2.0) / 1.3;
  EXPECT_NEAR(plane, expected, 1e-15);
  // A not-a-number out-of-plane component is not taken for zero.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(f.effective_strain(strain(0.002, 0, 0, 0, nan), *m, plain_env())));
}

TEST(VonMisesCriteria, MissingLimitsAndConstants) {
  // The material starts with elastic constants only, so each criterion must name the limit set
  // that its own active mode needs.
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
  // Strain limits are still missing here. With the strain mode off they must not be asked for.
  EXPECT_NO_THROW(stress_on(0.001, 100.0, *m, plain_env()));
}

// ---------------------------------------------------------------- Hashin

// Limits whose every entry differs, so a wrong index shows.
const std::vector<double> distinct = {100, -50, 20, -40, 10, -80, 5, 4, 2.5};

TEST(HashinCriteria, TextbookSixtyDegreePlyFibreMode) {
  const double r3 = std::sqrt(3.0);
  // Ply stresses for a unit load. The compressive s2, about -2.71, plays no part in the fibre
  // mode. That mode combines s1 / Xt = 1.714 / 1500 with s12 / Sxy = 4.165 / 68 = 0.06125, so
  // shear supplies almost the whole value.
  const Vector6 per_mpa = stress((8 * r3 - 7) / 4, (3 - 8 * r3) / 4, 0, -(8 + 5 * r3) / 4);
  const auto m = kest::fixtures::t300_5208();
  const double load = 10.0;
  hashin_criteria<2> plane(true, false, false, 1, 1, 1);
  hashin_criteria<3> spatial(true, false, false, 1, 1, 1);
  for (const failure_value& v :
       {plane(per_mpa * load, *m, plain_env()), spatial(per_mpa * load, *m, plain_env())}) {
    // The criterion returns a root, not a sum of squares, so the value grows linearly with the
    // load and can be divided by it.
    EXPECT_NEAR(v.first / load, 0.061262, 1e-5);
    EXPECT_EQ(v.second, M::HASHIN_FIBER);
  }
}

TEST(HashinCriteria, ModesTable) {
  const auto m = limits_material(distinct);
  // Yc = -2 Syz: the compressive matrix value is |s2| / (2 Syz).
  const auto m_yc = limits_material({100, -50, 20, -5, 10, -80, 5, 4, 2.5});
  const hashin_criteria<2> p_all(true, true, true, 1, 1, 1);
  const hashin_criteria<2> p_matrix(false, true, false, 1, 2, 1);
  const hashin_criteria<2> p_fibre(true, false, false, 1, 1, 1);
  const hashin_criteria<2> p_off(false, false, false, 1, 1, 1);
  const hashin_criteria<3> s_all(true, true, true, 1, 1, 1);
  const hashin_criteria<3> s_matrix(false, true, false, 1, 1, 1);
  const hashin_criteria<3> s_delam(false, false, true, 1, 1, 3);
  struct Row {
    const char* what;
    // The call is stored rather than its result, because plane and spatial criteria are different
    // types. The lambdas hold references to the materials, criteria and env, so these must be
    // declared before the table and outlive the loop.
    std::function<failure_value()> call;
    double value;
    M::entity_enum mode;
  };
  const auto env = plain_env();
  // The spatial fibre row divides s13 by Sxy, not by Sxz: 0.6^2 + (4 / 5)^2 = 1, whereas 4 / 4
  // would give more than 1. Delamination does the opposite and uses the limits of its own shears,
  // (2 / 4)^2 + (1.5 / 2.5)^2 = 0.61, then takes the root and multiplies by the weight 3. An
  // active fibre mode is reported even at zero load, so the plane row under s3 alone ends with
  // value 0 and the fibre mode.
  const Row rows[] = {
      {"off", [&] { return p_off(stress(50, 10, 0, 3), *m, env); }, 0.0, M::NONE},
      {"spatial off", [&] { return hashin_criteria<3>(false, false, false, 1, 1, 1)(
                                stress(50, 10, 3, 3, 1, 1), *m, env); },
       0.0, M::NONE},
      {"fibre at zero stress", [&] { return p_fibre(stress(0, 0), *m, env); }, 0.0, M::HASHIN_FIBER},
      {"fibre compression Xc/2", [&] { return p_fibre(stress(-25, 0), *m, env); }, 0.5,
       M::HASHIN_FIBER},
      {"fibre tension with shear", [&] { return p_fibre(stress(60, 0, 0, 4), *m, env); },
       std::sqrt(0.36 + 0.64), M::HASHIN_FIBER},
      {"spatial fibre reads s13", [&] { return hashin_criteria<3>(true, false, false, 1, 1, 1)(
                                        stress(60, 0, 0, 0, 4), *m, env); },
       1.0, M::HASHIN_FIBER},
      // Fibre 0.6, matrix 0.6 (s2 = 12 of Yt = 20): the fibre mode stays.
      {"equal fibre and matrix", [&] { return p_all(stress(60, 12), *m, env); }, 0.6,
       M::HASHIN_FIBER},
      {"matrix tension", [&] { return p_all(stress(10, 16, 0, 3), *m, env); }, 1.0, M::HASHIN_MATRIX},
      {"matrix compression Yc = -2 Syz", [&] { return p_matrix(stress(0, -3), *m_yc, env); },
       3.0 / 5.0 * 2.0, M::HASHIN_MATRIX},
      // t = s2 + s3 = 0: the tensile form: sqrt((0 + 16) / 6.25 + 0) = 1.6.
      {"spatial t = 0", [&] { return s_matrix(stress(0, 4, -4), *m, env); }, 1.6, M::HASHIN_MATRIX},
      {"delamination tension", [&] { return s_delam(stress(0, 0, 5), *m, env); }, 1.5,
       M::HASHIN_DELAMINATION},
      {"delamination compression", [&] { return s_delam(stress(0, 0, -40), *m, env); }, 1.5,
       M::HASHIN_DELAMINATION},
      {"delamination shear", [&] { return s_delam(stress(0, 0, 0, 0, 2, 1.5), *m, env); },
       3 * std::sqrt(0.25 + 0.36), M::HASHIN_DELAMINATION},
      {"plane ignores delamination", [&] { return p_all(stress(0, 0, 20), *m, env); }, 0.0, M::HASHIN_FIBER},
      {"spatial all: delamination largest", [&] { return s_all(stress(0, 0, 20), *m, env); }, 2.0,
       M::HASHIN_DELAMINATION},
  };
  for (const Row& r : rows) {
    const failure_value v = r.call();
    EXPECT_NEAR(v.first, r.value, 1e-12) << r.what;
    EXPECT_EQ(v.second, r.mode) << r.what;
  }
}

// Spatial matrix tension: s23^2 - s2 s3 lowered the effort below zero
// (not-a-number, merged as not failed) once Syz < Yt/2, or far below the
// transverse stresses' own ratio. It enters only where positive now. Every
// row with both transverse stresses tensile gave not-a-number (or, with all
// modes on, another mode) before.
TEST(HashinCriteria, SpatialMatrixTensionNeverBelowItsNormalStresses) {
  const auto m = limits_material(distinct);  // Yt 20, Syz 2.5 < Yt/2, Sxy 5
  // Zt is raised from 10 to 20 so that s3 = 15 gives a delamination value of 0.75. With Zt 10 it
  // would be 1.5, level with the matrix value, and the row could not tell the two modes apart.
  const auto z_as_y = limits_material({100, -50, 20, -40, 20, -80, 5, 4, 2.5});
  const hashin_criteria<3> all(true, true, true, 1, 1, 1);
  const hashin_criteria<3> matrix(false, true, false, 1, 1, 1);
  const auto env = plain_env();
  struct Row {
    const char* what;
    std::function<failure_value()> call;
    double value;
    M::entity_enum mode;
  };
  // For s2 = 10, s3 = 5 the shear part s23^2 - s2 s3 is -50. Divided by Syz^2 = 6.25 it is -8,
  // which would swamp 0.75^2 = 0.5625 and leave a negative number under the root. Counted as zero,
  // it leaves (10 + 5) / 20 = 0.75. The longitudinal shears s12 and s13 are both measured against
  // Sxy: (9 + 16) / 25 = 1.
  const Row rows[] = {
      // Was (0.75, 603): the matrix value was not a number.
      {"(s2 + s3)/Yt = 1.5, s2 = s3, all modes", [&] { return all(stress(0, 15, 15), *z_as_y, env); },
       1.5, M::HASHIN_MATRIX},
      {"s2 = 10, s3 = 5", [&] { return matrix(stress(0, 10, 5), *m, env); }, 0.75, M::HASHIN_MATRIX},
      {"s2 = Yt, s3 = 2", [&] { return matrix(stress(0, 20, 2), *m, env); }, 1.1, M::HASHIN_MATRIX},
      {"with longitudinal shear", [&] { return matrix(stress(0, 10, 5, 3, 4), *m, env); },
       std::sqrt(0.5625 + 25.0 / 25.0), M::HASHIN_MATRIX},
      // s23^2 - s2 s3 = 1 + 40 > 0: the textbook form, unchanged.
      {"opposite transverse signs", [&] { return matrix(stress(0, 10, -4, 0, 0, 1), *m, env); },
       std::sqrt(36.0 / 400.0 + 41.0 / 6.25), M::HASHIN_MATRIX},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const failure_value v = r.call();
    EXPECT_NEAR(v.first, r.value, 1e-12);
    EXPECT_EQ(v.second, r.mode);
  }
}

TEST(HashinCriteria, Errors) {
  const auto m = limits_material(distinct);
  const hashin_criteria<2> f(true, true, true, 1, 1, 1);
  // Two names but one value: the environment point must be rejected even though material and
  // stress are in order.
  EXPECT_EQ(error_text([&] { f(stress(1, 1), *m, environment_data{{"a", "b"}, {1.0}}); }),
            "Assertion 'env_point_.first.size() == env_point_.second.size()' failed. "
            "hashin_criteria: environment point names and data do not match in size.");
  auto bare = boost::make_shared<OM>("Bare");
  EXPECT_EQ(error_text([&] { f(stress(1, 1), *bare, plain_env()); }),
            "Assertion 'm[OrthotropicMaterial::PropertyType::STRESS_LIMITS].is_set_and_ready()' "
            "failed. Stress limits of material Bare is not defined. Check material definition.");
}

// ---------------------------------------------------------------- Cuntze

template <int Dim>
CuntzeCriteria<Dim> cuntze_all() {
  // Five mode switches, then five weights of 1. The friction parameters and the interaction
  // exponent keep their defaults, which the expected values below rely on: b21 0.2, b23 1.38 and m
  // 2.6.
  return CuntzeCriteria<Dim>(true, true, true, true, true, 1, 1, 1, 1, 1);
}

// The fibre modes read the strain e1 and not the stress s1, so this vector keeps them out of a
// test; the row "e1 zero" below shows it with s1 = 50.
const Vector6 no_strain = Vector6::Zero();

TEST(CuntzeCriteria, ModesTable) {
  const auto m = limits_material(distinct);  // Xt 100, Xc -50, Yt 20, Yc -40, Sxy 5
  const double e1 = 181000.0;
  const auto env = plain_env();
  struct Row {
    const char* what;
    Vector6 s, e;
    double value;
    M::entity_enum mode;
  };
  // In pure shear the friction term vanishes and the shear effort becomes cbrt(2 Sxy t^2 * |t|^0 /
  // (2 Sxy^3)), that is cbrt((t / Sxy)^2). For t = -10 this is cbrt(4) = 1.587, not 2, so the
  // effort does not grow linearly with shear. With nothing loaded the mode is NONE, unlike the
  // Hashin criterion with its fibre mode on.
  const Row rows[] = {
      {"nothing loaded", stress(0, 0), no_strain, 0.0, M::NONE},
      {"transverse tension s2 = Yt", stress(0, 20), no_strain, 1.0, M::CUNTZE_IFF1},
      {"fibre tension e1 = Xt/E1", stress(0, 0), strain(100 / e1, 0), 1.0, M::CUNTZE_FF1},
      {"fibre compression e1 = Xc/E1", stress(0, 0), strain(-50 / e1, 0), 1.0, M::CUNTZE_FF2},
      // e1 = 0 exactly: no fibre mode, the inter-fibre mode decides.
      {"e1 zero", stress(50, 10), no_strain, 0.5, M::CUNTZE_IFF1},
      {"transverse compression s2 = Yc", stress(0, -40), no_strain, 1.0, M::CUNTZE_IFF2},
      {"pure shear t = Sxy", stress(0, 0, 0, 5), no_strain, 1.0, M::CUNTZE_IFF3},
      {"pure shear t = -2 Sxy", stress(0, 0, 0, -10), no_strain, 1.5874010519681994,
       M::CUNTZE_IFF3},
      {"negative zero s2", stress(0, -0.0, 0, 5), no_strain, 1.0, M::CUNTZE_IFF3},
  };
  for (const Row& r : rows) {
    // These loads have no out-of-plane part, so one expected value serves both forms.
    for (int dim : {2, 3}) {
      const failure_value v = dim == 2 ? cuntze_all<2>()(r.s, r.e, *m, env)
                                       : cuntze_all<3>()(r.s, r.e, *m, env);
      EXPECT_NEAR(v.first, r.value, 1e-12) << r.what << " dim " << dim;
      EXPECT_EQ(v.second, r.mode) << r.what << " dim " << dim;
    }
  }
  // All switches off: (0, 9999) whatever the load.
  const CuntzeCriteria<2> off(false, false, false, false, false, 1, 1, 1, 1, 1);
  EXPECT_EQ(off(stress(50, -30, 0, 4), strain(0.01, 0), *m, env), failure_value(0.0, M::NONE));
}

// Spatial IFF2 under nearly hydrostatic transverse compression: the effort
// ((b23 - 1) I2 + b23 R4) / -Yc is negative, and its power with the
// non-integer exponent was not a number (63,682 of the benchmark's million
// states). A negative effort is an inactive mode and adds nothing. Every row
// gave not-a-number before.
TEST(CuntzeCriteria, SpatialNegativeEffortsAddNothing) {
  const auto m = limits_material(distinct);  // Xt 100, Yc -40, Sxy 5
  const double e1 = 181000.0, b21 = 0.2, sxy = 5.0;
  const auto env = plain_env();
  // IFF3 with s2 = s3 = -30, s12 = 3: I3 = 9, I2 = -60, I5 = 0.
  const double w = 9.0 * -60.0;
  // With w = -540 the root is sqrt(8100 + 11664) = 140.6; adding 0.2 * -540 leaves 32.6, and
  // cbrt(32.6 / 250) is about 0.507. Transverse pressure thus lowers the shear effort, which would
  // be 0.711 without friction.
  const double iff3 =
      std::cbrt((std::sqrt(4 * sxy * sxy * 81 + b21 * b21 * w * w) + b21 * w) / (2 * sxy * sxy * sxy));
  struct Row {
    const char* what;
    Vector6 s, e;
    double value;
    M::entity_enum mode;
  };
  // For s2 = -30, s3 = -20 the sum I2 is -50 and R4 is 10, so the IFF2 effort is (0.38 * -50 +
  // 1.38 * 10) / 40 = -0.13. It must count as zero and must not name the mode either.
  const Row rows[] = {
      {"s2 = s3 = -30", stress(0, -30, -30), no_strain, 0.0, M::NONE},
      {"s2 = s3 = -30, fibre tension 0.5", stress(0, -30, -30), strain(50 / e1, 0), 0.5, M::CUNTZE_FF1},
      {"s2 = s3 = -30, s12 = 3", stress(0, -30, -30, 3), no_strain, iff3, M::CUNTZE_IFF3},
      {"s2 = -30, s3 = -20", stress(0, -30, -20), no_strain, 0.0, M::NONE},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const failure_value v = cuntze_all<3>()(r.s, r.e, *m, env);
    EXPECT_NEAR(v.first, r.value, 1e-12);
    EXPECT_EQ(v.second, r.mode);
  }
  // Random states: finite throughout.
  std::mt19937_64 rng(68);
  // The generator has a fixed seed, so a failing state comes back on the next run.
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int k = 0; k < 20000; ++k) {
    const Vector6 s = stress(200 * unit(rng), 60 * unit(rng), 60 * unit(rng), 8 * unit(rng),
                             8 * unit(rng), 8 * unit(rng));
    // Strains up to 1e-3 either way reach 1.81 times the tensile fibre limit and 3.62 times the
    // compressive one, so both fibre modes take part in the joined value.
    const Vector6 e = strain(1e-3 * unit(rng), 0);
    // ASSERT ends the test at the first bad state and prints it, instead of reporting up to 20000
    // of them.
    ASSERT_TRUE(std::isfinite(cuntze_all<3>()(s, e, *m, env).first)) << s.transpose();
  }
}

TEST(CuntzeCriteria, EffortsAreJoinedWithTheInteractionExponent) {
  const auto m = limits_material(distinct);
  // s2 = -20 with shear 5: IFF2 effort 0.5, IFF3 effort from the friction term.
  const double s2 = -20, t = 5, b21 = 0.2, sxy = 5, mm = 2.6;
  // The plane form of the friction invariant: 2 * -20 * 25 = -1000. The shear effort is then
  // cbrt((320.2 - 200) / 250), about 0.783.
  const double i23 = 2 * s2 * t * t;
  const double x3 = std::cbrt((std::sqrt(4 * sxy * sxy * t * t * t * t + b21 * b21 * i23 * i23) +
                               b21 * i23) / (2 * sxy * sxy * sxy));
  const failure_value v = cuntze_all<2>()(stress(0, s2, 0, t), no_strain, *m, plain_env());
  // The modes add up instead of the largest one winning: 0.5 and 0.783 join to about 0.87, more
  // than either. The reported mode is still that of the largest single effort, here IFF3.
  EXPECT_NEAR(v.first, std::pow(std::pow(0.5, mm) + std::pow(x3, mm), 1 / mm), 1e-12);
  EXPECT_EQ(v.second, x3 > 0.5 ? M::CUNTZE_IFF3 : M::CUNTZE_IFF2);
}

/// The shear effort as rated before the mend: only under transverse
/// compression (plane form). Strengths enter as reciprocals, as the
/// criterion's material step stores them.
double unmended_plane(const Vector6& s, const OrthotropicMaterial& mat) {
  // Repeats the limits in distinct and the default parameters. The material argument is not read,
  // so a change to either must be made here as well.
  const double yt = 20, yc = -40, sxy = 5, b21 = 0.2, m = 2.6;
  (void)mat;
  const double s2 = s[1], t = s[3];
  double sum = 0, d = 0;
  // Multiplying by 1 / yt can differ from dividing by yt in the last bit, and the caller compares
  // for equality. Keep the form and order of the arithmetic in this function.
  if (s2 > 0) sum += std::pow(s2 * (1 / yt), m), d = s2 * (1 / yt);
  if (s2 < 0) {
    sum += std::pow(s2 * (1 / yc), m);
    const double i23 = 2 * s2 * t * t;
    sum += std::pow(std::cbrt((std::sqrt(4 * sxy * sxy * t * t * t * t + b21 * b21 * i23 * i23) +
                               b21 * i23) * (1 / (2 * sxy * sxy * sxy))), m);
  }
  (void)d;
  return std::pow(sum, 1 / m);
}

TEST(CuntzeCriteria, ShearModeActsWhateverTheTransverseSign) {
  const auto m = limits_material(distinct);
  const auto env = plain_env();
  for (double t : {1.0, 5.0, -7.5}) {
    const double pure = cuntze_all<2>()(stress(0, 0, 0, t), no_strain, *m, env).first;
    // Guards the comparisons below: if shear were ignored at s2 = 0, pure would be 0 and any value
    // would pass them.
    EXPECT_GT(pure, 0.0);
    // The smallest tension, 1e-9, checks for a jump at s2 = 0: the shear effort must not drop out
    // once s2 turns positive. Tension can only add to the pure shear value.
    for (double s2 : {1e-9, 0.01, 1.0, 10.0}) {
      const failure_value v2 = cuntze_all<2>()(stress(0, s2, 0, t), no_strain, *m, env);
      const failure_value v3 = cuntze_all<3>()(stress(0, s2, 0, t), no_strain, *m, env);
      EXPECT_GE(v2.first, pure) << "t " << t << " s2 " << s2;
      EXPECT_NEAR(v3.first, v2.first, 1e-12);
    }
    // Transverse compression: as before the mend, bit for bit.
    for (double s2 : {-1e-9, -0.01, -1.0, -10.0, -39.0}) {
      // On the compressive side s2 stays above Yc = -40.
      const Vector6 s = stress(0, s2, 0, t);
      EXPECT_EQ(cuntze_all<2>()(s, no_strain, *m, env).first, unmended_plane(s, *m))
          << "t " << t << " s2 " << s2;
    }
  }
}

TEST(CuntzeCriteria, SpatialFormEqualsPlaneFormOnPlaneStates) {
  const auto m = limits_material(distinct);
  const auto env = plain_env();
  // With s3 and the transverse shear zero, I2 is s2 and R4 is |s2|, so the spatial efforts reduce
  // to the plane ones. For s2 = -40 that is (0.38 * -40 + 1.38 * 40) / 40 = 1, whatever b23 is.
  // The states cover both signs of s2, zero, negative zero, and loads with and without shear.
  const Vector6 states[] = {stress(0, 0, 0, 3),    stress(10, 5, 0, 3),  stress(-10, -5, 0, 3),
                            stress(0, 15, 0, -2),  stress(0, -30, 0, 4), stress(0, -0.0, 0, 4),
                            stress(0, 20, 0, 0),   stress(0, -40, 0, 0)};
  for (const Vector6& s : states) {
    const failure_value v2 = cuntze_all<2>()(s, no_strain, *m, env);
    const failure_value v3 = cuntze_all<3>()(s, no_strain, *m, env);
    EXPECT_NEAR(v3.first, v2.first, 1e-12) << s.transpose();
    EXPECT_EQ(v3.second, v2.second) << s.transpose();
  }
  // Spatial transverse shear alone: R4 = 2|tau|, all three inter-fibre modes rated.
  const failure_value v = cuntze_all<3>()(stress(0, 0, 0, 0, 0, 2), no_strain, *m, env);
  // I2 is zero here and R4 is 4, so IFF1 is R4 / (2 Yt) = 0.1 and IFF2 is b23 R4 / -Yc = 0.138.
  // IFF3 adds nothing because s12 and s13 are zero. The joined value is about 0.158, with the
  // larger IFF2 as its mode.
  const double iff1 = 4.0 / 40.0, iff2 = 1.38 * 4 / 40.0;
  EXPECT_NEAR(v.first, std::pow(std::pow(iff1, 2.6) + std::pow(iff2, 2.6), 1 / 2.6), 1e-12);
  EXPECT_EQ(v.second, M::CUNTZE_IFF2);
}

TEST(CuntzeCriteria, ConfigurationChecksInOrder) {
  const auto m = limits_material(distinct);
  struct Row {
    double b21, b23, mm;
    const char* text;
  };
  // Each row repairs one parameter and leaves the later ones wrong, so the text shows which check
  // comes first. The limits differ in kind: b21 = 0 and b23 = 1 are accepted, while m = 0 is not.
  const Row rows[] = {
      {-0.1, 0.5, 0.0,
       "Assertion 'b21__ >= 0.' failed. In-plane related friction parameter b of Cuntze's failure "
       "criterion must be greater than 0."},
      {0.0, 0.99, 0.0,
       "Assertion 'b23__ >= 1.' failed. Out-of-plane related friction parameter b of Cuntze's "
       "failure criterion must be greater than 1.\nEiter specify the fracture plane angle or "
       "directly b."},
      {0.0, 1.0, 0.0,
       "Assertion 'm__ > 0.' failed. Modes'interaction exponent of Cuntze's failure criterion must "
       "be greater than 0."},
      {0.0, 1.0, 1.0, "no error"},
  };
  for (const Row& r : rows) {
    CuntzeCriteria<2> f = cuntze_all<2>();
    // The setters accept these values without complaint; the checks run when the criterion is
    // evaluated.
    f.b21(r.b21), f.b23(r.b23), f.m(r.mm);
    EXPECT_EQ(error_text([&] { f(stress(0, 1), no_strain, *m, plain_env()); }), r.text);
  }
  // Missing stress limits are reported before the configuration.
  auto bare = boost::make_shared<OM>("Bare");
  CuntzeCriteria<3> f = cuntze_all<3>();
  f.m(0.0);
  EXPECT_EQ(error_text([&] { f(stress(0, 1), no_strain, *bare, plain_env()); }),
            "Assertion 'mat_.at(OrthotropicMaterial::PropertyType::STRESS_LIMITS)."
            "is_set_and_ready()' failed. Stress limits of material Bare is not defined. Check "
            "material definition.");
  // The exponent must be valid again before the environment point is tested, so that only one
  // thing is wrong.
  f.m(2.6);
  EXPECT_EQ(error_text([&] { f(stress(0, 1), no_strain, *m, environment_data{{"a"}, {}}); }),
            "Assertion 'env_point_.first.size() == env_point_.second.size()' failed. "
            "cuntze_criteria: environment point names and data do not match in size.");
}

TEST(CuntzeCriteria, FracturePlaneAngle) {
  CuntzeCriteria<2> f = cuntze_all<2>();
  EXPECT_EQ(f.b21(), 0.2);
  EXPECT_EQ(f.b23(), 1.38);
  EXPECT_EQ(f.m(), 2.6);
  EXPECT_EQ(f.theta(), 53.0);
  f.b23(1.7);
  // At 45 degrees the angle is stored but b23 keeps the 1.7 set by hand. At 53 degrees b23 is
  // replaced by 1 / (cos(106 deg) + 1) = 1 / 0.72436, or 1.38052, close to but not equal to the
  // default 1.38.
  f.set_fracture_plane_angle(45.0);
  EXPECT_EQ(f.theta(), 45.0);
  EXPECT_EQ(f.b23(), 1.7);
  f.set_fracture_plane_angle(53.0);
  EXPECT_NEAR(f.b23(), 1.38052, 1e-5);
  EXPECT_EQ(f.b23(), 1.0 / (std::cos(2.0 * 53.0 * 0.017453292519943295) + 1.0));
}

// ---------------------------------------------------------------- Puck

/// The configuring code's defaults, with global constants forced and the
/// modes given as pf, pmA, pmB, pmC, pd.
template <int Dim>
puck_criteria<Dim> puck(std::initializer_list<int> modes, bool cfps = true, bool global = true) {
  // The mode flags start off, so only the listed ones are active. With global false the constants
  // come from the material; with cfps false the fibre stress does not weaken the inter-fibre
  // strength.
  puck_criteria<Dim> f(global, 0.325, 0.275, 0.225, 0.225, 0.5, 0.5, 0.8, cfps);
  for (int bit : modes) f.failure_modes_[bit] = true;
  return f;
}
// The values index failure_modes_, so their order must follow the order of the criterion's flags.
enum { PF, PMA, PMB, PMC, PD };

// A single stress equal to its strength must give an exposure of exactly 1, whatever the
// inclination parameters are, since they cancel at these points. The mode is checked as well,
// because several modes are on and the wrong one could reach the same value.
TEST(PuckCriteria, StrengthIdentities) {
  const auto m = kest::fixtures::t300_5208();  // Xt 1500, Yt 40, Yc -246, Sxy 68
  const auto env = plain_env();
  struct Row {
    const char* what;
    int dim;
    Vector6 s;
    M::entity_enum mode;
  };
  const Row rows[] = {
      {"2D s2 = Yt", 2, stress(0, 40), M::PUCK_PMA},
      {"2D t12 = Sxy", 2, stress(0, 0, 0, 68), M::PUCK_PMA},
      {"2D s2 = Yc", 2, stress(0, -246), M::PUCK_PMC},
      {"2D s1 = Xt", 2, stress(1500, 0), M::PUCK_PF},
      {"2D s1 = Xc", 2, stress(-1500, 0), M::PUCK_PF},
      {"3D s2 = Yt", 3, stress(0, 40), M::PUCK_PMA},
      {"3D t12 = Sxy", 3, stress(0, 0, 0, 68), M::PUCK_PMA},
      {"3D t12 = -Sxy", 3, stress(0, 0, 0, -68), M::PUCK_PMA},
      {"3D s1 = Xt", 3, stress(1500, 0), M::PUCK_PF},
  };
  for (const Row& r : rows) {
    // The two forms are different types, so the row's dimension picks the call. The interface mode
    // is switched on for the spatial form only.
    const failure_value v = r.dim == 2 ? puck<2>({PF, PMA, PMB, PMC})(r.s, *m, env)
                                       : puck<3>({PF, PMA, PMB, PMC, PD})(r.s, *m, env);
    EXPECT_NEAR(v.first, 1.0, 1e-12) << r.what;
    EXPECT_EQ(v.second, r.mode) << r.what;
  }
}

TEST(PuckCriteria, PlaneFormModeChoice) {
  const auto m = kest::fixtures::t300_5208();
  const auto env = plain_env();
  // pmA off: the B/C choice runs on the positive s2 and stores mode B.
  const failure_value b = puck<2>({PMB, PMC})(stress(0, 10, 0, 30), *m, env);
  EXPECT_EQ(b.second, M::PUCK_PMB);
  // With s2 = 10 the friction part is 0.275 * 10 = 2.75, so the exposure is (sqrt(2.75^2 + 30^2) +
  // 2.75) / 68, about 0.483.
  const double fb = (std::sqrt(std::pow(0.275 * 10, 2) + 30 * 30) + 0.275 * 10) / 68;
  EXPECT_NEAR(b.first, fb, 1e-12);
  // Nothing switched on: (0, 9999); pf on at s1 = 0: (0, 801).
  EXPECT_EQ(puck<2>({})(stress(0, 10, 0, 30), *m, env), failure_value(0.0, M::NONE));
  EXPECT_EQ(puck<2>({PF})(stress(0, 10), *m, env), failure_value(0.0, M::PUCK_PF));
  // Weakening raises the exposure, only when |s1 / f| > Xt s.
  const double plain = puck<2>({PMA}, false)(stress(1000, 20), *m, env).first;
  // Without weakening s2 = 20 of Yt = 40 gives f = 0.5. Then |s1 / f| is 2000 for s1 = 1000, above
  // Xt s = 750, and the exposure rises. For s1 = 100 it is 200, below the threshold, so the two
  // calls further down must agree exactly.
  const failure_value weak = puck<2>({PMA})(stress(1000, 20), *m, env);
  EXPECT_GT(weak.first, plain);
  EXPECT_EQ(weak.second, M::PUCK_PMA);
  EXPECT_EQ(puck<2>({PMA})(stress(100, 20), *m, env).first,
            puck<2>({PMA}, false)(stress(100, 20), *m, env).first);
}

TEST(PuckCriteria, MaterialConstantsAndClassification) {
  auto m = kest::fixtures::t300_5208();
  const auto env = plain_env();
  EXPECT_EQ(error_text([&] { puck<2>({PMA}, true, false)(stress(0, 40), *m, env); }),
            "Assertion 'pc.is_set_and_ready()' failed. Puck constants of material T300/5208 is not "
            "defined. Check material definition.");
  // The reference stays tied to the material, so the classification set through it further down
  // takes effect in later calls on m.
  PropertySet& pc = m->create_property_set(OM::PropertyType::PUCK_CONSTANTS);
  pc.set_const({0.325, 0.275, 0.225, 0.225, 0.5, 0.5, 0.8});
  // A new set is "ignored": (0, 9999) on the material path only.
  EXPECT_EQ(puck<3>({PMA}, true, false)(stress(0, 40), *m, env), failure_value(0.0, M::NONE));
  // The same material with global constants forced: the classification is not consulted and the
  // exposure is 40 / 40 = 1.
  EXPECT_NEAR(puck<3>({PMA}, true, true)(stress(0, 40), *m, env).first, 1.0, 1e-12);
  // Once classified, the material's own constants are used, and both forms must give the full
  // exposure.
  pc.set_string_property("PuckMaterialClassification", "carbon");
  for (int dim : {2, 3}) {
    const failure_value v = dim == 2 ? puck<2>({PMA}, true, false)(stress(0, 40), *m, env)
                                     : puck<3>({PMA}, true, false)(stress(0, 40), *m, env);
    EXPECT_NEAR(v.first, 1.0, 1e-12) << dim;
  }
}

TEST(PuckCriteria, CheckTexts) {
  const auto m = kest::fixtures::t300_5208();
  struct Row {
    const char* what;
    std::function<void()> call;
    const char* text;
  };
  // The transverse and shear parts give an inter-fibre exposure. Without one the factor M is not
  // checked, as the last row shows with M = 2.
  const Vector6 s = stress(1000, 20, 0, 10);
  // Some rows break two things or an unused one to pin down what is checked and when. The spatial
  // form rejects a zero pmB weight though only pmA is on, while the plane form checks just the
  // weights of active modes. In the interface row pmA's weight is zero too, and the text shows
  // that the interface factor is checked first.
  const Row rows[] = {
      {"env", [&] { puck<2>({PMA})(s, *m, environment_data{{"a"}, {}}); },
       "Assertion 'env_point_.first.size() == env_point_.second.size()' failed. puck_criteria: "
       "environment point names and data do not match in size."},
      {"3D weights all checked", [&] { auto f = puck<3>({PMA}); f.wf_pmB(0.0); f(s, *m, plain_env()); },
       "Assertion 'wf_pmB__ > 0.' failed. Puck failure criterion: Weighting factor of pmB failure "
       "must be > 0."},
      {"3D interface factor", [&] { auto f = puck<3>({PD}); f.interface_weakening_factor(0.0); f.wf_pmA(0.0); f(s, *m, plain_env()); },
       "Assertion '0. < interface_weakening_factor_' failed. Error in Puck 3D failure criterion: "
       "Interface weakening factor should be greater than 0."},
      {"3D M", [&] { auto f = puck<3>({PMA}); f.M(1.0); f(s, *m, plain_env()); },
       "Assertion '0. < M_ && M_ < 1.' failed. Error in Puck 3D failure criterion: Degradation "
       "factor M must be between 0. and 1"},
      {"2D s", [&] { auto f = puck<2>({PMA}); f.s(0.0); f(s, *m, plain_env()); },
       "Assertion '0. < s_ && s_ < 1.' failed. Error in Puck 2D failure criterion: Degradation "
       "factor s must be between 0. and 1"},
      {"2D pmA weight", [&] { auto f = puck<2>({PMA}); f.wf_pmA(-1.0); f(s, *m, plain_env()); },
       "Assertion 'wf_pmA__ > 0.' failed. Puck failure criterion: Weighting factor of pmA failure "
       "must be > 0."},
      {"2D unused weight unchecked", [&] { auto f = puck<2>({PMA}); f.wf_pmB(-1.0); f(s, *m, plain_env()); },
       "no error"},
      {"pf weight", [&] { auto f = puck<2>({PF}); f.wf_pf(0.0); f(s, *m, plain_env()); },
       "Assertion 'wf_pf__ > 0.' failed. Puck failure criterion: Weighting factor of fiber failure "
       "must be > 0."},
      // No inter-fibre exposure: a wrong M goes unnoticed.
      {"M unused", [&] { auto f = puck<2>({PMA, PF}); f.M(2.0); f(stress(1000, 0), *m, plain_env()); },
       "no error"},
  };
  for (const Row& r : rows) EXPECT_EQ(error_text(r.call), r.text) << r.what;
}

TEST(PuckCriteria, PlaneTable) {
  const auto& t = detail::puck_plane_table();
  // One plane per degree from -90 to 89. +90 is left out because it is the same plane as -90.
  ASSERT_EQ(t.size(), 180u);
  EXPECT_EQ(t.front().theta, -1.5707963267948966);
  EXPECT_NEAR(t.back().theta, 89.0 * 0.017453292519943295, 1e-12);
  EXPECT_LT(std::abs(t[90].theta), 1e-12);
  // The middle entry is a rounding residue, not zero. The sine and cosine belong to that stored
  // angle, so tidying it to 0 would change the numbers the search works with.
  EXPECT_NE(t[90].theta, 0.0);
  for (const auto& p : t) {
    EXPECT_EQ(p.sin, std::sin(p.theta));
    EXPECT_EQ(p.cos, std::cos(p.theta));
  }
}


TEST(PuckCriteria, TableAndReferenceSearchAgreeBitForBit) {
  const auto m = kest::fixtures::t300_5208();
  const auto env = plain_env();
  // One criterion has the interface mode and one has not, because planes near -90 degrees are
  // rated differently in the two cases.
  const puck_criteria<3> f = puck<3>({PF, PMA, PMB, PMC, PD});
  const puck_criteria<3> no_pd = puck<3>({PMA, PMB, PMC});
  std::vector<Vector6> states = {stress(0, 0, 0, 50),  stress(0, -100, -20, 10, 5, 3),
                                 stress(0, 30, -5),    stress(0, 0, 0, 0, 0, 0),
                                 stress(200, -150, 0, 40), stress(0, -60, -60)};
  std::mt19937_64 rng(20261213);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int i = 0; i < 10000; ++i)
    states.push_back(stress(800 * u(rng), 150 * u(rng), 150 * u(rng), 80 * u(rng), 80 * u(rng),
                            80 * u(rng)));
  // Mismatches are counted and checked once at the end, so a broken table gives one failure with a
  // total instead of thousands of messages.
  int differing = 0;
  for (const Vector6& s : states)
    for (const puck_criteria<3>* c : {&f, &no_pd})
      if (!same_bits((*c)(s, *m, env), c->evaluate_reference(s, *m, env))) ++differing;
  EXPECT_EQ(differing, 0);
}

/// The four entries of the spatial search, not only the criterion's pick:
/// a mode whose entry is never the largest would hide a wrong entry there.
/// Every combination of modes, and states on the branches the search takes:
/// zero and negative-zero stresses, planes whose shear vanishes, a normal
/// stress that is zero on some planes, not-a-number and infinite components.
TEST(PuckCriteria, SearchEntriesOfTableAndReferenceAgreeBitForBit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<Vector6> states = {stress(0, 0, 0),           stress(0, -0.0, -0.0, -0.0, -0.0, -0.0),
                                 stress(0, -50, -50),       stress(0, 40, 40),
                                 stress(0, -50, 0),         stress(0, 0, -50),
                                 stress(0, 0, 0, 0, 30),    stress(0, 0, 0, 30),
                                 stress(0, 0, 0, 0, 0, 30), stress(0, nan, -20, 10),
                                 stress(0, -20, -20, nan),  stress(0, -inf, 0, 10),
                                 stress(0, 20, -20, 0, inf)};
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int i = 0; i < 2000; ++i) {
    // s1 stays zero; the random part covers the five components that act on planes parallel to the
    // fibre.
    Vector6 s = stress(0, 150 * u(rng), 150 * u(rng), 80 * u(rng), 80 * u(rng), 80 * u(rng));
    // Plain random draws would almost never hit these special cases. When i is divisible by 35
    // both apply, leaving equal transverse stresses with s23 alone.
    if (i % 5 == 0) s[3] = s[5] = 0.0;  // only the transverse shear
    if (i % 7 == 0) s[2] = s[1];         // equal transverse stresses
    states.push_back(s);
  }
  int differing = 0;
  // Each of the four low bits is one mode switch, so 0 is everything off and 15 everything on; 5,
  // for example, sets the first and third.
  for (int modes = 0; modes < 16; ++modes) {
    const detail::puck_search_input in{50.0, 70.0, 60.0, 0.3,  0.25, 0.2, 0.2,
                                       0.8,  (modes & 1) != 0, (modes & 2) != 0,
                                       (modes & 4) != 0, (modes & 8) != 0};
    for (const Vector6& s : states) {
      // The two searches get identical input, and their entries are compared with same_bits
      // because == would count a not-a-number on both sides as a difference.
      const detail::puck_search_result a = detail::puck_search_table(in, s);
      const detail::puck_search_result b = detail::puck_search_reference(in, s);
      for (int e = 0; e < 4; ++e)
        if (!same_bits(a.entries[e], b.entries[e])) ++differing;
    }
  }
  EXPECT_EQ(differing, 0);
}

TEST(PuckCriteria, SpatialInterfaceBand) {
  const auto m = kest::fixtures::t300_5208();
  const auto env = plain_env();
  // Through-thickness tension s3 = Zt = Yt: the largest exposure lies on the
  // -90 degree plane, in the interface band when pd is on.
  const failure_value d = puck<3>({PMA, PD}, false)(stress(0, 0, 40), *m, env);
  EXPECT_EQ(d.second, M::PUCK_PD);
  // The tension alone gives 40 / 40 = 1, and the interface weakening factor 0.8 lowers the
  // strength in the band, so the exposure becomes 1.25. This also puts it above mode A on the
  // planes outside the band.
  EXPECT_NEAR(d.first, 1.0 / 0.8, 1e-12);
  // Without pd the band's planes count for mode A; -90 degrees is visited
  // (+90 is not) and holds the exact maximum.
  const failure_value a = puck<3>({PMA}, false)(stress(0, 0, 40), *m, env);
  EXPECT_EQ(a.second, M::PUCK_PMA);
  // The tight tolerance depends on the -90 degree plane being in the table: planes beside it carry
  // less normal stress.
  EXPECT_NEAR(a.first, 1.0, 1e-12);
}

TEST(SimplifiedPuckCriteria, Cases) {
  const auto m = kest::fixtures::t300_5208();
  const auto env = plain_env();
  // With the fibre mode on, zero load still reports that mode, while a default-constructed
  // criterion has no mode on and reports NONE for a real load.
  EXPECT_EQ(simplified_puck_criteria(true, true, true, 1, 1, 1)(stress(0, 0), *m, env),
            failure_value(0.0, M::PUCK_PF));
  EXPECT_EQ(simplified_puck_criteria()(stress(100, 10), *m, env), failure_value(0.0, M::NONE));
  const failure_value a = simplified_puck_criteria(true, true, true, 1, 1, 1)(stress(0, 40), *m, env);
  EXPECT_NEAR(a.first, 1.0, 1e-12);
  EXPECT_EQ(a.second, M::PUCK_PMA);
  // Transverse compression is reported as mode B here, where the full plane criterion reports mode
  // C for the same load. The exposure 246 / 246 = 1 is doubled by the third weight.
  const failure_value b = simplified_puck_criteria(false, false, true, 1, 1, 2)(stress(0, -246), *m, env);
  EXPECT_NEAR(b.first, 2.0, 1e-12);
  EXPECT_EQ(b.second, M::PUCK_PMB);
  // Fibre compression is measured against Xc: 750 / 1500 = 0.5, times the fibre weight 2 gives 1.
  const failure_value f = simplified_puck_criteria(true, false, false, 2, 1, 1)(stress(-750, 0), *m, env);
  EXPECT_NEAR(f.first, 1.0, 1e-12);
  EXPECT_EQ(f.second, M::PUCK_PF);
}

}  // namespace
