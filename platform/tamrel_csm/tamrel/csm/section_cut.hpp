#pragma once
/// Section cut: a plane (or surface) through the laminate along which plies
/// are measured.

#include <string>

#include "orvo/linalg/vector.hpp"
#include "tamrel/csm/entity_base.hpp"
#include "tamrel/csm/entity_property.hpp"
#include "tamrel/src/named_entity.hpp"

namespace tamrel::csm {

class SectionCut : public tamrel::NamedEntity<entity_base, SectionCut> {
public:
  using Vector3 = orvo::linalg::Vector3;
  /// 0 cuts with the plane itself; the others extrude the cut surface.
  enum extrusion_method_enum {
    wire_frame = 0,
    surface_normal = 1,
    surface_sweep_based = 2,
    analysis_ply_wise = 3
  };

  explicit SectionCut(const std::string& name = "SectionCut")
      : tamrel::NamedEntity<entity_base, SectionCut>(name, "", true) {}
  static constexpr entity_base::id_type type() { return entity_base::SECTION_CUT; }
  static constexpr bool is(entity_base::id_type id) { return id == type(); }

  bool active() const { return get_active(); }
  void active(bool v) {
    set_active(v);
    status_changed(true);
  }
  Vector3 origin() const { return origin_; }
  void origin(const Vector3& v) { detail::store(*this, origin_, v); }
  Vector3 normal() const { return normal_; }
  void normal(const Vector3& v) { detail::store(*this, normal_, v); }
  /// Direction from which the in-plane axes are derived.
  Vector3 in_plane_reference_direction() const { return reference_; }
  void in_plane_reference_direction(const Vector3& v) { detail::store(*this, reference_, v); }
  extrusion_method_enum extrusion_method() const { return extrusion_method_; }
  void extrusion_method(extrusion_method_enum v) { detail::store(*this, extrusion_method_, v); }
  short extrusion_method_int() const { return static_cast<short>(extrusion_method_); }
  void extrusion_method_int(short v) { extrusion_method(static_cast<extrusion_method_enum>(v)); }

  bool section_cut_uptodate() const { return section_cut_uptodate_; }
  void section_cut_uptodate(bool v) { detail::store(*this, section_cut_uptodate_, v); }
  bool directions_uptodate() const { return directions_uptodate_; }
  void directions_uptodate(bool v) { detail::store(*this, directions_uptodate_, v); }
  bool measures_uptodate() const { return measures_uptodate_; }
  void measures_uptodate(bool v) { detail::store(*this, measures_uptodate_, v); }

  /// In-plane axes of the cut, valid after `update_directions`.
  Vector3 x_direction() const { return x_direction_; }
  Vector3 y_direction() const { return y_direction_; }

  /// Drops the derived axes and measures; the cut is out of date afterwards.
  void reset();
  /// Derives the in-plane axes: x is the reference direction projected into
  /// the plane, y = n x x. Throws `orvo::runtime_error` naming the cut when
  /// the normal is zero or the reference direction is parallel to it.
  void update_directions();

private:
  Vector3 origin_ = Vector3::Zero();
  Vector3 normal_ = Vector3::UnitZ();
  Vector3 reference_ = Vector3::UnitX();
  extrusion_method_enum extrusion_method_ = wire_frame;
  bool section_cut_uptodate_ = false;
  bool directions_uptodate_ = false;
  bool measures_uptodate_ = false;
  Vector3 x_direction_ = Vector3::Zero();
  Vector3 y_direction_ = Vector3::Zero();
};

}  // namespace tamrel::csm
