// The modeling-ply update: stages, flags, names, numbers, drapings,
// thickness data and the look-ups it uses.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/oriented_selection_set.hpp"
#include "tests/ply_derivation/ply_test_support.hpp"
#include "tests/support/thrown_text.hpp"

using namespace kest::ply_test;
using kest::test_support::thrown_text;
using E = csm::entity_base;
using csm::edge_base;

// Runs both overloads, set and vector, on a fresh plate each time. Removal never erases a slot:
// the wrapper is emptied to type 0, its edges go, and the slot is recorded as free. Vertex numbers
// held elsewhere, such as m, therefore stay valid.
TEST(RemoveVertices, EmptiesWrappersFreesSlotsAndKeepsOtherNumbers) {
  for (const bool as_set : {true, false}) {
    Plate p = updated_plate(PlateOptions{});
    auto& g = p.graph;
    const Vd m = p.modeling_plies[0];
    // One production ply and one analysis ply go in the same call, so the vertices passed need not
    // share a type.
    const std::vector<Vd> gone = {csm::modeling_ply::production_plies(g, m)[0], analysis_plies_of(g, m)[0]};
    const std::size_t n = num_vertices(g);
    const std::size_t removed = as_set ? csm::graph::remove_vertices(g, std::set<Vd>(gone.begin(), gone.end()))
                                       : csm::graph::remove_vertices(g, gone);
    EXPECT_EQ(removed, 2u);
    EXPECT_EQ(num_vertices(g), n);
    for (const Vd v : gone) {
      EXPECT_EQ(g[v].type(), 0);
      EXPECT_EQ(out_degree(v, g), 0u);
      EXPECT_TRUE(record(g).free_vertex_slots.count(v));
    }
    EXPECT_EQ(g[m].type(), E::MODELING_PLY);
    // The edges must also vanish as seen from the elements. This plate has a single analysis ply,
    // so none may be left.
    for (const Vd el : p.elements) EXPECT_EQ(edges_of(g, el, edge_base::ELEMENT_ANALYSIS_PLY), 0u);
    EXPECT_EQ(csm::graph::remove_vertices(g, std::vector<Vd>{}), 0u);
  }
}

// Follows one fabric ply of three layers through its first update, from names and numbers to
// thickness and flags, then calls the update again to show that it does no work.
TEST(ModelingPlyUpdate, FabricPlyLayersNamesNumbersAndThickness) {
  PlateOptions options;
  options.plies = {PlyLayout{15.0}};
  options.plies[0].name = "Top";
  options.plies[0].layers = 3;
  Plate p = fixtures::make_plate(options);
  auto& g = p.graph;
  const Vd m = p.modeling_plies[0];
  EXPECT_TRUE(csm::modeling_ply::update(g, m));
  const auto plies = csm::modeling_ply::production_plies(g, m);
  ASSERT_EQ(plies.size(), 3u);
  // Layer k gives one production ply, and that gives one analysis ply. For k = 2 the names are
  // P3__Top and P3L1__Top and the production number is 1000002; names count from 1 but the
  // number's offset counts from 0. The analysis number is the production number times a million,
  // plus 1.
  for (std::uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(pp(g, plies[k]).name(), "P" + std::to_string(k + 1) + "__Top");
    EXPECT_EQ(pp(g, plies[k]).pp_ply_nr(), 1000000u + k);
    EXPECT_DOUBLE_EQ(pp(g, plies[k]).thickness(), 0.2);
    EXPECT_EQ(pp(g, plies[k]).angle(), 15.0);
    EXPECT_TRUE(pp(g, plies[k]).production_ply_uptodate());
    const auto aps = neighbours(g, plies[k], E::ANALYSIS_PLY);
    ASSERT_EQ(aps.size(), 1u);
    EXPECT_EQ(ap(g, aps[0]).name(), "P" + std::to_string(k + 1) + "L1__Top");
    EXPECT_EQ(ap(g, aps[0]).id(), ap(g, aps[0]).name());
    EXPECT_EQ(ap(g, aps[0]).ap_ply_nr(), pp(g, plies[k]).pp_ply_nr() * 1000000u + 1u);
    EXPECT_EQ(ap(g, aps[0]).angle(), 15.0);
    EXPECT_EQ(properties(g, aps[0]).size(), p.elements.size());
  }
  // The modeling ply carries the sum over its layers: 3 * 0.2 = 0.6.
  EXPECT_DOUBLE_EQ(mp(g, m).thickness(), 0.6);
  EXPECT_TRUE(mp(g, m).const_thickness());
  // One successful update must leave each of these stage flags set, or the second call below would
  // find work to do.
  for (const bool flag : {mp(g, m).modeling_ply_uptodate(), mp(g, m).draping_uptodate(),
                          mp(g, m).draping_calculation_uptodate(), mp(g, m).production_plies_uptodate(),
                          mp(g, m).sensors_uptodate(), mp(g, m).sequence_number_uptodate()})
    EXPECT_TRUE(flag);
  // Up to date: nothing happens.
  EXPECT_FALSE(csm::modeling_ply::update(g, m));
  // Equal vertex numbers show that the second call kept the plies.
  EXPECT_EQ(csm::modeling_ply::production_plies(g, m), plies);
}

// A stale sequence number alone must be enough to make the production plies anew, because their
// numbers derive from the ply number.
TEST(ModelingPlyUpdate, SequenceNumberOutOfDateRebuildsTheProductionPlies) {
  Plate p = updated_plate(PlateOptions{});
  auto& g = p.graph;
  const Vd m = p.modeling_plies[0];
  const Vd first = csm::modeling_ply::production_plies(g, m)[0];
  // 99.0 is a marker. Reading 0.2 again after the update proves that the ply was rebuilt, without
  // relying on its vertex number, which may be reused.
  pp(g, first).thickness(99.0);
  mp(g, m).ply_nr(7);
  mp(g, m).sequence_number_uptodate(false);
  // Guards the premise: the ply itself still counts as up to date, so only the sequence flag can
  // trigger the work.
  ASSERT_TRUE(mp(g, m).modeling_ply_uptodate());
  EXPECT_TRUE(csm::modeling_ply::update(g, m));
  const Vd rebuilt = csm::modeling_ply::production_plies(g, m)[0];
  EXPECT_DOUBLE_EQ(pp(g, rebuilt).thickness(), 0.2);
  // Ply number 7 times a million, plus 0 for the first layer.
  EXPECT_EQ(pp(g, rebuilt).pp_ply_nr(), 7000000u);
  EXPECT_TRUE(mp(g, m).sequence_number_uptodate());
}

// An inactive ply is treated in two ways, depending on status_changed: without it the update
// leaves existing plies alone, with it they are removed.
TEST(ModelingPlyUpdate, InactivePly) {
  {
    Plate p = updated_plate(PlateOptions{});
    auto& g = p.graph;
    const Vd m = p.modeling_plies[0];
    mp(g, m).active(false);
    // Cleared after active(false), so that the update sees no change of status and keeps the
    // production and analysis plies.
    mp(g, m).status_changed(false);
    EXPECT_FALSE(csm::modeling_ply::update(g, m));
    EXPECT_EQ(csm::modeling_ply::production_plies(g, m).size(), 1u);
    EXPECT_EQ(analysis_plies_of(g, m).size(), 1u);
  }
  Plate p = updated_plate(PlateOptions{});
  auto& g = p.graph;
  const Vd m = p.modeling_plies[0];
  // Here status_changed is not cleared after the setters, and two stage flags are made stale as
  // well, so the update has something to settle.
  mp(g, m).active(false);
  mp(g, m).sensors_uptodate(false);
  mp(g, m).draping_calculation_uptodate(false);
  // The result is false although the plies are removed, so a caller cannot read false as "the
  // graph is untouched".
  EXPECT_FALSE(csm::modeling_ply::update(g, m));
  EXPECT_TRUE(csm::modeling_ply::production_plies(g, m).empty());
  for (const Vd el : p.elements) EXPECT_EQ(edges_of(g, el, edge_base::ELEMENT_ANALYSIS_PLY), 0u);
  for (const bool flag : {mp(g, m).modeling_ply_uptodate(), mp(g, m).draping_uptodate(),
                          mp(g, m).draping_calculation_uptodate(), mp(g, m).production_plies_uptodate(),
                          mp(g, m).sensors_uptodate(), mp(g, m).sequence_number_uptodate()})
    EXPECT_TRUE(flag);
}

// Contrasts two layered materials. A sub-laminate is expanded into one production ply per fabric
// and layer, while a stack-up stays one production ply per layer and splits only into analysis
// plies.
TEST(ModelingPlyUpdate, SubLaminateDrapedAndStackupShareDrapings) {
  PlateOptions options;
  options.second_fabric = true;
  options.sublaminate = true;
  options.stackup = true;
  options.stack_angles = {0.0, 45.0};
  // The second value picks the material: 4 is the sub-laminate and 3 the stack-up in this fixture.
  options.plies = {PlyLayout{30.0, 4, E::DRAPED}, PlyLayout{0.0, 3, E::DRAPED}};
  options.plies[0].layers = 2;
  options.plies[1].layers = 2;
  Plate p = fixtures::make_plate(options);
  auto& g = p.graph;
  csm::modeling_ply::update(g, p.modeling_plies[0]);
  const auto plies = csm::modeling_ply::production_plies(g, p.modeling_plies[0]);
  ASSERT_EQ(plies.size(), 4u);
  // Two layers of two fabrics give four plies. Each angle is the ply's angle plus the fabric's
  // angle in the stack, so 30 + 0 and 30 + 45, repeated for the second layer.
  const std::vector<double> angles = {30.0, 75.0, 30.0, 75.0};
  const std::vector<Vd> materials = {p.fabric, p.second_fabric, p.fabric, p.second_fabric};
  std::vector<Vd> drapings;
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(pp(g, plies[i]).angle(), angles[i]);
    EXPECT_EQ(csm::production_ply::get_production_ply_material(g, plies[i]).first, materials[i]);
    EXPECT_EQ(pp(g, plies[i]).draping(), E::DRAPED);
    drapings.push_back(csm::graph::get_draping_attached_to_production_ply(g, plies[i]).first);
  }
  // Plies with the same relative angle share one draping across layers. The two relative angles, 0
  // and 45, need a draping each.
  EXPECT_EQ(drapings[0], drapings[2]);
  EXPECT_EQ(drapings[1], drapings[3]);
  EXPECT_NE(drapings[0], drapings[1]);
  EXPECT_EQ(g[drapings[0]].get_raw<csm::Draping>()->rel_angle(), 0.0);
  EXPECT_EQ(g[drapings[1]].get_raw<csm::Draping>()->rel_angle(), 45.0);
  // The sharing is visible from the draping's side too: it is linked to the 45 degree ply of both
  // layers.
  EXPECT_EQ(neighbours(g, drapings[1], E::PRODUCTION_PLY).size(), 2u);

  // The plies are updated one at a time, so the first ply's results are checked before the second
  // has any.
  csm::modeling_ply::update(g, p.modeling_plies[1]);
  const auto stacked = csm::modeling_ply::production_plies(g, p.modeling_plies[1]);
  ASSERT_EQ(stacked.size(), 2u);
  EXPECT_EQ(csm::production_ply::get_production_ply_material(g, stacked[0]).first, p.stackup);
  EXPECT_EQ(csm::graph::get_draping_attached_to_production_ply(g, stacked[0]).first,
            csm::graph::get_draping_attached_to_production_ply(g, stacked[1]).first);
  // Both fabrics of the stack-up become analysis plies of each production ply.
  EXPECT_EQ(neighbours(g, stacked[0], E::ANALYSIS_PLY).size(), 2u);
}

// Each row changes one thing that may make the thickness vary over the elements, and checks the
// flag on the modeling ply and on its production ply.
TEST(ModelingPlyUpdate, ConstantThicknessTable) {
  struct Row {
    const char* what;
    PlyLayout layout;
    bool correction;
    bool constant;
  };
  PlyLayout cutoff, taper, table, core, plain, draped;
  cutoff.cutoff_rule = 2;
  taper.taper_edge = true;
  table.thickness_column = true;
  core.core_geometry = true;
  draped.draping = E::DRAPED;
  // Only the last two rows switch the correction on. It makes the thickness vary for the draped
  // ply alone; an undraped ply stays constant.
  const std::vector<Row> rows = {{"plain", plain, false, true},     {"cut-off rule", cutoff, false, false},
                                 {"taper edge", taper, false, false}, {"from table", table, false, false},
                                 {"from geometry", core, false, false}, {"correction undraped", plain, true, true},
                                 {"correction draped", draped, true, false}};
  for (const auto& row : rows) {
    PlateOptions options;
    options.plies = {row.layout};
    Plate p = fixtures::make_plate(options);
    auto& g = p.graph;
    const Vd m = p.modeling_plies[0];
    // Set before the first update, since that is where const_thickness is decided.
    mp(g, m).draping_thickness_correction(row.correction);
    csm::modeling_ply::update(g, m);
    EXPECT_EQ(mp(g, m).const_thickness(), row.constant) << row.what;
    // The production ply must agree with its modeling ply, as both describe the same layer.
    EXPECT_EQ(pp(g, csm::modeling_ply::production_plies(g, m)[0]).const_thickness(), row.constant) << row.what;
  }
}

// Shows which vectors thickness_data fills. A constant ply gets a scaling of 1.0 per element and
// no cut-off or node data; a tapered one gets element cut-offs, and node data only when the model
// asks for it.
TEST(ModelingPlyThicknessData, ConstantAndTaperWithoutNodalThicknesses) {
  PlateOptions options;
  PlyLayout taper;
  taper.taper_edge = true;
  options.plies = {PlyLayout{}, taper};
  Plate p = updated_plate(options);
  auto& g = p.graph;
  const auto constant = csm::modeling_ply::thickness_data(g, p.modeling_plies[0]);
  EXPECT_EQ(constant.element_vec_.size(), p.elements.size());
  EXPECT_EQ(constant.element_thickness_scaling_vec_, std::vector<double>(p.elements.size(), 1.0));
  EXPECT_EQ(constant.thickness_ratio, 1.0);
  EXPECT_TRUE(constant.element_cutoff_vec_.empty());
  EXPECT_TRUE(constant.nodal_cutoff_vec_.empty());
  EXPECT_TRUE(constant.node_vec_.empty());
  EXPECT_TRUE(constant.production_ply_cutoff);
  EXPECT_FALSE(constant.ply_tapering);

  const auto tapered = csm::modeling_ply::thickness_data(g, p.modeling_plies[1]);
  EXPECT_FALSE(tapered.node_wise);
  EXPECT_TRUE(tapered.node_vec_.empty());
  EXPECT_EQ(tapered.element_cutoff_vec_.size(), p.elements.size());
  // thickness_data reads this switch on each call, so the same ply gives node-wise data without
  // another update.
  record(g).use_nodal_thicknesses = true;
  const auto nodal = csm::modeling_ply::thickness_data(g, p.modeling_plies[1]);
  EXPECT_TRUE(nodal.node_wise);
  EXPECT_EQ(nodal.node_vec_.size(), p.nodes.size());
  EXPECT_EQ(nodal.nodal_thickness_scaling_vec_.size(), p.nodes.size());
}

// Compares every element with a thickness worked out from its own centre, so the check does not
// depend on the order of element_vec_.
TEST(ModelingPlyThicknessData, TaperEdgeLowersElementsNearTheEdge) {
  // 45 degrees, offset 0: an element's thickness is at most its centre's
  // distance from the edge y = 0.
  PlateOptions options;
  // Three rows of height 0.2 have centres at y = 0.1, 0.3 and 0.5. The expected thicknesses are
  // 0.1, 0.2 and 0.2, which is a scaling of 0.5 in the first row and 1.0 in the others.
  options.nx = 2;
  options.ny = 3;
  options.dy = 0.2;
  PlyLayout taper;
  taper.taper_edge = true;
  options.plies = {taper};
  Plate p = fixtures::make_plate(options);
  auto& g = p.graph;
  // Called on a plate that was never updated: the data is computed from the graph and not from an
  // earlier update's results.
  const auto data = csm::modeling_ply::thickness_data(g, p.modeling_plies[0]);
  for (std::size_t k = 0; k < data.element_vec_.size(); ++k) {
    const double y = csm::element::center(g, data.element_vec_[k]).y();
    // The stored value is a factor, so it is multiplied by the fabric's 0.2 to get a thickness.
    EXPECT_NEAR(data.element_thickness_scaling_vec_[k] * 0.2, std::min(0.2, y), 1e-12) << y;
  }
}

// Three sources of thickness are compared: a core geometry, a table column read as a thickness,
// and the same column read as a factor.
TEST(ModelingPlyThicknessData, CoreGeometryAndThicknessColumn) {
  PlateOptions options;
  PlyLayout core, table, scaled;
  core.core_geometry = true;
  table.thickness_column = true;
  scaled.thickness_column = true;
  scaled.thickness_scaling = true;
  options.plies = {core, table, scaled};
  Plate p = updated_plate(options);
  auto& g = p.graph;
  // The column holds 0.4. Taken directly it is the thickness; with thickness_scaling it multiplies
  // the fabric's 0.2, giving 0.08.
  const std::vector<double> expected = {2.0, 0.4, 0.2 * 0.4};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto aps = analysis_plies_of(g, p.modeling_plies[i]);
    ASSERT_EQ(aps.size(), 1u);
    // The value must be the same at all three levels: element properties, analysis ply and
    // modeling ply.
    for (const auto* q : properties(g, aps[0])) EXPECT_NEAR(q->thickness(), expected[i], 1e-12) << i;
    EXPECT_NEAR(ap(g, aps[0]).thickness(), expected[i], 1e-12);
    EXPECT_NEAR(mp(g, p.modeling_plies[i]).thickness(), expected[i], 1e-12);
  }
}

// Checks the advice on draping meshes far from the average element size, and the size chosen when
// none is given.
TEST(ModelingPlyUpdate, DrapingMeshAdvice) {
  struct Row {
    double size;
    std::string warning;
  };
  // Both texts are compared word for word, so their spelling here has to follow the message
  // exactly.
  const std::string larger = "Draping-mesh for modeling-ply ModelingPly.1 is at least an order of magnitude larger the "
                             "the average element-size of the model. This can lead to convergence problems!";
  const std::string smaller = "Draping-mesh for modeling-ply ModelingPly.1 is at least an order of magnitude smaller "
                              "then the average element-size of the model. This can lead to a slow performance!";
  // The average element size is 1.0 and both limits are exclusive: 10.0 and 0.1 pass silently,
  // 10.5 and 0.09 warn.
  for (const auto& row : std::vector<Row>{{10.0, ""}, {10.5, larger}, {0.1, ""}, {0.09, smaller}}) {
    PlateOptions options;
    options.plies = {PlyLayout{0.0, 0, E::DRAPED}};
    options.draping_mesh_size = row.size;
    Plate p = fixtures::make_plate(options);
    // Has to exist before the update, or the messages would not be captured.
    orvo::log::CaptureSink sink;
    csm::modeling_ply::update(p.graph, p.modeling_plies[0]);
    EXPECT_EQ(record(p.graph).average_element_size, 1.0);
    // Tells "no such message" from "the right message", as the comparison in the loop is skipped
    // when nothing matches.
    bool any = false;
    for (const auto& [level, text] : sink.records())
      if (text.rfind("Draping-mesh", 0) == 0) {
        any = true;
        EXPECT_EQ(level, orvo::log::warning);
        EXPECT_EQ(text, row.warning);
      }
    EXPECT_EQ(any, !row.warning.empty()) << row.size;
  }
  PlateOptions options;
  options.plies = {PlyLayout{0.0, 0, E::DRAPED}};
  // A mesh size of 0 asks the update to pick one. Elements of 2 by 1 have an area of 2, and the
  // size chosen is its square root.
  options.draping_mesh_size = 0.0;
  options.dx = 2.0;
  Plate p = fixtures::make_plate(options);
  csm::modeling_ply::update(p.graph, p.modeling_plies[0]);
  EXPECT_NEAR(mp(p.graph, p.modeling_plies[0]).draping_mesh_size(), std::sqrt(2.0), 1e-12);
}

// A draped ply whose set is empty is valid: it gets its production ply, but no draping and no
// analysis ply, and the draping calculation still counts as done.
TEST(ModelingPlyUpdate, DrapedPlyWithoutElementsGetsNoDrapings) {
  PlateOptions options;
  options.plies = {PlyLayout{0.0, 0, E::DRAPED}};
  // Links none of the fixture's sets. An empty one is linked by hand below, because a ply with no
  // set at all is an error.
  options.plies[0].sets = 0;
  Plate p = fixtures::make_plate(options);
  auto& g = p.graph;
  const Vd m = p.modeling_plies[0];
  const Vd empty = orvo::graph::add_vertex(g, boost::make_shared<csm::OrientedSelectionSet>("Empty"), true);
  orvo::graph::add_edge(g, m, empty, edge_base::MODELING_PLY_OSS, false, false);
  csm::modeling_ply::update(g, m);
  const auto plies = csm::modeling_ply::production_plies(g, m);
  ASSERT_EQ(plies.size(), 1u);
  EXPECT_FALSE(csm::graph::get_draping_attached_to_production_ply(g, plies[0]).second);
  EXPECT_TRUE(mp(g, m).draping_calculation_uptodate());
  EXPECT_TRUE(neighbours(g, plies[0], E::ANALYSIS_PLY).empty());
}

// Breaks the link between stages on purpose, to see what a failure in the middle of an update
// leaves behind.
TEST(ModelingPlyUpdate, ProductionPlyWithoutDrapingInTheCalculationStage) {
  PlateOptions options;
  options.plies = {PlyLayout{0.0, 0, E::DRAPED}};
  Plate p = fixtures::make_plate(options);
  auto& g = p.graph;
  // The fixture's fabric has the coefficients (0, 0, 0), which the draping solver refuses.
  g[p.fabric].get_raw<csm::Fabric>()->draping0(1.0);
  const Vd m = p.modeling_plies[0];
  csm::modeling_ply::update(g, m);
  // The first update must succeed, so that the later error can only come from the drapings removed
  // next.
  ASSERT_TRUE(mp(g, m).draping_calculation_uptodate());
  // The drapings go but draping_uptodate is not touched, so the flags still claim that they exist.
  csm::modeling_ply::remove_drapings(g, m);
  mp(g, m).draping_calculation_uptodate(false);
  mp(g, m).production_plies_uptodate(false);
  // Cleared last, so that finding it set after the exception shows that the failing update set it.
  mp(g, m).status_changed(false);
  // Stage 4 runs and finds the draped production ply without its draping.
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::modeling_ply::update(g, m); }), "No draping available!");
  // A stage that throws must not be recorded as done. With its flag still false and the status
  // marked as changed, the failure stays visible.
  EXPECT_FALSE(mp(g, m).draping_calculation_uptodate());
  EXPECT_TRUE(mp(g, m).status_changed());
}

// The function accepts modeling, production and analysis plies. Its last argument scales core
// material only.
TEST(AveragePlyThickness, SumsOverLayersWithTheCoreFactor) {
  PlateOptions options;
  options.core = true;
  options.plies = {PlyLayout{}, PlyLayout{0.0, 2}};
  options.plies[0].layers = 2;
  Plate p = updated_plate(options);
  auto& g = p.graph;
  // Two fabric layers: 2 * 0.2 = 0.4.
  EXPECT_DOUBLE_EQ(csm::thickness::average_ply_thickness(g, p.modeling_plies[0], 1.0), 0.4);
  // The core is 10 thick and counts with the factor 0.5, giving 5.0.
  EXPECT_DOUBLE_EQ(csm::thickness::average_ply_thickness(g, p.modeling_plies[1], 0.5), 5.0);
  // The same factor of 0.5 leaves a fabric's analysis ply at its full 0.2.
  EXPECT_DOUBLE_EQ(csm::thickness::average_ply_thickness(g, analysis_plies_of(g, p.modeling_plies[0])[0], 0.5), 0.2);
  // A production ply with no material attached contributes 0.0 and is not an error, unlike a
  // vertex that is no ply at all.
  const Vd bare = csm::graph::add_new_production_ply(g, false);
  EXPECT_EQ(csm::thickness::average_ply_thickness(g, bare, 1.0), 0.0);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::thickness::average_ply_thickness(g, p.fabric, 1.0); }),
            "average_ply_thickness: No valid ply-vertex specified!");
}

// Each row spoils a valid plate in one way before its first update and expects the exact error
// text.
TEST(ModelingPlyUpdate, FailureTexts) {
  struct Row {
    const char* what;
    std::function<void(Plate&)> spoil;
    std::string text;
  };
  // The rows hold this helper by reference, so it has to outlive them.
  const auto ply = [](Plate& p) -> csm::ModelingPly& { return mp(p.graph, p.modeling_plies[0]); };
  const std::vector<Row> rows = {
      {"no set",
       [](Plate& p) { boost::remove_edge(p.modeling_plies[0], p.oriented_selection_set, p.graph); },
       "Modeling-ply ModelingPly.1 has no oriented-selection-set assigned!"},
      {"two materials",
       [](Plate& p) {
         // A second material edge, even to the same fabric, gives the "no ply-material" text: the
         // look-up accepts exactly one material, and two count as none.
         orvo::graph::add_edge(p.graph, p.modeling_plies[0], p.fabric, edge_base::MODELING_PLY_MATERIAL, false, false);
       },
       "Modeling-ply ModelingPly.1 has no ply-material assigned!"},
      {"geometry without core",
       [&](Plate& p) { ply(p).thickness_definition(E::FROM_GEOMETRY); },
       "Modeling-ply ModelingPly.1 has no core-geometry assigned even though thickness-type is FROM GEOMETRY!"},
      {"table without column",
       [&](Plate& p) { ply(p).thickness_definition(E::FROM_TABLE); },
       "Modeling-ply ModelingPly.1 has no thickness-table assigned even though thickness-type is FROM TABLE!"},
      {"overlapping sets",
       [](Plate& p) {
         // The second set shares elements with the first. An element may belong to only one of a
         // ply's sets, as its orientation would otherwise be ambiguous.
         orvo::graph::add_edge(p.graph, p.modeling_plies[0], p.second_set, edge_base::MODELING_PLY_OSS, false, false);
       },
       "Oriented element-sets linked to the modeling-ply ModelingPly.1 are overlapping!"},
  };
  for (const auto& row : rows) {
    PlateOptions options;
    options.second_set = true;
    // Built anew for each row, so that one row's damage cannot reach the next.
    Plate p = fixtures::make_plate(options);
    row.spoil(p);
    EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::modeling_ply::update(p.graph, p.modeling_plies[0]); }),
              row.text)
        << row.what;
  }
  // A stack-up ply cannot take its thickness from a table.
  PlateOptions options;
  options.second_fabric = true;
  options.stackup = true;
  PlyLayout stacked{0.0, 3};
  stacked.thickness_column = true;
  options.plies = {stacked};
  Plate p = fixtures::make_plate(options);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::modeling_ply::update(p.graph, p.modeling_plies[0]); }),
            "Modeling-ply ModelingPly.1: Thickness from Table can only be used with ply material of type Fabric.");
  // The type of the vertex is checked first, so the plate that just failed can be used again here.
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::modeling_ply::update(p.graph, p.fabric); }),
            "Vertex provided is not a modeling-ply!");
}

// Runs the look-ups on a plate that was never updated; they need only its links.
TEST(ModelingPlyLookUps, CoreGeometryTaperEdgesAndReferenceAngles) {
  PlateOptions options;
  PlyLayout core;
  core.core_geometry = true;
  core.taper_edge = true;
  options.plies = {core};
  Plate p = fixtures::make_plate(options);
  auto& g = p.graph;
  const Vd m = p.modeling_plies[0];
  // The look-up returns the vertex together with a flag telling whether one was found.
  EXPECT_EQ(csm::graph::get_core_geometry_attached_to_modeling_ply(g, m), std::make_pair(p.core_geometry, true));
  EXPECT_EQ(csm::modeling_ply::get_taper_edges(g, m).size(), 1u);
  // A second edge to the very same geometry is already too many: the look-up counts edges, not
  // distinct vertices.
  orvo::graph::add_edge(g, m, p.core_geometry, edge_base::MODELING_PLY_CORE_GEOMETRY, false, false);
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { csm::graph::get_core_geometry_attached_to_modeling_ply(g, m); }),
            "Assertion 'count <=1' failed. Error: More than one core geometry assigned to the modeling ply");
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::modeling_ply::get_taper_edges(g, p.fabric); }),
            "Vertex provided is not a modeling-ply!");

  // Gives each element its own vertex number as angle, so a value stored under the wrong element
  // shows up at once.
  for (auto [it, end] = out_edges(p.oriented_selection_set, g); it != end; ++it)
    if (g[*it].type() == edge_base::OSS_ELEMENT)
      g[*it].get_raw<csm::ElemWiseOssInformation>()->local_element_ref_angle(static_cast<double>(target(*it, g)));
  const auto angles = csm::oriented_selection_set::local_element_ref_angle_map(g, m);
  ASSERT_EQ(angles.size(), p.elements.size());
  for (const Vd el : p.elements) EXPECT_EQ(angles.at(el), static_cast<double>(el));
}

// Samples a core geometry along given lines, with one result per line in the order of the input.
TEST(CadInterface, ThicknessSamplingAlongLines) {
  PlateOptions options;
  PlyLayout core;
  core.core_geometry = true;
  options.plies = {core};
  options.core_geometry_thickness = 3.0;
  Plate p = fixtures::make_plate(options);
  // The first line leaves the plane z = 0 and meets the geometry. The second stays within that
  // plane.
  const std::vector<orvo::straight3D> lines = {{Vector3(0.5, 0.5, 0.0), Vector3(0, 0, 2)},
                                               {Vector3(0.5, 0.5, 0.0), Vector3(1, 0, 0)}};
  // A line without a hit gives 0.0 and keeps its place in the result, so results can be matched to
  // lines by index.
  EXPECT_EQ(csm::cad_interface::thickness_sampling(p.graph, p.core_geometry, lines, true),
            (std::vector<double>{3.0, 0.0}));
  EXPECT_EQ(thrown_text<orvo::runtime_error>(
                [&] { csm::cad_interface::thickness_sampling(p.graph, p.fabric, lines, true); }),
            "cad_interface::thickness_sampling - wrong type of vertex (51).");
}

// The angle is stored on the edge from a set to a shell. Each loop supplies an edge with one
// correct end, so each of the two checks is reached on its own.
TEST(ModelingPlyLookUps, LocalReferenceAngleChecksBothEnds) {
  Plate p = updated_plate(PlateOptions{});
  auto& g = p.graph;
  // Right source, wrong target: these edges lead from the selection set to an element set. The
  // lambda takes its own copy of the iterator, which is a structured binding.
  for (auto [it, end] = out_edges(p.oriented_selection_set, g); it != end; ++it)
    if (g[*it].type() == edge_base::OSS_ELEMENT_SET)
      EXPECT_EQ(thrown_text<orvo::runtime_error>([&, it = it] { csm::oriented_selection_set::local_element_ref_angle(g, *it); }),
                "local_element_ref_angle: Vertex provided is not a of type layered shell!");
  const Vd a = analysis_plies_of(g, p.modeling_plies[0])[0];
  // Right target, wrong source: these edges reach a layered shell but start at an analysis ply.
  for (auto [it, end] = out_edges(a, g); it != end; ++it)
    if (g[*it].type() == edge_base::ELEMENT_ANALYSIS_PLY)
      EXPECT_EQ(thrown_text<orvo::runtime_error>([&, it = it] { csm::oriented_selection_set::local_element_ref_angle(g, *it); }),
                "local_element_ref_angle: Vertex provided is not of type oriented selection set!");
}
