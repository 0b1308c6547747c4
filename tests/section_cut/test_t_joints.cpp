// T-joints in the surface section cut: the joint queries, lengthening the
// shells at a joint that are shorter than the laminate there, and joining
// the nodes the plies leave at a joint to the laminate beside them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <tuple>

#include "orvo/linalg/format.hpp"
#include "orvo/log/capture_sink.hpp"
#include "tests/fixtures/t_joint_fixture.hpp"
#include "tests/section_cut/surface_cut_support.hpp"

namespace {

using namespace kest::surface_cut_test;
using orvo::log::CaptureSink;

constexpr double deg = 3.14159265358979323846 / 180.0;

/// The node at `x` (to 1e-9), or the null vertex.
SCVertex node_at(const SCGraphT& g, const Vector3& x) {
  for (const SCVertex n : of_type(g, Type::NODE))
    if ((g[n].vec - x).norm() < 1e-9) return n;
  return sc::null_vertex;
}

Vector3 xy(double x, double y) { return Vector3(x, y, 0.0); }
Vector3 polar(double radius, double degrees) {
  return Vector3(radius * std::cos(degrees * deg), radius * std::sin(degrees * deg), 0.0);
}

/// A plane element as its corners (x, y, location), sorted, so elements
/// compare whatever vertex numbers and node order they ended with.
using Corners = std::set<std::tuple<double, double, Loc>>;
Corners corners(const SCGraphT& g, SCVertex element) {
  Corners out;
  for (auto [it, end] = boost::out_edges(element, g); it != end; ++it) {
    const SCVertex n = boost::target(*it, g);
    if (g[n].type != Type::NODE) continue;
    out.emplace(std::round(g[n].vec.x() * 1e9) / 1e9, std::round(g[n].vec.y() * 1e9) / 1e9, g[*it].location);
  }
  return out;
}
std::set<Corners> all_corners(const SCGraphT& g) {
  std::set<Corners> out;
  for (const SCVertex e : of_type(g, Type::PLANE_ELEMENT)) out.insert(corners(g, e));
  return out;
}

boost::shared_ptr<csm::SectionCut> cut_with_tolerance(double tolerance) {
  auto cut = scf::xy_cut();
  cut->use_default_tolerance(false);
  cut->tolerance(tolerance);
  return cut;
}

// ---------------------------------------------------------------- queries

TEST(TJointQueries, NodesOfASideIncludeBottomTopNodes) {
  SCGraphT g;
  const SCVertex a = scf::node(g, 0, 0, 1), b = scf::node(g, 1, 0, 2), c = scf::node(g, 1, 1, 3);
  const SCVertex e = scf::plane_element(g, 1, {a, b, c}, {Loc::BOTTOM, Loc::BOTTOM_TOP, Loc::TOP});
  EXPECT_EQ(scg::nodes(g, e, Loc::BOTTOM), (std::vector<SCVertex>{a, b}));
  EXPECT_EQ(scg::nodes(g, e, Loc::TOP), (std::vector<SCVertex>{b, c}));
  EXPECT_EQ(scg::nodes(g, e, Loc::NONE), (std::vector<SCVertex>{b}));
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { scg::nodes(g, a, Loc::TOP); }),
            assertion_prefix("graph_[el_vd_].type == csm::section_cut::TypeEnum::PLANE_ELEMENT") +
                "Vertex must be of type PLANE_ELEMENT.");
}

TEST(TJointQueries, AdjSectorTakesTheClosestTJointNodeWithinSixtyDegrees) {
  struct Case {
    std::vector<double> t_joints;  // directions of T_JOINT neighbours, degrees from the edge
    std::optional<std::size_t> expected;
  };
  const std::vector<Case> cases = {
      {{50.0, -30.0, 40.0}, 1},  // the smallest angle, either side
      {{59.0}, 0},
      {{61.0}, std::nullopt},
      {{}, std::nullopt},
      {{25.0, -25.0}, 0},  // a tie: the first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.t_joints));
    SCGraphT g;
    const SCVertex base = scf::node(g, 0, 0, 1);
    // The edge's own far end is a T-joint node too, and a plain node lies
    // almost along it: neither counts.
    const SCVertex along = scf::node(g, xy(1, 0), 2, Loc::T_JOINT);
    const auto edge = sc::add_edge(g, base, along);
    sc::add_edge(g, base, scf::node(g, polar(1, 1), 3, Loc::NONE));
    std::vector<SCVertex> candidates;
    for (const double a : c.t_joints) {
      candidates.push_back(scf::node(g, polar(2, a), 10 + candidates.size(), Loc::T_JOINT));
      sc::add_edge(g, base, candidates.back());
    }
    const SCVertex found = scg::adj_sector(g, base, edge);
    EXPECT_EQ(found, c.expected ? candidates[*c.expected] : sc::null_vertex);
  }
  SCGraphT g;
  const SCVertex a = scf::node(g, 0, 0, 1);
  const SCVertex e = scf::plane_element(g, 1, {a}, {Loc::TOP});
  const auto edge = boost::edge(e, a, g).first;
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { scg::adj_sector(g, e, edge); }),
            assertion_prefix("graph_[base_vd_].type == section_cut::TypeEnum::NODE") +
                "adj_sector: Vertex must be of type node.");
}

TEST(TJointQueries, NextVertexOfSectorPrefersTheExactPairThenItsFirstThenItsSecondSector) {
  SCGraphT g;
  const SCVertex start = scf::node(g, 0, 0, 5);
  const SCVertex lower = scf::node(g, 0, 1, 1);     // lower id: never a step up
  const SCVertex second = scf::node(g, 0, 2, 6);    // shares the second sector
  const SCVertex first = scf::node(g, 0, 3, 7);     // shares the first sector
  const SCVertex exact = scf::node(g, 0, 4, 8);     // the exact pair
  scf::extrusion(g, start, lower, 1.0, {0, 1});
  scf::extrusion(g, start, second, 1.0, {1, 2});
  scf::extrusion(g, start, first, 1.0, {3, 0});
  scf::extrusion(g, start, exact, 1.0, {0, 1});
  EXPECT_EQ(scg::next_vertex_of_sector(g, start, {0, 1}, Type::NODE), exact);
  EXPECT_EQ(scg::next_vertex_of_sector(g, start, {3, 9}, Type::NODE), first);
  EXPECT_EQ(scg::next_vertex_of_sector(g, start, {5, 2}, Type::NODE), second);
  EXPECT_EQ(scg::next_vertex_of_sector(g, start, {5, 7}, Type::NODE), sc::null_vertex);
  EXPECT_EQ(scg::next_vertex_of_sector(g, start, {-1, -1}, Type::NODE), sc::null_vertex);
  EXPECT_EQ(scg::next_vertex_of_sector(g, start, {0, 1}, Type::PLANE_ELEMENT), sc::null_vertex);
}

// ---------------------------------------------------------------- analysis

/// The cut line of the stiffened skin drawn in the xy plane: skin shells
/// from (-1, 0) and to (1, 0) with a skin ply of 0.2 on them, the joint C
/// at the origin, and a web along +y of a foot to (0, `foot`) and a shell
/// on to `top`, normal +x, with a web ply of 0.1.
struct JointLine {
  SCGraphT g;
  SCVertex c = sc::null_vertex, foot_node = sc::null_vertex, top = sc::null_vertex;
  SCVertex foot = sc::null_vertex, upper = sc::null_vertex;
};
JointLine joint_line(double foot, const Vector3& top = xy(0, 1)) {
  JointLine j;
  SCGraphT& g = j.g;
  j.c = scf::node(g, 0, 0, 1);
  const SCVertex left = scf::node(g, -1, 0, 2), right = scf::node(g, 1, 0, 3);
  j.foot_node = scf::node(g, 0, foot, 4);
  j.top = scf::node(g, top, 5);
  const SCVertex skin_left = scf::shell(g, left, j.c, 1, Vector3::UnitY());
  const SCVertex skin_right = scf::shell(g, j.c, right, 2, Vector3::UnitY());
  j.foot = scf::shell(g, j.c, j.foot_node, 3, Vector3::UnitX());
  j.upper = scf::shell(g, j.foot_node, j.top, 4, Vector3::UnitX());
  const SCVertex skin = scf::ply(g, "Skin"), web = scf::ply(g, "Web");
  scf::cover(g, skin, skin_left, 0.2);
  scf::cover(g, skin, skin_right, 0.2);
  scf::cover(g, web, j.foot, 0.1);
  scf::cover(g, web, j.upper, 0.1);
  return j;
}

TEST(TJointAnalysis, ANodeOfThreeShellsIsAJointAndOfTwoIsNot) {
  JointLine j = joint_line(0.5);
  {
    CaptureSink sink;
    scg::analyze_t_joints(j.g);
    EXPECT_TRUE(sink.contains(orvo::log::debug, "   - T-joints found: 1"));
    EXPECT_TRUE(sink.contains(orvo::log::debug, "   - Remaining elements to enlarge: 0"));
    EXPECT_TRUE(sink.contains(orvo::log::info, "   - Enlarged shell elements: 0"));
  }
  // Without the web the joint is a plain node of the skin.
  boost::clear_vertex(j.foot, j.g);
  CaptureSink sink;
  scg::analyze_t_joints(j.g);
  EXPECT_TRUE(sink.contains(orvo::log::debug, "   - T-joints found: 0"));
}

TEST(TJointAnalysis, AShellShorterThanTheJointsLaminateSwallowsItsNeighbour) {
  struct Case {
    double foot;
    Vector3 top;
    std::size_t enlarged;
  };
  // The laminate at the joint is the skin ply's 0.2; a foot exactly that
  // long stays.
  const Vector3 leaning(0.5, 1.0, 0.0);
  for (const Case& c : {Case{0.05, xy(0, 1), 1}, Case{0.05, leaning, 1}, Case{0.2, xy(0, 1), 0}}) {
    SCOPED_TRACE(c.foot);
    JointLine j = joint_line(c.foot, c.top);
    const std::size_t before = boost::num_vertices(j.g);
    CaptureSink sink;
    scg::analyze_t_joints(j.g);
    EXPECT_TRUE(sink.contains(orvo::log::info, "   - Enlarged shell elements: " + std::to_string(c.enlarged)));
    EXPECT_EQ(boost::num_vertices(j.g), before - 2 * c.enlarged);
    if (c.enlarged == 0) continue;
    // The foot node and the upper shell went; the foot shell (id 3) runs
    // from the joint to the top, its normal orthogonal to it again.
    EXPECT_EQ(of_type(j.g, Type::SHELL_ELEMENT).size(), 3u);
    const SCVertex foot = of_type(j.g, Type::SHELL_ELEMENT)[2];
    ASSERT_EQ(j.g[foot].id, 3u);
    std::vector<Vector3> ends;
    for (const SCVertex n : scg::element_nodes(j.g, foot)) ends.push_back(j.g[n].vec);
    EXPECT_EQ(ends, (std::vector<Vector3>{xy(0, 0), c.top}));
    const Vector3 d = c.top.normalized();
    expect_near(j.g[foot].vec, (Vector3::UnitX() - Vector3::UnitX().dot(d) * d).normalized());
    EXPECT_EQ(node_at(j.g, xy(0, c.foot)), sc::null_vertex);
  }
}

TEST(TJointAnalysis, EnlargingStopsAtAShellWhoseFarNodeDoesNotJoinTwoShells) {
  // The foot ends free; the right skin shell, recorded after it, is short
  // too and would be enlargeable, but stays.
  SCGraphT g;
  const SCVertex c = scf::node(g, 0, 0, 1), left = scf::node(g, -1, 0, 2), end = scf::node(g, 0, 0.05, 3);
  const SCVertex near_right = scf::node(g, 0.1, 0, 4), right = scf::node(g, 1, 0, 5);
  const SCVertex foot = scf::shell(g, c, end, 1, Vector3::UnitX());
  const SCVertex skin_left = scf::shell(g, left, c, 2);
  const SCVertex short_right = scf::shell(g, c, near_right, 3);
  const SCVertex skin_right = scf::shell(g, near_right, right, 4);
  const SCVertex skin = scf::ply(g, "Skin"), web = scf::ply(g, "Web");
  for (const SCVertex s : {skin_left, short_right, skin_right}) scf::cover(g, skin, s, 0.2);
  scf::cover(g, web, foot, 0.1);
  const std::size_t before = boost::num_vertices(g);
  CaptureSink sink;
  scg::analyze_t_joints(g);
  EXPECT_TRUE(sink.contains(orvo::log::debug, "   - Remaining elements to enlarge: 2"));
  EXPECT_TRUE(sink.contains(orvo::log::info, "   - Enlarged shell elements: 0"));
  EXPECT_EQ(boost::num_vertices(g), before);
}

TEST(TJointAnalysis, ShellsWithoutTheirNodesRaise) {
  {
    // A third shell at the joint linked to the joint alone.
    JointLine j = joint_line(0.5);
    const SCVertex stub = sc::add_vertex(j.g, sc::VertexProperty(Type::SHELL_ELEMENT, Loc::NONE, 9, sc::null_vertex,
                                                                 Vector3::UnitX(), "9"));
    sc::add_edge(j.g, stub, j.c);
    scf::cover(j.g, scf::ply(j.g, "Stub"), stub, 0.1);
    EXPECT_EQ(thrown_text([&] { scg::analyze_t_joints(j.g); }),
              "analyze_t_joints: Second node of shell element not found.");
  }
  {
    // The shell beyond the short foot is linked to the foot node alone.
    JointLine j = joint_line(0.05);
    boost::remove_edge(j.upper, j.top, j.g);
    EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { scg::analyze_t_joints(j.g); }),
              assertion_prefix("new_node != boost::graph_traits<SCGraphT>::null_vertex()") +
                  "analyze_t_joint: New node not found.");
  }
}

// ---------------------------------------------------------------- connection, end to end

TEST(TJointConnection, StiffenedSkinSplitsTheSkinUnderTheWeb) {
  kest::fixtures::StiffenedSkin s = kest::fixtures::make_stiffened_skin();
  CaptureSink sink;
  sc::update_surface_section_cut(s.plate.graph, s.cut);
  EXPECT_TRUE(sink.contains(orvo::log::info, "   - Enlarged shell elements: 1"));
  EXPECT_TRUE(sink.contains(orvo::log::info, "     FINISHED."));  // the connection ran through
  EXPECT_FALSE(sink.contains(orvo::log::warning, "Connecting t-joint is aborted! Check the mesh carefully."));
  const auto cut = cut_ptr(s.plate.graph, s.cut);
  EXPECT_TRUE(cut->section_cut_uptodate());
  const SCGraphT& g = cut->graph();
  EXPECT_EQ(of_type(g, Type::SHELL_ELEMENT).size(), 3u);

  // C the joint, R the skin's right end; C' and R' the skin ply's nodes above them.
  const SCVertex c = node_at(g, Vector3(0, 0.5, 0)), r = node_at(g, Vector3(1, 0.5, 0));
  const SCVertex c_top = node_at(g, Vector3(0, 0.5, 0.2)), r_top = node_at(g, Vector3(1, 0.5, 0.2));
  const SCVertex t = node_at(g, Vector3(0.1, 0.5, 0.2)), n = node_at(g, Vector3(0.1, 0.5, 0));
  for (const SCVertex v : {c, r, c_top, r_top, t, n}) ASSERT_NE(v, sc::null_vertex);
  EXPECT_EQ(g[t].classification, Loc::T_JOINT);
  EXPECT_EQ(g[n].classification, Loc::BOTTOM);
  const auto copied = boost::edge(n, t, g), from = boost::edge(c, c_top, g);
  ASSERT_TRUE(copied.second && from.second);
  EXPECT_EQ(g[copied.first], g[from.first]);

  // The skin's right element, split at x = 0.1.
  const std::set<SCVertex> left_part{c_top, t, n, c}, right_part{t, r_top, r, n};
  std::size_t found = 0;
  for (const SCVertex e : of_type(g, Type::PLANE_ELEMENT)) {
    const std::vector<SCVertex> ns = scg::element_nodes(g, e);
    const std::set<SCVertex> set(ns.begin(), ns.end());
    if (set != left_part && set != right_part) continue;
    ++found;
    EXPECT_TRUE(scg::is_counter_clockwise(g, ns, cut));
    EXPECT_EQ(scg::nodes(g, e, Loc::BOTTOM).size(), 2u);
    EXPECT_EQ(scg::adjacent_vertices_of_type(g, e, Type::PLY).size(), 1u);
  }
  EXPECT_EQ(found, 2u);
  for (const SCVertex v : of_type(g, Type::NODE))
    EXPECT_FALSE(scg::adjacent_vertices_of_type(g, v, Type::PLANE_ELEMENT).empty() &&
                 scg::adjacent_vertices_of_type(g, v, Type::SHELL_ELEMENT).empty())
        << orvo::linalg::format_vector(g[v].vec);
}

// ---------------------------------------------------------------- connection, variants

/// A one-ply skin element U = {C, R, R', C'} from x = 0 to `length`, 0.2
/// thick (y up in the xy cut), and a web standing on C': its plane element
/// {C' BOTTOM, T TOP, Tt TOP, Ct BOTTOM} with normal +x, its T-joint node T
/// at `t` grown from C', and Tt above T at y = 1.
struct SkinScene {
  SCGraphT g;
  SCVertex c, r, c_top, r_top, u, t, t_top, web;
};
SkinScene skin_scene(double length, const Vector3& t) {
  SkinScene s;
  SCGraphT& g = s.g;
  s.c = scf::node(g, 0, 0, 1);
  s.r = scf::node(g, length, 0, 2);
  s.c_top = scf::node(g, xy(0, 0.2), 3, Loc::NONE);
  s.r_top = scf::node(g, xy(length, 0.2), 4, Loc::NONE);
  scf::extrusion(g, s.c, s.c_top, 1.0, {0, 2});
  scf::extrusion(g, s.r, s.r_top, 1.0, {0, 1});
  s.u = scf::plane_element(g, 1, {s.c, s.r, s.r_top, s.c_top}, {Loc::BOTTOM, Loc::BOTTOM, Loc::TOP, Loc::TOP});
  s.t = scf::node(g, t, 5, Loc::T_JOINT);
  scf::extrusion(g, s.c_top, s.t, 1.0, {0, -1});
  s.t_top = scf::node(g, xy(t.x(), 1), 6, Loc::NONE);
  scf::extrusion(g, s.t, s.t_top, 1.0, {0, -1});
  const SCVertex c_up = scf::node(g, xy(0, 1), 7, Loc::NONE);
  s.web = scf::plane_element(g, 2, {s.c_top, s.t, s.t_top, c_up}, {Loc::BOTTOM, Loc::TOP, Loc::TOP, Loc::BOTTOM});
  g[s.web].vec = Vector3::UnitX();
  return s;
}

TEST(TJointConnection, NearTheEndNodeTheJointNodeMergesInsteadOfSplitting) {
  struct Case {
    double tolerance, length, t;
    bool merged;
  };
  const std::vector<Case> cases = {
      {0.01, 1.0, 1.0 - 0.0005, true},   // within a tenth of the tolerance of R'
      {0.01, 10.0, 10.0 - 0.005, true},  // farther, but r = 0.9995 > 1 - 0.001
      {0.01, 10.0, 10.0 - 0.02, false},  // r = 0.998
      {2.0, 10.0, 8.5, true},            // the tolerance taken as a plain number: r = 0.85 > 0.8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    SkinScene s = skin_scene(c.length, xy(c.t, 0.2));
    EXPECT_TRUE(scg::connect_t_joint(s.g, cut_with_tolerance(c.tolerance)));
    const SCGraphT& g = s.g;
    if (c.merged) {
      EXPECT_EQ(node_at(g, xy(c.t, 0.2)), sc::null_vertex);
      EXPECT_EQ(of_type(g, Type::PLANE_ELEMENT).size(), 2u);
      const SCVertex r_top = node_at(g, xy(c.length, 0.2));
      const SCVertex web = of_type(g, Type::PLANE_ELEMENT).back();
      EXPECT_TRUE(boost::edge(web, r_top, g).second);
      EXPECT_TRUE(boost::edge(r_top, node_at(g, xy(c.t, 1)), g).second);  // T's stack moved over
    } else {
      EXPECT_EQ(of_type(g, Type::PLANE_ELEMENT).size(), 3u);
      const SCVertex n = node_at(g, xy(c.t, 0));
      ASSERT_NE(n, sc::null_vertex);
      EXPECT_EQ(g[n].classification, Loc::BOTTOM);
    }
  }
}

TEST(TJointConnection, SplitMovesTheJointNodeOntoTheSkinAndItsStackAlong) {
  SkinScene s = skin_scene(1.0, xy(0.25, 0.3));
  const std::uint64_t t_id = s.g[s.t].id;
  ASSERT_TRUE(scg::connect_t_joint(s.g, cut_with_tolerance(0.01)));
  const SCGraphT& g = s.g;
  expect_near(g[s.t].vec, xy(0.25, 0.2));
  expect_near(g[s.t_top].vec, xy(0.25, 0.9));
  EXPECT_EQ(g[s.t].id, t_id);
  // Ids continue above the largest: node 8, element 3.
  const SCVertex n = node_at(g, xy(0.25, 0));
  ASSERT_NE(n, sc::null_vertex);
  EXPECT_EQ(g[n].id, 8u);
  EXPECT_EQ(g[of_type(g, Type::PLANE_ELEMENT).back()].id, 3u);
  const std::set<Corners> expected = {
      {{0, 0, Loc::BOTTOM}, {0.25, 0, Loc::BOTTOM}, {0.25, 0.2, Loc::TOP}, {0, 0.2, Loc::TOP}},
      {{0.25, 0, Loc::BOTTOM}, {1, 0, Loc::BOTTOM}, {1, 0.2, Loc::TOP}, {0.25, 0.2, Loc::TOP}},
      {{0, 0.2, Loc::BOTTOM}, {0.25, 0.2, Loc::TOP}, {0.25, 0.9, Loc::TOP}, {0, 1, Loc::BOTTOM}}};
  EXPECT_EQ(all_corners(g), expected);
}

TEST(TJointConnection, ColumnsWhoseFarSideCollapsesEndInTriangles) {
  // Two plies at the T-joint node's coincident node Q = (0, 0.3); the lower
  // one ends in a triangle at C (0, 0) or at R (1, 0); T stands on the top
  // side halfway.
  struct Case {
    const char* name;
    bool ends_at_c;
    std::set<Corners> expected;
  };
  const std::vector<Case> cases = {
      {"at C",
       true,
       {{{0, 0, Loc::BOTTOM}, {0.5, 0.05, Loc::BOTTOM}, {0.5, 0.25, Loc::TOP}, {0, 0.3, Loc::TOP}},
        {{0.5, 0.05, Loc::BOTTOM}, {1, 0.1, Loc::BOTTOM}, {1, 0.2, Loc::TOP}, {0.5, 0.25, Loc::TOP}},
        {{0, 0, Loc::BOTTOM_TOP}, {0.5, 0, Loc::BOTTOM}, {0.5, 0.05, Loc::TOP}},
        {{0.5, 0, Loc::BOTTOM}, {1, 0, Loc::BOTTOM}, {1, 0.1, Loc::TOP}, {0.5, 0.05, Loc::TOP}}}},
      {"at R",
       false,
       {{{0, 0.1, Loc::BOTTOM}, {0.5, 0.05, Loc::BOTTOM}, {0.5, 0.25, Loc::TOP}, {0, 0.3, Loc::TOP}},
        {{0.5, 0.05, Loc::BOTTOM}, {1, 0, Loc::BOTTOM}, {1, 0.2, Loc::TOP}, {0.5, 0.25, Loc::TOP}},
        {{0, 0, Loc::BOTTOM}, {0.5, 0, Loc::BOTTOM}, {0.5, 0.05, Loc::TOP}, {0, 0.1, Loc::TOP}},
        {{0.5, 0, Loc::BOTTOM}, {1, 0, Loc::BOTTOM_TOP}, {0.5, 0.05, Loc::TOP}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SCGraphT g;
    const SCVertex base_c = scf::node(g, 0, 0, 1), base_r = scf::node(g, 1, 0, 2);
    // The lower ply's top node on the side where it does not end.
    const SCVertex mid = c.ends_at_c ? scf::node(g, xy(1, 0.1), 3, Loc::NONE) : scf::node(g, xy(0, 0.1), 3, Loc::NONE);
    const SCVertex top_r = scf::node(g, xy(1, 0.2), 4, Loc::NONE), q = scf::node(g, xy(0, 0.3), 5, Loc::NONE);
    const SCVertex shell = scf::shell(g, base_c, base_r, 1);
    const SCVertex ply = scf::ply(g, "P");
    SCVertex lower, upper;
    if (c.ends_at_c) {
      scf::extrusion(g, base_r, mid, 1.0);
      scf::extrusion(g, mid, top_r, 1.0);
      scf::extrusion(g, base_c, q, 1.0);
      lower = scf::plane_element(g, 1, {base_c, base_r, mid}, {Loc::BOTTOM_TOP, Loc::BOTTOM, Loc::TOP});
      upper = scf::plane_element(g, 2, {base_c, mid, top_r, q}, {Loc::BOTTOM, Loc::BOTTOM, Loc::TOP, Loc::TOP});
    } else {
      scf::extrusion(g, base_c, mid, 1.0);
      scf::extrusion(g, mid, q, 1.0);
      scf::extrusion(g, base_r, top_r, 1.0);
      lower = scf::plane_element(g, 1, {base_c, base_r, mid}, {Loc::BOTTOM, Loc::BOTTOM_TOP, Loc::TOP});
      upper = scf::plane_element(g, 2, {mid, base_r, top_r, q}, {Loc::BOTTOM, Loc::BOTTOM, Loc::TOP, Loc::TOP});
    }
    sc::add_edge(g, shell, lower);
    sc::add_edge(g, lower, upper);
    sc::add_edge(g, lower, ply);
    sc::add_edge(g, upper, ply);
    const SCVertex t = scf::node(g, xy(0.5, 0.25), 6, Loc::T_JOINT);
    scf::extrusion(g, q, t, 1.0, {0, -1});
    const SCVertex web = scf::plane_element(g, 3, {t, scf::node(g, xy(0.5, 1), 7, Loc::NONE)}, {Loc::BOTTOM, Loc::TOP});
    g[web].vec = Vector3::UnitX();

    ASSERT_TRUE(scg::connect_t_joint(g, cut_with_tolerance(0.01)));
    std::set<Corners> column = all_corners(g);
    column.erase(corners(g, web));
    EXPECT_EQ(column, c.expected);
    // The element split off the top level takes the ply only; the one
    // split off the lower level also the shell and the stack links.
    const std::vector<SCVertex> elements = of_type(g, Type::PLANE_ELEMENT);
    ASSERT_EQ(elements.size(), 5u);
    EXPECT_EQ(scg::adjacent_vertices_of_type(g, elements[3], Type::PLANE_ELEMENT).size(), 0u);
    EXPECT_EQ(scg::adjacent_vertices_of_type(g, elements[3], Type::PLY).size(), 1u);
    EXPECT_EQ(scg::adjacent_vertices_of_type(g, elements[4], Type::PLANE_ELEMENT),
              (std::vector<SCVertex>{upper}));
    EXPECT_EQ(scg::adjacent_vertices_of_type(g, elements[4], Type::SHELL_ELEMENT), (std::vector<SCVertex>{shell}));
    EXPECT_EQ(scg::adjacent_vertices_of_type(g, elements[4], Type::PLY).size(), 1u);
  }
}

TEST(TJointConnection, WithoutATargetOnlyAnotherJointNodeWithinSixtyDegreesIsTakenOver) {
  // Q at the origin with two T-joint nodes T1 and T2 grown from it; T1's
  // element and T2's (a triangle with Q and B) have normals out of the cut
  // plane, so neither finds a target. T1 comes first and may take over T2.
  struct Case {
    double t1, t2, b;  // directions from Q, degrees
    bool merged, refused;
  };
  const std::vector<Case> cases = {
      {90, 60, 0, true, false},
      {90, 20, 0, false, false},  // 70 degrees apart
      {20, 60, 40, false, true},  // T2's triangle would turn over on T1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t2);
    SCGraphT g;
    const SCVertex q = scf::node(g, 0, 0, 1, Loc::NONE);
    const SCVertex a = scf::node(g, xy(-0.1, 0), 2, Loc::NONE), b = scf::node(g, polar(0.1, c.b), 3, Loc::NONE);
    const SCVertex stray = scf::node(g, xy(5, 5), 4, Loc::NONE);
    const SCVertex t1 = scf::node(g, polar(0.1, c.t1), 5, Loc::T_JOINT), t2 = scf::node(g, polar(0.1, c.t2), 6, Loc::T_JOINT);
    scf::extrusion(g, q, t1, 1.0);
    scf::extrusion(g, q, t2, 1.0);
    scf::plane_element(g, 1, {a, q, t1}, {Loc::BOTTOM, Loc::BOTTOM, Loc::TOP});
    const SCVertex e2 = scf::plane_element(g, 2, {q, b, t2}, {Loc::BOTTOM, Loc::BOTTOM, Loc::TOP});
    CaptureSink sink;
    const bool result = scg::connect_t_joint(g, cut_with_tolerance(0.01));
    EXPECT_EQ(result, !c.refused);
    EXPECT_EQ(sink.contains(orvo::log::warning, "Connecting t-joint is aborted! Check the mesh carefully."), c.refused);
    if (c.refused) {
      // Stopped at once: T2 keeps its links and the stray node is still there.
      EXPECT_EQ(boost::num_vertices(g), 8u);
      EXPECT_TRUE(boost::edge(e2, t2, g).second);
      EXPECT_EQ(g[t2].classification, Loc::T_JOINT);
      EXPECT_EQ(boost::out_degree(stray, g), 0u);
      continue;
    }
    EXPECT_EQ(node_at(g, xy(5, 5)), sc::null_vertex);  // unlinked nodes go
    const SCVertex t1_now = node_at(g, polar(0.1, c.t1)), t2_now = node_at(g, polar(0.1, c.t2));
    ASSERT_NE(t1_now, sc::null_vertex);
    EXPECT_EQ(t2_now == sc::null_vertex, c.merged);
    if (c.merged) {
      EXPECT_EQ(g[t1_now].classification, Loc::NONE);
      EXPECT_EQ(scg::adjacent_vertices_of_type(g, t1_now, Type::PLANE_ELEMENT).size(), 2u);
    }
  }
}

TEST(TJointConnection, CoincidentNodesDecideWhetherAJointNodeIsHandled) {
  auto cut = cut_with_tolerance(0.01);
  {
    SkinScene s = skin_scene(1.0, xy(0.5, 0.2));
    sc::add_edge(s.g, s.t, s.c);  // a second node of lower id
    EXPECT_EQ(thrown_text([&] { scg::connect_t_joint(s.g, cut); }), "Coincident node is already defined. Corrupt mesh.");
  }
  {
    // T's only node neighbours have higher ids: it is left as it is.
    SkinScene s = skin_scene(1.0, xy(0.5, 0.3));
    s.g[s.t].id = 1;
    const std::size_t before = boost::num_vertices(s.g);
    EXPECT_TRUE(scg::connect_t_joint(s.g, cut));
    EXPECT_EQ(boost::num_vertices(s.g), before);
    expect_near(s.g[s.t].vec, xy(0.5, 0.3));
    EXPECT_EQ(of_type(s.g, Type::PLANE_ELEMENT).size(), 2u);
  }
}

TEST(TJointConnection, ATargetOverABottomTopLinkHasNoFarSide) {
  SCGraphT g;
  const SCVertex q = scf::node(g, 0, 0, 1), w = scf::node(g, 1, 0, 2), z = scf::node(g, xy(1, 0.2), 3, Loc::NONE);
  scf::plane_element(g, 1, {q, w, z}, {Loc::BOTTOM_TOP, Loc::BOTTOM_TOP, Loc::TOP});
  const SCVertex t = scf::node(g, xy(0.5, 0), 4, Loc::T_JOINT);
  scf::extrusion(g, q, t, 1.0);
  const SCVertex web = scf::plane_element(g, 2, {t, scf::node(g, xy(0.5, 1), 5, Loc::NONE)}, {Loc::BOTTOM, Loc::TOP});
  g[web].vec = Vector3::UnitX();
  EXPECT_EQ(thrown_text([&] { scg::connect_t_joint(g, cut_with_tolerance(0.01)); }),
            "connect_t_joint: Unknown node location BOTTOM_TOP.");
}

TEST(TJointConnection, AnElementWithoutFarNodesStopsTheSplit) {
  // A malformed element: its near side only.
  SCGraphT g;
  const SCVertex q = scf::node(g, 0, 0, 1), w = scf::node(g, 1, 0, 2);
  scf::plane_element(g, 1, {q, w}, {Loc::TOP, Loc::TOP});
  const SCVertex t = scf::node(g, xy(0.5, 0.1), 3, Loc::T_JOINT);
  scf::extrusion(g, q, t, 1.0);
  const SCVertex web = scf::plane_element(g, 2, {t, scf::node(g, xy(0.5, 1), 4, Loc::NONE)}, {Loc::BOTTOM, Loc::TOP});
  g[web].vec = Vector3::UnitX();
  EXPECT_TRUE(scg::connect_t_joint(g, cut_with_tolerance(0.01)));
  expect_near(g[t].vec, xy(0.5, 0));
  EXPECT_EQ(of_type(g, Type::PLANE_ELEMENT).size(), 2u);
  EXPECT_EQ(of_type(g, Type::NODE).size(), 4u);
}

TEST(TJointConnection, TargetSearchErrors) {
  // Q's link to its element carries a location that leaves Q inside its
  // side's node list, not at an end.
  SCGraphT g;
  const SCVertex a = scf::node(g, -1, 0, 1), q = scf::node(g, 0, 0, 2), w = scf::node(g, 1, 0, 3);
  scf::plane_element(g, 1, {a, q, w}, {Loc::TOP, Loc::TOP, Loc::TOP});
  const SCVertex t = scf::node(g, xy(0.5, 0.1), 4, Loc::T_JOINT);
  scf::extrusion(g, q, t, 1.0);
  EXPECT_EQ(thrown_text([&] { scg::connect_t_joint(g, cut_with_tolerance(0.01)); }),
            "connect_t_joint: Node does not belong to the element.");
}

}  // namespace
