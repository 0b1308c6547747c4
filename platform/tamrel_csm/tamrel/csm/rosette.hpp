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
