#pragma once
/// Interlaminar shear stresses of a layered shell recovered from its two
/// transverse shear forces by equilibrium through the thickness: the
/// in-plane stress gradient that the shear forces cause, integrated from the
/// laminate bottom up, ply by ply.

#include <boost/shared_ptr.hpp>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tamrel/csm/ply_thickness.hpp"
#include "orvo/linalg/vector.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/offset.hpp"

namespace tamrel::csm::detail {

/// Inverse by the adjugate. A singular matrix is not caught: its inverse
/// comes out non-finite, which the recovered stresses then show.
inline orvo::linalg::Matrix3 invert_3x3(const orvo::linalg::Matrix3& m) {
  const double det = m(0, 0) * m(1, 1) * m(2, 2) + m(0, 1) * m(1, 2) * m(2, 0) +
                     m(0, 2) * m(1, 0) * m(2, 1) - m(0, 2) * m(1, 1) * m(2, 0) -
                     m(0, 0) * m(1, 2) * m(2, 1) - m(1, 0) * m(0, 1) * m(2, 2);
  orvo::linalg::Matrix3 inv;
  inv(0, 0) = m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1);
  inv(0, 1) = m(0, 2) * m(2, 1) - m(0, 1) * m(2, 2);
  inv(0, 2) = m(0, 1) * m(1, 2) - m(0, 2) * m(1, 1);
  inv(1, 0) = m(1, 2) * m(2, 0) - m(1, 0) * m(2, 2);
  inv(1, 1) = m(0, 0) * m(2, 2) - m(0, 2) * m(2, 0);
  inv(1, 2) = m(0, 2) * m(1, 0) - m(0, 0) * m(1, 2);
  inv(2, 0) = m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0);
  inv(2, 1) = m(0, 1) * m(2, 0) - m(0, 0) * m(2, 1);
  inv(2, 2) = m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0);
  return inv / det;
}

/// Sum of the plies' thicknesses on the element.
template <typename PlyProperty>
double laminate_thickness(const std::vector<boost::shared_ptr<PlyProperty>>& ply_properties) {
  double t = 0.0;
  for (const auto& p : ply_properties) t += thickness_at_element(*p);
  return t;
}

/// z of the bottom of ply `j`, measured on the element normal. An unknown
/// offset type centres the stack, as a layered shell without offset is.
template <typename PlyProperty>
double ply_bottom_z(const std::vector<boost::shared_ptr<PlyProperty>>& ply_properties,
                    std::size_t j, element_offset::offset_enum type, double offset) {
  const double T = laminate_thickness(ply_properties);
  double z = 0.0;
  switch (static_cast<int>(type)) {
    case 0: z = -offset; break;
    case 1: z = -T / 2.0 - offset; break;
    case 2: z = -T - offset; break;
    case 3: z = offset; break;
    default: z = -T / 2.0; break;
  }
  for (std::size_t k = 0; k < j; ++k) z += thickness_at_element(*ply_properties[k]);
  return z;
}

/// Writes components 23 and 13 (ply axes) of every ply's stress list at its
/// bottom, middle (lists of more than 2n entries) and top levels; every
/// in-plane point of a ply gets the same values. `num_samples` points are
/// taken through each ply, the middle one at `num_samples / 2`, the last at
/// the ply top. All checks run before anything is written, so a failed call
/// leaves the lists as they were.
template <typename Ply, typename PlyProperty, typename StressContainer>
void interlaminar_shear_stresses(const double& Qx, const double& Qy,
                                 const std::vector<boost::shared_ptr<Ply>>& analysis_plys,
                                 const std::vector<boost::shared_ptr<PlyProperty>>& ply_properties,
                                 std::uint64_t num_samples, std::uint64_t num_in_plane_ips,
                                 element_offset::offset_enum offset_type, double offset_value,
                                 StressContainer& stresses) {
  using orvo::linalg::Matrix3;
  constexpr double deg = 57.29577951308232;
  ORVO_ASSERT(stresses.size() == analysis_plys.size(),
              "Entity size mismatch in function LayeredShellImpl:eval_interlaminar_shear_stresses()");
  for (const auto& ply : analysis_plys)
    if (!ply->active())
      ORVO_RUNTIME_ERROR(
          "interlaminar_shear_stresses: ISS can not be evaluated for laminates with inactive "
          "plies. Analysis ply " +
          ply->id() + " is inactive.");
  if (analysis_plys.empty()) return;
  // Without samples the middle and top levels would keep stale values, and a
  // list shorter than bottom plus top cannot take them.
  ORVO_ASSERT(ply_properties.size() == analysis_plys.size(),
              "interlaminar_shear_stresses: " + std::to_string(ply_properties.size()) +
                  " ply properties for " + std::to_string(analysis_plys.size()) + " plies.");
  ORVO_ASSERT(num_samples > 0,
              "interlaminar_shear_stresses: Number of thickness samples is 0.");
  for (std::size_t j = 0; j < stresses.size(); ++j)
    ORVO_ASSERT_TEXT(stresses[j].size() >= 2 * num_in_plane_ips,
                     "stresses[j].size() >= 2 * num_in_plane_ips",
                     "interlaminar_shear_stresses: Stress list of ply " + std::to_string(j) +
                         " holds " + std::to_string(stresses[j].size()) +
                         " entries, fewer than the " + std::to_string(2 * num_in_plane_ips) +
                         " of bottom and top.");

  const std::size_t num_plies = analysis_plys.size();
  std::vector<double> z_bottom(num_plies), thickness(num_plies), theta(num_plies);
  Matrix3 B = Matrix3::Zero(), A = Matrix3::Zero(), D = Matrix3::Zero();
  for (std::size_t j = 0; j < num_plies; ++j) {
    z_bottom[j] = ply_bottom_z(ply_properties, j, offset_type, offset_value);
    thickness[j] = thickness_at_element(*ply_properties[j]);
    theta[j] = ply_properties[j]->angle() / deg;
    D += analysis_plys[j]->eval_a_b_and_d_stiffness_matrix(B, A, theta[j], z_bottom[j],
                                                           z_bottom[j] + thickness[j]);
  }
  const Matrix3 A_inv = invert_3x3(A);
  const Matrix3 A_inv_B = A_inv * B;
  const Matrix3 D_star_inv = invert_3x3(D - B.transpose() * A_inv_B);

  double X = 0.0, Y = 0.0;
  const std::size_t n = num_in_plane_ips;
  for (std::size_t j = 0; j < num_plies; ++j) {
    const Matrix3 Q = analysis_plys[j]->eval_material_stiffness_matrix(theta[j]);
    const double zj = z_bottom[j];
    double xm = 0.0, ym = 0.0, xt = 0.0, yt = 0.0;
    for (std::uint64_t l = 0; l < num_samples; ++l) {
      const double z = zj + static_cast<double>(l + 1) * (thickness[j] / static_cast<double>(num_samples));
      const Matrix3 G = Q * ((z * z - zj * zj) / 2.0) - Q * (z - zj) * A_inv_B;
      const Matrix3 H = G * D_star_inv;
      const double x = Qx * H(0, 0) + Qy * H(2, 1);
      const double y = Qx * H(2, 0) + Qy * H(1, 1);
      if (l == num_samples / 2) xm = x, ym = y;
      if (l == num_samples - 1) xt = x, yt = y;
    }
    const double co = std::cos(theta[j]), si = std::sin(theta[j]);
    const double b13 = co * X + si * Y, b23 = -si * X + co * Y;
    const double m13 = b13 + co * xm + si * ym, m23 = b23 - si * xm + co * ym;
    const double t13 = b13 + co * xt + si * yt, t23 = b23 - si * xt + co * yt;
    auto& list = stresses[j];
    const bool with_middle = list.size() > 2 * n;
    for (std::size_t p = 0; p < n; ++p) {
      list[p][5] = b13, list[p][4] = b23;
      if (with_middle) {
        list[n + p][5] = m13, list[n + p][4] = m23;
        list[2 * n + p][5] = t13, list[2 * n + p][4] = t23;
      } else {
        list[n + p][5] = t13, list[n + p][4] = t23;
      }
    }
    X += xt, Y += yt;
  }
}

}  // namespace tamrel::csm::detail
