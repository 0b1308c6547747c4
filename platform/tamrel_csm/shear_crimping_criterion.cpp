/*
 * Derives the critical values nx_cr and ny_cr of a sandwich from its core's shear moduli and the
 * core and face thicknesses. The call operator runs material_step first, which checks the list
 * sizes and gathers the terms that need no stress values, then hands them with the stress lists to
 * point_step. Without core layers the terms come back as constructed and no material is queried.
 */
#include "tamrel/csm/ply_thickness.hpp"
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
  // Used when there is no core layer or its index lies past the points; material_step returns or
  // checks the indices before it queries with this value.
  static const env_point_type none;
  const env_point_type& core_env =
      !core_layer_indices.empty() && core_layer_indices.front() < env_points.size()
          ? env_points[core_layer_indices.front()]
          : none;
  return point_step(material_step(stresses.size(), analysis_plies, ply_properties, core_layer_indices,
                                  env_points.size(), core_env),
                    stresses, 0, 1);
}

ShearCrimpingCriterion::material_terms ShearCrimpingCriterion::material_step(
    std::size_t stress_lists, const std::vector<boost::shared_ptr<AnalysisPly>>& analysis_plies,
    const std::vector<boost::shared_ptr<ElemWisePlyProperty>>& ply_properties,
    const std::vector<std::uint64_t>& core_layer_indices, std::size_t env_points,
    const env_point_type& core_env) const {
  const std::size_t n = analysis_plies.size();
  ORVO_ASSERT(stress_lists == n && ply_properties.size() == n && env_points == n,
              "ShearCrimpingCriterion: " + std::to_string(stress_lists) + " stress lists, " +
                  std::to_string(ply_properties.size()) + " ply properties and " +
                  std::to_string(env_points) + " environment points for " +
                  std::to_string(n) + " plies.");
  material_terms terms;
  if (core_layer_indices.empty()) return terms;
  for (std::uint64_t c : core_layer_indices)
    ORVO_ASSERT(c < n, "ShearCrimpingCriterion: Core layer index " + std::to_string(c) +
                           " past the " + std::to_string(n) + " plies.");
  const std::uint64_t c0 = core_layer_indices.front();
  const std::uint64_t cl = core_layer_indices.back();

  double t_core = 0.0, t_faces = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = thickness_at_element(*ply_properties[i]);
    if (std::find(core_layer_indices.begin(), core_layer_indices.end(), i) !=
        core_layer_indices.end()) {
      t_core += t;
    } else {
      // Plies between the first and last core layer, such as ply 2 with cores 1 and 3, add to
      // neither thickness but still enter terms.faces; this needs core indices in ascending order.
      if (i < c0 || i > cl) t_faces += t;
      terms.faces.emplace_back(i, postprocessing::ply_force_terms_of(*ply_properties[i]));
    }
  }
  using PT = OrthotropicMaterial::PropertyType;
  const auto& names = OrthotropicMaterial::engineering_constant_names__;
  // Only the first core layer's material supplies the moduli, even when several layers add to
  // t_core.
  const PropertySet& constants = analysis_plies[c0]->material()->at(PT::ENGINEERING_CONSTANTS);
  const double g23 = constants.query(core_env, names[4]);
  const double g31 = constants.query(core_env, names[5]);
  // With kf_ = 1, a core of 10 and two faces of 1 give d = 10 + 2 / 2 = 11, so d * d / t_core is
  // 12.1.
  const double d = t_core + kf_ * t_faces / 2.0;
  terms.core = true;
  terms.c0 = c0;
  terms.nx_cr = kc_ * g31 * d * d / t_core;
  terms.ny_cr = kc_ * g23 * d * d / t_core;
  return terms;
}

}  // namespace tamrel::csm
