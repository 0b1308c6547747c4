#pragma once
/// Core shear of a sandwich core ply: the transverse shear stresses (and,
/// when asked, the through-thickness normal stress) against the core's
/// strengths. Stresses in material axes, stored 11, 22, 33, 12, 23, 13.
/// The functor holds only its settings and may be shared by threads; it is
/// split into a material step and a point step like the ply criteria.

#include <cmath>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/postproc_types.hpp"
#include "tamrel/csm/property_set.hpp"

namespace tamrel::csm {

class core_shear_criteria {
public:
  static constexpr const char* criterion_name = "Core Failure";
  core_shear_criteria() = default;
  core_shear_criteria(bool include_ins, double wf) : include_ins_(include_ins), wf_(wf) {}

  bool include_ins() const { return include_ins_; }
  double weighting_factor() const { return wf_; }

  /// The core's strengths; `core` false for a material that is no core.
  struct material_terms {
    bool core, homogeneous;
    double zt, zc, sxz, syz;
  };
  material_terms material_step(const OrthotropicMaterial& m_,
                               const environment_data& env_point_) const {
    using PT = OrthotropicMaterial::PropertyType;
    if (!m_.is_core()) return {false, false, 0.0, 0.0, 0.0, 0.0};
    ORVO_ASSERT_TEXT(m_.is_set_and_ready(PT::STRESS_LIMITS),
                     "m_[OrthotropicMaterial::PropertyType::STRESS_LIMITS].is_set_and_ready()",
                     "Stress limits of material " + m_.name() +
                         " is not defined! Check material definition.");
    ORVO_ASSERT(env_point_.first.size() == env_point_.second.size(),
                "core_shear_criteria: environment point names and data do not match in size!");
    thread_local std::vector<double> limits;
    m_.at(PT::STRESS_LIMITS).query(env_point_, limits);
    return {true, m_.ply_type() == OrthotropicMaterial::PlyTypes::ISOTROPIC_HOMOGENEOUS_CORE,
            limits[4], limits[5], limits[7], limits[8]};
  }

  failure_value point_step(const material_terms& t, const orvo::linalg::Vector6& stress_) const {
    if (!t.core) return {0.0, PostprocTypes::NONE};
    const double r13 = stress_[5] / t.sxz;
    const double r23 = stress_[4] / t.syz;
    const double r3 = stress_[2] > 0.0 ? stress_[2] / t.zt : stress_[2] / t.zc;
    double v = 0.0;
    if (t.homogeneous) {
      double sum = r13 * r13 + r23 * r23;
      if (include_ins_) sum += r3 * r3;
      v = std::sqrt(sum);
    } else {
      v = std::abs(r23) > std::abs(r13) ? std::abs(r23) : std::abs(r13);
      if (include_ins_ && std::abs(r3) > v) v = std::abs(r3);
    }
    return {v * wf_, PostprocTypes::CORE_FAILURE};
  }

  /// (0.0, 9999) for a material that is no core, whatever its data; the
  /// isotropic homogeneous core combines the ratios quadratically, every
  /// other core takes the largest single ratio (τ13's on a tie).
  failure_value operator()(const orvo::linalg::Vector6& stress_, const OrthotropicMaterial& m_,
                           const environment_data& env_point_) const {
    return point_step(material_step(m_, env_point_), stress_);
  }

private:
  bool include_ins_ = false;
  double wf_ = 1.0;
};

}  // namespace tamrel::csm
