// The solid model's settings that shape its extrusion: extrusion guides,
// snap-to geometries, connected butt joints with and without hanging
// nodes, the outside drop-off style, and their refusals, which leave the
// graph as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <boost/make_shared.hpp>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "extrusion_settings.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/layered_polyhedron.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/solid_model_graph.hpp"
#include "tamrel/csm/solid_model_graph_solids.hpp"
#include "tamrel/src/csm/element_nodes.hpp"
#include "tamrel/src/csm/solid_model/guide_geometries.hpp"
#include "tamrel/src/csm/solid_model/solid_model_base.hpp"
#include "tamrel/src/csm/solid_model/solid_stacks.hpp"
#include "tests/fixtures/butt_joint_fixture.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/solid_model/extrusion_plate.hpp"
#include "tests/fixtures/rule_builders.hpp"
#include "tests/support/graph_snapshot.hpp"
#include "tests/support/thrown_text.hpp"

namespace {

using kest::extrusion_test::at;
using kest::extrusion_test::model;
using kest::extrusion_test::nodes_of;
using kest::extrusion_test::plate_options;
using kest::fixtures::Plate;
using kest::fixtures::PlateOptions;
using kest::fixtures::Vector3;
using kest::test_support::thrown_text;
using kest::test_support::vertex_types;
using tamrel::csm::ModelGraph;
using E = tamrel::csm::entity_base;
using tamrel::csm::edge_base;
using Vd = std::uint64_t;
namespace csm = tamrel::csm;
namespace sm = tamrel::csm::solid_model;
using Triangles = kest::fixtures::Polygons;

std::uint64_t extrude(Plate& plate) {
  sm::base::update_shell_elements(plate.graph, plate.solid_model);
  return sm::active_extrusion_set(plate.graph, plate.solid_model, {});
}

/// The plate's corner-grid node (i, j).
Vd grid_node(const Plate& plate, std::size_t i, std::size_t j) { return plate.nodes[j * (plate.nx + 1) + i]; }

/// The solids above a shell, bottom first.
std::vector<Vd> stack_of(const Plate& plate, std::size_t cell) {
  return sm::solid_stack(plate.graph, plate.elements[cell], false, plate.solid_model);
}

/// Positions of the column above corner `corner` of a shell whose solids
/// are all hexahedra: the bottom, then the top of each solid.
std::vector<Vector3> column(const Plate& plate, std::size_t cell, std::size_t corner) {
  const ModelGraph& g = plate.graph;
  const auto stack = stack_of(plate, cell);
  std::vector<Vector3> out;
  for (std::size_t k = 0; k < stack.size(); ++k) {
    const auto nodes = nodes_of(g, stack[k]);
    EXPECT_EQ(nodes.size(), 8u);
    if (k == 0) out.push_back(at(g, nodes[corner]));
    out.push_back(at(g, nodes[corner + 4]));
  }
  return out;
}

double degrees(const Vector3& a, const Vector3& b) {
  return std::acos(std::clamp(a.normalized().dot(b.normalized()), -1.0, 1.0)) * 180.0 / std::numbers::pi;
}

/// An active guide on the edge x = 0 of the plate.
Vd add_guide(Plate& plate, const Vector3& direction, double radius, double depth, bool correction = false) {
  ModelGraph& g = plate.graph;
  const Vd guide = orvo::graph::add_vertex(
      g, boost::make_shared<sm::ExtrusionGuide>("Guide", direction, radius, depth, correction), true);
  g[guide].get_raw<sm::ExtrusionGuide>()->active(true);
  orvo::graph::add_edge(g, plate.solid_model, guide, edge_base::SOLID_MODEL_EXTRUSION_GUIDE, false, false);
  std::vector<Vd> edge;
  for (std::size_t j = 0; j <= plate.ny; ++j) edge.push_back(grid_node(plate, 0, j));
  const Vd set = kest::fixtures::add_edge_set(g, edge);
  orvo::graph::add_edge(g, guide, set, edge_base::EXTRUSION_GUIDE_EDGE_SET, false, false);
  return guide;
}

/// An active snap-to geometry over the plate's oriented selection set.
Vd add_snap_to(Plate& plate, const Triangles& triangles, sm::SnapToGeometry::orientation_type orientation,
               const std::string& name = "Snap") {
  ModelGraph& g = plate.graph;
  auto entity = boost::make_shared<sm::SnapToGeometry>(name);
  entity->orientation(orientation);
  entity->active(true);
  const Vd snap = orvo::graph::add_vertex(g, entity, true);
  orvo::graph::add_edge(g, plate.solid_model, snap, edge_base::SOLID_MODEL_SNAP_TO_GEOMETRY, false, false);
  orvo::graph::add_edge(g, snap, plate.oriented_selection_set, edge_base::SNAP_TO_GEOMETRY_OSS, false, false);
  const Vd vg = kest::fixtures::add_virtual_geometry(g, triangles).virtual_geometry;
  orvo::graph::add_edge(g, snap, vg, edge_base::SNAP_TO_GEOMETRY_VIRTUAL_GEOMETRY, false, false);
  return snap;
}

// 3 x 1 plate of one ply (t = 0.2), guide on x = 0 along (1, 0, 1), radius 2.
TEST(ExtrusionGuide, WeightsTiltTheColumnsNearTheEdge) {
  const double t = 0.2;
  const Vector3 g45 = Vector3(1, 0, 1).normalized();
  const auto tilt_for = [&](double w) {
    return degrees((((1.0 - w) * Vector3::UnitZ()) + w * g45).normalized(), Vector3::UnitZ());
  };
  struct Case {
    double depth;
    std::vector<double> angles;  // at x = 0, 1, 2, 3
  };
  const std::vector<Case> cases = {
      {1.0, {45.0, 22.5, 0.0, 0.0}},
      {2.0, {45.0, tilt_for(std::sqrt(0.5)), 0.0, 0.0}},
      {0.5, {45.0, tilt_for(0.25), 0.0, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    Plate plate = kest::fixtures::make_plate(plate_options(3, 1, 1, t));
    add_guide(plate, Vector3(1, 0, 1), 2.0, c.depth);
    extrude(plate);
    for (std::size_t i = 0; i <= 3; ++i) {
      // Corner 0 of cell i stands on x = i; the last column is cell 2's corner 1.
      const auto col = i < 3 ? column(plate, i, 0) : column(plate, 2, 1);
      ASSERT_EQ(col.size(), 2u);
      EXPECT_NEAR(degrees(col[1] - col[0], Vector3::UnitZ()), c.angles[i], 1e-9) << "x = " << i;
      // Without correction the height is laid along the turned direction.
      EXPECT_NEAR((col[1] - col[0]).norm(), t, 1e-12);
    }
  }
  // The correction keeps the laminate's thickness along the shell normal.
  for (const auto& [correction, top] :
       std::vector<std::pair<bool, Vector3>>{{false, Vector3(t / std::sqrt(2.0), 0, t / std::sqrt(2.0))},
                                             {true, Vector3(t, 0, t)}}) {
    Plate plate = kest::fixtures::make_plate(plate_options(3, 1, 1, t));
    add_guide(plate, Vector3(1, 0, 1), 2.0, 1.0, correction);
    extrude(plate);
    EXPECT_TRUE(column(plate, 0, 0)[1].isApprox(top, 1e-12)) << correction << ": " << column(plate, 0, 0)[1].transpose();
  }
}

TEST(ExtrusionGuide, OverlappingGuidesTakeTheLargestWeightThenTheFirst) {
  // Two guides on the same edge leaning opposite ways: at x = 0 both weigh
  // 1 and the first wins; at x = 1 the second, of radius 4, weighs 0.75
  // against the first's 0.5.
  Plate plate = kest::fixtures::make_plate(plate_options(3, 1, 1));
  add_guide(plate, Vector3(1, 0, 1), 2.0, 1.0);
  add_guide(plate, Vector3(-1, 0, 1), 4.0, 1.0);
  extrude(plate);
  const auto leaning = [&](std::size_t cell) -> Vector3 {
    const auto col = column(plate, cell, 0);
    return col[1] - col[0];
  };
  EXPECT_NEAR(degrees(leaning(0), Vector3(1, 0, 1)), 0.0, 1e-9);
  const Vector3 second = (0.25 * Vector3::UnitZ() + 0.75 * Vector3(-1, 0, 1).normalized()).normalized();
  EXPECT_NEAR(degrees(leaning(1), second), 0.0, 1e-9);
}

TEST(ExtrusionGuide, VirtualWallHoldsTheEdgeColumns) {
  // A wall through the edge x = 0, leaning 30 degrees outward (towards -x).
  const double s = std::sin(std::numbers::pi / 6.0), c = std::cos(std::numbers::pi / 6.0);
  const auto wall = [&](double y, double along) { return Vector3(-along * s, y, along * c); };
  const Triangles triangles = {{wall(-1, -1), wall(3, -1), wall(3, 2)}, {wall(-1, -1), wall(3, 2), wall(-1, 2)}};
  Plate plate = kest::fixtures::make_plate(plate_options(3, 1, 1));
  const Vd guide = add_guide(plate, Vector3::Zero(), 2.0, 1.0);
  const Vd vg = kest::fixtures::add_virtual_geometry(plate.graph, triangles).virtual_geometry;
  orvo::graph::add_edge(plate.graph, guide, vg, edge_base::EXTRUSION_GUIDE_VIRTUAL_GEOMETRY, false, false);
  extrude(plate);
  const Vector3 normal(c, 0, s);
  for (const std::size_t corner : {0u, 3u}) {
    const auto col = column(plate, 0, corner);
    const Vector3 d = (col[1] - col[0]).normalized();
    EXPECT_NEAR(d.dot(normal), 0.0, 1e-12) << corner;  // in the wall
    EXPECT_NEAR(degrees(d, Vector3::UnitZ()), 30.0, 1e-9);
    EXPECT_LT(d.x(), 0.0);
  }
}

// 2 x 2 plate, plies 0.5 + 0.5 in two solids (levels 0, 0.5, 1).
TEST(SnapToGeometry, EndMovesOntoTheGeometryAndTheLevelsFollow) {
  struct Case {
    const char* name;
    double plane;
    sm::SnapToGeometry::orientation_type orientation;
    std::vector<double> levels;
  };
  const std::vector<Case> cases = {
      {"top", 1.25, sm::SnapToGeometry::top, {0.0, 0.625, 1.25}},
      {"bottom", -0.25, sm::SnapToGeometry::bottom, {-0.25, 0.375, 1.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plate plate = kest::fixtures::make_plate(plate_options(2, 2, 2, 0.5));
    model(plate).max_thickness(0.5);
    add_snap_to(plate, kest::fixtures::rectangle(-1, 3, -1, 3, c.plane), c.orientation);
    extrude(plate);
    for (std::size_t cell = 0; cell < 4; ++cell)
      for (std::size_t corner = 0; corner < 4; ++corner) {
        const auto col = column(plate, cell, corner);
        ASSERT_EQ(col.size(), 3u);
        for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(col[k].z(), c.levels[k], 1e-12) << cell << " " << corner;
      }
  }
}

/// A solid model "SolidModel.1" over the plate's element set.
void add_solid_model(Plate& plate) {
  ModelGraph& g = plate.graph;
  plate.solid_model = orvo::graph::add_vertex(g, boost::make_shared<sm::SolidModel>("SolidModel.1"), true);
  orvo::graph::add_edge(g, plate.solid_model, plate.element_set, edge_base::SOLID_MODEL_ELEMENT_SET, false, false);
}

// Joint strip: master M (1.0) on Q, slaves S1, S2 (0.5 each) on R, joint
// nodes at x = 1.
struct StripCase {
  const char* name;
  bool connect, drop;
  double max_thickness;
  std::vector<double> joint_levels;  // distinct heights at the joint's nodes
  std::vector<E::id_type> types;     // M on Q, S1 and S2 (or their block) on R
  std::size_t drop_offs;
};

TEST(ButtJointConnection, JointColumnMergesBothSides) {
  using P = E::id_type;
  const P hexa = E::LAYERED_HEXA8N, poly = E::LAYERED_POLYHEDRON;
  const std::vector<StripCase> cases = {
      {"off: tapers", false, true, 0.5, {0.0}, {poly, poly, poly}, 3},
      {"on, hanging node dropped", true, true, 0.5, {0.0, 1.0}, {hexa, poly, hexa}, 1},
      {"on, hanging node kept", true, false, 0.5, {0.0, 0.5, 1.0}, {hexa, hexa, hexa}, 0},
      {"one slave block, dropped", true, true, 1.0, {0.0, 1.0}, {hexa, hexa}, 0},
      {"one slave block, kept", true, false, 1.0, {0.0, 1.0}, {hexa, hexa}, 0},
  };
  for (const StripCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto strip = kest::fixtures::butt_joint::make_joint_strip();
    Plate& plate = strip.plate;
    ModelGraph& g = plate.graph;
    add_solid_model(plate);
    model(plate).max_thickness(c.max_thickness);
    model(plate).connect_butt_joined_plies(c.connect);
    model(plate).drop_hanging_nodes(c.drop);
    extrude(plate);

    std::vector<E::id_type> types;
    for (const std::size_t cell : {0u, 1u})
      for (const Vd el : stack_of(plate, cell)) types.push_back(g[el].type());
    EXPECT_EQ(types, c.types);
    EXPECT_EQ(model(plate).element_set("DropOffSet").size(), c.drop_offs);

    // The generated nodes above the joint node (1, 0).
    const Vector3 base = at(g, grid_node(plate, 1, 0));
    std::set<Vd> nodes;
    for (const Vd el : sm::base::solid_elements(g, plate.solid_model, false, true))
      for (const Vd n : nodes_of(g, el))
        if ((at(g, n) - base).head<2>().norm() < 1e-12) nodes.insert(n);
    std::vector<double> heights;
    for (const Vd n : nodes) heights.push_back(at(g, n).z());
    std::sort(heights.begin(), heights.end());
    ASSERT_EQ(heights.size(), c.joint_levels.size());
    for (std::size_t k = 0; k < heights.size(); ++k) EXPECT_NEAR(heights[k], c.joint_levels[k], 1e-12);

    if (std::string(c.name) == "on, hanging node dropped") {
      // S2 spans the whole joint column.
      const auto r = stack_of(plate, 1);
      const auto s2 = nodes_of(g, r.back());
      EXPECT_NEAR(at(g, s2[0]).z(), 0.0, 1e-12);  // corner 0 of R stands on the joint
      EXPECT_NEAR(at(g, s2[4]).z(), 1.0, 1e-12);
    }
  }
}

// Linear and quadratic shells alike: Q (x = 0 to 1) carries one ply, R does not.
TEST(DropOffStyle, OutsidePlyGivesTheNeighbourTheTaper) {
  struct Case {
    E::id_type shell, solid;
    std::size_t wedge_nodes;  // R's polyhedron: 6 corners (+ 9 mid-side nodes)
  };
  for (const Case& c : {Case{E::LAYERED_SHELL4N, E::LAYERED_HEXA8N, 6}, Case{E::LAYERED_SHELL8N, E::LAYERED_HEXA20N, 15}})
    for (const bool outside : {false, true}) {
      SCOPED_TRACE(std::to_string(c.shell) + (outside ? " outside" : " inside"));
      PlateOptions options = plate_options(2, 1, 1);
      options.shell_type = c.shell;
      Plate plate = kest::fixtures::make_plate(options);
      ModelGraph& g = plate.graph;
      boost::remove_edge(plate.elements[1], plate.analysis_plies[0], g);
      model(plate).drop_off(outside ? sm::SolidModel::outside_ply : sm::SolidModel::inside_ply);
      EXPECT_EQ(extrude(plate), outside ? 2u : 1u);
      const auto q = stack_of(plate, 0);
      const auto r = stack_of(plate, 1);
      ASSERT_EQ(q.size(), 1u);
      EXPECT_EQ(g[q[0]].type(), outside ? c.solid : E::LAYERED_POLYHEDRON);
      ASSERT_EQ(r.size(), outside ? 1u : 0u);
      if (!outside) continue;
      EXPECT_EQ(g[r[0]].type(), E::LAYERED_POLYHEDRON);
      EXPECT_EQ(model(plate).element_set("DropOffSet"), std::set<Vd>{r[0]});
      // R carries a copy of Q's ply edge.
      const auto [e, found] = boost::edge(r[0], plate.analysis_plies[0], g);
      ASSERT_TRUE(found);
      EXPECT_EQ(g[e].type(), edge_base::ELEMENT_ANALYSIS_PLY);
      EXPECT_NEAR(g[e].get_raw<csm::ElemWisePlyProperty>()->thickness(), 0.2, 1e-12);
      EXPECT_EQ(sm::shell_element(g, r[0]), plate.elements[1]);
      const auto nodes = nodes_of(g, r[0]);
      EXPECT_EQ(nodes.size(), c.wedge_nodes);
      EXPECT_EQ(std::set<Vd>(nodes.begin(), nodes.end()).size(), nodes.size());
    }
}

TEST(ExtrusionSettings, RefusalsLeaveTheGraphUnchanged) {
  using O = sm::SnapToGeometry;
  const Triangles whole = kest::fixtures::rectangle(-1, 4, -1, 3, 2.0);
  struct Case {
    const char* name;
    std::function<void(Plate&)> spoil;
    std::string message;
  };
  const std::string p = "active_extrusion_set: Extrusion guide Guide";
  const std::string s = "active_extrusion_set: Snap-to geometry Snap";
  const std::vector<Case> cases = {
      {"guide without edge set",
       [](Plate& plate) {
         const Vd guide = add_guide(plate, Vector3::UnitX(), 1.0, 1.0);
         for (auto [it, end] = adjacent_vertices(guide, plate.graph); it != end; ++it)
           if (plate.graph[*it].type() == E::EDGE_SET) {
             boost::remove_edge(guide, *it, plate.graph);
             break;
           }
       },
       p + " has no edge set."},
      {"guide without direction", [](Plate& plate) { add_guide(plate, Vector3::Zero(), 1.0, 1.0); },
       p + " has no virtual geometry and no direction."},
      {"guide's geometry without surface",
       [](Plate& plate) {
         const Vd guide = add_guide(plate, Vector3::Zero(), 1.0, 1.0);
         const Vd vg = kest::fixtures::add_virtual_geometry(plate.graph, {}).virtual_geometry;
         orvo::graph::add_edge(plate.graph, guide, vg, edge_base::EXTRUSION_GUIDE_VIRTUAL_GEOMETRY, false, false);
       },
       p + ": virtual geometry VirtualGeometry has no surface."},
      {"negative radius", [](Plate& plate) { add_guide(plate, Vector3::UnitX(), -1.0, 1.0); },
       p + " has a negative radius or a depth that is not positive."},
      {"zero depth", [](Plate& plate) { add_guide(plate, Vector3::UnitX(), 1.0, 0.0); },
       p + " has a negative radius or a depth that is not positive."},
      {"guide into the shell plane", [](Plate& plate) { add_guide(plate, Vector3(1, 0, 0.05), 1.0, 1.0); },
       p + " turns the extrusion at node 1 into the plane of its shells."},
      {"snap-to without geometry",
       [&](Plate& plate) {
         const Vd snap = add_snap_to(plate, whole, O::top);
         for (auto [it, end] = adjacent_vertices(snap, plate.graph); it != end; ++it)
           if (plate.graph[*it].type() == E::VIRTUAL_GEOMETRY) {
             boost::remove_edge(snap, *it, plate.graph);
             break;
           }
       },
       s + " has no geometry."},
      {"snap-to on an empty geometry", [](Plate& plate) { add_snap_to(plate, {}, O::top); }, s + " has no geometry."},
      {"snap-to without set",
       [&](Plate& plate) {
         const Vd snap = add_snap_to(plate, whole, O::top);
         boost::remove_edge(snap, plate.oriented_selection_set, plate.graph);
       },
       s + " has no oriented selection set."},
      {"snap-to without orientation", [&](Plate& plate) { add_snap_to(plate, whole, O::undefined); },
       s + " has no orientation (top or bottom)."},
      {"snap-to over half the plate",
       [](Plate& plate) { add_snap_to(plate, kest::fixtures::rectangle(-1, 1.5, -1, 3, 2.0), O::top); },
       s + " misses node 3: its extrusion line does not meet the geometry."},
      {"snap-to below the plate on top",
       [](Plate& plate) { add_snap_to(plate, kest::fixtures::rectangle(-1, 4, -1, 3, -1.0), O::top); },
       s + " turns the solids at node 1 inside out."},
      {"two snap-tos on the top",
       [&](Plate& plate) {
         add_snap_to(plate, whole, O::top, "Snap");
         add_snap_to(plate, whole, O::top, "Other");
       },
       "active_extrusion_set: Snap-to geometries Snap and Other both move the top of node 1."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plate plate = kest::fixtures::make_plate(plate_options(3, 1, 1));
    c.spoil(plate);
    sm::base::update_shell_elements(plate.graph, plate.solid_model);
    const auto types = vertex_types(plate.graph);
    const auto edges = num_edges(plate.graph);
    EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { sm::active_extrusion_set(plate.graph, plate.solid_model, {}); }),
              c.message);
    EXPECT_EQ(vertex_types(plate.graph), types);
    EXPECT_EQ(num_edges(plate.graph), edges);
    EXPECT_TRUE(model(plate).element_sets().empty());
  }
}

TEST(ButtJointConnection, RefusalsLeaveTheGraphUnchanged) {
  struct Case {
    const char* name;
    bool ply_between;
    std::string message;
  };
  const std::string j = "active_extrusion_set: Butt joint B cannot be connected at node ";
  const std::vector<Case> cases = {
      {"ply between", true, j + "2: ply X lies between its plies."},
      // Q's first node already meets both sides on Q alone.
      {"both sides on one shell", false, j + "1: both sides lie on shell 1."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto strip = kest::fixtures::butt_joint::make_joint_strip(c.ply_between);
    Plate& plate = strip.plate;
    ModelGraph& g = plate.graph;
    add_solid_model(plate);
    if (!c.ply_between) {
      // Q carries S1 as well, above its master ply.
      const auto [e, found] = boost::edge(plate.elements[1], strip.s1, g);
      ASSERT_TRUE(found);
      orvo::graph::add_edge(g, plate.elements[0], strip.s1,
                            new csm::ElemWisePlyProperty(*g[e].get_raw<csm::ElemWisePlyProperty>()), false, false);
    }
    sm::base::update_shell_elements(g, plate.solid_model);
    const auto types = vertex_types(g);
    const auto edges = num_edges(g);
    EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { sm::active_extrusion_set(g, plate.solid_model, {}); }), c.message);
    EXPECT_EQ(vertex_types(g), types);
    EXPECT_EQ(num_edges(g), edges);
    // Without the connection the same strip extrudes.
    model(plate).connect_butt_joined_plies(false);
    EXPECT_GT(sm::active_extrusion_set(g, plate.solid_model, {}), 0u);
  }
}

TEST(ButtJointConnection, MergedLevelsAndHangingNodes) {
  struct Case {
    const char* name;
    std::vector<double> master, slave;
    bool drop;
    std::vector<double> levels;
    std::vector<std::uint32_t> master_top, slave_top;
  };
  const std::vector<Case> cases = {
      {"kept", {1.0}, {0.5, 0.5}, false, {0.0, 0.5, 1.0}, {2}, {1, 2}},
      {"dropped to the lower on a tie", {1.0}, {0.5, 0.5}, true, {0.0, 1.0}, {1}, {0, 1}},
      {"dropped to the nearer", {1.0}, {0.7, 0.3}, true, {0.0, 1.0}, {1}, {1, 1}},
      // Slave total 2 is scaled to the master's 1: its levels at 0.25 and 1.
      {"scaled", {0.5, 0.5}, {0.5, 1.5}, false, {0.0, 0.25, 0.5, 1.0}, {2, 3}, {1, 3}},
      {"within the tolerance", {0.5, 0.5}, {0.5 + 1e-9, 0.5 - 1e-9}, false, {0.0, 0.5, 1.0}, {1, 2}, {1, 2}},
      {"a layer of no thickness", {0.0, 1.0}, {1.0, 0.0}, false, {0.0, 1.0}, {0, 1}, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto merged = sm::settings::merge_joint(c.master, c.slave, 1e-7, c.drop);
    ASSERT_EQ(merged.levels.size(), c.levels.size());
    for (std::size_t k = 0; k < c.levels.size(); ++k) EXPECT_NEAR(merged.levels[k], c.levels[k], 1e-8);
    EXPECT_EQ(merged.master_top, c.master_top);
    EXPECT_EQ(merged.slave_top, c.slave_top);
  }
}

// Quadratic shells take the corner columns as the settings shaped them: a
// sloped snap-to plane z = 1 + 0.25 x on top of a 2 x 1 plate of 8-node
// shells, plies 0.5 + 0.5 in two solids. Every column, corner or mid-side,
// then has its levels at 0, h/2 and h with h = 1 + 0.25 x, and the vertical
// mid-side nodes at h/4 and 3h/4.
TEST(QuadraticExtrusion, SnapToLevelsReachTheMidsideColumns) {
  PlateOptions options = plate_options(2, 1, 2, 0.5);
  options.shell_type = E::LAYERED_SHELL8N;
  Plate plate = kest::fixtures::make_plate(options);
  model(plate).max_thickness(0.5);
  const Vector3 a(-1, -1, 0.75), b(3, -1, 1.75), c(3, 2, 1.75), d(-1, 2, 0.75);
  add_snap_to(plate, {{a, b, c}, {a, c, d}}, sm::SnapToGeometry::top);
  EXPECT_EQ(extrude(plate), 4u);
  const ModelGraph& g = plate.graph;
  std::set<Vd> nodes;
  for (const Vd el : sm::base::solid_elements(g, plate.solid_model, false, true)) {
    EXPECT_EQ(g[el].type(), E::LAYERED_HEXA20N);
    for (const Vd n : nodes_of(g, el)) nodes.insert(n);
  }
  // Corner columns 6 x 3 + 6 x 2 vertical mid-side nodes, mid-side columns 7 x 3.
  EXPECT_EQ(nodes.size(), 51u);
  std::map<int, std::size_t> quarters;
  for (const Vd n : nodes) {
    const Vector3 p = at(g, n);
    const double q = 4.0 * p.z() / (1.0 + 0.25 * p.x());
    EXPECT_NEAR(q, std::round(q), 1e-12) << p.transpose();
    ++quarters[static_cast<int>(std::lround(q))];
  }
  EXPECT_EQ(quarters, (std::map<int, std::size_t>{{0, 13}, {1, 6}, {2, 13}, {3, 6}, {4, 13}}));
}

// 3 x 1 plate of 8-node shells, one ply t = 0.2, the guide of the linear
// case: edge x = 0, direction (1, 0, 1), radius 2, depth 1. A mid-side
// column turns by the rule of the corner columns from its own base point:
// at x = 0.5 its weight is 0.75, so it leans by 34.2 degrees, d' =
// normalise(0.25 (0, 0, 1) + 0.75 (1, 0, 1) / sqrt 2) = (0.56210, 0, 0.82707);
// on the edge it follows the guide's 45 degrees. Its top stands at the mean
// of its corners' top heights: t, or with the correction the mean of
// t / cos 45 (x = 0) and t / cos 22.5 (x = 1), 0.249661.
TEST(QuadraticExtrusion, GuidesTurnTheMidsideColumns) {
  struct Shells {
    E::id_type shell, solid;
    std::size_t solids, nodes;  // corners x 2, vertical, in-plane mid-side x 2
  };
  const std::vector<Shells> shells = {{E::LAYERED_SHELL8N, E::LAYERED_HEXA20N, 3, 16 + 8 + 10 * 2},
                                      {E::LAYERED_SHELL6N, E::LAYERED_PRISM15N, 6, 16 + 8 + 13 * 2}};
  struct Case {
    bool correction;
    Vector3 on_edge;  // the top of the mid-side column at (0, 0.5)
    Vector3 near;     // at (0.5, 0)
  };
  const std::vector<Case> cases = {
      {false, {0.1414213562373095, 0.5, 0.1414213562373095}, {0.6124193302273347, 0.0, 0.1654143107208003}},
      {true, {0.2, 0.5, 0.2}, {0.6403333738402793, 0.0, 0.2064871606864449}},
  };
  for (const Shells& kind : shells)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(kind.shell) + (c.correction ? " corrected" : ""));
      PlateOptions options = plate_options(3, 1, 1, 0.2);
      options.shell_type = kind.shell;
      Plate plate = kest::fixtures::make_plate(options);
      add_guide(plate, Vector3(1, 0, 1), 2.0, 1.0, c.correction);
      EXPECT_EQ(extrude(plate), kind.solids);
      const ModelGraph& g = plate.graph;
      // Neighbours share their mid-side columns.
      std::set<Vd> all;
      std::size_t found = 0;
      for (const Vd el : sm::base::solid_elements(g, plate.solid_model, false, true)) {
        EXPECT_EQ(g[el].type(), kind.solid);
        const auto solid = nodes_of(g, el);
        all.insert(solid.begin(), solid.end());
        // Solid node 2n + k stands on the shell's mid-side node n + k, node
        // 3n + k is its top, node 4n + k halfway up corner k's column.
        const auto shell = nodes_of(g, sm::shell_element(g, el));
        const std::size_t n = shell.size() / 2;
        ASSERT_EQ(solid.size(), 5 * n);
        for (std::size_t k = 0; k < n; ++k) {
          const Vector3 base = at(g, shell[n + k]);
          EXPECT_TRUE(at(g, solid[2 * n + k]).isApprox(base, 1e-12)) << k;
          EXPECT_TRUE(at(g, solid[4 * n + k]).isApprox(0.5 * (at(g, solid[k]) + at(g, solid[n + k])), 1e-12)) << k;
          const Vector3 top = at(g, solid[3 * n + k]);
          if ((base - Vector3(0, 0.5, 0)).norm() < 1e-12) {
            EXPECT_TRUE(top.isApprox(c.on_edge, 1e-12)) << top.transpose();
            ++found;
          }
          if ((base - Vector3(0.5, 0, 0)).norm() < 1e-12) {
            EXPECT_TRUE(top.isApprox(c.near, 1e-12)) << top.transpose();
            ++found;
          }
        }
      }
      EXPECT_EQ(all.size(), kind.nodes);
      EXPECT_EQ(found, 2u);
    }
}

/// Per edge of each solid (a pair of distinct corner nodes) its mid-side
/// node, checked to be the same wherever solids share the edge and, the
/// columns being straight and parallel, to lie halfway along it.
std::map<std::pair<Vd, Vd>, Vd> shared_edge_nodes(const ModelGraph& g, const std::vector<Vd>& solids) {
  std::map<std::pair<Vd, Vd>, Vd> out;
  for (const Vd el : solids) {
    const auto solid = sm::detail::solid_nodes(g, el, "test");
    const auto& edges = sm::detail::solid_edges(solid.n);
    EXPECT_EQ(solid.midsides.size(), edges.size());
    for (std::size_t e = 0; e < edges.size() && e < solid.midsides.size(); ++e) {
      const Vd a = solid.corners[edges[e].first], b = solid.corners[edges[e].second];
      if (a == b) continue;
      const Vd m = solid.midsides[e];
      EXPECT_TRUE(at(g, m).isApprox(0.5 * (at(g, a) + at(g, b)), 1e-12)) << "solid " << el << " edge " << e;
      const auto [it, fresh] = out.emplace(std::minmax(a, b), m);
      EXPECT_EQ(it->second, m) << "solid " << el << " edge " << e;
    }
  }
  return out;
}

// The joint strip of 8-node shells (M 1.0 on Q | S1, S2 0.5 on R): the
// merged joint column reaches the mid-side column on the joint line, and
// the solids on either side share the nodes of every edge they meet on.
TEST(QuadraticExtrusion, ConnectedJointSharesItsMergedMidsideNodes) {
  using P = E::id_type;
  const P hexa = E::LAYERED_HEXA20N, poly = E::LAYERED_POLYHEDRON;
  struct Case {
    const char* name;
    bool connect, drop;
    double max_thickness;
    std::vector<double> joint_midside;  // heights above the joint line's mid-side node (1, 0.5)
    std::vector<P> types;               // M on Q, S1 and S2 (or their block) on R
  };
  const std::vector<Case> cases = {
      {"off: tapers", false, true, 0.5, {0.0}, {poly, poly, poly}},
      {"on, hanging node dropped", true, true, 0.5, {0.0, 1.0}, {hexa, poly, hexa}},
      {"on, hanging node kept", true, false, 0.5, {0.0, 0.5, 1.0}, {hexa, hexa, hexa}},
      {"one slave block", true, true, 1.0, {0.0, 1.0}, {hexa, hexa}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto strip = kest::fixtures::butt_joint::make_joint_strip(false, E::LAYERED_SHELL8N);
    Plate& plate = strip.plate;
    ModelGraph& g = plate.graph;
    add_solid_model(plate);
    model(plate).max_thickness(c.max_thickness);
    model(plate).connect_butt_joined_plies(c.connect);
    model(plate).drop_hanging_nodes(c.drop);
    extrude(plate);

    std::vector<P> types;
    std::vector<Vd> solids;
    for (const std::size_t cell : {0u, 1u})
      for (const Vd el : stack_of(plate, cell)) {
        types.push_back(g[el].type());
        solids.push_back(el);
      }
    EXPECT_EQ(types, c.types);
    const auto edges = shared_edge_nodes(g, solids);

    std::set<Vd> above;
    for (const auto& [pair, m] : edges)
      if ((at(g, m).head<2>() - Eigen::Vector2d(1.0, 0.5)).norm() < 1e-12) above.insert(m);
    std::vector<double> heights;
    for (const Vd m : above) heights.push_back(at(g, m).z());
    std::sort(heights.begin(), heights.end());
    ASSERT_EQ(heights.size(), c.joint_midside.size());
    for (std::size_t k = 0; k < heights.size(); ++k) EXPECT_NEAR(heights[k], c.joint_midside[k], 1e-12);

    if (!c.connect) continue;
    // M's top edge on the joint line is the top slave solid's.
    const auto m_solid = sm::detail::solid_nodes(g, stack_of(plate, 0).back(), "test");
    const auto s_solid = sm::detail::solid_nodes(g, stack_of(plate, 1).back(), "test");
    std::set<Vd> m_top(m_solid.midsides.begin() + 4, m_solid.midsides.begin() + 8);
    std::size_t common = 0;
    for (std::size_t k = 4; k < 8; ++k) common += m_top.count(s_solid.midsides[k]);
    EXPECT_EQ(common, 1u);
  }
}

// Quadratic columns carry nodes only where an element stands on them: a
// shell without plies beside carrying ones (its outer edges' corners stand
// on its neighbours), and joint columns whose levels the edges leading away
// from the joint do not all reach.
TEST(QuadraticExtrusion, EveryAddedNodeBelongsToAnElement) {
  struct Case {
    const char* name;
    std::function<Plate()> make;
  };
  const std::vector<Case> cases = {
      {"shell without plies",
       [] {
         PlateOptions options = plate_options(3, 1, 1);
         options.shell_type = E::LAYERED_SHELL8N;
         Plate plate = kest::fixtures::make_plate(options);
         boost::remove_edge(plate.elements[1], plate.analysis_plies[0], plate.graph);
         return plate;
       }},
      {"joint, hanging node kept",
       [] {
         auto strip = kest::fixtures::butt_joint::make_joint_strip(false, E::LAYERED_SHELL8N);
         add_solid_model(strip.plate);
         model(strip.plate).max_thickness(0.5);
         model(strip.plate).drop_hanging_nodes(false);
         return std::move(strip.plate);
       }},
      {"joint, hanging node dropped",
       [] {
         auto strip = kest::fixtures::butt_joint::make_joint_strip(false, E::LAYERED_SHELL8N);
         add_solid_model(strip.plate);
         model(strip.plate).max_thickness(0.5);
         return std::move(strip.plate);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plate plate = c.make();
    const ModelGraph& g = plate.graph;
    sm::base::update_shell_elements(plate.graph, plate.solid_model);
    const auto count_nodes = [&] {
      std::size_t out = 0;
      for (Vd vd = 0; vd < num_vertices(g); ++vd) out += g[vd].type() == E::NODE;
      return out;
    };
    const std::size_t before = count_nodes();
    EXPECT_GT(sm::active_extrusion_set(plate.graph, plate.solid_model, {}), 0u);
    std::set<Vd> used;
    for (const Vd el : sm::base::solid_elements(g, plate.solid_model, false, true))
      for (const Vd n : nodes_of(g, el)) used.insert(n);
    EXPECT_EQ(count_nodes() - before, used.size());
  }
}

}  // namespace
