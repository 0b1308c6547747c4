// Unit-system numbers, the stress conversion factor and the scaling of
// nested stresses into the model's unit system.

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <string>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "tamrel/src/csm/unit_conversion.hpp"
#include "tests/support/thrown_text.hpp"
#include "tests/worker_tasks/conversion_test_support.hpp"

namespace kest::conversion_tests {
namespace {

namespace csm = tamrel::csm;
using kest::test_support::thrown_text;
using System = boost::shared_ptr<csm::UnitSystem>;

// Each call makes a new object, so two systems of the same type never share a pointer.
System system(int type) { return boost::make_shared<csm::UnitSystem>(type); }

// Writes into the graph the model holds, the same graph that Conversion is later built from, so it
// has to run before the conversion. A null system is accepted and stands for a model without
// units.
void set_model_system(ConversionModel& model, const System& s) {
  orvo::graph::graph_property_traits<ModelGraph>::get(*model.graph).unit_system = s;
}

// Zero is the answer for a number a table does not hold, negative ones included. The tables
// overlap in their keys but not in their meaning: key 5 gives 4 as an archive number, 6 as a code
// and 2 in a result file.
TEST(UnitSystemNumbers, TranslateAndGiveZeroForUnknownNumbers) {
  struct Row {
    const char* table;
    int key, expected;
  };
  const Row rows[] = {
      {"archive", 0, 1},  {"archive", 1, 4},   {"archive", 5, 4},   {"archive", 6, 5},
      {"archive", 7, 6},  {"archive", 8, 7},   {"archive", 10, 3},  {"archive", 11, 2},
      {"archive", 12, 0}, {"archive", 2, 0},   {"archive", 15, 0},  {"archive", -1, 0},
      {"code", 2, 11},    {"code", 3, 10},     {"code", 4, 5},      {"code", 5, 6},
      {"code", 6, 7},     {"code", 7, 8},      {"code", 0, 0},      {"code", 1, 0},
      {"result", 1, 1},   {"result", 2, 4},    {"result", 3, 6},    {"result", 4, 7},
      {"result", 5, 2},   {"result", 6, 5},    {"result", 7, 3},    {"result", 8, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.table) + " " + std::to_string(row.key));
    const std::string table = row.table;
    // A table name other than "archive" or "code" selects the result-file table, so new rows must
    // spell the name exactly.
    const int got = table == "archive" ? csm::archive_unit_system_types.lookup(row.key)
                    : table == "code"  ? csm::archive_unit_system_codes.lookup(row.key)
                                       : csm::result_file_unit_system_types.lookup(row.key);
    EXPECT_EQ(got, row.expected);
  }
  // Every archive number the tables produce names a unit system there is.
  for (const auto& [number, type] : csm::archive_unit_system_types.entries())
    EXPECT_NO_THROW(csm::UnitSystem{type}) << number;
}

// The factor multiplies a stress given in `from` to express it in `to`: 1 MPa is 1e6 Pa, and the
// reverse row gives 1e-6. SI and MKS are different types with the same stress unit, hence 1.0.
TEST(StressConversionFactor, FollowsForceOverAreaOfEachSystem) {
  struct Row {
    int from, to;
    double factor;
  };
  // One pound-force is 0.45359237 kg times 9.80665 m/s^2, about 4.448 N. Over a square inch of
  // 0.00064516 m^2 that makes about 6894.76 Pa.
  const double psi = 0.45359237 * 9.80665 / (0.0254 * 0.0254);
  const Row rows[] = {
      {csm::UNIT_SYSTEM_MPA, csm::UNIT_SYSTEM_SI, 1e6},
      {csm::UNIT_SYSTEM_SI, csm::UNIT_SYSTEM_MPA, 1e-6},
      {csm::UNIT_SYSTEM_CGS, csm::UNIT_SYSTEM_SI, 0.1},   // 1 dyn/cm^2 = 0.1 Pa
      {csm::UNIT_SYSTEM_BIN, csm::UNIT_SYSTEM_SI, psi},
      {csm::UNIT_SYSTEM_SI, csm::UNIT_SYSTEM_MKS, 1.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.from) + " -> " + std::to_string(row.to));
    // The tolerance scales with the factor. A fixed one that suits 1e6 would let almost any value
    // pass for 1e-6.
    EXPECT_NEAR(csm::stress_conversion_factor(system(row.from), system(row.to)), row.factor,
                1e-12 * row.factor);
  }
}

// One side is null and the other valid in each call, so the message must name the side that lacks
// its system.
TEST(StressConversionFactor, RefusesAnEmptySystem) {
  EXPECT_EQ(thrown_text<orvo::runtime_error>(
                [] { csm::stress_conversion_factor(nullptr, system(1)); }),
            "stress_conversion_factor: no unit system to convert from.");
  EXPECT_EQ(thrown_text<orvo::runtime_error>(
                [] { csm::stress_conversion_factor(system(1), nullptr); }),
            "stress_conversion_factor: no unit system to convert to.");
}

TEST(ModelUnitSystem, ScalesStressesIntoTheModelsSystem) {
  ConversionModel model;
  set_model_system(model, system(csm::UNIT_SYSTEM_SI));
  // The second outer entry is empty, so the conversion also has to pass over an entry without
  // layers.
  Nested data{{layer_of(0, 2), layer_of(1, 2)}, {}};
  orvo::log::CaptureSink sink;
  Conversion(model.graph).convert_to_model_unit_system(system(csm::UNIT_SYSTEM_MPA), data);
  // Looks at the second record of the second layer, which shows that scaling goes beyond the first
  // element of each level.
  EXPECT_EQ(data[0][1][1], 1e6 * record(1, 1));
  // The expected line is streamed from the unit systems themselves, so it follows any change in
  // how they print.
  std::ostringstream line;
  line << "- Convert from " << csm::UnitSystem(csm::UNIT_SYSTEM_MPA) << " to "
       << csm::UnitSystem(csm::UNIT_SYSTEM_SI);
  // Comparing the whole list fixes the order of the two messages and rules out extra ones.
  EXPECT_EQ(sink.messages(),
            (std::vector<std::string>{"Convert stress data to KEST model unit system.", line.str()}));
}

// A null system and one of type 0 are both treated as undefined. Archive number 12 reaches that
// case through the lookup, which turns it into 0. The equal systems are two separate objects, so
// they must be compared by content and not by pointer.
TEST(ModelUnitSystem, LeavesStressesWithoutTwoDifferentSystems) {
  const std::string no_input =
      "No unit system defined for input stress data, no unit conversion is applied.";
  const std::string no_model =
      "No unit system defined for KEST model, no unit conversion is applied to stress data.";
  struct Row {
    const char* name;
    System input, model;
    orvo::log::severity_level level;
    std::string message;
  };
  const Row rows[] = {
      {"no input", nullptr, system(1), orvo::log::warning, no_input},
      {"archive number 12", system(csm::archive_unit_system_types.lookup(12)), system(1),
       orvo::log::warning, no_input},
      {"no model system", system(5), nullptr, orvo::log::warning, no_model},
      {"model of type 0", system(5), system(0), orvo::log::warning, no_model},
      {"equal systems", system(5), system(5), orvo::log::info, "- No unit conversion needed."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ConversionModel model;
    set_model_system(model, row.model);
    Nested data{{layer_of(0, 3)}};
    orvo::log::CaptureSink sink;
    Conversion(model.graph).convert_to_model_unit_system(row.input, data);
    // The expected value is built afresh, so a change to any of the records would show.
    EXPECT_EQ(data, (Nested{{layer_of(0, 3)}}));
    EXPECT_TRUE(sink.contains(row.level, row.message));
  }
}

}  // namespace
}  // namespace kest::conversion_tests
