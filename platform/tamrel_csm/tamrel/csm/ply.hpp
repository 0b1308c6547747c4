#pragma once
/// Derived plies: a production ply per layer of a modeling ply, an analysis
/// ply per fabric layer of a production ply.
///
/// Ply numbers nest by decimal blocks: a production ply is its modeling
/// ply's number * 10^6 + layer index, an analysis ply its production ply's
/// number * 10^6 + fabric layer. So ap / 10^6 is the production ply and
/// ap / 10^12 the modeling ply, and numbers grow through the laminate.

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>

#include "orvo/linalg/vector.hpp"
#include "tamrel/csm/entity_base.hpp"
#include "tamrel/csm/entity_property.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/src/named_entity.hpp"

namespace tamrel::csm {

inline constexpr std::uint64_t ply_number_block = 1000000;

class ProductionPly : public tamrel::NamedEntity<entity_base, ProductionPly> {
public:
  explicit ProductionPly(const std::string& name = "ProductionPly")
      : tamrel::NamedEntity<entity_base, ProductionPly>(name, "", true) {}
  static constexpr entity_base::id_type type() { return entity_base::PRODUCTION_PLY; }
  static constexpr bool is(entity_base::id_type id) { return id == type(); }

  bool active() const { return get_active(); }
  void active(bool v) {
    set_active(v);
    status_changed(true);
  }
  double thickness() const { return thickness_; }
  void thickness(double v) { detail::store(*this, thickness_, v); }
  /// Degrees.
  double angle() const { return angle_; }
  void angle(double v) { detail::store(*this, angle_, v); }
  std::uint64_t pp_ply_nr() const { return pp_ply_nr_; }
  void pp_ply_nr(std::uint64_t v) { detail::store(*this, pp_ply_nr_, v); }
  /// Sets ply_nr * 10^6 + k. Throws `orvo::assertion_error` for k >= 10^6.
  void pp_ply_nr(std::uint32_t ply_nr, std::uint32_t k);
  bool const_thickness() const { return const_thickness_; }
  void const_thickness(bool v) { detail::store(*this, const_thickness_, v); }
  entity_base::draping_type draping() const { return draping_; }
  void draping(entity_base::draping_type v) { detail::store(*this, draping_, v); }
  short draping_int() const { return static_cast<short>(draping_); }
  void draping_int(short v) { draping(static_cast<entity_base::draping_type>(v)); }

  bool production_ply_uptodate() const { return production_ply_uptodate_; }
  void production_ply_uptodate(bool v) { detail::store(*this, production_ply_uptodate_, v); }
  bool draping_uptodate() const { return draping_uptodate_; }
  void draping_uptodate(bool v) { detail::store(*this, draping_uptodate_, v); }
  bool sensors_uptodate() const { return sensors_uptodate_; }
  void sensors_uptodate(bool v) { detail::store(*this, sensors_uptodate_, v); }

private:
  double thickness_ = 0.0;
  double angle_ = 0.0;
  std::uint64_t pp_ply_nr_ = 0;
  bool const_thickness_ = false;
  entity_base::draping_type draping_ = entity_base::NO_DRAPING;
  bool production_ply_uptodate_ = false;
  bool draping_uptodate_ = false;
  bool sensors_uptodate_ = false;
};

/// Its three up-to-date flags are plain: setting them does not mark the ply
/// as changed, since the update rewrites them for every ply it touches.
class AnalysisPly : public tamrel::NamedEntity<entity_base, AnalysisPly> {
public:
  explicit AnalysisPly(const std::string& name = "AnalysisPly")
      : tamrel::NamedEntity<entity_base, AnalysisPly>(name, "", true) {}
  static constexpr entity_base::id_type type() { return entity_base::ANALYSIS_PLY; }
  static constexpr bool is(entity_base::id_type id) { return id == type(); }

  bool active() const { return get_active(); }
  void active(bool v) {
    set_active(v);
    status_changed(true);
  }
  /// Degrees.
  double angle() const { return angle_; }
  void angle(double v) { detail::store(*this, angle_, v); }
  double thickness() const { return thickness_; }
  void thickness(double v) { detail::store(*this, thickness_, v); }
  /// Integration points through the ply's thickness.
  std::uint32_t num_ips() const { return num_ips_; }
  void num_ips(std::uint32_t v) { detail::store(*this, num_ips_, v); }
  std::uint32_t obj_index() const { return obj_index_; }
  void obj_index(std::uint32_t v) { detail::store(*this, obj_index_, v); }
  /// 0 while the ply has no number.
  std::uint64_t ap_ply_nr() const { return ap_ply_nr_; }
  void ap_ply_nr(std::uint64_t v) { detail::store(*this, ap_ply_nr_, v); }
  /// Sets pp * 10^6 + d. Throws `orvo::assertion_error` unless 1 <= d < 10^6.
  void ap_ply_nr(std::uint64_t pp_ply_nr, std::uint32_t d);
  bool const_thickness() const { return const_thickness_; }
  void const_thickness(bool v) { detail::store(*this, const_thickness_, v); }
  bool active_in_post_mode() const { return active_in_post_mode_; }
  void active_in_post_mode(bool v) { detail::store(*this, active_in_post_mode_, v); }

  bool analysis_ply_uptodate() const { return analysis_ply_uptodate_; }
  void analysis_ply_uptodate(bool v) { analysis_ply_uptodate_ = v; }
  bool draping_uptodate() const { return draping_uptodate_; }
  void draping_uptodate(bool v) { draping_uptodate_ = v; }
  bool sensors_uptodate() const { return sensors_uptodate_; }
  void sensors_uptodate(bool v) { sensors_uptodate_ = v; }

  /// Shared with the graph's material vertex; empty until assigned. Returned
  /// by reference so that readers in point loops cost no count traffic; copy
  /// it to keep the material beyond the ply or past a later assignment.
  const boost::shared_ptr<OrthotropicMaterial>& material() const { return material_; }
  void material(const boost::shared_ptr<OrthotropicMaterial>& v) { detail::store(*this, material_, v); }
  /// The material is a core; false without a material.
  bool is_core() const { return material_ && material_->is_core(); }

  /// Reduced in-plane stiffness of the ply's material, rows and columns
  /// (xx, yy, xy) with engineering shear, in axes whose x-axis the fibre
  /// makes the angle `angle` (radians, counter-clockwise) with. Reads E1, E2, G12 and nu12 of the engineering constants at
  /// their defaults; an isotropic material takes E2 = E1 and G12 = E1 / (2 (1 + nu12)).
  /// Throws `orvo::runtime_error` naming the ply without a material or
  /// without active engineering constants.
  orvo::linalg::Matrix3 eval_material_stiffness_matrix(double angle) const;
  /// The plane-stress stiffness in the ply axes, what the matrix above is
  /// turned from; same errors. `rotate_stiffness` turns it by `angle`
  /// exactly as `eval_material_stiffness_matrix` does, so that a caller
  /// turning one ply to many angles reads the material once.
  struct reduced_stiffness {
    double Q11, Q22, Q12, Q66;
  };
  reduced_stiffness eval_reduced_stiffness() const;
  static orvo::linalg::Matrix3 rotate_stiffness(const reduced_stiffness& q, double angle);
  /// Adds the ply's share between `z_bottom` and `z_top` to the laminate's
  /// coupling matrix `B` and extensional matrix `A`, and returns its
  /// bending share; `angle` in radians as above.
  orvo::linalg::Matrix3 eval_a_b_and_d_stiffness_matrix(orvo::linalg::Matrix3& B,
                                                        orvo::linalg::Matrix3& A, double angle,
                                                        double z_bottom, double z_top) const;

private:
  double angle_ = 0.0;
  double thickness_ = 0.0;
  std::uint32_t num_ips_ = 3;
  std::uint32_t obj_index_ = 0;
  std::uint64_t ap_ply_nr_ = 0;
  bool const_thickness_ = false;
  bool active_in_post_mode_ = true;
  bool analysis_ply_uptodate_ = false;
  bool draping_uptodate_ = false;
  bool sensors_uptodate_ = false;
  boost::shared_ptr<OrthotropicMaterial> material_;
};

}  // namespace tamrel::csm
