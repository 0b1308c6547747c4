#pragma once
/// Shear crimping of a sandwich laminate at one in-plane point: the core
/// fails in shear when the face sheets' compressive running load reaches
/// the load at which the core's shear stiffness no longer holds the faces
/// apart.
///
/// With the first core ply c0 and its shear moduli G31 and G23 at its
/// environment point, the core thickness t_c (all core plies), the face
/// sheets' thicknesses t_b (below c0) and t_t (above the last core ply) and
/// the lever arm d = t_c + kf (t_b + t_t) / 2, the allowable running loads
/// are N_x,cr = kc G31 d^2 / t_c and N_y,cr = kc G23 d^2 / t_c. Nx and Ny
/// are the sums of the face-sheet plies' in-plane loads in the element axes;
/// the value is wf max(-Nx / N_x,cr, -Ny / N_y,cr, 0) with mode 330 and the
/// layer number c0 + 1. Tension in both directions gives 0. A laminate
/// without core gives (0, 9999, 0).
///
/// Split into `material_step` (checks, allowables, ply terms) and inline
/// `point_step`; the call operator runs both, so every path gives the same
/// bits.

#include <boost/shared_ptr.hpp>
#include <boost/tuple/tuple.hpp>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/postproc_types.hpp"
#include "tamrel/csm/sandwich_postprocessing.hpp"

namespace tamrel::csm {

class ShearCrimpingCriterion {
public:
  using result_type = boost::tuple<double, PostprocTypes::entity_enum, std::uint64_t>;
  using env_point_type = std::pair<std::vector<std::string>, std::vector<double>>;

  ShearCrimpingCriterion(double kc = 1.0, double kf = 1.0, double wf = 1.0)
      : kc_(kc), kf_(kf), wf_(wf) {}

  double kc() const { return kc_; }
  double kf() const { return kf_; }
  double wf() const { return wf_; }
  /// For the log of the evaluations that run it.
  std::string name() const { return "Shear Crimping"; }

  /// One stress list, one ply property and one environment point per ply,
  /// else `orvo::assertion_error`; so is a core index past the plies.
  result_type operator()(std::vector<std::vector<orvo::linalg::Vector6>> stresses,
                         const std::vector<boost::shared_ptr<AnalysisPly>>& analysis_plies,
                         const std::vector<boost::shared_ptr<ElemWisePlyProperty>>& ply_properties,
                         const std::vector<std::uint64_t>& core_layer_indices,
                         const std::vector<env_point_type>& env_points) const;

  /// What one laminate at one environment point of its first core ply
  /// fixes: the allowable running loads and the force terms of the plies
  /// outside the core, in ply order. Without core, `core` is false.
  struct material_terms {
    bool core = false;
    std::uint64_t c0 = 0;
    double nx_cr = 0.0, ny_cr = 0.0;
    std::vector<std::pair<std::size_t, postprocessing::ply_force_terms>> faces;
  };

  /// The call operator's checks (`stress_lists` and `env_points` are the
  /// sizes of its lists) and what they leave to compute once per laminate;
  /// `core_env` is the first core ply's environment point, read only when
  /// there is a core.
  material_terms material_step(std::size_t stress_lists,
                               const std::vector<boost::shared_ptr<AnalysisPly>>& analysis_plies,
                               const std::vector<boost::shared_ptr<ElemWisePlyProperty>>& ply_properties,
                               const std::vector<std::uint64_t>& core_layer_indices,
                               std::size_t env_points, const env_point_type& core_env) const;

  /// The same with one environment point per ply, of which the first and
  /// last core plies' are given: the form laminate evaluators call.
  material_terms material_step(std::size_t stress_lists,
                               const std::vector<boost::shared_ptr<AnalysisPly>>& analysis_plies,
                               const std::vector<boost::shared_ptr<ElemWisePlyProperty>>& ply_properties,
                               const std::vector<std::uint64_t>& core_layer_indices,
                               const env_point_type& first_core_env,
                               const env_point_type& /*last_core_env*/) const {
    return material_step(stress_lists, analysis_plies, ply_properties, core_layer_indices,
                         analysis_plies.size(), first_core_env);
  }

  /// The value at one in-plane point whose positions of ply i are
  /// stresses[i][first], stresses[i][first + stride], ... to the end.
  result_type point_step(const material_terms& terms,
                         const std::vector<std::vector<orvo::linalg::Vector6>>& stresses,
                         std::size_t first, std::size_t stride) const {
    if (!terms.core) return result_type(0.0, PostprocTypes::NONE, 0);
    orvo::linalg::Vector3 N = orvo::linalg::Vector3::Zero();
    for (const auto& [i, force_terms] : terms.faces) {
      const std::vector<orvo::linalg::Vector6>& row = stresses[i];
      const std::size_t count = row.size() > first ? (row.size() - first + stride - 1) / stride : 0;
      N += postprocessing::in_plane_force(row.data() + first, count, stride, force_terms);
    }
    const double value = std::max({-N[0] / terms.nx_cr, -N[1] / terms.ny_cr, 0.0});
    return result_type(wf_ * value, PostprocTypes::SHEAR_CRIMPING, terms.c0 + 1);
  }

private:
  double kc_, kf_, wf_;
};

}  // namespace tamrel::csm
