// Grouping of flat archive records into elements and layers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "tests/support/thrown_text.hpp"
#include "tests/worker_tasks/conversion_test_support.hpp"

namespace kest::conversion_tests {
namespace {

using kest::test_support::thrown_text;
using U32 = std::vector<std::uint32_t>;

Layer flat(int n) { return layer_of(0, n); }

TEST(FlatToNested, SplitsEachElementsRecordsIntoItsLayers) {
  orvo::log::CaptureSink sink;
  ConversionModel model;
  Nested nested;
  // Each element's records run from its pointer to the next one, the last element's to the end of
  // the array, and are cut evenly by its layer count. Element 0 gets records 0 to 5 as two layers
  // of three, element 1 gets 6 - 6 = 0 records and no layers, element 2 gets 6 to 8.
  Conversion(model.graph).convert_flat_to_nested({0, 6, 6}, {2, 0, 1}, flat(9), nested);
  ASSERT_EQ(nested.size(), 3u);
  EXPECT_EQ(nested[0], (std::vector<Layer>{picked(0, {0, 1, 2}), picked(0, {3, 4, 5})}));
  EXPECT_TRUE(nested[1].empty());
  EXPECT_EQ(nested[2], (std::vector<Layer>{picked(0, {6, 7, 8})}));
  EXPECT_TRUE(sink.contains(orvo::log::info, "Convert stress/strain data from flat to nested arrays"));
}

TEST(FlatToNested, WithoutPointersGivesNoEntries) {
  ConversionModel model;
  // Two entries to begin with show that old content is dropped; the five records that no pointer
  // claims are no error.
  Nested nested(2);
  Conversion(model.graph).convert_flat_to_nested({}, {}, flat(5), nested);
  EXPECT_TRUE(nested.empty());
}

TEST(FlatToNested, TemperaturesGroupTheSameWay) {
  orvo::log::CaptureSink sink;
  ConversionModel model;
  std::vector<std::vector<std::vector<double>>> nested;
  // Element 0 holds 4 - 0 = 4 values in two layers of two; element 1 holds the remaining 6 - 4 = 2
  // in one layer.
  Temperatures(model.graph).convert_flat_to_nested({0, 4}, {2, 1}, {0, 1, 2, 3, 4, 5}, nested);
  using L = std::vector<std::vector<double>>;
  EXPECT_EQ(nested, (std::vector<L>{L{{0, 1}, {2, 3}}, L{{4, 5}}}));
  EXPECT_TRUE(sink.contains(orvo::log::info, "Convert temperatures data from flat to nested arrays"));
}

// A malformed table would hand one element another's records: refused
// before the output changes.
TEST(FlatToNested, RefusesMalformedTablesAndLeavesTheOutput) {
  struct Row {
    U32 pointers, layers;
    int records;
    std::string text;
  };
  const std::string p = "convert_flat_to_nested: ";
  // In the fourth row element 1 runs from 3 to the end, 9 - 3 = 6 records, which zero layers
  // cannot hold; an element without records may have zero layers, as the first test shows.
  const Row rows[] = {
      {{0, 6, 3}, {1, 1, 1}, 9, p + "element 2: element_data_pointer 3 below the previous 6"},
      {{0, 12}, {1, 1}, 9, p + "element_data_pointer 12 beyond 9 records"},
      {{0, 7}, {2, 1}, 9, p + "element 0: 7 records do not split into 2 layers"},
      {{0, 3}, {1, 0}, 9, p + "element 1: 6 records do not split into 0 layers"},
      {{2, 4}, {1, 1}, 9, p + "the first element_data_pointer is 2, not 0"},
      {{0, 3}, {1}, 9, p + "2 element_data_pointer values but 1 element_num_layers values"},
  };
  ConversionModel model;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // A recognisable old entry, so that clearing or part filling before the throw would show.
    Nested nested{{flat(1)}};
    EXPECT_EQ(thrown_text<orvo::runtime_error>([&] {
                Conversion(model.graph)
                    .convert_flat_to_nested(row.pointers, row.layers, flat(row.records), nested);
              }),
              row.text);
    EXPECT_EQ(nested, (Nested{{flat(1)}}));
  }
}

}  // namespace
}  // namespace kest::conversion_tests
