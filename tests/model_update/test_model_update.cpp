// The model update driver: step order, progress and timing lines, the stop
// rules of requested sets, cancel, the guard, global indices and the
// middle-offset markers.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "tamrel/application.hpp"
#include "tamrel/csm/element_set.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/ply_material.hpp"
#include "tamrel/csm/reference_surface.hpp"
#include "tamrel/csm/rosette.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/model.hpp"
#include "tamrel/src/csm/solid_model/solid_model_base.hpp"
#include "tests/fixtures/direction_builders.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/model_update/update_test_support.hpp"
#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/solid_model_instances.hpp"
#include "vexa/cpp/kest/vexa/update_instances.hpp"

namespace {

namespace fx = kest::fixtures;
using tamrel::csm::entity_base;
using tamrel::csm::null_vertex;
using Graph = tamrel::csm::ModelGraph;
namespace model = tamrel::csm::model;

using kest::test::app;

// Runs the update driver on small generated plates and checks what it reports and which up-to-date
// flags it leaves behind. A test typically builds a plate, clears the flags it is interested in,
// calls run, and then reads the flags, the graph record and the captured log. The static helpers
// turn the application's progress records and a log sink into lists that compare directly with
// expected ones. Progress, mode and cancel live in the application and not in the plate, so a test
// that loops over several cases has to reset them between passes.
class ModelUpdate : public kest::test::UpdateTest {
 protected:
  /// The step reports in order: (percent, message) of every progress record
  /// carrying a step message.
  static std::vector<std::pair<unsigned, std::string>> steps() {
    // Percent and message must match as a pair: a record with a step's message but another percent
    // is dropped. Table rows with a null message are skipped, since std::string must not be built
    // from null.
    std::set<std::pair<unsigned, std::string>> known;
    for (const auto& s : model::update_steps)
      if (s.message != nullptr) known.insert({s.percent, s.message});
    std::vector<std::pair<unsigned, std::string>> out;
    for (const auto& r : app().progress_record()) {
      std::pair<unsigned, std::string> item{r.percent, r.message};
      if (known.count(item) == 0) continue;
      // Only neighbouring repeats collapse. Reports 5, 5, 10 become 5, 10, while 5, 10, 5 stays as
      // it is, so a step reported again later still shows up as a wrong order.
      if (out.empty() || out.back() != item) out.push_back(item);
    }
    return out;
  }

  // Reduces steps() to its percents. Two neighbouring reports with the same percent but different
  // messages stay two entries, because steps() compares the whole pair.
  static std::vector<unsigned> percents() {
    std::vector<unsigned> out;
    for (const auto& s : steps()) out.push_back(s.first);
    return out;
  }

  // Cuts the measured time off the debug timing lines so that they compare equal to the timing
  // texts of model::update_steps. Log order and repeats are kept.
  static std::vector<std::string> timings(const orvo::log::CaptureSink& sink) {
    std::vector<std::string> out;
    for (const auto& [level, text] : sink.records()) {
      const auto at = text.find("updated:  ");
      // rfind with position 0 is a prefix test. The marker is ten characters long, counting both
      // trailing spaces, hence at + 10: the kept text ends with those two spaces, as the table's
      // entries must for the comparison to hold.
      if (level == orvo::log::debug && text.rfind("model::update() ", 0) == 0 && at != std::string::npos)
        out.push_back(text.substr(0, at + 10));
    }
    return out;
  }
};

// Tests take this as a base and change single options. The ply count of three is behind expected
// numbers elsewhere, such as 6 element-ply properties on two elements.
fx::PlateOptions three_plies() {
  fx::PlateOptions o;
  o.plies = {fx::PlyLayout{}, fx::PlyLayout{}, fx::PlyLayout{}};
  o.derived_plies = true;
  return o;
}

/// The plate with draping coefficients the fabric check accepts and a
/// rosette giving its set reference directions.
fx::Plate plate(const fx::PlateOptions& o = three_plies()) {
  fx::Plate p = fx::make_plate(o);
  p.graph[p.fabric].template get_raw<tamrel::csm::Fabric>()->draping0(1.0);
  // The rosette goes into the graph but its vertex is not stored in p. A test that needs p.rosette
  // has to set the rosette option as well.
  fx::add_rosette(p.graph, p.oriented_selection_set);
  return p;
}

// A set holding null_vertex asks for the whole model. That differs from an empty set, which ends
// the run after one entity, as RequestedSetsStopAfterTheirLastEntity checks.
const model::VertexSet whole{null_vertex};

// The percents are compared with a literal list, the timing lines with the table itself. A new
// step that a whole run reports therefore needs its percent entered here by hand.
TEST_F(ModelUpdate, WholeRunReportsEveryStepAndTimingInTableOrder) {
  fx::Plate p = plate();
  orvo::log::CaptureSink sink;
  run(p.graph, whole);
  // No look-up tables: 20 is followed by 30.
  EXPECT_EQ(percents(), (std::vector<unsigned>{1, 5, 10, 15, 18, 20, 30, 35, 40, 50, 53, 55, 59, 60, 61, 62, 73, 75,
                                               77, 80, 81, 82, 83, 95, 97, 99}));
  std::vector<std::string> expected;
  // The look-up table step logs no timing line for this plate, so its entry is taken out by its
  // full text. If that text changes in the table, the filter no longer matches and the comparison
  // fails.
  for (const auto& s : model::update_steps)
    if (s.timing != nullptr && std::string(s.timing) != "model::update() look-up tables updated:  ")
      expected.push_back(s.timing);
  EXPECT_EQ(timings(sink), expected);
  EXPECT_TRUE(app().progress_record().back().percent == 99);
  EXPECT_EQ(app().progress_record().back().message, "Finish Update");
  EXPECT_FALSE(app().cancel());
}

// Both lists are the whole run's list with gaps. Mode pre drops 82, 83, 95 and 97. Layup-only
// drops those too, even in mode post, and also 55 to 75, so 53 is followed by 77.
TEST_F(ModelUpdate, ModePreAndLayupOnlySkipTheirSteps) {
  struct Case {
    const char* mode;
    bool layup_only;
    std::vector<unsigned> percents;
  };
  const std::vector<Case> cases = {
      {"pre", false, {1, 5, 10, 15, 18, 20, 30, 35, 40, 50, 53, 55, 59, 60, 61, 62, 73, 75, 77, 80, 81, 99}},
      {"post", true, {1, 5, 10, 15, 18, 20, 30, 35, 40, 50, 53, 77, 80, 81, 99}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    fx::Plate p = plate();
    app().mode(c.mode);
    // The records outlive a loop pass. Without this the second case would be compared with the
    // reports of both runs.
    app().clear_progress_record();
    run(p.graph, whole, false, c.layup_only);
    EXPECT_EQ(percents(), c.percents);
  }
}

// A 2 x 1 mesh has 2 elements and 3 * 2 = 6 nodes; three plies on each element give 2 * 3 = 6
// element-ply properties.
TEST_F(ModelUpdate, GlobalIndicesNumberElementPlyPropertiesInVertexAndAdjacencyOrder) {
  fx::PlateOptions o = three_plies();
  o.nx = 2;
  o.ny = 1;
  fx::Plate p = plate(o);
  orvo::log::CaptureSink sink;
  run(p.graph, whole);
  const auto& record = orvo::graph::graph_property_traits<Graph>::get(p.graph);
  EXPECT_TRUE(record.global_indices_uptodate);
  // The recorded maximum is one past the highest index: the properties are numbered 0 to 5 and the
  // record holds 6.
  EXPECT_EQ(record.max_elem_wise_ply_property_index, 6u);
  EXPECT_EQ(record.max_global_element_index, 2u);
  EXPECT_EQ(record.max_global_node_index, 6u);
  // The indices made the fields stale; the material-field step after them
  // refilled them (none here).
  EXPECT_TRUE(record.material_fields_uptodate);
  // A vector and not a set, because the order counts: the edges of the first element must hold 0,
  // 1, 2 and those of the second 3, 4, 5, in the order out_edges walks them.
  std::vector<std::uint32_t> indices;
  for (const auto el : p.elements)
    for (auto [it, end] = out_edges(el, p.graph); it != end; ++it)
      if (p.graph[*it].type() == tamrel::csm::edge_base::ELEMENT_ANALYSIS_PLY)
        indices.push_back(p.graph[*it].template get_raw<tamrel::csm::ElemWisePlyProperty>()->index());
  EXPECT_EQ(indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
  // For the analysis plies just uniqueness is checked: a duplicate index would make the set
  // smaller than the number of plies.
  std::set<std::uint32_t> ply_indices;
  for (const auto ap : p.analysis_plies)
    ply_indices.insert(p.graph[ap].template get_raw<tamrel::csm::AnalysisPly>()->obj_index());
  EXPECT_EQ(ply_indices.size(), p.analysis_plies.size());
  EXPECT_TRUE(sink.contains(orvo::log::debug, "#Element-wise ply properties: 6"));
  EXPECT_TRUE(sink.contains(orvo::log::debug, "  global index: 6"));
}

// The third argument of run selects this mode. The fabric is put out of date beforehand, so
// finding it still out of date shows that its update was skipped, while the global indices are
// computed all the same.
TEST_F(ModelUpdate, DependenciesOnlyUpdatesNothingButComputesIndicesAndKeepsMiddleMarkers) {
  fx::Plate p = plate();
  p.graph[p.element_set].template get_raw<tamrel::csm::ElementSet>()->middle_offset(true);
  auto* fabric = p.graph[p.fabric].template get_raw<tamrel::csm::Fabric>();
  fabric->fabric_uptodate(false);
  run(p.graph, whole, true);
  EXPECT_FALSE(fabric->fabric_uptodate());
  EXPECT_TRUE(orvo::graph::graph_property_traits<Graph>::get(p.graph).global_indices_uptodate);
  for (const auto& s : steps()) EXPECT_NE(s.second, "Updating Material Fields");
  for (const auto el : p.elements)
    EXPECT_TRUE(p.graph[el].template get_raw<tamrel::csm::LayeredShell>()->get_offset_is_always_middle());
}

// Marks the shells directly and leaves the element set's flag alone, so that the two disagree. A
// whole run brings the markers back in line with the set; a run stopped at a requested entity
// leaves them standing.
TEST_F(ModelUpdate, MiddleMarkersFollowTheSetFlag) {
  fx::Plate p = plate();
  for (const auto el : p.elements)
    p.graph[el].template get_raw<tamrel::csm::LayeredShell>()->set_offset_is_always_middle(true);
  run(p.graph, whole);
  for (const auto el : p.elements)
    EXPECT_FALSE(p.graph[el].template get_raw<tamrel::csm::LayeredShell>()->get_offset_is_always_middle());
}

// The fabric's flag tells how far a run got, since the fabric is updated after the material.
// Requesting nothing or the material leaves it out of date.
TEST_F(ModelUpdate, RequestedSetsStopAfterTheirLastEntity) {
  struct Case {
    const char* name;
    bool request_material;
    bool fabric_updated;
  };
  for (const Case& c : {Case{"empty set: one entity", false, false}, Case{"the material", true, false}}) {
    SCOPED_TRACE(c.name);
    fx::Plate p = plate();
    auto* fabric = p.graph[p.fabric].template get_raw<tamrel::csm::Fabric>();
    fabric->fabric_uptodate(false);
    model::VertexSet requested;
    if (c.request_material) requested.insert(p.material);
    orvo::log::CaptureSink sink;
    run(p.graph, requested);
    EXPECT_EQ(fabric->fabric_uptodate(), c.fabric_updated);
    // Stopped: no material-field step, progress still reaches the end.
    for (const auto& s : steps()) EXPECT_NE(s.second, "Updating Material Fields");
    EXPECT_EQ(percents().back(), 99u);
  }
  // The counterpart of the loop: the requested entity is itself updated before the run stops.
  fx::Plate p = plate();
  auto* fabric = p.graph[p.fabric].template get_raw<tamrel::csm::Fabric>();
  fabric->fabric_uptodate(false);
  run(p.graph, model::VertexSet{p.fabric});
  EXPECT_TRUE(fabric->fabric_uptodate());
}

// The run obeys the cancel flag but does not clear it. Whoever wants to run again has to do that
// first, as the next test does at the start of each pass.
TEST_F(ModelUpdate, CancelBeforeTheRunLogsOnceAndReturnsPartlyUpdated) {
  fx::Plate p = plate();
  app().cancel(true);
  orvo::log::CaptureSink sink;
  EXPECT_NO_THROW(run(p.graph, whole));
  // The lines are counted because a plain search would not notice a second one.
  int lines = 0;
  for (const auto& [level, text] : sink.records())
    if (level == orvo::log::info && text == "Update canceled by user.") ++lines;
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(percents().back(), 99u);
  EXPECT_TRUE(app().cancel());
}

/// A cancel that arrives while the run is under way (set when a step's
/// timing line is logged): the one entity update that follows logs it, and
/// only that one, also when the sequence entities are all up to date; the
/// entities after it stay out of date, the offset and material-field steps
/// are skipped, and progress still reaches the end.
TEST_F(ModelUpdate, CancelMidRunLogsOnceAndLeavesTheRestOutOfDate) {
  // Each text is the fixed start of a timing line. The measured time follows it, so the callback
  // below compares prefixes.
  const char* const arrivals[] = {"model::update() reference surfaces updated:  ",
                                  "model::update() oriented_selection_sets updated:  ",
                                  "model::update() sequence_entities updated:  "};
  for (const char* arrival : arrivals) {
    SCOPED_TRACE(arrival);
    fx::PlateOptions o = three_plies();
    // These options give the run work beyond the sequence entities: a sampling point, a sensor and
    // a material field, whose flags later show whether a cancelled run went on.
    o.material_field = true;
    o.sampling_point_elements = {0};
    o.sensor_types = {0};
    fx::Plate p = plate(o);
    // The previous pass ended with the flag set, which would cancel the preparing run below.
    app().cancel(false);
    // This run is not cancelled and brings the model up to date. The assertion on the modeling
    // plies makes sure that the second run finds them with nothing to do.
    run(p.graph, whole);
    for (const auto mp : p.modeling_plies)
      ASSERT_TRUE(p.graph[mp].template get_raw<tamrel::csm::ModelingPly>()->modeling_ply_uptodate());
    auto& record = orvo::graph::graph_property_traits<Graph>::get(p.graph);
    auto* point = p.graph[p.sampling_points.front()].template get_raw<tamrel::csm::SamplingPoint>();
    auto* sensor = p.graph[p.sensors.front()].template get_raw<tamrel::csm::Sensor>();
    // Cleared by hand after the complete run, so a flag that is still false at the end means that
    // the second run did not do that work.
    point->sampling_point_uptodate(false);
    sensor->sensor_uptodate(false);
    record.offsets_uptodate = false;
    record.material_fields_uptodate = false;
    app().clear_progress_record();

    // Created after the first run, so neither the callback nor the count of cancel lines sees that
    // run's log.
    orvo::log::CaptureSink sink;
    // Setting the flag from inside the logging call puts the cancel at a fixed point of the run,
    // without a second thread and its timing.
    sink.on_record([arrival](const orvo::log::CaptureSink::Record& r) {
      if (r.second.rfind(arrival, 0) == 0) app().cancel(true);
    });
    EXPECT_NO_THROW(run(p.graph, whole));
    sink.on_record({});
    int lines = 0;
    for (const auto& [level, text] : sink.records())
      if (level == orvo::log::info && text == "Update canceled by user.") ++lines;
    EXPECT_EQ(lines, 1);
    EXPECT_FALSE(point->sampling_point_uptodate());
    EXPECT_FALSE(sensor->sensor_uptodate());
    EXPECT_FALSE(record.offsets_uptodate);
    EXPECT_FALSE(record.material_fields_uptodate);
    for (const auto& s : steps()) EXPECT_NE(s.second, "Updating Material Fields");
    EXPECT_EQ(percents().back(), 99u);
    EXPECT_TRUE(app().cancel());
  }
}

// Calls the guard directly, once with its last field on and once off. The error sets the cancel
// flag both times; the difference is whether the caller gets the exception or the log gets an
// error line.
TEST_F(ModelUpdate, GuardSetsCancelThenRethrowsOrLogs) {
  for (const bool rethrow : {true, false}) {
    SCOPED_TRACE(rethrow);
    fx::Plate p = plate();
    auto* fabric = p.graph[p.fabric].template get_raw<tamrel::csm::Fabric>();
    // The negative thickness makes the fabric's update fail. The flag has to be cleared too, or
    // the fabric could be passed over as up to date and no error would arise.
    fabric->thickness(-1.0);
    fabric->fabric_uptodate(false);
    // The first pass leaves the flag set, and a cancelled run would not reach the failing fabric.
    app().cancel(false);
    orvo::log::CaptureSink sink;
    model::detail::update_guard<Graph> guard{p.graph, whole, false, false, rethrow};
    if (rethrow) {
      EXPECT_THROW(guard(), std::exception);
    } else {
      EXPECT_NO_THROW(guard());
      bool logged = false;
      for (const auto& [level, text] : sink.records())
        logged = logged || (level == orvo::log::error && text.find("negative thickness") != std::string::npos);
      EXPECT_TRUE(logged);
    }
    EXPECT_TRUE(app().cancel());
    // The run left at once: nothing after the material step was reported.
    EXPECT_EQ(percents().back(), 5u);
    app().clear_progress_record();
  }
}

// Whatever the first run adds to the graph, the second has to find and reuse: deriving the same
// entities again would raise the counts.
TEST_F(ModelUpdate, ASecondRunChangesNoVertexOrEdgeCount) {
  fx::Plate p = plate();
  run(p.graph, whole);
  const auto vertices = num_vertices(p.graph);
  const auto edges = num_edges(p.graph);
  run(p.graph, whole);
  EXPECT_EQ(num_vertices(p.graph), vertices);
  EXPECT_EQ(num_edges(p.graph), edges);
}

TEST_F(ModelUpdate, ARequestedRosetteStopsTheRunAfterIt) {
  fx::PlateOptions o = three_plies();
  // plate() adds a rosette of its own but does not record it in p, so this option supplies the
  // vertex that is requested below.
  o.rosette = true;
  o.middle_offset = true;
  o.material_field = true;
  fx::Plate p = plate(o);
  auto& record = orvo::graph::graph_property_traits<Graph>::get(p.graph);
  // Out of date before the run, so finding them still out of date afterwards shows that the run
  // stopped ahead of the plies.
  for (const auto mp : p.modeling_plies)
    p.graph[mp].template get_raw<tamrel::csm::ModelingPly>()->modeling_ply_uptodate(false);
  run(p.graph, model::VertexSet{p.rosette});
  // Everything before the rosette, and the rosette.
  EXPECT_TRUE(p.graph[p.reference_surface].template get_raw<tamrel::csm::ReferenceSurface>()->reference_surface_uptodate());
  EXPECT_TRUE(p.graph[p.element_set].template get_raw<tamrel::csm::ElementSet>()->element_set_uptodate());
  EXPECT_TRUE(p.graph[p.rosette].template get_raw<tamrel::csm::Rosette>()->rosette_uptodate());
  // Nothing after it, and no graph-level recomputation but the indices.
  for (const auto mp : p.modeling_plies)
    EXPECT_FALSE(p.graph[mp].template get_raw<tamrel::csm::ModelingPly>()->modeling_ply_uptodate());
  EXPECT_FALSE(record.offsets_uptodate);
  EXPECT_FALSE(record.material_fields_uptodate);
  EXPECT_TRUE(record.global_indices_uptodate);
  for (const auto& s : steps()) EXPECT_NE(s.second, "Updating Material Fields");
  // The stop does not unmark the set's shells.
  for (const auto el : p.elements)
    EXPECT_TRUE(p.graph[el].template get_raw<tamrel::csm::LayeredShell>()->get_offset_is_always_middle());
}

// Requesting the group works like requesting plies 0 and 1: the run goes on until both are updated
// and ends before ply 2.
TEST_F(ModelUpdate, AModelingGroupStandsForItsPlies) {
  fx::PlateOptions o = three_plies();
  o.derived_plies = false;
  o.modeling_group = {0, 1};
  fx::Plate p = plate(o);
  run(p.graph, model::VertexSet{p.modeling_group});
  const std::vector<bool> expected = {true, true, false};
  for (std::size_t i = 0; i < p.modeling_plies.size(); ++i)
    EXPECT_EQ(p.graph[p.modeling_plies[i]].template get_raw<tamrel::csm::ModelingPly>()->modeling_ply_uptodate(),
              expected[i])
        << i;
}

// The unbound plot is updated in mode post and left out of date in mode pre. The plots are
// switched off because an inactive one can be marked without any result data.
TEST_F(ModelUpdate, PlotsFollowTheirSolutionsAndPostProcessingPlotsWaitForPostMode) {
  fx::PlateOptions o = three_plies();
  o.solutions = 1;
  o.envelope_solution = true;
  o.user_defined_plot = true;
  struct Case {
    const char* mode;
    bool layup_plot_updated;
  };
  for (const Case& c : {Case{"pre", false}, Case{"post", true}}) {
    SCOPED_TRACE(c.mode);
    fx::Plate p = plate(o);
    for (const auto plot : {p.envelope_plot, p.user_defined_plot})
      p.graph[plot].template get_raw<tamrel::csm::PlotData>()->active(false);
    // A post-processing plot bound to no solution: a layup plot.
    auto layup = boost::make_shared<tamrel::csm::FailureData>("FailureData.layup");
    layup->post_processing_plot(true);
    layup->active(false);  // nothing to evaluate: only marked
    orvo::graph::add_vertex(p.graph, layup, true);
    app().mode(c.mode);
    run(p.graph, whole);
    EXPECT_EQ(layup->plot_uptodate(), c.layup_plot_updated);
  }
  // Requesting the envelope's plot stops right after it: the solution's plot
  // came before, the post user-defined plot comes after.
  fx::Plate p = plate(o);
  for (const auto plot : {p.envelope_plot, p.user_defined_plot})
    p.graph[plot].template get_raw<tamrel::csm::PlotData>()->active(false);
  auto uptodate = [&p](std::uint64_t vd) { return p.graph[vd].template get_raw<tamrel::csm::PlotData>()->plot_uptodate(); };
  // The loop's last case set the mode to post, so the user-defined plot stays out of date because
  // of the stop and not because of the mode.
  run(p.graph, model::VertexSet{p.envelope_plot});
  EXPECT_TRUE(uptodate(p.plots.front()));
  EXPECT_TRUE(uptodate(p.envelope_plot));
  EXPECT_FALSE(uptodate(p.user_defined_plot));
}

// The tests above keep the plots of the plate inactive: active, none of them
// has what it needs, and each stops the run with its own reason, the plot
// left out of date for the next run.
TEST_F(ModelUpdate, APlotThatCannotBeEvaluatedStopsTheRunWithItsReason) {
  fx::PlateOptions o = three_plies();
  o.solutions = 1;
  o.envelope_solution = true;
  o.user_defined_plot = true;
  struct Case {
    std::string what;
    bool envelope, user_defined, layup;  ///< which plots are active
    std::string text;                    ///< the start of the error
  };
  // One plot is active in each case, so the expected text belongs to that plot alone.
  const std::vector<Case> cases = {
      {"envelope plot without a failure-criteria definition", true, false, false,
       "Assertion 'found' failed. Failed to evaluate Failure data object FailureData.1. No failure criteria "
       "definition is given."},
      {"user-defined plot on a solution without a result file", false, true, false,
       "File path (\"\") of solution Solution.1 does not exist!"},
      {"post-processing failure plot without a solution", false, false, true,
       "Assertion 'found' failed. Failed to update plot FailureData.layup: No solution attached."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fx::Plate p = plate(o);
    auto* envelope = p.graph[p.envelope_plot].template get_raw<tamrel::csm::PlotData>();
    auto* user_defined = p.graph[p.user_defined_plot].template get_raw<tamrel::csm::PlotData>();
    auto layup = boost::make_shared<tamrel::csm::FailureData>("FailureData.layup");
    // With no solution attached, this plot is reached just when the post-processing steps run. In
    // mode pre it would be left alone and its case would see no error.
    layup->post_processing_plot(true);
    orvo::graph::add_vertex(p.graph, layup, true);
    envelope->active(c.envelope);
    user_defined->active(c.user_defined);
    layup->active(c.layup);
    app().cancel(false);  // the guard cancels after an error
    const std::string text =
        kest::test_support::thrown_text<std::exception>([&] { run(p.graph, whole); }, "no error");
    // Compares the start of the message, so anything that follows the expected text is left open.
    EXPECT_EQ(text.substr(0, c.text.size()), c.text);
    // The cast gives the three pointers one type. A braced list mixing PlotData and FailureData
    // pointers has no common element type and would not compile.
    for (auto* plot : {envelope, user_defined, static_cast<tamrel::csm::PlotData*>(layup.get())})
      if (plot->active()) EXPECT_FALSE(plot->plot_uptodate()) << plot->name();
  }
}

// The first run is judged by the flags and the mesh it leaves, the second by its log, where a
// trace line stands for an entity that was updated again.
TEST_F(ModelUpdate, AWholeRunUpdatesEveryNeighbourEntityOnce) {
  fx::PlateOptions o = three_plies();
  o.rosette = true;
  o.material_field = true;
  o.sampling_point_elements = {0};
  o.sensor_types = {0};
  o.solid_model = true;
  o.solutions = 1;
  o.envelope_solution = true;
  o.user_defined_plot = true;
  fx::Plate p = plate(o);
  // The plots have nothing to evaluate (no failure-criteria definition, no
  // result file): inactive, each is only emptied and marked.
  for (const auto plot : {p.envelope_plot, p.user_defined_plot})
    p.graph[plot].template get_raw<tamrel::csm::PlotData>()->active(false);
  orvo::log::CaptureSink sink;
  run(p.graph, whole);
  EXPECT_TRUE(p.graph[p.rosette].template get_raw<tamrel::csm::Rosette>()->rosette_uptodate());
  EXPECT_TRUE(p.graph[p.sampling_points.front()].template get_raw<tamrel::csm::SamplingPoint>()->sampling_point_uptodate());
  EXPECT_TRUE(p.graph[p.sensors.front()].template get_raw<tamrel::csm::Sensor>()->sensor_uptodate());
  for (const auto plot : {p.plots.front(), p.envelope_plot, p.user_defined_plot})
    EXPECT_TRUE(p.graph[plot].template get_raw<tamrel::csm::PlotData>()->plot_uptodate()) << plot;
  EXPECT_TRUE(sink.contains(orvo::log::trace, "sensor::update Sensor.1"));
  // The solid model stands as a mesh: the three plies of the 2 x 2 shells
  // fit into one block each.
  namespace sm = tamrel::csm::solid_model;
  EXPECT_EQ(p.graph[p.solid_model].template get_raw<sm::SolidModelBase>()->status(), 1);
  // Four shells with one block each give 4 solid elements; a block for every single ply would give
  // 4 * 3 = 12.
  EXPECT_EQ(sm::base::solid_elements(std::as_const(p.graph), p.solid_model, false, false).size(), 4u);
  EXPECT_TRUE(sink.contains(orvo::log::info, "Update solid elements"));
  // The second run finds them up to date. Plots are the exception: every
  // run marks the plots beside layered elements out of date.
  const auto vertices = num_vertices(p.graph);
  // Emptied so that the records checked below belong to the second run alone.
  sink.clear();
  run(p.graph, whole);
  for (const auto& [level, text] : sink.records())
    if (level == orvo::log::trace) {
      EXPECT_EQ(text.rfind("plot_data_interface::update ", 0), 0u) << text;
    }
  // The solid model's message is logged at info level, so the loop over trace records does not
  // cover it.
  EXPECT_FALSE(sink.contains(orvo::log::info, "Update solid elements"));
  EXPECT_EQ(num_vertices(p.graph), vertices);
}

}  // namespace
