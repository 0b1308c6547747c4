/*
 * Holds the settings and up-to-date flags of everything that occupies a numbered place in the
 * laminate. A common base keeps the global ply number, the flag that tells whether that number is
 * current, and the active state; the concrete classes add their own settings and flags on top.
 * Setters hand the new value to `detail::store` together with the object, except for the active
 * state, which goes through the named-entity base and reports the change itself. Almost nothing is
 * calculated here: the classes carry state, and only the interface layer derives a value, its rank
 * among the analysis plies, from the shared number.
 */
#pragma once
/// Entities that take a place in the laminate sequence: modeling plies,
/// interface layers and butt-joint sequences.

#include <cstdint>
#include <string>

#include "orvo/linalg/vector.hpp"
#include "tamrel/csm/entity_property.hpp"
#include "tamrel/csm/type_set.hpp"
#include "tamrel/src/named_entity.hpp"

namespace tamrel::csm {

// The named-entity base is instantiated once, with this class, and the concrete entities inherit
// through it. Code holding a `SequenceEntity` can therefore read the number and active state
// without knowing the concrete kind.
class SequenceEntity : public tamrel::NamedEntity<entity_base, SequenceEntity> {
public:
  explicit SequenceEntity(const std::string& name)
      : tamrel::NamedEntity<entity_base, SequenceEntity>(name, "", true) {}

  // Accepts several ids, so this class has no single `type()` as its subclasses do. The ids are
  // literals: a renumbering in `entity_base` has to be repeated here by hand.
  static constexpr bool is(entity_base::id_type id) { return id == 31 || id == 34 || id == 36; }
  static entity_type_set types();

  bool active() const { return get_active(); }
  void active(bool v) {
    // The change is reported even when `v` equals the present state, unlike
    // `SamplingPoint::active`, which returns early.
    set_active(v);
    status_changed(true);
  }
  /// Global ply number: position of the entity in the laminate sequence.
  std::uint32_t ply_nr() const { return ply_nr_; }
  void ply_nr(std::uint32_t v) { detail::store(*this, ply_nr_, v); }
  bool sequence_number_uptodate() const { return sequence_number_uptodate_; }
  void sequence_number_uptodate(bool v) { detail::store(*this, sequence_number_uptodate_, v); }

private:
  std::uint32_t ply_nr_ = 0;
  bool sequence_number_uptodate_ = false;
};

// Each subclass redeclares the static `is`, hiding the inherited one: `ModelingPly::is` accepts
// one id, while `SequenceEntity::is` accepts the whole group. Which test runs depends on the class
// named in the call.
class ModelingPly : public SequenceEntity {
public:
  explicit ModelingPly(const std::string& name = "ModelingPly.1") : SequenceEntity(name) {}
  static constexpr entity_base::id_type type() { return entity_base::MODELING_PLY; }
  static constexpr bool is(entity_base::id_type id) { return id == entity_base::MODELING_PLY; }

  /// Degrees.
  double ply_angle() const { return ply_angle_; }
  // Passes on only its own field. No setter body of a setting in this class names an up-to-date
  // flag, unlike `Sensor::sensor_type`, which clears its flag on a change.
  void ply_angle(double v) { detail::store(*this, ply_angle_, v); }
  std::uint32_t number_of_layers() const { return number_of_layers_; }
  void number_of_layers(std::uint32_t v) { detail::store(*this, number_of_layers_, v); }
  double thickness() const { return thickness_; }
  void thickness(double v) { detail::store(*this, thickness_, v); }
  bool const_thickness() const { return const_thickness_; }
  void const_thickness(bool v) { detail::store(*this, const_thickness_, v); }
  entity_base::draping_type draping() const { return draping_; }
  void draping(entity_base::draping_type v) { detail::store(*this, draping_, v); }
  short draping_int() const { return static_cast<short>(draping_); }
  // Goes through the typed setter, so both forms store the same way. The cast checks nothing; the
  // caller must pass the number of an existing enumerator.
  void draping_int(short v) { draping(static_cast<entity_base::draping_type>(v)); }
  entity_base::thickness_definition_enum thickness_definition() const { return thickness_definition_; }
  void thickness_definition(entity_base::thickness_definition_enum v) {
    detail::store(*this, thickness_definition_, v);
  }
  short thickness_definition_int() const { return static_cast<short>(thickness_definition_); }
  // Unchecked like `draping_int`: the number must belong to an enumerator.
  void thickness_definition_int(short v) {
    thickness_definition(static_cast<entity_base::thickness_definition_enum>(v));
  }
  bool draping_thickness_correction() const { return draping_thickness_correction_; }
  void draping_thickness_correction(bool v) { detail::store(*this, draping_thickness_correction_, v); }
  orvo::linalg::Vector3 seed_point() const { return seed_point_; }
  void seed_point(const orvo::linalg::Vector3& v) { detail::store(*this, seed_point_, v); }
  orvo::linalg::Vector3 draping_direction() const { return draping_direction_; }
  void draping_direction(const orvo::linalg::Vector3& v) { detail::store(*this, draping_direction_, v); }
  bool auto_draping_direction() const { return auto_draping_direction_; }
  void auto_draping_direction(bool v) { detail::store(*this, auto_draping_direction_, v); }
  double draping_mesh_size() const { return draping_mesh_size_; }
  void draping_mesh_size(double v) { detail::store(*this, draping_mesh_size_, v); }

  // The five flags of this class are independent: setting one leaves the others as they are, so a
  // caller that invalidates several stages must clear each. They are written through
  // `detail::store`, not plainly as in `Sensor`.
  bool modeling_ply_uptodate() const { return modeling_ply_uptodate_; }
  void modeling_ply_uptodate(bool v) { detail::store(*this, modeling_ply_uptodate_, v); }
  bool draping_uptodate() const { return draping_uptodate_; }
  void draping_uptodate(bool v) { detail::store(*this, draping_uptodate_, v); }
  bool draping_calculation_uptodate() const { return draping_calculation_uptodate_; }
  void draping_calculation_uptodate(bool v) { detail::store(*this, draping_calculation_uptodate_, v); }
  bool production_plies_uptodate() const { return production_plies_uptodate_; }
  void production_plies_uptodate(bool v) { detail::store(*this, production_plies_uptodate_, v); }
  bool sensors_uptodate() const { return sensors_uptodate_; }
  void sensors_uptodate(bool v) { detail::store(*this, sensors_uptodate_, v); }

private:
  // A new ply has one layer at 0 degrees, with zero thickness and no draping.
  double ply_angle_ = 0.0;
  std::uint32_t number_of_layers_ = 1;
  double thickness_ = 0.0;
  bool const_thickness_ = false;
  entity_base::draping_type draping_ = entity_base::NO_DRAPING;
  entity_base::thickness_definition_enum thickness_definition_ = entity_base::NOMINAL;
  bool draping_thickness_correction_ = false;
  orvo::linalg::Vector3 seed_point_ = orvo::linalg::Vector3::Zero();
  // Holds a nonzero direction from the start, even though the automatic choice below is on by
  // default.
  orvo::linalg::Vector3 draping_direction_ = orvo::linalg::Vector3::UnitX();
  bool auto_draping_direction_ = true;
  double draping_mesh_size_ = 0.0;
  // The flags start false, so a new ply counts as out of date until an update sets them.
  bool modeling_ply_uptodate_ = false;
  bool draping_uptodate_ = false;
  bool draping_calculation_uptodate_ = false;
  bool production_plies_uptodate_ = false;
  bool sensors_uptodate_ = false;
};

// The rank is worked out from `ply_nr` at each call and never stored, so it follows a renumbering
// at once. For example, `ply_nr` 3 gives 3000000000000, and the initial 0 gives 0. The 64-bit
// product holds up to `ply_nr` 18446744; larger numbers wrap around.
class InterfaceLayer : public SequenceEntity {
public:
  explicit InterfaceLayer(const std::string& name = "InterfaceLayer") : SequenceEntity(name) {}
  static constexpr entity_base::id_type type() { return entity_base::INTERFACE_LAYER; }
  static constexpr bool is(entity_base::id_type id) { return id == entity_base::INTERFACE_LAYER; }

  /// The layer ranks in the analysis-ply numbering at ply_nr * 10^12, below
  /// every analysis ply of the next modeling ply.
  std::uint64_t ap_ply_nr() const { return std::uint64_t(ply_nr()) * 1000000000000ull; }
  bool interface_layer_uptodate() const { return interface_layer_uptodate_; }
  void interface_layer_uptodate(bool v) { detail::store(*this, interface_layer_uptodate_, v); }

private:
  bool interface_layer_uptodate_ = false;
};

// Adds only its own flag; its place in the laminate is the inherited `ply_nr`, whose currency is
// tracked separately by `sequence_number_uptodate`.
class ButtJointSequence : public SequenceEntity {
public:
  explicit ButtJointSequence(const std::string& name = "ButtJointSequence") : SequenceEntity(name) {}
  static constexpr entity_base::id_type type() { return entity_base::BUTT_JOINT_SEQUENCE; }
  static constexpr bool is(entity_base::id_type id) {
    return id == entity_base::BUTT_JOINT_SEQUENCE;
  }
  bool butt_joint_sequence_uptodate() const { return butt_joint_sequence_uptodate_; }
  void butt_joint_sequence_uptodate(bool v) { detail::store(*this, butt_joint_sequence_uptodate_, v); }

private:
  bool butt_joint_sequence_uptodate_ = false;
};

}  // namespace tamrel::csm
