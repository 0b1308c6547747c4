// The parts of the dependency propagation beyond the neighbour tables: graph
// walks, graph-level flags, the modeling ply's production-ply chain, the
// solid model's inactive path, CAD references and the wrong-vertex checks.

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <functional>
#include <string>
#include <vector>

#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tests/propagation/propagation_test_support.hpp"

namespace {

using namespace kest::propagation_test;

// Returns a reference to the flags kept for the graph as a whole, such as global_indices_uptodate
// and offsets_uptodate, so tests both set and read them through it. They belong to no vertex, and
// add_up_to_date does not set them.
auto& record(ModelGraph& g) { return orvo::graph::graph_property_traits<ModelGraph>::get(g); }

void link(ModelGraph& g, Vd u, Vd v, edge_base::id_type type = edge_base::LINK) {
  orvo::graph::add_edge(g, u, v, type, false, false);
}

// With all flags true at the start, a false value after the call under test is either its work or
// one the test cleared itself. Vertices are appended in call order, which matters where a test
// depends on the vertex index.
Vd add_up_to_date(ModelGraph& g, E::id_type type) {
  const Vd vd = fx::add_entity(g, type);
  fx::set_all_flags(g, vd, true);
  return vd;
}

TEST(ReferenceSurfacePropagation, MaterialFieldsClearOnlyOverTheMaterialFieldEdge) {
  for (const bool field_edge : {true, false}) {
    SCOPED_TRACE(field_edge);
    // The same neighbour type is attached over two edge types. Over the material field edge the
    // graph flag is cleared without a warning; over the column edge the flag stays and one warning
    // is logged, so the edge type decides and not the entity.
    fx::Star star = fx::make_star(
        E::REFERENCE_SURFACE,
        {{E::LOOKUP_TABLE3D, field_edge ? edge_base::REFERENCE_SURFACE_MATERIAL_FIELD : edge_base::LOOKUP_TABLE_COLUMN}});
    record(star.graph).material_fields_uptodate = true;
    // The propagation has to find the centre out of date before it looks at its neighbours.
    fx::set_flags(star.graph, star.centre, {"reference_surface_uptodate"}, false);
    orvo::log::CaptureSink sink;
    csm::update_reference_surface_dependencies(star.graph, star.centre);
    EXPECT_EQ(record(star.graph).material_fields_uptodate, !field_edge);
    EXPECT_EQ(warnings(sink).size(), field_edge ? 0u : 1u);
  }
}

TEST(MaterialPropagation, VintoraxMarksEverySensorWhateverTheMaterialsFlags) {
  auto& app = orvo::Application<tamrel::Application>::instance();
  // The application is one instance shared by the whole test program, so its id is saved here and
  // put back straight after the call, before the checks.
  const std::string saved = app.id();
  // Only the exact first id makes the sensor lose its flag; the second merely starts with the same
  // letters and must not match.
  for (const std::string id : {"vintorax", "vintorax2", ""}) {
    SCOPED_TRACE(id);
    ModelGraph g;
    const Vd material = add_up_to_date(g, E::ORTHOTROPIC_MATERIAL);
    // Nothing links this sensor to the material, and the material itself is up to date. If its
    // flag is cleared, that came from a walk over the whole graph and not from neighbours.
    const Vd far_sensor = add_up_to_date(g, E::SENSOR);
    const Vd solution = add_up_to_date(g, E::SOLUTION);
    app.id(id);
    csm::update_orhotropic_material_dependencies(g, material);
    app.id(saved);
    EXPECT_EQ(fx::flags(g, far_sensor).at("sensor_uptodate"), id != "vintorax");
    EXPECT_TRUE(fx::flags(g, solution).at("fem_uptodate"));
    EXPECT_TRUE(fx::flags(g, solution).at("post_uptodate"));
  }
}

TEST(MaterialPropagation, FailureParametersInvalidateOnlyPostProcessingResults) {
  ModelGraph g;
  const Vd material = add_up_to_date(g, E::ORTHOTROPIC_MATERIAL);
  const Vd solution = add_up_to_date(g, E::SOLUTION);
  const Vd solid = add_up_to_date(g, E::SOLID_MODEL);
  // The analysis results (fem_uptodate) survive this flag, while the evaluation of them
  // (post_uptodate) does not. Solid models are hit as well: they lose solids_uptodate but keep
  // export_uptodate.
  fx::set_flags(g, material, {"failure_criteria_parameters_uptodate"}, false);
  csm::update_orhotropic_material_dependencies(g, material);
  EXPECT_TRUE(fx::flags(g, solution).at("fem_uptodate"));
  EXPECT_FALSE(fx::flags(g, solution).at("post_uptodate"));
  EXPECT_FALSE(fx::flags(g, solid).at("solids_uptodate"));
  EXPECT_TRUE(fx::flags(g, solid).at("export_uptodate"));
}

TEST(MaterialPropagation, SensorsAreReachedOnlyThroughTheirFirstAdjacentElementSet) {
  using Op = std::function<void(ModelGraph&, Vd)>;
  // Fabric and stackup share this rule, so both run through the same graph. The lambdas give the
  // two template functions one common signature.
  const std::vector<std::pair<E::id_type, Op>> materials = {
      {E::FABRIC, [](ModelGraph& g, Vd v) { csm::update_fabric_dependencies(g, v); }},
      {E::STACKUP, [](ModelGraph& g, Vd v) { csm::update_stackup_dependencies(g, v); }}};
  for (const auto& [type, op] : materials) {
    SCOPED_TRACE(static_cast<int>(type));
    ModelGraph g;
    // The material is linked to nothing, so the sensors are found by walking the graph, not over
    // the material's edges.
    const Vd material = add_up_to_date(g, type);
    const Vd set = add_up_to_date(g, E::ELEMENT_SET);
    const Vd rosette = add_up_to_date(g, E::ROSETTE);
    const Vd on_set = add_up_to_date(g, E::SENSOR);
    link(g, on_set, set);
    const Vd set_further_down = add_up_to_date(g, E::SENSOR);
    // The order of these two links is the point of the case: the rosette becomes the sensor's
    // first neighbour and the element set the second, and the walk does not look past the first.
    // Swapping the links would have the sensor cleared like on_set.
    link(g, set_further_down, rosette);
    link(g, set_further_down, set);
    fx::set_flags(g, material, {"sensors_uptodate"}, false);
    op(g, material);
    EXPECT_FALSE(fx::flags(g, on_set).at("sensor_uptodate"));
    EXPECT_TRUE(fx::flags(g, set_further_down).at("sensor_uptodate"));
  }
}

TEST(FabricPropagation, PostProcessingFlagMarksOnlyAnalysisPliesOfThatFabric) {
  ModelGraph g;
  const Vd fabric = add_up_to_date(g, E::FABRIC);
  const Vd other_fabric = add_up_to_date(g, E::FABRIC);
  const Vd own_ply = add_up_to_date(g, E::ANALYSIS_PLY);
  const Vd other_ply = add_up_to_date(g, E::ANALYSIS_PLY);
  // Each ply points to its own fabric, so the two plies differ only in the fabric they use; a walk
  // that ignored this edge would clear both.
  link(g, own_ply, fabric, edge_base::ANALYSIS_PLY_FABRIC);
  link(g, other_ply, other_fabric, edge_base::ANALYSIS_PLY_FABRIC);
  fx::set_flags(g, fabric, {"post_uptodate"}, false);
  orvo::log::CaptureSink sink;
  csm::update_fabric_dependencies(g, fabric);
  EXPECT_FALSE(fx::flags(g, own_ply).at("analysis_ply_uptodate"));
  // The flag is cleared without marking the ply's status as changed, so the two must be checked
  // separately.
  EXPECT_FALSE(fx::status_changed(g, own_ply));
  EXPECT_TRUE(fx::flags(g, other_ply).at("analysis_ply_uptodate"));
  EXPECT_TRUE(warnings(sink).empty());  // the neighbour walk needs F, K or S
}

TEST(SolidModelPropagation, InactiveModelClearsItsFourStagesAndGlobalIndicesOnly) {
  ModelGraph g;
  const Vd model = add_up_to_date(g, E::SOLID_MODEL);
  const Vd sensor = add_up_to_date(g, E::SENSOR);
  // The sensor is a direct neighbour of the model and still keeps its flags, because the inactive
  // path does not go through the neighbours.
  link(g, model, sensor);
  const Vd solution = add_up_to_date(g, E::SOLUTION);
  const Vd plot = add_up_to_date(g, E::THICKNESS_DATA);
  // This model has a greater vertex index, which would cost it its numbering flag if an active
  // model changed. The inactive path must leave it alone.
  const Vd later = add_up_to_date(g, E::SOLID_MODEL);
  g[model].get_raw<csm::solid_model::SolidModelBase>()->active(false);
  // All flags are set again after switching the model off, so the false values below can come only
  // from the update.
  fx::set_all_flags(g, model, true);
  // Unlike the flags of other vertices, this graph-level flag is cleared even for an inactive
  // model.
  record(g).global_indices_uptodate = true;
  csm::solid_model::update_dependencies(g, model);
  for (const auto& [name, value] : fx::flags(g, model)) EXPECT_FALSE(value) << name;
  EXPECT_FALSE(record(g).global_indices_uptodate);
  for (const Vd untouched : {sensor, solution, plot, later})
    for (const auto& [name, value] : fx::flags(g, untouched)) EXPECT_TRUE(value) << name;
}

TEST(SolidModelPropagation, NumberingClearsOnlyOnModelsOfGreaterVertexIndex) {
  ModelGraph g;
  // Three models are added one after the other so that the changed one has a neighbour in index on
  // each side. A change in its elements leaves the first one's numbering valid and clears that of
  // the third.
  const Vd before = add_up_to_date(g, E::SOLID_MODEL);
  const Vd changed = add_up_to_date(g, E::SOLID_MODEL);
  const Vd after = add_up_to_date(g, E::SOLID_MODEL);
  const Vd solution = add_up_to_date(g, E::SOLUTION);
  record(g).global_indices_uptodate = true;
  fx::set_flags(g, changed, {"elements_uptodate"}, false);
  csm::solid_model::update_dependencies(g, changed);
  EXPECT_TRUE(fx::flags(g, before).at("numbering_uptodate"));
  EXPECT_FALSE(fx::flags(g, after).at("numbering_uptodate"));
  // The later model only has to be numbered again; its solids stay valid.
  EXPECT_TRUE(fx::flags(g, after).at("solids_uptodate"));
  EXPECT_FALSE(fx::flags(g, solution).at("fem_uptodate"));
  EXPECT_FALSE(record(g).global_indices_uptodate);

  // Only the export flag out of date: nothing happens.
  fx::set_all_flags(g, changed, true);
  // The first half cleared this model's numbering flag, so it is restored here; otherwise the last
  // checks would fail whatever the second call does.
  fx::set_all_flags(g, after, true);
  record(g).global_indices_uptodate = true;
  // An outdated export touches neither elements nor numbers, so later models and the global
  // indices keep their state.
  fx::set_flags(g, changed, {"export_uptodate"}, false);
  csm::solid_model::update_dependencies(g, changed);
  EXPECT_TRUE(fx::flags(g, after).at("numbering_uptodate"));
  EXPECT_TRUE(record(g).global_indices_uptodate);
}

TEST(ElementSetPropagation, ClearsOffsetsCutsPointsAndSolidsTakingAllSets) {
  ModelGraph g;
  const Vd set = add_up_to_date(g, E::ELEMENT_SET);
  // None of these vertices is linked to the element set: cuts, points and solid models are found
  // by type across the graph.
  const Vd cut = add_up_to_date(g, E::SECTION_CUT);
  const Vd point = add_up_to_date(g, E::SAMPLING_POINT);
  const Vd all_sets = add_up_to_date(g, E::SOLID_MODEL);
  const Vd own_sets = add_up_to_date(g, E::SOLID_MODEL);
  // This model takes only the sets assigned to it, and this set is not linked to it, so its solids
  // stay valid. The other model keeps the default and is cleared. The flags are set again
  // afterwards so that the setter cannot influence the result.
  g[own_sets].get_raw<csm::solid_model::SolidModelBase>()->transfer_all_sets(false);
  fx::set_all_flags(g, own_sets, true);
  record(g).offsets_uptodate = true;
  // First call with the set up to date: the graph's offsets flag must survive, which shows that
  // the set's own flags guard the whole propagation.
  csm::update_element_set_dependencies(g, set);
  EXPECT_TRUE(record(g).offsets_uptodate);  // up to date: nothing

  fx::set_flags(g, set, {"element_set_uptodate"}, false);
  csm::update_element_set_dependencies(g, set);
  EXPECT_FALSE(record(g).offsets_uptodate);
  EXPECT_FALSE(fx::flags(g, cut).at("section_cut_uptodate"));
  EXPECT_FALSE(fx::flags(g, point).at("sampling_point_uptodate"));
  EXPECT_FALSE(fx::flags(g, all_sets).at("solids_uptodate"));
  EXPECT_TRUE(fx::flags(g, own_sets).at("solids_uptodate"));
}

TEST(EdgeSetPropagation, SolidModelsTakingAllSetsLoseTheirSolids) {
  ModelGraph g;
  const Vd set = add_up_to_date(g, E::EDGE_SET);
  // No edge joins the solid model to the edge set; as with element sets, its default of taking all
  // sets is enough for it to be cleared.
  const Vd solid = add_up_to_date(g, E::SOLID_MODEL);
  fx::set_flags(g, set, {"edge_set_uptodate"}, false);
  csm::update_edge_set_dependencies(g, set);
  EXPECT_FALSE(fx::flags(g, solid).at("solids_uptodate"));
}

TEST(ModelingPlyPropagation, UpToDatePlyStillMarksSensorsAndButtJointsDirectAndThroughItsGroup) {
  ModelGraph g;
  // The ply keeps all its flags true throughout. Sensors and joints are marked even so, whereas
  // production plies and the global indices are touched only once the ply is out of date.
  const Vd ply = add_up_to_date(g, E::MODELING_PLY);
  const Vd pp = add_up_to_date(g, E::PRODUCTION_PLY);
  link(g, ply, pp, edge_base::MODELING_PLY_PRODUCTION_PLY);
  const Vd sensor = add_up_to_date(g, E::SENSOR);
  link(g, ply, sensor);
  const Vd direct = add_up_to_date(g, E::BUTT_JOINT_SEQUENCE);
  // Joint edges run from the joint to the ply or group, so the ply has to find its joints from the
  // far end of the edge.
  orvo::graph::add_edge(g, direct, ply, new csm::ButtJointEdgeProperty(), false, false);
  const Vd group = add_up_to_date(g, E::MODELING_GROUP);
  link(g, group, ply, edge_base::MODELING_GROUP_SEQUENCE);
  const Vd through_group = add_up_to_date(g, E::BUTT_JOINT_SEQUENCE);
  // This joint has no edge to the ply itself; it is reached from ply to group and from group to
  // joint.
  orvo::graph::add_edge(g, through_group, group, new csm::ButtJointEdgeProperty(), false, false);
  record(g).global_indices_uptodate = true;

  csm::update_modeling_ply_dependencies(g, ply);
  EXPECT_FALSE(fx::flags(g, sensor).at("sensor_uptodate"));
  EXPECT_FALSE(fx::flags(g, direct).at("butt_joint_sequence_uptodate"));
  EXPECT_FALSE(fx::flags(g, through_group).at("butt_joint_sequence_uptodate"));
  EXPECT_TRUE(record(g).global_indices_uptodate);
  // The production ply is a direct neighbour, yet none of its flags may change while the ply is up
  // to date.
  for (const auto& [name, value] : fx::flags(g, pp)) EXPECT_TRUE(value) << name;
}

TEST(ModelingPlyPropagation, ChangedPlyReachesAnalysisPliesAndDrapingsThroughItsProductionPlies) {
  ModelGraph g;
  const Vd ply = add_up_to_date(g, E::MODELING_PLY);
  const Vd pp = add_up_to_date(g, E::PRODUCTION_PLY);
  // The chain runs from ply to production ply, and from there to both analysis ply and draping.
  // Neither of the last two is linked to the modeling ply, so the propagation has to go through
  // the production ply to reach them.
  link(g, ply, pp, edge_base::MODELING_PLY_PRODUCTION_PLY);
  const Vd ap = add_up_to_date(g, E::ANALYSIS_PLY);
  link(g, pp, ap, edge_base::PRODUCTION_PLY_ANALYSIS_PLY);
  const Vd draping = add_up_to_date(g, E::DRAPING);
  link(g, pp, draping, edge_base::PRODUCTION_PLY_DRAPING);
  // A production ply already out of draping passes that on, whatever the ply's flags.
  fx::set_flags(g, pp, {"draping_uptodate"}, false);
  // Only the ply's position is out of date at first. The update turns this into an outdated ply
  // and passes it down to the production ply and the analysis ply.
  fx::set_flags(g, ply, {"sequence_number_uptodate"}, false);
  record(g).global_indices_uptodate = true;

  csm::update_modeling_ply_dependencies(g, ply);
  EXPECT_FALSE(fx::flags(g, ply).at("modeling_ply_uptodate"));  // moved: out of date itself
  EXPECT_FALSE(fx::flags(g, pp).at("production_ply_uptodate"));
  EXPECT_FALSE(record(g).global_indices_uptodate);
  EXPECT_FALSE(fx::flags(g, ap).at("analysis_ply_uptodate"));
  // This comes from the production ply's own draping flag, cleared above, and not from the moved
  // ply.
  EXPECT_FALSE(fx::flags(g, ap).at("draping_uptodate"));
  EXPECT_TRUE(fx::flags(g, ap).at("sensors_uptodate"));
  EXPECT_FALSE(fx::flags(g, draping).at("draping_uptodate"));
}

TEST(ModelingPlyPropagation, PlyWithoutProductionPliesNeverClearsGlobalIndices) {
  ModelGraph g;
  const Vd ply = add_up_to_date(g, E::MODELING_PLY);
  // The ply is out of date, as in the test before, but the global indices are cleared on the way
  // through production plies, and there are none here.
  fx::set_flags(g, ply, {"modeling_ply_uptodate"}, false);
  record(g).global_indices_uptodate = true;
  csm::update_modeling_ply_dependencies(g, ply);
  EXPECT_TRUE(record(g).global_indices_uptodate);
}

TEST(InterfaceLayerPropagation, MovedLayerIsOutOfDateItself) {
  ModelGraph g;
  const Vd layer = add_up_to_date(g, E::INTERFACE_LAYER);
  // An up-to-date layer passes through unchanged; this first call is the counterpart to the second
  // one, where the outdated sequence number makes the layer clear its own flag.
  csm::update_interface_dependencies(g, layer);
  EXPECT_TRUE(fx::flags(g, layer).at("interface_layer_uptodate"));
  fx::set_flags(g, layer, {"sequence_number_uptodate"}, false);
  csm::update_interface_dependencies(g, layer);
  EXPECT_FALSE(fx::flags(g, layer).at("interface_layer_uptodate"));
}

TEST(FailureCriterionPropagation, UserDefinedDataOfEverySolution) {
  ModelGraph g;
  const Vd criterion = add_up_to_date(g, E::FAILURE_CRITERION);
  const Vd solution = add_up_to_date(g, E::SOLUTION);
  const Vd user = add_up_to_date(g, E::USER_DEFINED_DATA);
  // The criterion has no edge to the solution. The update visits the solutions and goes over their
  // SOLUTION_SET edges, where it picks out user defined data; the thickness plot hangs on the same
  // kind of edge and must be skipped.
  link(g, solution, user, edge_base::SOLUTION_SET);
  const Vd thickness = add_up_to_date(g, E::THICKNESS_DATA);
  link(g, solution, thickness, edge_base::SOLUTION_SET);
  fx::set_flags(g, criterion, {"failure_criterion_uptodate"}, false);
  csm::update_failure_criterion_dependencies(g, criterion);
  EXPECT_FALSE(fx::flags(g, user).at("plot_uptodate"));
  EXPECT_TRUE(fx::flags(g, thickness).at("plot_uptodate"));
}

TEST(AnalysisPlyInvalidation, PlotsAndSolutionsOnlyWhenSomeAnalysisPlyChanged) {
  for (const bool changed : {false, true}) {
    SCOPED_TRACE(changed);
    ModelGraph g;
    const Vd plot = add_up_to_date(g, E::FAILURE_DATA);
    const Vd solution = add_up_to_date(g, E::SOLUTION);
    const Vd ap = add_up_to_date(g, E::ANALYSIS_PLY);
    // One outdated analysis ply anywhere in the graph is enough: it is linked to neither the plot
    // nor the solution. Without it, the call must leave both alone.
    if (changed) fx::set_flags(g, ap, {"analysis_ply_uptodate"}, false);
    csm::model::invalidate_after_analysis_ply_changes(g);
    EXPECT_EQ(fx::flags(g, plot).at("plot_uptodate"), !changed);
    EXPECT_EQ(fx::flags(g, solution).at("fem_uptodate"), !changed);
    // Holds in both passes: a changed analysis ply costs the solution fem_uptodate but not
    // post_uptodate.
    EXPECT_TRUE(fx::flags(g, solution).at("post_uptodate"));
  }
}

/// A CAD geometry with a shape tree, a reference linked to a face of it, a
/// reference naming it by path, one naming another geometry, each but the
/// last with its virtual geometry.
struct CadModel {
  ModelGraph g;
  // Each reference has a matching virtual geometry: vg_shape belongs to by_shape, vg_path to
  // by_path and vg_elsewhere to elsewhere. Tests compare them in pairs.
  Vd geometry, other, compound, face, by_shape, by_path, elsewhere, vg_shape, vg_path, vg_elsewhere;
  CadModel() {
    geometry = add_up_to_date(g, E::CAD_GEOMETRY);
    g[geometry].get_raw<csm::CADGeometry>()->id("Bracket");
    other = add_up_to_date(g, E::CAD_GEOMETRY);
    g[other].get_raw<csm::CADGeometry>()->id("Rib");
    compound = add_up_to_date(g, E::CAD_COMPOUND);
    link(g, geometry, compound);
    face = add_up_to_date(g, E::CAD_FACE);
    link(g, compound, face);
    by_shape = add_up_to_date(g, E::CAD_REFERENCE);
    // The face lies two levels below the geometry, so finding the geometry from here means
    // climbing from face to compound to geometry.
    link(g, by_shape, face);
    by_path = add_up_to_date(g, E::CAD_REFERENCE);
    // No edge leads from this reference into the shape tree. Its geometry is found by comparing
    // the text before the first slash, "Bracket", with the geometry ids.
    g[by_path].get_raw<csm::CADReference>()->path("Bracket/Solid.1/Face.2");
    elsewhere = add_up_to_date(g, E::CAD_REFERENCE);
    g[elsewhere].get_raw<csm::CADReference>()->path("Rib/Face.1");
    vg_shape = add_up_to_date(g, E::VIRTUAL_GEOMETRY);
    link(g, vg_shape, by_shape, edge_base::VIRTUAL_GEOMETRY_CAD_REFERENCE);
    vg_path = add_up_to_date(g, E::VIRTUAL_GEOMETRY);
    link(g, vg_path, by_path, edge_base::VIRTUAL_GEOMETRY_CAD_REFERENCE);
    // This pair depends on the other geometry, so it can show that a change to the first one does
    // not spill over.
    vg_elsewhere = add_up_to_date(g, E::VIRTUAL_GEOMETRY);
    link(g, vg_elsewhere, elsewhere, edge_base::VIRTUAL_GEOMETRY_CAD_REFERENCE);
  }
};

TEST(CadReference, GeometryThroughTheLinkedShapeOrThePathsFirstElement) {
  CadModel m;
  EXPECT_EQ(csm::cad_reference::cad_geometry_vd(m.g, m.by_shape), m.geometry);
  EXPECT_EQ(csm::cad_reference::cad_geometry_vd(m.g, m.by_path), m.geometry);
  EXPECT_EQ(csm::cad_reference::cad_geometry_vd(m.g, m.elsewhere), m.other);
  m.g[m.elsewhere].get_raw<csm::CADReference>()->path("Spar/Face.1");
  // A path that names no known geometry gives the null vertex and no exception; raising is kept
  // for vertices of the wrong type.
  EXPECT_EQ(csm::cad_reference::cad_geometry_vd(m.g, m.elsewhere), csm::null_vertex);
  EXPECT_EQ(thrown_text([&] { csm::cad_reference::cad_geometry_vd(m.g, m.face); }),
            "Assertion 'graph_[cad_ref_vd_].template is<CADReference>()' failed. cad_reference::cad_geometry_vd: "
            "Vertex (type: 1204) is not of type CADReference");
}

TEST(CadReference, SyntheticShapeIsTheOneAdjacentVirtualGeometry) {
  CadModel m;
  EXPECT_EQ(csm::cad_reference::get_synthetic_shape(m.g, m.by_path), m.vg_path);
  // A new reference without any virtual geometry, for the lower bound: the look-up wants exactly
  // one.
  const Vd lone = add_up_to_date(m.g, E::CAD_REFERENCE);
  EXPECT_EQ(thrown_text([&] { csm::cad_reference::get_synthetic_shape(m.g, lone); }),
            "virtual_geometry: CADReference object " + m.g[lone].get_raw<csm::CADReference>()->id() +
                " is not linked to a VirtualGeometry.");
  // vg_shape now serves two references, which is no error in itself; by_path, however, now has two
  // virtual geometries, and the look-up refuses to pick one.
  link(m.g, m.vg_shape, m.by_path);
  EXPECT_EQ(thrown_text([&] { csm::cad_reference::get_synthetic_shape(m.g, m.by_path); }),
            "virtual_geometry: CADReference object " + m.g[m.by_path].get_raw<csm::CADReference>()->id() +
                " is linked to more than one VirtualGeometry.");
  EXPECT_EQ(thrown_text([&] { csm::cad_reference::get_synthetic_shape(m.g, m.geometry); }),
            "Assertion 'graph_[cad_ref_vd_].template is<CADReference>()' failed. virtual_geometry: Vertex (type: 901) "
            "is not of type CADReference");
  EXPECT_EQ(thrown_text([&] { csm::cad_reference::update_design_link_dependencies(m.g, m.geometry); }),
            "Assertion 'graph_[cad_ref_vd_].template is<CADReference>()' failed. update_design_link_dependencies: "
            "Vertex (type: 901) is not of type CADReference");
  // by_path still has two virtual geometries here, which stops the look-up above but not this
  // update.
  EXPECT_NO_THROW(csm::cad_reference::update_design_link_dependencies(m.g, m.by_path));
}

TEST(CadGeometryPropagation, ReferencesIntoTheGeometryAndTheirVirtualGeometries) {
  CadModel m;
  fx::set_flags(m.g, m.geometry, {"cad_geometry_uptodate"}, false);
  csm::update_cad_geometry_dependencies(m.g, m.geometry);
  // The compound is a direct neighbour of the geometry and is cleared as such. The face below it
  // is not, although by_shape, which hangs on that face, is cleared through the geometry look-up.
  EXPECT_FALSE(fx::flags(m.g, m.compound).at("cad_uptodate"));
  EXPECT_TRUE(fx::flags(m.g, m.face).at("cad_uptodate"));  // not a neighbour
  for (const Vd v : {m.by_shape, m.by_path}) EXPECT_FALSE(fx::flags(m.g, v).at("cad_reference_uptodate"));
  for (const Vd v : {m.vg_shape, m.vg_path}) EXPECT_FALSE(fx::flags(m.g, v).at("virtual_geometry_uptodate"));
  EXPECT_TRUE(fx::flags(m.g, m.elsewhere).at("cad_reference_uptodate"));
  EXPECT_TRUE(fx::flags(m.g, m.vg_elsewhere).at("virtual_geometry_uptodate"));
}

TEST(CadGeometryPropagation, AReferenceWithoutVirtualGeometryFailsWithEarlierFlagsCleared) {
  CadModel m;
  // Leaves by_path without a virtual geometry, so the walk fails in the middle: by_shape was added
  // earlier and is handled before it.
  boost::remove_edge(m.vg_path, m.by_path, m.g);
  fx::set_flags(m.g, m.geometry, {"cad_geometry_uptodate"}, false);
  EXPECT_EQ(thrown_text([&] { csm::update_cad_geometry_dependencies(m.g, m.geometry); }),
            "virtual_geometry: CADReference object " + m.g[m.by_path].get_raw<csm::CADReference>()->id() +
                " is not linked to a VirtualGeometry.");
  EXPECT_FALSE(fx::flags(m.g, m.compound).at("cad_uptodate"));
  EXPECT_FALSE(fx::flags(m.g, m.vg_shape).at("virtual_geometry_uptodate"));
  // The reference's own flag is cleared before its virtual geometry is looked up. Nothing is
  // rolled back on failure, so a caller that catches the exception finds a partly invalidated
  // graph.
  EXPECT_FALSE(fx::flags(m.g, m.by_path).at("cad_reference_uptodate"));
}

TEST(PropagationChecks, WrongVertexRaisesAndChangesNothing) {
  using Op = void (*)(ModelGraph&, std::uint64_t);
  struct Row {
    // A plain function pointer is enough, because the table holds instantiated templates and a
    // lambda that captures nothing.
    Op op;
    std::string expression, text;
  };
  // Builds both halves of the expected message from two names: "update_fabric_dependencies" with
  // "Fabric" gives the expression "graph_[vd_].template is<Fabric>()" and the text
  // "update_fabric_dependencies: Vertex is not of type Fabric.".
  const auto row = [](Op op, const std::string& operation, const std::string& type) {
    return Row{op, "graph_[vd_].template is<" + type + ">()", operation + ": Vertex is not of type " + type + "."};
  };
  // Most rows follow the pattern of the helper. The last two are spelled out because their
  // messages name another variable or word the text differently, and set_ply_nr also takes a ply
  // number, which its lambda fills in. A new propagation function with a type check belongs in
  // this list.
  const std::vector<Row> rows = {
      row(csm::update_reference_surface_dependencies<ModelGraph>, "update_reference_surface_dependencies", "ReferenceSurface"),
      row(csm::update_orhotropic_material_dependencies<ModelGraph>, "update_orhotropic_material_dependencies", "OrthotropicMaterial"),
      row(csm::update_fabric_dependencies<ModelGraph>, "update_fabric_dependencies", "Fabric"),
      row(csm::update_stackup_dependencies<ModelGraph>, "update_stackup_dependencies", "Stackup"),
      row(csm::update_sub_laminate_dependencies<ModelGraph>, "update_sub_laminate_dependencies", "SubLaminate"),
      row(csm::update_element_set_dependencies<ModelGraph>, "update_element_set_dependencies", "ElementSet"),
      row(csm::update_edge_set_dependencies<ModelGraph>, "update_edge_set_dependencies", "EdgeSet"),
      row(csm::update_cad_geometry_dependencies<ModelGraph>, "update_cad_geometry_dependencies", "CADGeometry"),
      row(csm::update_synthetic_shape_dependencies<ModelGraph>, "update_synthetic_shape_dependencies", "VirtualGeometry"),
      row(csm::update_cad_compound_dependencies<ModelGraph>, "update_cad_compound_dependencies", "CADCompound"),
      row(csm::update_cad_solid_dependencies<ModelGraph>, "update_cad_solid_dependencies", "CADSolid"),
      row(csm::update_cad_shell_dependencies<ModelGraph>, "update_cad_shell_dependencies", "CADShell"),
      row(csm::update_cad_face_dependencies<ModelGraph>, "update_cad_face_dependencies", "CADFace"),
      row(csm::update_cad_wire_dependencies<ModelGraph>, "update_cad_wire_dependencies", "CADWire"),
      row(csm::update_cad_edge_dependencies<ModelGraph>, "update_cad_edge_dependencies", "CADEdge"),
      row(csm::update_cad_vertex_dependencies<ModelGraph>, "update_cad_vertex_dependencies", "CADVertex"),
      row(csm::update_rosette_dependencies<ModelGraph>, "update_rosette_dependencies", "Rosette"),
      row(csm::update_rule_dependencies<ModelGraph>, "update_rule_dependencies", "ElementSelectionRule"),
      row(csm::update_modeling_ply_dependencies<ModelGraph>, "update_modeling_ply_dependencies", "ModelingPly"),
      row(csm::update_interface_dependencies<ModelGraph>, "update_interface_dependencies", "InterfaceLayer"),
      row(csm::update_section_cut_dependencies<ModelGraph>, "update_section_cut_dependencies", "SectionCut"),
      row(csm::delete_sensor<ModelGraph>, "delete_sensor", "Sensor"),
      row(csm::update_analysis_mesh_dependencies<ModelGraph>, "update_analysis_mesh_dependencies", "AnalysisMesh"),
      row(csm::update_failure_criterion_dependencies<ModelGraph>, "update_failure_criterion_dependencies", "FailureCriterion"),
      row(csm::envelope_solution::update_dependencies<ModelGraph>, "envelope_solution::update_dependencies", "EnvelopeSolution"),
      {csm::solid_model::update_dependencies<ModelGraph>, "graph_[sm_vd_].template is<SolidModel>()",
       "solid_model update_dependencies: Vertex is not of type SolidModel."},
      {[](ModelGraph& g, std::uint64_t v) { csm::sequence_entity::set_ply_nr(g, v, 3); },
       "graph_[vd_].template is<SequenceEntity>()", "set_ply_nr: Vertex is not of type SequenceEntity."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    // A sampling point is none of the types above; its neighbours would be
    // cleared by every table if it were read as one of them.
    fx::Star star = fx::make_star(E::SAMPLING_POINT, {{E::MODELING_PLY}, {E::SENSOR}, {E::THICKNESS_DATA}, {E::SOLID_MODEL}});
    // The whole message is compared, so renaming a checked variable or type in the propagation
    // code also means changing this table.
    EXPECT_EQ(thrown_text([&] { r.op(star.graph, star.centre); }),
              "Assertion '" + r.expression + "' failed. " + r.text);
    // The check has to come before any change: centre and all four leaves must keep their flags
    // and show no changed status. The star is built anew for each row, so one row cannot hide the
    // effect of another.
    for (const Vd v : {star.centre, star.leaves[0], star.leaves[1], star.leaves[2], star.leaves[3]}) {
      for (const auto& [name, value] : fx::flags(star.graph, v)) EXPECT_TRUE(value) << name;
      EXPECT_FALSE(fx::status_changed(star.graph, v));
    }
  }
}

}  // namespace
