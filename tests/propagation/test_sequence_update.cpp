// The sequence step of the model update on the plate: renumbering, the
// update walk in ply-number order, the node-wise orientation check, the
// closing invalidations, progress, and the section-cut update.

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <map>
#include <string>
#include <vector>

#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/propagation/propagation_test_support.hpp"

namespace {

using namespace kest::propagation_test;

using VertexSet = csm::model::VertexSet;

// Scans descriptors as indices from 0 upward, so the list follows the order in which vertices were
// added. Tests on shared numbers lean on this, because the entity that comes first in the list
// keeps its number.
std::vector<Vd> sequence_entities(const ModelGraph& g) {
  std::vector<Vd> out;
  for (Vd v = 0; v < num_vertices(g); ++v)
    if (g[v].is<csm::SequenceEntity>()) out.push_back(v);
  return out;
}

/// One run of the sequence step over every sequence entity of the graph.
bool run(ModelGraph& g, VertexSet pending = {csm::null_vertex}, bool stop = false) {
  // `pending` is a copy, so callers of this helper see only the stop mark. Tests that need to know
  // which vertices remain, or that need another list order, call update_sequence_entities
  // themselves.
  auto entities = sequence_entities(g);
  csm::model::update_sequence_entities(g, entities, pending, stop);
  return stop;
}

// The returned pointer still belongs to the vertex's property. It serves plies, interface layers
// and butt joints alike, since all of them are read through their common base.
const csm::SequenceEntity* se(const ModelGraph& g, Vd vd) { return g[vd].get_raw<csm::SequenceEntity>(); }
std::uint32_t nr(const ModelGraph& g, Vd vd) { return se(g, vd)->ply_nr(); }
csm::ModelingPly* mp(ModelGraph& g, Vd vd) { return g[vd].get_raw<csm::ModelingPly>(); }

// Replaces whatever plies the default options hold with n default layouts; tests then adjust
// single fields before the plate is built.
fx::PlateOptions plies(std::size_t n) {
  fx::PlateOptions o;
  o.plies.assign(n, fx::PlyLayout{});
  return o;
}

// The new ply is the last vertex, so sequence_entities lists it after all older entities and it
// loses a tie over a number. A `ply_nr` of 0 means that no number has been given yet.
Vd add_ply(fx::Plate& p, std::uint32_t ply_nr) {
  auto ply = boost::make_shared<csm::ModelingPly>("NewPly");
  ply->ply_nr(ply_nr);
  ply->thickness(0.2);
  const Vd vd = orvo::graph::add_vertex(p.graph, ply, true);
  orvo::graph::add_edge(p.graph, vd, p.oriented_selection_set, edge_base::MODELING_PLY_OSS, false, false);
  orvo::graph::add_edge(p.graph, vd, p.fabric, edge_base::MODELING_PLY_MATERIAL, false, false);
  return vd;
}

// With nothing out of date the step must still tick off the requested vertices, otherwise a
// partial update would never report that it is done.
TEST(SequenceUpdate, AllUpToDateDoesNothingButFinishTheRequestedVertices) {
  fx::PlateOptions o = plies(3);
  o.interface_layer = true;
  o.butt_joints = {{5, {{0, 0, 0}}}};
  o.sensor_types = {0};
  fx::Plate p = fx::make_plate(o);
  ModelGraph& g = p.graph;
  ASSERT_FALSE(run(g));
  // The first run brought everything up to date.
  for (const Vd v : sequence_entities(g))
    for (const auto& [name, value] : fx::flags(g, v)) EXPECT_TRUE(value) << name;
  // Ties the sensor directly to a ply, so that an invalidation spreading from that ply would have
  // a way to reach it. Its flags are raised after the link is made, so a cleared one can only come
  // from the next run.
  orvo::graph::add_edge(g, p.modeling_plies[0], p.sensors[0], edge_base::LINK, false, false);
  fx::set_all_flags(g, p.sensors[0], true);

  orvo::log::CaptureSink sink;
  // Both requested vertices are sequence entities and there is no null_vertex in the set. It
  // therefore runs empty, and the step asks its caller to stop.
  EXPECT_TRUE(run(g, {p.modeling_plies[1], p.butt_joints[0]}));
  // The first message has a varying tail, so it is compared with itself here and only its fixed
  // beginning is checked below. The comparison still pins the count at two messages.
  EXPECT_EQ(sink.messages(), (std::vector<std::string>{
                                 sink.messages().front(), "  All Sequence Entities are uptodate. Do nothing."}));
  EXPECT_EQ(sink.messages().front().rfind("Update Sequence Entities started: ", 0), 0u);
  EXPECT_TRUE(fx::flags(g, p.sensors[0]).at("sensor_uptodate"));  // no propagation
  EXPECT_EQ((std::vector<std::uint32_t>{nr(g, p.modeling_plies[0]), nr(g, p.modeling_plies[1]),
                                        nr(g, p.modeling_plies[2]), nr(g, p.interface_layer), nr(g, p.butt_joints[0])}),
            (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
  // A whole-model run never stops early.
  EXPECT_FALSE(run(g));
}

// Three plies hold 1 to 3, so a ply with 0 gets 4 from the run. Giving 0 to the bottom ply through
// set_ply_nr then yields 5, one above the current maximum, and clears its sequence flag.
TEST(SequenceUpdate, NewPlyWithoutNumberGoesOnTop) {
  fx::Plate p = fx::make_plate(plies(3));
  const Vd fresh = add_ply(p, 0);
  run(p.graph);
  EXPECT_EQ(nr(p.graph, fresh), 4u);
  EXPECT_EQ(csm::sequence_entity::max_ply_nr(p.graph), 4u);
  csm::sequence_entity::set_ply_nr(p.graph, p.modeling_plies[0], 0);
  EXPECT_EQ(nr(p.graph, p.modeling_plies[0]), 5u);
  EXPECT_FALSE(se(p.graph, p.modeling_plies[0])->sequence_number_uptodate());
}

TEST(SequenceUpdate, SharedNumberStaysWithTheFirstInTheListAndShiftsTheRest) {
  fx::Plate p = fx::make_plate(plies(3));
  ModelGraph& g = p.graph;
  run(g);
  // Asks for 2, which the second ply already holds. That ply is earlier in the list and keeps 2,
  // the new one is pushed to 3, and the third ply moves from 3 to 4.
  const Vd fresh = add_ply(p, 2);
  orvo::log::CaptureSink sink;
  run(g, {csm::null_vertex}, true);  // renumber and propagate only
  EXPECT_EQ(nr(g, p.modeling_plies[1]), 2u);
  EXPECT_EQ(nr(g, fresh), 3u);
  EXPECT_EQ(nr(g, p.modeling_plies[2]), 4u);
  // Only an entity whose number really changed loses its sequence flag; the second ply won the tie
  // and stays clean.
  EXPECT_TRUE(se(g, p.modeling_plies[1])->sequence_number_uptodate());
  EXPECT_FALSE(se(g, p.modeling_plies[2])->sequence_number_uptodate());
  // The moved ply turns its sequence flag into a ply update.
  EXPECT_FALSE(mp(g, p.modeling_plies[2])->modeling_ply_uptodate());
  EXPECT_TRUE(mp(g, p.modeling_plies[0])->modeling_ply_uptodate());
}

// Uses two plates because a full run raises the flags again. The plate `q` stops after the
// propagation so that the marks can be read, while `p` goes through to the end.
TEST(SequenceUpdate, ChangedPlyMarksEveryPlyAboveItAndAllAreVisited) {
  fx::Plate p = fx::make_plate(plies(5));
  ModelGraph& g = p.graph;
  run(g);
  mp(g, p.modeling_plies[2])->modeling_ply_uptodate(false);
  {
    fx::Plate q = fx::make_plate(plies(5));  // same steps, updates held back
    run(q.graph);
    mp(q.graph, q.modeling_plies[2])->modeling_ply_uptodate(false);
    run(q.graph, {csm::null_vertex}, true);
    // The ply at index 2 was changed. Indices 0 to 2 keep their production ply flag, the changed
    // one included, and indices 3 and 4 above it lose theirs.
    for (std::size_t i = 0; i < 5; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(mp(q.graph, q.modeling_plies[i])->production_plies_uptodate(), i < 3);
    }
  }
  // Naming every ply beside null_vertex keeps the run from stopping early, yet each ply is still
  // erased when it has been visited. What is left in the set therefore shows which plies were
  // skipped.
  VertexSet pending(p.modeling_plies.begin(), p.modeling_plies.end());
  pending.insert(csm::null_vertex);
  auto entities = sequence_entities(g);
  bool stop = false;
  csm::model::update_sequence_entities(g, entities, pending, stop);
  EXPECT_EQ(pending, VertexSet{csm::null_vertex});  // every ply updated and finished
  for (const Vd v : p.modeling_plies)
    for (const auto& [name, value] : fx::flags(g, v)) EXPECT_TRUE(value) << name;
}

TEST(SequenceUpdate, InterfaceLayerIsRebuiltOnlyWhenItselfOutOfDate) {
  fx::PlateOptions o = plies(3);
  o.interface_layer = true;
  fx::Plate p = fx::make_plate(o);
  ModelGraph& g = p.graph;
  run(g);
  // The first run may leave the changed mark set. Clearing it here means that a mark seen later
  // comes from the run under test.
  g[p.interface_layer].get_raw<csm::InterfaceLayer>()->status_changed(false);
  // Changes the ply at the bottom of the stack. A ply above it would be marked too, but the
  // interface layer must come through the run without a changed mark.
  mp(g, p.modeling_plies[0])->modeling_ply_uptodate(false);
  run(g);
  EXPECT_FALSE(fx::status_changed(g, p.interface_layer));
  g[p.interface_layer].get_raw<csm::InterfaceLayer>()->interface_layer_uptodate(false);
  run(g);
  EXPECT_TRUE(fx::flags(g, p.interface_layer).at("interface_layer_uptodate"));
  EXPECT_TRUE(fx::status_changed(g, p.interface_layer));
}

TEST(SequenceUpdate, ButtJointIsCheckedWithTheFinalNumbers) {
  // The joint holds 3 like the third ply; the ply comes first in the list
  // and keeps 3, so the joint moves to 4 and passes.
  fx::PlateOptions o = plies(3);
  // The joint asks for number 3 and is linked to the ply at index 2, which gets the same number
  // from the plate.
  o.butt_joints = {{3, {{2, 0, 0}}}};
  fx::Plate p = fx::make_plate(o);
  EXPECT_NO_THROW(run(p.graph));
  EXPECT_EQ(nr(p.graph, p.butt_joints[0]), 4u);
  EXPECT_TRUE(fx::flags(p.graph, p.butt_joints[0]).at("butt_joint_sequence_uptodate"));

  // A ply above the joint raises, with the renumbering before kept.
  fx::Plate q = fx::make_plate(o);
  ModelGraph& g = q.graph;
  run(g);
  // After the first run the plies hold 1, 2, 3 and the joint 4. Moving its linked ply to 6 puts
  // that ply above the joint, and clearing the joint's flag makes the run check it again.
  mp(g, q.modeling_plies[2])->ply_nr(6);
  g[q.butt_joints[0]].get_raw<csm::ButtJointSequence>()->butt_joint_sequence_uptodate(false);
  const Vd fresh = add_ply(q, 1);
  // Puts the new ply first by hand, as sequence_entities would list it last and it would lose the
  // tie over number 1.
  std::vector<Vd> entities = {fresh};
  for (const Vd v : sequence_entities(g))
    if (v != fresh) entities.push_back(v);
  VertexSet pending{csm::null_vertex};
  bool stop = false;
  EXPECT_EQ(thrown_text([&] { csm::model::update_sequence_entities(g, entities, pending, stop); }),
            "Modeling ply " + se(g, q.modeling_plies[2])->id() + " has a greater global ply number than butt joint " +
                se(g, q.butt_joints[0])->id() + ". Please reorder the sequences.");
  // The new ply keeps 1 and shifts the lower two plies from 1 and 2 to 3 at most, so the joint's 4
  // is untouched. These numbers remain in the graph although the update threw.
  EXPECT_EQ(nr(g, fresh), 1u);
  EXPECT_EQ(nr(g, q.modeling_plies[0]), 2u);
  EXPECT_EQ(nr(g, q.modeling_plies[1]), 3u);
  EXPECT_EQ(nr(g, q.butt_joints[0]), 4u);
}

/// A set over the listed plate elements, oriented along `sign` z.
Vd add_set(fx::Plate& p, const std::string& name, const std::vector<std::size_t>& elements, int sign) {
  ModelGraph& g = p.graph;
  // The set's direction and the normal stored on each element relation both follow `sign`, so the
  // set and its elements agree with each other.
  const Vd oss = orvo::graph::add_vertex(
      g, boost::make_shared<csm::OrientedSelectionSet>(name, fx::Vector3::Zero(), fx::Vector3(0, 0, sign)), true);
  for (const std::size_t i : elements) {
    const auto e = orvo::graph::add_edge(
        g, oss, p.elements[i],
        new csm::ElemWiseOssInformation(sign * fx::Vector3::UnitZ(), fx::Vector3::UnitX(), 0.0, 90.0, 0.0), false,
        false);
    // The orientation is also coded in the state word: 10 is added along z and 20 against it.
    // Taking 10 off a reversed relation later makes it read like one along z.
    g[e].state_word += 10 * (sign > 0 ? 1 : 2);
  }
  return oss;
}

TEST(SequenceUpdate, NodeWiseThicknessesRejectOppositelyOrientedSetsOfOnePly) {
  fx::PlateOptions o = plies(1);
  // Two elements side by side share the nodes of their common edge, which is where oppositely
  // oriented sets would clash.
  o.nx = 2;
  o.ny = 1;
  // Asks for no default set on the ply, so that A and B are the only sets it is linked to.
  o.plies[0].sets = 0;
  fx::Plate p = fx::make_plate(o);
  ModelGraph& g = p.graph;
  // The element relation is created here, before the ply is linked to the set, so it is the first
  // out-edge of the set. The edit further down relies on that order.
  const Vd a = add_set(p, "A", {0}, 1);
  const Vd b = add_set(p, "B", {1}, -1);
  for (const Vd set : {a, b})
    orvo::graph::add_edge(g, p.modeling_plies[0], set, edge_base::MODELING_PLY_OSS, false, false);
  orvo::graph::graph_property_traits<ModelGraph>::get(g).use_nodal_thicknesses = true;
  EXPECT_EQ(thrown_text([&] { run(g); }),
            "Node based thicknesses: Found ambiguous orientations in sequence entity " + se(g, p.modeling_plies[0])->id() +
                " between Oriented Selection Set A and B!");
  // Alike oriented sets pass.
  g[*out_edges(b, g).first].state_word -= 10;
  orvo::log::CaptureSink sink;
  // Enters with the stop mark already set, so the orientation check has to run even when the
  // updates themselves are held back. The log is searched to prove that it was not skipped.
  EXPECT_NO_THROW(run(g, {csm::null_vertex}, true));
  bool checked = false;
  for (const auto& m : sink.messages()) checked = checked || m.rfind("Orientations checked: ", 0) == 0;
  EXPECT_TRUE(checked);
}

TEST(SequenceUpdate, ClosingInvalidationsFollowTheChangedPlies) {
  fx::PlateOptions o = plies(2);
  o.butt_joints = {{3, {{0, 0, 0}}}};
  o.sensor_types = {0, 1, 2, 3};
  o.sampling_point_elements = {-1, 0};
  o.section_cuts = 1;
  o.solid_model = true;
  o.solutions = 1;
  fx::Plate p = fx::make_plate(o);
  ModelGraph& g = p.graph;
  run(g);
  // Raises the flags of everything but the sequence entities, so that a flag found cleared
  // afterwards was cleared by the run just made and not by an earlier one.
  const auto reset_dependants = [&] {
    for (Vd v = 0; v < num_vertices(g); ++v)
      if (!g[v].is<csm::SequenceEntity>()) fx::set_all_flags(g, v, true);
  };

  // Only the butt joint is out of date: no changed ply.
  reset_dependants();
  g[p.butt_joints[0]].get_raw<csm::ButtJointSequence>()->butt_joint_sequence_uptodate(false);
  run(g);
  EXPECT_FALSE(fx::flags(g, p.sampling_points[0]).at("sampling_point_uptodate"));  // on no element
  EXPECT_TRUE(fx::flags(g, p.sampling_points[1]).at("sampling_point_uptodate"));
  EXPECT_FALSE(fx::flags(g, p.plots[0]).at("plot_uptodate"));
  for (const Vd s : p.sensors) EXPECT_TRUE(fx::flags(g, s).at("sensor_uptodate"));
  EXPECT_TRUE(fx::flags(g, p.solutions[0]).at("fem_uptodate"));

  // A changed ply.
  reset_dependants();
  mp(g, p.modeling_plies[1])->modeling_ply_uptodate(false);
  // Held by reference, so the check after the run reads the graph's own record and not an earlier
  // copy.
  auto& record = orvo::graph::graph_property_traits<ModelGraph>::get(g);
  record.offsets_uptodate = true;
  run(g);
  EXPECT_FALSE(fx::flags(g, p.sampling_points[1]).at("sampling_point_uptodate"));
  // Positions match `sensor_types`: a changed ply outdates the sensors of types 0 and 1, while
  // those of types 2 and 3 stay current.
  const std::vector<bool> sensors_after = {false, false, true, true};
  for (std::size_t i = 0; i < p.sensors.size(); ++i)
    EXPECT_EQ(fx::flags(g, p.sensors[i]).at("sensor_uptodate"), sensors_after[i]) << i;
  EXPECT_FALSE(fx::flags(g, p.solutions[0]).at("fem_uptodate"));
  EXPECT_FALSE(record.offsets_uptodate);
  for (const auto& [name, value] : fx::flags(g, p.section_cuts[0])) EXPECT_FALSE(value) << name;
}

TEST(SequenceUpdate, OnePassOfClosingInvalidationsMarksAsThePliesPassThenTheLayersPass) {
  // Every kind of dependant, all marked up to date, with or without changed
  // plies and layers: the one pass leaves every vertex's flags and the
  // offsets' mark as the two passes in turn do.
  struct Case {
    const char* name;
    bool plies, layers;
  };
  for (const Case& c : {Case{"nothing changed", false, false}, Case{"plies", true, false},
                        Case{"layers", false, true}, Case{"both", true, true}}) {
    SCOPED_TRACE(c.name);
    fx::PlateOptions o = plies(2);
    o.interface_layer = true;
    o.sensor_types = {0, 1, 2, 3};
    o.sampling_point_elements = {-1, 0};
    o.section_cuts = 1;
    o.solid_model = true;
    o.solutions = 1;
    // Index 0 holds the result of the two separate passes and index 1 that of the single pass,
    // with one map of flags for each vertex.
    std::vector<std::map<std::string, bool>> marks[2];
    bool offsets[2];
    for (int fused = 0; fused < 2; ++fused) {
      // Each variant needs its own plate because the passes alter the graph. Equal options give
      // equal vertex numbering, which lets the flags be compared position by position.
      fx::Plate p = fx::make_plate(o);
      ModelGraph& g = p.graph;
      run(g);
      for (Vd v = 0; v < num_vertices(g); ++v)
        if (!g[v].is<csm::SequenceEntity>()) fx::set_all_flags(g, v, true);
      orvo::graph::graph_property_traits<ModelGraph>::get(g).offsets_uptodate = true;
      std::vector<Vd> changed_plies, changed_layers;
      if (c.plies) changed_plies = {p.modeling_plies[1]};
      if (c.layers) changed_layers = {p.interface_layer};
      if (fused) {
        csm::model::invalidate_after_sequence_changes(g, changed_plies, changed_layers);
      } else {
        csm::model::invalidate_after_modeling_ply_changes(g, changed_plies);
        csm::model::invalidate_after_interface_layer_changes(g, changed_layers);
      }
      for (Vd v = 0; v < num_vertices(g); ++v) marks[fused].push_back(fx::flags(g, v));
      offsets[fused] = orvo::graph::graph_property_traits<ModelGraph>::get(g).offsets_uptodate;
    }
    EXPECT_EQ(marks[1], marks[0]);
    EXPECT_EQ(offsets[1], offsets[0]);
    // The offsets' mark is lost exactly when plies changed; a changed interface layer alone leaves
    // it standing.
    EXPECT_EQ(offsets[1], !c.plies);
  }
}

// Runs three times: once to settle the plate, once with nothing changed as a control, and once
// after a ply change. The numbering has to survive the last run.
TEST(SequenceUpdate, SolidModelOnTheChangedPlysElementsLosesElementsAndSolids) {
  fx::PlateOptions o = plies(2);
  o.solid_model = true;
  fx::Plate p = fx::make_plate(o);
  ModelGraph& g = p.graph;
  run(g);
  fx::set_all_flags(g, p.solid_model, true);
  run(g);
  EXPECT_TRUE(fx::flags(g, p.solid_model).at("solids_uptodate"));  // nothing changed
  mp(g, p.modeling_plies[1])->modeling_ply_uptodate(false);
  run(g);
  EXPECT_FALSE(fx::flags(g, p.solid_model).at("elements_uptodate"));
  EXPECT_FALSE(fx::flags(g, p.solid_model).at("solids_uptodate"));
  EXPECT_TRUE(fx::flags(g, p.solid_model).at("numbering_uptodate"));
}

TEST(SequenceUpdate, ProgressRunsFromZeroInStepsOfTheEntityCount) {
  fx::PlateOptions o = plies(3);
  o.interface_layer = true;
  fx::Plate p = fx::make_plate(o);
  auto& app = orvo::Application<tamrel::Application>::instance();
  // The application object is shared by the whole test program, so progress left by earlier tests
  // is dropped before the run and this test's own record afterwards.
  app.clear_progress_record();
  run(p.graph);
  std::vector<unsigned> percents;
  std::vector<std::string> messages;
  for (const auto& r : app.progress_record()) {
    percents.push_back(r.percent);
    messages.push_back(r.message);
  }
  app.clear_progress_record();
  ASSERT_FALSE(percents.empty());
  // Several reports may carry the same percentage, so runs of equal values are folded into one
  // before comparing.
  std::vector<unsigned> distinct;
  for (const unsigned pc : percents)
    if (distinct.empty() || distinct.back() != pc) distinct.push_back(pc);
  // Three plies and one interface layer make steps of 100 / 4 = 25. The last entity is announced
  // at 75, and the step itself never reports 100.
  EXPECT_EQ(distinct, (std::vector<unsigned>{0, 25, 50, 75}));
  EXPECT_EQ(messages.back(), "Updating SequenceEntity: " + se(p.graph, p.interface_layer)->id());
}

TEST(SectionCutUpdate, StaleCutWithCurrentDirectionsIsResetCutAndMeasured) {
  // `directions` and `cut` are the flags set before the update, with `cut` standing for the
  // measures as well; `trace` lists the trace messages expected, in order.
  struct Case {
    std::string name;
    bool directions, cut;
    csm::SectionCut::extrusion_method_enum method;
    std::vector<std::string> trace;
  };
  // Stale directions force a new cut even if the cut itself is marked current. The extrusion
  // method decides between the plane and the surface routine, and only the fully current case does
  // no work.
  const std::vector<Case> cases = {
      {"plane cut", true, false, csm::SectionCut::wire_frame,
       {"section_cut::update_section_cut SectionCut", "section_cut::update_section_cut_measures SectionCut"}},
      {"surface cut", true, false, csm::SectionCut::surface_normal,
       {"section_cut::update_surface_section_cut SectionCut", "section_cut::update_section_cut_measures SectionCut"}},
      {"stale directions", false, false, csm::SectionCut::surface_normal,
       {"section_cut::update_surface_section_cut SectionCut", "section_cut::update_section_cut_measures SectionCut"}},
      {"cut current, directions stale", false, true, csm::SectionCut::wire_frame,
       {"section_cut::update_section_cut SectionCut", "section_cut::update_section_cut_measures SectionCut"}},
      {"all current", true, true, csm::SectionCut::wire_frame, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelGraph g;
    // A model without shells: the surface cut's default tolerance comes from this size.
    orvo::graph::graph_property_traits<ModelGraph>::get(g).average_element_size = 1.0;
    const Vd vd = fx::add_entity(g, E::SECTION_CUT);
    auto* cut = g[vd].get_raw<csm::SectionCut>();
    cut->extrusion_method(c.method);
    cut->directions_uptodate(c.directions);
    cut->section_cut_uptodate(c.cut);
    cut->measures_uptodate(c.cut);
    if (c.directions) cut->plane_direction(fx::Vector3::Zero());  // a direction update would throw
    // Opened after the set-up, so it records nothing but the messages of the update. Other levels
    // are filtered out below.
    orvo::log::CaptureSink sink;
    csm::section_cut::update(g, vd);
    std::vector<std::string> trace;
    for (const auto& [level, text] : sink.records())
      if (level == orvo::log::trace) trace.push_back(text);
    EXPECT_EQ(trace, c.trace);
    for (const auto& [name, value] : fx::flags(g, vd)) EXPECT_TRUE(value) << name;
  }
  // A surface cut needs its directions.
  ModelGraph g;
  const Vd vd = fx::add_entity(g, E::SECTION_CUT);
  EXPECT_EQ(thrown_text([&] { csm::section_cut::update_surface_section_cut(g, vd); }),
            "Assertion 'graph_[sc_vd_].get<SectionCut>()->directions_uptodate()' failed. "
            "Updating surface section cut: Directions of section cut SectionCut are not up-to-date.");
}

}  // namespace

namespace {

// The graph is empty, so the vertex numbers need not exist in it: the answers come from the
// pending set and the cancel mark alone.
TEST(FinishVertex, StopsOnCancelOnNothingRequestedAndAfterTheLastRequestedVertex) {
  ModelGraph g;
  auto& app = orvo::Application<tamrel::Application>::instance();
  // Finishing 3 leaves 5 pending, and 7 was never requested, so both calls say go on. Finishing 5
  // empties the set and says stop. A set that is empty from the start also says stop.
  VertexSet pending{3, 5};
  EXPECT_FALSE(csm::model::detail::finish_vertex(g, 3, pending));
  EXPECT_FALSE(csm::model::detail::finish_vertex(g, 7, pending));
  EXPECT_TRUE(csm::model::detail::finish_vertex(g, 5, pending));
  VertexSet none;
  EXPECT_TRUE(csm::model::detail::finish_vertex(g, 1, none));
  VertexSet whole{csm::null_vertex};
  EXPECT_FALSE(csm::model::detail::finish_vertex(g, 1, whole));
  app.cancel(true);
  orvo::log::CaptureSink sink;
  const bool stop = csm::model::detail::finish_vertex(g, 1, whole);
  // Withdrawn before the checks, because the mark sits on the shared application object and would
  // stop updates in later tests.
  app.cancel(false);
  EXPECT_TRUE(stop);
  EXPECT_EQ(sink.records(), (std::vector<orvo::log::CaptureSink::Record>{{orvo::log::info, "Update canceled by user."}}));
  EXPECT_EQ(whole, VertexSet{csm::null_vertex});
}

}  // namespace
