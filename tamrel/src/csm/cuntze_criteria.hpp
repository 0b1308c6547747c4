#pragma once
/// Cuntze criterion of a unidirectional ply: two fibre modes on the fibre
/// strain and three inter-fibre modes on the stresses, joined into one
/// effort by the mode interaction exponent. The reported mode is that of the
/// largest single effort; on equal efforts the earlier mode stays.
///
/// The shear mode (IFF3) is rated whenever it is switched on, whatever the
/// sign of the transverse stress: the mode acts under transverse tension
/// too, where the friction term then raises the effort. The transverse
/// compression mode (IFF2) keeps its compression guard.
///
/// Only positive efforts enter the joined effort, since a negative one
/// raised to the non-integer exponent m is not a number. In the spatial
/// form the IFF2 effort ((b23 - 1) I2 + b23 R4) / -Yc is negative where the
/// transverse compression is nearly hydrostatic (R4 < (1 - b23) / b23 * I2,
/// e.g. s2 = s3 < 0 without s23): friction then holds the fracture plane
/// closed and the mode is not active, as IFF1 is not under compression. The
/// shear-mode radicand sqrt(...) + b21 w is never negative in exact
/// arithmetic; a rounding below zero counts as zero.
///
/// The functor only reads its members and may be shared by threads. Split
/// into `material_step` and inline `point_step` like the interaction
/// criteria; the call operator runs both, so every path gives the same bits.
/// As there, the material step stores the reciprocals of the strengths (and
/// of the shear strength product) and the point step multiplies by them: a
/// value may differ in its last bit from the literal quotient, never between
/// paths.

#include <algorithm>
#include <bitset>
#include <cmath>
#include <string>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/postproc_types.hpp"
#include "tamrel/csm/property_set.hpp"

namespace tamrel::csm {

template <int Dim>
class CuntzeCriteria {
  static_assert(Dim == 2 || Dim == 3, "plane (2) or spatial (3)");

public:
  static constexpr const char* criterion_name = Dim == 2 ? "Cuntze 2D" : "Cuntze 3D";
  CuntzeCriteria(bool ff1, bool ff2, bool iff1, bool iff2, bool iff3, double wf_cft, double wf_cfc,
                 double wf_cma, double wf_cmb, double wf_cmc)
      : wf_cft__(wf_cft), wf_cfc__(wf_cfc), wf_cma__(wf_cma), wf_cmb__(wf_cmb), wf_cmc__(wf_cmc) {
    failure_modes_[0] = ff1;
    failure_modes_[1] = ff2;
    failure_modes_[2] = iff1;
    failure_modes_[3] = iff2;
    failure_modes_[4] = iff3;
  }

  double b21() const { return b21__; }
  void b21(double v) { b21__ = v; }
  double b23() const { return b23__; }
  void b23(double v) { b23__ = v; }
  double m() const { return m__; }
  void m(double v) { m__ = v; }
  double theta() const { return theta__; }
  void theta(double v) { theta__ = v; }

  /// Stores the fracture plane angle (degrees); above 45 degrees b23 follows
  /// from it, else b23 keeps its value.
  void set_fracture_plane_angle(double theta) {
    theta__ = theta;
    if (theta > 45.0) {
      ORVO_LOG(debug) << "Cuntze FC: Set fracture plane angle theta and update b23.";
      b23__ = 1.0 / (std::cos(2.0 * theta * 0.017453292519943295) + 1.0);
      ORVO_LOG(debug) << " - B32 = " << b23__;
      ORVO_LOG(debug) << " - Theta = " << theta;
    }
  }

  void check_configuration() const {
    ORVO_ASSERT(b21__ >= 0.,
                "In-plane related friction parameter b of Cuntze's failure criterion must be greater "
                "than 0.");
    ORVO_ASSERT(b23__ >= 1.,
                "Out-of-plane related friction parameter b of Cuntze's failure criterion must be "
                "greater than 1.\nEiter specify the fracture plane angle or directly b.");
    ORVO_ASSERT(m__ > 0.,
                "Modes'interaction exponent of Cuntze's failure criterion must be greater than 0.");
  }

  /// Reciprocals of the strengths, E1 and the shear strength products, at
  /// one environment point.
  struct material_terms {
    double ixt, ixc, iyt, iyc;  // 1 / Xt ...
    double i2yt, ineg_yc;       // 1 / (2 Yt), 1 / -Yc
    double e1_modulus, isxy3;   // E1, 1 / (2 Sxy^3)
    double sxy2_4;
  };

  /// The checks (stress limits, the configuration, the environment point)
  /// and the material data at `env_point_`, in the order the call operator
  /// raises them.
  material_terms material_step(const OrthotropicMaterial& mat_,
                               const environment_data& env_point_) const {
    using OM = OrthotropicMaterial;
    ORVO_ASSERT_TEXT(mat_.is_set_and_ready(OM::PropertyType::STRESS_LIMITS),
                     Dim == 2
                         ? "mat_[OrthotropicMaterial::PropertyType::STRESS_LIMITS].is_set_and_ready()"
                         : "mat_.at(OrthotropicMaterial::PropertyType::STRESS_LIMITS).is_set_and_ready()",
                     "Stress limits of material " + mat_.name() +
                         " is not defined. Check material definition.");
    check_configuration();
    ORVO_ASSERT(env_point_.first.size() == env_point_.second.size(),
                "cuntze_criteria: environment point names and data do not match in size.");
    thread_local std::vector<double> l;
    mat_.at(OM::PropertyType::STRESS_LIMITS).query(env_point_, l);
    const double e1_modulus =
        mat_.at(OM::PropertyType::ENGINEERING_CONSTANTS)
            .query(env_point_, OM::engineering_constant_names__[0]);
    const double xt = l[0], xc = l[1], yt = l[2], yc = l[3], sxy = l[6];
    return {1.0 / xt,   1.0 / xc,   1.0 / yt,   1.0 / yc, 1.0 / (2.0 * yt), 1.0 / -yc,
            e1_modulus, 1.0 / (2.0 * sxy * sxy * sxy), 4.0 * sxy * sxy};
  }

  /// Stress `s` and strain `e` of one point.
  failure_value point_step(const material_terms& t, const orvo::linalg::Vector6& s,
                           const orvo::linalg::Vector6& e) const {
    const double m = m__;

    double d = 0.0;
    PostprocTypes::entity_enum mode = PostprocTypes::NONE;
    const double e1 = e[0];
    if (e1 > 0.0 && failure_modes_[0]) {
      d = e1 * t.e1_modulus * t.ixt * wf_cft__;
      mode = PostprocTypes::CUNTZE_FF1;
    } else if (e1 < 0.0 && failure_modes_[1]) {
      d = e1 * t.e1_modulus * t.ixc * wf_cfc__;
      mode = PostprocTypes::CUNTZE_FF2;
    }
    double sum = std::pow(d, m);

    if constexpr (Dim == 2) {
      const double s2 = s[1], tau = s[3];
      if (s2 > 0.0 && failure_modes_[2]) {
        const double x = s2 * t.iyt * wf_cma__;
        if (x > d) d = x, mode = PostprocTypes::CUNTZE_IFF1;
        sum += std::pow(x, m);
      }
      if (s2 < 0.0 && failure_modes_[3]) {
        const double x = s2 * t.iyc * wf_cmb__;
        if (x > d) d = x, mode = PostprocTypes::CUNTZE_IFF2;
        sum += std::pow(x, m);
      }
      if (failure_modes_[4]) {
        const double i23 = 2.0 * s2 * tau * tau;
        const double radicand =
            std::sqrt(t.sxy2_4 * tau * tau * tau * tau + b21__ * b21__ * i23 * i23) + b21__ * i23;
        const double x = std::cbrt(std::max(radicand, 0.0) * t.isxy3) * wf_cmc__;
        if (x > d) mode = PostprocTypes::CUNTZE_IFF3;
        sum += std::pow(x, m);
      }
    } else {
      const double s2 = s[1], s3 = s[2], s12 = s[3], s23 = s[4], s13 = s[5];
      const double i2 = s2 + s3;
      const double r4 = std::sqrt((s2 - s3) * (s2 - s3) + 4.0 * s23 * s23);
      const double i3 = s12 * s12 + s13 * s13;
      const double i5 = (s13 * s13 - s12 * s12) * (s2 - s3) - 4.0 * s23 * s13 * s12;
      if (i2 + r4 > 0.0 && failure_modes_[2]) {
        const double x = (i2 + r4) * t.i2yt * wf_cma__;
        if (x > d) d = x, mode = PostprocTypes::CUNTZE_IFF1;
        if (x > 0.0) sum += std::pow(x, m);
      }
      if (i2 - r4 < 0.0 && failure_modes_[3]) {
        const double x = ((b23__ - 1.0) * i2 + b23__ * r4) * t.ineg_yc * wf_cmb__;
        if (x > d) d = x, mode = PostprocTypes::CUNTZE_IFF2;
        if (x > 0.0) sum += std::pow(x, m);
      }
      if (failure_modes_[4]) {
        const double w = i3 * i2 - i5;
        const double radicand = std::sqrt(t.sxy2_4 * i3 * i3 + b21__ * b21__ * w * w) + b21__ * w;
        const double x = std::cbrt(std::max(radicand, 0.0) * t.isxy3) * wf_cmc__;
        if (x > d) mode = PostprocTypes::CUNTZE_IFF3;
        sum += std::pow(x, m);
      }
    }
    return {std::pow(sum, 1.0 / m), mode};
  }

  failure_value operator()(const orvo::linalg::Vector6& s, const orvo::linalg::Vector6& e,
                           const OrthotropicMaterial& mat_, const environment_data& env_point_) const {
    return point_step(material_step(mat_, env_point_), s, e);
  }

  std::bitset<5> failure_modes_;
  double wf_cft__, wf_cfc__, wf_cma__, wf_cmb__, wf_cmc__;
  double b21__ = 0.2;
  double b23__ = 1.38;
  double m__ = 2.6;
  double theta__ = 53.0;
};

}  // namespace tamrel::csm
