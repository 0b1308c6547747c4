/*
 * Holds a material's property sets, one optional slot per kind, and builds 6x6 stiffness matrices
 * from its engineering constants. A set is created for a kind with the value names that belong to
 * it, filled through the returned reference and later read through at(), which raises an error for
 * an empty slot. The stiffness functions query the constants for an environment and read them by
 * position, so the order of the name lists matters as much as the names. update() rejects sets
 * that are filled but not ready, then marks the material up to date.
 */
#include "tamrel/csm/orthotropic_material.hpp"

#include <Eigen/LU>
#include <ostream>

#include "orvo_utils/src/assertion.hpp"

namespace tamrel::csm {

using OM = OrthotropicMaterial;

const std::vector<std::string> OM::density_names__ = {"rho"};
// The order is a contract: engineering_constants() reads the queried values by position into
// constants9.
const std::vector<std::string> OM::engineering_constant_names__ = {
    "E1", "E2", "E3", "G12", "G23", "G31", "nu12", "nu13", "nu23"};
// Normal limits come as tensile and compressive pairs, followed by the shear limits. The maximum
// stress criterion picks limits by these positions, and the strain list below has to keep the same
// layout for the strain criterion.
const std::vector<std::string> OM::stress_limit_names__ = {
    "Xt", "Xc", "Yt", "Yc", "Zt", "Zc", "Sxy", "Sxz", "Syz", "Seqv"};
const std::vector<std::string> OM::strain_limit_names__ = {
    "eXt", "eXc", "eYt", "eYc", "eZt", "eZc", "eSxy", "eSxz", "eSyz", "eSeqv"};
const std::vector<std::string> OM::puck_constants_names__ = {
    "p21_pos", "p21_neg", "p22_pos", "p22_neg", "puck_s", "puck_M", "interface_weakening"};
const std::vector<std::string> OM::thermal_expansion_coefficients_names__ = {
    "alpha1", "alpha2", "alpha3", "alpha_ref_temperature"};
const std::vector<std::string> OM::woven_characterization_names__ = {
    "fiber_angle_1", "fiber_angle_2", "E1_1", "E2_1", "G12_1", "G23_1", "nu12_1",
    "E1_2",          "E2_2",          "G12_2", "G23_2", "nu12_2"};
const std::vector<std::string> OM::tsai_wu_names__ = {"XY", "XZ", "YZ"};
const std::vector<std::string> OM::larc_names__ = {
    "fracture_angle_under_compression", "fracture_toughness_ratio",
    "longitudinal_friction_coefficient", "transverse_friction_coefficient",
    "thin_ply_thickness_limit",         "fracture_toughness_mode_1",
    "fracture_toughness_mode_2"};

// An unlisted value gives "undefined", whereas PropertyType::enum_str raises an error for one.
std::string OM::PlyTypes::enum_str(type value) {
  switch (value) {
    case REGULAR: return "regular";
    case WOVEN: return "woven";
    case ORTHOTROPIC_HOMOGENEOUS_CORE: return "orthotropic_homogeneous_core";
    case ISOTROPIC_HOMOGENEOUS_CORE: return "isotropic_homogeneous_core";
    case HONEYCOMB_CORE: return "honeycomb_core";
    case ISOTROPIC: return "isotropic";
    default: return "undefined";
  }
}

std::string OM::PropertyType::enum_str(type value) {
  // Indexed by the enum value, so the order must follow the enum. A kind added there without a
  // name here would leave a null pointer at the end of the array.
  static const char* const names[count] = {
      "Density", "Engineering Constants", "Stress Limits", "Strain Limits", "Puck Constants",
      "Thermal Expansion Coefficients", "Woven Characterization", "Woven Puck Constants 1",
      "Woven Puck Constants 2", "Woven Stress Limits 1", "Woven Stress Limits 2",
      "Tsai Wu Constants", "Larc Constants"};
  if (value < 0 || value >= count)
    ORVO_RUNTIME_ERROR("PropertyType::enum_str: " + std::to_string(value) +
                       " is not a property-set kind.");
  return names[value];
}

// The woven variants of stress limits and Puck constants share the lists of the plain kinds, so a
// change to one list affects all of its kinds.
const std::vector<std::string>& OM::value_names(PropertyType::type kind) {
  switch (kind) {
    case PropertyType::DENSITY: return density_names__;
    case PropertyType::ENGINEERING_CONSTANTS: return engineering_constant_names__;
    case PropertyType::STRESS_LIMITS:
    case PropertyType::WOVEN_STRESS_LIMITS_1:
    case PropertyType::WOVEN_STRESS_LIMITS_2: return stress_limit_names__;
    case PropertyType::STRAIN_LIMITS: return strain_limit_names__;
    case PropertyType::PUCK_CONSTANTS:
    case PropertyType::WOVEN_PUCK_CONSTANTS_1:
    case PropertyType::WOVEN_PUCK_CONSTANTS_2: return puck_constants_names__;
    case PropertyType::THERMAL_EXPANSION_COEFFICIENTS: return thermal_expansion_coefficients_names__;
    case PropertyType::WOVEN_CHARACTERIZATION: return woven_characterization_names__;
    case PropertyType::TSAI_WU_CONSTANTS: return tsai_wu_names__;
    case PropertyType::LARC_CONSTANTS: return larc_names__;
  }
  ORVO_RUNTIME_ERROR("OrthotropicMaterial::value_names: " + std::to_string(kind) +
                     " is not a property-set kind.");
}

PropertySet& OM::create_property_set(PropertyType::type kind) {
  const auto& names = value_names(kind);  // rejects unknown kinds first
  auto& slot = sets_[kind];
  // Replaces a set that already exists and destroys it, so references obtained earlier for this
  // kind become invalid.
  slot = std::make_unique<PropertySet>(PropertyType::enum_str(kind) + " of material " + id(), names);
  // These kinds begin with a constant value of zero for each name, seven for Puck and three for
  // Tsai-Wu. The other kinds get no values here.
  if (kind == PropertyType::PUCK_CONSTANTS || kind == PropertyType::WOVEN_PUCK_CONSTANTS_1 ||
      kind == PropertyType::WOVEN_PUCK_CONSTANTS_2 || kind == PropertyType::TSAI_WU_CONSTANTS)
    slot->set_const(std::vector<double>(names.size(), 0.0));
  if (kind == PropertyType::PUCK_CONSTANTS || kind == PropertyType::WOVEN_PUCK_CONSTANTS_1 ||
      kind == PropertyType::WOVEN_PUCK_CONSTANTS_2)
    slot->set_string_property("PuckMaterialClassification", "ignored");
  status_changed(true);
  return *slot;
}

// The range test comes before the index, so an out-of-range kind counts as inactive and at() can
// report it as an error.
bool OM::is_property_set_active(PropertyType::type kind) const {
  return kind >= 0 && kind < PropertyType::count && sets_[kind] != nullptr;
}

// Reuses the const lookup and its error. Dropping const is allowed because this object is itself
// non-const.
PropertySet& OM::at(PropertyType::type kind) {
  return const_cast<PropertySet&>(static_cast<const OM&>(*this).at(kind));
}

const PropertySet& OM::at(PropertyType::type kind) const {
  if (!is_property_set_active(kind))
    ORVO_RUNTIME_ERROR("OrthotropicMaterial::at: material " + id() + " has no active set of kind " +
                       std::to_string(kind) + ".");
  return *sets_[kind];
}

bool OM::depends_on(const std::string& variable) const {
  // Slots without a set are null and are skipped.
  for (const auto& set : sets_)
    if (set && set->depends_on(variable)) return true;
  return false;
}

double OM::compute_nu21() const {
  const PropertySet& constants = at(PropertyType::ENGINEERING_CONSTANTS);
  return compute_nu21(constants.query("E1"), constants.query("E2"), constants.query("nu12"));
}

namespace {
// The fields are filled in order from the queried vector, so they must stay in the order of
// engineering_constant_names__.
struct constants9 {
  double e1, e2, e3, g12, g23, g31, nu12, nu13, nu23;
};
constants9 engineering_constants(const OM& m, const environment_data& env) {
  std::vector<double> v;
  m.at(OM::PropertyType::ENGINEERING_CONSTANTS).query(env, v);
  return {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]};
}
}  // namespace

// Plane-stress stiffness, with nu21 following from the symmetry nu12 / E1 = nu21 / E2. For E1 =
// 100, E2 = 10 and nu12 = 0.3, nu21 is 0.03, d is 0.991, q(0, 0) is about 100.9 and q(0, 1) about
// 3.03. Row and column 2 stay zero, so the full matrix has no inverse.
Eigen::Matrix<double, 6, 6> OM::get_material_matrix(shell_3d, const environment_data& env) const {
  const constants9 c = engineering_constants(*this, env);
  const double nu21 = c.nu12 * c.e2 / c.e1;
  const double d = 1.0 - c.nu12 * nu21;
  Eigen::Matrix<double, 6, 6> q = Eigen::Matrix<double, 6, 6>::Zero();
  q(0, 0) = c.e1 / d;
  q(1, 1) = c.e2 / d;
  q(0, 1) = q(1, 0) = c.nu12 * c.e2 / d;
  q(3, 3) = c.g12;
  q(4, 4) = c.g23;
  q(5, 5) = c.g31;
  return q;
}

// Full three-dimensional stiffness, which unlike the shell form also uses E3, nu13 and nu23.
Eigen::Matrix<double, 6, 6> OM::get_material_matrix(solid_3d, const environment_data& env) const {
  const constants9 c = engineering_constants(*this, env);
  // Compliance of the normal block; nu_ji / E_j = nu_ij / E_i.
  Eigen::Matrix3d s;
  s << 1.0 / c.e1, -c.nu12 / c.e1, -c.nu13 / c.e1, -c.nu12 / c.e1, 1.0 / c.e2, -c.nu23 / c.e2,
      -c.nu13 / c.e1, -c.nu23 / c.e2, 1.0 / c.e3;
  Eigen::Matrix<double, 6, 6> k = Eigen::Matrix<double, 6, 6>::Zero();
  // In the material's own axes normal and shear parts don't couple, so inverting the 3x3 normal
  // block is enough and the shear moduli go straight onto the diagonal.
  k.topLeftCorner<3, 3>() = s.inverse();
  k(3, 3) = c.g12;
  k(4, 4) = c.g23;
  k(5, 5) = c.g31;
  return k;
}

void OM::update() {
  for (int kind = 0; kind < PropertyType::count; ++kind) {
    const auto& set = sets_[kind];
    // Missing sets and sets without values pass; only one that has values but is not ready stops
    // the update, before either flag is raised.
    if (set && set->is_set() && !set->is_set_and_ready())
      ORVO_RUNTIME_ERROR("OrthotropicMaterial::update: material " + id() + ": set " +
                         PropertyType::enum_str(static_cast<PropertyType::type>(kind)) +
                         " is not ready.");
  }
  engineering_constants_uptodate(true);
  failure_criteria_parameters_uptodate(true);
}

std::ostream& operator<<(std::ostream& out, const OrthotropicMaterial& material) {
  out << "OrthotropicMaterial " << material.id() << " (ply type "
      << OM::PlyTypes::enum_str(material.ply_type()) << ")";
  for (int k = 0; k < OM::PropertyType::count; ++k) {
    const auto kind = static_cast<OM::PropertyType::type>(k);
    if (!material.is_property_set_active(kind)) continue;
    const PropertySet::gil_data data = material.at(kind).get_gil();
    out << "\n  " << OM::PropertyType::enum_str(kind) << ":";
    if (data.rows.empty()) {
      out << " not set";
      continue;
    }
    // Prints the first row only; for a set with several rows the count after it shows that more
    // exist.
    for (std::size_t c = 0; c < data.value_names.size(); ++c)
      out << " " << data.value_names[c] << "=" << data.rows.front()[c];
    if (data.rows.size() > 1) out << " (" << data.rows.size() << " rows)";
  }
  return out;
}

}  // namespace tamrel::csm
