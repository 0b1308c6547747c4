#pragma once
/// Maximum strain and maximum stress criteria: each active term compares one
/// component of the ply's strain or stress with its limit.
///
/// Terms, in this order: 1, 2, 3, 12, 13, 23 (modes 101-106 for strain,
/// 201-206 for stress). Term k reads vector component 0, 1, 2, 3, 5, 4 (the
/// vectors store 11, 22, 33, 12, 23, 13) and the limits in the order of
/// `OrthotropicMaterial::stress_limit_names__` / `strain_limit_names__`:
/// a normal term divides by the tensile limit when the component is >= 0,
/// else by the compressive limit (negative, so the quotient is positive);
/// a shear term divides |component| by its limit. Each term's value is
/// multiplied by its weight; the first strictly largest term gives value and
/// mode. Without an active term the result is (0.0, 9999).
///
/// The call operators change nothing and may run concurrently on one object.
///
/// Each criterion is split like the interaction criteria: `material_step`
/// (checks and the limit query, once per material and environment point)
/// and the inline `point_step` (the terms of one vector). The call operator
/// runs both, so every path gives the same bits. The material step stores
/// the limits' reciprocals and the point step multiplies by them, as the
/// interaction criteria do: a value may differ from the literal quotient in
/// its last bit, never between paths.

#include <bitset>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/postproc_types.hpp"
#include "tamrel/csm/property_set.hpp"

namespace tamrel::csm {

/// Per term (order 1, 2, 3, 12, 13, 23): the reciprocal of the limit a
/// component is rated against, [0] when it is >= 0 and [1] otherwise (a
/// shear term's one limit in both), the weight, and whether the term is
/// active. A zero limit gives an infinite reciprocal, and so the value the
/// quotient would give.
struct max_component_limits {
  double inverse_limit[6][2], weight[6];
  bool active[6];
};

namespace detail {
/// Terms of `limits` (in limit-name order) for `active` and `weights`.
max_component_limits max_component_limits_of(const std::vector<double>& limits,
                                             const std::bitset<6>& active,
                                             const std::vector<double>& weights);

/// The first strictly largest active term of `v`; (0.0, 9999) without one.
/// Limits and the running best are picked by indexing, not branching: the
/// signs and sizes of a run of points are unpredictable. Each value is the
/// product the term always formed, so the bits are those of a term-by-term
/// loop.
inline failure_value max_component_point(const max_component_limits& t,
                                         const orvo::linalg::Vector6& v, int first_mode) {
  // Term k reads component 0, 1, 2, 3, 5, 4: the vectors store 23 before 13.
  constexpr int component[6] = {0, 1, 2, 3, 5, 4};
  double best = 0.0;
  int mode = PostprocTypes::NONE;
  bool any = false;
#pragma GCC unroll 6
  for (int k = 0; k < 6; ++k) {
    const double x = v[component[k]];
    // Compressive limits are stored negative: the value is positive. A
    // shear term rates |x| against its one limit.
    const double numerator = k >= 3 ? std::abs(x) : x;
    const double value = numerator * t.inverse_limit[k][!(x >= 0.0)] * t.weight[k];
    const bool take = t.active[k] & (!any | (value > best));
    const double values[2] = {best, value};
    const int modes[2] = {mode, first_mode + k};
    best = values[take];
    mode = modes[take];
    any |= t.active[k];
  }
  return {best, static_cast<PostprocTypes::entity_enum>(mode)};
}

/// `max_component_point` of the `n` vectors `v` into `out`, bit for bit:
/// the same product per term and the same first strict maximum, worked out
/// term by term over blocks of points, so that the points run side by side
/// in vector registers.
void max_component_points(const max_component_limits& t, const orvo::linalg::Vector6* v,
                          std::size_t n, int first_mode, failure_value* out);
}  // namespace detail

class max_strain_criteria {
public:
  /// No active term, weights 1, the material's limits.
  max_strain_criteria();
  max_strain_criteria(bool e1, bool e2, bool e3, bool e12, bool e13, bool e23, double wf_e1,
                      double wf_e2, double wf_e3, double wf_e12, double wf_e13, double wf_e23,
                      bool force_global_strain_limits);
  max_strain_criteria(const max_strain_criteria&) = default;
  max_strain_criteria& operator=(const max_strain_criteria&) = default;

  /// Set: every ply is judged against `global_strain_limits()` instead of
  /// its material's strain limits.
  bool force_global_strain_limits() const { return force_global_; }
  /// Over `OrthotropicMaterial::strain_limit_names__`; not set until given.
  const PropertySet& global_strain_limits() const { return global_limits_; }
  /// One value per strain-limit name; another count raises `orvo::runtime_error`.
  void global_strain_limits(const std::vector<double>& limits);
  std::bitset<6> active_terms() const { return active_; }
  const std::vector<double>& weight_factors() const { return weights_; }

  /// Engineering strains in material axes. Missing limits raise
  /// `orvo::assertion_error`.
  failure_value operator()(const orvo::linalg::Vector6& strain, const OrthotropicMaterial& m,
                           const environment_data& env) const {
    return point_step(material_step(m, env), strain);
  }

  using material_terms = max_component_limits;
  /// The checks and the limits (global or the material's) at `env`.
  material_terms material_step(const OrthotropicMaterial& m, const environment_data& env) const;
  failure_value point_step(const material_terms& t, const orvo::linalg::Vector6& strain) const {
    return detail::max_component_point(t, strain, PostprocTypes::MAX_STRAIN_E1);
  }
  /// `point_step` of the `n` strains `strain` into `out`.
  void point_steps(const material_terms& t, const orvo::linalg::Vector6* strain, std::size_t n,
                   failure_value* out) const {
    detail::max_component_points(t, strain, n, PostprocTypes::MAX_STRAIN_E1, out);
  }

private:
  std::bitset<6> active_;
  std::vector<double> weights_;
  bool force_global_ = false;
  PropertySet global_limits_;
};

class max_stress_criteria {
public:
  max_stress_criteria();
  max_stress_criteria(bool s1, bool s2, bool s3, bool s12, bool s13, bool s23, double wf_s1,
                      double wf_s2, double wf_s3, double wf_s12, double wf_s13, double wf_s23);
  max_stress_criteria(const max_stress_criteria&) = default;
  max_stress_criteria& operator=(const max_stress_criteria&) = default;

  std::bitset<6> active_terms() const { return active_; }
  const std::vector<double>& weight_factors() const { return weights_; }

  /// Stresses in material axes. Missing limits raise `orvo::assertion_error`.
  failure_value operator()(const orvo::linalg::Vector6& stress, const OrthotropicMaterial& m,
                           const environment_data& env) const {
    return point_step(material_step(m, env), stress);
  }

  using material_terms = max_component_limits;
  material_terms material_step(const OrthotropicMaterial& m, const environment_data& env) const;
  failure_value point_step(const material_terms& t, const orvo::linalg::Vector6& stress) const {
    return detail::max_component_point(t, stress, PostprocTypes::MAX_STRESS_S1);
  }
  /// `point_step` of the `n` stresses `stress` into `out`.
  void point_steps(const material_terms& t, const orvo::linalg::Vector6* stress, std::size_t n,
                   failure_value* out) const {
    detail::max_component_points(t, stress, n, PostprocTypes::MAX_STRESS_S1, out);
  }

private:
  std::bitset<6> active_;
  std::vector<double> weights_;
};

namespace detail {
/// The term evaluation both criteria share; `limits` in limit-name order.
failure_value max_component_terms(const orvo::linalg::Vector6& v, const std::vector<double>& limits,
                                  const std::bitset<6>& active, const std::vector<double>& weights,
                                  int first_mode);
}  // namespace detail

}  // namespace tamrel::csm
