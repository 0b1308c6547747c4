/*
 * Builds the in-plane stiffness matrix of a ply from the engineering constants of its material and
 * an angle in radians. The constants are fetched and checked one by one, turned into four reduced
 * stiffnesses in the material axes, and these are then rotated by the angle. Nothing is stored
 * between calls.
 */
#include "tamrel/csm/ply_stiffness.hpp"

#include <cmath>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/orthotropic_material.hpp"

namespace tamrel::csm {

double engineering_constant(const OrthotropicMaterial& material, const char* name) {
  using PT = OrthotropicMaterial::PropertyType;
  const auto missing = [&](const std::string& why) {
    ORVO_RUNTIME_ERROR("Material " + material.id() + ": engineering constant " + name + " " + why);
  };
  if (!material.is_property_set_active(PT::ENGINEERING_CONSTANTS)) missing("is missing (no engineering constants).");
  double value = 0.0;
  try {
    value = material.at(PT::ENGINEERING_CONSTANTS).query(name);
  } catch (const std::exception& e) {
    // The lookup's own message is kept, but the material id and constant name are put in front of
    // it.
    missing(std::string("is missing: ") + e.what());
  }
  // Infinity is turned down here as well as NaN, so neither enters the stiffness formulas.
  if (!std::isfinite(value)) missing("is not a number.");
  return value;
}

reduced_ply_stiffness eval_reduced_ply_stiffness(const OrthotropicMaterial& material) {
  const double E1 = engineering_constant(material, "E1");
  const double nu12 = engineering_constant(material, "nu12");
  const bool isotropic = material.is_isotropic();
  // An isotropic material needs only E1 and nu12; E2 and G12 are derived and not looked up.
  const double E2 = isotropic ? E1 : engineering_constant(material, "E2");
  const double G12 =
      isotropic ? OrthotropicMaterial::compute_G(E1, nu12) : engineering_constant(material, "G12");
  const double nu21 = OrthotropicMaterial::compute_nu21(E1, E2, nu12);
  // With nu12 = nu21 = 0.3 this is 0.91, so Q11 becomes E1 / 0.91.
  const double denominator = 1.0 - nu12 * nu21;
  return {E1 / denominator, E2 / denominator, nu12 * E2 / denominator, G12};
}

orvo::linalg::Matrix3 rotate_reduced_ply_stiffness(const reduced_ply_stiffness& q, double angle) {
  const double Q11 = q.Q11, Q22 = q.Q22, Q12 = q.Q12, Q66 = q.Q66;
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  const double c2 = c * c, s2 = s * s, cs = c * s;
  orvo::linalg::Matrix3 Q;
  // At 90 degrees c2 is 0 and s2 is 1 up to rounding, so Q11 and Q22 swap places and the shear
  // coupling terms vanish.
  Q(0, 0) = Q11 * c2 * c2 + 2.0 * (Q12 + 2.0 * Q66) * s2 * c2 + Q22 * s2 * s2;
  Q(1, 1) = Q11 * s2 * s2 + 2.0 * (Q12 + 2.0 * Q66) * s2 * c2 + Q22 * c2 * c2;
  Q(0, 1) = (Q11 + Q22 - 4.0 * Q66) * s2 * c2 + Q12 * (s2 * s2 + c2 * c2);
  Q(2, 2) = (Q11 + Q22 - 2.0 * Q12 - 2.0 * Q66) * s2 * c2 + Q66 * (s2 * s2 + c2 * c2);
  Q(0, 2) = (Q11 - Q12 - 2.0 * Q66) * cs * c2 + (Q12 - Q22 + 2.0 * Q66) * cs * s2;
  Q(1, 2) = (Q11 - Q12 - 2.0 * Q66) * cs * s2 + (Q12 - Q22 + 2.0 * Q66) * cs * c2;
  Q(1, 0) = Q(0, 1);
  Q(2, 0) = Q(0, 2);
  Q(2, 1) = Q(1, 2);
  return Q;
}

orvo::linalg::Matrix3 eval_ply_stiffness(const OrthotropicMaterial& material, double angle) {
  return rotate_reduced_ply_stiffness(eval_reduced_ply_stiffness(material), angle);
}

}  // namespace tamrel::csm
