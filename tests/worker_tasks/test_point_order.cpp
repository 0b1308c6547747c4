// Solver point order into the model's, per element kind.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "tests/support/thrown_text.hpp"
#include "tests/worker_tasks/conversion_test_support.hpp"

namespace kest::conversion_tests {
namespace {

using kest::test_support::thrown_text;
using Entry = std::vector<Layer>;

/// Layer `l` of the old positions `points`, then its blocks of `k`
/// records bottom, top, middle exchanged into bottom, middle, top.
Layer swapped(Layer layer, std::size_t k) {
  // Exchanges the second block with the third in place: with k = 4, records 4 to 7 change places
  // with 8 to 11 and 0 to 3 stay. The layer needs at least 3k records. Doing it twice restores the
  // layer.
  std::swap_ranges(layer.begin() + k, layer.begin() + 2 * k, layer.begin() + 2 * k);
  return layer;
}

Vector6 mean4(const Layer& l, int first) {
  // Summed term by term with weights of 0.25, not as a sum divided by 4: results are compared
  // exactly, so the order of the floating-point steps counts.
  Vector6 m = 0.25 * l[first];
  m += 0.25 * l[first + 1];
  m += 0.25 * l[first + 2];
  m += 0.25 * l[first + 3];
  return m;
}

Layer convert_one(ConversionModel& model, std::uint64_t vd, Layer layer) {
  Nested data{{std::move(layer)}};
  Conversion(model.graph).convert_from_rst_to_kest_format({vd}, data);
  EXPECT_EQ(data[0].size(), 1u);
  // The check above is not fatal, so an emptied entry gets this far; the empty layer makes the
  // caller's comparison fail instead of reading past the end.
  return data[0].empty() ? Layer{} : data[0][0];
}

TEST(PointOrder, Shell4NQM6AddsTheCentrePointsThenExchangesBlocks) {
  ConversionModel model;
  const auto vd = model.layered(E::LAYERED_SHELL4NQM6);
  const Layer old = layer_of(1, 12);
  Layer expected;
  // Each block of four gains its own mean as a fifth point: block 1 becomes records 4 to 7
  // followed by the mean of those four. Twelve records thus grow to 15, and the exchange then
  // works on blocks of 5.
  for (int b = 0; b < 3; ++b) {
    for (int p = 0; p < 4; ++p) expected.push_back(old[4 * b + p]);
    expected.push_back(mean4(old, 4 * b));
  }
  EXPECT_EQ(convert_one(model, vd, old), swapped(expected, 5));
  // A layer already of 15 points is only exchanged.
  EXPECT_EQ(convert_one(model, vd, layer_of(1, 15)), swapped(layer_of(1, 15), 5));
}

TEST(PointOrder, KindRulesPickTheModelsPoints) {
  struct Row {
    const char* name;
    E::id_type type;
    bool solver;
    int records;
    Layer expected;
  };
  // Layered shells have their blocks exchanged after any repeats are dropped, while the prisms and
  // the tetrahedron keep the remaining points in order. 6N picks nine of twelve records and then
  // trades 4, 5, 6 for 8, 9, 10; a prism of 8 drops the last of each half. In the last two rows
  // nothing changes: the hexahedron keeps its five records, and the prism already has its six
  // points.
  const Row rows[] = {
      // n 9: every fourth of the first twelve is a repeat.
      {"6N", E::LAYERED_SHELL6N, false, 12, swapped(picked(0, {0, 1, 2, 4, 5, 6, 8, 9, 10}), 3)},
      // n 3: the first point of each block of F/3; then blocks of 1 exchanged.
      {"3N", E::LAYERED_SHELL3N, false, 12, picked(0, {0, 8, 4})},
      {"4N", E::LAYERED_SHELL4N, false, 12,
       picked(0, {0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7})},
      {"Prism6N", E::PRISM6N, true, 8, picked(0, {0, 1, 2, 4, 5, 6})},
      {"LayeredPrism6N", E::LAYERED_PRISM6N, false, 8, picked(0, {0, 1, 2, 4, 5, 6})},
      {"Tetra4N", E::TETRA4N, true, 8, picked(0, {0})},
      {"Hexa8N unchanged", E::HEXA8N, true, 5, layer_of(0, 5)},
      {"Prism6N of n points unchanged", E::PRISM6N, true, 6, layer_of(0, 6)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ConversionModel model;
    const auto vd = row.solver ? model.solver(row.type) : model.layered(row.type);
    EXPECT_EQ(convert_one(model, vd, layer_of(0, row.records)), row.expected);
  }
}

TEST(PointOrder, Prism15NAveragesTheMiddlePoints) {
  for (const auto type : {E::PRISM15N, E::LAYERED_PRISM15N}) {
    SCOPED_TRACE(type);
    ConversionModel model;
    const auto vd = type == E::PRISM15N ? model.solver(type) : model.layered(type);
    const Layer old = layer_of(2, 8);
    // The zeros in the middle are placeholders that the loop below overwrites: point 3 is the mean
    // of records 0 and 4, point 4 of 1 and 5, point 5 of 2 and 6. Records 3 and 7, the last of
    // each half, drop out.
    Layer expected = picked(2, {0, 1, 2, 0, 0, 0, 4, 5, 6});
    for (int i = 0; i < 3; ++i) expected[3 + i] = 0.5 * old[i] + 0.5 * old[4 + i];
    EXPECT_EQ(convert_one(model, vd, old), expected);
  }
}

TEST(PointOrder, ElementsWithNothingToEvaluateAreEmptied) {
  ConversionModel model;
  // In turn: an id outside the model, a shell without a ply, a solid without a material, and a
  // vertex that is no element.
  const std::uint64_t vds[] = {kest::vexa::not_in_model, model.bare(E::LAYERED_SHELL4N),
                               model.bare(E::HEXA8N), model.material};
  Nested data(4, Entry{layer_of(0, 12)});
  Conversion(model.graph)
      .convert_from_rst_to_kest_format(std::vector<std::uint64_t>(std::begin(vds), std::end(vds)),
                                       data);
  // The entries themselves stay, one per id, so positions still match the ids; just their layers
  // go.
  for (const auto& entry : data) EXPECT_TRUE(entry.empty());
}

TEST(PointOrder, ASecondRunSwapsTheShellBlocksBack) {
  ConversionModel model;
  const auto vd = model.layered(E::LAYERED_SHELL4N);
  Nested data{{layer_of(0, 12), layer_of(1, 12)}};
  Conversion conversion(model.graph);
  // The exchange leaves no mark on the data, which has 12 records per layer before and after. A
  // caller must therefore convert a set once, since a second run undoes the first.
  conversion.convert_from_rst_to_kest_format({vd}, data);
  EXPECT_EQ(data[0][1], swapped(layer_of(1, 12), 4));
  conversion.convert_from_rst_to_kest_format({vd}, data);
  EXPECT_EQ(data, (Nested{{layer_of(0, 12), layer_of(1, 12)}}));
}

// A cached model serves request after request; what takes part follows the
// model as it is at each conversion, and each model has its own answer.
TEST(PointOrder, WhatTakesPartFollowsTheModelFromOneConversionToTheNext) {
  ConversionModel model, other;
  const auto shell = model.bare(E::LAYERED_SHELL4N);
  const auto solid = model.bare(E::HEXA8N);
  const auto other_shell = other.layered(E::LAYERED_SHELL4N);
  // The test needs equal vertex numbers in the two models: an answer remembered by vertex alone
  // would then be given for the wrong model.
  ASSERT_EQ(shell, other_shell);
  // An element takes part when its layers survive the conversion. Stresses and temperatures must
  // agree on this, so both are converted and compared before the answer is returned.
  const auto takes_part = [](ConversionModel& m, std::uint64_t vd) {
    Nested stresses{{layer_of(0, 12)}};
    Conversion(m.graph).convert_from_rst_to_kest_format({vd}, stresses);
    std::vector<std::vector<std::vector<double>>> temperatures{{std::vector<double>(12, 1.0)}};
    Temperatures(m.graph).convert_from_rst_to_kest_format({vd}, temperatures);
    EXPECT_EQ(stresses[0].empty(), temperatures[0].empty());
    return !stresses[0].empty();
  };
  // The three flags are the answers expected once the step has been applied.
  struct Step {
    const char* change;
    std::function<void()> apply;
    bool shell, solid, other_shell;
  };
  // The steps build on one another, so their order matters: each changes the graphs left by the
  // step before. A shell takes part through its ply edge, a solid through its material edge.
  const Step steps[] = {
      {"as built", [] {}, false, false, true},
      {"the shell gains the ply, the solid a material",
       [&] {
         boost::add_edge(shell, model.analysis_ply, *model.graph);
         tamrel::csm::element::set_material(*model.graph, solid, model.material);
       },
       true, true, true},
      {"the other model's shell loses its ply",
       [&] { boost::remove_edge(other_shell, other.analysis_ply, *other.graph); }, true, true, false},
      {"the shell loses its ply", [&] { boost::remove_edge(shell, model.analysis_ply, *model.graph); },
       false, true, false},
      {"the solid loses its material",
       [&] { boost::remove_edge(solid, model.material, *model.graph); }, false, false, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.change);
    step.apply();
    // Twice: a second conversion of an unchanged model answers alike.
    for (int run = 0; run < 2; ++run) {
      EXPECT_EQ(takes_part(model, shell), step.shell);
      EXPECT_EQ(takes_part(model, solid), step.solid);
      EXPECT_EQ(takes_part(other, other_shell), step.other_shell);
    }
  }
}

TEST(PointOrder, LogsOneSummaryPerKindSeen) {
  ConversionModel model;
  const std::vector<std::uint64_t> vds = {
      model.shells[0], model.shells[1], model.layered(E::LAYERED_SHELL6N),
      model.layered(E::LAYERED_SHELL4NQM6), model.layered(E::LAYERED_SHELL4N),
      model.solver(E::TETRA4N), model.solver(E::PRISM6N)};
  // The second 3N shell and the tetrahedron already hold the model's
  // points; the 4N layer of 7 is not 3k long, so it is not exchanged.
  Nested data{{layer_of(0, 12)}, {layer_of(0, 3)}, {layer_of(0, 12)}, {layer_of(0, 12)},
              {layer_of(0, 7)},  {layer_of(0, 1)}, {layer_of(0, 8)}};
  orvo::log::CaptureSink sink;
  Conversion(model.graph).convert_from_rst_to_kest_format(vds, data);
  // Counts read as changed of seen. The exchange counts all layered shells together: two 3N, one
  // 6N, one 4NQM6 and one 4N make 5, and leaving out the 7-record layer gives 4. The second 3N
  // shell is among those 4, as its three points are exchanged though none was dropped. Tetrahedron
  // and prism share the last line.
  const std::vector<std::string> expected = {
      "Convert stress/strain data from RST to KEST format",
      "- Eliminated duplicate int points in 1 of 2 3-node layered shell elements.",
      "- Eliminated duplicate int points in 1 of 1 6-node layered shell elements.",
      "- Computed average data for 5th in-plane int point for 1 of 1 4-node layered shell "
      "elements.",
      "- Swapped through the thickness int points (bot,top,mid)->(bot,mid,top) for 4 of 5 layered "
      "shell elements.",
      "- Eliminated duplicate int points in 1 of 2 degenerated solid elements.",
  };
  // Comparing the whole list fixes the order of the lines and rules out extra ones.
  EXPECT_EQ(sink.messages(), expected);
}

TEST(PointOrder, SizeMismatchAndTetraLayersAreAssertions) {
  ConversionModel model;
  const auto tetra = model.solver(E::TETRA4N);
  // One entry of two layers serves both calls: two ids against one entry trip the size check, one
  // id against it trips the check on the tetrahedron's layer count.
  Nested data{{layer_of(0, 8), layer_of(1, 8)}};
  EXPECT_EQ(thrown_text<orvo::assertion_error>(
                [&] { Conversion(model.graph).convert_from_rst_to_kest_format({tetra, tetra}, data); }),
            "Assertion 'elem_vds_.size()==data_.size()' failed. Data size mismatch.");
  EXPECT_EQ(thrown_text<orvo::assertion_error>(
                [&] { Conversion(model.graph).convert_from_rst_to_kest_format({tetra}, data); }),
            "Assertion 'data_[e].size() == 1' failed. Tetra4N: Number of size mismatch with "
            "expected data. Num layers has to be 1.");
  EXPECT_EQ(data, (Nested{{layer_of(0, 8), layer_of(1, 8)}}));
}

// Layers a rule cannot fill are refused before any element changes.
TEST(PointOrder, RefusesLayersTooShortForTheirRule) {
  struct Row {
    E::id_type type;
    bool solver;
    int records;
    std::string text;
  };
  // Each layer is too short for the records its rule reads. 6N takes records up to number 10, so a
  // layer of 10 is one short; Prism15N reads up to number 6, so a layer of 6 is one short.
  const Row rows[] = {
      {E::LAYERED_SHELL6N, false, 10, "(LayeredShell6N): a layer of 10 records cannot give 9 points"},
      {E::PRISM15N, true, 6, "(Prism15N): a layer of 6 records cannot give 9 points"},
      {E::PRISM6N, true, 4, "(Prism6N): a layer of 4 records cannot give 6 points"},
      {E::TETRA4N, true, 0, "(Tetra4N): a layer of 0 records cannot give 1 points"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    ConversionModel model;
    const auto vd = row.solver ? model.solver(row.type) : model.layered(row.type);
    // The message names the element by its label, not its vertex number, so the label is looked up
    // in the graph.
    const auto label = model.graph->operator[](vd).get_raw<tamrel::csm::Element>()->label();
    // A 4N shell in front would be converted first, were nothing checked.
    const auto shell = model.layered(E::LAYERED_SHELL4N);
    const Nested before{{layer_of(0, 12)}, {layer_of(0, row.records)}};
    Nested data = before;
    EXPECT_EQ(thrown_text<orvo::runtime_error>(
                  [&] { Conversion(model.graph).convert_from_rst_to_kest_format({shell, vd}, data); }),
              "convert_from_rst_to_kest_format: element " + std::to_string(label) + " " + row.text);
    EXPECT_EQ(data, before);
  }
}

}  // namespace
}  // namespace kest::conversion_tests
