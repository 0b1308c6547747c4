/*
 * Supplies the quantities needed to evaluate sandwich laminates: which plies are cores, the
 * stresses at one in-plane point, the in-plane force of a ply and principal stresses. For the
 * force, ply stresses are averaged over the given positions, rotated by the ply angle and
 * multiplied by the thickness.
 */
#include "tamrel/csm/ply_thickness.hpp"
#include "tamrel/csm/sandwich_postprocessing.hpp"

#include <cmath>
#include <string>

#include "orvo_utils/src/assertion.hpp"

namespace tamrel::csm::postprocessing {

std::vector<std::uint64_t> core_layer_indices(
    const std::vector<boost::shared_ptr<AnalysisPly>>& analysis_plies) {
  std::vector<std::uint64_t> cores;
  for (std::size_t i = 0; i < analysis_plies.size(); ++i)
    if (analysis_plies[i] && analysis_plies[i]->is_core()) cores.push_back(i);
  return cores;
}

ply_stress_vectors extract_stresses_of_one_in_plane_integration_point(
    const ply_stress_vectors& stresses, std::size_t n, std::size_t e) {
  ORVO_ASSERT(e < n, "extract_stresses_of_one_in_plane_integration_point: Point " +
                         std::to_string(e) + " of " + std::to_string(n) + " in-plane points.");
  ply_stress_vectors point(stresses.size());
  // Each row runs through all in-plane points of one position before the next. With n = 4 and e =
  // 1, entries 1, 5 and 9 are taken.
  for (std::size_t i = 0; i < stresses.size(); ++i)
    for (std::size_t k = e; k < stresses[i].size(); k += n) point[i].push_back(stresses[i][k]);
  return point;
}

orvo::linalg::Vector3 in_plane_laminate_forces(
    ply_stress_vectors stresses,
    const std::vector<boost::shared_ptr<ElemWisePlyProperty>>& ply_properties,
    std::size_t ply_index) {
  ORVO_ASSERT(ply_index < stresses.size() && ply_index < ply_properties.size(),
              "in_plane_laminate_forces: Ply " + std::to_string(ply_index) + " of " +
                  std::to_string(stresses.size()) + " stress rows and " +
                  std::to_string(ply_properties.size()) + " ply properties.");
  const std::vector<orvo::linalg::Vector6>& positions = stresses[ply_index];
  if (positions.empty()) return orvo::linalg::Vector3::Zero();
  return in_plane_force(positions.data(), positions.size(), 1,
                        ply_force_terms_of(*ply_properties[ply_index]));
}

ply_force_terms ply_force_terms_of(const ElemWisePlyProperty& ply_property) {
  // The ply angle is in degrees; the divisor is 180 / pi.
  const double theta = ply_property.angle() / 57.29577951308232;
  return {std::cos(theta), std::sin(theta), thickness_at_element(ply_property)};
}

// Reads every stride-th vector from first, so one in-plane point can be followed through the
// thickness without copying. The caller must provide (count - 1) * stride + 1 vectors.
orvo::linalg::Vector3 in_plane_force(const orvo::linalg::Vector6* first, std::size_t count,
                                     std::size_t stride, const ply_force_terms& terms) {
  orvo::linalg::Vector3 force = orvo::linalg::Vector3::Zero();
  if (count == 0) return force;
  double s1 = 0.0, s2 = 0.0, s12 = 0.0;
  for (std::size_t k = 0; k < count; ++k) {
    const orvo::linalg::Vector6& s = first[k * stride];
    s1 += s[0], s2 += s[1], s12 += s[3];
  }
  const double k = 1.0 / static_cast<double>(count);
  // Rotation is linear, so averaging first gives the same force with a single rotation.
  s1 *= k, s2 *= k, s12 *= k;
  const double c = terms.c, s = terms.s, t = terms.t;
  // At 90 degrees the two normal stresses swap places and the shear changes sign.
  force[0] = (c * c * s1 + s * s * s2 - 2.0 * c * s * s12) * t;
  force[1] = (s * s * s1 + c * c * s2 + 2.0 * c * s * s12) * t;
  force[2] = (c * s * (s1 - s2) + (c * c - s * s) * s12) * t;
  return force;
}

// The first principal value is never the smaller one, and theta is in radians. Stress (50, -10,
// 40) has centre 20 and radius 50, giving 70 and -30 at about 0.46. atan2 also copes with equal
// normal stresses, where a plain quotient would divide by zero.
void eval_principal_stresses_and_rotation(const orvo::linalg::Vector3& stress,
                                          orvo::linalg::Vector2& principal, double& theta) {
  const double centre = 0.5 * (stress[0] + stress[1]);
  const double half = 0.5 * (stress[0] - stress[1]);
  const double radius = std::sqrt(half * half + stress[2] * stress[2]);
  principal[0] = centre + radius;
  principal[1] = centre - radius;
  theta = 0.5 * std::atan2(2.0 * stress[2], stress[0] - stress[1]);
}

}  // namespace tamrel::csm::postprocessing
