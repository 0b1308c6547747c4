#pragma once
/// Hashin criterion of a unidirectional ply: fibre, matrix and (spatial
/// form only) delamination modes, each chosen by the sign of the stress that
/// drives it. Plane (Dim 2) and spatial (Dim 3); stresses in material axes,
/// stored 11, 22, 33, 12, 23, 13; compressive strengths negative.
///
/// The functor only reads its members and may be shared by threads.

#include <bitset>
#include <cmath>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/postproc_types.hpp"
#include "tamrel/csm/property_set.hpp"
#include "tamrel/src/csm/dense_linear_algebra.hpp"

namespace tamrel::csm {

template <int Dim>
class hashin_criteria {
  static_assert(Dim == 2 || Dim == 3, "plane (2) or spatial (3)");

public:
  hashin_criteria(bool fibre, bool matrix, bool delamination, double wf_fibre, double wf_matrix,
                  double wf_delamination)
      : wf_hf__(wf_fibre), wf_hm__(wf_matrix), wf_hd__(wf_delamination) {
    failure_modes_[0] = fibre;
    failure_modes_[1] = matrix;
    failure_modes_[2] = delamination;
  }

  failure_value operator()(const orvo::linalg::Vector6& s, const OrthotropicMaterial& m,
                           const environment_data& env_point_) const {
    using OM = OrthotropicMaterial;
    ORVO_ASSERT_TEXT(m.is_set_and_ready(OM::PropertyType::STRESS_LIMITS),
                     "m[OrthotropicMaterial::PropertyType::STRESS_LIMITS].is_set_and_ready()",
                     "Stress limits of material " + m.name() +
                         " is not defined. Check material definition.");
    ORVO_ASSERT(env_point_.first.size() == env_point_.second.size(),
                "hashin_criteria: environment point names and data do not match in size.");
    thread_local std::vector<double> l;
    m.at(OM::PropertyType::STRESS_LIMITS).query(env_point_, l);
    const double xt = l[0], xc = std::abs(l[1]), yt = l[2], yc = std::abs(l[3]);
    const double zt = l[4], zc = std::abs(l[5]), sxy = l[6], sxz = l[7], syz = l[8];
    const double s1 = s[0], s2 = s[1], s3 = s[2], s12 = s[3], s23 = s[4], s13 = s[5];

    failure_value r{0.0, PostprocTypes::NONE};
    if (failure_modes_[0]) {
      double f;
      if (s1 >= 0.0) {
        const double shear = Dim == 2 ? s12 * s12 : s12 * s12 + s13 * s13;
        f = std::sqrt(s1 * s1 / (xt * xt) + shear / (sxy * sxy)) * wf_hf__;
      } else {
        f = (-s1 / xc) * wf_hf__;
      }
      // The fibre mode is reported even at value 0.
      r = {f, PostprocTypes::HASHIN_FIBER};
    }
    if (failure_modes_[1]) {
      double value;
      if constexpr (Dim == 2) {
        if (s2 >= 0.0) {
          value = std::sqrt(s2 * s2 / (yt * yt) + s12 * s12 / (sxy * sxy)) * wf_hm__;
        } else {
          const double q = s12 * s12 / (sxy * sxy) + s2 * s2 / (4.0 * syz * syz);
          const double lin = (yc * yc / (4.0 * syz * syz) - 1.0) * s2 / yc;
          value = compressive_matrix(q, lin);
        }
      } else {
        const double t = s2 + s3;
        const double rest = (s23 * s23 - s2 * s3) / (syz * syz) + (s12 * s12 + s13 * s13) / (sxy * sxy);
        if (t >= 0.0) {
          value = std::sqrt(t * t / (yt * yt) + rest) * wf_hm__;
        } else {
          const double q = t * t / (4.0 * syz * syz) + rest;
          const double lin = (yc * yc / (4.0 * syz * syz) - 1.0) / yc * t;
          value = compressive_matrix(q, lin);
        }
      }
      if (value > r.first) r = {value, PostprocTypes::HASHIN_MATRIX};
    }
    if constexpr (Dim == 3) {
      if (failure_modes_[2]) {
        const double z = s3 >= 0.0 ? zt : zc;
        const double d =
            std::sqrt(s3 * s3 / (z * z) + s13 * s13 / (sxz * sxz) + s23 * s23 / (syz * syz)) * wf_hd__;
        if (d > r.first) r = {d, PostprocTypes::HASHIN_DELAMINATION};
      }
    }
    return r;
  }

  std::bitset<3> failure_modes_;
  double wf_hf__;
  double wf_hm__;
  double wf_hd__;

private:
  // 1/x1 keeps its sign; a negative discriminant leaves x1 = 0 and so an
  // infinite value, which the ply then reports as matrix failure.
  double compressive_matrix(double q, double lin) const {
    if (std::abs(q) > 1e-12 || std::abs(lin) > 1e-12)
      return (1.0 / quadratic_roots(q, lin, -1.0).first) * wf_hm__;
    return 0.0;
  }
};

}  // namespace tamrel::csm
