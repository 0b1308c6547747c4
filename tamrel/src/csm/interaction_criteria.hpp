#pragma once
/// Interaction criteria of an orthotropic ply: Tsai-Wu, Tsai-Hill and
/// Hoffman, plane (Dim 2: s1, s2, s12) and spatial (Dim 3: all six
/// components). Stresses in material axes, stored 11, 22, 33, 12, 23, 13.
///
/// Each criterion is split in two steps so that a run of points with one
/// material and one environment point checks and reads the material once:
/// `material_step` (checks, strength limits, the terms that depend on them
/// alone) and `point_step` (the polynomial of one stress state). The call
/// operator runs both; every path computes a point's value with the same
/// `point_step` code, so the values agree bit for bit.
///
/// The functors hold only the weight factor and may be called concurrently
/// on one shared object. Missing limits or constants, a Tsai-Wu constant
/// outside [-1, 1] and an environment point whose names and values differ in
/// count raise `orvo::assertion_error`.
///
/// The material steps precompute reciprocals, so the point steps only
/// multiply; point steps are inline for the evaluators' loops, material
/// steps live in interaction_criteria.cpp, instantiated for Dim 2 and 3.
/// Tsai-Wu also has a point loop of its own (`point_steps`), four states at
/// a time where the processor has AVX, whose values are the point step's.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/postproc_types.hpp"
#include "tamrel/csm/property_set.hpp"
#include "tamrel/src/csm/dense_linear_algebra.hpp"

namespace tamrel::csm {

/// Strength limits in the order Xt, Xc, Yt, Yc, Zt, Zc, Sxy, Sxz, Syz
/// (compressive limits negative), and the ply type.
struct strength_limits {
  double xt, xc, yt, yc, zt, zc, sxy, sxz, syz;
  OrthotropicMaterial::PlyTypes::type ply_type;
};

/// Material terms of Tsai-Wu and Hoffman: Q = quadratic form, L = linear form.
struct quadratic_terms {
  double ipx, ipy, ipz;        // 1 / -(Xt Xc), 1 / -(Yt Yc), 1 / -(Zt Zc)
  double isxy2, isxz2, isyz2;  // 1 / squared shear strengths
  double lx, ly, lz;           // 1/Xt + 1/Xc ...
  double fxy, fxz, fyz;        // Tsai-Wu: constant / sqrt of the strength product
  double hxy, hyz, hxz;        // Hoffman interaction factors
};

/// Material terms of Tsai-Hill: inverse squared strengths, tensile [0] and
/// compressive [1] per direction, and the inverse products of the two
/// transverse strengths, [Y tensile or compressive][Z tensile or compressive].
struct inverse_square_strengths {
  double ix2[2], iy2[2], iz2[2];
  double isxy2, isxz2, isyz2;
  double iyz[2][2];
  bool woven;
};

namespace detail {
/// |1/x1| of Q x^2 + L x - 1 = 0, 0 when both forms vanish; a negative
/// discriminant leaves x1 = 0 and so gives an infinite value. Forms that are
/// not a number (from a strength that is not finite) stay not a number, so
/// that the evaluators report them instead of a value 0.
inline double inverse_reserve_factor(double q, double l) {
  if (std::abs(q) > 1e-12 || std::abs(l) > 1e-12) return std::abs(1.0 / quadratic_roots(q, l, -1.0).first);
  const double sum = q + l;
  return sum == sum ? 0.0 : sum;
}
}  // namespace detail

template <int Dim>
class tsai_wu_criteria {
  static_assert(Dim == 2 || Dim == 3, "plane (2) or spatial (3)");

public:
  static constexpr const char* criterion_name = Dim == 2 ? "Tsai-Wu 2D" : "Tsai-Wu 3D";
  /// The mode of every value.
  static constexpr PostprocTypes::entity_enum failure_mode = PostprocTypes::TSAI_WU;
  /// The only sets the material step reads: where each is a constant row,
  /// the terms are the same at every environment point and follow from
  /// those rows alone.
  static constexpr OrthotropicMaterial::PropertyType::type terms_read_from[] = {
      OrthotropicMaterial::PropertyType::STRESS_LIMITS, OrthotropicMaterial::PropertyType::TSAI_WU_CONSTANTS};
  explicit tsai_wu_criteria(double wf = 1.0) : wf__(wf) {}
  using material_terms = quadratic_terms;
  material_terms material_step(const OrthotropicMaterial& m, const environment_data& env_point_) const;
  failure_value point_step(const material_terms& t, const orvo::linalg::Vector6& s) const {
    double q, l;
    forms(t, s.data(), q, l);
    return {detail::inverse_reserve_factor(q, l) * wf__, PostprocTypes::TSAI_WU};
  }
  /// `out[j] = point_step(t, s[j])` for the `n` states, bit for bit: several
  /// states at once in vector registers, for a ply's run of points.
  void point_steps(const material_terms& t, const orvo::linalg::Vector6* s, std::size_t n,
                   failure_value* out) const;
  /// The values of `point_steps` alone, bit for bit, into `values`, and in
  /// the same pass the first of them that equals their largest (`first`):
  /// for an evaluator that merges a ply's values without storing each one's
  /// mode. False when a value is not finite; `first` then means nothing.
  bool point_values(const material_terms& t, const orvo::linalg::Vector6* s, std::size_t n,
                    double* values, std::size_t& first) const;
  /// The quadratic form q and the linear form l of the stress state `s`
  /// (storage order). `T` is a double, or a vector of doubles holding one
  /// state per lane: both compute the same operations in the same order.
  /// `Terms` holds the members of `material_terms` the forms read, as
  /// doubles or as vectors of one term in every lane.
  template <typename Terms, typename T>
  static void forms(const Terms& t, const T* s, T& q, T& l) {
    const T s1 = s[0], s2 = s[1], s12 = s[3];
    if constexpr (Dim == 2) {
      q = t.fxy * s1 * s2 + s1 * s1 * t.ipx + s2 * s2 * t.ipy + s12 * s12 * t.isxy2;
      l = t.lx * s1 + t.ly * s2;
    } else {
      const T s3 = s[2], s23 = s[4], s13 = s[5];
      q = t.fxy * s1 * s2 + s1 * s1 * t.ipx + s2 * s2 * t.ipy + s12 * s12 * t.isxy2 +
          s3 * s3 * t.ipz + s13 * s13 * t.isxz2 + s23 * s23 * t.isyz2 + t.fyz * s2 * s3 +
          t.fxz * s1 * s3;
      l = t.lx * s1 + t.ly * s2 + t.lz * s3;
    }
  }
  failure_value operator()(const orvo::linalg::Vector6& s, const OrthotropicMaterial& m,
                           const environment_data& env_point_) const {
    return point_step(material_step(m, env_point_), s);
  }

  double wf__;
};

/// `point_values` of a run of rows under one material's terms, for the
/// layered evaluator: each row `rows[k]` holds `n` states, its values go to
/// `values + k * n` and the place of its first largest to `firsts[k]`, bit
/// for bit what one `point_values` call per row gives; one call spreads the
/// routine's fixed cost over the run. False when a value of any row is not
/// finite (the places then mean nothing).
bool run_point_values(const tsai_wu_criteria<2>& criterion, const quadratic_terms& t,
                      const std::vector<orvo::linalg::Vector6>* rows, std::size_t plies, std::size_t n, double* values,
                      std::size_t* firsts);
bool run_point_values(const tsai_wu_criteria<3>& criterion, const quadratic_terms& t,
                      const std::vector<orvo::linalg::Vector6>* rows, std::size_t plies, std::size_t n, double* values,
                      std::size_t* firsts);

/// Tsai-Hill. Each normal stress is measured against the strength of its
/// sign (a zero stress against the tensile one). With X, Y, Z so chosen:
///
/// Plane form: F2 = s1^2/X^2 + s2^2/Y^2 - c s1 s2 + s12^2/Sxy^2, with
/// c = 1/X^2, or 1/X^2 + 1/Y^2 for woven plies.
///
/// Spatial form: the plane form plus the out-of-plane terms,
///   F3 = F2 + s3^2/Z^2 - s1 s3/X^2 - s2 s3/(Y Z) + s13^2/Sxz^2 + s23^2/Syz^2.
/// The thickness direction couples to the fibre as the transverse direction
/// does in the plane form, and the two transverse directions couple as an
/// isotropic plane does (the geometric mean of their strengths standing in
/// where they differ). The quadratic form with the coupling of Hill's
/// orthotropic form, 2K = 1/Y^2 + 1/Z^2 - 1/X^2 and likewise 2G and 2H,
/// is indefinite as soon as the sign-chosen strengths differ across the
/// directions (tensile Y, compressive Z): it went negative, for example at
/// s1 = 1600 beyond Xt = 1500 with s3 = -5, and the state passed as not
/// failed. The form here stays positive definite for every regular ply
/// whose chosen transverse strengths are below its fibre strength
/// (p^2 + pq + q^2 < 3 with p = Y/X, q = Z/X suffices), it reduces to the
/// plane form bit for bit when s3 = s13 = s23 = 0 (the added terms are
/// exact zeros), and a state with one component alone gives |s|/strength
/// of that component.
///
/// Both forms: the value is sqrt(F) times the weight factor. Where F is
/// negative (only possible for an indefinite form: woven plies whose X and
/// Y differ, or transverse strengths far above the fibre strengths) the
/// surface of the form never closes in the direction of the state; the
/// value is then the largest ratio of a single stress component to its
/// strength, so the criterion never returns not-a-number for finite
/// stresses and a component beyond its strength still fails.
template <int Dim>
class tsai_hill_criteria {
  static_assert(Dim == 2 || Dim == 3, "plane (2) or spatial (3)");

public:
  static constexpr const char* criterion_name = Dim == 2 ? "Tsai-Hill 2D" : "Tsai-Hill 3D";
  explicit tsai_hill_criteria(double wf = 1.0) : wf__(wf) {}
  using material_terms = inverse_square_strengths;
  material_terms material_step(const OrthotropicMaterial& m, const environment_data& env_point_) const;
  failure_value point_step(const material_terms& t, const orvo::linalg::Vector6& s) const {
    const double s1 = s[0], s2 = s[1], s12 = s[3];
    // A zero stress takes the tensile strength. Indexing by the sign test
    // instead of branching: the signs of a run of points are unpredictable.
    const int cx = !(s1 >= 0.0), cy = !(s2 >= 0.0);
    const double ix2 = t.ix2[cx];
    const double iy2 = t.iy2[cy];
    const double interaction = t.woven ? ix2 + iy2 : ix2;
    // The plane form, the same expression in both variants.
    double f = s1 * s1 * ix2 + s2 * s2 * iy2 - s1 * s2 * interaction + s12 * s12 * t.isxy2;
    double single = std::max(std::max(s1 * s1 * ix2, s2 * s2 * iy2), s12 * s12 * t.isxy2);
    if constexpr (Dim == 3) {
      const double s3 = s[2], s23 = s[4], s13 = s[5];
      const int cz = !(s3 >= 0.0);
      const double iz2 = t.iz2[cz];
      f += s3 * s3 * iz2 - s1 * s3 * ix2 - s2 * s3 * t.iyz[cy][cz] + s13 * s13 * t.isxz2 +
           s23 * s23 * t.isyz2;
      single = std::max(std::max(single, s3 * s3 * iz2),
                        std::max(s13 * s13 * t.isxz2, s23 * s23 * t.isyz2));
    }
    // Selected, not branched: where the form is negative is unpredictable.
    const double root = std::sqrt(f >= 0.0 ? f : single);
    return {root * wf__, PostprocTypes::TSAI_HILL};
  }
  failure_value operator()(const orvo::linalg::Vector6& s, const OrthotropicMaterial& m,
                           const environment_data& env_point_) const {
    return point_step(material_step(m, env_point_), s);
  }

  double wf__;
};

template <int Dim>
class HoffmanCriteria {
  static_assert(Dim == 2 || Dim == 3, "plane (2) or spatial (3)");

public:
  static constexpr const char* criterion_name = Dim == 2 ? "Hoffman 2D" : "Hoffman 3D";
  explicit HoffmanCriteria(double wf = 1.0) : wf__(wf) {}
  using material_terms = quadratic_terms;
  material_terms material_step(const OrthotropicMaterial& m, const environment_data& env_point_) const;
  failure_value point_step(const material_terms& t, const orvo::linalg::Vector6& s) const {
    const double s1 = s[0], s2 = s[1], s12 = s[3];
    double q, l;
    if constexpr (Dim == 2) {
      q = s1 * s1 * t.ipx + s2 * s2 * t.ipy + s12 * s12 * t.isxy2 - s1 * s2 * t.ipx;
      l = t.lx * s1 + t.ly * s2;
    } else {
      const double s3 = s[2], s23 = s[4], s13 = s[5];
      q = s1 * s1 * t.ipx + s2 * s2 * t.ipy + s3 * s3 * t.ipz + s12 * s12 * t.isxy2 +
          s13 * s13 * t.isxz2 + s23 * s23 * t.isyz2 - s1 * s2 * t.hxy - s2 * s3 * t.hyz -
          s1 * s3 * t.hxz;
      l = t.lx * s1 + t.ly * s2 + t.lz * s3;
    }
    const double value = detail::inverse_reserve_factor(q, l);
    if constexpr (Dim == 3) {
      // No real root: the form's surface never closes in the direction of
      // the state, which then does not fail (0.0, no mode). A value that is
      // not a number comes from a strength that is not finite and passes on
      // to the evaluator, which refuses it. Selected, not branched: which
      // states give no root is unpredictable.
      const bool open = std::isinf(value);
      return {open ? 0.0 : value * wf__, open ? PostprocTypes::NONE : PostprocTypes::HOFFMAN};
    }
    return {value * wf__, PostprocTypes::HOFFMAN};
  }
  failure_value operator()(const orvo::linalg::Vector6& s, const OrthotropicMaterial& m,
                           const environment_data& env_point_) const {
    return point_step(material_step(m, env_point_), s);
  }

  double wf__;
};

extern template class tsai_wu_criteria<2>;
extern template class tsai_wu_criteria<3>;
extern template class tsai_hill_criteria<2>;
extern template class tsai_hill_criteria<3>;
extern template class HoffmanCriteria<2>;
extern template class HoffmanCriteria<3>;

}  // namespace tamrel::csm
