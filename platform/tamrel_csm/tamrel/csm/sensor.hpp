#pragma once
/// Sensors (measures of a model region) and sampling points (laminate probes).

#include <array>
#include <map>
#include <string>

#include "orvo/linalg/vector.hpp"
#include "tamrel/csm/entity_base.hpp"
#include "tamrel/csm/entity_property.hpp"
#include "tamrel/src/named_entity.hpp"

namespace tamrel::csm {

/// Its up-to-date flag is plain: the update clears and sets it on every
/// sensor it visits without marking the sensor as changed.
class Sensor : public tamrel::NamedEntity<entity_base, Sensor> {
public:
  enum sensor_type_enum : int { by_area = 0, by_material = 1, by_plies = 2, by_solid_models = 3 };
  /// Named measure values of the sensor's last update.
  using measure_map = std::map<std::string, double>;

  explicit Sensor(const std::string& name = "Sensor", sensor_type_enum type = by_area)
      : tamrel::NamedEntity<entity_base, Sensor>(name, "", true), sensor_type_(type) {}
  static constexpr entity_base::id_type type() { return entity_base::SENSOR; }
  static constexpr bool is(entity_base::id_type id) { return id == type(); }

  bool active() const { return get_active(); }
  void active(bool v) {
    set_active(v);
    status_changed(true);
  }
  bool locked() const { return locked_; }
  void locked(bool v) { detail::store(*this, locked_, v); }
  /// A changed kind invalidates the measures of the last update.
  sensor_type_enum sensor_type() const { return sensor_type_; }
  void sensor_type(sensor_type_enum v) {
    if (v != sensor_type_) sensor_uptodate_ = false;
    detail::store(*this, sensor_type_, v);
  }
  short sensor_type_int() const { return static_cast<short>(sensor_type_); }
  void sensor_type_int(short v) { sensor_type(static_cast<sensor_type_enum>(v)); }
  bool sensor_uptodate() const { return sensor_uptodate_; }
  void sensor_uptodate(bool v) { sensor_uptodate_ = v; }
  const measure_map& measures() const { return measures_; }
  void measures(const measure_map& v) { measures_ = v; }
  /// Plain like the up-to-date flag: the measures changed since the model
  /// last read them.
  bool measures_changed() const { return measures_changed_; }
  void measures_changed(bool v) { measures_changed_ = v; }

private:
  measure_map measures_;
  sensor_type_enum sensor_type_ = by_area;
  bool sensor_uptodate_ = false;
  bool measures_changed_ = false;
  bool locked_ = false;
};

class SamplingPoint : public tamrel::NamedEntity<entity_base, SamplingPoint> {
public:
  using Vector3 = orvo::linalg::Vector3;
  /// Rows are axes: the reference direction, the second axis, the normal.
  using csys_type = std::array<std::array<double, 3>, 3>;
  /// A point of its own is made from its name alone: at the origin, looking
  /// along +z, with no frame until the update places it. It starts out of
  /// date either way.
  explicit SamplingPoint(const std::string& name = "SamplingPoint", const Vector3& point = Vector3::Zero(),
                         const Vector3& direction = Vector3::UnitZ(), const csys_type& ref_csys = {},
                         bool use_default_reference_direction = true, bool offset_is_middle = true,
                         bool consider_coupling_effect = true)
      : tamrel::NamedEntity<entity_base, SamplingPoint>(name, "", true),
        use_default_reference_direction_(use_default_reference_direction),
        offset_is_middle_(offset_is_middle),
        consider_coupling_effect_(consider_coupling_effect),
        sampling_point_(point),
        sampling_direction_(direction),
        ref_csys_(ref_csys) {}
  static constexpr entity_base::id_type type() { return entity_base::SAMPLING_POINT; }
  static constexpr bool is(entity_base::id_type id) { return id == type(); }

  /// The setters of the probe's place and orientation (and a changed active
  /// flag) mark it changed and out of date; the other flags only store.
  bool active() const { return get_active(); }
  void active(bool v) {
    if (v == get_active()) return;
    set_active(v);
    invalidate();
  }
  bool locked() const { return locked_; }
  void locked(bool v) { locked_ = v; }
  bool use_default_reference_direction() const { return use_default_reference_direction_; }
  void use_default_reference_direction(bool v) {
    use_default_reference_direction_ = v;
    invalidate();
  }
  bool offset_is_middle() const { return offset_is_middle_; }
  void offset_is_middle(bool v) { offset_is_middle_ = v; }
  bool consider_coupling_effect() const { return consider_coupling_effect_; }
  void consider_coupling_effect(bool v) { consider_coupling_effect_ = v; }
  Vector3 sampling_point() const { return sampling_point_; }
  void sampling_point(const Vector3& v) {
    sampling_point_ = v;
    invalidate();
  }
  Vector3 sampling_direction() const { return sampling_direction_; }
  void sampling_direction(const Vector3& v) {
    sampling_direction_ = v;
    invalidate();
  }
  /// Rows are the axes of the probe's coordinate system, set by the update.
  const csys_type& ref_csys() const { return ref_csys_; }
  void ref_csys(const csys_type& v) { ref_csys_ = v; }
  /// Row 0 of `ref_csys`.
  Vector3 reference_direction() const { return Vector3(ref_csys_[0][0], ref_csys_[0][1], ref_csys_[0][2]); }
  bool sampling_point_uptodate() const { return sampling_point_uptodate_; }
  void sampling_point_uptodate(bool v) { detail::store(*this, sampling_point_uptodate_, v); }

private:
  void invalidate() {
    status_changed(true);
    sampling_point_uptodate_ = false;
  }

  bool sampling_point_uptodate_ = false;
  bool use_default_reference_direction_ = true;
  bool offset_is_middle_ = true;
  bool consider_coupling_effect_ = true;
  Vector3 sampling_point_ = Vector3::Zero();
  Vector3 sampling_direction_ = Vector3::UnitZ();
  csys_type ref_csys_{};
  bool locked_ = false;
};

}  // namespace tamrel::csm
