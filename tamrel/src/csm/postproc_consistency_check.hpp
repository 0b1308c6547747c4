#pragma once
/// Consistency checks that run before an element's failure evaluation: the
/// strength and stiffness constants its criteria read, its nodal solution
/// and the shape of its result records. Each violation raises
/// `orvo::assertion_error` naming the material, ply or element; a layered
/// element without analysis plies is only counted in the warning table.
///
/// The checks only read their arguments, so one object may be shared by
/// the threads of an evaluation loop; the one count they raise is guarded
/// by the runtime's unnamed critical section.

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/layered_post_proc_entity.hpp"
#include "tamrel/csm/max_criteria.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/src/csm/von_mises_criteria.hpp"

namespace tamrel::csm {

/// Warning key -> (count, printf message with one "%d" for the count).
class PostprocWarnings : public std::map<std::string, std::pair<std::uint64_t, std::string>> {
public:
  /// Holds the single entry "num_analysis_plies" with count 0.
  PostprocWarnings();
  /// The message of every entry with a non-zero count, the count in place
  /// of "%d", in key order.
  std::vector<std::string> reported_messages() const;
};

class PostprocConsistencyCheck {
public:
  using analysis_ply_vector = std::vector<boost::shared_ptr<AnalysisPly>>;
  using ply_property_vector = std::vector<boost::shared_ptr<ElemWisePlyProperty>>;

  PostprocWarnings& warnings() { return warnings__; }
  const PostprocWarnings& warnings() const { return warnings__; }

  /// The strength constants that the active criteria read, with their
  /// required signs, at the first violation an assertion error. A core or
  /// isotropic material without a whole limit set is logged and passes.
  void check_strength_constants(const boost::shared_ptr<OrthotropicMaterial>& sp_mat_,
                                bool max_strain_active, const max_strain_criteria& max_strain,
                                bool max_stress_active, const max_stress_criteria& max_stress,
                                bool in_plane_limits, bool transverse_shear_limits,
                                bool through_thickness_limits, bool core_failure_active,
                                bool core_include_ins, bool von_mises_active,
                                const VonMisesCriteria& von_mises, bool puck_active) const;
  /// The same for the material of every ply active in post-processing.
  void check_strength_constants(const analysis_ply_vector& analysis_plys, bool max_strain_active,
                                const max_strain_criteria& max_strain, bool max_stress_active,
                                const max_stress_criteria& max_stress, bool in_plane_limits,
                                bool transverse_shear_limits, bool through_thickness_limits,
                                bool core_failure_active, bool core_include_ins,
                                bool von_mises_active, const VonMisesCriteria& von_mises,
                                bool puck_active) const;

  /// One ply property per analysis ply.
  void check_strain_and_stress_evaluations(const analysis_ply_vector& analysis_plys,
                                           const ply_property_vector& elem_wise_ply_properties) const;
  /// Counts an element without plies; E1, E2 and G12 of every ply active in
  /// post-processing must be positive.
  void check_plies(const LayeredElement& element, const analysis_ply_vector& analysis_plys);
  /// G31, G23 (interlaminar shear), E3 (normal stress) and all three
  /// (wrinkling) of every ply active in post-processing must be positive.
  void check_out_of_plane_eng_constants(const analysis_ply_vector& analysis_plys,
                                        bool interlaminar_shear, bool interlaminar_normal,
                                        bool wrinkling) const;
  /// One value per degree of freedom of every node.
  void check_solution(const Element& element, const std::vector<double>& u) const;
  void check_strain_and_stress_data_of_homogeneous_elements(
      const NumIntElement& element, const LayeredPostProcEntity& pp_data_,
      bool elastic_von_mises_strains) const;

private:
  PostprocWarnings warnings__;
};

}  // namespace tamrel::csm
