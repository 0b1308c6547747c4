/*
 * Builds the fixed tables that the material writer uses to turn internal names into display names,
 * to choose which values of a property set are written, and to find the sort of unit a value
 * carries. Each table is a function-local static filled by a lambda on the first call; later calls
 * return a reference to the same map. Value names are taken by position from the lists of
 * OrthotropicMaterial through a range-checked access, so the numbers used here must follow the
 * order of those lists.
 */
#include "tamrel/src/io/mat_ledger/name_tables.hpp"

#include <stdexcept>

#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/src/csm/name_table.hpp"

namespace tamrel::io::mat_ledger {

namespace {
using OM = tamrel::csm::OrthotropicMaterial;

template <typename T>
const T& checked_index(const std::vector<T>& list, std::size_t index) {
  // The index is unsigned, so one comparison covers the whole range; an empty list rejects even
  // index 0.
  if (index >= list.size()) throw std::out_of_range("invalid vector<T> subscript");
  return list[index];
}
}  // namespace

const std::string& checked(const std::vector<std::string>& list, std::size_t index) {
  return checked_index(list, index);
}

double checked(const std::vector<double>& list, std::size_t index) {
  return checked_index(list, index);
}

const name_table& property_name_table() {
  // Initialisation of a local static runs once even with concurrent first calls. If the lambda
  // throws, the table stays unbuilt and the next call tries again.
  static const name_table table = [] {
    name_table t;
    auto add_list = [&](const std::vector<std::string>& names,
                        std::initializer_list<const char*> display) {
      // Texts and names are paired by position. Names beyond the last text get no entry, while
      // more texts than names raise std::out_of_range. A key already present keeps its first text,
      // because emplace does not overwrite.
      std::size_t i = 0;
      for (const char* d : display) t.emplace(checked(names, i++), d);
    };
    t.emplace("Material Property", "Material Property");
    const char* const ply_types[] = {"Regular", "Woven", "Orthotropic Homogeneous Core",
                                     "Isotropic Homogeneous Core", "Honeycomb Core", "Isotropic"};
    // The texts are matched to the ply types by numeric value 0 to 5, so ply_types has to keep
    // that order: value 1 gets Woven.
    for (int p = 0; p < 6; ++p)
      t.emplace(OM::PlyTypes::enum_str(static_cast<OM::PlyTypes::type>(p)), ply_types[p]);
    // Several internal names may share one display text, as the three Puck sets do. The writer
    // registers ids by display text, so such names end up with one common description.
    const std::pair<const char*, const char*> literals[] = {
        {"Ply Type", "Ply Type"},
        {"Density", "Density"},
        {"Engineering Constants", "Elasticity"},
        {"Stress Limits", "Stress Limits"},
        {"Strain Limits", "Strain Limits"},
        {"Puck Constants", "Puck Constants"},
        {"Additional Puck Constants", "Additional Puck Constants"},
        {"Fiber Angle", "Fiber Angle"},
        {"Tsai Wu Constants", "Tsai-Wu Constants"},
        {"Larc Constants", "LaRc03/04 Constants"},
        {"Thermal Expansion Coefficients", "Coefficient of Thermal Expansion"},
        {"Woven Characterization", "Orthotropic Elasticity"},
        {"Woven Puck Constants 1", "Puck Constants"},
        {"Woven Puck Constants 2", "Puck Constants"},
        {"Woven Stress Limits 1", "Orthotropic Stress Limits"},
        {"Woven Stress Limits 2", "Orthotropic Stress Limits"}};
    for (const auto& [key, display] : literals) t.emplace(key, display);
    namespace pc = tamrel::names::puck_classification_names;
    t.emplace(pc::ignored, "-");
    t.emplace(pc::material_specific, "Material Specific");
    t.emplace(pc::glass, "Glass");
    t.emplace(pc::carbon, "Carbon");
    add_list(OM::engineering_constant_names__,
             {"Young's Modulus X direction", "Young's Modulus Y direction",
              "Young's Modulus Z direction", "Shear Modulus XY", "Shear Modulus YZ",
              "Shear Modulus XZ", "Poisson's Ratio XY", "Poisson's Ratio XZ", "Poisson's Ratio YZ"});
    // Two angles come first, then two runs of five elastic values, one for each woven data set.
    // Entries 2 to 6 and 7 to 11 therefore carry the same texts.
    add_list(OM::woven_characterization_names__,
             {"Fiber Angle", "Fiber Angle", "Young's Modulus X direction",
              "Young's Modulus Y direction", "Shear Modulus XY", "Shear Modulus YZ",
              "Poisson's Ratio XY", "Young's Modulus X direction", "Young's Modulus Y direction",
              "Shear Modulus XY", "Shear Modulus YZ", "Poisson's Ratio XY"});
    const std::initializer_list<const char*> limits = {
        "Tensile X direction", "Compressive X direction", "Tensile Y direction",
        "Compressive Y direction", "Tensile Z direction", "Compressive Z direction",
        "Shear XY", "Shear XZ", "Shear YZ"};
    add_list(OM::strain_limit_names__, limits);
    add_list(OM::stress_limit_names__, limits);
    add_list(OM::thermal_expansion_coefficients_names__,
             {"Coefficient of Thermal Expansion X direction",
              "Coefficient of Thermal Expansion Y direction",
              "Coefficient of Thermal Expansion Z direction",
              "Zero-Thermal-Strain Reference Temperature"});
    add_list(OM::puck_constants_names__,
             {"Tensile Inclination XZ", "Compressive Inclination XZ", "Tensile Inclination YZ",
              "Compressive Inclination YZ", "Degradation Parameter s", "Degradation Parameter M",
              "Interface Weakening Factor"});
    add_list(OM::tsai_wu_names__,
             {"Coupling Coefficient XY", "Coupling Coefficient XZ", "Coupling Coefficient YZ"});
    add_list(OM::larc_names__,
             {"Fracture Angle Under Compression", "Fracture Toughness Ratio",
              "Longitudinal Friction Coefficient", "Transverse Friction Coefficient"});
    // Entry 4, the thin-ply limit, is derived on loading and never written.
    t.emplace(checked(OM::larc_names__, 5), "Fracture Toughness Mode I");
    t.emplace(checked(OM::larc_names__, 6), "Fracture Toughness Mode II");
    return t;
  }();
  return table;
}

// Names one value for all directions where the general table names one per axis: entry 0 of the
// engineering constants is the X modulus there and plain Young's Modulus here.
const name_table& isotropic_property_name_table() {
  static const name_table table = [] {
    name_table t;
    t.emplace("Ply Type", "Ply Type");
    t.emplace(checked(OM::engineering_constant_names__, 0), "Young's Modulus");
    t.emplace(checked(OM::engineering_constant_names__, 6), "Poisson's Ratio");
    t.emplace(checked(OM::engineering_constant_names__, 3), "Shear Modulus");
    t.emplace(checked(OM::strain_limit_names__, 9), "Von Mises ");
    t.emplace(checked(OM::stress_limit_names__, 9), "Tensile Yield Strength");
    t.emplace(checked(OM::thermal_expansion_coefficients_names__, 0),
              "Coefficient of Thermal Expansion");
    t.emplace(checked(OM::thermal_expansion_coefficients_names__, 3),
              "Zero-Thermal-Strain Reference Temperature");
    return t;
  }();
  return table;
}

// The keys are the numeric kinds that MaterialWriter::write counts through, so renumbering the
// kinds means changing this table. Kind 4 and those from 6 on have an empty isotropic list,
// matching the sets the writer skips for isotropic materials.
const boost::unordered_map<int, std::pair<std::vector<std::size_t>, std::vector<std::size_t>>>&
property_value_indices() {
  using Lists = std::pair<std::vector<std::size_t>, std::vector<std::size_t>>;
  static const boost::unordered_map<int, Lists> table = [] {
    const std::vector<std::size_t> nine = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<std::size_t> seven = {0, 1, 2, 3, 4, 5, 6};
    boost::unordered_map<int, Lists> t;
    t.emplace(0, Lists{{}, {}});
    t.emplace(1, Lists{nine, {0, 6, 3}});
    t.emplace(2, Lists{nine, {9}});
    t.emplace(3, Lists{nine, {9}});
    t.emplace(4, Lists{seven, {}});
    // The reference temperature at position 3 has to stay last in both lists, because
    // MaterialWriter::thermal_expansion splits off the final index.
    t.emplace(5, Lists{{0, 1, 2, 3}, {0, 3}});
    t.emplace(6, Lists{nine, {}});
    t.emplace(7, Lists{seven, {}});
    t.emplace(8, Lists{seven, {}});
    t.emplace(9, Lists{nine, {}});
    t.emplace(10, Lists{nine, {}});
    t.emplace(11, Lists{{0, 1, 2}, {}});
    // Position 4 is left out because property_name_table has no text for it, and the look-up would
    // raise.
    t.emplace(12, Lists{{0, 1, 2, 3, 5, 6}, {}});
    return t;
  }();
  return table;
}

// A name missing here is not an error: add_metadata_to_ptree then writes Unitless, as it does for
// Poisson's ratios and angles.
const name_table& unit_map() {
  static const name_table table = [] {
    name_table t;
    t.emplace("Density", "density");
    // Positions 0 to 5 are the three Young's and three shear moduli; the Poisson's ratios at 6 to
    // 8 are left out.
    for (std::size_t i = 0; i < 6; ++i)
      t.emplace(checked(OM::engineering_constant_names__, i), "stress");
    for (std::size_t i = 0; i < 9; ++i) t.emplace(checked(OM::stress_limit_names__, i), "stress");
    // Skips the fiber angles at 0 and 1 and the Poisson's ratios at 6 and 11, which leaves four
    // moduli for each data set.
    for (std::size_t i : {2, 3, 4, 5, 7, 8, 9, 10})
      t.emplace(checked(OM::woven_characterization_names__, i), "stress");
    for (std::size_t i = 0; i < 3; ++i)
      t.emplace(checked(OM::thermal_expansion_coefficients_names__, i), "thermal expansion");
    t.emplace(checked(OM::thermal_expansion_coefficients_names__, 3), "temperature");
    for (std::size_t i : {5, 6}) t.emplace(checked(OM::larc_names__, i), "energy per area");
    return t;
  }();
  return table;
}

}  // namespace tamrel::io::mat_ledger
