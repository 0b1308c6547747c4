/*
 * Checks how element results are carried from solver records, found by element label, into vectors
 * indexed by each element's obj_index(): progressive damage, shear forces and temperatures. Most
 * tests fill a ResultContainer with values that reveal their source position, run one helper on a
 * small model graph and compare where each value landed. The log is checked as well, since it is
 * where elements left out are reported. Tests that only read the graph share one constant model,
 * while those that change plies or add elements build their own. A record that ends too early can
 * raise in the middle of a transfer, and what was written before then stays.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/src/io/element_result_transfers.hpp"
#include "tests/fixtures/result_import_model.hpp"
#include "tests/support/thrown_text.hpp"

namespace {

namespace csm = tamrel::csm;
namespace helper = tamrel::io::load_results_helper;
using E = csm::entity_base;
using kest::fixtures::encode;
using kest::fixtures::ResultImportModel;
using kest::test_support::thrown_text;
using orvo::linalg::Vector8;
using orvo::log::severity_level;
using quobin::ResultContainer;
using V = std::vector<double>;

// Built on the first call and shared from then on. It is const so that no test can change what a
// later one sees.
const ResultImportModel& model() {
  static const ResultImportModel m = kest::fixtures::make_result_import_model();
  return m;
}

// The size the result vectors must have after a successful transfer: one slot for each numbered
// element, with or without a record.
std::uint32_t num_elements(const ResultImportModel& m) {
  return orvo::graph::graph_property_traits<csm::ModelGraph>::get(m.graph).max_global_element_index;
}

// For messages that end in an elapsed time and cannot be compared whole. rfind with position 0
// matches only at the start of the text.
bool logged_prefix(const orvo::log::CaptureSink& sink, severity_level level,
                   const std::string& prefix) {
  for (const auto& [l, text] : sink.records())
    if (l == level && text.rfind(prefix, 0) == 0) return true;
  return false;
}

// ---------------------------------------------------------------- damage

/// Material records of one element: a record of type 5 (three values), then
/// the damage record (type 12) of `damage`, as the second descriptor.
V material_records(const V& damage) {
  // The first value is the number of descriptors; each is a type, a count and a start position
  // counted from 1. Start 8 is index 7, where -1, -2, -3 stand, and start 11 is index 10, where
  // the damage values begin.
  V v = {2, 5, 3, 8, 12, double(damage.size()), 11, -1, -2, -3};
  v.insert(v.end(), damage.begin(), damage.end());
  return v;
}

/// Expected model point p of a layer: solver position * 100 + solver point,
/// -1 for a point that gets no value (zeros).
struct DamageRow {
  E::id_type type;
  // Together with the 8 components these give the record length: 2 layers, 3 positions and 4
  // points make 192 values.
  unsigned layers, positions, points;
  // In the shell rows the positions run 0, 2, 1: the solver's last position comes second in the
  // model and its middle one last.
  std::vector<int> map;
};

TEST(ProgressiveDamage, SpreadsTheRecordOverLayersAndPointsOfEveryKind) {
  // Solid elements with fewer corners than a brick leave out solver points: PRISM6N passes over 3
  // and 7, and TETRA10N takes 0, 1, 2 and 4. The fifth point of LAYERED_SHELL4NQM6 has no solver
  // point of its own and copies one of the four, here point 3.
  const std::vector<DamageRow> rows = {
      {E::LAYERED_SHELL4N, 2, 3, 4, {0, 1, 2, 3, 200, 201, 202, 203, 100, 101, 102, 103}},
      {E::LAYERED_SHELL4NQM6, 1, 3, 4,
       {0, 1, 2, 3, 3, 200, 201, 202, 203, 203, 100, 101, 102, 103, 103}},
      {E::LAYERED_SHELL3N, 1, 3, 4, {0, 200, 100}},
      {E::LAYERED_SHELL6N, 1, 3, 4, {0, 1, 2, 200, 201, 202, 100, 101, 102}},
      {E::LAYERED_HEXA8N, 2, 2, 4, {0, 1, 2, 3, 100, 101, 102, 103}},
      {E::LAYERED_PRISM6N, 1, 2, 4, {0, 1, 2, 100, 101, 102}},
      {E::LAYERED_PRISM15N, 1, 2, 4, {0, 1, 2, 100, 101, 102, -1, -1, -1}},
      {E::HEXA8N, 1, 1, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
      {E::HEXA20N, 1, 1, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
      {E::PRISM6N, 1, 1, 8, {0, 1, 2, 4, 5, 6}},
      {E::PRISM15N, 1, 1, 8, {0, 1, 2, -1, -1, -1, 4, 5, 6}},
      {E::TETRA4N, 1, 1, 8, {0}},
      {E::TETRA10N, 1, 1, 8, {0, 1, 2, 4}},
      {E::PYRAMID13N, 1, 1, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
  };
  const ResultImportModel& m = model();
  // All fourteen kinds go through in a single call, so a value written to the wrong element would
  // spoil that element's own comparison.
  ResultContainer records;
  for (const DamageRow& r : rows)
    records.append(m.label(r.type),
                   material_records(kest::fixtures::encoded_values(r.layers, r.positions, r.points, 8)));
  csm::ProgressiveDamage pdmg;
  EXPECT_EQ(helper::fill_progressive_damage_results(records, m.graph, pdmg), rows.size());
  ASSERT_EQ(pdmg.size(), num_elements(m));
  for (const DamageRow& r : rows) {
    const auto& entry = pdmg[m.obj_index(r.type)];
    SCOPED_TRACE(m.graph[m.element(r.type)].get_raw<csm::Element>()->type_name());
    ASSERT_EQ(entry.size(), r.layers);
    for (unsigned l = 0; l < r.layers; ++l) {
      ASSERT_EQ(entry[l].size(), r.map.size());
      for (std::size_t p = 0; p < r.map.size(); ++p) {
        Vector8 expected = Vector8::Zero();
        // An entry of 203 is position 2, point 3. An entry of -1 skips the loop and leaves the
        // eight zeros.
        if (r.map[p] >= 0)
          for (unsigned c = 0; c < 8; ++c) expected[c] = encode(l, r.map[p] / 100, r.map[p] % 100, c);
        EXPECT_EQ(entry[l][p], expected) << "layer " << l << " point " << p;
      }
    }
  }
  // Elements without records got nothing.
  EXPECT_TRUE(pdmg[m.obj_index(E::INTERFACE_ELEMENT8N)].empty());
}

TEST(ProgressiveDamage, TheCentrePointCopiesTheFirstStrictlyLargestPoint) {
  const ResultImportModel& m = model();
  V damage = kest::fixtures::encoded_values(1, 3, 4, 8);
  // Points 1 and 2 tie at 0.7. Only a strict comparison keeps the earlier one.
  const double firsts[] = {0.2, 0.7, 0.7, 0.1};
  // With eight components per point, q * 8 is the first component of point q at the first
  // position.
  for (int q = 0; q < 4; ++q) damage[q * 8] = firsts[q];
  ResultContainer records;
  records.append(m.label(E::LAYERED_SHELL4NQM6), material_records(damage));
  csm::ProgressiveDamage pdmg;
  helper::fill_progressive_damage_results(records, m.graph, pdmg);
  const auto& layer = pdmg[m.obj_index(E::LAYERED_SHELL4NQM6)][0];
  EXPECT_EQ(layer[4], layer[1]);
  // The other components come from point 1 as well: the point is copied whole, not put together
  // from the largest value of each component.
  EXPECT_EQ(layer[4][1], encode(0, 0, 1, 1));
}

TEST(ProgressiveDamage, SkipsAndIgnoresWhatDoesNotFit) {
  const ResultImportModel& m = model();
  const std::uint32_t hexa = m.label(E::HEXA8N), tetra = m.label(E::TETRA10N);
  const V damage64 = kest::fixtures::encoded_values(1, 1, 8, 8);
  struct Row {
    const char* what;
    V values;
    std::uint32_t label;
    // Processed and ignored are counted separately. An entry without usable damage data, or whose
    // label has no element, is passed over without being counted, a malformed one counts as
    // ignored, and the Tetra10N row counts as both.
    std::uint32_t processed;
    std::uint32_t ignored;
    bool tetra_warning;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // One descriptor of type 5 whose three values start at position 5, so there is no damage record
  // to find.
  V no_damage = {1, 5, 3, 5, 1, 2, 3};
  V start_zero = material_records(damage64);
  // Index 6 is the start position of the damage descriptor. Positions count from 1, so 0 points at
  // nothing.
  start_zero[6] = 0;
  V tetra48 = material_records(V(48, 1.0));
  V nan_count = material_records(damage64);
  // A NaN has no integer value, so the count must be tested before it is converted.
  nan_count[0] = nan;
  V negative_type = material_records(damage64);
  negative_type[1] = -1;
  V too_many = material_records(damage64);
  // The record has 10 + 64 = 74 values. That many descriptors would need 1 + 3 * 74 = 223, so
  // reading them would run past the end.
  too_many[0] = double(too_many.size());
  V huge_start = material_records(damage64);
  // Far beyond what an integer index can hold, so it has to be refused before the conversion.
  huge_start[6] = 1e300;
  const std::vector<Row> rows = {
      {"no damage record", no_damage, hexa, 0, 0, false},
      {"start position 0", start_zero, hexa, 0, 0, false},
      {"empty entry", {}, hexa, 0, 0, false},
      {"label of no element", material_records(damage64), 99999, 0, 0, false},
      {"Tetra10N of 48 values", tetra48, tetra, 1, 1, true},
      {"count not a number", nan_count, hexa, 0, 1, false},
      {"negative descriptor", negative_type, hexa, 0, 1, false},
      {"descriptors past the values", too_many, hexa, 0, 1, false},
      {"start beyond an exact integer", huge_start, hexa, 0, 1, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ResultContainer records;
    records.append(r.label, r.values);
    // Starts with three entries, so an empty vector afterwards shows that it was reset and not
    // merely left alone.
    csm::ProgressiveDamage pdmg(3);
    orvo::log::CaptureSink sink;
    EXPECT_EQ(helper::fill_progressive_damage_results(records, m.graph, pdmg), r.processed);
    // When nothing is ignored the text is built with a 0 and must not appear: the helper writes no
    // such warning for zero elements.
    EXPECT_EQ(sink.contains(severity_level::warning,
                            "Progressive  damage results for " + std::to_string(r.ignored) +
                                " elements are ignored because the KEST and RST sections do not "
                                "match."),
              r.ignored != 0);
    EXPECT_EQ(sink.contains(severity_level::warning,
                            "Tetra10N element result with incorrect data format. Element results "
                            "are not parsed."),
              r.tetra_warning);
    if (r.processed == 0) {
      EXPECT_EQ(pdmg.size(), 0u);
      EXPECT_TRUE(sink.contains(severity_level::info, "  No progressive damage data available"));
      EXPECT_TRUE(sink.contains(severity_level::debug, "  The progressive damage vector is reset."));
    } else {
      ASSERT_EQ(pdmg.size(), num_elements(m));
      // The tetrahedron keeps a layer without points: its slot exists, but none of the 48 values
      // were taken.
      ASSERT_EQ(pdmg[m.obj_index(E::TETRA10N)].size(), 1u);
      EXPECT_TRUE(pdmg[m.obj_index(E::TETRA10N)][0].empty());
    }
  }
}

TEST(ProgressiveDamage, AStartOfOneReadsTheDescriptorCountItself) {
  const ResultImportModel& m = model();
  V v(64, 0.5);
  // One descriptor: type 12, 64 values, start 1. Start 1 is index 0, so the damage values begin
  // with the descriptor count and the descriptor itself, and the first point reads 1, 12, 64, 1,
  // 0.5 and so on.
  v[0] = 1, v[1] = 12, v[2] = 64, v[3] = 1;
  ResultContainer records;
  records.append(m.label(E::HEXA8N), v);
  csm::ProgressiveDamage pdmg;
  EXPECT_EQ(helper::fill_progressive_damage_results(records, m.graph, pdmg), 1u);
  const Vector8& first = pdmg[m.obj_index(E::HEXA8N)][0][0];
  EXPECT_EQ(first[0], 1.0);
  EXPECT_EQ(first[1], 12.0);
  EXPECT_EQ(first[4], 0.5);
}

TEST(ProgressiveDamage, AShortRecordRaisesAfterTheEarlierElementsWereWritten) {
  const ResultImportModel& m = model();
  ResultContainer records;
  records.append(m.label(E::HEXA8N), material_records(V(64, 1.0)));
  V cut = material_records(V(64, 2.0));
  cut.resize(cut.size() - 1);  // descriptor says 64, 63 are there
  records.append(m.label(E::HEXA20N), cut);
  csm::ProgressiveDamage pdmg;
  EXPECT_EQ(thrown_text<orvo::assertion_error>(
                [&] { helper::fill_progressive_damage_results(records, m.graph, pdmg); }),
            "Assertion 'dmg_index < elemental_mat_records.size()' failed. damege index exeeds "
            "the limit. ");
  // Nothing is rolled back. Whoever catches the error holds a vector that is filled only up to the
  // element that failed.
  EXPECT_EQ(pdmg[m.obj_index(E::HEXA8N)][0][7], Vector8::Constant(1.0));
}

// ---------------------------------------------------------------- shear forces

/// The ply edge of the element's first analysis ply.
csm::ElemWisePlyProperty& first_ply_property(ResultImportModel& m, E::id_type type) {
  // The property sits on the edge and the type on the vertex it leads to, so the target is tested
  // and the edge returned.
  for (auto [it, end] = out_edges(m.element(type), m.graph); it != end; ++it)
    if (m.graph[target(*it, m.graph)].type() == E::ANALYSIS_PLY)
      return *m.graph[*it].get_raw<csm::ElemWisePlyProperty>();
  // A reference cannot be empty, so a model without the expected ply ends the test here.
  throw std::logic_error("no ply edge");
}

// Walks the edges in the same order as first_ply_property(), so both return parts of the same ply
// and a test can set them together.
csm::AnalysisPly& first_ply(ResultImportModel& m, E::id_type type) {
  for (auto [it, end] = out_edges(m.element(type), m.graph); it != end; ++it)
    if (m.graph[target(*it, m.graph)].type() == E::ANALYSIS_PLY)
      return *m.graph[target(*it, m.graph)].get_raw<csm::AnalysisPly>();
  throw std::logic_error("no ply");
}

TEST(ShearForces, LayeredElementsTurnIntoTheReferenceDirection) {
  struct Row {
    const char* what;
    double angle, correction, ply_angle;
    bool along_normal;
    bool post_processing;
    std::vector<double> expected;
  };
  // The force {1, 0} turned by an angle becomes {cos, sin}. The angle is the edge's angle plus its
  // correction, plus the ply angle against the normal or minus it along the normal: 30 + 15 + 45 =
  // 90 gives {0, 1}, and 30 + 15 - 45 = 0 gives {1, 0}.
  const Row rows[] = {
      {"90 degrees on the element", 90, 0, 0, true, false, {0, 1}},
      {"ply angle added against the normal", 30, 15, 45, false, false, {0, 1}},
      {"ply angle taken away along the normal", 30, 15, 45, true, false, {1, 0}},
      {"post-processing model: as delivered", 90, 0, 0, true, true, {1, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // A model of its own for each row, since the plies and the post-processing flag are changed
    // below.
    ResultImportModel m = kest::fixtures::make_result_import_model();
    csm::ElemWisePlyProperty& p = first_ply_property(m, E::LAYERED_SHELL4NQM6);
    p.angle(r.angle);
    p.angle_1_draping_correction(r.correction);
    p.orientation(r.along_normal);
    first_ply(m, E::LAYERED_SHELL4NQM6).angle(r.ply_angle);
    orvo::graph::graph_property_traits<csm::ModelGraph>::get(m.graph).post_processing_model =
        r.post_processing;
    ResultContainer forces;
    forces.append(m.label(E::LAYERED_SHELL4NQM6), V{1, 0});
    // A homogeneous element has no ply to turn by, so its force is kept as it is. Values after the
    // second, such as 99, are dropped.
    forces.append(m.label(E::HEXA8N), V{3, 4, 99});
    // An old entry that must not survive the transfer.
    csm::ElementForces out{{7.0}};
    helper::fill_shear_forces(forces, m.graph, out);
    ASSERT_EQ(out.size(), num_elements(m));
    const auto& f = out[m.obj_index(E::LAYERED_SHELL4NQM6)];
    // The cosine of 90 degrees is not exactly zero in floating point, hence the tolerance. The
    // forces that are not turned are compared exactly.
    EXPECT_NEAR(f[0], r.expected[0], 1e-12);
    EXPECT_NEAR(f[1], r.expected[1], 1e-12);
    EXPECT_EQ(out[m.obj_index(E::HEXA8N)], (V{3, 4}));
    // An element without a record gets two zeros, not an empty entry.
    EXPECT_EQ(out[m.obj_index(E::LAYERED_SHELL4N)], (V{0, 0}));
  }
}

TEST(ShearForces, CountsWhatItCannotPlaceAndStartsOverEveryTime) {
  ResultImportModel m = kest::fixtures::make_result_import_model();
  // A layered shell without plies has no reference direction, so its force cannot be turned and is
  // ignored.
  const auto bare = kest::fixtures::add_bare_layered_shell(m, 9901);
  const std::uint32_t bare_index = m.graph[bare].get_raw<csm::Element>()->obj_index();
  ResultContainer forces;
  forces.append(9901, V{5, 6});
  forces.append(m.label(E::HEXA8N), V{1});
  forces.append(m.label(E::PRISM6N), V{2, 3});
  csm::ElementForces out;
  orvo::log::CaptureSink sink;
  helper::fill_shear_forces(forces, m.graph, out);
  EXPECT_EQ(out[bare_index], (V{0, 0}));
  EXPECT_EQ(out[m.obj_index(E::HEXA8N)], (V{0, 0}));
  EXPECT_EQ(out[m.obj_index(E::PRISM6N)], (V{2, 3}));
  EXPECT_TRUE(sink.contains(severity_level::info,
                            "  - Shear forces of 1 elements are ignored because they do not have "
                            "any ply definition in KEST."));
  EXPECT_TRUE(sink.contains(severity_level::info,
                            "  - Shear forces of 1 elements are ignored because they hold fewer "
                            "than two values."));
  // Of the three records only that of PRISM6N is placed, yet 2 are reported as done: the number
  // also takes in one of the two left out.
  EXPECT_TRUE(logged_prefix(sink, severity_level::info, "  - Done for 2 elements. t="));

  // Without any records the vector ends up empty instead of being filled with zeros.
  helper::fill_shear_forces({}, m.graph, out);
  EXPECT_EQ(out.size(), 0u);
}

TEST(ReferenceAngle, FirstPlyOrTheMeanOfThePlies) {
  // The last argument chooses between the first ply (false) and the mean of all plies (true): 0
  // for the first, (0 + 45) / 2 = 22.5 for the mean. An element without plies returns false beside
  // the 0.0, so the flag has to be read before the angle.
  const ResultImportModel& m = model();
  // The two plies of the 4-node shell: angles 0 and 45, along the normal.
  EXPECT_EQ(helper::element_reference_angle(m.graph, m.element(E::LAYERED_SHELL4N), false),
            std::make_pair(true, 0.0));
  EXPECT_EQ(helper::element_reference_angle(m.graph, m.element(E::LAYERED_SHELL4N), true),
            std::make_pair(true, 22.5));
  EXPECT_EQ(helper::element_reference_angle(m.graph, m.element(E::HEXA8N), true),
            std::make_pair(false, 0.0));
}

// ---------------------------------------------------------------- temperatures

TEST(TemperatureReadIndex, PassesOverRepeatedSolverNodes) {
  struct Row {
    E::id_type type;
    std::size_t entry_size;
    std::vector<std::size_t> reads;
  };
  // TETRA4N shows the idea: of 8 solver values, index 3 repeats a node and is passed over, so the
  // fourth read is index 4. The entry size matters too: a TETRA10N of only 4 values is read
  // straight through. For the 3-sided shells the step from 2 to 4 leads to the next position.
  const Row rows[] = {
      {E::TETRA4N, 8, {0, 1, 2, 4}},
      {E::PRISM6N, 8, {0, 1, 2, 4, 5, 6}},
      {E::LAYERED_PRISM6N, 8, {0, 1, 2, 4, 5, 6}},
      {E::TETRA10N, 20, {0, 1, 2, 4, 8, 9, 11, 16, 17, 18}},
      {E::TETRA10N, 4, {0, 1, 2, 3}},
      {E::PYRAMID13N, 20, {0, 1, 2, 3, 4, 8, 9, 10, 11, 16, 17, 18, 19}},
      {E::PRISM15N, 20, {0, 1, 2, 4, 5, 6, 8, 9, 11, 12, 13, 15, 16, 17, 18}},
      {E::LAYERED_PRISM15N, 20, {0, 1, 2, 4, 5, 6, 8, 9, 11, 12, 13, 15, 16, 17, 18}},
      {E::LAYERED_SHELL3N, 4, {0, 1, 2, 4}},
      {E::LAYERED_SHELL6N, 4, {0, 1, 2, 4}},
      {E::HEXA8N, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.type << " of " << r.entry_size);
    std::vector<std::size_t> reads;
    std::size_t index = 0;
    // Goes forward the way a reader would: use the index, then ask for the next one with the
    // number of the read just made. The index returned after the last read is not used.
    for (std::size_t k = 0; k < r.reads.size(); ++k) {
      reads.push_back(index);
      index = helper::next_temperature_index(r.type, k, index, r.entry_size);
    }
    EXPECT_EQ(reads, r.reads);
  }
}

// Each value is its own index plus an offset, so an expected list can be read as the list of
// source indices.
V iota(std::size_t n, double first = 0.0) {
  V v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = first + double(i);
  return v;
}

TEST(Temperatures, LayersHoldCornerValuesPerPositionInTheModelsOrder) {
  const ResultImportModel& m = model();
  ResultContainer t;
  // Two layers of three positions with four corners need 24 values. As with damage, the second and
  // third positions change places, so 8 to 11 come before 4 to 7.
  t.append(m.label(E::LAYERED_SHELL4N), iota(24));
  // One layer of three positions with four values each; the fourth of each, 3, 7 and 11, is a
  // repeated node and never shows up in the result.
  t.append(m.label(E::LAYERED_SHELL3N), iota(12));
  t.append(m.label(E::LAYERED_PRISM6N), iota(8));
  t.append(m.label(E::TETRA4N), iota(8));
  t.append(m.label(E::TETRA10N), iota(8));
  t.append(m.label(E::PYRAMID13N), iota(5));
  // Starts at 100 so that these values cannot be mistaken for those of another element.
  t.append(m.label(E::HEXA8N), iota(8, 100));
  t.append(m.label(E::LAYERED_HEXA8N), iota(8));  // two layers need 16: ignored
  t.append(99999, iota(8));
  csm::ElementTemperatures temps(num_elements(m));
  // A marker that must still be there at the end: an ignored element keeps what it had.
  temps[m.obj_index(E::LAYERED_HEXA8N)] = {{-1.0}};
  orvo::log::CaptureSink sink;
  // Only layered elements are counted in the result: the two shells and the layered prism. The
  // four homogeneous ones appear only in the log.
  EXPECT_EQ(helper::fill_temperature_pp_pmap_from_kelvo_data(t, m.graph, temps), 3u);
  auto at = [&](E::id_type type) { return temps[m.obj_index(type)]; };
  using Layers = std::vector<V>;
  EXPECT_EQ(at(E::LAYERED_SHELL4N),
            (Layers{{0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7},
                    {12, 13, 14, 15, 20, 21, 22, 23, 16, 17, 18, 19}}));
  EXPECT_EQ(at(E::LAYERED_SHELL3N), (Layers{{0, 1, 2, 8, 9, 10, 4, 5, 6}}));
  EXPECT_EQ(at(E::LAYERED_PRISM6N), (Layers{{0, 1, 2, 4, 5, 6}}));
  EXPECT_EQ(at(E::TETRA4N), (Layers{{0, 1, 2, 4}}));
  EXPECT_EQ(at(E::TETRA10N), (Layers{{0, 1, 2, 4}}));
  EXPECT_EQ(at(E::PYRAMID13N), (Layers{{0, 1, 2, 3, 4}}));
  EXPECT_EQ(at(E::HEXA8N), (Layers{iota(8, 100)}));
  EXPECT_EQ(at(E::LAYERED_HEXA8N), (Layers{{-1.0}}));
  EXPECT_TRUE(sink.contains(severity_level::info, "    3 layered elements"));
  EXPECT_TRUE(logged_prefix(sink, severity_level::info, "    4 homogeneous elements (t="));
  // Only the layered brick is counted here. The label 99999 belongs to no element and is passed
  // over without being counted.
  EXPECT_TRUE(sink.contains(severity_level::info,
                            "    1 element nodal temperatures elements are ignored because the "
                            "result data does not fit to the corresponding elements or their "
                            "layers."));
}

TEST(Temperatures, ATetra10NOfFourValuesIsReadStraight) {
  const ResultImportModel& m = model();
  ResultContainer t;
  t.append(m.label(E::TETRA10N), iota(4));
  csm::ElementTemperatures temps;
  // Zero layered elements does not mean that nothing was filled: the tetrahedron's values are kept
  // and the vector has its full size.
  EXPECT_EQ(helper::fill_temperature_pp_pmap_from_kelvo_data(t, m.graph, temps), 0u);
  ASSERT_EQ(temps.size(), num_elements(m));
  EXPECT_EQ(temps[m.obj_index(E::TETRA10N)], (std::vector<V>{{0, 1, 2, 3}}));
}

TEST(Temperatures, NothingFilledEmptiesTheVector) {
  const ResultImportModel& m = model();
  // Two ways to fill nothing: a record too short for its element and a label without an element.
  // Both must end in the same reset.
  for (const std::uint32_t label : {m.label(E::LAYERED_SHELL4N), 99999u}) {
    ResultContainer t;
    t.append(label, iota(12));  // a two-layer shell needs 24
    // Every slot starts with a value, so the empty vector can only come from the reset.
    csm::ElementTemperatures temps(num_elements(m), {{5.0}});
    orvo::log::CaptureSink sink;
    EXPECT_EQ(helper::fill_temperature_pp_pmap_from_kelvo_data(t, m.graph, temps), 0u);
    EXPECT_EQ(temps.size(), 0u);
    EXPECT_TRUE(logged_prefix(sink, severity_level::info, "  No data available. t="));
    EXPECT_TRUE(sink.contains(severity_level::debug, "  The element nodal temperatures vector is reset."));
  }
}

TEST(Temperatures, AMidsideElementWithTooFewValuesEndsTheTransfer) {
  const ResultImportModel& m = model();
  ResultContainer t;
  t.append(m.label(E::HEXA8N), iota(8));
  // Eight corner values are needed and three are there, so the fourth read, at index 3, raises. A
  // layered element that does not fit is only ignored and counted instead.
  t.append(m.label(E::HEXA20N), iota(3));
  csm::ElementTemperatures temps;
  orvo::log::CaptureSink sink;
  EXPECT_EQ(thrown_text<orvo::assertion_error>(
                [&] { helper::fill_temperature_pp_pmap_from_kelvo_data(t, m.graph, temps); }),
            "Assertion 'temperature_index < nodal_rst_temperatures.size()' failed. KELV index "
            "exceeds the vector size: 3 >= 3");
  // The element and its expected number of points are logged before the error goes out, because
  // the message itself does not name the element.
  EXPECT_TRUE(sink.contains(severity_level::debug, "  Element Hexa20N " + std::to_string(m.label(E::HEXA20N))));
  EXPECT_TRUE(sink.contains(severity_level::debug, "  - num TAMREL data points: 8"));
  // The element handled before the failure keeps its values.
  EXPECT_EQ(temps[m.obj_index(E::HEXA8N)], (std::vector<V>{iota(8)}));
}

}  // namespace
