#pragma once
/// Sensors (measures of a model region) and sampling points (laminate probes).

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
  enum sensor_type_enum { by_area = 0, by_material = 1, by_plies = 2, by_solid_models = 3 };

  explicit Sensor(const std::string& name = "Sensor")
      : tamrel::NamedEntity<entity_base, Sensor>(name, "", true) {}
  static constexpr entity_base::id_type type() { return entity_base::SENSOR; }
  static constexpr bool is(entity_base::id_type id) { return id == type(); }

  bool active() const { return get_active(); }
  void active(bool v) {
    set_active(v);
    status_changed(true);
  }
  sensor_type_enum sensor_type() const { return sensor_type_; }
  void sensor_type(sensor_type_enum v) { detail::store(*this, sensor_type_, v); }
  short sensor_type_int() const { return static_cast<short>(sensor_type_); }
  void sensor_type_int(short v) { sensor_type(static_cast<sensor_type_enum>(v)); }
  bool sensor_uptodate() const { return sensor_uptodate_; }
  void sensor_uptodate(bool v) { sensor_uptodate_ = v; }

private:
  sensor_type_enum sensor_type_ = by_area;
  bool sensor_uptodate_ = false;
};

class SamplingPoint : public tamrel::NamedEntity<entity_base, SamplingPoint> {
public:
  using Vector3 = orvo::linalg::Vector3;
  explicit SamplingPoint(const std::string& name = "SamplingPoint")
      : tamrel::NamedEntity<entity_base, SamplingPoint>(name, "", true) {}
  static constexpr entity_base::id_type type() { return entity_base::SAMPLING_POINT; }
  static constexpr bool is(entity_base::id_type id) { return id == type(); }

  bool active() const { return get_active(); }
  void active(bool v) {
    set_active(v);
    status_changed(true);
  }
  Vector3 point() const { return point_; }
  void point(const Vector3& v) { detail::store(*this, point_, v); }
  Vector3 direction() const { return direction_; }
  void direction(const Vector3& v) { detail::store(*this, direction_, v); }
  bool sampling_point_uptodate() const { return sampling_point_uptodate_; }
  void sampling_point_uptodate(bool v) { detail::store(*this, sampling_point_uptodate_, v); }

private:
  Vector3 point_ = Vector3::Zero();
  Vector3 direction_ = Vector3::UnitZ();
  bool sampling_point_uptodate_ = false;
};

}  // namespace tamrel::csm
