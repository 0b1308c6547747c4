#include "tamrel/csm/shear_crimping_criterion.hpp"

#include <algorithm>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/sandwich_postprocessing.hpp"

namespace tamrel::csm {

ShearCrimpingCriterion::result_type ShearCrimpingCriterion::operator()(
    std::vector<std::vector<orvo::linalg::Vector6>> stresses,
    const std::vector<boost::shared_ptr<AnalysisPly>>& analysis_plies,
    const std::vector<boost::shared_ptr<ElemWisePlyProperty>>& ply_properties,
    const std::vector<std::uint64_t>& core_layer_indices,
    const std::vector<env_point_type>& env_points) const {
  const std::size_t n = analysis_plies.size();
  ORVO_ASSERT(stresses.size() == n && ply_properties.size() == n && env_points.size() == n,
              "ShearCrimpingCriterion: " + std::to_string(stresses.size()) + " stress lists, " +
                  std::to_string(ply_properties.size()) + " ply properties and " +
                  std::to_string(env_points.size()) + " environment points for " +
                  std::to_string(n) + " plies.");
  if (core_layer_indices.empty()) return result_type(0.0, PostprocTypes::NONE, 0);
  for (std::uint64_t c : core_layer_indices)
    ORVO_ASSERT(c < n, "ShearCrimpingCriterion: Core layer index " + std::to_string(c) +
                           " past the " + std::to_string(n) + " plies.");
  const std::uint64_t c0 = core_layer_indices.front();
  const std::uint64_t cl = core_layer_indices.back();

  double t_core = 0.0, t_faces = 0.0;
  orvo::linalg::Vector3 N = orvo::linalg::Vector3::Zero();
  for (std::size_t i = 0; i < n; ++i) {
    const double t = ply_properties[i]->thickness();
    if (std::find(core_layer_indices.begin(), core_layer_indices.end(), i) !=
        core_layer_indices.end()) {
      t_core += t;
    } else {
      if (i < c0 || i > cl) t_faces += t;
      N += postprocessing::in_plane_laminate_forces(stresses, ply_properties, i);
    }
  }
  using PT = OrthotropicMaterial::PropertyType;
  const auto& names = OrthotropicMaterial::engineering_constant_names__;
  const PropertySet& constants = analysis_plies[c0]->material()->at(PT::ENGINEERING_CONSTANTS);
  const double g23 = constants.query(env_points[c0], names[4]);
  const double g31 = constants.query(env_points[c0], names[5]);
  const double d = t_core + kf_ * t_faces / 2.0;
  const double nx_cr = kc_ * g31 * d * d / t_core;
  const double ny_cr = kc_ * g23 * d * d / t_core;
  const double value = std::max({-N[0] / nx_cr, -N[1] / ny_cr, 0.0});
  return result_type(wf_ * value, PostprocTypes::SHEAR_CRIMPING, c0 + 1);
}

}  // namespace tamrel::csm
