/*
 * Checks how solver stresses and strains, delivered as flat value lists per element label, end up
 * in per-element records of layers and points. The encoded input derives each number from its
 * layer, position, point and component, so a record value tells where it came from. Many cases use
 * a small driver: add() appends input for a model element, run() calls the transfer and keeps its
 * return value, records and log, and the test then inspects them. The later cases call the mapping
 * of one element directly with a hand-made layout, or check the helpers for duplicate nodes and
 * label lookup.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/elements.hpp"
#include "tests/fixtures/result_import_model.hpp"
#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/result_import_instances.hpp"

namespace {

namespace csm = tamrel::csm;
namespace helper = tamrel::io::load_results_helper;
using csm::LayeredPostProcEntity;
using E = csm::entity_base;
using kest::fixtures::encode;
using kest::fixtures::ResultImportModel;
using kest::test_support::thrown_text;
using quobin::ResultContainer;

// Built on the first call and then shared as const. A test that adds elements builds its own model
// instead, so the counts expected from this one stay valid.
const ResultImportModel& model() {
  static const ResultImportModel m = kest::fixtures::make_result_import_model();
  return m;
}

// The principal flag has to be set before add(): add() uses it to choose 11 or 6 values per solver
// point, and run() passes the same flag on. Changing it in between would make the value counts
// disagree with the flag.
struct Transfer {
  ResultContainer stresses, strains;
  bool principal = false;
  csm::PostProcRecords records;
  bool result = false;
  std::vector<orvo::log::CaptureSink::Record> log;

  /// Encoded records of the element of `type`.
  Transfer& add(E::id_type type, unsigned positions, unsigned points) {
    const auto& m = model();
    // The layer count comes from the model, so the appended data fits the element in that respect
    // and a test varies just positions and points.
    const unsigned layers = num_layers(type);
    kest::fixtures::append_encoded(stresses, strains, m.label(type), layers, positions, points,
                                   principal ? 11 : 6);
    return *this;
  }
  static unsigned num_layers(E::id_type type) {
    const auto& g = model().graph;
    return csm::layered_element::num_layers(
        g, model().element(type), tamrel::entity_filter_predicate<const csm::ModelGraph>(&g, E::ANALYSIS_PLY));
  }
  Transfer& run() {
    // The sink has to exist before the call, and its lines are copied out because it ends with
    // this function. If the transfer throws, result and log keep what they held before, while
    // records shows what the call had written.
    orvo::log::CaptureSink sink;
    result = helper::fill_element_pp_pmaps_from_kelvo_data(stresses, strains, principal,
                                                           model().graph, records);
    log = sink.records();
    return *this;
  }
  // Records are found by object index, not by label or by the order of the add() calls.
  const LayeredPostProcEntity& record(E::id_type type) const {
    return records.at(model().obj_index(type));
  }
  // Compares the start of a message, because some lines end in a part that differs between runs,
  // such as the time after "t=".
  bool logged(orvo::log::severity_level level, const std::string& prefix) const {
    return std::any_of(log.begin(), log.end(), [&](const auto& r) {
      return r.first == level && r.second.rfind(prefix, 0) == 0;
    });
  }
  bool ignored_one() const {
    return logged(orvo::log::warning, "Stresses and strains for 1 elements are ignored");
  }
};

/// Solver point (layer, position, point) landed at record point o of layer l.
void expect_point(const LayeredPostProcEntity& r, unsigned l, unsigned o, unsigned layer,
                  unsigned position, double point, bool principal = false) {
  SCOPED_TRACE("record point " + std::to_string(o) + " of layer " + std::to_string(l));
  for (unsigned c = 0; c < 6; ++c) {
    // Encoded values grow by 100 from one solver point to the next, so the point enters as a
    // number that may be fractional. The mean of points 0 to 3 is then point 1.5, which is 150
    // above point 0.
    EXPECT_DOUBLE_EQ(r.stresses.at(l).at(o)[c], encode(layer, position, 0, c) + 100.0 * point);
    EXPECT_DOUBLE_EQ(r.strains.at(l).at(o)[c], encode(layer, position, 0, c) + 100.0 * point);
  }
  // The von Mises strain is the seventh strain value of a point, right after the six components.
  EXPECT_DOUBLE_EQ(r.elastic_von_mises_strains.at(l).at(o), encode(layer, position, 0, 6) + 100.0 * point);
  // With the flag set, three principal stresses follow the six components among the 11 stress
  // values of a point.
  if (principal)
    for (unsigned c = 0; c < 3; ++c)
      EXPECT_DOUBLE_EQ(r.principal_stresses.at(l).at(o)[c],
                       encode(layer, position, 0, 6 + c) + 100.0 * point);
}

// --- Which counts each kind accepts ---------------------------------------

TEST(ElementTransfer, EachKindAcceptsItsCountsAndRejectsOthers) {
  struct Row {
    E::id_type type;
    unsigned positions, points;
    unsigned record_points;  // per layer, as the record keeps them
  };
  // LAYERED_SHELL4N keeps 3 * 4 = 12 points, LAYERED_SHELL4NQM6 adds a centre point per position
  // for 3 * 5 = 15, LAYERED_SHELL6N drops one point of four for 2 * 3 = 6, and LAYERED_PRISM15N
  // gains a middle set for 3 * 3 = 9. PRISM6N keeps 6 of 8 and TETRA4N a single one.
  const Row rows[] = {
      {E::LAYERED_SHELL4N, 3, 4, 12}, {E::LAYERED_SHELL4N, 2, 4, 8},
      {E::LAYERED_SHELL4NQM6, 3, 4, 15}, {E::LAYERED_SHELL3N, 3, 4, 3},
      {E::LAYERED_SHELL6N, 2, 4, 6},   {E::LAYERED_HEXA8N, 2, 4, 8},
      {E::LAYERED_PRISM6N, 2, 4, 6},   {E::LAYERED_PRISM15N, 2, 4, 9},
      {E::HEXA8N, 1, 8, 8},            {E::HEXA20N, 1, 8, 8},
      {E::PRISM6N, 1, 8, 6},           {E::PRISM15N, 1, 8, 9},
      {E::TETRA4N, 1, 8, 1},           {E::TETRA10N, 1, 4, 4},
      {E::TETRA10N, 1, 8, 4},          {E::PYRAMID13N, 1, 8, 8}};
  for (const bool principal : {false, true})
    for (const Row& row : rows) {
      SCOPED_TRACE(std::to_string(row.type) + (principal ? " v=11" : " v=6") + " positions " +
                   std::to_string(row.positions) + " points " + std::to_string(row.points));
      Transfer accepted;
      accepted.principal = principal;
      accepted.add(row.type, row.positions, row.points).run();
      EXPECT_FALSE(accepted.ignored_one());
      const LayeredPostProcEntity& r = accepted.record(row.type);
      // An ASSERT, because the next line reads layer 0 and must not run on an empty record.
      ASSERT_EQ(r.stresses.size(), Transfer::num_layers(row.type));
      EXPECT_EQ(r.stresses[0].size(), row.record_points);
      EXPECT_EQ(r.principal_stresses.empty(), !principal);
      // The evaluated flags follow the kind of element: a homogeneous solid such as HEXA8N
      // receives stresses, yet its stresses_evaluated stays false.
      const bool layered = csm::LayeredElement::is(row.type);
      EXPECT_EQ(r.stresses_evaluated, layered);
      EXPECT_EQ(r.iss_evaluated, layered);
      EXPECT_EQ(r.ilns_evaluated, csm::LayeredNumIntElement::is(row.type));
      // A run with shells or homogeneous solids alone returns false although their data was
      // transferred.
      EXPECT_EQ(accepted.result, csm::LayeredNumIntElement::is(row.type));

      // One solver point short in the stresses only.
      Transfer rejected;
      rejected.principal = principal;
      rejected.add(row.type, row.positions, row.points);
      ResultContainer shorter;
      std::vector<double> values = rejected.stresses.values(0);
      // Drops the values of the last point. For LAYERED_SHELL4N with 2 layers, 3 positions, 4
      // points and 6 values the list shrinks from 144 to 138. The strains keep their full length,
      // so one wrong list is enough to have the element ignored.
      values.resize(values.size() - (principal ? 11 : 6));
      shorter.append(rejected.stresses.label(0), values);
      rejected.stresses = shorter;
      rejected.run();
      EXPECT_TRUE(rejected.ignored_one());
      EXPECT_FALSE(rejected.result);
      EXPECT_FALSE(rejected.record(row.type).stresses_evaluated);
    }
}

// Six points match neither accepted size, 4 or 8. This kind logs a warning of its own besides the
// general count of ignored elements.
TEST(ElementTransfer, Tetra10NOfAnotherSizeWarnsBeforeItIsIgnored) {
  Transfer t;
  t.add(E::TETRA10N, 1, 6).run();
  EXPECT_TRUE(t.logged(orvo::log::warning,
                       "Tetra10N element result with incorrect data format. Element results are "
                       "not parsed."));
  EXPECT_TRUE(t.ignored_one());
  EXPECT_TRUE(t.record(E::TETRA10N).stresses.empty());
}

// --- Where the solver points land ---------------------------------------

TEST(ElementTransfer, ShellPositionsAreStoredBottomMiddleTop) {
  Transfer t;
  t.add(E::LAYERED_SHELL4N, 3, 4).run();
  const auto& r = t.record(E::LAYERED_SHELL4N);
  // Both layers are checked, as the reordering has to start afresh in each: solver position 2 goes
  // to record point 4 and position 1 to record point 8.
  for (unsigned l = 0; l < 2; ++l)
    for (unsigned q = 0; q < 4; ++q) {
      expect_point(r, l, q, l, 0, q);      // bottom
      expect_point(r, l, 4 + q, l, 2, q);  // middle, delivered third
      expect_point(r, l, 8 + q, l, 1, q);  // top, delivered second
    }
}

// These kinds receive solver points in groups of four but keep three of each group; the fourth is
// a repeat and is dropped.
TEST(ElementTransfer, DuplicateNodeKindsSkipTheRepeatedSolverPoints) {
  Transfer t;
  t.add(E::LAYERED_SHELL6N, 3, 4).add(E::PRISM6N, 1, 8).add(E::PRISM15N, 1, 8).run();
  const auto& shell = t.record(E::LAYERED_SHELL6N);
  for (unsigned q = 0; q < 3; ++q) {
    expect_point(shell, 0, q, 0, 0, q);
    // The exchange of middle and top still applies, now with a stride of 3 instead of 4.
    expect_point(shell, 0, 3 + q, 0, 2, q);
    expect_point(shell, 0, 6 + q, 0, 1, q);
  }
  const auto& prism = t.record(E::PRISM6N);
  // Points 3 and 7, the last of each group of four, are left out and the record closes the gaps.
  const unsigned taken[] = {0, 1, 2, 4, 5, 6};
  for (unsigned k = 0; k < 6; ++k) expect_point(prism, 0, k, 0, 0, taken[k]);

  const auto& prism15 = t.record(E::PRISM15N);
  // Record points 0 to 2 and 6 to 8 are copies, and 3 to 5 lie between them. For i = 1 the mean of
  // solver points 1 and 5 is 3, which is 2.0 + i.
  for (unsigned i = 0; i < 3; ++i) {
    expect_point(prism15, 0, i, 0, 0, i);
    expect_point(prism15, 0, 6 + i, 0, 0, 4 + i);
    expect_point(prism15, 0, 3 + i, 0, 0, 2.0 + i);  // the mean of points i and 4 + i
  }
}

TEST(ElementTransfer, QuadWithCentreAveragesTheFourPointsPrincipalStressesToo) {
  Transfer t;
  t.principal = true;
  t.add(E::LAYERED_SHELL4NQM6, 3, 4).run();
  const auto& r = t.record(E::LAYERED_SHELL4NQM6);
  // Each position takes five record points, four copied and one centre. The array is indexed by
  // solver position, so top, delivered second, starts at 10 and middle at 5.
  const unsigned start[] = {0, 10, 5};  // solver positions bottom, top, middle
  for (unsigned p = 0; p < 3; ++p) {
    for (unsigned q = 0; q < 4; ++q) expect_point(r, 0, start[p] + q, 0, p, q, true);
    // The centre is the mean of points 0 to 3: (0 + 1 + 2 + 3) / 4 = 1.5. Principal stresses are
    // averaged like the components, not derived again from the averaged tensor.
    expect_point(r, 0, start[p] + 4, 0, p, 1.5, true);
  }
}

// PRISM15N gets both ends in one position of eight points. This kind gets two positions of four,
// so its middle is a mean across positions.
TEST(ElementTransfer, LayeredPrism15NFillsItsMiddleFromBottomAndTop) {
  Transfer t;
  t.add(E::LAYERED_PRISM15N, 2, 4).run();
  const auto& r = t.record(E::LAYERED_PRISM15N);
  for (unsigned i = 0; i < 3; ++i) {
    expect_point(r, 0, i, 0, 0, i);
    expect_point(r, 0, 6 + i, 0, 1, i);
    // The fraction in expect_point() applies to the point and cannot express a mean of two
    // positions, so the expected value is computed here.
    for (unsigned c = 0; c < 6; ++c)
      EXPECT_DOUBLE_EQ(r.strains[0][3 + i][c], 0.5 * (encode(0, 0, i, c) + encode(0, 1, i, c)));
  }
}

// Solver point 0 is taken as it is, not averaged with the others. The three shell positions still
// go through the exchange of middle and top.
TEST(ElementTransfer, OnePointPerPositionTakesTheFirstSolverPoint) {
  Transfer t;
  t.add(E::LAYERED_SHELL3N, 3, 4).add(E::TETRA4N, 1, 8).run();
  const auto& shell = t.record(E::LAYERED_SHELL3N);
  expect_point(shell, 0, 0, 0, 0, 0);
  expect_point(shell, 0, 1, 0, 2, 0);
  expect_point(shell, 0, 2, 0, 1, 0);
  expect_point(t.record(E::TETRA4N), 0, 0, 0, 0, 0);
  EXPECT_EQ(t.record(E::TETRA4N).strains[0].size(), 1u);
}

TEST(ElementTransfer, Tetra10NTakesFourOrEightSolverPoints) {
  for (const unsigned points : {4u, 8u}) {
    SCOPED_TRACE(points);
    Transfer t;
    t.add(E::TETRA10N, 1, points).run();
    // With eight points the fourth record point comes from solver point 4, since point 3 is
    // skipped; with four points the order is unchanged.
    const unsigned four[] = {0, 1, 2, 3}, eight[] = {0, 1, 2, 4};
    for (unsigned k = 0; k < 4; ++k)
      expect_point(t.record(E::TETRA10N), 0, k, 0, 0, points == 4 ? four[k] : eight[k]);
  }
}

// --- The result and the initialisation pass ------------------------------

bool zero_filled(const LayeredPostProcEntity& r, std::size_t layers, std::size_t points) {
  auto sized = [&](const auto& member) {
    return member.size() == layers &&
           std::all_of(member.begin(), member.end(), [&](const auto& l) { return l.size() == points; });
  };
  return sized(r.stresses) && sized(r.strains) && sized(r.principal_stresses) &&
         sized(r.principal_strains) && sized(r.elastic_von_mises_stresses) &&
         sized(r.elastic_von_mises_strains);
}

TEST(ElementTransfer, TheKindsInUseGetZerosWhereTheyReceivedNothing) {
  struct Filled {
    E::id_type type;
    std::size_t points;  // Gauss points of its one layer
  };
  struct Row {
    const char* what;
    E::id_type with_data;
    unsigned positions;
    bool result;
    std::vector<Filled> zero_filled;
    std::vector<E::id_type> left_empty;
  };
  // Shell data returns false and leaves the solids and homogeneous elements listed here empty.
  // Data for one layered solid returns true, extends the pass to homogeneous elements and leaves
  // the shells empty. The interface element stays empty in both rows.
  const Row rows[] = {
      {"shell data: the other shells", E::LAYERED_SHELL4N, 3, false,
       {{E::LAYERED_SHELL4NQM6, 15}, {E::LAYERED_SHELL6N, 9}},
       {E::LAYERED_HEXA8N, E::HEXA8N, E::INTERFACE_ELEMENT8N}},
      {"one layered solid: solids and homogeneous elements", E::LAYERED_HEXA8N, 2, true,
       {{E::LAYERED_PRISM15N, 9}, {E::LAYERED_PRISM6N, 6}, {E::HEXA20N, 8}, {E::TETRA4N, 1}},
       {E::LAYERED_SHELL4N, E::LAYERED_SHELL3N, E::INTERFACE_ELEMENT8N}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Transfer t;
    t.add(row.with_data, row.positions, 4).run();
    EXPECT_EQ(t.result, row.result);
    for (const Filled& f : row.zero_filled) EXPECT_TRUE(zero_filled(t.record(f.type), 1, f.points)) << f.type;
    for (const E::id_type other : row.left_empty) {
      EXPECT_TRUE(t.record(other).stresses.empty()) << other;
      EXPECT_TRUE(t.record(other).strains.empty()) << other;
    }
    // The element with data keeps it and, without the flag, gets no
    // principal stresses.
    EXPECT_EQ(t.record(row.with_data).strains[1][0][0], encode(1, 0, 0, 0));
    EXPECT_TRUE(t.record(row.with_data).principal_stresses.empty());
  }
}

// --- Rows that are not used -----------------------------------------------

TEST(ElementTransfer, EmptyContainersTouchNothing) {
  Transfer t;
  // Two records are fewer than the model's 15 and one of them has a flag set, so a resize or a
  // reset would show.
  t.records.resize(2);
  t.records[1].stresses_evaluated = true;
  t.run();
  EXPECT_FALSE(t.result);
  EXPECT_EQ(t.records.size(), 2u);
  EXPECT_TRUE(t.records[1].stresses_evaluated);
  // The initialisation pass announces itself at debug level, so the absent line shows that it did
  // not run.
  EXPECT_FALSE(t.logged(orvo::log::debug, "- Initialize all remaining"));
}

TEST(ElementTransfer, UnknownLabelsAreSkippedUncounted) {
  Transfer t;
  t.add(E::HEXA8N, 1, 8);
  // Label 99999 is not in the model, while the interface element exists but has no entry in the
  // label map. Both are passed over alike and do not enter the count of ignored elements.
  kest::fixtures::append_encoded(t.stresses, t.strains, 99999, 1, 1, 8, 6);
  kest::fixtures::append_encoded(t.stresses, t.strains, model().label(E::INTERFACE_ELEMENT8N), 1, 1,
                                 8, 6);
  t.run();
  EXPECT_TRUE(t.logged(orvo::log::info, "  Done for 1 elements. t="));
  EXPECT_FALSE(t.logged(orvo::log::warning, "Stresses and strains for"));
  EXPECT_TRUE(t.record(E::INTERFACE_ELEMENT8N).stresses.empty());
  // The records are sized by the model and not by the entries, so skipped elements have one too.
  EXPECT_EQ(t.records.size(), 15u);
}

TEST(ElementTransfer, AnEntryWithoutValuesGivesZerosAtTheGaussPoints) {
  Transfer t;
  // An entry without values is not treated as a wrong count: the element is accepted and gets 3 *
  // 4 = 12 zero points in each of its two layers.
  t.stresses.append(model().label(E::LAYERED_SHELL4N), std::vector<double>{});
  t.strains.append(model().label(E::LAYERED_SHELL4N), std::vector<double>{});
  t.run();
  const auto& r = t.record(E::LAYERED_SHELL4N);
  EXPECT_FALSE(t.ignored_one());
  ASSERT_EQ(r.stresses.size(), 2u);
  for (const auto* member : {&r.stresses, &r.strains})
    for (const auto& layer : *member) {
      ASSERT_EQ(layer.size(), 12u);
      for (const auto& point : layer) EXPECT_TRUE(point.isZero());
    }
  // This path sizes four members, whereas the initialisation pass sizes six. Principal strains and
  // von Mises stresses therefore stay empty.
  EXPECT_EQ(r.principal_stresses.size(), 2u);
  EXPECT_EQ(r.elastic_von_mises_strains.size(), 2u);
  EXPECT_TRUE(r.principal_strains.empty());
  EXPECT_TRUE(r.elastic_von_mises_stresses.empty());
  EXPECT_FALSE(r.stresses_evaluated);
}

TEST(ElementTransfer, ALayeredElementWithoutPliesIsEmptiedAndStaysEmpty) {
  // A model of its own, because the shared one is const and has to keep its element count.
  ResultImportModel m = kest::fixtures::make_result_import_model();
  const auto bare = kest::fixtures::add_bare_layered_shell(m, 777);
  const std::uint32_t index = m.graph[bare].get_raw<csm::Element>()->obj_index();
  ResultContainer S, Es;
  kest::fixtures::append_encoded(S, Es, 777, 1, 3, 4, 6);
  // One more than the index, so that the new shell's record can be given old content before the
  // call. The transfer has to clear that content although the element has no plies.
  csm::PostProcRecords records(index + 1);
  records[index].stresses_evaluated = true;
  records[index].strains.resize(3);
  orvo::log::CaptureSink sink;
  EXPECT_FALSE(helper::fill_element_pp_pmaps_from_kelvo_data(S, Es, false, m.graph, records));
  const std::vector<std::string> messages = sink.messages();
  // The element counts as done even though it ends without layers and the call returns false.
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& s) {
    return s.rfind("  Done for 1 elements. t=", 0) == 0;
  }));
  EXPECT_FALSE(records[index].stresses_evaluated);
  EXPECT_TRUE(records[index].strains.empty());
  EXPECT_TRUE(records[index].stresses.empty());
}

TEST(ElementTransfer, UnequalCountsRaiseTheAssertionBeforeAnyRecordIsWritten) {
  Transfer t;
  t.add(E::HEXA8N, 1, 8).add(E::HEXA20N, 1, 8);
  // Cuts the strains to one entry against two in the stresses. The assertion compares the number
  // of entries, not the lengths within them.
  ResultContainer one;
  one.append(t.strains.label(0), t.strains.values(0));
  t.strains = one;
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { t.run(); }),
            "Assertion 'stress_data.size() == strain_data.size()' failed.  Strain and stress data "
            "do not fit. Must have equal size.\n");
  // The records had already been sized to the model when the assertion fired, but none was filled.
  EXPECT_EQ(t.records.size(), 15u);
  EXPECT_TRUE(std::all_of(t.records.begin(), t.records.end(),
                          [](const auto& r) { return r.stresses.empty(); }));
}

// --- The per-element mapping on its own -----------------------------------

std::vector<std::string> debug_lines(const orvo::log::CaptureSink& sink) {
  std::vector<std::string> out;
  for (const auto& [level, text] : sink.records())
    if (level == orvo::log::debug) out.push_back(text);
  return out;
}

TEST(ElementPointMapping, AShortReadDumpsTheLayoutThenFails) {
  helper::ElementPointLayout layout;
  layout.type_name = "LayeredShell4N";
  layout.num_layers = 1;
  layout.num_int_points = 4;
  layout.num_positions = 2;
  // One layer with 2 positions of 4 points makes 8 points, hence 8 * 6 = 48 stress values and 8 *
  // 7 = 56 strain values.
  const std::vector<double> S = kest::fixtures::encoded_values(1, 2, 4, 6);
  std::vector<double> E = kest::fixtures::encoded_values(1, 2, 4, 7);
  E.resize(E.size() - 1);  // the last von Mises strain is missing
  LayeredPostProcEntity record;
  orvo::log::CaptureSink sink;
  EXPECT_EQ(thrown_text<orvo::runtime_error>(
                [&] { helper::map_element_points(S, E, layout, false, record); }),
            "Fill strain and stress vector: Index exeeds the limit.");
  // The dump shows how far reading got: the 48 stresses were used up, and the strains stopped at
  // index 55, where the 56th value was due.
  const std::vector<std::string> expected = {
      "Element type: LayeredShell4N",
      "elemental_rst_stresses.size() = 48, stress index = 48",
      "elemental_rst_strains.size() = 55, strain_index = 55",
      "num_tamrel_solution_points = 4",
      "num_kelvo_solution_points = 4",
      "duplicate_nodes = 0",
      "num_ap = 1",
      "layer_through_the_thickness_number = 2",
      "num_points = 8"};
  EXPECT_EQ(debug_lines(sink), expected);
  // What was read before stays written.
  EXPECT_DOUBLE_EQ(record.strains[0][7][5], encode(0, 1, 3, 5));
}

TEST(ElementPointMapping, AWritePastTheLayerFailsInsteadOfWriting) {
  struct Row {
    const char* what;
    unsigned nip, positions;
    bool qm6, prism15;
    std::size_t points;  // per layer: the write that would pass it is refused
  };
  // The layer size is integration points times positions, 4 * 2 = 8 and 2 * 1 = 2. The flags then
  // call for points beyond it.
  for (const Row& row : {Row{"centre point past the layer", 4, 2, true, false, 8},
                         Row{"prism middle past the layer", 2, 1, false, true, 2}}) {
    SCOPED_TRACE(row.what);
    helper::ElementPointLayout layout;
    layout.type_name = "Probe";
    layout.num_layers = 1;
    layout.num_int_points = row.nip;
    layout.num_positions = row.positions;
    layout.shell_4nqm6 = row.qm6;
    layout.prism_15n = row.prism15;
    layout.duplicate_nodes = row.prism15;
    const auto S = kest::fixtures::encoded_values(1, row.positions, 4, 6);
    const auto E = kest::fixtures::encoded_values(1, row.positions, 4, 7);
    LayeredPostProcEntity record;
    orvo::log::CaptureSink sink;
    EXPECT_THROW(helper::map_element_points(S, E, layout, false, record), orvo::runtime_error);
    const auto lines = debug_lines(sink);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines.front(), "Element type: Probe");
    EXPECT_EQ(lines.back(), "num_points = " + std::to_string(row.points));
    // The layer keeps its size, so the refused write did not extend it either.
    EXPECT_EQ(record.strains[0].size(), row.points);
    EXPECT_EQ(record.stresses[0].size(), row.points);
  }
}

// Zero positions give 4 * 0 = 0 points per layer. The two layers are still created, also for the
// principal stresses, and the input values find no place to go.
TEST(ElementPointMapping, AnUncheckedKindGetsLayersWithoutPoints) {
  helper::ElementPointLayout layout;
  layout.num_layers = 2;
  layout.num_int_points = 4;
  layout.num_positions = 0;
  LayeredPostProcEntity record;
  const std::vector<double> S(100, 1.0), E(100, 1.0);
  helper::map_element_points(S, E, layout, true, record);
  ASSERT_EQ(record.stresses.size(), 2u);
  EXPECT_TRUE(record.stresses[0].empty());
  EXPECT_EQ(record.principal_stresses.size(), 2u);
}

TEST(ElementTransferHelpers, DuplicateNodeKindsAndLabelMap) {
  const auto& m = model();
  // The expected kinds are listed as numeric ids. An element kind with duplicate nodes that is
  // added to the model has to be added to this list too.
  for (const auto& [type, vd] : m.elements) {
    const bool expected = type == 125 || type == 128 || type == 131 || type == 132 || type == 134 ||
                          type == 143 || type == 144 || type == 163 || type == 164;
    EXPECT_EQ(helper::has_duplicate_nodes(m.graph, vd), expected) << type;
  }
  const auto map = tamrel::io::make_element_label_map(m.graph);
  EXPECT_EQ(map.size(), 14u);  // the interface element is neither layered nor homogeneous
  EXPECT_EQ(map.at(m.label(E::PYRAMID13N)), m.element(E::PYRAMID13N));

  // A second element takes the label of HEXA8N. The map keeps the element that was there first, so
  // the later one does not displace it.
  ResultImportModel twice = kest::fixtures::make_result_import_model();
  const auto second = kest::fixtures::add_bare_layered_shell(twice, twice.label(E::HEXA8N));
  const auto twice_map = tamrel::io::make_element_label_map(twice.graph);
  EXPECT_EQ(twice_map.at(twice.label(E::HEXA8N)), twice.element(E::HEXA8N));
  // The check above means something only if the two elements are different vertices.
  EXPECT_NE(second, twice.element(E::HEXA8N));
}

}  // namespace
