#pragma once
/// Strain rotation into a fibre direction of a woven ply and the stress of
/// one of its equivalent unidirectional materials.

#include <cmath>
#include <cstdint>

#include "orvo/linalg/vector.hpp"
#include "tamrel/csm/orthotropic_material.hpp"

namespace tamrel::csm::woven {

/// T(theta) x strain, engineering shear, rotation about the thickness axis.
inline orvo::linalg::Vector6 rotate_strain(const orvo::linalg::Vector6& e, double theta) {
  const double c = std::cos(theta), s = std::sin(theta);
  orvo::linalg::Vector6 r;
  r[0] = c * c * e[0] + s * s * e[1] + s * c * e[3];
  r[1] = s * s * e[0] + c * c * e[1] - s * c * e[3];
  r[2] = e[2];
  r[3] = -2.0 * c * s * e[0] + 2.0 * c * s * e[1] + (c * c - s * s) * e[3];
  r[4] = c * e[4] - s * e[5];
  r[5] = s * e[4] + c * e[5];
  return r;
}

/// Stress of the equivalent material `u` for the rotated strain; element
/// kind 6 (layered shell) keeps the element's through-thickness stress and
/// rotates its transverse shear, kind 3 and solver elements (`solid`) use
/// the solid stiffness, any other kind sees zero stress.
inline orvo::linalg::Vector6 equivalent_stress(const OrthotropicMaterial& u,
                                               const orvo::linalg::Vector6& rotated_strain,
                                               const orvo::linalg::Vector6& element_stress,
                                               double theta, std::uint32_t element_kind,
                                               const environment_data& env) {
  orvo::linalg::Vector6 s = orvo::linalg::Vector6::Zero();
  if (element_kind == 6) {
    s = u.get_material_matrix(OrthotropicMaterial::shell_3d{}, env) * rotated_strain;
    const double c = std::cos(theta), sn = std::sin(theta);
    s[2] = element_stress[2];
    s[4] = c * element_stress[4] - sn * element_stress[5];
    s[5] = sn * element_stress[4] + c * element_stress[5];
  } else if (element_kind == 3) {
    s = u.get_material_matrix(OrthotropicMaterial::solid_3d{}, env) * rotated_strain;
  }
  return s;
}

/// Orientation angle (degrees in the characterization, radians returned)
/// of fibre direction 1 or 2.
inline double orientation(const OrthotropicMaterial& m, int direction) {
  const double degrees =
      m.at(OrthotropicMaterial::PropertyType::WOVEN_CHARACTERIZATION)
          .query(OrthotropicMaterial::woven_characterization_names__[direction - 1]);
  return degrees / 57.29577951308232;
}

inline bool characterization_ready(const OrthotropicMaterial& m) {
  return m.is_set_and_ready(OrthotropicMaterial::PropertyType::WOVEN_CHARACTERIZATION);
}

}  // namespace tamrel::csm::woven
