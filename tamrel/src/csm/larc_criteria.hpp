#pragma once
/// LaRC criteria of unidirectional plies: the plane-stress form (Dim 2) and
/// the spatial form (Dim 3), each with fibre tension, fibre compression
/// (kinking about the fibre misalignment), matrix tension and a search over
/// fracture planes for matrix compression. Stresses and strains in ply axes,
/// stored 11, 22, 33, 12, 23, 13; compressive strengths negative.
///
/// The functors are only read during evaluation and may be shared by threads.
/// Each is split into `material_step` (checks, strengths and constants once
/// per material, ply thickness and environment point) and `point_step`; the
/// call operator runs both, so every path gives the same bits.

#include <bitset>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/postproc_types.hpp"
#include "tamrel/csm/property_set.hpp"

namespace tamrel::csm {

namespace detail {

/// A fracture plane of a LaRC search: its angle, the angle's sine and
/// cosine and those of the double angle (the plane form leaves the latter
/// unused).
struct larc_plane {
  double theta, sin, cos, sin2, cos2;
};

/// The plane form's planes: from 0 by repeated addition of pi/180 while the
/// angle stays below pi/2 (90 planes, 0 to 89 degrees).
const std::vector<larc_plane>& larc_plane_table_2d();
/// The spatial form's planes in the misalignment frame: from pi/180 while
/// below pi (180 planes, the last just below 180 degrees).
const std::vector<larc_plane>& larc_plane_table_3d_misaligned();
/// The spatial form's planes on the unrotated stresses: from 0 while below
/// pi (181 planes).
const std::vector<larc_plane>& larc_plane_table_3d();

/// Inputs of the plane form's search: the normal and shear stress it runs
/// on and the material's quantities.
struct larc_search_2d_input {
  double sigma_n, tau, eta_l, eta_t, s_l, s_t;
};
/// The largest exposure over the planes (0 when none is positive). The table
/// form reads the plane table with the quotients hoisted; the reference form
/// computes every angle, sine, cosine and quotient afresh. They agree bit for bit.
double larc_search_2d_table(const larc_search_2d_input& in);
double larc_search_2d_reference(const larc_search_2d_input& in);

/// Inputs of a spatial search: the stresses of the 2-3 plane it rotates
/// (s2, s3, t23), the longitudinal shear as t_cos cos(theta) + t_sin
/// sin(theta), and the material's quantities.
struct larc_search_3d_input {
  double s2, s3, t23, t_cos, t_sin, eta_l, eta_t, s_l, s_t;
};
/// Runs the search and after each plane raises `v` to the running maximum
/// times `weight` when that is strictly larger, setting `mode`.
/// `misaligned` picks the plane set starting at pi/180, else the one
/// starting at 0.
void larc_search_3d_table(const larc_search_3d_input& in, bool misaligned, double weight,
                          PostprocTypes::entity_enum mode, failure_value& v);
void larc_search_3d_reference(const larc_search_3d_input& in, bool misaligned, double weight,
                              PostprocTypes::entity_enum mode, failure_value& v);

/// The spatial form's rotation in the 2-3 plane onto the principal
/// transverse stresses: psi and the rotated stresses.
struct larc_rotation {
  double psi, s2, s3, t12, t31;
};
larc_rotation larc_rotate_23(const orvo::linalg::Vector6& s);

}  // namespace detail

template <int Dim>
class LarcCriteria {
  static_assert(Dim == 2 || Dim == 3, "plane (2) or spatial (3)");

public:
  static constexpr const char* criterion_name = Dim == 2 ? "LaRC 2D" : "LaRC 3D";
  /// All modes off, all weights 1.
  LarcCriteria() : LarcCriteria(false, false, false, false, 1.0, 1.0, 1.0, 1.0) {}
  LarcCriteria(bool lft, bool lfc, bool lmt, bool lmc, double wf_lft, double wf_lfc,
               double wf_lmt, double wf_lmc);

  /// Strengths, constants and the point-independent terms of one material,
  /// ply thickness and environment point. The plane form uses eps1t (with
  /// `eps1t_ok` false when neither the criterion nor the material holds a
  /// positive eXt); the spatial form uses lambda, phi0, chi_is and xt.
  struct material_terms {
    const OrthotropicMaterial* material;  // its name for the eXt message
    double g, g12, s_l, y_t, yc, x_c, eta_l, eta_t, s_t, phi_c;
    double eps1t;
    bool eps1t_ok;
    double lambda, phi0, chi_is, xt;
  };
  /// Every check the call operator raises before it reads the stresses, in
  /// its order, ending with the embedded-ply errors.
  material_terms material_step(const OrthotropicMaterial& m, const double& ply_thickness,
                               bool embedded, const environment_data& env_point_) const;
  /// One point; the plane form raises the missing eXt where fibre tension is rated.
  failure_value point_step(const material_terms& t, const orvo::linalg::Vector6& stress,
                           const orvo::linalg::Vector6& strain) const;

  failure_value operator()(const orvo::linalg::Vector6& stress, const orvo::linalg::Vector6& strain,
                           const OrthotropicMaterial& m, const double& ply_thickness,
                           bool embedded, const environment_data& env_point_) const;

  /// The same with the per-plane reference searches, for tests and benchmarks.
  failure_value evaluate_reference(const orvo::linalg::Vector6& stress,
                                   const orvo::linalg::Vector6& strain,
                                   const OrthotropicMaterial& m, const double& ply_thickness,
                                   bool embedded, const environment_data& env_point_) const;

  /// The criterion's own strain limits; a positive "eXt" here replaces the
  /// material's in the plane form's fibre tension.
  PropertySet& strain_limits() { return strain_limits_; }
  const PropertySet& strain_limits() const { return strain_limits_; }
  const std::bitset<4>& failure_modes() const { return failure_modes_; }
  void failure_modes(const std::bitset<4>& v) { failure_modes_ = v; }
  double wf_lft() const { return wf_lft__; }
  void wf_lft(double v) { wf_lft__ = v; }
  double wf_lfc() const { return wf_lfc__; }
  void wf_lfc(double v) { wf_lfc__ = v; }
  double wf_lmt() const { return wf_lmt__; }
  void wf_lmt(double v) { wf_lmt__ = v; }
  double wf_lmc() const { return wf_lmc__; }
  void wf_lmc(double v) { wf_lmc__ = v; }

  PropertySet strain_limits_;
  std::bitset<4> failure_modes_;  // lft, lfc, lmt, lmc
  double wf_lft__, wf_lfc__, wf_lmt__, wf_lmc__;

private:
  failure_value evaluate(const material_terms& t, const orvo::linalg::Vector6& stress,
                         const orvo::linalg::Vector6& strain, bool reference) const;
};

template <>
LarcCriteria<2>::material_terms LarcCriteria<2>::material_step(const OrthotropicMaterial&,
                                                               const double&, bool,
                                                               const environment_data&) const;
template <>
LarcCriteria<3>::material_terms LarcCriteria<3>::material_step(const OrthotropicMaterial&,
                                                               const double&, bool,
                                                               const environment_data&) const;
template <>
failure_value LarcCriteria<2>::evaluate(const material_terms&, const orvo::linalg::Vector6&,
                                        const orvo::linalg::Vector6&, bool) const;
template <>
failure_value LarcCriteria<3>::evaluate(const material_terms&, const orvo::linalg::Vector6&,
                                        const orvo::linalg::Vector6&, bool) const;

extern template class LarcCriteria<2>;
extern template class LarcCriteria<3>;

/// Resets `criteria` to the state a default-constructed record has: strain
/// limits over `OrthotropicMaterial::strain_limit_names__`, one constant 0
/// each, no failure mode, every weight 1. Returns `criteria`.
template <int Dim>
LarcCriteria<Dim>& init_global_strain_limits(LarcCriteria<Dim>& criteria);

}  // namespace tamrel::csm
