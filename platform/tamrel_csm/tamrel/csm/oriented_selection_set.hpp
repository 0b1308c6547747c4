/*
 * Keeps the settings that orient a set of layered shells, together with flags that tell which
 * derived results are current. The orientation inputs come from the constructor, while the draping
 * inputs start from member defaults. Setters write through detail::store, handing it the object as
 * well as the field, except the active switch, which uses the named-entity base. The class never
 * raises a flag itself: callers do so through the setters, and status() condenses four of the
 * flags into one answer.
 */
#pragma once
/// Oriented selection set: elements with a consistent orientation and a
/// reference direction from rosettes or a table, optionally draped.

#include <string>

#include "orvo/linalg/vector.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/entity_property.hpp"
#include "tamrel/src/named_entity.hpp"

namespace tamrel::csm {

class OrientedSelectionSet : public tamrel::NamedEntity<entity_base, OrientedSelectionSet> {
public:
  using Vector3 = orvo::linalg::Vector3;
  /// How an element chooses among several rosettes.
  enum rosette_selection_method_enum : int {
    // The numbers are part of the interface, because rosette_selection_method_int() passes them as
    // plain integers; renumbering changes the meaning of values held elsewhere. Each superposed
    // method is its plain counterpart plus 3, for example maximum_angle 1 and
    // maximum_angle_superposed 4.
    minimum_angle = 0,
    maximum_angle = 1,
    minimum_distance = 2,
    minimum_angle_superposed = 3,
    maximum_angle_superposed = 4,
    minimum_distance_superposed = 5,
    kelvo_classic = 6,
    tabular_values = 7
  };

  // The direction is kept exactly as passed, without normalising it here.
  explicit OrientedSelectionSet(const std::string& name = "OrientedSelectionSet",
                                const Vector3& orientation_point = Vector3::Zero(),
                                const Vector3& orientation_direction = Vector3::UnitZ(),
                                rosette_selection_method_enum method = minimum_angle)
      : tamrel::NamedEntity<entity_base, OrientedSelectionSet>(name, "", true),
        orientation_point_(orientation_point),
        orientation_direction_(orientation_direction),
        rosette_selection_method_(method) {}
  static constexpr entity_base::id_type type() { return entity_base::ORIENTED_SELECTION_SET; }
  static constexpr bool is(entity_base::id_type id) {
    return id == entity_base::ORIENTED_SELECTION_SET;
  }
  /// The element types a set may hold: the layered shells.
  static entity_type_set element_types() { return LayeredShell::types(); }

  bool active() const { return get_active(); }
  // The new state is stored before status_changed is called, so anything reacting to that call
  // already reads it. The call is made even when `v` equals the current state.
  void active(bool v) {
    set_active(v);
    status_changed(true);
  }
  Vector3 orientation_point() const { return orientation_point_; }
  void orientation_point(const Vector3& v) { detail::store(*this, orientation_point_, v); }
  Vector3 orientation_direction() const { return orientation_direction_; }
  void orientation_direction(const Vector3& v) { detail::store(*this, orientation_direction_, v); }
  rosette_selection_method_enum rosette_selection_method() const { return rosette_selection_method_; }
  void rosette_selection_method(rosette_selection_method_enum v) {
    detail::store(*this, rosette_selection_method_, v);
  }
  short rosette_selection_method_int() const { return static_cast<short>(rosette_selection_method_); }
  // Goes through the enum setter, so both forms share one way of storing. The enum has int as its
  // fixed underlying type, so the cast is defined for every short, but only 0 to 7 match a method.
  void rosette_selection_method_int(short v) {
    rosette_selection_method(static_cast<rosette_selection_method_enum>(v));
  }
  /// Draping switched on for the set.
  bool draping() const { return draping_; }
  void draping(bool v) { detail::store(*this, draping_, v); }
  double draping_mesh_size() const { return draping_mesh_size_; }
  void draping_mesh_size(double v) { detail::store(*this, draping_mesh_size_, v); }
  bool auto_draping_direction() const { return auto_draping_direction_; }
  void auto_draping_direction(bool v) { detail::store(*this, auto_draping_direction_, v); }
  Vector3 draping_direction() const { return draping_direction_; }
  void draping_direction(const Vector3& v) { detail::store(*this, draping_direction_, v); }
  Vector3 seed_point() const { return seed_point_; }
  void seed_point(const Vector3& v) { detail::store(*this, seed_point_, v); }

  bool elements_uptodate() const { return elements_uptodate_; }
  void elements_uptodate(bool v) { detail::store(*this, elements_uptodate_, v); }
  bool orientations_uptodate() const { return orientations_uptodate_; }
  void orientations_uptodate(bool v) { detail::store(*this, orientations_uptodate_, v); }
  bool draping_uptodate() const { return draping_uptodate_; }
  void draping_uptodate(bool v) { detail::store(*this, draping_uptodate_, v); }
  bool local_element_ref_angles_uptodate() const { return local_element_ref_angles_uptodate_; }
  void local_element_ref_angles_uptodate(bool v) {
    detail::store(*this, local_element_ref_angles_uptodate_, v);
  }
  bool sensors_uptodate() const { return sensors_uptodate_; }
  void sensors_uptodate(bool v) { detail::store(*this, sensors_uptodate_, v); }

  /// 1 when elements, orientations, draping and local reference angles are
  /// all up to date, otherwise 2.
  entity_base::status_type status() const {
    // The sensor flag is left out, so outdated sensors alone still give UPTODATE. The draping flag
    // counts even when draping_ is off, so a set without draping needs it raised too.
    return elements_uptodate_ && orientations_uptodate_ && draping_uptodate_ &&
                   local_element_ref_angles_uptodate_
               ? entity_base::UPTODATE
               : entity_base::NOT_UPTODATE;
  }

private:
  // These three have no default here; the constructor's initialiser list sets them, in this order.
  Vector3 orientation_point_;
  Vector3 orientation_direction_;
  rosette_selection_method_enum rosette_selection_method_;
  bool draping_ = false;
  double draping_mesh_size_ = 0.0;
  bool auto_draping_direction_ = true;
  Vector3 draping_direction_ = Vector3::UnitX();
  Vector3 seed_point_ = Vector3::Zero();
  // All flags start lowered, so a new set reports NOT_UPTODATE until the four that status() reads
  // have been raised.
  bool elements_uptodate_ = false;
  bool orientations_uptodate_ = false;
  bool draping_uptodate_ = false;
  bool local_element_ref_angles_uptodate_ = false;
  bool sensors_uptodate_ = false;
};

}  // namespace tamrel::csm
