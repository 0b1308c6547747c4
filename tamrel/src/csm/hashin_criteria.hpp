#pragma once
/// Hashin criterion of a unidirectional ply: fibre, matrix and (spatial
/// form only) delamination modes, each chosen by the sign of the stress that
/// drives it. Plane (Dim 2) and spatial (Dim 3); stresses in material axes,
/// stored 11, 22, 33, 12, 23, 13; compressive strengths negative.
///
/// The functor only reads its members and may be shared by threads. Split
/// into `material_step` and inline `point_step` like the interaction
/// criteria; the call operator runs both, so every path gives the same bits.
/// As there, the material step stores the reciprocals of the strengths and
/// of their products and the point step multiplies by them: a value may
/// differ in its last bit from the literal quotient, never between paths.
///
/// Spatial matrix tension (s2 + s3 >= 0): the effort is
///   sqrt((s2 + s3)^2/Yt^2 + max(s23^2 - s2 s3, 0)/Syz^2 + (s12^2 + s13^2)/Sxy^2).
/// s23^2 - s2 s3 is minus the product of the two principal transverse
/// stresses; it is negative only when both are tensile, and there it lowers
/// the effort below that of their sum alone: below zero (not a number,
/// which the ply then passed as not failed) once Syz < Yt/2, so that a state
/// with (s2 + s3)/Yt = 1.5 came out as delamination at 0.75. The term
/// enters only where positive: the effort is never below (s2 + s3)/Yt,
/// never not a number for finite stresses, and equal to the textbook form
/// wherever the term is not negative (always when s3 = 0).
/// Compressive matrix loading keeps its form: there the quadratic part is
/// the transverse shear radius squared plus the longitudinal shears, never
/// negative.

#include <algorithm>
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
  static constexpr const char* criterion_name = Dim == 2 ? "Hashin 2D" : "Hashin 3D";
  hashin_criteria(bool fibre, bool matrix, bool delamination, double wf_fibre, double wf_matrix,
                  double wf_delamination)
      : wf_hf__(wf_fibre), wf_hm__(wf_matrix), wf_hd__(wf_delamination) {
    failure_modes_[0] = fibre;
    failure_modes_[1] = matrix;
    failure_modes_[2] = delamination;
  }

  /// Reciprocals of the strengths (compressive ones as magnitudes) and of
  /// the products of them that the formulas divide by.
  struct material_terms {
    double ixt2, ixc, iyt2, iyc, izt2, izc2, isxy2, isxz2, isyz2, isyz2_4;
    double lin_2d, lin_3d;  // the linear factor of compressive matrix failure
  };

  /// The checks and the strengths at `env_point_`, once per material and
  /// environment point.
  material_terms material_step(const OrthotropicMaterial& m,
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
    // Products grouped as the formulas multiply them before they are
    // inverted.
    const double syz2_4 = 4.0 * syz * syz;
    const double lin = yc * yc / syz2_4 - 1.0;
    material_terms t{1.0 / (xt * xt),   1.0 / xc,          1.0 / (yt * yt), 1.0 / yc,
                     1.0 / (zt * zt),   1.0 / (zc * zc),   1.0 / (sxy * sxy), 1.0 / (sxz * sxz),
                     1.0 / (syz * syz), 1.0 / syz2_4,      lin,             lin / yc};
    return t;
  }

  /// Largest active mode of one stress state. The sign of the stress that
  /// drives a mode is unpredictable across a run of points, so both forms
  /// of a mode are formed and one is picked by indexing; each form is the
  /// arithmetic it always was, so the bits do not depend on the picking.
  failure_value point_step(const material_terms& t, const orvo::linalg::Vector6& s) const {
    const double s1 = s[0], s2 = s[1], s3 = s[2], s12 = s[3], s23 = s[4], s13 = s[5];

    double best = 0.0;
    int mode = PostprocTypes::NONE;
    if (failure_modes_[0]) {
      const double shear = Dim == 2 ? s12 * s12 : s12 * s12 + s13 * s13;
      const double forms[2] = {std::sqrt(s1 * s1 * t.ixt2 + shear * t.isxy2) * wf_hf__,
                               (-s1 * t.ixc) * wf_hf__};
      // The fibre mode is reported even at value 0.
      best = forms[!(s1 >= 0.0)];
      mode = PostprocTypes::HASHIN_FIBER;
    }
    if (failure_modes_[1]) {
      double tension, q, lin;
      bool compressive;
      if constexpr (Dim == 2) {
        tension = std::sqrt(s2 * s2 * t.iyt2 + s12 * s12 * t.isxy2) * wf_hm__;
        q = s12 * s12 * t.isxy2 + s2 * s2 * t.isyz2_4;
        lin = t.lin_2d * s2 * t.iyc;
        compressive = !(s2 >= 0.0);
      } else {
        const double u = s2 + s3;
        const double transverse = s23 * s23 - s2 * s3;
        const double longitudinal = (s12 * s12 + s13 * s13) * t.isxy2;
        const double rest = transverse * t.isyz2 + longitudinal;
        tension = std::sqrt(u * u * t.iyt2 + (std::max(transverse, 0.0) * t.isyz2 + longitudinal)) *
                  wf_hm__;
        q = u * u * t.isyz2_4 + rest;
        lin = t.lin_3d * u;
        compressive = !(u >= 0.0);
      }
      const double forms[2] = {tension, compressive_matrix(q, lin)};
      take(forms[compressive], PostprocTypes::HASHIN_MATRIX, best, mode);
    }
    if constexpr (Dim == 3) {
      if (failure_modes_[2]) {
        const double iz2[2] = {t.izt2, t.izc2};
        const double d =
            std::sqrt(s3 * s3 * iz2[!(s3 >= 0.0)] + s13 * s13 * t.isxz2 + s23 * s23 * t.isyz2) *
            wf_hd__;
        take(d, PostprocTypes::HASHIN_DELAMINATION, best, mode);
      }
    }
    return {best, static_cast<PostprocTypes::entity_enum>(mode)};
  }

  failure_value operator()(const orvo::linalg::Vector6& s, const OrthotropicMaterial& m,
                           const environment_data& env_point_) const {
    return point_step(material_step(m, env_point_), s);
  }

  std::bitset<3> failure_modes_;
  double wf_hf__;
  double wf_hm__;
  double wf_hd__;

private:
  /// Keeps `value` where it is strictly larger than the best so far.
  static void take(double value, int value_mode, double& best, int& mode) {
    const bool larger = value > best;
    const double values[2] = {best, value};
    const int modes[2] = {mode, value_mode};
    best = values[larger];
    mode = modes[larger];
  }

  // 1/x1 keeps its sign; a negative discriminant leaves x1 = 0 and so an
  // infinite value, which the ply then reports as matrix failure. The usual
  // case (q clear of zero, real roots) is the root formula written out, the
  // arithmetic `quadratic_roots` does, without its branches; the rest goes
  // through it.
  double compressive_matrix(double q, double lin) const {
    const double d = lin * lin - 4.0 * q * -1.0;
    if (std::abs(q) > 1e-12 && d >= 0.0) [[likely]]
      return (1.0 / ((std::sqrt(d) - lin) / (2.0 * q))) * wf_hm__;
    if (std::abs(q) > 1e-12 || std::abs(lin) > 1e-12)
      return (1.0 / quadratic_roots(q, lin, -1.0).first) * wf_hm__;
    return 0.0;
  }
};

}  // namespace tamrel::csm
