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
/// Bodies in interaction_criteria.cpp, instantiated for Dim 2 and 3.

#include "orvo/linalg/vector.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/postproc_types.hpp"
#include "tamrel/csm/property_set.hpp"

namespace tamrel::csm {

/// Strength limits in the order Xt, Xc, Yt, Yc, Zt, Zc, Sxy, Sxz, Syz
/// (compressive limits negative), and the ply type.
struct strength_limits {
  double xt, xc, yt, yc, zt, zc, sxy, sxz, syz;
  OrthotropicMaterial::PlyTypes::type ply_type;
};

/// Material terms of the quadratic criteria: Q = quadratic form, L = linear form.
struct quadratic_terms {
  // Denominators and factors exactly as the polynomials use them.
  double xy, xz, yz;                 // Tsai-Wu interaction constants
  double root_xy, root_xz, root_yz;  // sqrt of the strength products
  double px, py, pz;                 // -(Xt Xc), -(Yt Yc), -(Zt Zc)
  double sxy2, sxz2, syz2;           // squared shear strengths
  double lx, ly, lz;                 // 1/Xt + 1/Xc ...
  double hxy, hyz, hxz;              // Hoffman interaction factors
};

template <int Dim>
class tsai_wu_criteria {
  static_assert(Dim == 2 || Dim == 3, "plane (2) or spatial (3)");

public:
  explicit tsai_wu_criteria(double wf = 1.0) : wf__(wf) {}
  using material_terms = quadratic_terms;
  material_terms material_step(const OrthotropicMaterial& m, const environment_data& env_point_) const;
  failure_value point_step(const material_terms& t, const orvo::linalg::Vector6& s) const;
  failure_value operator()(const orvo::linalg::Vector6& s, const OrthotropicMaterial& m,
                           const environment_data& env_point_) {
    return point_step(material_step(m, env_point_), s);
  }

  double wf__;
};

template <int Dim>
class tsai_hill_criteria {
  static_assert(Dim == 2 || Dim == 3, "plane (2) or spatial (3)");

public:
  explicit tsai_hill_criteria(double wf = 1.0) : wf__(wf) {}
  using material_terms = strength_limits;
  material_terms material_step(const OrthotropicMaterial& m, const environment_data& env_point_) const;
  failure_value point_step(const material_terms& t, const orvo::linalg::Vector6& s) const;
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
  explicit HoffmanCriteria(double wf = 1.0) : wf__(wf) {}
  using material_terms = quadratic_terms;
  material_terms material_step(const OrthotropicMaterial& m, const environment_data& env_point_) const;
  failure_value point_step(const material_terms& t, const orvo::linalg::Vector6& s) const;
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
