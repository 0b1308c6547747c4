// The flat tables the worker keeps its inputs in: grouped, converted and
// paired, they must give exactly what the nested tables give.

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <string>
#include <vector>

#include "tamrel/src/csm/unit_conversion.hpp"
#include "tests/support/thrown_text.hpp"
#include "tests/worker_tasks/conversion_test_support.hpp"
#include "vexa/cpp/kest/vexa/result_alignment.hpp"

namespace kest::conversion_tests {
namespace {

using kest::test_support::thrown_text;
using Flat = Conversion::FlatData;
using U32 = std::vector<std::uint32_t>;

Nested to_nested(const Flat& flat) {
  Nested out;
  for (std::size_t i = 0; i < flat.size(); ++i) out.push_back(flat[i].to_vectors());
  return out;
}

// Both forms from the same records, or the same refusal leaving each as it was.
TEST(FlatTables, GroupLikeNestedTables) {
  struct Row {
    const char* name;
    U32 pointers, layers;
    int records;
  };
  const Row rows[] = {
      {"layers, an empty element, one layer", {0, 6, 6}, {2, 0, 1}, 9},
      {"no elements", {}, {}, 5},
      {"a pointer going back", {0, 6, 3}, {1, 1, 1}, 9},
      {"records that do not split", {0, 7}, {2, 1}, 9},
  };
  ConversionModel model;
  const Conversion conversion(model.graph);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Layer records = layer_of(0, row.records);
    const kest::vexa::detail::FlatRecords<Vector6> view(records);
    Nested nested{{layer_of(1, 1)}};
    Flat flat(nested);
    const std::string nested_error = thrown_text<orvo::runtime_error>(
        [&] { conversion.convert_flat_to_nested(row.pointers, row.layers, view, nested); });
    const std::string flat_error = thrown_text<orvo::runtime_error>(
        [&] { conversion.convert_flat_to_nested(row.pointers, row.layers, view, flat); });
    EXPECT_EQ(flat_error, nested_error);
    EXPECT_EQ(to_nested(flat), nested);
  }
}

// Every rule, a layer that grows (4-node QM6: 12 to 15 points) beside ones
// that shrink, and elements that are emptied; twice, so that a layer moved
// by its growth is converted again in its new place.
TEST(FlatTables, ConvertPointOrderAndUnitsLikeNestedTables) {
  ConversionModel model;
  orvo::graph::graph_property_traits<ModelGraph>::get(*model.graph).unit_system =
      boost::make_shared<tamrel::csm::UnitSystem>(tamrel::csm::UNIT_SYSTEM_SI);
  const std::vector<std::uint64_t> vds = {model.shells[0],
                                          model.layered(E::LAYERED_SHELL4NQM6),
                                          model.layered(E::LAYERED_SHELL6N),
                                          kest::vexa::not_in_model,
                                          model.layered(E::LAYERED_SHELL4NQM6),
                                          model.solver(E::PRISM15N),
                                          model.solver(E::TETRA4N),
                                          model.bare(E::HEXA8N)};
  Nested nested{{layer_of(0, 12), layer_of(1, 12)},
                {layer_of(0, 12), layer_of(1, 12)},
                {layer_of(0, 12)},
                {layer_of(0, 12)},
                {layer_of(0, 12)},
                {layer_of(0, 8)},
                {layer_of(0, 8)},
                {layer_of(0, 5)}};
  Flat flat(nested);
  const Conversion conversion(model.graph);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    conversion.convert_from_rst_to_kest_format(vds, nested);
    conversion.convert_from_rst_to_kest_format(vds, flat);
    ASSERT_EQ(to_nested(flat), nested);
  }
  const auto mpa = boost::make_shared<tamrel::csm::UnitSystem>(tamrel::csm::UNIT_SYSTEM_MPA);
  conversion.convert_to_model_unit_system(mpa, nested);
  conversion.convert_to_model_unit_system(mpa, flat);
  EXPECT_EQ(to_nested(flat), nested);
  EXPECT_EQ(nested[1][0].size(), 15u);
}

// A scope long enough to be converted by several threads at once: every
// entry comes out as a short table of one element of each kind gives it,
// layers that grow included; of two bad elements in different parts of
// the scope the first in scope order is the one named, and both tables
// stay as they were.
TEST(FlatTables, LongScopesConvertLikeShortOnes) {
  ConversionModel model;
  const std::vector<std::uint64_t> kinds = {model.shells[0],
                                            model.layered(E::LAYERED_SHELL4NQM6),
                                            model.layered(E::LAYERED_SHELL6N),
                                            kest::vexa::not_in_model,
                                            model.solver(E::PRISM15N),
                                            model.solver(E::TETRA4N),
                                            model.bare(E::HEXA8N)};
  const int records[] = {12, 12, 12, 12, 8, 8, 5};
  Nested short_table;
  // The shells get two layers each, the others one (a tetrahedron has no more).
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    short_table.push_back({layer_of(static_cast<int>(k), records[k])});
    if (k < 3) short_table.back().push_back(layer_of(9, records[k]));
  }
  const Conversion conversion(model.graph);
  Nested converted_kinds = short_table;
  conversion.convert_from_rst_to_kest_format(kinds, converted_kinds);

  const std::size_t n = 700 * kinds.size();
  std::vector<std::uint64_t> vds;
  Nested nested, expected;
  for (std::size_t e = 0; e < n; ++e) {
    vds.push_back(kinds[e % kinds.size()]);
    nested.push_back(short_table[e % kinds.size()]);
    expected.push_back(converted_kinds[e % kinds.size()]);
  }
  Flat flat(nested);
  conversion.convert_from_rst_to_kest_format(vds, nested);
  conversion.convert_from_rst_to_kest_format(vds, flat);
  EXPECT_EQ(nested, expected);
  EXPECT_EQ(to_nested(flat), expected);

  const std::uint64_t first_bad = model.solver(E::PRISM15N), later_bad = model.solver(E::PRISM15N);
  vds[4000] = later_bad;
  vds[200] = first_bad;
  nested[4000] = nested[200] = {layer_of(0, 2)};
  Nested alone{{layer_of(0, 2)}};
  const std::string first_error = thrown_text<orvo::runtime_error>(
      [&] { conversion.convert_from_rst_to_kest_format({first_bad}, alone); });
  ASSERT_FALSE(first_error.empty());
  const Nested before = nested;
  flat = Flat(nested);
  EXPECT_EQ(thrown_text<orvo::runtime_error>(
                [&] { conversion.convert_from_rst_to_kest_format(vds, nested); }),
            first_error);
  EXPECT_EQ(thrown_text<orvo::runtime_error>(
                [&] { conversion.convert_from_rst_to_kest_format(vds, flat); }),
            first_error);
  EXPECT_EQ(nested, before);
  EXPECT_EQ(to_nested(flat), before);
}

// Grouping and converting in one pass, each element's records copied where
// it is converted: a long scope of every kind (layers that grow converted
// after the others, emptied entries, several threads) comes out as grouping
// and then converting gives it; a table that does not split, a bad element
// and a vertex list of another length are refused with the errors of the
// two steps, whose first one would have met them.
TEST(FlatTables, GroupingWhileConvertingGivesTheTwoSteps) {
  ConversionModel model;
  const std::vector<std::uint64_t> kinds = {model.shells[0],
                                            model.layered(E::LAYERED_SHELL4NQM6),
                                            model.layered(E::LAYERED_SHELL6N),
                                            kest::vexa::not_in_model,
                                            model.solver(E::PRISM15N),
                                            model.solver(E::TETRA4N),
                                            model.bare(E::HEXA8N)};
  const int points[] = {12, 12, 12, 12, 8, 8, 5};
  const std::uint32_t layers_of[] = {2, 2, 2, 1, 1, 1, 1};
  std::vector<std::uint64_t> vds;
  U32 pointers, layers;
  Layer records;
  for (std::size_t e = 0; e < 700 * kinds.size(); ++e) {
    const std::size_t k = e % kinds.size();
    vds.push_back(kinds[k]);
    pointers.push_back(static_cast<std::uint32_t>(records.size()));
    layers.push_back(layers_of[k]);
    for (std::uint32_t l = 0; l < layers_of[k]; ++l) {
      const Layer layer = layer_of(static_cast<int>(e % 97 + l), points[k]);
      records.insert(records.end(), layer.begin(), layer.end());
    }
  }
  const kest::vexa::detail::FlatRecords<Vector6> view(records);
  const Conversion conversion(model.graph);
  const auto two_steps = [&](const U32& p, const U32& n, const std::vector<std::uint64_t>& v, Flat& out) {
    conversion.convert_flat_to_nested(p, n, view, out);
    conversion.convert_from_rst_to_kest_format(v, out);
  };
  const auto one_pass = [&](const U32& p, const U32& n, const std::vector<std::uint64_t>& v, Flat& out) {
    conversion.convert_flat_to_kest_format(p, n, view, v, out);
  };
  Flat expected, fused;
  two_steps(pointers, layers, vds, expected);
  one_pass(pointers, layers, vds, fused);
  EXPECT_EQ(to_nested(fused), to_nested(expected));
  EXPECT_EQ(to_nested(fused)[1][0].size(), 15u);

  struct Bad {
    const char* name;
    U32 pointers, layers;
    std::vector<std::uint64_t> vds;
  };
  U32 short_pointers = pointers;
  short_pointers[302] = short_pointers[301] + 1;  // one record for a shell's two layers
  const U32 short_layers(layers.begin(), layers.end() - 1);
  std::vector<std::uint64_t> bad_element = vds;
  bad_element[4000] = model.solver(E::TETRA4N);
  bad_element[7] = model.solver(E::TETRA4N);  // two layers: the first bad one, in another block
  const Bad rows[] = {
      {"records that do not split", short_pointers, layers, vds},
      {"counts of another length", pointers, short_layers, vds},
      {"a vertex list of another length", pointers, layers, {vds.begin(), vds.end() - 1}},
      {"bad elements", pointers, layers, bad_element},
  };
  for (const Bad& row : rows) {
    SCOPED_TRACE(row.name);
    Flat a, b;
    const std::string expected_error =
        thrown_text<std::exception>([&] { two_steps(row.pointers, row.layers, row.vds, a); });
    ASSERT_FALSE(expected_error.empty());
    EXPECT_EQ(thrown_text<std::exception>([&] { one_pass(row.pointers, row.layers, row.vds, b); }),
              expected_error);
  }
}

TEST(FlatTables, PairByLabelReordersEntriesOrRefusesUnchanged) {
  const U32 scope = {1, 2, 3};
  const Nested archive_order{{layer_of(3, 1)}, {layer_of(1, 2)}, {}};
  for (const U32& archive : {U32{3, 1, 2}, U32{3, 1, 4}}) {
    Nested nested = archive_order;
    Flat flat(nested);
    const std::string nested_error = thrown_text<orvo::assertion_error>(
        [&] { kest::vexa::pair_by_label(scope, archive, nested, "rst_stress"); });
    const std::string flat_error = thrown_text<orvo::assertion_error>(
        [&] { kest::vexa::pair_by_label(scope, archive, flat, "rst_stress"); });
    EXPECT_EQ(flat_error, nested_error);
    EXPECT_EQ(to_nested(flat), nested);
  }
}

}  // namespace
}  // namespace kest::conversion_tests
