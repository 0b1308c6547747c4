#pragma once
/// Von Mises criterion of isotropic plies: a strain mode and a stress mode,
/// each with its own switch and weight factor.

#include <bitset>

namespace tamrel::csm {

class VonMisesCriteria {
public:
  VonMisesCriteria() = default;
  VonMisesCriteria(bool strain, bool stress, double wf_strain, double wf_stress)
      : wf_vms__(wf_stress), wf_vme__(wf_strain) {
    failure_modes_[0] = strain;
    failure_modes_[1] = stress;
  }

  /// Bit 0 the strain mode, bit 1 the stress mode.
  const std::bitset<2>& failure_modes() const { return failure_modes_; }
  double wf_vms() const { return wf_vms__; }
  double wf_vme() const { return wf_vme__; }

private:
  std::bitset<2> failure_modes_;
  double wf_vms__ = 1.0;
  double wf_vme__ = 1.0;
};

}  // namespace tamrel::csm
