/*
 * Runs the failure evaluator on small plates and solid stacks and checks three parallel outputs
 * per scope entry: value, failure mode and governing layer. A test builds a model, configures an
 * evaluator from a criteria definition, fills a Scope with records per element and layer, and
 * evaluates it either over whole elements or for named plies. Size checks throw before the outputs
 * are touched, while errors met inside the loop arrive wrapped in its abort message. Tests that
 * depend on the order of elements hold the loop to one thread.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "orvo/log/capture_sink.hpp"
#include "tamrel/csm/postproc_types.hpp"
#include "tamrel/src/csm/element_factory.hpp"
#include "tamrel/src/csm/element_material.hpp"
#include "tests/evaluators/evaluator_fixture.hpp"
#include "vexa/common/worker/cancellation_exception.hpp"

namespace kest::evaluator_tests {
namespace {

using tamrel::csm::PostprocTypes;

// With a strength of 1000 along the fibre, expected values can be read off the load: s1 = 500
// gives 500 / 1000 = 0.5.
boost::shared_ptr<tamrel::csm::OrthotropicMaterial> xt_1000() {
  fixtures::LaminaData data = fixtures::t300_5208_data();
  data.xt = 1000.0;
  return fixtures::make_material(data);
}

const std::string max_stress = criteria(R"("max_stress": {"active": true})");

TEST(ElementWiseFailure, MaxStressOfOnePlyInEachMeasure) {
  struct Row {
    double s1;
    int measure;
    double expected;
  };
  // Measure 0 is the ratio of stress to strength, 1 its inverse and 2 the inverse minus one. For
  // s1 = 1250 these are 1.25, 1 / 1.25 = 0.8 and 0.8 - 1 = -0.2.
  for (const Row& row : {Row{500, 0, 0.5}, Row{500, 1, 2.0}, Row{500, 2, 1.0},
                         Row{1250, 0, 1.25}, Row{1250, 1, 0.8}, Row{1250, 2, -0.2}}) {
    auto plate = plate_of(xt_1000());
    Evaluator ev(share(plate.graph));
    ev.configure(max_stress);
    ev.measure_ = row.measure;
    Scope s;
    s.add(plate.graph, plate.elements[0], {v6(row.s1)});
    s.eval(ev);
    EXPECT_NEAR(s.values[0], row.expected, 1e-12) << row.s1 << " measure " << row.measure;
    EXPECT_EQ(s.modes[0], PostprocTypes::MAX_STRESS_S1);
    // Layers are counted from 1, because 0 is what an entry without a governing layer reports.
    EXPECT_EQ(s.layers[0], 1u);
  }
}

// The 60 degree ply of the textbook example under a stress of S = 10: in
// ply axes (1.7141, -2.7141, -4.1651) S.
TEST(ElementWiseFailure, TextbookSixtyDegreePly) {
  const Vector6 stress = v6(17.141, -27.141, 0.0, -41.651);
  struct Row {
    std::string definition;
    double expected;
    std::uint32_t mode;
  };
  // Max stress alone is governed by shear, 41.651 / 68 = 0.6125. With all three criteria active
  // the largest value wins, and its mode with it: Tsai-Hill at 0.62264.
  const Row rows[] = {
      {max_stress, 0.61251, PostprocTypes::MAX_STRESS_S12},
      {criteria(R"("max_stress": {"active": true}, "tsai_hill": {"active": true},
                   "tsai_wu": {"active": true})"),
       0.62264, PostprocTypes::TSAI_HILL}};
  for (const Row& row : rows) {
    auto plate = plate_of(fixtures::t300_5208(), {60.0});
    Evaluator ev(share(plate.graph));
    ev.configure(row.definition);
    Scope s;
    s.add(plate.graph, plate.elements[0], {stress});
    s.eval(ev);
    // The tolerance is relative because the expected figures carry only five digits.
    EXPECT_NEAR(s.values[0], row.expected, 1e-4 * row.expected);
    EXPECT_EQ(s.modes[0], row.mode);
    EXPECT_EQ(s.layers[0], 1u);

    Scope p;
    p.add(plate.graph, plate.elements[0], {stress});
    // Naming the only ply must give exactly what the element-wise overload gives.
    p.eval(ev, {ply_id(plate.graph, plate.analysis_plies[0])});
    EXPECT_EQ(p.values, s.values);
    EXPECT_EQ(p.modes, s.modes);
    EXPECT_EQ(p.layers, s.layers);
  }
}

// Records keep s13 at index 4; the criteria read 13 at index 5.
TEST(ElementWiseFailure, TransverseShearS13ReachesItsOwnLimit) {
  auto plate = plate_of(fixtures::t300_5208());
  Evaluator ev(share(plate.graph));
  // Both transverse shears are switched on so that a swapped index would show: read as s23, the
  // load would give 30 / 40 = 0.75 under another mode instead of 30 / 68.
  ev.configure(criteria(R"("max_stress": {"active": true, "s13": true, "s23": true})"));
  Scope s;
  s.add(plate.graph, plate.elements[0], {v6(0, 0, 0, 0, 30.0, 0)});
  s.eval(ev);
  EXPECT_EQ(s.modes[0], PostprocTypes::MAX_STRESS_S13);
  EXPECT_NEAR(s.values[0], 30.0 / 68.0, 1e-12);  // Sxz, not Syz = 40
}

TEST(ApplyMeasure, ConvertsAndCapsAsTheMeasureSays) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    int measure;
    double value, expected;
  };
  ModelGraph g;
  Evaluator ev(share(g));
  // Results are capped at 1000: 1 / 0.0004 = 2500 becomes 1000, and so does a plain ratio of 5000.
  // For the inverse measures a zero, negative or NaN ratio gives the cap as well, as does the
  // unknown measure 7.
  for (const Row& row : {Row{0, 0.5, 0.5}, Row{1, 0.5, 2.0}, Row{2, 0.5, 1.0}, Row{1, 1.25, 0.8},
                         Row{2, 1.25, -0.2}, Row{1, 0.0004, 1000}, Row{2, 0.0004, 1000},
                         Row{1, 0.0, 1000}, Row{2, -1.0, 1000}, Row{1, nan, 1000},
                         Row{2, nan, 1000}, Row{7, 0.5, 1000}, Row{0, 5000, 1000}}) {
    ev.measure_ = row.measure;
    EXPECT_NEAR(ev.apply_measure(row.value), row.expected, 1e-12)
        << row.value << " measure " << row.measure;
  }
}

TEST(ElementWiseFailure, NothingToEvaluateGivesTheInitialResult) {
  auto plate = plate_of(xt_1000());
  fixtures::PlateOptions bare;
  bare.nx = 1;
  bare.ny = 1;
  auto plyless = fixtures::make_plate(bare);  // shells without analysis plies
  // The initial ratio is 0, which measure 1 turns into the cap of 1000, so the conversion must
  // also reach entries that were never evaluated.
  for (const int measure : {0, 1}) {
    Evaluator ev(share(plyless.graph));
    ev.configure(max_stress);
    ev.measure_ = measure;
    Scope s;
    s.add(plyless.graph, marker, {});
    s.add(plyless.graph, plyless.nodes[0], {});
    s.add(plyless.graph, plyless.elements[0], {});
    // The sink has to exist before the evaluation, whose summary it collects.
    orvo::log::CaptureSink log;
    s.eval(ev);
    const double expected = measure == 0 ? 0.0 : 1000.0;
    EXPECT_EQ(s.values, std::vector<double>(3, expected));
    EXPECT_EQ(s.modes, std::vector<std::uint32_t>(3, 9999));
    EXPECT_EQ(s.layers, std::vector<std::uint32_t>(3, 0));
    bool summary = false;
    // Only the start of the message is compared, since the elapsed time after "t=" differs from
    // run to run.
    for (const auto& m : log.messages())
      summary |= m.rfind("FailureEvaluator: Evaluated failure values at 0 layer integration points "
                         "of 0 element layers and reduced results to 0 max element data points "
                         "in 0 layered elements and 0 homogeneous elements. t=",
                         0) == 0;
    EXPECT_TRUE(summary);
  }

  Evaluator ev(share(plate.graph));
  ev.configure(max_stress);
  Scope empty;
  // Stale results are put in first: an empty scope must clear the outputs, not leave them as they
  // were.
  empty.values = {1.0};
  empty.modes = {1};
  empty.layers = {1};
  empty.eval(ev);
  EXPECT_TRUE(empty.values.empty() && empty.modes.empty() && empty.layers.empty());
}

TEST(ElementWiseFailure, EqualLayersReportTheLowerOne) {
  auto plate = plate_of(xt_1000(), {0.0, 0.0, 0.0});
  Evaluator ev(share(plate.graph));
  ev.configure(max_stress);
  Scope s;
  // Layers 2 and 3 tie at 500 / 1000, so a later layer must exceed the current maximum to replace
  // it; equality is not enough.
  s.add(plate.graph, plate.elements[0], {v6(100), v6(500), v6(500)});
  s.eval(ev);
  EXPECT_DOUBLE_EQ(s.values[0], 0.5);
  EXPECT_EQ(s.layers[0], 2u);
}

TEST(ElementWiseFailure, DriverChecksComeBeforeTheOutputsChange) {
  auto plate = plate_of(xt_1000());
  Evaluator ev(share(plate.graph));
  ev.configure(max_stress);
  Scope s;
  s.add(plate.graph, plate.elements[0], {v6(500)});
  s.temperatures.clear();
  // A marker value that would be lost if the outputs were resized or reset before the size check.
  s.values = {42.0};
  // The assertion arrives as itself, without the "Parallel loop aborted" prefix, because it is
  // raised before the loop starts.
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { s.eval(ev); }),
            "Assertion 'elem_temp_data_.size() == element_scope_vds_.size()' failed. Failure "
            "evaluator size error: elem_temp_data_.size() != element_scope_vds_.size()");
  EXPECT_EQ(s.values, std::vector<double>{42.0});
}

// A scope without a temperature input is evaluated from a view of no
// temperatures instead of a table of empty entries: every position, the
// sandwich pass's included, must read as from such a table in both
// overloads, and the view's size is checked as a table's is.
TEST(FailureEvaluation, NoTemperaturesReadAsATableOfEmptyEntries) {
  using View = Evaluator::temperature_view;
  auto stack = strong_solid_stack();
  auto& g = stack.graph;
  Evaluator ev(share(g));
  ev.configure(criteria(R"("max_stress": {"active": true},
                           "face_sheet_wrinkling": {"active": true})"));
  Scope from_table;
  from_table.add(g, marker, {});
  from_table.add(g, stack.shells[0], {v6(300), v6(300)});
  from_table.add(g, stack.solids[0], {v6(300)});
  const std::vector<std::string> plies{ply_id(g, stack.plies[0])};
  for (const bool ply_wise : {false, true}) {
    const auto run = [&](Scope& s, View temperatures) {
      // The callback answers whether to cancel, so false lets the evaluation run to its end.
      const auto go_on = [] { return false; };
      if (ply_wise)
        ev.eval(s.vds, s.strains, s.stresses, temperatures, plies, s.values, s.modes, s.layers, go_on);
      else
        ev.eval(s.vds, s.strains, s.stresses, temperatures, s.values, s.modes, s.layers, go_on);
    };
    // Each run writes its results into its own scope, so each gets a fresh copy of the same input.
    Scope table = from_table, none = from_table, wrong = from_table;
    run(table, table.temperatures);
    run(none, View::none(none.vds.size()));
    EXPECT_EQ(none.values, table.values) << "ply-wise " << ply_wise;
    EXPECT_EQ(none.modes, table.modes) << "ply-wise " << ply_wise;
    EXPECT_EQ(none.layers, table.layers) << "ply-wise " << ply_wise;
    // One entry too many is enough to fail: the view carries a size although it holds no
    // temperatures.
    EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { run(wrong, View::none(wrong.vds.size() + 1)); }),
              "Assertion 'elem_temp_data_.size() == element_scope_vds_.size()' failed. Failure "
              "evaluator size error: elem_temp_data_.size() != element_scope_vds_.size()");
  }
}

// An input the criteria do not ask for (strains of stress criteria,
// stresses of strain criteria) is handed over as a view of none instead of a
// table of entries without layers: every position, the sandwich pass's
// included, must read as from such a table in both overloads, and the
// view's size is checked as a table's is.
TEST(FailureEvaluation, AnInputTheCriteriaDoNotAskForReadsAsEntriesWithoutLayers) {
  using Records = Evaluator::records_view;
  auto stack = strong_solid_stack();
  auto& g = stack.graph;
  struct Row {
    const char* criteria;
    // Selects which input is left out; size_check is the message expected when the view standing
    // in for that input has the wrong size.
    bool strains_absent;
    const char* size_check;
  };
  const Row rows[] = {
      {R"("max_stress": {"active": true}, "face_sheet_wrinkling": {"active": true})", true,
       "Assertion 'elem_elongation_values_.size() == element_scope_vds_.size()' failed. Failure "
       "evaluator size error: elem_elongation_values_.size() != element_scope_vds_.size()"},
      {R"("max_strain": {"active": true})", false,
       "Assertion 'elem_stress_data_.size() == element_scope_vds_.size()' failed. Failure "
       "evaluator size error: elem_stress_data_.size() != element_scope_vds_.size()"}};
  const std::vector<std::string> plies{ply_id(g, stack.plies[0])};
  for (const Row& row : rows) {
    Evaluator ev(share(g));
    ev.configure(criteria(row.criteria));
    Scope given;
    given.add(g, marker, {});
    given.add(g, stack.shells[0], {v6(300, 20), v6(300, -20)});
    given.add(g, stack.solids[0], {v6(300, 10)});
    // Brings the strain records down to the size of strains: 300 becomes 3e-3.
    for (auto& entry : given.strains)
      for (auto& layer : entry)
        for (auto& v : layer) v *= 1e-5;
    Nested& absent = row.strains_absent ? given.strains : given.stresses;
    // Only the layers inside each entry are dropped. The number of entries stays equal to the
    // scope's, so the table still passes the size check.
    for (auto& entry : absent) entry.clear();
    for (const bool ply_wise : {false, true}) {
      SCOPED_TRACE(std::string(row.criteria) + (ply_wise ? " ply-wise" : ""));
      const auto run = [&](Scope& s, std::size_t n_absent) {
        // Named locals, so that what the views are built from lives until eval returns.
        const Evaluator::nested_vectors strains(s.strains), stresses(s.stresses);
        const Records none = Records::none(n_absent);
        const Records strain_view = row.strains_absent ? none : Records(strains);
        const Records stress_view = row.strains_absent ? Records(stresses) : none;
        const auto go_on = [] { return false; };
        if (ply_wise)
          ev.eval(s.vds, strain_view, stress_view, s.temperatures, plies, s.values, s.modes,
                  s.layers, go_on);
        else
          ev.eval(s.vds, strain_view, stress_view, s.temperatures, s.values, s.modes, s.layers,
                  go_on);
      };
      Scope table = given, none = given, wrong = given;
      if (ply_wise)
        table.eval(ev, plies);
      else
        table.eval(ev);
      run(none, none.vds.size());
      EXPECT_EQ(none.values, table.values);
      EXPECT_EQ(none.modes, table.modes);
      EXPECT_EQ(none.layers, table.layers);
      // Guards against a comparison that passes only because both runs returned initial results.
      EXPECT_GT(*std::max_element(table.values.begin(), table.values.end()), 0.0);
      EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { run(wrong, wrong.vds.size() + 1); }),
                row.size_check);
    }
  }
}

// Holds OpenMP to one thread for the life of the object, so that elements are visited in order.
// The old count is read by the member initializer, which runs before the constructor body changes
// it, and the destructor restores it even when a test leaves early.
struct SingleThread {
  int before = omp_get_max_threads();
  SingleThread() { omp_set_num_threads(1); }
  ~SingleThread() { omp_set_num_threads(before); }
};

TEST(ElementWiseFailure, CancellationStopsTheLoop) {
  SingleThread one;
  auto plate = plate_of(xt_1000(), {0.0}, 4, 1);
  Evaluator ev(share(plate.graph));
  ev.configure(max_stress);
  // k is the number of queries answered with "go on". With k = 2 the first two elements are
  // computed and the third query cancels; with k = 0 nothing is computed.
  for (const int k : {0, 2}) {
    Scope s;
    for (const auto e : plate.elements) s.add(plate.graph, e, {v6(500)});
    int calls = 0;
    EXPECT_THROW(s.eval(ev, [&] { return calls++ >= k; }),
                 ::vexa::common::worker::CancellationException);
    // Elements not reached hold the initial 0.0, so the outputs already have their full size when
    // the loop is cancelled.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.values[i], i < k ? 0.5 : 0.0) << k << " " << i;
  }
}

// One thread carries its result table and rows from element to element: an
// unloaded element after a loaded one must read as it does alone (the initial
// result), and so must every other element, in both overloads, with
// criteria that read strains and with criteria that only ask for them.
TEST(ElementWiseFailure, EachElementReadsAsItDoesAlone) {
  SingleThread one;
  auto plate = plate_of(fixtures::t300_5208(), {0.0, 90.0, 45.0}, 4, 1);
  const auto& g = plate.graph;
  // Loaded and unloaded elements alternate, and element 2 is loaded in its middle ply only, so
  // values or layers left over from the element before would show.
  const std::vector<std::vector<Vector6>> loads = {{v6(900, 30, 0, 40), v6(0), v6(0)},
                                                   {v6(0), v6(0), v6(0)},
                                                   {v6(0), v6(-20, 45, 0, 60), v6(0)},
                                                   {v6(0), v6(0), v6(0)}};
  // All three plies are named, so the ply-wise run covers the same layers as the element-wise one
  // and can share its expectations.
  const std::vector<std::string> plies = {ply_id(g, plate.analysis_plies[0]), ply_id(g, plate.analysis_plies[1]),
                                          ply_id(g, plate.analysis_plies[2])};
  const auto scope_of = [&](const std::vector<std::size_t>& elements) {
    Scope s;
    for (const std::size_t k : elements) s.add(g, plate.elements[k], loads[k]);
    for (auto& table : s.strains)
      for (auto& layer : table)
        for (auto& v : layer) v *= 1e-5;
    return s;
  };
  for (const std::string& definition :
       {criteria(R"("max_stress": {"active": true}, "tsai_wu": {"active": true, "dim": 3})"),
        criteria(R"("max_strain": {"active": true}, "hashin": {"active": true})")}) {
    Evaluator ev(share(plate.graph));
    ev.configure(definition);
    for (const bool ply_wise : {false, true}) {
      auto run = [&](Scope& s) { ply_wise ? s.eval(ev, plies) : s.eval(ev); };
      Scope all = scope_of({0, 1, 2, 3});
      run(all);
      for (std::size_t k = 0; k < loads.size(); ++k) {
        Scope alone = scope_of({k});
        run(alone);
        // Compared exactly: the neighbours in the scope must not change even the last digit.
        EXPECT_EQ(all.values[k], alone.values[0]) << definition << " ply-wise " << ply_wise << " " << k;
        EXPECT_EQ(all.modes[k], alone.modes[0]) << definition << " ply-wise " << ply_wise << " " << k;
        EXPECT_EQ(all.layers[k], alone.layers[0]) << definition << " ply-wise " << ply_wise << " " << k;
      }
      // Fixed expectations on top of the comparison, which would also hold if every run returned
      // the same wrong result.
      EXPECT_GT(all.values[0], 0.0);
      EXPECT_EQ(all.values[1], 0.0);
      EXPECT_EQ(all.layers[2], 2u);
      EXPECT_EQ(all.values[3], 0.0);
    }
  }
}

TEST(ElementWiseFailure, FirstErrorWinsOverALaterCancellation) {
  SingleThread one;
  auto plate = plate_of(xt_1000(), {0.0}, 3, 1);
  Evaluator ev(share(plate.graph));
  ev.configure(max_stress);
  Scope s;
  s.add(plate.graph, plate.elements[0], {v6(500), v6(500)});  // one layer too many
  s.add(plate.graph, plate.elements[1], {v6(500)});
  s.add(plate.graph, plate.elements[2], {v6(500)});
  int calls = 0;
  const auto label = plate.graph[plate.elements[0]].get<tamrel::csm::Element>()->label();
  // The first query lets element 0 start and fail on its two layers for one ply; any later query
  // asks to cancel. The caller must still get the error, not a CancellationException.
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { s.eval(ev, [&] { return ++calls > 1; }); }),
            "Parallel loop aborted. Message of first exception: Assertion '!eval_stress() || "
            "(elem_stress_data_[i].size() == analysis_plies.size())' failed. Failure evaluator "
            "size error for LayeredShell4N " +
                std::to_string(label) + ": elem_stress_data_[0] != analysis_plies.size() <--> 2!=1");
}

TEST(ElementWiseFailure, StrengthConstantErrorsEndTheLoop) {
  fixtures::LaminaData data = fixtures::t300_5208_data();
  // Neither building the material nor configuring the evaluator rejects the negative strength; the
  // error appears once an element is evaluated, hence the loop's prefix.
  data.xt = -1.0;
  auto plate = plate_of(fixtures::make_material(data));
  Evaluator ev(share(plate.graph));
  ev.configure(max_stress);
  Scope s;
  s.add(plate.graph, plate.elements[0], {v6(500)});
  const std::string text = thrown_text<orvo::runtime_error>([&] { s.eval(ev); });
  EXPECT_EQ(text.rfind("Parallel loop aborted. Message of first exception: ", 0), 0u) << text;
  EXPECT_NE(text.find("Xt of material"), std::string::npos) << text;
}

TEST(ElementWiseFailure, HomogeneousElementsWithAndWithoutParent) {
  auto stack = strong_solid_stack();
  auto& g = stack.graph;
  const auto plain = tamrel::csm::create_element(g, tamrel::csm::entity_base::HEXA8N, 900);
  const auto bare = tamrel::csm::create_element(g, tamrel::csm::entity_base::HEXA8N, 901);
  // This element belongs to no stack and gets the stack's material directly, so it must give the
  // same value as the stack's own solver element. The other one is left without a material for the
  // error case.
  tamrel::csm::element::set_material(g, plain, stack.material);
  Evaluator ev(share(g));
  ev.configure(max_stress);
  Scope s;
  s.add(g, stack.solver_elements[0], {v6(500)});
  s.add(g, plain, {v6(500)});
  s.eval(ev);
  for (int i = 0; i < 2; ++i) {
    EXPECT_GT(s.values[i], 0.0) << i;
    EXPECT_EQ(s.modes[i], PostprocTypes::MAX_STRESS_S1) << i;
    // Homogeneous elements have no plies, so a real failure value comes with layer 0 here.
    EXPECT_EQ(s.layers[i], 0u) << i;
  }
  EXPECT_DOUBLE_EQ(s.values[0], s.values[1]);

  // A scope of its own, because one failing element aborts the whole loop.
  Scope missing;
  missing.add(g, bare, {v6(500)});
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { missing.eval(ev); }),
            "Parallel loop aborted. Message of first exception: Assertion 'found' failed. VEXA "
            "failure evaluator - Homogeneous element has no material!");
}

// The element-wise evaluation spells its homogeneous strain-point check with
// a capital F, the ply-wise one does not.
TEST(FailureEvaluation, HomogeneousStrainPointCheckAsEachOverloadSpellsIt) {
  auto stack = strong_solid_stack();
  auto& g = stack.graph;
  Evaluator ev(share(g));
  ev.configure(criteria(R"("max_strain": {"active": true})"));
  const auto* element = g[stack.solver_elements[0]].get<tamrel::csm::Element>().get();
  const std::string tail = " evaluator size error for " + element->type_name() + " " +
                           std::to_string(element->label()) +
                           ": elem_elongation_values_[0][0] != sp_elem->num_gauss_points() <--> "
                           "1!=" + std::to_string(element->num_gauss_points());
  // The part of the message both overloads share; the spelling that differs is inserted between
  // head and tail.
  const std::string head =
      "Parallel loop aborted. Message of first exception: Assertion '!eval_strain() || "
      "(elem_elongation_values_[i][0].size() == num_ips)' failed. ";
  for (const bool ply_wise : {false, true}) {
    Scope s;
    s.add(g, stack.solver_elements[0], {v6(1e-3)});
    // Leaves one strain point where the element has several Gauss points, which is the count the
    // message reports as 1!=.
    s.strains[0][0].resize(1);
    const std::string text = thrown_text<orvo::runtime_error>([&] {
      if (ply_wise)
        s.eval(ev, {ply_id(g, stack.plies[0])});
      else
        s.eval(ev);
    });
    EXPECT_EQ(text, head + (ply_wise ? "NumInt failure" : "NumInt Failure") + tail);
  }
}

TEST(ElementWiseFailure, SandwichPassOnSolidScopesThenTheMeasure) {
  for (const bool solid_model : {false, true}) {
    auto stack = strong_solid_stack(solid_model);
    auto& g = stack.graph;
    Evaluator ev(share(g));
    ev.configure(criteria(R"("max_stress": {"active": true},
                             "face_sheet_wrinkling": {"active": true})"));
    // Under measure 1 a smaller value is the worse one, so the sandwich pass has to compare plain
    // ratios and the conversion has to come last. Converting first would let the harmless result
    // win a maximum.
    ev.measure_ = 1;
    Scope s;
    s.add(g, marker, {});
    s.add(g, stack.shells[0], {v6(300), v6(300)});
    s.add(g, stack.solids[0], {v6(300)});
    // With a solid model the pass runs through the per-stack evaluator; a
    // strong core leaves max stress governing in both cases.
    s.eval(ev);
    // The marker entry is never evaluated: its initial ratio of 0 converts to the cap.
    EXPECT_EQ(s.values[0], 1000.0);
    // Safety factors of the inverse reserve factors the pass compared.
    EXPECT_GT(s.values[1], 1.0);
    // The shell and the solid carry the same ply stress of 300, so both must end at the same
    // safety factor.
    EXPECT_NEAR(s.values[1], s.values[2], 1e-12);
    EXPECT_EQ(s.layers[2], 1u);
  }
}

}  // namespace
}  // namespace kest::evaluator_tests
