/*
 * Loads material documents into a model graph and checks the values, units, log messages and
 * errors that result. Most tests assemble a document from the string builders below, write it to a
 * temporary folder, load it and read property rows back by material id and kind; the larger
 * samples come from data files. The text and unit functions beneath the loader are tested directly
 * first. The unit system has to be set on the graph before loading, because values are converted
 * on the way in. Tests of failing loads compare the graph's state before and after the call.
 */
#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <boost/tokenizer.hpp>
#include <cmath>

#include "kvo_gil/algorithm_type.hpp"
#include "mat_ledger_test_utils.hpp"
#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/src/io/mat_ledger/load_mat_ledger.hpp"
#include "tamrel/src/io/mat_ledger/load_unit_table.hpp"
#include "tamrel/src/io/mat_ledger/mat_ledger.hpp"
#include "tests/support/thrown_text.hpp"

using namespace mat_ledger_test;
using orvo::log::CaptureSink;
using orvo::log::severity_level;
using tamrel::csm::Unit;
using tamrel::csm::UnitSystem;
using tamrel::csm::make_unit_system;
using tamrel::io::mat_ledger::load_materials;
namespace detail = tamrel::io::mat_ledger::detail;

namespace {

/// A document of the given `Metadata` content and materials.
std::string document(const std::string& metadata, const std::string& materials) {
  // Property and parameter data point into the Metadata by id, so an id given to `details` has to
  // be used again in `property` or `parameter`. The pieces are joined as they are, without
  // escaping, so text with markup characters must already be valid XML.
  return "<MaterialLedger><Materials><MatML_Doc><Metadata>" + metadata + "</Metadata>" +
         materials + "</MatML_Doc></Materials></MaterialLedger>";
}

// The name doubles as the id of a newly created material as long as that id is free, which is why
// the tests look materials up by the name given here.
std::string material_xml(const std::string& name, const std::string& properties) {
  return "<Material><BulkDetails><Name>" + name + "</Name>" + properties +
         "</BulkDetails></Material>";
}

// Serves both PropertyDetails and ParameterDetails. Without units the Units element is left out
// altogether, and the loaded numbers are then taken as they stand.
std::string details(const std::string& tag, const std::string& id, const std::string& name,
                    const std::string& units = "") {
  return "<" + tag + " id=\"" + id + "\"><Name>" + name + "</Name>" +
         (units.empty() ? "" : "<Units>" + units + "</Units>") + "</" + tag + ">";
}

// A power of 1 is written without the attribute, so both spellings occur in the tests. For
// example, unit("m", -3) gives a Unit element with power="-3" around the name m.
std::string unit(const std::string& name, int power = 1) {
  return power == 1 ? "<Unit><Name>" + name + "</Name></Unit>"
                    : "<Unit power=\"" + std::to_string(power) + "\"><Name>" + name +
                          "</Name></Unit>";
}

// `data` is the raw text of a value list such as "20, 100, 200". Qualifiers passed here sit inside
// the parameter, for instance "Field Variable"; those describing the whole property, such as
// "Behavior", go into the content of `property`.
std::string parameter(const std::string& id, const std::string& data,
                      const std::string& qualifiers = "") {
  return "<ParameterValue parameter=\"" + id + "\" format=\"float\"><Data>" + data + "</Data>" +
         qualifiers + "</ParameterValue>";
}

std::string qualifier(const std::string& name, const std::string& text) {
  return "<Qualifier name=\"" + name + "\">" + text + "</Qualifier>";
}

// The property's own Data is a dash because its values are held by the parameters inside.
// Properties whose value stands in that Data element, such as a plain density, are written out by
// hand in the tests.
std::string property(const std::string& id, const std::string& content) {
  return "<PropertyData property=\"" + id + "\"><Data format=\"string\">-</Data>" + content +
         "</PropertyData>";
}

/// The product of load-table units, each to its power.
tamrel::csm::Quantity unit_from(std::initializer_list<std::pair<const char*, int>> factors) {
  // An empty factor list leaves the map without an entry for "x", which is how the "no units" case
  // is made. A name absent from the load table throws at `at`, so a misspelled row fails loudly.
  detail::unit_factor_map units;
  for (const auto& [name, power] : factors)
    units["x"].push_back(tamrel::io::mat_ledger::load_unit_table().at(name).pow(power));
  return detail::unit_of("x", units);
}

// Catching by std::exception lets errors from Boost, the standard library and orvo be compared by
// their text in one table.
template <typename F>
std::string error_of(F&& f) {
  return kest::test_support::thrown_text<std::exception>(std::forward<F>(f), "no error");
}

// A relative tolerance, multiplied by the expected value where it is used. An expected value of 0
// leaves no tolerance at all, so zeros have to match exactly.
constexpr double rel = 1e-12;

}  // namespace

TEST(MatLedgerText, ValueListsSplitAtCommasWithoutBlanks) {
  EXPECT_EQ(detail::read_value_list(" 1.0e3 , 2.5E-1 "), (std::vector<double>{1000.0, 0.25}));
  EXPECT_EQ(detail::read_value_list("1,\n  2,\t3"), (std::vector<double>{1, 2, 3}));
  EXPECT_TRUE(detail::read_value_list("  ").empty());
  // A blank text is an empty list, but an empty entry inside a list is an error, at the end as
  // well as in the middle. Otherwise a lost number would silently shift the values behind it.
  EXPECT_THROW(detail::read_value_list("1,,2"), boost::bad_lexical_cast);
  EXPECT_THROW(detail::read_value_list("abc"), boost::bad_lexical_cast);
  EXPECT_THROW(detail::read_value_list("1,"), boost::bad_lexical_cast);
  // The backslash is the tokenizer's escape character and \q is no escape it knows. This text
  // therefore fails in the tokenizer, with a different exception type than a number that cannot be
  // converted.
  EXPECT_THROW(detail::read_value_list("1\\q"), boost::escaped_list_error);
}

TEST(MatLedgerText, SingleValuesNeedADigit) {
  EXPECT_EQ(detail::read_single_value(" 22.5 "), 22.5);
  // Text without a digit counts as "no value given" and reads as 0, including the dash used as a
  // placeholder. "1, 2" does have digits but is no single number, so it raises and is not cut to
  // 1.
  EXPECT_EQ(detail::read_single_value("-"), 0.0);
  EXPECT_EQ(detail::read_single_value(""), 0.0);
  EXPECT_THROW(detail::read_single_value("1, 2"), boost::property_tree::ptree_bad_data);
}

TEST(MatLedgerText, AlgorithmNames) {
  // The expected names are taken from the enumeration by number, so the test pins the mapping and
  // not the spelling. Numbering starts at 1, and asking for 0 raises.
  EXPECT_EQ(detail::mld_algorithm_to_gil_algorithm("Nearest Neighbor"),
            kvo_gil::AlgorithmTypeEnum::enum_str(1));
  EXPECT_EQ(detail::mld_algorithm_to_gil_algorithm("Linear Multivariate"),
            kvo_gil::AlgorithmTypeEnum::enum_str(2));
  EXPECT_EQ(detail::mld_algorithm_to_gil_algorithm("Radial Basis"),
            kvo_gil::AlgorithmTypeEnum::enum_str(3));
  EXPECT_EQ(error_of([] { detail::mld_algorithm_to_gil_algorithm("Cubic Spline"); }),
            "load_mat_ledger: unkown algorithm type while loading Material Ledger file.");
  EXPECT_THROW(kvo_gil::AlgorithmTypeEnum::enum_str(0), orvo::runtime_error);
}

TEST(MatLedgerUnits, ValuesConvertIntoTheModelSystem) {
  const UnitSystem si = make_unit_system("SI"), mpa = make_unit_system("MPA"),
                   bin = make_unit_system("BIN");
  struct Row {
    const char* what;
    tamrel::csm::Quantity unit;
    double value;
    const UnitSystem* system;
    double expected;
  };
  // A plain temperature is shifted as well as scaled: 68 F is (68 + 459.67) x 5/9 = 293.15 K. As a
  // factor, as in 1/C, it is only scaled, so 1/C stays 1 per kelvin and becomes 5/9 per degree
  // Fahrenheit. For density, 1 g/cm3 is 1e-6 tonne in 1e3 mm3, hence 1e-9 in MPA.
  const Row rows[] = {
      {"1 MPa in SI", unit_from({{"MPa", 1}}), 1.0, &si, 1e6},
      {"E1 in SI", unit_from({{"MPa", 1}}), 126000.0, &si, 1.26e11},
      {"E1 in MPA", unit_from({{"MPa", 1}}), 126000.0, &mpa, 126000.0},
      {"20 C in SI", unit_from({{"C", 1}}), 20.0, &si, 293.15},
      {"68 F in SI", unit_from({{"F", 1}}), 68.0, &si, 293.15},
      {"1/C in SI", unit_from({{"C", -1}}), 1.0, &si, 1.0},
      {"1/C in BIN", unit_from({{"C", -1}}), 1.0, &bin, 5.0 / 9.0},
      {"g/cm3 in MPA", unit_from({{"g", 1}, {"cm", -3}}), 1.0, &mpa, 1e-9},
      {"lb/in3 in SI", unit_from({{"lb", 1}, {"in", -3}}), 1.0, &si, 27679.9047102031},
      {"N in MPA", unit_from({{"N", 1}}), 1.0, &mpa, 1.0},
      {"Pa in MPA", unit_from({{"Pa", 1}}), 1.0, &mpa, 1e-6},
      {"um in MPA", unit_from({{"um", 1}}), 1.0, &mpa, 1e-3},
      {"slug/ft3 in SI", unit_from({{"slug", 1}, {"ft", -3}}), 1.0, &si, 515.3788183931961},
      {"no units", unit_from({}), 5.0, &si, 5.0},
      {"no system", unit_from({{"MPa", 1}}), 7.0, nullptr, 7.0},
  };
  // Two ways for a model to have no units: a system built from 0, and no system at all, which is
  // the null pointer in the last row. Both must hand the value back untouched.
  const UnitSystem none(0);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_NEAR(detail::convert_value(r.value, r.unit, r.system), r.expected,
                rel * std::abs(r.expected));
  }
  EXPECT_EQ(detail::convert_value(7.0, unit_from({{"MPa", 1}}), &none), 7.0);
  EXPECT_TRUE(tamrel::io::mat_ledger::load_unit_table().at("K").is_temperature());
  // Unit names are case-sensitive: "Pa" is in the table, "pa" is not. The tests of unknown units
  // below rely on this.
  EXPECT_EQ(tamrel::io::mat_ledger::load_unit_table().count("pa"), 0u);
}

/// Descriptions mixing base units of different systems, and the compound
/// names of the inch, foot and centimetre systems, against published factors.
TEST(MatLedgerUnits, MixedUnitsConvertExactly) {
  // Defining constants: international inch and pound, standard gravity.
  constexpr double inch = 0.0254, lbf = 0.45359237 * 9.80665;
  // lbf / inch has the dimension kg/s^2, so with the s^2 of the unit it becomes a mass; dividing
  // by a cubic inch gives the density. One such unit is about 1.0687e7 kg/m^3.
  constexpr double psi = lbf / (inch * inch);                      // Pa
  constexpr double bin_density = lbf / inch / (inch * inch * inch);  // kg m^-3 per lbf s^2 in^-4
  constexpr double psf = lbf / (0.3048 * 0.3048);
  const UnitSystem si = make_unit_system("SI"), mpa = make_unit_system("MPA"),
                   bin = make_unit_system("BIN");
  // Only the SI value is written down for each row, and the numbers for the other two systems are
  // derived from it. `density` chooses between the stress and the density factors, so a row of
  // another dimension would need factors of its own.
  struct Row {
    const char* what;
    tamrel::csm::Quantity unit;
    double in_si;  // one of the unit in the SI system; MPA and BIN follow
    bool density;
  };
  // Several products appear twice with their factors swapped, because the order in which a
  // document lists its units must not change the result. The lbf*s^2/in rows multiply a mass by
  // in^-1 s^-2, which gives lbf/in^2 and so must equal psi.
  const Row rows[] = {
      {"N mm^-2", unit_from({{"N", 1}, {"mm", -2}}), 1e6, false},
      {"mm^-2 N", unit_from({{"mm", -2}, {"N", 1}}), 1e6, false},
      {"N m^-2", unit_from({{"N", 1}, {"m", -2}}), 1.0, false},
      {"MPa", unit_from({{"MPa", 1}}), 1e6, false},
      {"psi", unit_from({{"psi", 1}}), psi, false},
      {"lbf s^2/in in^-1 s^-2", unit_from({{"lbf*s^2/in", 1}, {"in", -1}, {"s", -2}}), psi, false},
      {"in^-1 s^-2 lbf s^2/in", unit_from({{"in", -1}, {"s", -2}, {"lbf*s^2/in", 1}}), psi, false},
      {"psf", unit_from({{"psf", 1}}), psf, false},
      {"Ba", unit_from({{"Ba", 1}}), 0.1, false},
      {"g cm^-3", unit_from({{"g", 1}, {"cm", -3}}), 1000.0, true},
      {"cm^-3 g", unit_from({{"cm", -3}, {"g", 1}}), 1000.0, true},
      {"kg m^-3", unit_from({{"kg", 1}, {"m", -3}}), 1.0, true},
      {"g mm^-3", unit_from({{"g", 1}, {"mm", -3}}), 1e6, true},
      {"tonne cm^-3", unit_from({{"tonne", 1}, {"cm", -3}}), 1e9, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The order SI, MPA, BIN matches `systems` below. From Pa to MPa the factor is 1e-6, from
    // kg/m^3 to tonne/mm^3 it is 1e-12; 1 g/cm^3 is thus 1000 in SI and 1e-9 in MPA.
    const double expected[] = {r.in_si, r.in_si * (r.density ? 1e-12 : 1e-6),
                               r.in_si / (r.density ? bin_density : psi)};
    const UnitSystem* systems[] = {&si, &mpa, &bin};
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(detail::convert_value(1.0, r.unit, systems[i]), expected[i],
                  rel * std::abs(expected[i]))
          << "into " << *systems[i];
  }
}

/// The short names keep their meaning now that the table also holds every
/// name of the unit systems.
TEST(MatLedgerUnits, ShortNamesKeepTheirUnits) {
  const auto& table = tamrel::io::mat_ledger::load_unit_table();
  const UnitSystem si = make_unit_system("SI");
  const struct {
    const char* name;
    double in_si;
  } rows[] = {{"m", 1},      {"cm", 0.01},        {"mm", 0.001},    {"in", 0.0254},
              {"ft", 0.3048}, {"um", 1e-6},        {"kg", 1},        {"g", 0.001},
              {"tonne", 1000}, {"lb", 0.45359237}, {"slug", 14.593902937206364},
              {"s", 1},       {"N", 1},            {"Pa", 1},        {"MPa", 1e6},
              {"radian", 1}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // ASSERT stops the test before `at` could throw on a missing name, and the trace tells which
    // name it was.
    ASSERT_EQ(table.count(r.name), 1u);
    EXPECT_NEAR(table.at(r.name).convert_to(si).value(), r.in_si, rel * r.in_si);
  }
  // Temperatures convert with their zero.
  for (const auto& [name, kelvin] : {std::pair{"K", 20.0}, {"C", 293.15}, {"F", 479.67 * 5 / 9}})
    EXPECT_NEAR((table.at(name) * 20.0).convert_to(si, true).value(), kelvin, 1e-9) << name;
  // These names must stay unknown although compounds such as lbf*s^2/in are in the table. A
  // document that uses one of them has its values taken unconverted, so adding a name here changes
  // what existing documents load as.
  for (const char* name : {"pa", "PA", "lbf", "deg", "J", "[Length]"})
    EXPECT_EQ(table.count(name), 0u) << name;
}

/// An unknown name keeps the values unconverted (values unconverted) and
/// says so once per document and name, with the first material using it.
TEST(MatLedgerUnits, UnknownUnitWarnsOncePerDocument) {
  TempDir dir;
  const std::string yield = "<PropertyData property=\"p\"><Data format=\"float\">250</Data>"
                            "</PropertyData>";
  const std::string density = "<PropertyData property=\"q\"><Data format=\"float\">1.5</Data>"
                              "</PropertyData>";
  // The first description mixes the unknown name with the known mm, and the second uses the
  // unknown name alone. Both materials use the first and one uses the second, so three property
  // values meet the same unknown unit while one warning is expected.
  const auto file = dir.write(
      "furlong.xml",
      document(details("PropertyDetails", "p", "Tensile Yield Strength",
                       unit("furlong") + unit("mm", -1)) +
                   details("PropertyDetails", "q", "Density", unit("furlong")),
               material_xml("First", yield) + material_xml("Second", yield + density)));
  ModelGraph g;
  set_units(g, "MPA");
  CaptureSink sink;
  EXPECT_EQ(load_materials(file, g), 2u);
  // The yield strength is the tenth entry of the stress limits, after the nine directional ones.
  // It stays at 250 although the model has a unit system.
  EXPECT_EQ(row(g, "First", Kind::STRESS_LIMITS)[9], 250.0);
  EXPECT_EQ(row(g, "Second", Kind::STRESS_LIMITS)[9], 250.0);
  EXPECT_EQ(row(g, "Second", Kind::DENSITY)[0], 1.5);
  // Warnings are collected and counted instead of searched for, since a search could not tell one
  // message from a repeated one.
  std::vector<std::string> warnings;
  for (const auto& [level, text] : sink.records())
    if (level == severity_level::warning) warnings.push_back(text);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0],
            "load_mat_ledger: unknown unit `furlong` in Tensile Yield Strength (material First): "
            "its values are taken unconverted.");
}

TEST(MatLedgerUnits, UnknownUnitNamesDropTheUnits) {
  TempDir dir;
  // One unknown factor cancels the whole description, including the known mm^-1. Converting just
  // the known part would give 250 x 1000 = 250000 in SI, a plausible but wrong number; the check
  // at the end expects 250.
  const auto file = dir.write(
      "pa.xml", document(details("PropertyDetails", "p", "Tensile Yield Strength",
                                 unit("pa") + unit("mm", -1)),
                         material_xml("M", "<PropertyData property=\"p\"><Data format=\"float\">"
                                           "250</Data></PropertyData>")));
  ModelGraph g;
  set_units(g, "SI");
  CaptureSink sink;
  EXPECT_EQ(load_materials(file, g), 1u);
  EXPECT_TRUE(sink.contains(severity_level::debug, "  - The unit `pa` is ignored because its unknown."));
  EXPECT_TRUE(sink.contains(severity_level::debug,
                            "  - The units for the property p are ignored because of unknown data. "
                            "No conversion is done."));
  EXPECT_EQ(row(g, "M", Kind::STRESS_LIMITS)[9], 250.0);
}

TEST(MatLedgerUnits, PowerOutside16BitsIsRejected) {
  TempDir dir;
  // 40000 does not fit a signed 16-bit power, whose largest value is 32767; squeezed into one it
  // would turn into -25536. No material uses the description, so the range has to be checked while
  // the Metadata is read.
  const auto file = dir.write(
      "power.xml", document(details("ParameterDetails", "pa9", "X", unit("MPa", 40000)), ""));
  ModelGraph g;
  EXPECT_EQ(error_of([&] { load_materials(file, g); }),
            "load_mat_ledger: the power 40000 of unit `MPa` in the description pa9 is outside "
            "the range of a unit power.");
}

// The parameter is the name of the model's unit system. The suite runs the same document for SI
// and MPA, so expected values below are given in the document's units and scaled.
class MatLedgerOrthotropic : public ::testing::TestWithParam<const char*> {};

TEST_P(MatLedgerOrthotropic, LoadsTheLaminaDataInTheModelUnits) {
  const bool si = std::string(GetParam()) == "SI";
  // The document gives stresses in MPa, which is also the stress unit of the MPA system. The
  // factor is therefore 1 there and 1e6 for SI.
  const double stress = si ? 1e6 : 1.0;  // MPa in the model's stress unit
  ModelGraph g;
  set_units(g, GetParam());
  CaptureSink sink;
  EXPECT_EQ(load_materials(data_file("orthotropic.xml"), g), 1u);
  const auto m = material(g, "AS4/3501-6");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->ext_id(), "qz-as4-3501");
  EXPECT_TRUE(m->locked());
  EXPECT_EQ(m->ply_type(), OrthotropicMaterial::PlyTypes::REGULAR);
  // 1580 kg/m^3 is 1.58e-9 tonne/mm^3. The absolute tolerance has to follow the system, because
  // 1e-9 would accept nearly any density in MPA.
  EXPECT_NEAR(row(g, m->id(), Kind::DENSITY)[0], si ? 1580.0 : 1.58e-9, si ? 1e-9 : 1e-21);

  const auto& elastic = m->at(Kind::ENGINEERING_CONSTANTS);
  const auto gil = elastic.get_gil();
  ASSERT_EQ(gil.rows.size(), 2u);
  // The first six constants are moduli and scale with the stress unit; the last three are
  // Poisson's ratios and carry none. That is the reason for the split at column 6 in the loop.
  const std::vector<double> first = {126000, 11000, 11000, 6600, 3928.6, 6600, 0.28, 0.28, 0.4};
  for (std::size_t c = 0; c < first.size(); ++c) {
    const double scale = c < 6 ? stress : 1.0;
    EXPECT_NEAR(gil.rows[0][c], first[c] * scale, rel * first[c] * scale) << c;
  }
  EXPECT_NEAR(gil.rows[1][0], 120000 * stress, rel * 120000 * stress);
  EXPECT_EQ(gil.variable_names, std::vector<std::string>{"Temperature"});
  EXPECT_EQ(elastic.algorithm(), "Nearest Neighbor");
  // Field values are stored in the model's temperature unit, not the document's, so the set has to
  // carry that unit along. Queries therefore need kelvin in SI and degrees Celsius in MPA.
  const auto& temperature_unit = elastic.field_units().at("Temperature");
  EXPECT_EQ(temperature_unit.description().begin()->first, si ? "K" : "C");
  // Default 22 C, upper bound 120 C, lower bound the smallest value 20 C.
  const double offset = si ? 273.15 : 0.0;
  tamrel::csm::environment_point cold{{"Temperature", 20.0 + offset}};
  // At 20 C the first row answers directly. The second query lies far below the smallest value in
  // either system and gets the same modulus, so a point outside the table takes the bound and is
  // not extrapolated.
  EXPECT_NEAR(elastic.query(cold, "E1"), 126000 * stress, rel * 126000 * stress);
  EXPECT_NEAR(elastic.query(tamrel::csm::environment_point{{"Temperature", -100.0}}, "E1"),
              126000 * stress, rel * 126000 * stress);

  // The tenth entry is the yield strength, which is expected as exactly 0 because the tolerance
  // scales with the value. The other nine are the directional limits in MPa.
  const std::vector<double> limits = {1950, 1480, 48, 200, 48, 200, 79, 79, 50, 0};
  const auto sl = row(g, m->id(), Kind::STRESS_LIMITS);
  ASSERT_EQ(sl.size(), 10u);
  for (std::size_t c = 0; c < limits.size(); ++c)
    EXPECT_NEAR(sl[c], limits[c] * stress, rel * limits[c] * stress) << c;

  // The coefficients per degree are equal in both systems, since a kelvin and a degree Celsius
  // have the same size. The fourth entry is the reference temperature and is shifted: 20 C becomes
  // 293.15 K.
  const auto cte = row(g, m->id(), Kind::THERMAL_EXPANSION_COEFFICIENTS);
  EXPECT_NEAR(cte[0], -1e-6, 1e-18);
  EXPECT_NEAR(cte[1], 2.6e-5, 1e-17);
  EXPECT_NEAR(cte[3], 20.0 + offset, 1e-12);
  EXPECT_EQ(row(g, m->id(), Kind::PUCK_CONSTANTS),
            (std::vector<double>{0.35, 0.3, 0.25, 0.2, 0.5, 0.6, 0.8}));
  EXPECT_EQ(m->at(Kind::PUCK_CONSTANTS).get_string_property("PuckMaterialClassification"), "carbon");
  EXPECT_EQ(row(g, m->id(), Kind::TSAI_WU_CONSTANTS), (std::vector<double>{-0.5, -0.4, -0.3}));
  const auto larc = row(g, m->id(), Kind::LARC_CONSTANTS);
  EXPECT_EQ(std::vector<double>(larc.begin(), larc.begin() + 4),
            (std::vector<double>{53, 0.5, 0.3, 0.25}));
  // The fifth LaRC entry is a length, 0.7 mm, expressed in the model's length unit. The four
  // constants before it have no unit and stay the same in both systems.
  EXPECT_NEAR(larc[4], si ? 0.0007 : 0.7, 1e-15);
  EXPECT_EQ(record(g).field_variable_names.size(), 1u);
  EXPECT_EQ(record(g).field_variable_names.count("Temperature"), 1u);

  // These checks compare whole message texts, including the leading blanks that show the nesting
  // of material and property. Rewording or re-indenting a message in the loader breaks them.
  EXPECT_TRUE(sink.contains(severity_level::info,
                            "Load materials from Material Ledger file " +
                                data_file("orthotropic.xml").string()));
  EXPECT_TRUE(sink.contains(severity_level::debug, "- Extracted 1 QZ material ID's"));
  EXPECT_TRUE(sink.contains(severity_level::debug, "  - Set Elasticity (pr_el)"));
  EXPECT_TRUE(sink.contains(severity_level::debug, "    Behavior: Orthotropic"));
  EXPECT_TRUE(sink.contains(severity_level::debug, "  - Set Ply Type (pr_ply)=Regular"));
  EXPECT_TRUE(sink.contains(severity_level::debug, "  - Ignoring Hardness"));
  EXPECT_TRUE(sink.contains(severity_level::info, "End of material load from Material Ledger file."));
}

TEST(MatLedgerLoad, WithoutUnitSystemNothingIsConverted) {
  // A missing system and the system named "NONE" load the same numbers. They differ in the log:
  // only the missing one gives a warning, which the last check of the loop expresses by comparing
  // with `empty()`.
  for (const char* system : {"", "NONE"}) {
    SCOPED_TRACE(system);
    ModelGraph g;
    set_units(g, system);
    CaptureSink sink;
    load_materials(data_file("orthotropic.xml"), g);
    const auto& elastic = material(g, "AS4/3501-6")->at(Kind::ENGINEERING_CONSTANTS);
    EXPECT_EQ(elastic.get_gil().rows[0][0], 126000.0);
    EXPECT_EQ(elastic.field_units().at("Temperature").description().begin()->first, "C");
    EXPECT_EQ(row(g, "AS4/3501-6", Kind::THERMAL_EXPANSION_COEFFICIENTS)[3], 20.0);
    EXPECT_EQ(sink.contains(severity_level::warning, "load_materials_t: Model has no unit system."),
              std::string(system).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(UnitSystems, MatLedgerOrthotropic, ::testing::Values("SI", "MPA"));

TEST(MatLedgerLoad, ShearAngleInRadianBecomesDegrees) {
  TempDir dir;
  const std::string meta =
      details("PropertyDetails", "p", "Strain Limits") +
      details("ParameterDetails", "a", "Shear Angle", unit("radian")) +
      details("ParameterDetails", "b", "Angle", unit("radian"));
  // Each limit list has two values that pair up with the two angles by position: 0.01 belongs to 0
  // and 0.02 to 1.5707963 radian. The parameter "b" is declared in the Metadata but has no values
  // in the material.
  std::string limits;
  const char* names[] = {"Tensile X direction", "Compressive X direction", "Tensile Y direction",
                         "Compressive Y direction", "Tensile Z direction",
                         "Compressive Z direction", "Shear XY", "Shear XZ", "Shear YZ"};
  std::string meta_limits;
  for (int i = 0; i < 9; ++i) {
    meta_limits += details("ParameterDetails", "l" + std::to_string(i), names[i]);
    limits += parameter("l" + std::to_string(i), "0.01, 0.02");
  }
  const auto file = dir.write(
      "shear.xml",
      document(meta + meta_limits,
               material_xml("M", property("p", qualifier("Behavior", "Orthotropic") + limits +
                                                  parameter("a", "0, 1.5707963",
                                                            qualifier("Field Variable", "x"))))));
  ModelGraph g;
  set_units(g, "SI");
  load_materials(file, g);
  const auto& set = material(g, "M")->at(Kind::STRAIN_LIMITS);
  // 1.5707963 radian is stored as about 90, and the angle then counts as dimensionless. Queries
  // therefore have to pass degrees even in an SI model.
  EXPECT_EQ(set.variable_names(), std::vector<std::string>{"Shear Angle"});
  EXPECT_TRUE(set.field_units().at("Shear Angle").is_dimensionless());
  // The set interpolates linearly: at 90 degrees it is the second row.
  EXPECT_NEAR(set.query(tamrel::csm::environment_point{{"Shear Angle", 90.0}}, "eXt"), 0.02, 1e-5);
  EXPECT_NEAR(set.query(tamrel::csm::environment_point{{"Shear Angle", 45.0}}, "eXt"), 0.015,
              1e-6);
}

/// A "Temperature" parameter without a "Field Variable" qualifier is a
/// table axis when some other qualifier marks it, except "Variable Type"
/// and a default, limit or resolution that carries a value of its own: such
/// a value describes a plain temperature, while "Program Controlled" leaves
/// the platform to choose it and so marks the variable.
TEST(MatLedgerLoad, TemperatureQualifiersDecideTheTableAxis) {
  // `axis` tells whether the parameter becomes a field variable of the table. The qualifier texts
  // are written into the document in the order given here.
  struct Row {
    const char* parameter;
    std::vector<std::pair<const char*, const char*>> qualifiers;
    bool axis;
  };
  // The rows with this text and those with a number differ only in the qualifier's value, which
  // shows that the value decides and not the mere presence of the qualifier.
  const char* pc = "Program Controlled";
  const Row rows[] = {
      {"Temperature", {}, false},
      {"Temperature", {{"Variable Type", "Independent"}}, false},
      {"Temperature", {{"Default Data", "22"}}, false},
      {"Temperature", {{"Lower Limit", "-40"}}, false},
      {"Temperature", {{"Upper Limit", "120"}}, false},
      {"Temperature", {{"Resolution", "5"}}, false},
      {"Temperature", {{"Default Data", "22"}, {"Upper Limit", "120"}, {"Variable Type", "x"}}, false},
      {"Temperature", {{"Default Data", pc}}, true},
      {"Temperature", {{"Lower Limit", pc}}, true},
      {"Temperature", {{"Upper Limit", pc}}, true},
      {"Temperature", {{"Resolution", pc}}, true},
      {"Temperature", {{"Default Data", "22"}, {"Resolution", pc}}, true},
      {"Temperature", {{"Remark", "measured"}}, true},
      {"Temperature", {{"Field Variable", "T"}, {"Default Data", "22"}}, true},
      {"Pressure", {{"Default Data", pc}}, false},
      {"Pressure", {{"Field Variable", "P"}}, true},
  };
  const char* names[] = {"Tensile X direction", "Compressive X direction", "Tensile Y direction",
                         "Compressive Y direction", "Tensile Z direction",
                         "Compressive Z direction", "Shear XY", "Shear XZ", "Shear YZ"};
  for (const Row& r : rows) {
    // Several rows share the same parameter name, so the trace lists the qualifiers too; otherwise
    // a failure could not be matched to its row.
    std::string trace = r.parameter;
    for (const auto& [name, text] : r.qualifiers) trace += std::string(" ") + name + "=" + text;
    SCOPED_TRACE(trace);
    std::string meta = details("PropertyDetails", "p", "Strain Limits") +
                       details("ParameterDetails", "t", r.parameter, unit("C"));
    std::string limits;
    for (int i = 0; i < 9; ++i) {
      meta += details("ParameterDetails", "l" + std::to_string(i), names[i]);
      limits += parameter("l" + std::to_string(i), "0.01");
    }
    std::string qualifiers;
    for (const auto& [name, text] : r.qualifiers) qualifiers += qualifier(name, text);
    TempDir dir;
    const auto file = dir.write(
        "axis.xml", document(meta, material_xml("M", property("p", qualifier("Behavior", "Orthotropic") +
                                                                      limits +
                                                                      parameter("t", "20", qualifiers)))));
    // Each row starts with an empty graph, so the count of field-variable names below can only
    // come from this one load.
    ModelGraph g;
    set_units(g, "MPA");
    ASSERT_EQ(load_materials(file, g), 1u);
    const auto variables = material(g, "M")->at(Kind::STRAIN_LIMITS).variable_names();
    // If the parameter is no axis, the set has no variables and the name is not recorded on the
    // graph either. The limits themselves load the same in both cases, as the last check shows.
    EXPECT_EQ(variables, r.axis ? std::vector<std::string>{r.parameter} : std::vector<std::string>{});
    EXPECT_EQ(record(g).field_variable_names.count(r.parameter), r.axis ? 1u : 0u);
    EXPECT_EQ(row(g, "M", Kind::STRAIN_LIMITS)[0], 0.01);
  }
}

TEST(MatLedgerLoad, DensityTableKeepsTheFirstValueAndWarnsOnce) {
  TempDir dir;
  const auto file = dir.write(
      "rho.xml",
      document(details("PropertyDetails", "p", "Density") +
                   details("ParameterDetails", "d", "Density",
                           unit("kg") + unit("m", -3)) +
                   details("ParameterDetails", "t", "Temperature", unit("C")),
               material_xml("M", property("p", parameter("d", "7850, 7800, 7750") +
                                                   parameter("t", "20, 100, 200",
                                                             qualifier("Field Variable", "T"))))));
  ModelGraph g;
  set_units(g, "MPA");
  CaptureSink sink;
  load_materials(file, g);
  // Of the three densities only 7850 kg/m^3 is kept, which is 7.85e-9 tonne/mm^3. The temperature
  // axis of the document has no effect on the stored value.
  EXPECT_NEAR(row(g, "M", Kind::DENSITY)[0], 7.85e-9, 1e-21);
  // Three values could lead to more than one message. Counting shows that there is exactly one,
  // which a plain search in the log would not.
  int warnings = 0;
  for (const auto& [level, text] : sink.records())
    if (level == severity_level::warning &&
        text == "KEST does not support variable data for density. The first value is taken for "
                "the evaluations within KEST.")
      ++warnings;
  EXPECT_EQ(warnings, 1);
}

TEST(MatLedgerLoad, IsotropicMaterial) {
  ModelGraph g;
  set_units(g, "MPA");
  load_materials(data_file("isotropic.xml"), g);
  const auto m = material(g, "Aluminium 7075");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->ply_type(), OrthotropicMaterial::PlyTypes::ISOTROPIC);
  // The shear modulus is not in the expected input but follows from E / (2 (1 + nu)) = 70000 / (2
  // x 1.3) = 26923.08. The single pair of constants fills the entries of all three directions.
  const double G = 70000.0 / 2.6;
  const auto ec = row(g, m->id(), Kind::ENGINEERING_CONSTANTS);
  const std::vector<double> expected = {70000, 70000, 70000, G, G, G, 0.3, 0.3, 0.3};
  for (std::size_t c = 0; c < expected.size(); ++c)
    EXPECT_NEAR(ec[c], expected[c], 1e-12 * expected[c]) << c;
  EXPECT_NEAR(G, 26923.076923076922, 1e-9);
  // The expansion comes after the reference temperature and keeps it.
  EXPECT_EQ(row(g, m->id(), Kind::THERMAL_EXPANSION_COEFFICIENTS),
            (std::vector<double>{2.3e-5, 2.3e-5, 2.3e-5, 20.0}));
  // An isotropic material has just one strength in each limit set, held in the tenth entry. The
  // nine directional entries stay 0.
  const auto sl = row(g, m->id(), Kind::STRESS_LIMITS);
  EXPECT_EQ(sl, (std::vector<double>{0, 0, 0, 0, 0, 0, 0, 0, 0, 480}));
  EXPECT_EQ(row(g, m->id(), Kind::STRAIN_LIMITS),
            (std::vector<double>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0.011}));
}

TEST(MatLedgerLoad, WovenDataSetsFillTheirHalves) {
  ModelGraph g;
  set_units(g, "MPA");
  load_materials(data_file("woven.xml"), g);
  // After the first two entries come two groups of five, one for each data set of the document.
  // Each data set must fill its own group and leave the values of the other as they are.
  EXPECT_EQ(row(g, "Carbon Fabric", Kind::WOVEN_CHARACTERIZATION),
            (std::vector<double>{0, 90, 61340, 6134, 3300, 2200, 0.04, 59000, 5900, 3200, 2100,
                                 0.05}));
  EXPECT_EQ(material(g, "Carbon Fabric")->ply_type(), OrthotropicMaterial::PlyTypes::WOVEN);
  // Woven data go into their own set only. The engineering constants stay inactive, so code that
  // reads them has to check the set first.
  EXPECT_FALSE(material(g, "Carbon Fabric")->is_property_set_active(Kind::ENGINEERING_CONSTANTS));
}

TEST(MatLedgerLoad, ReferenceTemperatureWithoutParameterIsZero) {
  TempDir dir;
  // The property is present but holds no parameter, so there is no temperature to read and the
  // loader falls back to 0 with a warning.
  const auto file = dir.write(
      "ref.xml", document(details("PropertyDetails", "p", "Reference Temperature"),
                          material_xml("M", property("p", ""))));
  ModelGraph g;
  set_units(g, "SI");
  CaptureSink sink;
  load_materials(file, g);
  // The fallback is a plain 0 in the model's unit. It does not pass through the conversion, which
  // would have turned 0 C into 273.15 in SI.
  EXPECT_EQ(row(g, "M", Kind::THERMAL_EXPANSION_COEFFICIENTS), (std::vector<double>(4, 0.0)));
  EXPECT_TRUE(sink.contains(severity_level::warning,
                            "  - Reference temperature key not found and set to 0."));
}

TEST(MatLedgerLoad, ThinPlyLimitFollowsTheModelLength) {
  TempDir dir;
  std::string meta = details("PropertyDetails", "p", "LaRc03/04 Constants");
  std::string values;
  const char* names[] = {"Fracture Angle Under Compression", "Fracture Toughness Ratio",
                         "Longitudinal Friction Coefficient", "Transverse Friction Coefficient"};
  for (int i = 0; i < 4; ++i) {
    meta += details("ParameterDetails", "a" + std::to_string(i), names[i]);
    values += parameter("a" + std::to_string(i), "1");
  }
  // One file serves the five models below. It contains no length at all, so the fifth LaRC entry
  // comes from the loader and depends on the model's units alone.
  const auto file = dir.write("larc.xml", document(meta, material_xml("M", property("p", values))));
  struct Row {
    const char* system;
    double expected;
  };
  // The limit is 0.7 mm: 0.7 in MPA, 0.0007 in SI with metres and 700 in uMKS with micrometres.
  // Without usable units no length can be expressed, so the entry is 0, and the tolerance of 0
  // demands it exactly.
  for (const Row r : {Row{"MPA", 0.7}, Row{"SI", 0.0007}, Row{"uMKS", 700.0}, Row{"", 0.0},
                      Row{"NONE", 0.0}}) {
    SCOPED_TRACE(r.system);
    ModelGraph g;
    set_units(g, r.system);
    load_materials(file, g);
    EXPECT_NEAR(row(g, "M", Kind::LARC_CONSTANTS)[4], r.expected, 1e-12 * r.expected);
  }
}

/// The LaRC property with and without the fracture toughness of modes I
/// and II: 200 and 800 J/m^2, given in J/m^2 or in N/mm, arrive in the
/// model's energy per area (mass per time squared); without them, or in a
/// model without units, the document's numbers stay.
TEST(MatLedgerLoad, LarcToughnessInEveryUnitSystem) {
  struct Document {
    const char* what;
    std::string units;  // of both toughness values; none written when `values` is empty
    std::vector<const char*> values;
    // Used only for models without units, where the document's own number is expected: 200 J/m^2
    // written in N/mm is 200 x 0.001 = 0.2.
    double per_joule_per_square_metre;  // document number of 1 J/m^2
  };
  const Document documents[] = {
      {"J/m^2", unit("kg") + unit("s", -2), {"200", "800"}, 1.0},
      {"N/mm", unit("N") + unit("mm", -1), {"0.2", "0.8"}, 0.001},
      {"no toughness", "", {}, 0.0},
  };
  struct System {
    const char* name;
    // For CGS, 1 J/m^2 is 1e7 erg on 1e4 cm^2, hence 1000. The foot and inch entries are the known
    // results for 200 J/m^2 divided by 200, for example 13.704 / 200 lbf/ft.
    double per_joule_per_square_metre;  // model number of 1 J/m^2; 0: unconverted
  };
  // 1 N/m in lbf/ft and lbf/in (lbf = 4.4482216152605 N, ft = 0.3048 m, in = 0.0254 m).
  const System systems[] = {{"SI", 1.0},        {"MKS", 1.0},
                            {"uMKS", 1.0},      {"CGS", 1000.0},
                            {"MPA", 0.001},     {"BFT", 13.704353171358353 / 200.0},
                            {"BIN", 1.1420294309465293 / 200.0}, {"", 0.0},
                            {"NONE", 0.0}};
  const char* names[] = {"Fracture Angle Under Compression", "Fracture Toughness Ratio",
                         "Longitudinal Friction Coefficient", "Transverse Friction Coefficient",
                         "Fracture Toughness Mode I", "Fracture Toughness Mode II"};
  const char* numbers[] = {"53", "0.3", "0.5", "0.4"};
  for (const Document& d : documents) {
    SCOPED_TRACE(d.what);
    std::string meta = details("PropertyDetails", "p", "LaRc03/04 Constants");
    std::string values;
    for (int i = 0; i < 6; ++i) {
      const bool toughness = i >= 4;
      // Leaves out both the description and the value, so the document then has just the four
      // constants and says nothing about toughness.
      if (toughness && d.values.empty()) continue;
      const std::string id = "a" + std::to_string(i);
      meta += details("ParameterDetails", id, names[i], toughness ? d.units : "");
      values += parameter(id, toughness ? d.values[i - 4] : numbers[i]);
    }
    TempDir dir;
    const auto file = dir.write("larc.xml", document(meta, material_xml("M", property("p", values))));
    for (const System& system : systems) {
      SCOPED_TRACE(system.name);
      ModelGraph g;
      set_units(g, system.name);
      CaptureSink sink;
      ASSERT_EQ(load_materials(file, g), 1u);
      // Named systems, including "NONE", must load without any warning. The empty name is left out
      // because a model without a system is expected to warn.
      for (const auto& [level, text] : sink.records())
        if (std::string(system.name) != "") EXPECT_NE(level, severity_level::warning) << text;
      const auto larc = row(g, "M", Kind::LARC_CONSTANTS);
      ASSERT_EQ(larc.size(), 7u);
      EXPECT_EQ(std::vector<double>(larc.begin(), larc.begin() + 4),
                (std::vector<double>{53, 0.3, 0.5, 0.4}));
      for (int mode = 0; mode < 2; ++mode) {
        const double joules = mode == 0 ? 200.0 : 800.0;
        double expected = 0.0;
        // Three outcomes are possible: 0 if the document gives no toughness, the converted value
        // if the model has units, and the document's own number otherwise. For MPA, 800 J/m^2 is
        // expected as 0.8.
        if (!d.values.empty())
          expected = system.per_joule_per_square_metre > 0.0
                         ? joules * system.per_joule_per_square_metre
                         : joules * d.per_joule_per_square_metre;
        EXPECT_NEAR(larc[5 + mode], expected, 1e-12 * expected) << "mode " << mode + 1;
      }
    }
  }
}

TEST(MatLedgerLoad, MatchesByTransferIdThenById) {
  ModelGraph g;
  set_units(g, "MPA");
  // Returns the shared object and not the vertex, so the checks after the load see what happened
  // to exactly this material.
  const auto add = [&](const std::string& name, const std::string& ext) {
    const auto vd = tamrel::io::mat_ledger::create_material_vertex(g, name, "", false);
    g[vd].get<OrthotropicMaterial>()->ext_id(ext);
    return g[vd].get<OrthotropicMaterial>();
  };
  // One material fits the document by name, the other by transfer id under a different name. The
  // transfer id must win: the renamed material gets the data and keeps its own name, while the one
  // with the fitting name stays untouched.
  const auto by_name = add("AS4/3501-6", "");
  const auto by_transfer = add("Renamed lamina", "qz-as4-3501");
  load_materials(data_file("orthotropic.xml"), g);
  EXPECT_EQ(num_vertices(g), 2u);
  EXPECT_TRUE(by_transfer->is_property_set_active(Kind::ENGINEERING_CONSTANTS));
  EXPECT_TRUE(by_transfer->locked());
  EXPECT_EQ(by_transfer->name(), "Renamed lamina");
  EXPECT_FALSE(by_name->is_property_set_active(Kind::ENGINEERING_CONSTANTS));

  // Without a transfer id the id must equal the document's name.
  ModelGraph h;
  // This document has no transfer id, so the material created here is found by its id and updated
  // in place. It also stays unlocked, in contrast to the material matched by transfer id above.
  const auto vd = tamrel::io::mat_ledger::create_material_vertex(h, "Aluminium 7075", "", false);
  load_materials(data_file("isotropic.xml"), h);
  EXPECT_EQ(num_vertices(h), 1u);
  EXPECT_TRUE(h[vd].get<OrthotropicMaterial>()->is_property_set_active(Kind::ENGINEERING_CONSTANTS));
  EXPECT_FALSE(h[vd].get<OrthotropicMaterial>()->locked());
}

TEST(MatLedgerLoad, TwoNewMaterialsOfOneNameGetUniqueIds) {
  TempDir dir;
  const std::string meta = details("PropertyDetails", "p", "Density");
  const std::string rho1 = "<PropertyData property=\"p\"><Data format=\"float\">1</Data></PropertyData>";
  const std::string rho2 = "<PropertyData property=\"p\"><Data format=\"float\">2</Data></PropertyData>";
  const auto file =
      dir.write("twins.xml", document(meta, material_xml("Twin", rho1) + material_xml("Twin", rho2)));
  ModelGraph g;
  // Emptied so that no recorded slot is reused and the new materials take vertices 0 and 1 in
  // document order. The direct access below and the checks of `vd_cache` at the end depend on
  // that.
  record(g).free_vertex_slots.clear();
  CaptureSink sink;
  load_materials(file, g);
  ASSERT_EQ(num_vertices(g), 2u);
  // The objects are held here because the second half of the test works on another graph, while
  // the checks at the end return to these two.
  const auto a = g[0].get<OrthotropicMaterial>();
  const auto b = g[1].get<OrthotropicMaterial>();
  EXPECT_TRUE(sink.contains(severity_level::warning,
                            "load_mat_ledger: material `Twin` appears more than once in the "
                            "document; the later one is added as a material of its own with the "
                            "id `" + b->id() + "`."));

  // A twin of a material in the graph updates it twice: the later data win,
  // and the warning says so.
  ModelGraph h;
  set_units(h, "MPA");
  const auto vd = tamrel::io::mat_ledger::create_material_vertex(h, "Twin", "", false);
  // The first load has already logged a warning about the same name. Clearing the sink makes sure
  // that the next check sees the messages of the second load alone.
  sink.clear();
  load_materials(file, h);
  EXPECT_EQ(num_vertices(h), 1u);
  EXPECT_EQ(h[vd].get<OrthotropicMaterial>()->at(Kind::DENSITY).get_gil().rows[0][0], 2.0);
  EXPECT_TRUE(sink.contains(severity_level::warning,
                            "load_mat_ledger: material `Twin` appears more than once in the "
                            "document; the later one is used."));
  EXPECT_EQ(a->name(), "Twin");
  EXPECT_EQ(b->name(), "Twin");
  EXPECT_EQ(a->id(), "Twin");
  // The exact id of the later twin is left open; it only has to differ from the first. The name,
  // in contrast, stays "Twin" for both, so a name does not identify a material.
  EXPECT_NE(b->id(), "Twin");
  EXPECT_EQ(a->at(Kind::DENSITY).get_gil().rows[0][0], 1.0);
  EXPECT_EQ(b->at(Kind::DENSITY).get_gil().rows[0][0], 2.0);
  EXPECT_EQ(a->vd_cache(), 0u);
  EXPECT_EQ(b->vd_cache(), 1u);
  // The set's messages name the material's final id.
  EXPECT_NE(error_of([&] { b->at(Kind::DENSITY).set_const({1, 2}); }).find(b->id()),
            std::string::npos);
}

TEST(MatLedgerLoad, EmptyDocumentLoadsNothingAndEmptiesTheFieldVariables) {
  TempDir dir;
  const auto file = dir.write("empty.xml", "<MaterialLedger><Materials><MatML_Doc/></Materials></MaterialLedger>");
  ModelGraph g;
  // The name is put in by hand to show that a load rebuilds the set of field variables and does
  // not just add to it. An empty document thus leaves it empty.
  record(g).field_variable_names.insert("Temperature");
  EXPECT_EQ(load_materials(file, g), 0u);
  EXPECT_TRUE(record(g).field_variable_names.empty());
  EXPECT_EQ(num_vertices(g), 0u);
}

TEST(MatLedgerLoad, EmptyListsSkipThePropertyWithAWarning) {
  TempDir dir;
  // Three kinds of emptiness: a property whose own Data is blank, a parameter with an empty list,
  // and a field variable without values next to a valid strength of 5.
  const auto file = dir.write(
      "empty_lists.xml",
      document(details("PropertyDetails", "p", "Density") +
                   details("PropertyDetails", "q", "Coefficient of Thermal Expansion") +
                   details("PropertyDetails", "y", "Tensile Yield Strength") +
                   details("ParameterDetails", "a", "Coefficient of Thermal Expansion") +
                   details("ParameterDetails", "t", "Temperature"),
               material_xml("M", "<PropertyData property=\"p\"><Data format=\"float\"> </Data>"
                                 "</PropertyData>" +
                                     property("q", qualifier("Behavior", "Isotropic") +
                                                       parameter("a", "")) +
                                     "<PropertyData property=\"y\"><Data format=\"float\">5</Data>" +
                                     parameter("t", "", qualifier("Field Variable", "T")) +
                                     "</PropertyData>")));
  ModelGraph g;
  CaptureSink sink;
  // Skipping a property does not skip its material. M is counted and created, but none of the
  // three property sets becomes active.
  EXPECT_EQ(load_materials(file, g), 1u);
  const auto m = material(g, "M");
  EXPECT_FALSE(m->is_property_set_active(Kind::DENSITY));
  EXPECT_FALSE(m->is_property_set_active(Kind::THERMAL_EXPANSION_COEFFICIENTS));
  EXPECT_FALSE(m->is_property_set_active(Kind::STRESS_LIMITS));
  EXPECT_TRUE(sink.contains(severity_level::warning,
                            "load_mat_ledger: property Density (p) of material M is skipped: the "
                            "density has no values."));
  EXPECT_TRUE(sink.contains(severity_level::warning,
                            "load_mat_ledger: property Coefficient of Thermal Expansion (q) of "
                            "material M is skipped: Coefficient of Thermal Expansion has no values."));
  EXPECT_TRUE(sink.contains(severity_level::warning,
                            "load_mat_ledger: property Tensile Yield Strength (y) of material M is "
                            "skipped: field variable Temperature has no values and no bounds."));
  // "Temperature" was marked as a field variable, but the property using it was skipped. Its name
  // must therefore not be recorded on the graph.
  EXPECT_TRUE(record(g).field_variable_names.empty());
}

/// Broken documents: each fails with its exact text and leaves the graph as
/// it was (a loaded material, its sets and the field-variable names).
TEST(MatLedgerLoad, BrokenDocumentsLeaveTheGraphUnchanged) {
  // The descriptions are valid and shared by most rows, so each row can break one thing in the
  // material part and the expected text can be traced to that one cause.
  const std::string good_meta =
      details("PropertyDetails", "rho", "Density") + details("PropertyDetails", "el", "Elasticity") +
      details("PropertyDetails", "pk", "Puck Constants") +
      details("PropertyDetails", "wv", "Orthotropic Elasticity") +
      details("PropertyDetails", "sl", "Orthotropic Stress Limits") +
      details("ParameterDetails", "E", "Young's Modulus", unit("MPa")) +
      details("ParameterDetails", "nu", "Poisson's Ratio") +
      details("ParameterDetails", "E1", "Young's Modulus X direction") +
      details("ParameterDetails", "E2", "Young's Modulus Y direction") +
      details("ParameterDetails", "G12", "Shear Modulus XY") +
      details("ParameterDetails", "G23", "Shear Modulus YZ") +
      details("ParameterDetails", "nu12", "Poisson's Ratio XY") +
      details("ParameterDetails", "Xt", "Tensile X direction");
  // A valid material with the name of the one already loaded, placed ahead of the broken one. Its
  // density of 9 would overwrite the stored value, so an unchanged graph shows that nothing is
  // applied until the whole document has been read.
  const std::string first = material_xml(
      "AS4/3501-6", "<PropertyData property=\"rho\"><Data format=\"float\">9</Data></PropertyData>");
  const std::string woven_marks =
      qualifier("Data Set", "1") + qualifier("Data Set Information", "-");
  // E1 has two values and the other constants one each. A data set of woven constants has room for
  // a single value per constant, so this must raise and not drop the second value.
  const std::string woven_two_values =
      parameter("E1", "1, 2") + parameter("E2", "1") + parameter("G12", "1") +
      parameter("G23", "1") + parameter("nu12", "0.1");
  struct Row {
    const char* what;
    std::string text;
    std::string error;
  };
  const std::string no_key = "Unable to find key in unordered_map.";
  // Errors of different origin share this table: missing nodes and attributes, missing keys, text
  // that is no number, failed assertions and an unknown algorithm name. In the row with
  // inconsistent lists, E has two values and nu has one.
  const Row rows[] = {
      {"no MatML_Doc", "<MaterialLedger><Materials/></MaterialLedger>",
       "No such node (Materials.MatML_Doc)"},
      {"no root", "<Other/>", "No such node (MaterialLedger)"},
      {"no material name", document(good_meta, first + "<Material><BulkDetails/></Material>"),
       "No such node (Name)"},
      {"no property attribute",
       document(good_meta, first + material_xml("B", "<PropertyData/>")),
       "No such node (<xmlattr>.property)"},
      {"missing parameter",
       document(good_meta, first + material_xml("B", property("el", qualifier("Behavior", "Isotropic") +
                                                                    parameter("E", "1")))),
       no_key},
      {"unknown parameter id in a table",
       document(good_meta, first + material_xml("B", property("el", qualifier("Behavior", "Isotropic") +
                                                                    parameter("E", "1") +
                                                                    parameter("nu", "0.3") +
                                                                    parameter("zz", "1")))),
       no_key},
      {"missing classification",
       document(good_meta, first + material_xml("B", property("pk", ""))), no_key},
      {"not a number",
       document(good_meta, first + material_xml("B", property("el", qualifier("Behavior", "Isotropic") +
                                                                    parameter("E", "1,x") +
                                                                    parameter("nu", "0.3")))),
       "bad lexical cast: source type value could not be interpreted as target"},
      {"inconsistent isotropic lists",
       document(good_meta, first + material_xml("B", property("el", qualifier("Behavior", "Isotropic") +
                                                                    parameter("E", "1,2") +
                                                                    parameter("nu", "0.3")))),
       "Assertion 'E.size() == nu.size()' failed. load_mat_ledger: Construct isotropic material, "
       "inconsistent input."},
      {"woven list of two values",
       document(good_meta, first + material_xml("B", property("wv", woven_marks + woven_two_values))),
       "Assertion 'E1.size() == 1 && G12.size() == 1 && nu12.size() == 1 && E2.size() == 1 && "
       "G23.size() == 1' failed. load_mat_ledger: Woven data sets are only possible with "
       "constant data."},
      {"unknown algorithm",
       document(good_meta,
                first + material_xml(
                            "B", property("el", qualifier("Behavior", "Isotropic") +
                                                    parameter("E", "1") + parameter("nu", "0.3") +
                                                    "<ParameterValue parameter=\"o\" format=\"string\">"
                                                    "<Data>Interpolation Options</Data>" +
                                                    qualifier("AlgorithmType", "Spline") +
                                                    "</ParameterValue>"))),
       "load_mat_ledger: unkown algorithm type while loading Material Ledger file."},
  };
  TempDir dir;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ModelGraph g;
    set_units(g, "MPA");
    load_materials(data_file("orthotropic.xml"), g);
    // Taken after a successful load, so the comparison covers real property rows and
    // field-variable names and not just an empty graph.
    const std::string before = snapshot(g);
    const auto file = dir.write("broken.xml", r.text);
    EXPECT_EQ(error_of([&] { load_materials(file, g); }), r.error);
    EXPECT_EQ(snapshot(g), before);
  }
}

TEST(MatLedgerLoad, MissingKeysNameTheMaterialAndProperty) {
  TempDir dir;
  const auto file = dir.write(
      "missing.xml", document(details("PropertyDetails", "pk", "Puck Constants"),
                              material_xml("B", property("pk", ""))));
  ModelGraph g;
  CaptureSink sink;
  // The exception text alone only says that a key was not found. Which material, property and key
  // were meant is found in the error message of the log, so both are checked.
  EXPECT_THROW(load_materials(file, g), std::out_of_range);
  EXPECT_TRUE(sink.contains(severity_level::error,
                            "load_mat_ledger: material B, property Puck Constants (pk): missing "
                            "\"Tensile Inclination XZ\"."));
  // The material is not left behind half filled: a load that fails adds no vertex.
  EXPECT_EQ(num_vertices(g), 0u);
}

TEST(MatLedgerLoad, NumbersThatDoNotParseNameTheirParameter) {
  TempDir dir;
  const auto file = dir.write(
      "text.xml",
      document(details("PropertyDetails", "el", "Elasticity") +
                   details("ParameterDetails", "E", "Young's Modulus") +
                   details("ParameterDetails", "nu", "Poisson's Ratio"),
               material_xml("B", property("el", qualifier("Behavior", "Isotropic") +
                                                    parameter("E", "1.5e3 MPa") +
                                                    parameter("nu", "0.3")))));
  ModelGraph g;
  CaptureSink sink;
  // The number is followed by a unit, which belongs in the parameter's description and is not
  // accepted here. The exception keeps its Boost type, and the log adds the parameter's name and
  // the text as it was written.
  EXPECT_THROW(load_materials(file, g), boost::bad_lexical_cast);
  EXPECT_TRUE(sink.contains(severity_level::error,
                            "load_mat_ledger: material B, property Elasticity (el), parameter "
                            "Young's Modulus: \"1.5e3 MPa\" is not a number or a list of numbers."));
}

TEST(MatLedgerLoad, MalformedFileNamesFileAndLine) {
  TempDir dir;
  // The closing tag on the third line does not match the open Materials element. The parser
  // reports the line where it noticed this, hence the "(3)" in the check below.
  const auto file = dir.write("bad.xml", "<MaterialLedger>\n<Materials>\n</MaterialLedger>");
  ModelGraph g;
  const std::string error = error_of([&] { load_materials(file, g); });
  EXPECT_NE(error.find(file.string()), std::string::npos) << error;
  EXPECT_NE(error.find("(3)"), std::string::npos) << error;
  // A file that cannot be opened raises the parser's error type as well, so callers can handle
  // absent and malformed files in one place.
  EXPECT_THROW(load_materials(dir.path() / "absent.xml", g),
               boost::property_tree::xml_parser_error);
}

namespace {
/// A well-formed document whose root holds `levels` nested elements, with
/// comments, CDATA and quoted '>' on the way that must not count as levels.
std::string nested_document(std::size_t levels) {
  // The result is `levels` + 1 deep: the root counts as a level, while the empty element `<c/>`
  // adds none. The tags in the comment and in CDATA and the '>' in the attributes would mislead a
  // scan that merely counts brackets.
  std::string text = "<?xml version=\"1.0\"?>\n<!-- <a><a><a> -->\n<MaterialLedger note=\"a>b\">";
  for (std::size_t i = 0; i < levels; ++i) text += "<a k='>'><![CDATA[<b>]]><c/>";
  for (std::size_t i = 0; i < levels; ++i) text += "</a>";
  return text + "</MaterialLedger>";
}
}  // namespace

TEST(MatLedgerLoad, DeeplyNestedDocumentsAreRefusedBeforeTheParserRuns) {
  TempDir dir;
  ModelGraph g;
  set_units(g, "MPA");
  load_materials(data_file("orthotropic.xml"), g);
  const std::string before = snapshot(g);

  // At the limit the document parses; it only lacks the material nodes.
  const auto at_limit = dir.write("limit.xml", nested_document(detail::max_element_depth - 1));
  // The error is about a missing path and not about depth or syntax, which shows that a document
  // exactly at the limit gets through both the depth check and the parser.
  EXPECT_THROW(load_materials(at_limit, g), boost::property_tree::ptree_bad_path);

  // The message is expected to give the full depth, with 1 added for the root. The scan must
  // therefore go on counting past the limit and not stop at the first level too many.
  const std::size_t deep = detail::max_element_depth + 1000;
  const auto too_deep = dir.write("deep.xml", nested_document(deep));
  EXPECT_EQ(error_of([&] { load_materials(too_deep, g); }),
            "load_mat_ledger: " + too_deep.string() + " nests elements " + std::to_string(deep + 1) +
                " levels deep; at most " + std::to_string(detail::max_element_depth) + " are read.");
  // Far beyond what the stack of a recursive parser survives.
  const auto hostile = dir.write("hostile.xml", nested_document(200000));
  EXPECT_THROW(load_materials(hostile, g), orvo::runtime_error);
  // One comparison covers the three failed loads together: none of them may have touched the
  // material loaded at the start.
  EXPECT_EQ(snapshot(g), before);
}
