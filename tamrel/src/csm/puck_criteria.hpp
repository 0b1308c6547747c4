#pragma once
/// Puck's action-plane criterion of unidirectional plies: the plane-stress
/// form (Dim 2), the spatial form (Dim 3) with its search over fracture
/// planes, and a simplified quadratic form. Stresses in ply axes, stored
/// 11, 22, 33, 12, 23, 13; compressive strengths negative.
///
/// The functors are only read during evaluation and may be shared by threads.
/// Each is split into `material_step` (checks, strengths and constants once
/// per material and environment point) and `point_step`; the call operator
/// runs both, so every path gives the same bits. Checks that depend on the
/// branch a stress state takes stay in the point step. As in the
/// interaction criteria, the material step stores the reciprocals of the
/// strengths (and of the other material terms divided by) and the point
/// step multiplies by them: a value may differ in its last bit from the
/// literal quotient, never between paths.

#include <bitset>
#include <cmath>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/postproc_types.hpp"
#include "tamrel/csm/property_set.hpp"
#include "tamrel/src/csm/dense_linear_algebra.hpp"

namespace tamrel::csm {

namespace detail {

/// One fracture plane of a search: its angle and the angle's sine and cosine.
struct plane_angle {
  double theta, sin, cos;
};

/// The planes of the spatial Puck search: from -pi/2 by repeated addition of
/// pi/180 while the angle stays <= pi/2 (180 planes, +90 degrees not
/// reached). Built once; the angles do not depend on the stress.
const std::vector<plane_angle>& puck_plane_table();

/// Values of the spatial search before weakening and weights, in the order
/// pmA, pmB, pmC, pd.
struct puck_search_result {
  failure_value entries[4];
};

/// Inputs of the search that depend on the material only.
struct puck_search_input {
  double yt, sxy, r_perp_perp_a;
  double p21_pos, p21_neg, p22_pos, p22_neg;
  double interface_weakening_factor;
  bool pmA, pmB, pmC, pd;
};

/// The search on the plane table with the plane-independent quotients
/// hoisted, and the reference form that computes every plane's angle, sine,
/// cosine and quotient afresh; the two agree bit for bit.
puck_search_result puck_search_table(const puck_search_input& in, const orvo::linalg::Vector6& s);
puck_search_result puck_search_reference(const puck_search_input& in,
                                         const orvo::linalg::Vector6& s);

}  // namespace detail

template <int Dim>
class puck_criteria {
  static_assert(Dim == 2 || Dim == 3, "plane (2) or spatial (3)");

public:
  static constexpr const char* criterion_name = Dim == 2 ? "Puck 2D" : "Puck 3D";
  /// All modes off, all weights 1; the configuring code sets them afterwards.
  puck_criteria(bool force_global, double p_21_pos, double p_21_neg, double p_22_neg,
                double p_22_pos, double s, double M, double interface_weakening_factor, bool cfps)
      : p_21_pos_(p_21_pos),
        p_21_neg_(p_21_neg),
        p_22_neg_(p_22_neg),
        p_22_pos_(p_22_pos),
        interface_weakening_factor_(interface_weakening_factor),
        s_(s),
        M_(M),
        cfps_(cfps),
        force_global_constants_(force_global) {}

  /// Strengths, constants and the point-independent terms of one material
  /// and environment point; `ignored` for a material classified "ignored".
  struct material_terms {
    double xt, xc, yt, yc, sxy;
    double ixt, ineg_xc, iyc, isxy;  // 1 / Xt, 1 / -Xc, 1 / Yc, 1 / Sxy
    double p21p, p21n, s_w, m_w;
    bool ignored;
    double a_pmA, r_a, tau21c;         // plane form
    double ra_over_tau21c, tau21c_over_ra, ifc;  // ... and its quotients, 1 / (4 d^2) of mode C
    detail::puck_search_input search;  // spatial form
    bool any;                          // spatial form: a matrix or delamination mode is on
  };
  /// The checks that depend on the material, the environment point and the
  /// functor alone, in the call operator's order.
  material_terms material_step(const OrthotropicMaterial& m, const environment_data& env_point_) const;
  /// One stress state; raises the weight and degradation checks its branch needs.
  failure_value point_step(const material_terms& t, const orvo::linalg::Vector6& stress) const;

  failure_value operator()(const orvo::linalg::Vector6& stress, const OrthotropicMaterial& m,
                           const environment_data& env_point_) const;

  /// The spatial form with the per-plane reference search, for tests and benchmarks.
  failure_value evaluate_reference(const orvo::linalg::Vector6& stress, const OrthotropicMaterial& m,
                                   const environment_data& env_point_) const;

  double p_21_pos() const { return p_21_pos_; }
  void p_21_pos(double v) { p_21_pos_ = v; }
  double p_21_neg() const { return p_21_neg_; }
  void p_21_neg(double v) { p_21_neg_ = v; }
  double p_22_neg() const { return p_22_neg_; }
  void p_22_neg(double v) { p_22_neg_ = v; }
  double p_22_pos() const { return p_22_pos_; }
  void p_22_pos(double v) { p_22_pos_ = v; }
  double interface_weakening_factor() const { return interface_weakening_factor_; }
  void interface_weakening_factor(double v) { interface_weakening_factor_ = v; }
  double s() const { return s_; }
  void s(double v) { s_ = v; }
  double M() const { return M_; }
  void M(double v) { M_ = v; }
  const std::bitset<5>& failure_modes() const { return failure_modes_; }
  void failure_modes(const std::bitset<5>& v) { failure_modes_ = v; }
  double wf_pf() const { return wf_pf__; }
  void wf_pf(double v) { wf_pf__ = v; }
  double wf_pmA() const { return wf_pmA__; }
  void wf_pmA(double v) { wf_pmA__ = v; }
  double wf_pmB() const { return wf_pmB__; }
  void wf_pmB(double v) { wf_pmB__ = v; }
  double wf_pmC() const { return wf_pmC__; }
  void wf_pmC(double v) { wf_pmC__ = v; }
  double wf_pd() const { return wf_pd__; }
  void wf_pd(double v) { wf_pd__ = v; }
  bool cfps() const { return cfps_; }
  void cfps(bool v) { cfps_ = v; }
  bool force_global_constants() const { return force_global_constants_; }
  void force_global_constants(bool v) { force_global_constants_ = v; }

  double p_21_pos_, p_21_neg_, p_22_neg_, p_22_pos_;
  double interface_weakening_factor_;
  double s_, M_;
  std::bitset<5> failure_modes_;  // pf, pmA, pmB, pmC, pd
  double wf_pf__ = 1.0, wf_pmA__ = 1.0, wf_pmB__ = 1.0, wf_pmC__ = 1.0, wf_pd__ = 1.0;
  bool cfps_;
  bool force_global_constants_;

private:
  failure_value evaluate(const material_terms& t, const orvo::linalg::Vector6& stress,
                         bool reference) const;
};

class simplified_puck_criteria {
public:
  static constexpr const char* criterion_name = "Puck simplified";
  simplified_puck_criteria() = default;
  simplified_puck_criteria(bool pf, bool pmA, bool pmB, double wf_pf, double wf_pmA, double wf_pmB)
      : wf_pf__(wf_pf), wf_pmA__(wf_pmA), wf_pmB__(wf_pmB) {
    failure_modes_[0] = pf;
    failure_modes_[1] = pmA;
    failure_modes_[2] = pmB;
  }

  /// Reciprocals of the strengths and of the products the quadratic form
  /// divides by.
  struct material_terms {
    double ixt, ixc, i_minus_yt_yc, isxy2, linear;
  };
  material_terms material_step(const OrthotropicMaterial& m, const environment_data& env_point_) const;
  failure_value point_step(const material_terms& t, const orvo::linalg::Vector6& st) const {
    const double s1 = st[0], s2 = st[1], t12 = st[3];
    failure_value r{0.0, PostprocTypes::NONE};
    if (failure_modes_[0]) r = {wf_pf__ * (s1 > 0.0 ? s1 * t.ixt : s1 * t.ixc), PostprocTypes::PUCK_PF};
    if (failure_modes_[1] || failure_modes_[2]) {
      const double a = s2 * s2 * t.i_minus_yt_yc + t12 * t12 * t.isxy2;
      const double b = t.linear * s2;
      double value = 0.0;
      if (std::abs(a) > 1e-12 || std::abs(b) > 1e-12)
        value = std::abs(1.0 / quadratic_roots(a, b, -1.0).first);
      const bool mode_a = s2 > 0.0 && failure_modes_[1];
      if (mode_a)
        value *= wf_pmA__;
      else if (failure_modes_[2])
        value *= wf_pmB__;
      if (value > r.first) {
        if (mode_a)
          r = {value, PostprocTypes::PUCK_PMA};
        else if (failure_modes_[2])
          r = {value, PostprocTypes::PUCK_PMB};
      }
    }
    return r;
  }
  failure_value operator()(const orvo::linalg::Vector6& stress, const OrthotropicMaterial& m,
                           const environment_data& env_point_) const {
    return point_step(material_step(m, env_point_), stress);
  }

  std::bitset<3> failure_modes_;  // pf, pmA, pmB
  double wf_pf__ = 1.0, wf_pmA__ = 1.0, wf_pmB__ = 1.0;
};

extern template class puck_criteria<2>;
extern template class puck_criteria<3>;

}  // namespace tamrel::csm
