/*
 * Stores settings and up-to-date flags for ply materials and computes nothing itself. Two class
 * templates layer the shared members over the named entity: one adds draping, price and
 * solid-model settings, the other adds symmetry and stacking direction to whichever base it is
 * given, so a stack-up gets both and a sub-laminate just the second. Field setters pass the entity
 * together with the field to `detail::store`, so that a write can mark the entity as changed. The
 * up-to-date flags start false, and no setter here resets one itself when other data changes; that
 * is left to the callers.
 */
#pragma once
/// Ply materials: fabrics, stack-ups of fabrics and sub-laminates.

#include <string>

#include "tamrel/csm/entity_base.hpp"
#include "tamrel/csm/entity_property.hpp"
#include "tamrel/src/named_entity.hpp"

namespace tamrel::csm {

namespace drop_off_material {
/// Material of drop-off elements: the solid model's global one or the ply
/// material's own linked one.
enum drop_off_material_handling_type : int { GLOBAL = 0, CUSTOM = 1 };
}  // namespace drop_off_material

namespace cut_off_material {
/// Material of cut-off elements: computed from the ply material, the solid
/// model's global one, or the ply material's own linked one.
enum cut_off_material_handling_type : int { COMPUTED = 0, GLOBAL = 1, CUSTOM = 2 };
}  // namespace cut_off_material

namespace symmetry {
/// Mirroring of a stack-up or sub-laminate: none, even (the middle entry
/// twice) or odd (the middle entry once).
enum symmetry_type : int { NO_SYMMETRY = 0, EVEN_SYMMETRY = 1, ODD_SYMMETRY = 2 };
}  // namespace symmetry

/// Members shared by fabrics and stack-ups; `T` is the concrete class.
template <typename T>
class DrapableMaterial : public tamrel::NamedEntity<entity_base, T> {
public:
  explicit DrapableMaterial(const std::string& name)
      : tamrel::NamedEntity<entity_base, T>(name, "", true) {}

  bool active() const { return this->get_active(); }
  // Signals the change by hand, since the active state lives in the base and not in a field that
  // `detail::store` could write. The mark is set even when `v` equals the current state. `this->`
  // is required because the base depends on `T`: an unqualified `set_active` would not be looked
  // up there.
  void active(bool v) {
    this->set_active(v);
    this->status_changed(true);
  }
  double draping0() const { return draping_[0]; }
  void draping0(double v) { detail::store(*this, draping_[0], v); }
  double draping1() const { return draping_[1]; }
  void draping1(double v) { detail::store(*this, draping_[1], v); }
  double draping2() const { return draping_[2]; }
  void draping2(double v) { detail::store(*this, draping_[2], v); }
  double area_price() const { return area_price_; }
  void area_price(double v) { detail::store(*this, area_price_, v); }
  drop_off_material::drop_off_material_handling_type drop_off_material_handling() const {
    return drop_off_;
  }
  void drop_off_material_handling(drop_off_material::drop_off_material_handling_type v) {
    detail::store(*this, drop_off_, v);
  }
  short drop_off_material_handling_int() const { return static_cast<short>(drop_off_); }
  // The number is cast without a range check, so pass 0 (GLOBAL) or 1 (CUSTOM). The cut-off
  // numbers differ: there 1 is GLOBAL and 2 is CUSTOM, so a value must not be carried from one
  // setting to the other.
  void drop_off_material_handling_int(short v) {
    drop_off_material_handling(static_cast<drop_off_material::drop_off_material_handling_type>(v));
  }
  cut_off_material::cut_off_material_handling_type cut_off_material_handling() const {
    return cut_off_;
  }
  void cut_off_material_handling(cut_off_material::cut_off_material_handling_type v) {
    detail::store(*this, cut_off_, v);
  }
  short cut_off_material_handling_int() const { return static_cast<short>(cut_off_); }
  // Unchecked like the drop-off variant; valid numbers are 0 (COMPUTED), 1 (GLOBAL) and 2
  // (CUSTOM).
  void cut_off_material_handling_int(short v) {
    cut_off_material_handling(static_cast<cut_off_material::cut_off_material_handling_type>(v));
  }

  bool draping_coefficients_uptodate() const { return draping_coefficients_uptodate_; }
  // Written through `detail::store` like the data fields, unlike the plain flags of `AnalysisPly`,
  // so updating a flag counts as a change of the material too.
  void draping_coefficients_uptodate(bool v) { detail::store(*this, draping_coefficients_uptodate_, v); }
  bool sensors_uptodate() const { return sensors_uptodate_; }
  void sensors_uptodate(bool v) { detail::store(*this, sensors_uptodate_, v); }
  bool solid_model_uptodate() const { return solid_model_uptodate_; }
  void solid_model_uptodate(bool v) { detail::store(*this, solid_model_uptodate_, v); }

private:
  double draping_[3] = {0.0, 0.0, 0.0};
  double area_price_ = 0.0;
  drop_off_material::drop_off_material_handling_type drop_off_ = drop_off_material::GLOBAL;
  cut_off_material::cut_off_material_handling_type cut_off_ = cut_off_material::COMPUTED;
  bool draping_coefficients_uptodate_ = false;
  bool sensors_uptodate_ = false;
  bool solid_model_uptodate_ = false;
};

class Fabric : public DrapableMaterial<Fabric> {
public:
  explicit Fabric(const std::string& name = "Fabric") : DrapableMaterial<Fabric>(name) {}
  /// A fabric with its nominal thickness, draping coefficients and price
  /// given at once.
  Fabric(const std::string& name, double thickness, double draping0, double draping1,
         double draping2, double area_price)
      : DrapableMaterial<Fabric>(name), thickness_(thickness) {
    // The parameters hide the setters of the same names, so `this->` is needed to call them. The
    // setters are used because the fields are private to the base template.
    this->draping0(draping0);
    this->draping1(draping1);
    this->draping2(draping2);
    this->area_price(area_price);
    // Must stay last: the setters above go through `detail::store`, and a mark they leave would
    // make a newly built fabric look modified.
    this->status_changed(false);
  }
  static constexpr entity_base::id_type type() { return entity_base::FABRIC; }
  static constexpr bool is(entity_base::id_type id) { return id == type(); }

  /// Nominal thickness in model length units.
  double thickness() const { return thickness_; }
  void thickness(double v) { detail::store(*this, thickness_, v); }
  bool ignore_for_postprocessing() const { return ignore_for_postprocessing_; }
  void ignore_for_postprocessing(bool v) { detail::store(*this, ignore_for_postprocessing_, v); }
  bool fabric_uptodate() const { return fabric_uptodate_; }
  void fabric_uptodate(bool v) { detail::store(*this, fabric_uptodate_, v); }
  bool post_uptodate() const { return post_uptodate_; }
  void post_uptodate(bool v) { detail::store(*this, post_uptodate_, v); }

private:
  double thickness_ = 0.0;
  bool ignore_for_postprocessing_ = false;
  bool fabric_uptodate_ = false;
  bool post_uptodate_ = false;
};

/// Members shared by stack-ups and sub-laminates: the stacking order.
template <typename B>
class Stacked : public B {
public:
  using B::B;
  symmetry::symmetry_type symmetry() const { return symmetry_; }
  // `symmetry` is both this method and a namespace. A name before `::` is looked up among
  // namespaces and types, so `symmetry::symmetry_type` still finds the enum inside the class.
  void symmetry(symmetry::symmetry_type v) { detail::store(*this, symmetry_, v); }
  short symmetry_int() const { return static_cast<short>(symmetry_); }
  void symmetry_int(short v) { symmetry(static_cast<symmetry::symmetry_type>(v)); }
  /// The listed entries run from top to bottom instead of bottom to top.
  bool topdown() const { return topdown_; }
  void topdown(bool v) { detail::store(*this, topdown_, v); }

private:
  // Records how the listed entries are to be read; nothing here expands or reorders them. For
  // entries 1, 2, 3, even symmetry stands for 1 2 3 3 2 1 and odd for 1 2 3 2 1.
  symmetry::symmetry_type symmetry_ = symmetry::NO_SYMMETRY;
  bool topdown_ = false;
};

class Stackup : public Stacked<DrapableMaterial<Stackup>> {
public:
  explicit Stackup(const std::string& name = "Stackup") : Stacked<DrapableMaterial<Stackup>>(name) {}
  static constexpr entity_base::id_type type() { return entity_base::STACKUP; }
  static constexpr bool is(entity_base::id_type id) { return id == type(); }
  bool stackup_uptodate() const { return stackup_uptodate_; }
  void stackup_uptodate(bool v) { detail::store(*this, stackup_uptodate_, v); }

private:
  bool stackup_uptodate_ = false;
};

/// Base of sub-laminates: a named entity without draping coefficients.
template <typename T>
class PlainNamed : public tamrel::NamedEntity<entity_base, T> {
public:
  explicit PlainNamed(const std::string& name) : tamrel::NamedEntity<entity_base, T>(name, "", true) {}
  bool active() const { return this->get_active(); }
  void active(bool v) {
    this->set_active(v);
    this->status_changed(true);
  }
};

// Takes its stacking settings from the same template as `Stackup`, but over `PlainNamed`, so it
// has no draping values, price or drop-off and cut-off handling.
class SubLaminate : public Stacked<PlainNamed<SubLaminate>> {
public:
  explicit SubLaminate(const std::string& name = "SubLaminate")
      : Stacked<PlainNamed<SubLaminate>>(name) {}
  static constexpr entity_base::id_type type() { return entity_base::SUB_LAMINATE; }
  static constexpr bool is(entity_base::id_type id) { return id == type(); }
  bool sublaminate_uptodate() const { return sublaminate_uptodate_; }
  void sublaminate_uptodate(bool v) { detail::store(*this, sublaminate_uptodate_, v); }
  bool draping_coefficients_uptodate() const { return draping_coefficients_uptodate_; }
  void draping_coefficients_uptodate(bool v) { detail::store(*this, draping_coefficients_uptodate_, v); }
  bool sensors_uptodate() const { return sensors_uptodate_; }
  void sensors_uptodate(bool v) { detail::store(*this, sensors_uptodate_, v); }

private:
  bool sublaminate_uptodate_ = false;
  // Declared again here, with the sensor flag, because `PlainNamed` lacks the flags that
  // `DrapableMaterial` gives to fabrics and stack-ups.
  bool draping_coefficients_uptodate_ = false;
  bool sensors_uptodate_ = false;
};

}  // namespace tamrel::csm
