/*
 * Each of the three classes stores a few settings and inherits one flag telling whether its last
 * check still holds. Setters write the new value first and then call `stale()`, which clears the
 * flag and announces the change through `status_changed`, so whatever reacts to that call already
 * finds the new value. Nothing here runs the check: outside code reports its result through the
 * class's own `..._uptodate(bool)` setter. Until that has been called with true, `status()` stays
 * at `NOT_UPTODATE`.
 */
#pragma once
/// Geometries that steer a solid model's extrusion: extrusion guides, snap-to
/// geometries and cut-off geometries. Every change of a property makes the
/// object stale until its check runs again.

#include <cstdint>
#include <string>

#include "orvo/linalg/vector.hpp"
#include "tamrel/csm/entity_base.hpp"
#include "tamrel/src/named_entity.hpp"

namespace tamrel::csm::solid_model {

/// The shared up-to-date flag and active switch; `T` is the concrete class.
template <typename T>
class GuideGeometry : public tamrel::NamedEntity<entity_base, T> {
public:
  explicit GuideGeometry(const std::string& name)
      : tamrel::NamedEntity<entity_base, T>(name, "", true) {}

  // The base class depends on `T`, so its members are found only through `this->`.
  bool active() const { return this->get_active(); }
  /// A change makes the object stale.
  void active(bool v) {
    // Assigning the current value must not discard a finished check, hence the early return before
    // `stale()`.
    if (this->get_active() == v) return;
    this->set_active(v);
    stale();
  }
  /// 1 when the object is up to date, otherwise 2.
  entity_base::status_type status() const {
    return uptodate_ ? entity_base::UPTODATE : entity_base::NOT_UPTODATE;
  }

protected:
  // The flag is written before the notification, so a `status()` query made from it gets the new
  // state. There is no comparison with the old value: setting the same state twice notifies twice.
  void set_uptodate(bool v) {
    uptodate_ = v;
    this->status_changed(true);
  }
  void stale() { set_uptodate(false); }
  bool uptodate_ = false;
};

class ExtrusionGuide : public GuideGeometry<ExtrusionGuide> {
public:
  using Vector3 = orvo::linalg::Vector3;
  // The members are initialised directly, not through the setters, so this body triggers no
  // `stale()`; the flag already starts out false.
  explicit ExtrusionGuide(const std::string& name = "", const Vector3& direction = Vector3::Zero(),
                          const double& radius = 0.0, const double& depth = 1.0,
                          bool use_curvature_correction = false)
      : GuideGeometry(name),
        direction_(direction),
        radius_(radius),
        depth_(depth),
        use_curvature_correction_(use_curvature_correction) {}
  static constexpr entity_base::id_type type() { return entity_base::EXTRUSION_GUIDE; }
  static constexpr bool is(entity_base::id_type id) { return id == entity_base::EXTRUSION_GUIDE; }

  Vector3 direction() const { return direction_; }
  // Stored as given, without normalising. Unlike `use_curvature_correction`, this setter makes no
  // comparison, so even an equal vector makes the guide stale.
  void direction(const Vector3& v) {
    direction_ = v;
    stale();
  }
  double radius() const { return radius_; }
  void radius(double v) {
    radius_ = v;
    stale();
  }
  double depth() const { return depth_; }
  void depth(double v) {
    depth_ = v;
    stale();
  }
  bool use_curvature_correction() const { return use_curvature_correction_; }
  void use_curvature_correction(bool v) {
    if (use_curvature_correction_ == v) return;
    use_curvature_correction_ = v;
    stale();
  }
  bool extrusion_guide_uptodate() const { return uptodate_; }
  void extrusion_guide_uptodate(bool v) { set_uptodate(v); }

private:
  Vector3 direction_;
  double radius_;
  double depth_;
  bool use_curvature_correction_;
};

/// The 16-bit form of a 32-bit enumeration: the low 16 bits, read signed.
inline std::int16_t low_16_bits(std::int32_t value) {
  // Going through unsigned types keeps the bit pattern for the mask: -1 becomes 0xFFFFFFFF, then
  // 0xFFFF, and reads back as -1; 65537 becomes 1.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & 0xFFFFu));
}

class SnapToGeometry : public GuideGeometry<SnapToGeometry> {
public:
  /// Which side of the solid snaps; -1 until chosen.
  enum orientation_type : std::int32_t { undefined = -1, top = 0, bottom = 1 };

  explicit SnapToGeometry(const std::string& name = "SnapToGeometry") : GuideGeometry(name) {}
  static constexpr entity_base::id_type type() { return entity_base::SNAP_TO_GEOMETRY; }
  static constexpr bool is(entity_base::id_type id) { return id == entity_base::SNAP_TO_GEOMETRY; }

  orientation_type orientation() const { return orientation_; }
  void orientation(orientation_type v) {
    orientation_ = v;
    stale();
  }
  std::int16_t orientation_int() const { return low_16_bits(orientation_); }
  // Widening keeps the sign, so -1 arrives as `undefined`. Other numbers are kept unchanged, which
  // the enumeration's fixed underlying type permits, and `orientation_int()` returns them as they
  // came.
  void orientation_int(std::int16_t v) { orientation(static_cast<orientation_type>(std::int32_t(v))); }
  bool snap_to_geometry_uptodate() const { return uptodate_; }
  void snap_to_geometry_uptodate(bool v) { set_uptodate(v); }

private:
  orientation_type orientation_ = undefined;
};

class CutOffGeometry : public GuideGeometry<CutOffGeometry> {
public:
  /// Which side of the geometry keeps the solid.
  enum orientation_type : std::int32_t { up = 0, down = 1 };

  explicit CutOffGeometry(const std::string& name = "CutOffGeometry") : GuideGeometry(name) {}
  static constexpr entity_base::id_type type() { return entity_base::CUT_OFF_GEOMETRY; }
  static constexpr bool is(entity_base::id_type id) { return id == entity_base::CUT_OFF_GEOMETRY; }

  orientation_type orientation() const { return orientation_; }
  void orientation(orientation_type v) {
    orientation_ = v;
    stale();
  }
  std::int16_t orientation_int() const { return low_16_bits(orientation_); }
  // Delegating to `orientation` means the integer form makes the object stale too.
  void orientation_int(std::int16_t v) { orientation(static_cast<orientation_type>(std::int32_t(v))); }
  /// Merge tolerance relative to the element size.
  double rel_merge_tolerance() const { return rel_merge_tolerance_; }
  void rel_merge_tolerance(double v) {
    rel_merge_tolerance_ = v;
    stale();
  }
  bool cut_off_geometry_uptodate() const { return uptodate_; }
  void cut_off_geometry_uptodate(bool v) { set_uptodate(v); }

private:
  // Starts on a real side, whereas `SnapToGeometry` begins with `undefined`.
  orientation_type orientation_ = up;
  double rel_merge_tolerance_ = 0.1;
};

}  // namespace tamrel::csm::solid_model
