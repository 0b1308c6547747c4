/*
 * Builds small material models in memory, writes them as XML into a temporary folder and checks
 * the text, the tables behind it and what the loader reads back. The add_ helpers fill a graph,
 * write_text saves it and returns the text, and compact strips the layout so that tests can search
 * for fragments. Two parameterised suites write a model and load it into a fresh graph, in the
 * same or in other units, and compare the rows. The last tests cover saving itself: failures,
 * permissions, links, concurrent saves and killed processes.
 */
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <cmath>
#include <functional>
#include <regex>
#include <set>
#include <tuple>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "mat_ledger_test_utils.hpp"
#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/io/atomic_file.hpp"
#include "tamrel/src/io/mat_ledger/load_mat_ledger.hpp"
#include "tamrel/src/io/mat_ledger/load_unit_table.hpp"
#include "tamrel/src/io/mat_ledger/mat_ledger.hpp"
#include "tamrel/src/io/mat_ledger/name_tables.hpp"
#include "tamrel/src/io/mat_ledger/write_mat_ledger.hpp"
#include "tests/support/concurrent_saves.hpp"
#include "tests/support/thrown_text.hpp"

using namespace mat_ledger_test;
using orvo::log::CaptureSink;
using orvo::log::severity_level;
using tamrel::io::mat_ledger::load_materials;
using tamrel::io::mat_ledger::write_materials;
namespace detail = tamrel::io::mat_ledger::detail;
namespace ml = tamrel::io::mat_ledger;
namespace fs = boost::filesystem;
using Ply = OrthotropicMaterial::PlyTypes;

namespace {

// Adds a material vertex, sets its ply type and hands back the object held at that vertex. The
// caller goes on filling this same object, so what is set through the returned pointer is what the
// writer later finds in the graph.
boost::shared_ptr<OrthotropicMaterial> add_material(ModelGraph& g, const std::string& name,
                                                    Ply::type ply) {
  const auto vd = ml::create_material_vertex(g, name, "", false);
  const auto m = g[vd].get<OrthotropicMaterial>();
  m->ply_type(ply);
  return m;
}

/// The lamina data of AS4/3501-6 in MPa (mm, tonne, C), as constants.
boost::shared_ptr<OrthotropicMaterial> add_lamina(ModelGraph& g, const std::string& name,
                                                  double stress = 1.0, double density = 1.0) {
  // The factors move the MPa data into another system by plain multiplication: 126000 with stress
  // 1e6 gives 1.26e11 Pa, and 1.58e-9 with density 1e12 gives 1580 kg/m^3. Strains, ratios,
  // thermal values and the LaRC row are not scaled.
  const auto m = add_material(g, name, Ply::REGULAR);
  m->create_property_set(Kind::DENSITY).set_const({1.58e-9 * density});
  const double s = stress;
  m->create_property_set(Kind::ENGINEERING_CONSTANTS)
      .set_const({126000 * s, 11000 * s, 11000 * s, 6600 * s, 3928.6 * s, 6600 * s, 0.28, 0.28,
                  0.4});
  m->create_property_set(Kind::STRESS_LIMITS)
      .set_const({1950 * s, 1480 * s, 48 * s, 200 * s, 48 * s, 200 * s, 79 * s, 79 * s, 50 * s, 0});
  m->create_property_set(Kind::STRAIN_LIMITS)
      .set_const({0.0138, 0.0175, 0.00436, 0.02, 0.00436, 0.02, 0.02, 0.02, 0.015, 0});
  auto& puck = m->create_property_set(Kind::PUCK_CONSTANTS);
  puck.set_const({0.35, 0.3, 0.25, 0.2, 0.5, 0.6, 0.8});
  // The lower-case text is a lookup key: the writer puts out "Carbon" for it, and a key without an
  // entry, such as "wood", makes the write throw.
  puck.set_string_property("PuckMaterialClassification", "carbon");
  m->create_property_set(Kind::THERMAL_EXPANSION_COEFFICIENTS).set_const({-1e-6, 2.6e-5, 2.6e-5, 20});
  m->create_property_set(Kind::TSAI_WU_CONSTANTS).set_const({-0.5, -0.4, -0.3});
  // Fracture toughness of modes I and II in N/mm (kJ/m^2).
  m->create_property_set(Kind::LARC_CONSTANTS).set_const({53, 0.5, 0.3, 0.25, 0.7, 0.28, 0.79});
  return m;
}

// Both limit rows carry filler from 1 to 9 in front; the isotropic reading uses entry 9, here 480
// and 0.011. As the filler is not zero, a test can tell whether a load brought back more than that
// last entry. With the homogeneous core type the limits are written per direction instead.
boost::shared_ptr<OrthotropicMaterial> add_isotropic(ModelGraph& g, const std::string& name,
                                                     Ply::type ply = Ply::ISOTROPIC) {
  const auto m = add_material(g, name, ply);
  const double E = 70000, nu = 0.3, G = OrthotropicMaterial::compute_G(E, nu);
  m->create_property_set(Kind::DENSITY).set_const({2.7e-9});
  m->create_property_set(Kind::ENGINEERING_CONSTANTS).set_const({E, E, E, G, G, G, nu, nu, nu});
  m->create_property_set(Kind::STRESS_LIMITS).set_const({1, 2, 3, 4, 5, 6, 7, 8, 9, 480});
  m->create_property_set(Kind::STRAIN_LIMITS).set_const({1, 2, 3, 4, 5, 6, 7, 8, 9, 0.011});
  m->create_property_set(Kind::THERMAL_EXPANSION_COEFFICIENTS)
      .set_const({2.3e-5, 2.3e-5, 2.3e-5, 20});
  return m;
}

// Fills both woven data sets with complete but slightly different numbers, so that a mix-up of set
// 1 and set 2 changes a value that the round trips compare.
boost::shared_ptr<OrthotropicMaterial> add_woven(ModelGraph& g, const std::string& name) {
  const auto m = add_material(g, name, Ply::WOVEN);
  // E2 = 10 and G23 = 4 give an easy derived value: nu23 = 10 / (2 * 4) - 1 = 0.25, which
  // WovenDataSets looks for in the output.
  m->create_property_set(Kind::WOVEN_CHARACTERIZATION)
      .set_const({0, 90, 61340, 10, 3300, 4, 0.04, 59000, 5900, 3200, 2100, 0.05});
  for (const auto kind : {Kind::WOVEN_PUCK_CONSTANTS_1, Kind::WOVEN_PUCK_CONSTANTS_2}) {
    auto& p = m->create_property_set(kind);
    // Adding the enum value makes the last constant differ between the two sets.
    p.set_const({0.3, 0.25, 0.2, 0.2, 0.5, 0.6, 0.7 + static_cast<int>(kind)});
    p.set_string_property("PuckMaterialClassification", "glass");
  }
  m->create_property_set(Kind::WOVEN_STRESS_LIMITS_1)
      .set_const({600, 500, 600, 500, 50, 150, 80, 80, 60, 0});
  m->create_property_set(Kind::WOVEN_STRESS_LIMITS_2)
      .set_const({610, 510, 610, 510, 51, 151, 81, 81, 61, 0});
  return m;
}

/// The document text without the blanks between tags.
std::string compact(const std::string& text) {
  // Whitespace goes where it fills the whole gap between two tags, so blanks within a longer text
  // stay. A text made of blanks alone would go too, and the final newline stays because no tag
  // follows it.
  return std::regex_replace(text, std::regex(">\\s+<"), "><");
}

// Saves the model, checks that the write reports 0 and that the file parses as XML, then returns
// the raw text with its layout. The checks are EXPECT and not ASSERT because a fatal gtest
// assertion needs a function that returns void.
std::string write_text(ModelGraph& g, const TempDir& dir, const std::string& name = "out.xml") {
  const auto file = dir.path() / name;
  EXPECT_EQ(write_materials(file, g), 0u);
  boost::property_tree::ptree parsed;
  EXPECT_NO_THROW(boost::property_tree::read_xml(file.string(), parsed));
  return read_file(file);
}

// Turns a thrown exception into its message, so that a test can compare it in one EXPECT_EQ. The
// fallback text makes a call that does not throw fail that comparison.
template <typename F>
std::string error_of(F&& f) {
  return kest::test_support::thrown_text<std::exception>(std::forward<F>(f), "no error");
}

// The search resumes one character after each hit, so overlapping matches count as well: "aa"
// occurs twice in "aaa". The tag fragments counted below cannot overlap themselves.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Counts entries without looking at their names, and an empty folder passes too; the caller checks
// the content of the target separately.
bool only_target_left(const TempDir& dir) {
  std::size_t n = 0;
  for (fs::directory_iterator it(dir.path()), end; it != end; ++it) ++n;
  return n <= 1;
}

}  // namespace

// Pins the table sizes and a few key rows. A table that gains or loses an entry fails here, so the
// counts have to change together with the tables.
TEST(MatLedgerWriterTables, SizesAndKeyRows) {
  EXPECT_EQ(ml::property_name_table().size(), 86u);
  EXPECT_EQ(ml::isotropic_property_name_table().size(), 8u);
  EXPECT_EQ(ml::unit_map().size(), 30u);
  EXPECT_EQ(ml::property_value_indices().size(), 13u);
  const struct {
    Kind::type kind;
    const char* display;
  } rows[] = {{Kind::ENGINEERING_CONSTANTS, "Elasticity"},
              {Kind::WOVEN_CHARACTERIZATION, "Orthotropic Elasticity"},
              {Kind::LARC_CONSTANTS, "LaRc03/04 Constants"},
              {Kind::WOVEN_PUCK_CONSTANTS_2, "Puck Constants"},
              {Kind::TSAI_WU_CONSTANTS, "Tsai-Wu Constants"}};
  for (const auto& r : rows) EXPECT_EQ(ml::property_name_table().at(Kind::enum_str(r.kind)), r.display);
  // The classification "ignored" has the display text "-"; AsymmetriesThatStay shows that a Puck
  // set marked this way is written without a classification qualifier.
  EXPECT_EQ(ml::property_name_table().at("ignored"), "-");
  EXPECT_EQ(ml::property_name_table().at(Ply::enum_str(Ply::ISOTROPIC_HOMOGENEOUS_CORE)),
            "Isotropic Homogeneous Core");
  // The undefined ply type has no row, so looking it up throws. The writer must not ask for its
  // display name; such a material is written without a Type qualifier.
  EXPECT_EQ(error_of([] { ml::property_name_table().at(Ply::enum_str(Ply::UNDEFINED)); }),
            "Unable to find key in unordered_map.");
  // Index 1 is the first one past the end of a vector with one element, the nearest possible miss.
  EXPECT_EQ(error_of([] { ml::checked(std::vector<double>{1.0}, 1); }),
            "invalid vector<T> subscript");
}

// Sixteen significant digits keep decimal input short: 0.1 prints as 0.1, where seventeen would
// print 0.10000000000000001. Small values such as 1e-9 take the exponent form, while 1.26e11 has
// few enough digits to be written out.
TEST(MatLedgerWriter, NumbersUseSixteenDigitsInTheClassicLocale) {
  const struct {
    double value;
    const char* text;
  } rows[] = {{1.0 / 3.0, "0.3333333333333333"}, {0.1, "0.1"},         {126000.0, "126000"},
              {1e-9, "1e-09"},                   {-2.5e-5, "-2.5e-05"}, {1.26e11, "126000000000"}};
  for (const auto& r : rows) EXPECT_EQ(detail::number_text(r.value), r.text);
}

// Follows the registry step by step. An id is the prefix plus a counter that moves when the
// display name is new, and the map leads from display name to id. Properties and parameters have
// their own counter and map but share one metadata tree.
TEST(MatLedgerWriter, RegistryGivesIdsInOrderOfFirstUse) {
  const auto mpa = boost::make_shared<tamrel::csm::UnitSystem>(tamrel::csm::make_unit_system("MPA"));
  detail::ptree metadata;
  detail::id_map properties, parameters;
  std::uint64_t pr = 0, pa = 0;
  const auto& E = OrthotropicMaterial::engineering_constant_names__;
  detail::add_metadata_to_ptree(metadata, "ParameterDetails", E[0], "pa", pa, parameters, false, mpa);
  detail::add_metadata_to_ptree(metadata, "PropertyDetails", "Density", "pr", pr, properties, false, mpa);
  detail::add_metadata_to_ptree(metadata, "ParameterDetails", E[6], "pa", pa, parameters, false, mpa);
  // Woven E1 shares the display name of E1: no second description.
  detail::add_metadata_to_ptree(metadata, "ParameterDetails",
                                OrthotropicMaterial::woven_characterization_names__[2], "pa", pa,
                                parameters, false, mpa);
  // The isotropic name of E1 differs from the orthotropic one; registering it
  // twice adds it once.
  detail::add_metadata_to_ptree(metadata, "ParameterDetails", E[0], "pa", pa, parameters, true, mpa);
  detail::add_metadata_to_ptree(metadata, "ParameterDetails", E[0], "pa", pa, parameters, true, mpa);
  // Six calls leave one property and three parameters: the woven E1 and the repeated isotropic E1
  // found their display names already registered.
  EXPECT_EQ(pr, 1u);
  EXPECT_EQ(pa, 3u);
  EXPECT_EQ(parameters.at("Young's Modulus X direction"), "pa0");
  EXPECT_EQ(properties.at("Density"), "pr0");
  EXPECT_EQ(parameters.at("Poisson's Ratio XY"), "pa1");
  EXPECT_EQ(parameters.at("Young's Modulus"), "pa2");
  // The property tree keeps insertion order, so the two kinds of description interleave just as
  // the calls did.
  std::vector<std::string> order;
  for (const auto& [tag, node] : metadata) order.push_back(tag + " " + node.get<std::string>("<xmlattr>.id"));
  EXPECT_EQ(order, (std::vector<std::string>{"ParameterDetails pa0", "PropertyDetails pr0",
                                             "ParameterDetails pa1", "ParameterDetails pa2"}));
  // The unknown name throws before the counter moves, so the next new parameter would still get
  // pa3 and no id is skipped.
  EXPECT_EQ(error_of([&] {
              detail::add_metadata_to_ptree(metadata, "ParameterDetails", "nonsense", "pa", pa,
                                            parameters, false, mpa);
            }),
            "Unable to find key in unordered_map.");
  EXPECT_EQ(pa, 3u);
}

TEST(MatLedgerWriter, GoldenFragmentsOfAnOrthotropicMaterial) {
  // Expected unit markup for one system. A compound unit lists its base units one by one, with a
  // power attribute unless the power is 1: density in the MPA system is mm to the power -3 times
  // tonne.
  struct Row {
    const char* system;
    const char* stress;
    const char* density;
    const char* toughness;  // energy per area: mass per time squared
  };
  for (const Row r : {Row{"MPA", "MPa", "<Unit power=\"-3\"><Name>mm</Name></Unit><Unit><Name>tonne</Name></Unit>",
                          "<Unit power=\"-2\"><Name>s</Name></Unit><Unit><Name>tonne</Name></Unit>"},
                      Row{"SI", "Pa", "<Unit><Name>kg</Name></Unit><Unit power=\"-3\"><Name>m</Name></Unit>",
                          "<Unit><Name>kg</Name></Unit><Unit power=\"-2\"><Name>s</Name></Unit>"}}) {
    SCOPED_TRACE(r.system);
    ModelGraph g;
    set_units(g, r.system);
    // The lamina is added unscaled in both systems. The writer puts out the stored numbers as they
    // are and the units name the system, so 1.58e-09 is expected under SI as well.
    add_lamina(g, "AS4/3501-6");
    TempDir dir;
    const std::string text = write_text(g, dir);
    // rfind with start 0 can match at the very beginning only, which makes this a starts-with
    // check. It needs the raw text, since compact would remove the indentation that is checked
    // here.
    EXPECT_EQ(text.rfind("<MaterialLedger version=\"18.0.0.60\" versiondate=\"29.08.2016 15:02:00\">\n"
                         "  <Materials>\n    <MatML_Doc>\n      <Material>\n",
                         0),
              0u)
        << text.substr(0, 200);
    const std::string c = compact(text);
    // Ids start at 0 and follow first use, so pr1 means that density is the second property this
    // document registers.
    EXPECT_NE(c.find("<PropertyData property=\"pr1\"><Data format=\"float\">1.58e-09</Data></PropertyData>"),
              std::string::npos);
    EXPECT_NE(c.find("<Name>Density</Name><Units>" + std::string(r.density) + "</Units>"),
              std::string::npos);
    EXPECT_NE(c.find("<Name>Young's Modulus X direction</Name><Units><Unit><Name>" +
                     std::string(r.stress) + "</Name></Unit></Units>"),
              std::string::npos);
    // The coefficient is per degree, hence the power -1; the degree is K in SI and C in the MPA
    // system.
    EXPECT_NE(c.find(std::string("<Name>Coefficient of Thermal Expansion X direction</Name><Units>"
                                 "<Unit power=\"-1\"><Name>") +
                     (std::string(r.system) == "SI" ? "K" : "C") + "</Name></Unit></Units>"),
              std::string::npos);
    for (const char* unitless : {"Poisson's Ratio XY", "Tensile Inclination XZ",
                                 "Coupling Coefficient XY", "Fracture Toughness Ratio", "Elasticity"})
      EXPECT_NE(c.find("<Name>" + std::string(unitless) + "</Name><Unitless/>"), std::string::npos)
          << unitless;
    EXPECT_NE(c.find("<Qualifier name=\"source\">KEST</Qualifier><Qualifier name=\"Type\">Regular</Qualifier>"),
              std::string::npos);
    EXPECT_NE(c.find("<Qualifier name=\"Material Classification\">Carbon</Qualifier>"), std::string::npos);
    EXPECT_NE(c.find("<Qualifier name=\"Definition\">Secant</Qualifier><Qualifier name=\"Behavior\">Orthotropic</Qualifier>"),
              std::string::npos);
    // Strain limits are unitless; stress limits are not.
    EXPECT_NE(c.find("<Name>Tensile X direction</Name><Units>"), std::string::npos);
    EXPECT_EQ(c.find("Transverse Friction Coefficient</Name><Units>"), std::string::npos);
    // The thin-ply limit is not written; both toughness values are, with
    // their units, in the LaRC property.
    EXPECT_EQ(text.find("0.7<"), std::string::npos);
    for (const char* mode : {"Fracture Toughness Mode I", "Fracture Toughness Mode II"})
      EXPECT_NE(c.find("<Name>" + std::string(mode) + "</Name><Units>" + r.toughness + "</Units>"),
                std::string::npos)
          << mode;
    // Mode I then mode II close the LaRC property.
    const auto mode_2 = c.find("<Data>0.79</Data></ParameterValue></PropertyData>");
    // This check is fatal because the subtraction below would start from npos if the fragment were
    // missing, and substr would throw.
    ASSERT_NE(mode_2, std::string::npos);
    // The search is limited to the 120 characters before mode II because 0.28 is also a Poisson's
    // ratio of this lamina, which a search of the whole text could find instead.
    EXPECT_NE(c.substr(mode_2 - 120, 120).find("<Data>0.28</Data></ParameterValue>"), std::string::npos);
  }
}

TEST(MatLedgerWriter, StressLimitNineIsUnitless) {
  const auto mpa = boost::make_shared<tamrel::csm::UnitSystem>(tamrel::csm::make_unit_system("MPA"));
  detail::ptree metadata;
  detail::id_map parameters;
  std::uint64_t pa = 0;
  detail::add_metadata_to_ptree(metadata, "ParameterDetails",
                                OrthotropicMaterial::stress_limit_names__[9], "pa", pa, parameters,
                                true, mpa);
  // The tree started empty, so its single ParameterDetails node is the one for entry 9, the last
  // of the ten stress limits.
  EXPECT_TRUE(metadata.get_child("ParameterDetails").get_child_optional("Unitless"));
}

TEST(MatLedgerWriter, IsotropicMaterialWritesItsFewValues) {
  ModelGraph g;
  set_units(g, "MPA");
  const auto m = add_isotropic(g, "Alu");
  // Both sets are created without values. Being active is enough to draw the warning on an
  // isotropic material.
  m->create_property_set(Kind::PUCK_CONSTANTS);
  m->create_property_set(Kind::TSAI_WU_CONSTANTS);
  TempDir dir;
  CaptureSink sink;
  const std::string c = compact(write_text(g, dir));
  // Seven names for the seven values counted below: three elastic constants, one stress limit, one
  // strain limit and two thermal values. The blank after "Von Mises" belongs to the name, so the
  // search has to include it.
  for (const char* name : {"Young's Modulus", "Poisson's Ratio", "Shear Modulus",
                           "Tensile Yield Strength", "Von Mises ", "Coefficient of Thermal Expansion",
                           "Zero-Thermal-Strain Reference Temperature"})
    EXPECT_NE(c.find("<Name>" + std::string(name) + "</Name>"), std::string::npos) << name;
  EXPECT_EQ(c.find("Young's Modulus Y direction"), std::string::npos);
  EXPECT_EQ(c.find("Tensile X direction"), std::string::npos);
  EXPECT_NE(c.find("<Qualifier name=\"Behavior\">Isotropic</Qualifier>"), std::string::npos);
  // The warning spells the kind "Tsai Wu Constants", without the hyphen that the display name has
  // in the table.
  for (const char* kind : {"Puck Constants", "Tsai Wu Constants"})
    EXPECT_TRUE(sink.contains(severity_level::warning,
                              "write_mat_ledger: Property " + std::string(kind) +
                                  " of material Alu is defined while the material is isotropic. "
                                  "This property will not be exported to MatMl."))
        << kind;
  // Every value of the isotropic reading goes with its own parameter.
  EXPECT_EQ(count_of(c, "<ParameterValue format=\"float\""), 3u + 1 + 1 + 2);

  // An isotropic homogeneous core writes its limits orthotropically.
  ModelGraph core;
  set_units(core, "MPA");
  add_isotropic(core, "Core", Ply::ISOTROPIC_HOMOGENEOUS_CORE);
  const std::string cc = compact(write_text(core, dir, "core.xml"));
  EXPECT_NE(cc.find("<Name>Tensile X direction</Name>"), std::string::npos);
  EXPECT_NE(cc.find("<Name>Shear YZ</Name>"), std::string::npos);
  // Elasticity keeps the isotropic reading with a single modulus, although the limits of the same
  // material are written per direction.
  EXPECT_NE(cc.find("<Name>Young's Modulus</Name>"), std::string::npos);
  EXPECT_EQ(cc.find("Young's Modulus X direction"), std::string::npos);
  EXPECT_NE(cc.find("<Qualifier name=\"Type\">Isotropic Homogeneous Core</Qualifier>"), std::string::npos);
}

TEST(MatLedgerWriter, NonConstantSetsAreSkipped) {
  ModelGraph g;
  set_units(g, "MPA");
  const auto m = add_lamina(g, "L");
  auto& ec = m->at(Kind::ENGINEERING_CONSTANTS);
  // Nine columns, one for each engineering constant, hold two values each for the temperatures 20
  // and 80. They take the place of the constant row from add_lamina.
  std::vector<std::vector<double>> columns(9, std::vector<double>{1.0, 2.0});
  ec.set({"Temperature"}, {{20.0, 80.0}}, {{20.0, 80.0}}, {22.0}, columns, "", false, false, true);
  TempDir dir;
  CaptureSink sink;
  const std::string c = compact(write_text(g, dir));
  EXPECT_TRUE(sink.contains(severity_level::warning,
                            "write_mat_ledger: Only constant material properties can be exported to "
                            "MatMl.\nProperty Engineering Constants of material L is not constant "
                            "and thus not exported."));
  // The skipped set leaves no trace in the metadata either, because a name is registered when it
  // is first used. The other sets of the material are still exported.
  EXPECT_EQ(c.find("<Name>Elasticity</Name>"), std::string::npos);
  EXPECT_EQ(c.find("Young's Modulus X direction"), std::string::npos);
  EXPECT_NE(c.find("<Name>Stress Limits</Name>"), std::string::npos);
}

TEST(MatLedgerWriter, WovenDataSets) {
  ModelGraph g;
  set_units(g, "MPA");
  add_woven(g, "Fabric");
  TempDir dir;
  const std::string c = compact(write_text(g, dir));
  // nu23 = E2 / (2 G23) - 1 of data set 1: 10 / 8 - 1.
  EXPECT_NE(c.find("<Data>0.25</Data>"), std::string::npos);
  // Both data sets mark five properties, and 5 + 5 makes the ten Puck specifications counted next.
  EXPECT_EQ(count_of(c, "<Qualifier name=\"Data Set\">1</Qualifier>"), 5u);
  EXPECT_EQ(count_of(c, "<Qualifier name=\"Data Set\">2</Qualifier>"), 5u);
  EXPECT_EQ(count_of(c, "<Data>Woven Specification for Puck</Data>"), 10u);
  EXPECT_NE(c.find("<Name>Orthotropic Stress Limits</Name>"), std::string::npos);

  // Kind 6 inactive: the woven sets follow the general rule, unmarked.
  ModelGraph h;
  set_units(h, "MPA");
  const auto m = add_woven(h, "Fabric");
  // Creating the set again drops the row from add_woven, so there are no numbers from which the
  // two data sets could be derived.
  m->create_property_set(Kind::WOVEN_CHARACTERIZATION);  // active but not set
  const std::string hc = compact(write_text(h, dir, "plain.xml"));
  EXPECT_EQ(hc.find("Data Set"), std::string::npos);
  // Two sets of a kind share one display name, so the metadata lists it once. That both are
  // written shows in the PropertyData count below, where the two limit sets and the two Puck sets
  // make up the 4.
  EXPECT_EQ(count_of(hc, "<Name>Orthotropic Stress Limits</Name>"), 1u);
  EXPECT_EQ(count_of(hc, "<Name>Puck Constants</Name>"), 1u);
  EXPECT_EQ(hc.find("Additional Puck Constants"), std::string::npos);
  EXPECT_EQ(count_of(hc, "<PropertyData "), 1u + 4u);
}

TEST(MatLedgerWriter, MaterialsInVertexOrderAndUndefinedPlyTypeUnwritten) {
  ModelGraph g;
  set_units(g, "MPA");
  // The names run against the alphabet: "Second" is added first and must come out first, which a
  // sort by name would reverse.
  add_material(g, "Second", Ply::UNDEFINED);
  add_material(g, "First", Ply::HONEYCOMB_CORE);
  TempDir dir;
  const std::string c = compact(write_text(g, dir));
  EXPECT_LT(c.find("<Name>Second</Name>"), c.find("<Name>First</Name>"));
  EXPECT_EQ(count_of(c, "<Qualifier name=\"Type\">"), 1u);
  EXPECT_NE(c.find("<Qualifier name=\"Type\">Honeycomb Core</Qualifier>"), std::string::npos);
}

TEST(MatLedgerWriter, EmptyModelWritesAnEmptyMetadata) {
  ModelGraph g;
  set_units(g, "SI");
  TempDir dir;
  const std::string text = write_text(g, dir);
  // Metadata appears as an empty element and is not left out. The newline at the end survives
  // compact.
  EXPECT_EQ(compact(text),
            "<MaterialLedger version=\"18.0.0.60\" versiondate=\"29.08.2016 15:02:00\"><Materials>"
            "<MatML_Doc><Metadata/></MatML_Doc></Materials></MaterialLedger>\n");
  // This graph is given no unit system, and the load still returns 0 because the document holds no
  // material.
  ModelGraph h;
  EXPECT_EQ(load_materials(dir.path() / "out.xml", h), 0u);
}

/// Writes materials of every reading and loads them into a fresh model of
/// the same units: all that the loader reads comes back.
class MatLedgerRoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(MatLedgerRoundTrip, WhatIsWrittenLoadsBack) {
  const bool si = std::string(GetParam()) == "SI";
  ModelGraph g;
  set_units(g, GetParam());
  // The name holds &, <, > and quotes, which have to be escaped for the file to parse and have to
  // come back unchanged for the lookup by name in the second graph. The next material adds double
  // quotes and letters outside ASCII.
  add_lamina(g, "AS4/3501-6 & Co <A> 'x'", si ? 1e6 : 1.0, si ? 1e12 : 1.0);
  if (si) {
    // A temperature has a zero point, so it is shifted and not scaled: 20 C is 293.15 K. The
    // coefficients stay as they are, because a step of 1 K equals a step of 1 C.
    material(g, "AS4/3501-6 & Co <A> 'x'")
        ->at(Kind::THERMAL_EXPANSION_COEFFICIENTS)
        .set_const({-1e-6, 2.6e-5, 2.6e-5, 293.15});
  }
  add_isotropic(g, "Aluminium \"7075\" – Ünï");
  add_woven(g, "Fabric");
  TempDir dir;
  const auto file = dir.path() / "round.xml";
  write_materials(file, g);
  boost::property_tree::ptree parsed;
  EXPECT_NO_THROW(boost::property_tree::read_xml(file.string(), parsed));

  ModelGraph h;
  set_units(h, GetParam());
  EXPECT_EQ(load_materials(file, h), 3u);
  // Sixteen digits do not reproduce every double exactly; the rounding can move a value by up to
  // 5e-16 of itself, so 1e-15 is allowed. The bound is relative to the expected value, so an
  // expected zero must come back as exactly zero.
  const auto near = [](const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return ::testing::AssertionFailure() << "sizes differ";
    for (std::size_t i = 0; i < a.size(); ++i)
      if (std::abs(a[i] - b[i]) > 1e-15 * std::abs(b[i]))
        return ::testing::AssertionFailure() << "entry " << i << ": " << a[i] << " vs " << b[i];
    return ::testing::AssertionSuccess();
  };
  for (const std::string name : {"AS4/3501-6 & Co <A> 'x'", "Aluminium \"7075\" – Ünï", "Fabric"}) {
    SCOPED_TRACE(name);
    const auto a = material(g, name);
    const auto b = material(h, name);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->ply_type(), a->ply_type());
    // Running over the kinds by number also reaches sets that are active in the loaded material
    // but not in the original.
    for (int k = 0; k < Kind::count; ++k) {
      const auto kind = static_cast<Kind::type>(k);
      SCOPED_TRACE(k);
      if (!a->is_property_set_active(kind)) {
        // The woven Puck sets of a new material start with a zero row.
        if (b->is_property_set_active(kind) && b->at(kind).is_set()) {
          EXPECT_TRUE(b->at(kind).get_gil().rows[0] ==
                      std::vector<double>(b->at(kind).value_names().size(), 0.0));
        }
        continue;
      }
      const auto original = a->at(kind).get_gil().rows.at(0);
      if (a->is_isotropic() && kind == Kind::STRESS_LIMITS) {
        EXPECT_FALSE(b->is_property_set_active(kind));  // not read back
        continue;
      }
      ASSERT_TRUE(b->is_property_set_active(kind));
      std::vector<double> expected = original;
      // Entry 9 is the one strain limit that an isotropic material brings back, so the filler from
      // 1 to 9 is expected as zeros.
      if (a->is_isotropic() && kind == Kind::STRAIN_LIMITS)
        expected = {0, 0, 0, 0, 0, 0, 0, 0, 0, original[9]};
      // The thin-ply limit at index 4 is not in the file. The loaded material has 0.7 mm there,
      // which is 0.0007 in the metres of SI, whatever the original held.
      if (kind == Kind::LARC_CONSTANTS) expected[4] = si ? 0.0007 : 0.7;
      EXPECT_TRUE(near(b->at(kind).get_gil().rows.at(0), expected));
      EXPECT_EQ(b->at(kind).get_string_property("PuckMaterialClassification"),
                a->at(kind).get_string_property("PuckMaterialClassification"));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(UnitSystems, MatLedgerRoundTrip, ::testing::Values("SI", "MPA"));

namespace {

/// `value` of the property set value `name` (no unit, stress, density,
/// coefficient per degree or temperature by the writer's unit kinds),
/// moved from `from` into `to` with the entity library's own factors.
double in_system(const std::string& name, double value, const tamrel::csm::UnitSystem& from,
                 const tamrel::csm::UnitSystem& to) {
  using namespace tamrel::csm;
  // A name without an entry in the unit map stands for a pure number, such as a strain or a ratio,
  // and passes unchanged.
  const auto kind = ml::unit_map().find(name);
  if (kind == ml::unit_map().end()) return value;
  const auto stress = [](const UnitSystem& s) {
    // Mass per length and time squared is a pressure: one tonne per mm and s^2 is 1e6 Pa, so 1950
    // in the MPA system becomes 1.95e9 in SI.
    return ((mass(s) * length(s).pow(-1)).unit() * time(s).pow(-2)).unit();
  };
  const auto density = [](const UnitSystem& s) { return (mass(s) * length(s).pow(-3)).unit(); };
  if (kind->second == "stress") return value * stress(from).conversion_factor(stress(to));
  if (kind->second == "density") return value * density(from).conversion_factor(density(to));
  // A value per degree has no zero point to shift, so a factor is enough; from C to K it is 1.
  if (kind->second == "thermal expansion")
    return value * temperature(from).pow(-1).conversion_factor(temperature(to).pow(-1));
  if (kind->second == "energy per area") {
    const auto toughness = [](const UnitSystem& s) { return (mass(s) * time(s).pow(-2)).unit(); };
    // One tonne per s^2 is 1000 kg per s^2, so a toughness of 0.28 becomes 280 in SI.
    return value * toughness(from).conversion_factor(toughness(to));
  }
  // What remains is a temperature, for which a factor alone would be wrong: 20 C has to arrive as
  // 293.15 K.
  return (temperature(from) * value).convert_to(to, true).value();
}

/// Every document unit name of a written document.
std::set<std::string> unit_names(const fs::path& file) {
  // Walks the property and parameter descriptions in the metadata. Those marked Unitless have no
  // Units child and are passed over, and the set merges units that several descriptions share.
  boost::property_tree::ptree doc;
  boost::property_tree::read_xml(file.string(), doc);
  std::set<std::string> names;
  for (const auto& [key, details] : doc.get_child("MaterialLedger.Materials.MatML_Doc.Metadata"))
    if (const auto units = details.get_child_optional("Units"))
      for (const auto& [unit_key, unit] : *units) names.insert(unit.get<std::string>("Name"));
  return names;
}

}  // namespace

/// A model in every unit system writes materials of every reading; loaded
/// into a model in another system each value is the original moved with the
/// entity library's factors, temperatures with their zero.
class MatLedgerUnitRoundTrip
    : public ::testing::TestWithParam<std::tuple<int, const char*>> {};

TEST_P(MatLedgerUnitRoundTrip, ValuesArriveInTheTargetUnits) {
  // The source system is made from its number and the target from its name. Both are put straight
  // into the graph's record, where the other tests go through set_units.
  const tamrel::csm::UnitSystem from(std::get<0>(GetParam()));
  const tamrel::csm::UnitSystem to = tamrel::csm::make_unit_system(std::get<1>(GetParam()));
  ModelGraph g;
  record(g).unit_system = boost::make_shared<tamrel::csm::UnitSystem>(from);
  add_lamina(g, "Lamina");
  add_isotropic(g, "Metal");
  add_woven(g, "Fabric");
  TempDir dir;
  const auto file = dir.path() / "units.xml";
  // One of the numbers is the system without units. A write has to fail there, and nothing is left
  // to load.
  if (from.type() == tamrel::csm::UNIT_SYSTEM_NONE) {
    EXPECT_EQ(error_of([&] { write_materials(file, g); }),
              "write_mat_ledger: Model has no unit system.");
    return;
  }
  write_materials(file, g);
  // Compares the vocabulary of both sides: each unit name that the writer puts out must have an
  // entry in the loader's table.
  for (const auto& name : unit_names(file))
    EXPECT_EQ(ml::load_unit_table().count(name), 1u) << "unit " << name << " is not loadable";

  ModelGraph h;
  record(h).unit_system = boost::make_shared<tamrel::csm::UnitSystem>(to);
  // Created after the write, so that it records the messages of the load, among which no warning
  // may be.
  CaptureSink sink;
  ASSERT_EQ(load_materials(file, h), 3u);
  for (const auto& [level, text] : sink.records())
    EXPECT_NE(level, severity_level::warning) << text;
  for (const std::string name : {"Lamina", "Metal", "Fabric"}) {
    SCOPED_TRACE(name);
    const auto a = material(g, name);
    const auto b = material(h, name);
    ASSERT_TRUE(b);
    for (int k = 0; k < Kind::count; ++k) {
      const auto kind = static_cast<Kind::type>(k);
      if (!a->is_property_set_active(kind)) continue;
      if (a->is_isotropic() && kind == Kind::STRESS_LIMITS) continue;  // not read back
      SCOPED_TRACE(k);
      ASSERT_TRUE(b->is_property_set_active(kind));
      const auto original = a->at(kind).get_gil().rows.at(0);
      const auto& names = a->at(kind).value_names();
      std::vector<double> expected(original.size());
      // The unit of a value follows from its name, except that density is looked up as "Density"
      // and not by its value name.
      for (std::size_t i = 0; i < original.size(); ++i)
        expected[i] =
            in_system(kind == Kind::DENSITY ? "Density" : names.at(i), original[i], from, to);
      if (a->is_isotropic() && kind == Kind::STRAIN_LIMITS)
        expected = {0, 0, 0, 0, 0, 0, 0, 0, 0, original[9]};
      // The 0.7 mm of a loaded material, moved to the target's length unit, replaces the converted
      // original: 0.7 for MPA and 0.0007 for SI, whatever the source system is.
      if (kind == Kind::LARC_CONSTANTS)
        expected[4] = 0.7 * tamrel::csm::length(tamrel::csm::make_unit_system("MPA"))
                                .conversion_factor(tamrel::csm::length(to));
      const auto loaded = b->at(kind).get_gil().rows.at(0);
      ASSERT_EQ(loaded.size(), expected.size());
      // The tolerance is a thousand times that of the round trip within one system, since the
      // conversions add rounding of their own.
      for (std::size_t i = 0; i < loaded.size(); ++i)
        EXPECT_NEAR(loaded[i], expected[i], 1e-12 * std::abs(expected[i])) << names.at(i);
    }
  }
}

// Range leaves out its end, so the numbers 0 to 7 meet two targets, which makes 16 cases.
INSTANTIATE_TEST_SUITE_P(
    AllSystems, MatLedgerUnitRoundTrip,
    ::testing::Combine(::testing::Range(0, 8), ::testing::Values("MPA", "SI")),
    [](const ::testing::TestParamInfo<std::tuple<int, const char*>>& info) {
      // gtest accepts letters, digits and underscores in such names and needs them to be distinct;
      // source and target together tell the cases apart.
      return tamrel::csm::UnitSystem(std::get<0>(info.param)).sonel_type_str() + "_into_" +
             std::get<1>(info.param);
    });

TEST(MatLedgerWriter, AsymmetriesThatStay) {
  ModelGraph g;
  set_units(g, "MPA");
  const auto m = add_lamina(g, "L");
  m->at(Kind::PUCK_CONSTANTS).set_string_property("PuckMaterialClassification", "ignored");
  TempDir dir;
  const std::string c = compact(write_text(g, dir));
  EXPECT_EQ(c.find("Material Classification"), std::string::npos);
  // An unclassified Puck set is written without the qualifier and loads back
  // unclassified, with its constants.
  ModelGraph h;
  set_units(h, "MPA");
  ASSERT_EQ(load_materials(dir.path() / "out.xml", h), 1u);
  // The vertex of the material in the first graph is used as an index into the second. This works
  // because both graphs hold a single material, added in the same way.
  const auto loaded = h[m->vertex(g)].get<OrthotropicMaterial>();
  EXPECT_EQ(loaded->at(Kind::PUCK_CONSTANTS).get_string_property("PuckMaterialClassification"),
            "ignored");
  const auto& written = m->at(Kind::PUCK_CONSTANTS);
  // Exact equality can be asked for here because these constants are short decimals, which sixteen
  // digits reproduce fully.
  for (const auto& name : written.value_names())
    EXPECT_EQ(loaded->at(Kind::PUCK_CONSTANTS).query(name), written.query(name)) << name;
}

/// Every failure leaves the target as it was and no temporary file behind.
TEST(MatLedgerWriter, FailuresLeaveTheTargetUntouched) {
  // One target serves all rows and has to hold the same text throughout, so damage done by one row
  // would also show in the rows after it.
  TempDir dir;
  const auto target = dir.write("target.xml", "previous document");
  struct Row {
    const char* what;
    std::function<void(ModelGraph&)> setup;
    std::string error;
  };
  const Row rows[] = {
      {"no unit system", [](ModelGraph& g) { set_units(g, ""); },
       "write_mat_ledger: Model has no unit system."},
      {"unit system none", [](ModelGraph& g) { set_units(g, "NONE"); },
       "write_mat_ledger: Model has no unit system."},
      {"woven without stress limits",
       [](ModelGraph& g) {
         set_units(g, "MPA");
         // Creating the second limits again leaves them active but without values, and the writer
         // refuses that for a woven material whose characterization is set.
         add_woven(g, "F")->create_property_set(Kind::WOVEN_STRESS_LIMITS_2);
       },
       "Assertion 'sl_gil_wrapper.is_set()' failed. write_mat_ledger: GIL not set for Puck for "
       "Woven."},
      {"woven without Puck",
       [](ModelGraph& g) {
         set_units(g, "MPA");
         // Built by hand and not with add_woven: data set 1 gets its stress limits but no Puck
         // set, so the Puck check is the one that fails.
         const auto m = add_material(g, "F", Ply::WOVEN);
         m->create_property_set(Kind::WOVEN_CHARACTERIZATION).set_const(std::vector<double>(12, 1.0));
         m->create_property_set(Kind::WOVEN_STRESS_LIMITS_1).set_const(std::vector<double>(10, 1.0));
       },
       "Assertion 'p_gil_wrapper.is_set()' failed. write_mat_ledger: GIL not set for Puck for "
       "Woven."},
      {"unknown classification",
       [](ModelGraph& g) {
         set_units(g, "MPA");
         add_lamina(g, "L")->at(Kind::PUCK_CONSTANTS).set_string_property(
             "PuckMaterialClassification", "wood");
       },
       "Unable to find key in unordered_map."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ModelGraph g;
    // The setup runs inside the guarded call as well, so an exception from it is compared with the
    // expected text and does not end the loop.
    const std::string error = error_of([&] {
      r.setup(g);
      write_materials(target, g);
    });
    // A starts-with comparison, which lets an assertion message go on after the expected text.
    EXPECT_EQ(error.rfind(r.error, 0), 0u) << error;
    EXPECT_EQ(read_file(target), "previous document");
    EXPECT_TRUE(only_target_left(dir));
  }
}

TEST(MatLedgerWriter, UnwritableTargetsRaise) {
  TempDir dir;
  ModelGraph g;
  set_units(g, "MPA");
  add_lamina(g, "L");
  // The two targets fail for different reasons: one lies in a folder that does not exist, the
  // other is itself a folder. The message is the same and names the path that the caller gave.
  fs::create_directories(dir.path() / "folder");
  for (const auto& target : {dir.path() / "missing" / "out.xml", dir.path() / "folder"}) {
    SCOPED_TRACE(target.string());
    EXPECT_EQ(error_of([&] { write_materials(target, g); }),
              "write_mat_ledger: cannot write " + target.string());
  }
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder"));
  EXPECT_TRUE(fs::is_empty(dir.path() / "folder"));
  // The one entry left is the folder made above, so neither was the missing parent created nor a
  // temporary file left behind.
  std::size_t entries = 0;
  for (fs::directory_iterator it(dir.path()), end; it != end; ++it) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(MatLedgerWriter, ReadOnlyFolderRaises) {
  // The superuser may write into a folder whatever its mode, so the save would succeed and there
  // would be no failure to check.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  TempDir dir;
  ModelGraph g;
  set_units(g, "MPA");
  add_lamina(g, "L");
  const auto locked = dir.path() / "locked";
  fs::create_directories(locked);
  // The stream is a temporary object, so it is closed, and its text written out, at the end of
  // this statement and before the folder is locked.
  std::ofstream((locked / "out.xml").string()) << "previous document";
  // Without write permission no entry can be added or replaced in the folder, although the file in
  // it could still be overwritten in place. The failure comes from the save needing a new file
  // beside the target.
  fs::permissions(locked, fs::owner_read | fs::owner_exe);
  EXPECT_EQ(error_of([&] { write_materials(locked / "out.xml", g); }),
            "write_mat_ledger: cannot write " + (locked / "out.xml").string());
  // Write permission is given back so that the folder can be emptied again when the temporary
  // directory is removed.
  fs::permissions(locked, fs::owner_all);
  EXPECT_EQ(read_file(locked / "out.xml"), "previous document");
}

// A plain blank between two tags reads as layout and would be lost. Written as a character
// reference it counts as text, which the second half shows by reading it back.
TEST(MatLedgerWriter, BlankTextStaysACharacterReference) {
  detail::ptree doc;
  doc.put("MaterialLedger.Name", " ");
  const std::string text = detail::render_document(doc);
  EXPECT_NE(text.find("&#32;"), std::string::npos) << text;
  std::istringstream in(text);
  detail::ptree parsed;
  boost::property_tree::read_xml(in, parsed);
  EXPECT_EQ(parsed.get<std::string>("MaterialLedger.Name"), " ");
}

namespace {
// Lists the bare file names of one folder, without going into subfolders. Comparing the set shows
// at once both a missing target and a leftover temporary.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (fs::directory_iterator it(folder), end; it != end; ++it)
    names.insert(it->path().filename().string());
  return names;
}
}  // namespace

// A save keeps what the user set up around the file: a private file stays
// private, and a link keeps pointing at the file, which gets the content.
TEST(MatLedgerWriter, SavesKeepThePermissionsAndWriteThroughLinks) {
  TempDir dir;
  ModelGraph g;
  set_units(g, "MPA");
  add_lamina(g, "L");

  const auto private_file = dir.write("private.xml", "previous document");
  // Owner read and write is narrower than what a new file gets under a usual umask, so a save that
  // did not carry the mode over would open the file to others.
  fs::permissions(private_file, fs::owner_read | fs::owner_write);
  write_materials(private_file, g);
  EXPECT_EQ(fs::status(private_file).permissions(), fs::owner_read | fs::owner_write);
  // Makes sure that the mode was kept on new content and not because nothing was written.
  EXPECT_NE(read_file(private_file), "previous document");

  fs::create_directories(dir.path() / "real");
  const auto linked = dir.write("real/linked.xml", "previous document");
  // A relative link target is resolved from the folder that holds the link, so this one points
  // into the test folder whatever the working directory is.
  fs::create_symlink("real/linked.xml", dir.path() / "link.xml");
  fs::create_symlink("link.xml", dir.path() / "chain.xml");  // a link to a link
  write_materials(dir.path() / "chain.xml", g);
  // symlink_status looks at the link itself, where status would follow it and report the regular
  // file behind it.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.path() / "link.xml")));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.path() / "chain.xml")));
  EXPECT_EQ(read_file(linked), read_file(private_file));
  // The temporary lived beside the linked file and is gone.
  EXPECT_EQ(names_in(dir.path() / "real"), std::set<std::string>{"linked.xml"});

  // A dangling link: the save creates the file it names.
  fs::create_symlink("real/new.xml", dir.path() / "dangling.xml");
  // The link stays a link, so the new file has to appear under the name it points to; the load
  // below reads it back through the link.
  write_materials(dir.path() / "dangling.xml", g);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.path() / "dangling.xml")));
  EXPECT_EQ(read_file(dir.path() / "real" / "new.xml"), read_file(linked));
  ModelGraph h;
  set_units(h, "MPA");
  EXPECT_EQ(load_materials(dir.path() / "dangling.xml", h), 1u);
}

// Two threads and two processes write one document at once: none fails,
// every load in between reads a complete document, no temporary is left.
TEST(MatLedgerWriter, ConcurrentSavesNeverShareATemporary) {
  TempDir dir;
  const auto target = dir.path() / "materials.xml";
  ModelGraph g;
  set_units(g, "MPA");
  add_lamina(g, "L");
  // The first save comes before the concurrent run, so that a load finds a document from the
  // beginning.
  write_materials(target, g);
  const auto report = kest::test_support::save_concurrently(
      [&](const std::string&) {
        // Each save builds a graph of its own, so the savers have the target path in common but no
        // model data that would need a lock.
        ModelGraph copy;
        set_units(copy, "MPA");
        add_lamina(copy, "L");
        write_materials(target, copy);
      },
      [&] {
        ModelGraph loaded;
        set_units(loaded, "MPA");
        // A document cut short would fail to parse or lack the material. Both end in an exception,
        // which then has to show up in report.failures.
        if (load_materials(target, loaded) != 1u) throw std::runtime_error("not one material");
      },
      std::chrono::milliseconds(3000), 11);
  EXPECT_EQ(report.failures, std::vector<std::string>{});
  // More than 10 rounds are expected on both sides because the run is asked for 11.
  EXPECT_GT(report.saves_by_threads, 10u);
  EXPECT_GT(report.loads, 10u);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"materials.xml"});
}

// The concurrent-save runs count on rounds, not on time: a loader far
// slower than the savers (a sanitized build on a loaded machine) still gets
// its rounds in, and the saving processes end with the run.
TEST(MatLedgerWriter, ConcurrentSaveRunsWaitForASlowLoader) {
  TempDir dir;
  const auto target = dir.write("slow.txt", "first");
  const auto report = kest::test_support::save_concurrently(
      [&](const std::string& who) {
        // The callback fills the temporary path it is given and does not touch the target;
        // save_replacing puts the finished file in place afterwards.
        orvo::io::save_replacing(target, [&](const fs::path& temporary) {
          // The stream closes at the end of this statement, so the text has been written out
          // before the callback returns and the file replaces the target.
          std::ofstream(temporary.string()) << who;
        });
      },
      [&] {
        if (read_file(target).empty()) throw std::runtime_error("an empty file");
        // One load takes longer than the 200 ms of the whole run. Six loads need at least 1.5 s,
        // so the count below can be reached only if the run waits for its rounds.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
      },
      std::chrono::milliseconds(200), 6);
  EXPECT_EQ(report.failures, std::vector<std::string>{});
  EXPECT_GE(report.loads, 6u);
  EXPECT_GE(report.saves_by_threads, 6u);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"slow.txt"});
}

// Saves killed part way: the previous document stays readable, and however
// many die, at most one temporary file is left, which the next save removes.
TEST(MatLedgerWriter, KilledSavesLeaveOneTemporaryAndThePreviousDocument) {
  TempDir dir;
  ModelGraph g;
  set_units(g, "MPA");
  add_lamina(g, "L");
  const auto target = dir.path() / "materials.xml";
  write_materials(target, g);
  const std::string previous = read_file(target);
  // Three rounds show that leftovers do not pile up: the count stays at two files after each kill.
  for (int round = 0; round < 3; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child writes half a document and kills itself inside the callback, before the
      // temporary can replace the target. SIGKILL cannot be caught, so no destructor or handler
      // gets to clean up. The exit after it ends the child without running the cleanup of objects
      // copied from the parent.
      orvo::io::save_replacing(target, [](const fs::path& temporary) {
        std::ofstream(temporary.string()) << "<MaterialLedger><Materials>";
        ::kill(::getpid(), SIGKILL);
      });
      ::_exit(0);
    }
    int status = 0;
    // The parent waits before it looks at the folder, so the child is done with its files. The
    // signal check makes sure that the save was cut off and did not finish normally.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(read_file(target), previous);
    // Two names are the target and one temporary, also in later rounds, where a leftover from the
    // round before was already there.
    EXPECT_EQ(names_in(dir.path()).size(), 2u) << round;
  }
  ModelGraph h;
  set_units(h, "MPA");
  EXPECT_EQ(load_materials(target, h), 1u);
  // A complete save clears the leftover. The model has not changed since the first save, so the
  // text must be identical to it.
  write_materials(target, g);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"materials.xml"});
  EXPECT_EQ(read_file(target), previous);
}
