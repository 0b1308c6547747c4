/*
 * Reduces six-component stress and strain vectors to von Mises values and gathers the material
 * terms they are judged against. material_step queries nu12 and, through limits_step, the limits
 * of the enabled failure modes at one environment point. The call operator takes both effective
 * values ready-made, fetches the limits and leaves the verdict to point_step. Vectors are ordered
 * 1, 2, 3, 12, 23, 13.
 */
#include "tamrel/src/csm/von_mises_criteria.hpp"

#include <cmath>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/src/csm/dense_linear_algebra.hpp"

namespace tamrel::csm {

namespace {
using OM = OrthotropicMaterial;

// The effective limits are the tenth entry of the limit lists.
constexpr std::size_t effective_index = 9;
}  // namespace

// Uniaxial stress returns its magnitude, equal normal stresses without shear give 0, and a pure
// shear of 10 gives sqrt(300), about 17.32.
double VonMisesCriteria::von_mises_stress(const orvo::linalg::Vector6& s) {
  const double s1 = s[0], s2 = s[1], s3 = s[2], s12 = s[3], s23 = s[4], s13 = s[5];
  return std::sqrt(s1 * s1 + s2 * s2 + s3 * s3 - s1 * s2 - s1 * s3 - s2 * s3 +
                   3.0 * (s12 * s12 + s23 * s23 + s13 * s13));
}

void VonMisesCriteria::limits_step(const OrthotropicMaterial& m, const environment_data& env_point_,
                                   material_terms& t) const {
  // Mode 0 needs the strain limit and mode 1 the stress limit. A disabled mode leaves its term as
  // the caller set it, 0.0 in this code, and the material need not define that limit.
  if (failure_modes_[0]) {
    ORVO_ASSERT_TEXT(m.is_set_and_ready(OM::PropertyType::STRAIN_LIMITS),
                     "m.at(OrthotropicMaterial::PropertyType::STRAIN_LIMITS).is_set_and_ready()",
                     "Strain limits of material " + m.name() +
                         " is not defined. Check material definition.");
    t.strain_limit = m.at(OM::PropertyType::STRAIN_LIMITS)
                         .query(env_point_, OM::strain_limit_names__[effective_index]);
  }
  if (failure_modes_[1]) {
    ORVO_ASSERT_TEXT(m.is_set_and_ready(OM::PropertyType::STRESS_LIMITS),
                     "m.at(OrthotropicMaterial::PropertyType::STRESS_LIMITS).is_set_and_ready()",
                     "Stress limits of material " + m.name() +
                         " is not defined. Check material definition.");
    t.stress_limit = m.at(OM::PropertyType::STRESS_LIMITS)
                         .query(env_point_, OM::stress_limit_names__[effective_index]);
  }
}

VonMisesCriteria::material_terms VonMisesCriteria::material_step(
    const OrthotropicMaterial& m, const environment_data& env_point_) const {
  material_terms t{m.at(OM::PropertyType::ENGINEERING_CONSTANTS).query(env_point_, "nu12"), 0.0,
                   0.0};
  limits_step(m, env_point_, t);
  return t;
}

double VonMisesCriteria::effective_strain(const material_terms& t, const orvo::linalg::Vector6& e) {
  double p1, p2, p3;
  // Exact zeros only: a not-a-number out-of-plane component must reach the
  // spatial solver, where it shows in the result.
  if (e[2] == 0.0 && e[4] == 0.0 && e[5] == 0.0) {
    Eigen::Matrix2d plane;
    // The shear components are engineering strains, twice the tensor components, so they are
    // halved off the diagonal.
    plane << e[0], e[3] / 2.0, e[3] / 2.0, e[1];
    const orvo::linalg::Vector2 p = principal_values_2d(plane);
    p1 = p[0], p2 = p[1], p3 = 0.0;
  } else {
    orvo::linalg::Matrix3 m;
    // Index 4 is the 23 shear and index 5 the 13 shear, hence their places in the symmetric
    // matrix.
    m << e[0], e[3] / 2.0, e[5] / 2.0, e[3] / 2.0, e[1], e[4] / 2.0, e[5] / 2.0, e[4] / 2.0, e[2];
    const orvo::linalg::Vector3 p = principal_values_3d(m);
    p1 = p[0], p2 = p[1], p3 = p[2];
  }
  // The squared differences make the order of the principal values irrelevant. For strains 0.001,
  // -0.0003, -0.0003 with nu12 = 0.3, the root is 0.0013 * sqrt(2); the scaling gives 0.0013 and
  // the division by 1.3 returns the uniaxial strain 0.001.
  return std::sqrt((p2 - p3) * (p2 - p3) + (p1 - p2) * (p1 - p2) + (p3 - p1) * (p3 - p1)) *
         (1.0 / std::sqrt(2.0)) / (1.0 + t.nu12);
}

double VonMisesCriteria::effective_strain(const orvo::linalg::Vector6& e, const OrthotropicMaterial& m,
                                          const environment_data& env_point_) const {
  // The limits stay 0.0 because the overload called below reads only nu12, so no limit has to be
  // defined here.
  const material_terms t{m.at(OM::PropertyType::ENGINEERING_CONSTANTS).query(env_point_, "nu12"),
                         0.0, 0.0};
  return effective_strain(t, e);
}

failure_value VonMisesCriteria::operator()(double effective_strain_value, double von_mises_stress_value,
                                           const OrthotropicMaterial& m,
                                           const environment_data& env_point_) const {
  // This form takes no nu12: the limits alone.
  material_terms t{0.0, 0.0, 0.0};
  // The limits must be filled in before point_step receives the terms.
  limits_step(m, env_point_, t);
  return point_step(t, effective_strain_value, von_mises_stress_value);
}

}  // namespace tamrel::csm
