#pragma once
/// Solid-model entity classes: the solid model and the geometries that guide
/// its extrusion. Exported by the solid-model entity library.

#include <string>

#include "tamrel/csm/type_set.hpp"
#include "tamrel/src/named_entity.hpp"

namespace tamrel::csm::solid_model {

class SolidModelBase : public tamrel::NamedEntity<entity_base, SolidModelBase> {
public:
  explicit SolidModelBase(const std::string& name = "SolidModelBase");

  static constexpr bool is(entity_base::id_type id) { return id == 321 || id == 322; }
  static entity_type_set types();

  bool elements_uptodate() const { return elements_uptodate_; }
  void elements_uptodate(bool value);
  bool solids_uptodate() const { return solids_uptodate_; }
  void solids_uptodate(bool value);
  bool numbering_uptodate() const { return numbering_uptodate_; }
  void numbering_uptodate(bool value);
  bool export_uptodate() const { return export_uptodate_; }
  void export_uptodate(bool value);
  bool transfer_all_sets() const { return transfer_all_sets_; }
  /// Changing which sets are transferred makes the solids stale.
  void transfer_all_sets(bool value);

  bool active() const { return get_active(); }
  void active(bool value) { set_active(value); }

  /// 1 when all four stages are up to date, otherwise 2.
  entity_base::status_type status() const;

private:
  bool elements_uptodate_ = false;
  bool solids_uptodate_ = false;
  bool numbering_uptodate_ = false;
  bool export_uptodate_ = false;
  bool transfer_all_sets_ = false;
};

class SolidModel : public SolidModelBase {
public:
  explicit SolidModel(const std::string& name = "SolidModel") : SolidModelBase(name) {}
  static constexpr entity_base::id_type type() { return entity_base::SOLID_MODEL; }
  static constexpr bool is(entity_base::id_type id) { return id == entity_base::SOLID_MODEL; }
};

/// Base of the three guide geometries: one up-to-date flag each.
template <typename T>
class GuideGeometry : public tamrel::NamedEntity<entity_base, T> {
public:
  explicit GuideGeometry(const std::string& name)
      : tamrel::NamedEntity<entity_base, T>(name, "", true) {}
  bool active() const { return this->get_active(); }
  void active(bool value) { this->set_active(value); }

  entity_base::status_type status() const {
    return uptodate_ ? entity_base::UPTODATE : entity_base::NOT_UPTODATE;
  }

protected:
  void set_uptodate(bool value) {
    uptodate_ = value;
    this->status_changed(true);
  }
  bool uptodate_ = false;
};

class ExtrusionGuide : public GuideGeometry<ExtrusionGuide> {
public:
  explicit ExtrusionGuide(const std::string& name = "ExtrusionGuide") : GuideGeometry(name) {}
  static constexpr entity_base::id_type type() { return entity_base::EXTRUSION_GUIDE; }
  static constexpr bool is(entity_base::id_type id) { return id == entity_base::EXTRUSION_GUIDE; }
  bool extrusion_guide_uptodate() const { return uptodate_; }
  void extrusion_guide_uptodate(bool value) { set_uptodate(value); }
};

class SnapToGeometry : public GuideGeometry<SnapToGeometry> {
public:
  explicit SnapToGeometry(const std::string& name = "SnapToGeometry") : GuideGeometry(name) {}
  static constexpr entity_base::id_type type() { return entity_base::SNAP_TO_GEOMETRY; }
  static constexpr bool is(entity_base::id_type id) { return id == entity_base::SNAP_TO_GEOMETRY; }
  bool snap_to_geometry_uptodate() const { return uptodate_; }
  void snap_to_geometry_uptodate(bool value) { set_uptodate(value); }
};

class CutOffGeometry : public GuideGeometry<CutOffGeometry> {
public:
  explicit CutOffGeometry(const std::string& name = "CutOffGeometry") : GuideGeometry(name) {}
  static constexpr entity_base::id_type type() { return entity_base::CUT_OFF_GEOMETRY; }
  static constexpr bool is(entity_base::id_type id) { return id == entity_base::CUT_OFF_GEOMETRY; }
  bool cut_off_geometry_uptodate() const { return uptodate_; }
  void cut_off_geometry_uptodate(bool value) { set_uptodate(value); }
};

}  // namespace tamrel::csm::solid_model
