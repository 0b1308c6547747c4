// Building the section-cut graph of a surface cut from the model: base
// nodes, cut shells, plies in stacking order with their thickness and
// orientation, and butt joints.

#include <gtest/gtest.h>

#include <set>

#include "tamrel/csm/element.hpp"
#include "tests/section_cut/surface_cut_support.hpp"

namespace {

using namespace kest::surface_cut_test;

// Runs just the first stage of a surface cut, so the tests see the graph before any ply is
// extruded.
void build(ModelGraph& g, Vd cut, double tolerance = 1e-3) { sc::detail::init_section_cut_graph(g, cut, tolerance); }

/// The strip with the analysis ply of ply `k` taken off every shell but the first.
fx::Plate strip_with_ply_on_first_shell(std::size_t k, const fx::PlateOptions& options = scf::strip_options()) {
  // Only the edges from shell to analysis ply are cut. The ply stays in the model, so a section
  // cut away from the first shell still comes across a ply that has no elements on it.
  fx::Plate p = fx::make_plate(options);
  for (std::size_t e = 1; e < p.elements.size(); ++e) boost::remove_edge(p.elements[e], p.analysis_plies[k], p.graph);
  return p;
}

/// A cut normal to x through x = 1.5: it crosses the second shell only.
Vd add_cross_cut(ModelGraph& g) {
  auto cut = boost::make_shared<csm::SectionCut>(Vector3(1.5, 0, 0), Vector3::UnitY(), Vector3::UnitX());
  cut->update_directions();
  return orvo::graph::add_vertex(g, cut, true);
}

// The cut at y = 0.5 runs along three shells from x = 0 to x = 3. That gives four base nodes, one
// SHELL_ELEMENT vertex per shell and one PLY vertex per modeling ply, with thickness and
// orientation held on the edges between shell and ply.
TEST(SurfaceCutConstruction, FlatStripGivesBaseNodesShellsAndPliesInStackingOrder) {
  fx::Plate p = scf::make_flat_strip();
  const Vd cut = scf::add_surface_cut(p.graph);
  build(p.graph, cut);
  const SCGraphT& g = graph_of(p.graph, cut);

  const std::vector<SCVertex> nodes = of_type(g, Type::NODE);
  ASSERT_EQ(nodes.size(), 4u);
  // A set is used because the order in which the nodes are found along x is not part of what is
  // checked, while their ids must run from 1 in vertex order.
  std::set<double> xs;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const auto& n = g[nodes[i]];
    EXPECT_EQ(n.classification, Loc::BASE);
    EXPECT_EQ(n.id, i + 1);
    // A base node is a point on a mesh edge, so it refers to no vertex of the model, unlike shells
    // and plies.
    EXPECT_EQ(n.vd, sc::null_vertex);
    EXPECT_DOUBLE_EQ(n.vec.y(), 0.5);
    EXPECT_DOUBLE_EQ(n.vec.z(), 0.0);
    xs.insert(n.vec.x());
  }
  EXPECT_EQ(xs, (std::set<double>{0, 1, 2, 3}));

  const std::vector<SCVertex> shells = of_type(g, Type::SHELL_ELEMENT);
  ASSERT_EQ(shells.size(), 3u);
  for (std::size_t j = 0; j < shells.size(); ++j) {
    const auto& s = g[shells[j]];
    EXPECT_EQ(s.id, j + 1);
    EXPECT_EQ(s.vd, p.elements[j]);  // ascending vertex index
    EXPECT_EQ(s.name, std::to_string(p.graph[p.elements[j]].get_raw<csm::Element>()->label()));
    expect_near(s.vec, Vector3(0, 0, 1));
    const std::vector<SCVertex> ends = scg::element_nodes(g, shells[j]);
    ASSERT_EQ(ends.size(), 2u);
    // The absolute value accepts either order of the two ends; one shell is 1 long.
    EXPECT_NEAR(std::abs(g[ends[0]].vec.x() - g[ends[1]].vec.x()), 1.0, 1e-12);
  }

  const std::vector<SCVertex> plies = of_type(g, Type::PLY);
  ASSERT_EQ(plies.size(), 2u);
  EXPECT_EQ(g[plies[0]].vd, p.modeling_plies[0]);
  EXPECT_EQ(g[plies[1]].vd, p.modeling_plies[1]);
  // Without a butt joint a ply has neither the master nor the slave role.
  EXPECT_EQ(g[plies[0]].classification, Loc::NONE);
  const double thickness[] = {0.1, 0.2};
  for (std::size_t k = 0; k < 2; ++k)
    for (const SCVertex s : shells) {
      EXPECT_NEAR(scg::thickness(g, s, plies[k]), thickness[k], 1e-12);
      EXPECT_TRUE(scg::orientation(g, s, plies[k]));
    }
  EXPECT_TRUE(of_type(g, Type::BUTT_JOINT_SEQUENCE).empty());
}

// Three shells have six ends between them, but the strip needs four nodes: two open ends with one
// shell each and two inner nodes with two. If the ends were not merged, there would be six nodes
// of one shell each and later steps would see gaps.
TEST(SurfaceCutConstruction, ShellsSharingACutEdgeShareItsNode) {
  fx::Plate p = scf::make_flat_strip();
  const Vd cut = scf::add_surface_cut(p.graph);
  build(p.graph, cut);
  const SCGraphT& g = graph_of(p.graph, cut);
  std::vector<std::size_t> shells_per_node;
  for (const SCVertex n : of_type(g, Type::NODE))
    shells_per_node.push_back(scg::adjacent_vertices_of_type(g, n, Type::SHELL_ELEMENT).size());
  std::sort(shells_per_node.begin(), shells_per_node.end());
  EXPECT_EQ(shells_per_node, (std::vector<std::size_t>{1, 1, 2, 2}));
}

TEST(SurfaceCutConstruction, CutMissingTheMeshLeavesAnEmptyGraph) {
  fx::Plate p = scf::make_flat_strip();
  const Vd cut = scf::add_surface_cut(p.graph);
  // The plane y = 5 passes clear of the strip, so no shell is cut and no ply gets a vertex either.
  cut_of(p.graph, cut).plane_point(Vector3(0, 5, 0));
  // Left-overs of an earlier build go.
  sc::add_vertex(graph_of(p.graph, cut), sc::VertexProperty());
  build(p.graph, cut);
  EXPECT_EQ(boost::num_vertices(graph_of(p.graph, cut)), 0u);
}

// The sign of a thickness moves into the orientation flag: 0.1 times -1 is stored as 0.1 with the
// flag turned to false. Code that reads the edges can then take the thickness as a positive length
// and the side from the flag.
TEST(SurfaceCutConstruction, NegativeScaledThicknessIsStoredPositiveWithFlippedOrientation) {
  fx::Plate p = scf::make_flat_strip();
  const Vd cut = scf::add_surface_cut(p.graph);
  cut_of(p.graph, cut).scale_factor(-1.0);
  build(p.graph, cut);
  const SCGraphT& g = graph_of(p.graph, cut);
  const SCVertex ply = of_type(g, Type::PLY).front();
  for (const SCVertex s : of_type(g, Type::SHELL_ELEMENT)) {
    EXPECT_NEAR(scg::thickness(g, s, ply), 0.1, 1e-12);
    EXPECT_FALSE(scg::orientation(g, s, ply));
  }
}

// The ply vertices must refer to the kind of ply the cut asks for. Each ply covers three shells
// and is met three times on the way, yet it may be listed once and in stacking order.
TEST(SurfaceCutConstruction, EveryEvaluationTypeListsEachPlyOnce) {
  struct Case {
    csm::entity_base::ply_evaluation_type type;
    // A member pointer names the expected list, since each case builds its own plate and the
    // vertices exist only then.
    std::vector<Vd> fx::Plate::*plies;
  };
  const std::vector<Case> cases = {{csm::entity_base::MODELING_PLIES, &fx::Plate::modeling_plies},
                                   {csm::entity_base::PRODUCTION_PLIES, &fx::Plate::production_plies},
                                   {csm::entity_base::ANALYSIS_PLIES, &fx::Plate::analysis_plies}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    fx::Plate p = scf::make_flat_strip();
    const Vd cut = scf::add_surface_cut(p.graph);
    cut_of(p.graph, cut).section_cut_type(c.type);
    build(p.graph, cut);
    const SCGraphT& g = graph_of(p.graph, cut);
    std::vector<Vd> vds;
    for (const SCVertex v : of_type(g, Type::PLY)) vds.push_back(g[v].vd);
    // Comparing whole vectors checks order, completeness and duplicates at once.
    EXPECT_EQ(vds, p.*c.plies);
    for (const SCVertex v : of_type(g, Type::PLY))
      EXPECT_EQ(scg::adjacent_vertices_of_type(g, v, Type::SHELL_ELEMENT).size(), 3u);
    const std::set<std::uint64_t> shell_vds(p.elements.begin(), p.elements.end());
    // The ordering step is also called directly with all the shells, to show that the list comes
    // from there.
    EXPECT_EQ(sc::detail::ordered_plies(p.graph, cut, shell_vds), p.*c.plies);
  }
}

// The second ply lies on the first shell alone, while the cut at x = 1.5 crosses the second, so
// only the first ply gets a vertex. An unconnected PLY vertex would have no shell to read a
// thickness from.
TEST(SurfaceCutConstruction, PlyOffTheCutGetsNoVertex) {
  fx::Plate p = strip_with_ply_on_first_shell(1);
  const Vd cut_vd = add_cross_cut(p.graph);
  build(p.graph, cut_vd);
  const SCGraphT& g = graph_of(p.graph, cut_vd);
  const std::vector<SCVertex> plies = of_type(g, Type::PLY);
  ASSERT_EQ(plies.size(), 1u);
  EXPECT_EQ(g[plies[0]].vd, p.modeling_plies[0]);
}

TEST(SurfaceCutConstruction, BadShellsRaiseTheirAssertions) {
  {
    // The plane z = 0 crosses this shell at four edges, but a shell vertex joins exactly two end
    // nodes.
    HandMesh m = warped_quad();
    const Vd cut = add_cut(m.g, Vector3::Zero(), Vector3::UnitZ());
    EXPECT_EQ(thrown_text([&] { build(m.g, cut); }),
              assertion_prefix("el_it->second.size() == 2") +
                  "init_section_cut_graph: Element has not two intersection points.");
  }
  {
    fx::Plate p = scf::make_flat_strip();
    // The flag is set on the middle one of three shells, so the loop has done part of its work
    // when the assertion fails. The graph is not rolled back, and a caller that catches the error
    // holds a partly built one.
    p.graph[p.elements[1]].get_raw<csm::LayeredShell>()->set_offset_is_always_middle(true);
    const Vd cut = scf::add_surface_cut(p.graph);
    EXPECT_EQ(thrown_text([&] { build(p.graph, cut); }),
              assertion_prefix("!graph_[el_it->first].get<LayeredShell>()->get_offset_is_always_middle()") +
                  "Middle Offset is not supported for Surface Section Cut.");
    // The first shell was added before the second failed.
    EXPECT_EQ(of_type(graph_of(p.graph, cut), Type::SHELL_ELEMENT).size(), 1u);
  }
}

// An active joint gives its plies the roles of master and slave and links both to one
// BUTT_JOINT_SEQUENCE vertex. The master's id is 2, equal to the last number of its layout entry,
// and the slave's is 1000000. An inactive joint leaves the plies as if it did not exist.
TEST(SurfaceCutConstruction, ButtJointPliesAreClassifiedAndLinkedOnlyForActiveJoints) {
  for (const bool active : {true, false}) {
    SCOPED_TRACE(active);
    fx::PlateOptions o = scf::strip_options();
    o.butt_joints = {fx::ButtJointLayout{3, {{0, 0, 2}, {1, 1, 0}}, active}};
    fx::Plate p = fx::make_plate(o);
    const Vd cut = scf::add_surface_cut(p.graph);
    build(p.graph, cut);
    const SCGraphT& g = graph_of(p.graph, cut);
    const std::vector<SCVertex> plies = of_type(g, Type::PLY);
    ASSERT_EQ(plies.size(), 2u);
    const std::vector<SCVertex> joints = of_type(g, Type::BUTT_JOINT_SEQUENCE);
    if (!active) {
      EXPECT_EQ(g[plies[0]].classification, Loc::NONE);
      EXPECT_EQ(g[plies[0]].id, 0u);
      EXPECT_EQ(g[plies[1]].classification, Loc::NONE);
      EXPECT_TRUE(joints.empty());
      continue;
    }
    EXPECT_EQ(g[plies[0]].classification, Loc::MASTER);
    EXPECT_EQ(g[plies[0]].id, 2u);
    EXPECT_EQ(g[plies[1]].classification, Loc::SLAVE);
    EXPECT_EQ(g[plies[1]].id, 1000000u);
    ASSERT_EQ(joints.size(), 1u);
    EXPECT_EQ(g[joints[0]].vd, p.butt_joints[0]);
    EXPECT_EQ(g[joints[0]].name, "ButtJointSequence.1");
    EXPECT_EQ(scg::get_butt_joint(g, plies[0]), joints[0]);
    EXPECT_EQ(scg::get_butt_joint(g, plies[1]), joints[0]);
  }
}

// The master ply lies on the first shell only, and the cut at x = 1.5 misses it. The joint must
// still be built for the slave, with no link to a ply that has no vertex.
TEST(SurfaceCutConstruction, MasterPlyWithoutCutElementsIsSkipped) {
  fx::PlateOptions o = scf::strip_options();
  o.butt_joints = {fx::ButtJointLayout{3, {{0, 0, 1}, {1, 1, 0}}, true}};
  fx::Plate p = strip_with_ply_on_first_shell(0, o);
  const Vd cut_vd = add_cross_cut(p.graph);
  build(p.graph, cut_vd);
  const SCGraphT& g = graph_of(p.graph, cut_vd);
  const std::vector<SCVertex> plies = of_type(g, Type::PLY);
  ASSERT_EQ(plies.size(), 1u);
  EXPECT_EQ(g[plies[0]].classification, Loc::SLAVE);
  const std::vector<SCVertex> joints = of_type(g, Type::BUTT_JOINT_SEQUENCE);
  ASSERT_EQ(joints.size(), 1u);
  EXPECT_EQ(scg::adjacent_vertices_of_type(g, joints[0], Type::PLY), (std::vector<SCVertex>{plies[0]}));
}

TEST(SurfaceCutConstruction, UnknownEvaluationTypeAndPlyTypeRaise) {
  fx::Plate p = scf::make_flat_strip();
  const Vd cut = scf::add_surface_cut(p.graph);
  // The cast makes a value that matches none of the evaluation types, which reaches the error
  // branch.
  cut_of(p.graph, cut).section_cut_type(static_cast<csm::entity_base::ply_evaluation_type>(7));
  EXPECT_EQ(thrown_text([&] { build(p.graph, cut); }), "ordered_plies: unknown section cut type!");
  std::set<std::uint64_t> out;
  // The function expects a ply vertex; a shell is a valid vertex of the wrong type.
  EXPECT_EQ(thrown_text([&] { sc::detail::elements(p.graph, p.elements[0], std::inserter(out, out.end())); }),
            "elements: Unknown type!");
}

}  // namespace
