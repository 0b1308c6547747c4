#pragma once
/// Rosette: a local coordinate system whose first axis gives elements their
/// reference direction.

#include <string>
#include <utility>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "tamrel/csm/entity_base.hpp"
#include "tamrel/csm/entity_property.hpp"
#include "tamrel/src/named_entity.hpp"

namespace tamrel::csm {

class Rosette : public tamrel::NamedEntity<entity_base, Rosette> {
public:
  using Vector3 = orvo::linalg::Vector3;
  enum rosette_type_enum : int { parallel = 0, radial = 1, cylindrical = 2, spherical = 3, edge_wise = 4 };

  explicit Rosette(const std::string& name = "Rosette")
      : tamrel::NamedEntity<entity_base, Rosette>(name, "", true) {}
  static constexpr entity_base::id_type type() { return entity_base::ROSETTE; }
  static constexpr bool is(entity_base::id_type id) { return id == type(); }

  bool active() const { return get_active(); }
  void active(bool v) {
    set_active(v);
    status_changed(true);
  }
  bool locked() const { return locked_; }
  void locked(bool v) { detail::store(*this, locked_, v); }
  Vector3 dir1() const { return dir1_; }
  void dir1(const Vector3& v) { detail::store(*this, dir1_, v); }
  Vector3 dir2() const { return dir2_; }
  void dir2(const Vector3& v) { detail::store(*this, dir2_, v); }
  Vector3 origin() const { return origin_; }
  void origin(const Vector3& v) { detail::store(*this, origin_, v); }
  rosette_type_enum rosette_type() const { return rosette_type_; }
  void rosette_type(rosette_type_enum v) { detail::store(*this, rosette_type_, v); }
  short rosette_type_int() const { return static_cast<short>(rosette_type_); }
  void rosette_type_int(short v) { rosette_type(static_cast<rosette_type_enum>(v)); }
  bool rosette_uptodate() const { return rosette_uptodate_; }
  void rosette_uptodate(bool v) { detail::store(*this, rosette_uptodate_, v); }

  /// Raises `orvo::runtime_error` naming the rosette when `dir1` or `dir2`
  /// is zero or the two are parallel: |dir1 x dir2| <= 1e-12 |dir1| |dir2|.
  void direction_check() const;

  /// (midpoint, unit direction) of each segment of an edge-wise rosette's
  /// edge set, in segment order.
  using EdgeOrientations = std::vector<std::pair<Vector3, Vector3>>;
  const EdgeOrientations& edge_orientations() const { return edge_orientations_; }
  void edge_orientations(const EdgeOrientations& v) { detail::store(*this, edge_orientations_, v); }

  /// The unit normal of the system: dir1 x dir2, normalised.
  Vector3 dir3() const;
  /// Rows: unit dir1, dir3 x unit dir1, dir3 (orthonormal whatever the
  /// angle between dir1 and dir2).
  orvo::linalg::Matrix3 rot_mat() const;
  /// The system's first axis as seen from `point`, turned by `angle`
  /// degrees about the local normal (`transverse`: 90 degrees more).
  /// Plain: row 0 of `rot_mat`. Radial: from the origin outwards in the
  /// plane normal to dir3. Cylindrical: circumferential about the dir3 axis
  /// through the origin. Spherical: along the meridian towards dir3.
  /// Edge-wise: the direction of the segment whose midpoint is nearest.
  /// Where the point leaves the direction undefined (on the axis, at the
  /// centre, no segments) the plain axis is used.
  Vector3 local_direction(const Vector3& point, double angle = 0.0, bool transverse = false) const;
  /// A second axis at `point`, perpendicular to the first: plain: row 1 of
  /// `rot_mat`; radial, cylindrical, spherical: the perpendicular in the
  /// same plane; edge-wise: dir3 x the segment direction.
  Vector3 alt_local_direction(const Vector3& point, double angle = 0.0) const;
  /// The origin the point measures its distance from: `origin`, or for an
  /// edge-wise rosette the nearest segment midpoint.
  Vector3 ref_origin(const Vector3& point) const;

private:
  bool locked_ = false;
  Vector3 dir1_ = Vector3::UnitX();
  Vector3 dir2_ = Vector3::UnitY();
  Vector3 origin_ = Vector3::Zero();
  rosette_type_enum rosette_type_ = parallel;
  bool rosette_uptodate_ = false;
  EdgeOrientations edge_orientations_;
};

}  // namespace tamrel::csm
