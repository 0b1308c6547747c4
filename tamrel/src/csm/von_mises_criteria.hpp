#pragma once
/// Von Mises criterion of isotropic plies: the von Mises stress and the
/// effective strain of a point against the material's effective limits.
/// Strains in engineering shear, storage order 11, 22, 33, 12, 23, 13.
///
/// The functor only reads its members and may be shared by threads. Split
/// into `material_step` (nu12 and the effective limits, once per material
/// and environment point) and `point_step`; the call operators run both, so
/// every path gives the same bits.

#include <bitset>
#include <cmath>

#include "orvo/linalg/vector.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/postproc_types.hpp"
#include "tamrel/csm/property_set.hpp"

namespace tamrel::csm {

class VonMisesCriteria {
public:
  static constexpr const char* criterion_name = "Von Mises";
  /// Note the argument order: strain before stress, while the weights are
  /// stored stress first.
  VonMisesCriteria(bool strain_mode, bool stress_mode, double strain_weight, double stress_weight)
      : wf_vms__(stress_weight), wf_vme__(strain_weight) {
    failure_modes_[0] = strain_mode;
    failure_modes_[1] = stress_mode;
  }

  /// von Mises stress of (s1, s2, s3, s12, s23, s13).
  static double von_mises_stress(const orvo::linalg::Vector6& s);

  /// Effective (von Mises) strain with the material's nu12 at the point.
  double effective_strain(const orvo::linalg::Vector6& strain, const OrthotropicMaterial& m,
                          const environment_data& env_point_) const;

  failure_value operator()(double effective_strain_value, double von_mises_stress_value,
                           const OrthotropicMaterial& m, const environment_data& env_point_) const;

  failure_value operator()(const orvo::linalg::Vector6& strain, const orvo::linalg::Vector6& stress,
                           const OrthotropicMaterial& m, const environment_data& env_point_) const {
    return point_step(material_step(m, env_point_), strain, stress);
  }

  /// Poisson's ratio and the effective limits of the active modes.
  struct material_terms {
    double nu12, strain_limit, stress_limit;
  };
  /// Raises what the call operators raise for the material and `env_point_`,
  /// in their order: nu12, then the strain limits, then the stress limits.
  material_terms material_step(const OrthotropicMaterial& m, const environment_data& env_point_) const;
  /// Effective strain with the terms' nu12.
  static double effective_strain(const material_terms& t, const orvo::linalg::Vector6& strain);
  failure_value point_step(const material_terms& t, double effective_strain_value,
                           double von_mises_stress_value) const {
    failure_value result{0.0, PostprocTypes::NONE};
    if (failure_modes_[0])
      result = {effective_strain_value / t.strain_limit * wf_vme__, PostprocTypes::VON_MISES_STRAIN};
    if (failure_modes_[1]) {
      const double v = von_mises_stress_value / t.stress_limit * wf_vms__;
      if (result.first < v) result = {v, PostprocTypes::VON_MISES_STRESS};
    }
    return result;
  }
  failure_value point_step(const material_terms& t, const orvo::linalg::Vector6& strain,
                           const orvo::linalg::Vector6& stress) const {
    return point_step(t, effective_strain(t, strain), von_mises_stress(stress));
  }

  /// Bit 0 the strain mode, bit 1 the stress mode.
  const std::bitset<2>& failure_modes() const { return failure_modes_; }
  double wf_vms() const { return wf_vms__; }
  double wf_vme() const { return wf_vme__; }

  std::bitset<2> failure_modes_;
  double wf_vms__;
  double wf_vme__;

private:
  void limits_step(const OrthotropicMaterial& m, const environment_data& env_point_,
                   material_terms& t) const;
};

}  // namespace tamrel::csm
