#pragma once
/// Face-sheet wrinkling of a sandwich laminate at one in-plane point: the
/// mean in-plane stress of each face sheet, in its principal directions,
/// against the wrinkling allowables that the face-sheet and core
/// stiffnesses give (one formula for homogeneous cores, one for honeycomb).
/// The functor holds only its coefficients and may be shared by threads.
/// Split into `material_step` (checks, ply and core terms) and inline
/// `point_step`; the call operator runs both, so every path gives the same
/// bits.

#include <boost/shared_ptr.hpp>
#include <boost/tuple/tuple.hpp>
#include <cmath>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "tamrel/csm/ply_thickness.hpp"
#include "orvo/linalg/vector.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/postproc_types.hpp"
#include "tamrel/csm/property_set.hpp"
#include "tamrel/csm/sandwich_postprocessing.hpp"
#include "tamrel/src/csm/face_sheet_constants.hpp"

namespace tamrel::csm {

class WrinklingCriteria {
public:
  using result_type = boost::tuple<double, PostprocTypes::entity_enum, std::uint64_t>;

  WrinklingCriteria(double homogeneous_core_coeff = 0.5, double honeycomb_core_coeff = 0.33,
                    double wf = 1.0)
      : k_hom_(homogeneous_core_coeff), k_hc_(honeycomb_core_coeff), wf_(wf) {}

  std::string name() const { return "Wrinkling"; }
  double homogeneous_core_coeff() const { return k_hom_; }
  double honeycomb_core_coeff() const { return k_hc_; }
  double weighting_factor() const { return wf_; }

  /// Mode 321 (bottom face sheet) or 322 (top, only when strictly larger);
  /// the layer is always 0. A face sheet without plies, or without a
  /// compressive principal stress, gives 0.
  template <typename PlyProperty>
  result_type operator()(const std::vector<std::vector<orvo::linalg::Vector6>>& stresses,
                         const std::vector<boost::shared_ptr<AnalysisPly>>& analysis_plies,
                         const std::vector<boost::shared_ptr<PlyProperty>>& ply_properties,
                         const std::vector<std::uint64_t>& core_layer_indices,
                         const std::vector<environment_data>& env_points) const {
    if (stresses.size() != env_points.size()) {
      ORVO_LOG(debug) << "  # stresses: " << stresses.size();
      ORVO_LOG(debug) << "  # analysis plies: " << analysis_plies.size();
      ORVO_LOG(debug) << "  # ply properties: " << ply_properties.size();
      ORVO_LOG(debug) << "  # core layer indices: " << core_layer_indices.size();
      ORVO_LOG(debug) << "  # env points: " << env_points.size();
      ORVO_RUNTIME_ERROR("Wrinkling criteria: Stress and environment data mismatch!");
    }
    static const environment_data none;
    const auto env_at = [&](std::size_t i) -> const environment_data& {
      return i < env_points.size() ? env_points[i] : none;
    };
    const environment_data& bottom_env = core_layer_indices.empty() ? none : env_at(core_layer_indices.front());
    const environment_data& top_env = core_layer_indices.empty() ? none : env_at(core_layer_indices.back());
    return point_step(material_step(stresses.size(), analysis_plies, ply_properties, core_layer_indices,
                                    bottom_env, top_env),
                      stresses, 0, 1);
  }

  /// What one face sheet and its core fix at the core's environment point.
  /// The stiffnesses and the core's constants are needed only where the
  /// sheet is under compression, so their errors are kept and raised there.
  struct side_terms {
    std::vector<std::pair<std::size_t, postprocessing::ply_force_terms>> forces;
    double t = 0.0;
    std::vector<face_sheet_ply> plies;
    std::exception_ptr plies_error;
    double E3 = 0.0, G23 = 0.0, G31 = 0.0;
    std::exception_ptr core_error;
    double core_angle = 0.0, t_core = 0.0;
    bool homogeneous = false, honeycomb = false;
  };
  struct material_terms {
    side_terms bottom, top;
  };

  /// The call operator's checks past the size match of stresses and
  /// environment points (`stress_lists` stress lists) and what the laminate
  /// fixes once: per face sheet its plies' force and stiffness terms, and
  /// the constants of the core ply next to it at `bottom_env` (first core
  /// ply) or `top_env` (last core ply).
  template <typename PlyProperty>
  material_terms material_step(std::size_t stress_lists,
                               const std::vector<boost::shared_ptr<AnalysisPly>>& analysis_plies,
                               const std::vector<boost::shared_ptr<PlyProperty>>& ply_properties,
                               const std::vector<std::uint64_t>& core_layer_indices,
                               const environment_data& bottom_env, const environment_data& top_env) const {
    // Past this the plies and cores are indexed through the stress list.
    const std::size_t n = stress_lists;
    ORVO_ASSERT(analysis_plies.size() == n && ply_properties.size() == n,
                "Wrinkling criteria: " + std::to_string(analysis_plies.size()) + " plies and " +
                    std::to_string(ply_properties.size()) + " ply properties for " +
                    std::to_string(n) + " stress lists.");
    ORVO_ASSERT(!core_layer_indices.empty() && core_layer_indices.back() < n,
                "Wrinkling criteria: The core layer indices do not lie within the " +
                    std::to_string(n) + " plies.");
    const std::uint64_t c0 = core_layer_indices.front();
    const std::uint64_t cl = core_layer_indices.back();
    material_terms terms;
    side(terms.bottom, analysis_plies, ply_properties, n, c0, true, bottom_env);
    side(terms.top, analysis_plies, ply_properties, n, cl, false, top_env);
    return terms;
  }

  /// Mode 321 (bottom) or 322 (top, only when strictly larger) at one
  /// in-plane point whose positions of ply i are stresses[i][first],
  /// stresses[i][first + stride], ... to the end.
  result_type point_step(const material_terms& terms,
                         const std::vector<std::vector<orvo::linalg::Vector6>>& stresses,
                         std::size_t first, std::size_t stride) const {
    result_type result(face_sheet_value(terms.bottom, stresses, first, stride) * wf_,
                       PostprocTypes::WRINKLING_BOTTOM, 0);
    const double v_top = face_sheet_value(terms.top, stresses, first, stride) * wf_;
    if (v_top > result.get<0>()) result = result_type(v_top, PostprocTypes::WRINKLING_TOP, 0);
    return result;
  }

  /// Inverse reserve factor of the principal stresses against the two
  /// allowables (both <= 0, else `orvo::runtime_error`): the larger ratio
  /// enters linearly, the other, when compressive too, cubically.
  double eval_irf(const orvo::linalg::Vector2& principal, const double& allowable_1,
                  const double& allowable_2) const {
    const double s1 = principal[0], s2 = principal[1];
    if (s1 > 0.0 && s2 > 0.0) return 0.0;
    if (!(allowable_1 <= 0.0 && allowable_2 <= 0.0))
      ORVO_RUNTIME_ERROR("wrinkling_criterion: Allowable stresses must be negative.");
    const double r1 = s1 / allowable_1, r2 = s2 / allowable_2;
    double linear = 0.0, cubic = 0.0;
    if (r1 > r2) {
      if (s2 >= 0.0) return r1;
      linear = r1, cubic = r2;
    } else {
      if (s1 >= 0.0) return r2;
      linear = r2, cubic = r1;
    }
    if (cubic == 0.0) return linear;
    const double e = cubic * cubic * cubic;
    const double p = linear / e;
    const double q = -1.0 / e;
    const double g =
        std::pow(std::sqrt(std::pow(p / 3.0, 3.0) + (q / 2.0) * (q / 2.0)) - q / 2.0, 1.0 / 3.0);
    const double R = g - p / (3.0 * g);
    return 1.0 / R;
  }

private:
  template <typename PlyProperty>
  static void side(side_terms& out, const std::vector<boost::shared_ptr<AnalysisPly>>& analysis_plies,
                   const std::vector<boost::shared_ptr<PlyProperty>>& ply_properties, std::size_t n,
                   std::uint64_t core, bool bottom, const environment_data& core_env) {
    std::vector<std::size_t> face;
    if (bottom)
      for (std::size_t i = 0; i < core; ++i) face.push_back(i);
    else
      for (std::size_t i = n; i > core + 1; --i) face.push_back(i - 1);
    for (std::size_t i : face) {
      out.forces.emplace_back(i, postprocessing::ply_force_terms_of(*ply_properties[i]));
      out.t += thickness_at_element(*ply_properties[i]);
    }
    try {
      out.plies = face_sheet_plies(analysis_plies, ply_properties, core, bottom);
    } catch (...) {
      out.plies_error = std::current_exception();
    }
    const boost::shared_ptr<OrthotropicMaterial>& core_material = analysis_plies[core]->material();
    if (!core_material) {
      // Read only under compression, as the constants are.
      out.core_error = std::make_exception_ptr(
          orvo::runtime_error("Wrinkling criteria: Core ply " + std::to_string(core) + " has no material."));
      return;
    }
    const OrthotropicMaterial& material = *core_material;
    try {
      const PropertySet& constants = material.at(OrthotropicMaterial::PropertyType::ENGINEERING_CONSTANTS);
      const auto& names = OrthotropicMaterial::engineering_constant_names__;
      out.E3 = constants.query(core_env, names[2]);
      out.G23 = constants.query(core_env, names[4]);
      out.G31 = constants.query(core_env, names[5]);
    } catch (...) {
      out.core_error = std::current_exception();
    }
    out.core_angle = ply_properties[core]->angle();
    out.t_core = thickness_at_element(*ply_properties[core]);
    out.homogeneous = material.is_homogeneous_core();
    out.honeycomb = material.ply_type() == OrthotropicMaterial::PlyTypes::HONEYCOMB_CORE;
  }

  double face_sheet_value(const side_terms& side, const std::vector<std::vector<orvo::linalg::Vector6>>& stresses,
                          std::size_t first, std::size_t stride) const {
    orvo::linalg::Vector3 N = orvo::linalg::Vector3::Zero();
    for (const auto& [i, force_terms] : side.forces) {
      const std::vector<orvo::linalg::Vector6>& row = stresses[i];
      const std::size_t count = row.size() > first ? (row.size() - first + stride - 1) / stride : 0;
      N += postprocessing::in_plane_force(row.data() + first, count, stride, force_terms);
    }
    const double t = side.t;
    // Without face plies t is 0 and the mean stress is not a number: no
    // principal stress is below zero and the sheet gives 0.
    const orvo::linalg::Vector3 mean = N / t;
    orvo::linalg::Vector2 principal;
    double theta_p = 0.0;
    postprocessing::eval_principal_stresses_and_rotation(mean, principal, theta_p);
    if (!(principal[0] < 0.0 || principal[1] < 0.0)) return 0.0;

    if (side.plies_error) std::rethrow_exception(side.plies_error);
    double Ef1 = 0.0, Ef2 = 0.0, nu12 = 0.0, nu21 = 0.0;
    face_sheet_engineering_constants(theta_p, side.plies, Ef1, Ef2, nu12, nu21);
    if (side.core_error) std::rethrow_exception(side.core_error);
    const double E3 = side.E3, G23 = side.G23, G31 = side.G31;
    const double phi = theta_p - side.core_angle / 57.29577951308232;
    const double f = 1.0 - nu12 * nu21;
    double a1 = 0.0, a2 = 0.0;
    if (side.homogeneous) {
      const double c2 = std::cos(phi) * std::cos(phi), s2 = std::sin(phi) * std::sin(phi);
      a1 = -k_hom_ * std::pow(E3 * Ef1 * (c2 * G31 + s2 * G23) / f, 0.3333333333333333);
      a2 = -k_hom_ * std::pow(E3 * Ef2 * (c2 * G23 + s2 * G31) / f, 0.3333333333333333);
    } else if (side.honeycomb) {
      const double t_core = side.t_core;
      a1 = -k_hc_ * std::sqrt(E3 * Ef1 * t / (t_core * f));
      a2 = -k_hc_ * std::sqrt(E3 * Ef2 * t / (t_core * f));
    }
    return eval_irf(principal, a1, a2);
  }

  double k_hom_, k_hc_, wf_;
};

}  // namespace tamrel::csm
