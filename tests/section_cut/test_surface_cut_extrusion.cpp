// Step directions, sectors, the extrusion decision and step, and the plane
// elements between node chains, on small hand-built section-cut graphs.

#include <gtest/gtest.h>

#include <cmath>

#include "orvo/linalg/format.hpp"
#include "orvo/log/capture_sink.hpp"
#include "tests/section_cut/surface_cut_support.hpp"

namespace {

using namespace kest::surface_cut_test;
using scf::cover;
using scf::node;
using scf::shell;

// Ply thickness shared by the graphs below, so the expected steps can be written as multiples of
// it.
constexpr double t = 0.1;

/// Shells meeting at `o` = (1, 0, 0): the first from (0, 0, 0) with normal
/// +z, the second down to (1, 0, -1) with normal +x; optionally a third
/// from `o` to `stem`.
struct Bend {
  // The ply covers s1 and s2 but not the optional third shell. That one only tells the node that
  // another surface leaves from it.
  SCGraphT g;
  SCVertex a, o, c, s1, s2, s3 = sc::null_vertex, ply;
  explicit Bend(const Vector3* stem = nullptr) {
    a = node(g, Vector3(0, 0, 0), 1);
    o = node(g, Vector3(1, 0, 0), 2);
    c = node(g, Vector3(1, 0, -1), 3);
    s1 = shell(g, a, o, 1, Vector3::UnitZ());
    s2 = shell(g, o, c, 2, Vector3::UnitX());
    if (stem != nullptr) s3 = shell(g, o, node(g, *stem, 4), 3, Vector3::UnitY());
    ply = scf::ply(g, "P");
    cover(g, ply, s1, t);
    cover(g, ply, s2, t);
  }
};

// Both covered surfaces must be offset by t, so the step is the point where the two offset lines
// meet. With normals +z and +x it is (t, 0, t), and its length relative to t is 1/cos 45 degrees,
// the square root of 2, which is returned as the factor.
TEST(ElementBasedDirection, BendMeetsAtThePlyThickness) {
  const Bend b;
  const auto [d, f] = scg::element_based_extrusion_direction(b.g, b.o, b.ply, false);
  expect_near(d, Vector3(t, 0, t));
  EXPECT_NEAR(f, std::sqrt(2.0), 1e-12);
  // A single shell: its normal times its thickness.
  const auto [d_end, f_end] = scg::element_based_extrusion_direction(b.g, b.a, b.ply, false);
  expect_near(d_end, Vector3(0, 0, t));
  EXPECT_DOUBLE_EQ(f_end, 1.0);
}

// An uncovered third shell can replace the bend's direction, because the ply then has to climb
// along it. The first stem runs along +x, the normal of the second shell, and the step follows it
// with length t. The other runs from (1, 0, 0) to (0, 0, 1), against that +x normal, so the plain
// bend step stays.
TEST(ElementBasedDirection, TJointFollowsTheThirdShellOnlyOnTheNormalsSide) {
  struct Case {
    const char* name;
    Vector3 stem;
    Vector3 direction;
    double factor;
  };
  // The factor is the smallest 1/cos over the covered normals: the +x
  // normal lies along the +x stem, so the stem case stays at 1.
  const Case cases[] = {{"stem along +x", Vector3(2, 0, 0), Vector3(t, 0, 0), 1.0},
                        {"stem pointing away", Vector3(0, 0, 1), Vector3(t, 0, t), std::sqrt(2.0)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bend b(&c.stem);
    const auto [d, f] = scg::element_based_extrusion_direction(b.g, b.o, b.ply, false);
    expect_near(d, c.direction);
    EXPECT_NEAR(f, c.factor, 1e-12);
  }
}

TEST(ElementBasedDirection, NearlyRightAngleNormalsAreCappedAt1000) {
  // A fold back onto itself: the normals stand nearly at right angles to
  // their sum, 1/cos is about 10^4, and the factor stops at 1000.
  SCGraphT g;
  const SCVertex o = node(g, Vector3(0, 0, 0), 1);
  // The two unit normals add up to a vector along +z, and each has a cosine of about 1e-4 to it.
  // Without the cap the step would be about 1000 long for a ply of 0.1; with it, the step is 100.
  const double e = 1e-4;
  const SCVertex s1 = shell(g, o, node(g, Vector3(0, 0, 1), 2), 1, Vector3(1, 0, e).normalized());
  const SCVertex s2 = shell(g, o, node(g, Vector3(0, 0, 1), 3), 2, Vector3(-1, 0, e).normalized());
  const SCVertex ply = scf::ply(g, "P");
  cover(g, ply, s1, t);
  cover(g, ply, s2, t);
  const auto [d, f] = scg::element_based_extrusion_direction(g, o, ply, false);
  EXPECT_DOUBLE_EQ(f, 1000.0);
  // The step is 100 long, so rounding needs a wider tolerance than the small steps elsewhere.
  expect_near(d, Vector3(0, 0, 1000 * t), 1e-9);
}

// In butt joint mode the step length comes from the edge between node and ply instead of the
// shells. That works for a node with exactly one covered shell and needs the edge to exist, and
// each condition has its own assertion.
TEST(ElementBasedDirection, ButtJointModeReadsTheNodePlyEdge) {
  Bend b;
  EXPECT_EQ(thrown_text([&] { scg::element_based_extrusion_direction(b.g, b.o, b.ply, true); }),
            assertion_prefix("num_adj_active_elements == 1") +
                "element_based_extrusion_direction for butt joints: Number of elements mismatch!");
  EXPECT_EQ(thrown_text([&] { scg::element_based_extrusion_direction(b.g, b.a, b.ply, true); }),
            assertion_prefix("edge_pair.second") +
                "element_based_extrusion_direction for butt joints: Edge between ply and base node not found!");

  // A thickness of 0.3 differs from the shell's 0.1, so the result shows which of the two edges
  // was read.
  sc::EdgeProperty step;
  step.thickness = 0.3;
  const tamrel::csm::SCEdge e = sc::add_edge(b.g, b.a, b.ply, step);
  const auto [d, f] = scg::element_based_extrusion_direction(b.g, b.a, b.ply, true);
  expect_near(d, Vector3(0, 0, 0.3));
  EXPECT_DOUBLE_EQ(f, 1.0);

  // A negative thickness on this edge means there is no step: the direction is zero and the factor
  // -1. Callers must test for that factor before using the pair.
  b.g[e].thickness = -1.0;
  const scg::DirectionPair none{Vector3::Zero(), -1.0};
  EXPECT_EQ(scg::element_based_extrusion_direction(b.g, b.a, b.ply, true), none);
  // The table is empty, so the result has to be returned before any direction is looked up in it.
  const csm::LookUpTable3D empty;
  EXPECT_EQ(scg::vector_field_direction(b.g, b.a, b.a, b.ply, empty, true), none);
}

/// Shells along x from 0 to 2 in z = 0, normal +z, covered with `t`.
struct FlatRun {
  SCGraphT g;
  SCVertex n0, n1, n2, s1, s2, ply;
  FlatRun() {
    n0 = node(g, Vector3(0, 0, 0), 1);
    n1 = node(g, Vector3(1, 0, 0), 2);
    n2 = node(g, Vector3(2, 0, 0), 3);
    s1 = shell(g, n0, n1, 1, Vector3::UnitZ());
    s2 = shell(g, n1, n2, 2, Vector3::UnitZ());
    ply = scf::ply(g, "P");
    cover(g, ply, s1, t);
    cover(g, ply, s2, t);
  }
};

/// A table over the run whose directions are all `direction`.
csm::LookUpTable3D uniform_field(const Vector3& direction) {
  // All points carry the same direction, so a weighted mean gives it back whatever the weights
  // are. The sweep can then be tested without depending on the interpolation.
  csm::LookUpTable3D table;
  table.set_coordinates({Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(1, 0, 1)});
  table.add_column(scg::directions_column, std::vector<Vector3>(3, direction));
  // The update comes after the coordinates and the column, so that it works on the complete data.
  table.update();
  return table;
}

TEST(VectorField, SweepOverAFlatRunEqualsTheElementBasedStep) {
  FlatRun r;
  csm::LookUpTable3D table;
  scg::init_vector_field(r.g, r.ply, true, 0.0, 1, table);
  // Two shells and three nodes each contribute one point with a direction.
  EXPECT_EQ(table.n_points(), 2u + 3u);
  EXPECT_TRUE(table.use_default_search_radius());
  for (const SCVertex n : {r.n0, r.n1, r.n2}) {
    const auto [d0, f0] = scg::element_based_extrusion_direction(r.g, n, r.ply, false);
    const auto [d, f] = scg::vector_field_direction(r.g, n, n, r.ply, table, false);
    expect_near(d, d0);
    EXPECT_NEAR(f, f0, 1e-12);
  }
  // Explicit settings reach the table.
  csm::LookUpTable3D explicit_table;
  // With the default radius switched off, the given 0.75 and the minimum of 2 neighbours must
  // arrive unchanged.
  scg::init_vector_field(r.g, r.ply, false, 0.75, 2, explicit_table);
  EXPECT_FALSE(explicit_table.use_default_search_radius());
  EXPECT_DOUBLE_EQ(explicit_table.search_radius(), 0.75);
  EXPECT_EQ(explicit_table.num_min_neighbors(), 2u);
}

TEST(VectorField, FieldAlongTheTargetPlaneStopsAfterSixteenSteps) {
  FlatRun r;
  const csm::LookUpTable3D table = uniform_field(Vector3::UnitX());
  orvo::log::CaptureSink sink;
  const auto [d, f] = scg::vector_field_direction(r.g, r.n1, r.n1, r.ply, table, false);
  expect_near(d, Vector3(16 * t / 10, 0, 0));
  // The direction is almost at right angles to the normal, so the factor, an inverse cosine,
  // becomes huge. Nothing is thrown; the failure shows in this value and in the debug message.
  EXPECT_GT(std::abs(f), 1e6);
  EXPECT_TRUE(sink.contains(orvo::log::debug,
                            "vector_field_direction: new point does not have the correct offset. Base point " +
                                orvo::linalg::format_vector(Vector3(1, 0, 0))));
}

// The field supplies a line to follow, and its sign is taken from the element-based step. A field
// of -z on shells with normal +z therefore still builds the ply upwards to (0, 0, t).
TEST(VectorField, DirectionAgainstTheStepIsReversed) {
  FlatRun r;
  const csm::LookUpTable3D table = uniform_field(-Vector3::UnitZ());
  orvo::log::CaptureSink sink;
  const auto [d, f] = scg::vector_field_direction(r.g, r.n1, r.n1, r.ply, table, false);
  expect_near(d, Vector3(0, 0, t));
  EXPECT_NEAR(f, 1.0, 1e-12);
  // Other log records are allowed; what must be absent is the message about a wrong offset.
  EXPECT_TRUE(sink.records().empty() || !sink.contains(orvo::log::debug,
                                                       "vector_field_direction: new point does not have the correct "
                                                       "offset. Base point " +
                                                           orvo::linalg::format_vector(Vector3(1, 0, 0))));
}

// With no thickness there is no offset to sweep to, so the empty table is not consulted. The
// factor is 1 here, unlike the -1 that marks a missing step in butt joint mode.
TEST(VectorField, ZeroStepOutsideButtJointsIsReturnedAtOnce) {
  FlatRun r;
  r.g[boost::edge(r.ply, r.s1, r.g).first].thickness = 0.0;
  r.g[boost::edge(r.ply, r.s2, r.g).first].thickness = 0.0;
  const csm::LookUpTable3D empty;
  const auto [d, f] = scg::vector_field_direction(r.g, r.n1, r.n1, r.ply, empty, false);
  expect_near(d, Vector3::Zero());
  EXPECT_DOUBLE_EQ(f, 1.0);
}

/// Shells in the xy plane (normal +y in the plane) around `o` at the origin:
/// to (-1, 0), to (1, 0) and, when asked, up to (0, 1).
struct Star {
  // The shells divide the surroundings of `o` into sectors: two for the straight run and three
  // with the stem. Each test chooses which shells the ply covers and with which orientation.
  SCGraphT g;
  SCVertex o, left, right, s_left, s_right, s_up = sc::null_vertex, ply;
  boost::shared_ptr<csm::SectionCut> cut = scf::xy_cut();
  explicit Star(bool stem = false) {
    o = node(g, 0, 0, 1);
    left = node(g, -1, 0, 2);
    right = node(g, 1, 0, 3);
    s_left = shell(g, left, o, 1, Vector3::UnitY());
    s_right = shell(g, o, right, 2, Vector3::UnitY());
    if (stem) s_up = shell(g, o, node(g, 0, 1, 4), 3, Vector3::UnitX());
    ply = scf::ply(g, "P");
  }
  // The sectors are worked out afresh on each call, so the helper stays correct when a test adds
  // cover in between.
  scg::SectorPair sector(SCVertex at) const {
    return scg::active_sector(g, at, ply, scg::nodal_sectors(g, at, cut), cut);
  }
};

// A covered shell points into the sector on the side of its oriented normal, and the node's result
// collects these sectors. A second value of -1 means that there is just one.
TEST(ActiveSector, SectorsFollowTheOrientedNormal) {
  {
    Star s;
    cover(s.g, s.ply, s.s_left);
    cover(s.g, s.ply, s.s_right);
    EXPECT_EQ(s.sector(s.o), (scg::SectorPair{0, -1})) << "straight run: one sector";
    EXPECT_EQ(s.sector(s.left), (scg::SectorPair{0, -1})) << "open end, normal along the cut normal";
  }
  {
    Star s;
    // The false flag turns the normal from +y to -y, so the ply grows into the sector on the other
    // side.
    cover(s.g, s.ply, s.s_right, 0.25, false);
    EXPECT_EQ(s.sector(s.o), (scg::SectorPair{1, -1})) << "sector 0 turned against: wraps to the last";
  }
  {
    Star s;
    cover(s.g, s.ply, s.s_left, 0.25, false);
    EXPECT_EQ(s.sector(s.left), (scg::SectorPair{1, -1})) << "open end wraps to 1";
  }
  {
    Star s(true);
    cover(s.g, s.ply, s.s_left);
    cover(s.g, s.ply, s.s_up);
    // The left shell's normal +y points into the quarter between it and the stem, the stem's
    // normal +x into the quarter on its far side. The ply therefore works in two sectors at once.
    const scg::SectorPair pair = s.sector(s.o);
    EXPECT_LT(pair.first, pair.second) << "two sectors, smaller first";
  }
}

// Cover is added to one star step by step, so the order of the checks matters: first no covered
// shell, then one with an empty sector map, and finally all three.
TEST(ActiveSector, Errors) {
  Star s(true);
  EXPECT_EQ(thrown_text([&] { s.sector(s.o); }), assertion_prefix("sec_id_1 > -1") + "active_sector: No sector found.");
  cover(s.g, s.ply, s.s_left);
  EXPECT_EQ(thrown_text([&] { scg::active_sector(s.g, s.o, s.ply, scg::NodalSectors{}, s.cut); }),
            assertion_prefix("sectors_.count(el_vd) > 0") + "active_sector: Element is not in the map.");
  cover(s.g, s.ply, s.s_right);
  cover(s.g, s.ply, s.s_up);
  EXPECT_EQ(thrown_text([&] { s.sector(s.o); }),
            "Plies covering more than 2 components cannot be extruded! See help of Section Cut for more information.");
}

// The first value says whether the ply's chain grows at the node, the second marks a special
// place. An uncovered neighbour on a straight run stops the ply there, whereas with a stem present
// the ply must still close against the joint. An open end has no neighbour to consider and is
// extruded.
TEST(ExtrudeNode, DecisionTable) {
  using Result = std::pair<bool, Loc>;
  struct Case {
    const char* name;
    bool stem;
    bool left, right, up;
    bool at_open_end;
    Result expected;
  };
  const Case cases[] = {
      {"both covered", false, true, true, false, false, {true, Loc::NONE}},
      {"ends where the surface continues", false, true, false, false, false, {false, Loc::NONE}},
      {"ends at a T-joint", true, true, false, false, false, {true, Loc::T_JOINT}},
      {"open end", false, true, false, false, true, {true, Loc::NONE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Star s(c.stem);
    if (c.left) cover(s.g, s.ply, s.s_left);
    if (c.right) cover(s.g, s.ply, s.s_right);
    if (c.up) cover(s.g, s.ply, s.s_up);
    EXPECT_EQ(scg::extrude_node(s.g, c.at_open_end ? s.left : s.o, s.ply), c.expected);
  }
  Star s(true);
  // A node the ply does not touch should not be asked about, so it raises instead of answering
  // false.
  EXPECT_EQ(thrown_text([&] { scg::extrude_node(s.g, s.o, s.ply); }),
            "create_surface_section_cut: Implementation Error - Node is not covered by the selected ply.");
  cover(s.g, s.ply, s.s_left);
  cover(s.g, s.ply, s.s_right);
  cover(s.g, s.ply, s.s_up);
  EXPECT_EQ(thrown_text([&] { scg::extrude_node(s.g, s.o, s.ply); }),
            "create_surface_section_cut: Found node with more than 2 adjacent elements.");
}

// The node starts at (0, 0, 0.5). The step of 0.25 along +y leads to (0, 0.25, 0.5), and
// projection onto the plane z = 0 gives (0, 0.25, 0). Without the projection, small errors out of
// the plane would be carried into the following plies.
TEST(ExtrudePlyNode, AddsTheNextNodeInThePlaneWithItsEdge) {
  Star s;
  cover(s.g, s.ply, s.s_left, 0.25);
  cover(s.g, s.ply, s.s_right, 0.25);
  std::uint64_t counter = 7;
  const csm::LookUpTable3D unused;
  // The cut plane z = 0 takes the node back from above the plane.
  s.g[s.o].vec = Vector3(0, 0, 0.5);
  const orvo::plane plane(Vector3::UnitZ(), Vector3::Zero());
  const SCVertex added =
      scg::extrude_ply_node(s.g, csm::SectionCut::surface_normal, s.ply, s.o, {0, -1}, plane, s.o, unused, counter);
  // The counter is raised before it is used: 7 becomes 8, and 8 is also the new node's id.
  EXPECT_EQ(counter, 8u);
  EXPECT_EQ(s.g[added].id, 8u);
  EXPECT_EQ(s.g[added].type, Type::NODE);
  EXPECT_EQ(s.g[added].classification, Loc::NONE);
  expect_near(s.g[added].vec, Vector3(0, 0.25, 0));
  const auto edge = boost::edge(s.o, added, s.g);
  ASSERT_TRUE(edge.second);
  // The edge keeps the sector pair and the step's factor. The healing step later compares such
  // factors to choose a node.
  EXPECT_EQ(s.g[edge.first], sc::EdgeProperty({0, -1}, 0.0, 0.0, 1.0, Loc::NONE));
}

/// The flat strip's section-cut graph with its first ply, and chains of
/// one node at every base node but the first shell's two.
struct StripChains {
  // The plate must be declared before the cut, because the cut's initialiser already uses
  // `p.graph`.
  fx::Plate p = scf::make_flat_strip();
  Vd cut_vd = scf::add_surface_cut(p.graph);
  SCGraphT* g = nullptr;
  SCVertex ply = 0, shell = 0, a = 0, b = 0;
  scg::NodeChains chains;
  StripChains() {
    sc::detail::init_section_cut_graph(p.graph, cut_vd, 1e-3);
    g = &graph_of(p.graph, cut_vd);
    ply = of_type(*g, Type::PLY).front();
    shell = of_type(*g, Type::SHELL_ELEMENT).front();
    a = scg::element_nodes(*g, shell).front();
    b = scg::element_nodes(*g, shell).back();
    // A chain starts with its base node, so a chain of one node means that no ply has been laid
    // there yet.
    for (const SCVertex n : of_type(*g, Type::NODE)) chains[n] = {n};
  }
  /// A node `height` above base node `base`.
  SCVertex above(SCVertex base, double height) {
    // Ids above 100 stay clear of the base nodes, and the growing vertex count makes each one
    // different.
    return node(*g, Vector3((*g)[base].vec + Vector3(0, 0, height)), 100 + boost::num_vertices(*g), Loc::NONE);
  }
  /// The plane elements on the first shell (the others get triangles
  /// where a chain of the first shell's end node meets a one-node chain).
  std::vector<SCVertex> plane_elements() const {
    std::vector<SCVertex> out;
    for (const SCVertex e : of_type(*g, Type::PLANE_ELEMENT))
      if (scg::get_shell_element(*g, e) == shell) out.push_back(e);
    return out;
  }
  std::vector<Loc> locations(SCVertex element) const {
    std::vector<Loc> out;
    for (const SCVertex n : scg::element_nodes(*g, element)) out.push_back((*g)[boost::edge(element, n, *g).first].location);
    return out;
  }
};

// Two neighbouring chains are joined from the base upwards. Pairs of layers become quadrilaterals,
// and when one chain runs out, its last node is used again to form a triangle. Chain lengths in
// the case names include the base node.
TEST(SurfaceElements, ChainsGiveQuadsAndTriangles) {
  struct Case {
    const char* name;
    std::vector<double> a, b;  // heights of the chain nodes above the base
    std::vector<std::size_t> sizes;
  };
  const Case cases[] = {{"2/2: one quad", {0.1}, {0.1}, {4}},
                        {"3/2: a quad and a triangle", {0.1, 0.3}, {0.1}, {4, 3}},
                        {"1/1: nothing", {}, {}, {}},
                        {"1/2: a triangle", {}, {0.1}, {3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StripChains s;
    for (const double h : c.a) s.chains[s.a].push_back(s.above(s.a, h));
    for (const double h : c.b) s.chains[s.b].push_back(s.above(s.b, h));
    std::uint64_t counter = 3;
    scg::create_surface_elements(s.p.graph, *s.g, s.ply, s.chains, cut_ptr(s.p.graph, s.cut_vd), counter);
    // The counter covers the triangles on the neighbouring shell too, so it is compared with every
    // plane element in the graph.
    EXPECT_EQ(counter, 3 + of_type(*s.g, Type::PLANE_ELEMENT).size());
    const std::vector<SCVertex> elements = s.plane_elements();
    ASSERT_EQ(elements.size(), c.sizes.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
      const auto& e = (*s.g)[elements[i]];
      // The counter starts at 3 and is raised first, so the first shell's elements get ids 4 and
      // 5.
      EXPECT_EQ(e.id, 4 + i);
      expect_near(e.vec, Vector3(0, 0, 1));
      EXPECT_EQ(scg::element_nodes(*s.g, elements[i]).size(), c.sizes[i]);
      EXPECT_EQ(scg::get_shell_element(*s.g, elements[i]), s.shell);
      EXPECT_TRUE(boost::edge(elements[i], s.ply, *s.g).second);
    }
    if (c.sizes == std::vector<std::size_t>{4, 3}) {
      const std::vector<Loc> locs = s.locations(elements[1]);
      // The last node of the shorter chain closes the triangle at its bottom and its top at once,
      // hence the combined location on one node.
      EXPECT_EQ(std::count(locs.begin(), locs.end(), Loc::BOTTOM_TOP), 1);
      const std::vector<Loc> quad = s.locations(elements[0]);
      EXPECT_EQ(std::count(quad.begin(), quad.end(), Loc::BOTTOM), 2);
      EXPECT_EQ(std::count(quad.begin(), quad.end(), Loc::TOP), 2);
      // The triangle rests on the quad.
      const auto stacked = boost::edge(elements[0], elements[1], *s.g);
      ASSERT_TRUE(stacked.second);
      EXPECT_EQ((*s.g)[stacked.first].sectors, (scg::SectorPair{1, 0}));
    }
  }
}

// The chain of `a` holds the same node twice, so the triangle would have no area. It must be
// dropped without using up an id.
TEST(SurfaceElements, CoincidentNodesGiveNothing) {
  StripChains s;
  s.chains[s.a].push_back(s.a);
  std::uint64_t counter = 3;
  scg::create_surface_elements(s.p.graph, *s.g, s.ply, s.chains, cut_ptr(s.p.graph, s.cut_vd), counter);
  EXPECT_EQ(counter, 3u);
  EXPECT_TRUE(s.plane_elements().empty());
}

// With the ply laid against the shell normal, the chains run downwards to z = -0.1. The base nodes
// then form the upper edge of the element and are marked TOP, its normal becomes -z, and the first
// sector on the edge from the shell changes from 1 to 0.
TEST(SurfaceElements, OrientationDecidesLocationsNormalAndStackSectors) {
  for (const bool along : {true, false}) {
    SCOPED_TRACE(along);
    StripChains s;
    (*s.g)[boost::edge(s.ply, s.shell, *s.g).first].orientation = along;
    const double h = along ? 0.1 : -0.1;
    s.chains[s.a].push_back(s.above(s.a, h));
    s.chains[s.b].push_back(s.above(s.b, h));
    std::uint64_t counter = 3;
    scg::create_surface_elements(s.p.graph, *s.g, s.ply, s.chains, cut_ptr(s.p.graph, s.cut_vd), counter);
    ASSERT_EQ(s.plane_elements().size(), 1u);
    const SCVertex e = s.plane_elements().front();
    expect_near((*s.g)[e].vec, Vector3(0, 0, along ? 1 : -1));
    const auto base_location = (*s.g)[boost::edge(e, s.a, *s.g).first].location;
    EXPECT_EQ(base_location, along ? Loc::BOTTOM : Loc::TOP);
    const auto stacked = boost::edge(s.shell, e, *s.g);
    ASSERT_TRUE(stacked.second);
    EXPECT_EQ((*s.g)[stacked.first].sectors, (scg::SectorPair{along ? 1 : 0, 0}));
  }
}

// Both angles are stored on the edge between plane element and ply. They need the line in which
// shell and cut plane meet, so a shell parallel to the cut must be handled separately.
TEST(SurfaceElements, AnglesAndTheParallelNormalWarning) {
  {
    StripChains s;
    s.chains[s.a].push_back(s.above(s.a, 0.1));
    s.chains[s.b].push_back(s.above(s.b, 0.1));
    std::uint64_t counter = 3;
    scg::create_surface_elements(s.p.graph, *s.g, s.ply, s.chains, cut_ptr(s.p.graph, s.cut_vd), counter);
    const SCVertex e = s.plane_elements().front();
    const auto& edge = (*s.g)[boost::edge(e, s.ply, *s.g).first];
    const auto cut = cut_ptr(s.p.graph, s.cut_vd);
    EXPECT_NEAR(edge.plane_angle, orvo::angle(cut->in_plane_reference_direction2(), Vector3::UnitZ(), Vector3::UnitY()),
                1e-12);
    // Fibres along x in the shell, measured from the cut normal +y about +z.
    EXPECT_NEAR(edge.fiber_angle, -orvo::pi / 2, 1e-9);
  }
  {
    // The shell normal is set to +y, the cut's own direction, which leaves no unique line of
    // intersection to measure from.
    StripChains s;
    (*s.g)[s.shell].vec = Vector3::UnitY();
    s.chains[s.a].push_back(s.above(s.a, 0.1));
    s.chains[s.b].push_back(s.above(s.b, 0.1));
    std::uint64_t counter = 3;
    orvo::log::CaptureSink sink;
    scg::create_surface_elements(s.p.graph, *s.g, s.ply, s.chains, cut_ptr(s.p.graph, s.cut_vd), counter);
    EXPECT_TRUE(sink.contains(orvo::log::warning,
                              "Fiber angle and plane angle could not be evaluated because the shell normal and "
                              "section cut direction are equal. Both values are set to 0."));
    // The element is still created; the warning concerns its angles alone.
    ASSERT_EQ(s.plane_elements().size(), 1u);
    const auto& edge = (*s.g)[boost::edge(s.plane_elements().front(), s.ply, *s.g).first];
    EXPECT_EQ(edge.plane_angle, 0.0);
    EXPECT_EQ(edge.fiber_angle, 0.0);
  }
}

}  // namespace
