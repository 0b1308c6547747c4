#pragma once
/// The ply material: its ply type and up to thirteen property sets (density,
/// elasticity, strength limits, failure-criterion constants ...).

#include <array>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "tamrel/csm/entity_base.hpp"
#include "tamrel/csm/entity_property.hpp"
#include "tamrel/csm/property_set.hpp"
#include "tamrel/src/named_entity.hpp"

namespace tamrel::csm {

class OrthotropicMaterial : public tamrel::NamedEntity<entity_base, OrthotropicMaterial> {
public:
  struct PlyTypes {
    enum type {
      REGULAR = 0,
      WOVEN = 1,
      ORTHOTROPIC_HOMOGENEOUS_CORE = 2,
      ISOTROPIC_HOMOGENEOUS_CORE = 3,
      HONEYCOMB_CORE = 4,
      ISOTROPIC = 5,
      UNDEFINED = 6
    };
    static std::string enum_str(type value);
  };

  /// Kinds of property sets; the order of the values inside each kind is
  /// that of the matching name list below.
  struct PropertyType {
    enum type {
      DENSITY = 0,
      ENGINEERING_CONSTANTS = 1,
      STRESS_LIMITS = 2,
      STRAIN_LIMITS = 3,
      PUCK_CONSTANTS = 4,
      THERMAL_EXPANSION_COEFFICIENTS = 5,
      WOVEN_CHARACTERIZATION = 6,
      WOVEN_PUCK_CONSTANTS_1 = 7,
      WOVEN_PUCK_CONSTANTS_2 = 8,
      WOVEN_STRESS_LIMITS_1 = 9,
      WOVEN_STRESS_LIMITS_2 = 10,
      TSAI_WU_CONSTANTS = 11,
      LARC_CONSTANTS = 12
    };
    static constexpr int count = 13;
    /// "Density", "Engineering Constants" ... "Larc Constants".
    static std::string enum_str(type value);
  };

  /// Value names of the kinds. Every entry is distinct from every other, so
  /// that a name alone says which value it is.
  static const std::vector<std::string> density_names__;
  static const std::vector<std::string> engineering_constant_names__;
  static const std::vector<std::string> stress_limit_names__;
  static const std::vector<std::string> strain_limit_names__;
  static const std::vector<std::string> puck_constants_names__;
  static const std::vector<std::string> thermal_expansion_coefficients_names__;
  static const std::vector<std::string> woven_characterization_names__;
  static const std::vector<std::string> tsai_wu_names__;
  static const std::vector<std::string> larc_names__;
  static const std::vector<std::string>& value_names(PropertyType::type kind);

  explicit OrthotropicMaterial(const std::string& name = "OrthotropicMaterial")
      : tamrel::NamedEntity<entity_base, OrthotropicMaterial>(name, "", true) {}

  static constexpr entity_base::id_type type() { return entity_base::ORTHOTROPIC_MATERIAL; }
  static constexpr bool is(entity_base::id_type id) { return id == type(); }

  std::string ext_id() const { return ext_id_; }
  void ext_id(const std::string& v) { detail::store(*this, ext_id_, v); }
  bool locked() const { return locked_; }
  void locked(bool v) { detail::store(*this, locked_, v); }
  PlyTypes::type ply_type() const { return ply_type_; }
  void ply_type(PlyTypes::type v) { detail::store(*this, ply_type_, v); }
  short ply_type_int() const { return static_cast<short>(ply_type_); }
  void ply_type_int(short v) { ply_type(static_cast<PlyTypes::type>(v)); }

  bool engineering_constants_uptodate() const { return engineering_constants_uptodate_; }
  void engineering_constants_uptodate(bool v) { detail::store(*this, engineering_constants_uptodate_, v); }
  bool failure_criteria_parameters_uptodate() const { return failure_criteria_parameters_uptodate_; }
  void failure_criteria_parameters_uptodate(bool v) {
    detail::store(*this, failure_criteria_parameters_uptodate_, v);
  }

  /// Honeycomb and homogeneous cores.
  bool is_core() const { return ply_type_ >= 2 && ply_type_ <= 4; }
  bool is_homogeneous_core() const { return ply_type_ == 2 || ply_type_ == 3; }
  /// Isotropic plies and isotropic homogeneous cores: one modulus, one
  /// Poisson's ratio.
  bool is_isotropic() const {
    return ply_type_ == PlyTypes::ISOTROPIC || ply_type_ == PlyTypes::ISOTROPIC_HOMOGENEOUS_CORE;
  }

  /// Replaces the set of `kind` by a fresh one. The constant sets that are
  /// filled value by value (Puck, woven Puck, Tsai-Wu) start with one row of
  /// zeros, the others unset; Puck sets start with the material class
  /// "PuckMaterialClassification" = "ignored".
  PropertySet& create_property_set(PropertyType::type kind);
  bool is_property_set_active(PropertyType::type kind) const;
  /// Throws `orvo::runtime_error` naming the material when the set of `kind`
  /// was never created.
  PropertySet& at(PropertyType::type kind);
  const PropertySet& at(PropertyType::type kind) const;
  PropertySet& operator[](PropertyType::type kind) { return at(kind); }
  const PropertySet& operator[](PropertyType::type kind) const { return at(kind); }
  /// The set of `kind`, null when none was created: `at` without the
  /// error, for a reader that checks many materials' sets per element.
  const PropertySet* active_property_set(PropertyType::type kind) const {
    return kind >= 0 && kind < PropertyType::count ? sets_[kind].get() : nullptr;
  }
  /// Active and ready: the criteria may read the set of `kind`.
  bool is_set_and_ready(PropertyType::type kind) const {
    return is_property_set_active(kind) && at(kind).is_set_and_ready();
  }
  /// True when an active set is a table over `variable`.
  bool depends_on(const std::string& variable) const;

  /// Shear modulus of an isotropic material: E / (2 (1 + nu)).
  static double compute_G(double E, double nu) { return E / (2.0 * (1.0 + nu)); }
  /// Poisson's ratio of an isotropic material: E / (2 G) - 1.
  static double compute_nu(double E, double G) { return E / (2.0 * G) - 1.0; }
  /// Minor Poisson's ratio nu21 = nu12 E2 / E1.
  static double compute_nu21(double E1, double E2, double nu12) { return nu12 * E2 / E1; }
  /// nu21 of the engineering constants at their defaults.
  double compute_nu21() const;

  /// Stress states of `get_material_matrix`.
  struct shell_3d {};
  struct solid_3d {};
  /// 6x6 stiffness at the environment point, rows and columns in the stress
  /// vector order 11, 22, 33, 12, 23, 13, for engineering shear strains.
  /// Solid: the inverse of the orthotropic compliance of the nine constants.
  /// Shell: the plane-stress reduced stiffness on 11, 22, 12, G23 and G31 on
  /// the 23 and 13 diagonal; row and column 33 are zero.
  Eigen::Matrix<double, 6, 6> get_material_matrix(shell_3d, const environment_data& env) const;
  Eigen::Matrix<double, 6, 6> get_material_matrix(solid_3d, const environment_data& env) const;

  /// Checks every active set and marks the material up to date. Throws
  /// `orvo::runtime_error` naming the material and the set that is not ready.
  void update();

private:
  /// The sets of the kinds created, each allocated when it is created: a
  /// model holds materials by the hundred thousand, most with few or no
  /// sets, and thirteen sets in place would cost kilobytes per material.
  /// Copies are deep, as the sets held in place were.
  class SetSlots {
  public:
    SetSlots() = default;
    SetSlots(const SetSlots& other) { *this = other; }
    SetSlots& operator=(const SetSlots& other) {
      if (this == &other) return *this;
      for (std::size_t k = 0; k < slots_.size(); ++k)
        slots_[k] = other.slots_[k] ? std::make_unique<PropertySet>(*other.slots_[k]) : nullptr;
      return *this;
    }
    SetSlots(SetSlots&&) noexcept = default;
    SetSlots& operator=(SetSlots&&) noexcept = default;
    ~SetSlots() = default;

    const std::unique_ptr<PropertySet>& operator[](std::size_t kind) const { return slots_[kind]; }
    std::unique_ptr<PropertySet>& operator[](std::size_t kind) { return slots_[kind]; }
    auto begin() const { return slots_.begin(); }
    auto end() const { return slots_.end(); }

  private:
    std::array<std::unique_ptr<PropertySet>, PropertyType::count> slots_;
  };

  std::string ext_id_;
  bool locked_ = false;
  PlyTypes::type ply_type_ = PlyTypes::UNDEFINED;
  bool engineering_constants_uptodate_ = false;
  bool failure_criteria_parameters_uptodate_ = false;
  SetSlots sets_;
};

std::ostream& operator<<(std::ostream& out, const OrthotropicMaterial& material);

}  // namespace tamrel::csm
