// Volumes, weights and laminate thickness of elements on the shared models,
// the new-entity helpers and the ply form of the node's elements.

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <cmath>

#include "tests/fixtures/model_builders.hpp"
#include "tests/mesh/mesh_test_support.hpp"
#include "vexa/cpp/kest/vexa/laminate_instances.hpp"

namespace {

using namespace mesh_test;
namespace csm = tamrel::csm;
namespace layered_element = csm::layered_element;

constexpr double tol = 1e-12;

Plate two_ply_plate(bool density = true) {
  PlateOptions options;
  options.second_fabric = true;
  options.density = density;
  options.plies = {{0.0, 0}, {90.0, 1}};
  options.derived_plies = true;
  return make_plate(options);
}

TEST(LaminateThickness, SumsThePlyEdges) {
  const Plate plate = two_ply_plate();
  EXPECT_NEAR(layered_element::thickness(plate.graph, plate.element(1, 0)), 0.5, tol);
  // Without derived plies the elements have no ply edges to sum, so the thickness is exactly 0 and
  // not an error.
  const Plate bare = make_plate();
  EXPECT_EQ(layered_element::thickness(bare.graph, bare.element(0, 0)), 0.0);
}

TEST(LaminateThickness, CorePlyCountsInFullAndFactorsApply) {
  PlateOptions options;
  options.core = true;
  // The outer plies give 0.2 each and the core 10, so 10.4 in total.
  options.plies = {{0.0, 0}, {0.0, 2}, {0.0, 0}};
  options.derived_plies = true;
  Plate plate = make_plate(options);
  auto& g = plate.graph;
  const Vd el = plate.element(0, 0);
  EXPECT_NEAR(layered_element::thickness(g, el), 10.4, 1e-12);
  const auto properties = layered_element::ply_properties(g, el);
  // The factor is changed through the shared property object and so reaches the graph: the first
  // ply falls from 0.2 to 0.1 and the sum to 10.3.
  properties[0]->thickness_factor(0.5);
  EXPECT_NEAR(layered_element::thickness(g, el), 10.3, 1e-12);
}

// The graph is undirected: the ply edge gives the same thickness from
// either end, and the core factor finds the core ply from either end.
TEST(ApThickness, EdgeFormTakesTheAnalysisPlyEndFromEitherSide) {
  PlateOptions options;
  options.core = true;
  options.plies = {{0.0, 2}};
  options.derived_plies = true;
  const Plate plate = make_plate(options);
  const auto& g = plate.graph;
  const Vd core_ply = plate.analysis_plies[0];
  // From the ply the edge's target is an element, and from the element below it is the ply. The
  // function has to test both ends for the analysis ply; taking the target alone would fail in one
  // of the loops. The core is 10 thick, and the core factor of 0.5 gives 5.
  for (auto [it, end] = out_edges(core_ply, g); it != end; ++it) {
    if (g[*it].type() != edge_base::ELEMENT_ANALYSIS_PLY) continue;
    EXPECT_NEAR(csm::thickness::ap_thickness(g, *it, 0.5), 5.0, tol);
  }
  for (auto [it, end] = out_edges(plate.element(1, 1), g); it != end; ++it) {
    if (g[*it].type() != edge_base::ELEMENT_ANALYSIS_PLY) continue;
    EXPECT_NEAR(csm::thickness::ap_thickness(g, *it, 0.5), 5.0, tol);
  }
  // Looks for one edge that is not a ply edge and stops after it, since a single edge of another
  // type is enough to reach the error.
  for (auto [it, end] = out_edges(plate.element(1, 1), g); it != end; ++it) {
    if (g[*it].type() == edge_base::ELEMENT_ANALYSIS_PLY) continue;
    const auto edge = *it;  // clang 14 refuses to capture a structured binding
    EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::thickness::ap_thickness(g, edge, 1.0); }),
              "ap_thickness: Unknown ed type!");
    break;
  }
}

TEST(LaminateVolume, ShellsSumTheirPliesSolidsTheirShape) {
  Plate plate = two_ply_plate();
  auto& g = plate.graph;
  EXPECT_NEAR(layered_element::volume(g, plate.element(0, 1)), 0.5, tol);
  // With a unit cell area the volume goes from 0.2 + 0.3 to 0.2 + 0.3 * 0.5 = 0.35.
  layered_element::ply_properties(g, plate.element(0, 1))[1]->thickness_factor(0.5);
  EXPECT_NEAR(layered_element::volume(g, plate.element(0, 1)), 0.35, tol);

  const SolidStack stack = make_solid_stack();
  EXPECT_NEAR(layered_element::volume(stack.graph, stack.solids[1]), 1.0, tol);
  EXPECT_NEAR(layered_element::volume(stack.graph, stack.polyhedron), 1.0, tol);
  // A solver element is homogeneous and not layered, so this function refuses it and names its
  // type.
  EXPECT_EQ(thrown_text<orvo::runtime_error>(
                [&] { layered_element::volume(stack.graph, stack.solver_elements[0]); }),
            "element volume: Vertex is not of type layered element. Type is Prism6N");
}

TEST(PlyVolume, PropertyFormCountsThicknessTimesFactor) {
  Plate plate = two_ply_plate();
  auto& g = plate.graph;
  const Vd el = plate.element(0, 0);
  auto properties = layered_element::ply_properties(g, el);
  properties[1]->thickness_factor(0.5);
  const auto nodes = csm::element::node_pointers(g, el);
  const auto shell = g[el].get<csm::LayeredShell>();
  // The second ply is 0.3 thick with factor 0.5 on unit area, hence 0.15.
  EXPECT_NEAR(shell->ply_volume(nodes, properties, 1), 0.15, tol);

  const SolidStack stack = make_solid_stack();
  const auto& sg = stack.graph;
  const Vd hexa = stack.solids[0];
  const auto solid = sg[hexa].get<csm::LayeredNumIntElement>();
  // Two plies of 1 and 3 split the slab a quarter up.
  const csm::PlyProperties two = {
      boost::make_shared<csm::ElemWisePlyProperty>(0.0, 0.0, 90.0, 1.0, 1.0, true, 0),
      boost::make_shared<csm::ElemWisePlyProperty>(0.0, 0.0, 90.0, 6.0, 0.5, true, 1)};
  const auto hexa_nodes = csm::element::node_pointers(sg, hexa);
  EXPECT_NEAR(solid->ply_volume(hexa_nodes, two, 0), 0.125, tol);
  // The slab reaches from z = 0 to 0.5 and is split at 0.125. The centres are halfway through each
  // part, at 0.0625 and at (0.125 + 0.5) / 2 = 0.3125.
  EXPECT_NEAR(solid->ply_cog(hexa_nodes, two, 0)[2], 0.0625, tol);
  EXPECT_NEAR(solid->ply_cog(hexa_nodes, two, 1)[2], 0.3125, tol);
}

TEST(Weight, PlyDensitiesTimesPlyVolumes) {
  const Plate plate = two_ply_plate();
  const double rho = 1.58e-9;
  // The weight is about 7.9e-10, so the general tolerance of 1e-12 would hide an error of a tenth
  // of a percent. The weight checks use 1e-20 instead.
  EXPECT_NEAR(layered_element::weight(plate.graph, plate.element(1, 1)), rho * 0.5, 1e-20);
  const Plate light = two_ply_plate(false);
  // A missing density spreads as NaN and is not treated as zero. NaN equals nothing, itself
  // included, so it has to be tested with isnan.
  EXPECT_TRUE(std::isnan(layered_element::weight(light.graph, light.element(1, 1))));

  const SolidStack stack = make_solid_stack();
  EXPECT_NEAR(csm::element::weight(stack.graph, stack.solver_elements[0]), 0.5 * rho, 1e-20);
  EXPECT_NEAR(layered_element::weight(stack.graph, stack.polyhedron), rho, 1e-20);
}

TEST(Weight, RefusesWhatItCannotWeigh) {
  SolidStack stack = make_solid_stack();
  auto& g = stack.graph;
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::element::weight(g, stack.shells[0]); }),
            "element weight without plies: Vertex is not a solid element. Type is LayeredShell4N");
  // The corners are given as raw vertex descriptors, so this relies on the fixture having added
  // its nodes before other vertices. The element has no material yet, and the first check needs it
  // that way.
  const Vd bare = add_element(g, E::TETRA4N, 99, {0, 1, 3, 6});
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { csm::element::weight(g, bare); }),
            "Assertion 'found' failed. element::weight - Homogeneous element has no material!");
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { layered_element::weight(g, stack.material); }),
            "Assertion 'graph_[el_vd_].template is<LayeredElement>()' failed. weight: Vertex is not a "
            "layered element.");
  // A material without density weighs NaN.
  const Vd light = orvo::graph::add_vertex(g, boost::make_shared<csm::OrthotropicMaterial>("Light"), true);
  csm::element::set_material(g, bare, light);
  EXPECT_TRUE(std::isnan(csm::element::weight(g, bare)));
}

TEST(SetMaterial, RefusesAVertexThatIsNoMaterial) {
  SolidStack stack = make_solid_stack();
  auto& g = stack.graph;
  EXPECT_EQ(thrown_text<orvo::assertion_error>(
                [&] { csm::element::set_material(g, stack.solver_elements[0], stack.plies[0]); }),
            "Assertion 'graph_[mat_vd_].template is<OrthotropicMaterial>()' failed. "
            "element::set_material - vertex is not a Material.");
  // The material set by the fixture is still linked, so the refused call left the graph as it was.
  EXPECT_EQ(csm::element::get_material(g, stack.solver_elements[0]), std::make_pair(stack.material, true));
}

TEST(ElementsFromNode, AnalysisPlyFormKeepsTheShellsThatCarryIt) {
  Plate plate = two_ply_plate();
  auto& g = plate.graph;
  const Vd centre = plate.node(1, 1);
  const Vd ply = plate.analysis_plies[1];
  EXPECT_EQ(csm::mesh_utils::elements_from_node(g, centre, ply).size(), 4u);
  // Only the link between this element and the ply goes; the element keeps its nodes and still
  // touches the centre node. The ply form therefore has to look at the element's ply edges and not
  // only at the node's elements.
  boost::remove_edge(plate.element(0, 0), ply, g);
  const auto carrying = csm::mesh_utils::elements_from_node(g, centre, ply);
  EXPECT_EQ(carrying.size(), 3u);
  EXPECT_EQ(std::count(carrying.begin(), carrying.end(), plate.element(0, 0)), 0);
  // Through the production ply the modeling ply's set decides: all four.
  EXPECT_EQ(csm::mesh_utils::elements_from_node(g, centre, plate.production_plies[1]).size(), 4u);
}

TEST(AddNew, PliesAndDrapingsGetIdsUniqueInTheirKind) {
  ModelGraph g;
  // The first production ply gets the bare kind name and the suffix starts with the second.
  // Drapings, further down, are numbered from the first one on.
  const Vd first = csm::graph::add_new_production_ply(g, true);
  const Vd second = csm::graph::add_new_production_ply(g, false);
  EXPECT_EQ(g[first].get<csm::ProductionPly>()->id(), "ProductionPly");
  EXPECT_EQ(g[second].get<csm::ProductionPly>()->id(), "ProductionPly.1");
  // The entity stores its own vertex descriptor, which is known only once the vertex has been
  // added.
  EXPECT_EQ(g[second].get<csm::ProductionPly>()->vd_cache(), second);
  EXPECT_FALSE(g[second].defining);

  struct Row {
    const char* name;
    const char* id;
    const char* expected;
  };
  // "ProductionPly" is taken by another kind only.
  for (const Row r : {Row{"P1", "", "P1"}, Row{"P1", "", "P1.1"}, Row{"Name", "Given", "Given"},
                      Row{"Name", "Given", "Given.1"}, Row{"X", "ProductionPly", "ProductionPly"}}) {
    SCOPED_TRACE(std::string(r.name) + "/" + r.id);
    const Vd ap = csm::graph::add_new_analysis_ply(g, r.name, r.id, true);
    EXPECT_EQ(g[ap].get<csm::AnalysisPly>()->name(), r.name);
    EXPECT_EQ(g[ap].get<csm::AnalysisPly>()->id(), r.expected);
    EXPECT_EQ(g[ap].get<csm::AnalysisPly>()->vd_cache(), ap);
  }

  const Vd d1 = csm::graph::add_new_draping(g, true);
  const Vd d2 = csm::graph::add_new_draping(g, true);
  EXPECT_EQ(g[d1].get<csm::Draping>()->id(), "Draping.1");
  EXPECT_EQ(g[d2].get<csm::Draping>()->id(), "Draping.2");
}

TEST(AddNew, CadShapesAreUniqueAcrossShapeKinds) {
  ModelGraph g;
  orvo::graph::add_vertex(g, boost::make_shared<csm::ModelingPly>("Shape"), true);
  auto face = boost::make_shared<csm::CADFace>("Shape");
  const Vd face_vd = csm::graph::add_cad_entity(g, face, true);
  EXPECT_EQ(face->id(), "Shape") << "a modeling ply is no CAD shape";
  EXPECT_EQ(face->vd_cache(), face_vd);
  // Two owners mean that the graph holds the caller's object and not a copy, so the id assigned on
  // insertion is visible through the caller's pointer.
  EXPECT_EQ(face.use_count(), 2) << "the caller's share and the graph's";
  auto edge = boost::make_shared<csm::CADEdge>("Shape");
  const Vd edge_vd = csm::graph::add_cad_entity(g, edge, false);
  // The face already holds "Shape", and faces and edges draw on one set of ids, so the edge gets
  // the suffix although it is the first of its own kind.
  EXPECT_EQ(edge->id(), "Shape.1");
  EXPECT_EQ(g[edge_vd].type(), E::CAD_EDGE);
}

}  // namespace
