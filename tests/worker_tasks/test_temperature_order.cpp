// Solver temperature order into the model's corner-node order.

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "tests/support/thrown_text.hpp"
#include "tests/worker_tasks/conversion_test_support.hpp"

namespace kest::conversion_tests {
namespace {

using kest::test_support::thrown_text;
using Values = std::vector<double>;
using NestedT = std::vector<std::vector<Values>>;

// Each value equals its own position, so after a conversion the numbers left in a record tell
// which source positions were picked and in what order.
Values iota(int n) {
  Values v(n);
  std::iota(v.begin(), v.end(), 0.0);
  return v;
}

// Expected lists read as source positions. LayeredShell3N has 12 values in blocks of four: 3, 7
// and 11 repeat the third node and are dropped, and the last block moves ahead of the middle one,
// giving 0-2, 8-10, 4-6. Tetra10N takes four values as they stand, but from eight it skips
// position 3 and picks 0, 1, 2, 4.
TEST(TemperatureOrder, PicksTheCornerValuesOfEachKind) {
  struct Row {
    const char* name;
    E::id_type type;
    bool solver;
    int values;
    Values expected;
  };
  const Row rows[] = {
      // Bottom, top, middle blocks with a repeated third node each.
      {"LayeredShell3N", E::LAYERED_SHELL3N, false, 12, {0, 1, 2, 8, 9, 10, 4, 5, 6}},
      {"LayeredShell4N", E::LAYERED_SHELL4N, false, 12, {0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7}},
      {"Tetra10N corners only", E::TETRA10N, true, 4, {0, 1, 2, 3}},
      {"Tetra10N", E::TETRA10N, true, 8, {0, 1, 2, 4}},
      {"Prism6N", E::PRISM6N, true, 8, {0, 1, 2, 4, 5, 6}},
      {"LayeredPrism15N", E::LAYERED_PRISM15N, false, 8, {0, 1, 2, 4, 5, 6}},
      {"Pyramid13N", E::PYRAMID13N, true, 9, {0, 1, 2, 3, 4}},
      {"Hexa8N", E::HEXA8N, true, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ConversionModel model;
    const auto vd = row.solver ? model.solver(row.type) : model.layered(row.type);
    // One element with two equal records: the conversion works in place and must reorder each
    // record by itself.
    NestedT data{{iota(row.values), iota(row.values)}};
    Temperatures(model.graph).convert_from_rst_to_kest_format({vd}, data);
    EXPECT_EQ(data, (NestedT{{row.expected, row.expected}}));
  }
}

TEST(TemperatureOrder, CountsEveryKindAndEmptiesTheRest) {
  ConversionModel model;
  // Runs parallel to `data`: entry i names the element whose records sit at `data[i]`.
  const std::vector<std::uint64_t> vds = {model.shells[0], model.layered(E::LAYERED_HEXA8N),
                                          kest::vexa::not_in_model, model.bare(E::HEXA8N),
                                          model.solver(E::HEXA8N)};
  // The last entry is empty from the start, and the conversion must get past it without raising.
  NestedT data{{iota(12)}, {iota(8)}, {iota(8)}, {iota(8)}, {}};
  orvo::log::CaptureSink sink;
  Temperatures(model.graph).convert_from_rst_to_kest_format(vds, data);
  EXPECT_TRUE(data[2].empty());
  EXPECT_TRUE(data[3].empty());
  // Two entries are HEXA8N, yet just one homogeneous solid is counted, as the bare element's data
  // is emptied instead.
  const std::vector<std::string> expected = {
      "Convert temperature data from RST to KEST format", "- Of 1 layered shell elements.",
      "- Of 1 layered solid elements.", "- Of 1 homogeneous solid elements."};
  EXPECT_EQ(sink.messages(), expected);
}

TEST(TemperatureOrder, TooFewValuesDescribeTheElementAndFail) {
  ConversionModel model;
  const auto tetra = model.solver(E::TETRA4N);
  const auto label = (*model.graph)[tetra].get_raw<tamrel::csm::Element>()->label();
  // Four values are too few here: the pick reaches position 4 while the last valid one is 3, hence
  // "4 >= 4" in the text.
  NestedT data{{iota(4)}};
  orvo::log::CaptureSink sink;
  EXPECT_EQ(thrown_text<orvo::assertion_error>(
                [&] { Temperatures(model.graph).convert_from_rst_to_kest_format({tetra}, data); }),
            "Assertion 'kelvo_index < kelvo_temp.size()' failed. KELV index exceeds the vector "
            "size: 4 >= 4");
  // The element's description is logged before the exception leaves, and no count lines follow it.
  const std::vector<std::string> expected = {
      "Convert temperature data from RST to KEST format",
      "  Element Tetra4N " + std::to_string(label),
      "  - num layers: 1",
      "  - num KELVO data points: 4",
      "  - num TAMREL data points: 4",
      "  - num values_per_node: 1"};
  EXPECT_EQ(sink.messages(), expected);
}

TEST(TemperatureOrder, SizeMismatchIsAnAssertion) {
  ConversionModel model;
  NestedT data{{iota(12)}};
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] {
              Temperatures(model.graph).convert_from_rst_to_kest_format({}, data);
            }),
            "Assertion 'elem_vds_.size()==temperature_data_.size()' failed. Data size mismatch.");
  // The size check comes before any reordering, so the caller's data survives the failure
  // unchanged.
  EXPECT_EQ(data, (NestedT{{iota(12)}}));
}

}  // namespace
}  // namespace kest::conversion_tests
