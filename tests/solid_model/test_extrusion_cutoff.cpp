// Quadratic extrusion (20- and 15-node solids, quadratic interface elements
// and polyhedra with their quadratic pieces) and the cut-off steps: columns
// cut at a geometry, merged nodes, the "CutOffSet" with its solver
// elements and materials, mid-side nodes moved onto the geometry, and the
// refusals that leave the graph unchanged.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <boost/make_shared.hpp>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/element_kind.hpp"
#include "tamrel/csm/layered_polyhedron.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/ply_material.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/csm/solid_model_graph.hpp"
#include "tamrel/src/csm/element_material.hpp"
#include "tamrel/src/csm/element_nodes.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tamrel/src/csm/solid_model/guide_geometries.hpp"
#include "tamrel/src/csm/solid_model/solid_model_base.hpp"
#include "tamrel/src/csm/solid_model/solid_stacks.hpp"
#include "tamrel/src/csm/solver_element.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/solid_model/extrusion_plate.hpp"
#include "tests/fixtures/rule_builders.hpp"
#include "tests/fixtures/solid_model_cache_writer.hpp"
#include "tests/support/graph_snapshot.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/solid_model_instances.hpp"
#include "vexa/cpp/kest/vexa/solid_model_update_instances.hpp"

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

void extrude(Plate& plate) {
  sm::base::update_shell_elements(plate.graph, plate.solid_model);
  sm::active_extrusion_set(plate.graph, plate.solid_model, {});
  sm::decompose_solver_elements(plate.graph, plate.solid_model);
}

std::vector<Vd> solids(const ModelGraph& g, Vd sm_vd) { return sm::base::solid_elements(g, sm_vd, false, false); }

std::vector<Vd> solver_of(const ModelGraph& g, Vd el) { return csm::solver_element::get_solver_elements(g, el); }

double volume(const ModelGraph& g, Vd el) {
  const auto nodes = csm::element::node_pointers(g, el);
  if (g[el].is<csm::LayeredNumIntElement>()) return g[el].get_raw<csm::LayeredNumIntElement>()->volume(nodes);
  return g[el].get_raw<csm::NumIntElement3D>()->volume(nodes);
}

/// Every mid-side node of a quadratic element lies halfway along its edge
/// (the faces of the element's kind say which corners it joins).
void expect_midsides_halfway(const ModelGraph& g, Vd el) {
  const auto& kind = csm::element_kind(g[el].type());
  const auto nodes = nodes_of(g, el);
  for (const auto& face : kind.faces)
    for (std::size_t i = 1; i < face.size(); i += 2) {
      const Vector3 a = at(g, nodes[face[i - 1]]), b = at(g, nodes[face[(i + 1) % face.size()]]);
      EXPECT_TRUE(at(g, nodes[face[i]]).isApprox(0.5 * (a + b), 1e-12)) << kind.name << " node " << face[i];
    }
}

std::set<Vd> all_nodes(const ModelGraph& g, const std::vector<Vd>& els) {
  std::set<Vd> out;
  for (const Vd el : els)
    for (const Vd n : nodes_of(g, el)) out.insert(n);
  return out;
}

/// A cut-off geometry of the solid model on a virtual geometry of `triangles`.
Vd add_cut(Plate& plate, const Triangles& triangles, sm::CutOffGeometry::orientation_type orientation,
           double tolerance) {
  ModelGraph& g = plate.graph;
  auto cut = boost::make_shared<sm::CutOffGeometry>("Cut.1");
  cut->orientation(orientation);
  cut->rel_merge_tolerance(tolerance);
  const Vd vd = orvo::graph::add_vertex(g, cut, true);
  orvo::graph::add_edge(g, plate.solid_model, vd, edge_base::SOLID_MODEL_CUT_OFF_GEOMETRY, false, false);
  if (!triangles.empty()) {
    const Vd geometry = kest::fixtures::add_virtual_geometry(g, triangles).virtual_geometry;
    orvo::graph::add_edge(g, vd, geometry, edge_base::CUT_OFF_GEOMETRY_VIRTUAL_GEOMETRY, false, false);
  }
  return vd;
}

/// Two triangles over [-1, 4] x [-1, 2] of the plane z = z0 + slope x.
Triangles plane(double z0, double slope) {
  auto z = [&](double x) { return z0 + slope * x; };
  const Vector3 a(-1, -1, z(-1)), b(4, -1, z(4)), c(4, 2, z(4)), d(-1, 2, z(-1));
  return {{a, b, c}, {a, c, d}};
}

/// The solid of `shell` whose ply is `ply` (null when there is none).
Vd solid_on(const ModelGraph& g, Vd sm_vd, Vd shell, Vd ply) {
  for (const Vd el : solids(g, sm_vd)) {
    if (sm::shell_element(g, el) != shell) continue;
    for (auto [it, end] = out_edges(el, g); it != end; ++it)
      if (target(*it, g) == ply) return el;
  }
  return csm::null_vertex;
}

/// Heights of the distinct solid nodes above the plate's corner (i, j).
std::vector<double> column(const ModelGraph& g, Vd sm_vd, double x, double y) {
  std::set<double> out;
  for (const Vd n : all_nodes(g, solids(g, sm_vd))) {
    const Vector3 p = at(g, n);
    if (std::abs(p.x() - x) < 1e-9 && std::abs(p.y() - y) < 1e-9) out.insert(std::round(p.z() * 1e9) / 1e9);
  }
  return {out.begin(), out.end()};
}

// --------------------------------------------------------------------------
// Quadratic shells

TEST(QuadraticExtrusion, QuadraticShellsGiveQuadraticSolidsOnSharedNodes) {
  struct Case {
    E::id_type shell, solid;
    std::size_t solids, nodes;
    double volume;
  };
  const std::vector<Case> cases = {
      // Corners 6 x 2, in-plane mid-side nodes 7 edges x 2 levels, one
      // mid-layer node per corner column.
      {E::LAYERED_SHELL8N, E::LAYERED_HEXA20N, 2, 12 + 14 + 6, 0.2},
      // Two triangles per cell: two more edges, the cells' diagonals.
      {E::LAYERED_SHELL6N, E::LAYERED_PRISM15N, 4, 12 + 18 + 6, 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.shell));
    PlateOptions options = plate_options(2, 1, 1);
    options.shell_type = c.shell;
    Plate plate = kest::fixtures::make_plate(options);
    extrude(plate);
    const ModelGraph& g = plate.graph;
    const auto made = solids(g, plate.solid_model);
    ASSERT_EQ(made.size(), c.solids);
    EXPECT_EQ(all_nodes(g, made).size(), c.nodes);
    for (const Vd el : made) {
      EXPECT_EQ(g[el].type(), c.solid);
      EXPECT_NEAR(volume(g, el), c.volume, 1e-12);
      expect_midsides_halfway(g, el);
      EXPECT_TRUE(solver_of(g, el).empty());
    }
    EXPECT_TRUE(model(plate).element_set("DropOffSet").empty());
  }
}

TEST(QuadraticExtrusion, InterfaceLayerGivesSixteenNodeInterfaceElements) {
  PlateOptions options = plate_options(2, 1, 2);
  options.shell_type = E::LAYERED_SHELL8N;
  Plate plate = kest::fixtures::make_plate(options);
  ModelGraph& g = plate.graph;
  auto layer = boost::make_shared<csm::InterfaceLayer>("InterfaceLayer.1");
  layer->ply_nr(2);
  layer->active(true);
  const Vd layer_vd = orvo::graph::add_vertex(g, layer, true);
  for (const Vd shell : plate.elements)
    orvo::graph::add_edge(g, layer_vd, shell, new csm::ElemWiseInterfaceProperty(true, false), false, false);
  extrude(plate);
  for (const Vd shell : plate.elements) {
    const auto stack = sm::solid_stack(g, shell, true, plate.solid_model);
    ASSERT_EQ(stack.size(), 3u);
    ASSERT_EQ(g[stack[1]].type(), E::INTERFACE_ELEMENT16N);
    const auto lower = nodes_of(g, stack[0]), interface = nodes_of(g, stack[1]), upper = nodes_of(g, stack[2]);
    // Bottom corners and mid-side nodes are the lower solid's top ones, the
    // top ones the upper solid's bottom ones: distinct nodes in one place.
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(interface[i], lower[4 + i]);
      EXPECT_EQ(interface[4 + i], upper[i]);
      EXPECT_EQ(interface[8 + i], lower[12 + i]);
      EXPECT_EQ(interface[12 + i], upper[8 + i]);
      EXPECT_NE(interface[8 + i], interface[12 + i]);
      EXPECT_TRUE(at(g, interface[8 + i]).isApprox(at(g, interface[12 + i])));
    }
  }
}

/// A ply on some shells only: the solids where it ends collapse into
/// quadratic polyhedra filled by quadratic pieces whose mid-side nodes lie
/// halfway along their edges, the split's diagonals getting new nodes.
TEST(QuadraticExtrusion, CollapsedSolidsArePolyhedraOfQuadraticPieces) {
  struct Case {
    const char* name;
    E::id_type shell;
    std::size_t nx, ny;
    std::vector<std::size_t> carrying;
    E::id_type piece;
    std::size_t polyhedron_nodes;  // of the first polyhedron
  };
  const std::vector<Case> cases = {
      // A wedge: 6 corners, 9 edges keeping a length.
      {"wedge", E::LAYERED_SHELL8N, 2, 1, {0}, E::PRISM15N, 15},
      // One corner of four stands: 5 corners; 7 edges, its warped top face
      // keeping the two edges from the standing corner.
      {"one standing corner", E::LAYERED_SHELL8N, 2, 2, {0}, E::TETRA10N, 12},
      // The first triangle keeps its corner at the origin: a tetrahedron of
      // 4 corners and 6 edges. The third carries the ply at no corner.
      {"triangle", E::LAYERED_SHELL6N, 2, 1, {0, 1, 2}, E::TETRA10N, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlateOptions options = plate_options(c.nx, c.ny, 1);
    options.shell_type = c.shell;
    Plate plate = kest::fixtures::make_plate(options);
    for (std::size_t e = 0; e < plate.elements.size(); ++e)
      if (std::find(c.carrying.begin(), c.carrying.end(), e) == c.carrying.end())
        boost::remove_edge(plate.elements[e], plate.analysis_plies[0], plate.graph);
    extrude(plate);
    const ModelGraph& g = plate.graph;
    const auto drop_offs = model(plate).element_set("DropOffSet");
    ASSERT_FALSE(drop_offs.empty());
    EXPECT_EQ(nodes_of(g, *drop_offs.begin()).size(), c.polyhedron_nodes);
    std::size_t pieces = 0;
    for (const Vd el : drop_offs) {
      ASSERT_EQ(g[el].type(), E::LAYERED_POLYHEDRON);
      double sum = 0.0;
      for (const Vd s : solver_of(g, el)) {
        EXPECT_EQ(g[s].type(), c.piece);
        EXPECT_GT(volume(g, s), 0.0);
        expect_midsides_halfway(g, s);
        sum += volume(g, s);
        ++pieces;
      }
      if (c.piece == E::PRISM15N) {
        EXPECT_NEAR(sum, volume(g, el), 1e-12);
      }
    }
    EXPECT_EQ(model(plate).element_set("SolverElementSet").size(), pieces);
  }
}

// --------------------------------------------------------------------------
// Cut-off

/// Plies 0.5 + 0.5 on a 3 x 1 plate, one per solid: levels 0, 0.5 and 1.
Plate two_layer_plate(E::id_type shell = E::LAYERED_SHELL4N) {
  PlateOptions options = plate_options(3, 1, 2, 0.5);
  options.shell_type = shell;
  Plate plate = kest::fixtures::make_plate(options);
  model(plate).max_thickness(0.5);
  return plate;
}

/// Every node of the graph still belongs to an element: the cut removes
/// the nodes it merges and those only removed elements used.
void expect_no_loose_nodes(const ModelGraph& g) {
  for (Vd v = 0; v < num_vertices(g); ++v) {
    if (g[v].type() != E::NODE) continue;
    bool used = false;
    for (auto [it, end] = adjacent_vertices(v, g); it != end && !used; ++it) used = g[*it].is<csm::Element>();
    EXPECT_TRUE(used) << "node " << g[v].get_raw<csm::Node>()->label();
  }
}

/// The sloped plane cuts the upper solids back along the plate: kept below
/// (`down`) z = 1 - x / 4, or kept above (`up`) z = x / 4, which mirrors it;
/// quadratic solids are cut as the linear ones, their mid-side nodes
/// halfway along the cut edges.
TEST(CutOffGeometry, SlopedPlaneCutsTheColumnsBack) {
  struct Case {
    const char* name;
    sm::CutOffGeometry::orientation_type orientation;
    Triangles geometry;
    std::size_t cut_ply, kept_ply;  // the ply of the cut solids, the other one
    E::id_type shell;
    std::vector<double> first_column, last_column;  // heights of the nodes at x = 0 and x = 3
  };
  const std::vector<Case> cases = {
      {"down", sm::CutOffGeometry::down, plane(1.0, -0.25), 1, 0, E::LAYERED_SHELL4N, {0.0, 0.5, 1.0}, {0.0, 0.25}},
      {"up", sm::CutOffGeometry::up, plane(0.0, 0.25), 0, 1, E::LAYERED_SHELL4N, {0.0, 0.5, 1.0}, {0.75, 1.0}},
      {"quadratic down", sm::CutOffGeometry::down, plane(1.0, -0.25), 1, 0, E::LAYERED_SHELL8N,
       {0.0, 0.25, 0.5, 0.75, 1.0}, {0.0, 0.125, 0.25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool quadratic = c.shell == E::LAYERED_SHELL8N;
    Plate plate = two_layer_plate(c.shell);
    add_cut(plate, c.geometry, c.orientation, 0.1);
    extrude(plate);
    ModelGraph& g = plate.graph;
    const Vd sm_vd = plate.solid_model;
    auto on = [&](std::size_t shell, std::size_t ply) {
      return solid_on(g, sm_vd, plate.elements[shell], plate.analysis_plies[ply]);
    };
    const Vd first = on(0, c.cut_ply), wedge = on(1, c.cut_ply), last = on(2, c.kept_ply);
    sm::update_cutoff_skins_alogirthm(g, sm_vd);
    sm::move_midside_nodes_onto_cutoff_geometry(g, sm_vd);

    EXPECT_EQ(model(plate).element_set("CutOffSet"), (std::set<Vd>{first, wedge, last}));
    EXPECT_EQ(on(2, c.cut_ply), csm::null_vertex);
    EXPECT_EQ(solids(g, sm_vd).size(), 5u);
    const E::id_type hexa = quadratic ? E::LAYERED_HEXA20N : E::LAYERED_HEXA8N;
    EXPECT_EQ(g[first].type(), hexa);
    EXPECT_EQ(g[wedge].type(), E::LAYERED_POLYHEDRON);
    EXPECT_EQ(g[last].type(), hexa);
    const std::map<Vd, E::id_type> pieces = {{first, quadratic ? E::HEXA20N : E::HEXA8N},
                                             {wedge, quadratic ? E::PRISM15N : E::PRISM6N},
                                             {last, quadratic ? E::HEXA20N : E::HEXA8N}};
    std::set<Vd> solver_set;
    for (const auto& [el, type] : pieces) {
      const auto solver = solver_of(g, el);
      ASSERT_EQ(solver.size(), 1u);
      EXPECT_EQ(g[solver[0]].type(), type);
      EXPECT_NEAR(volume(g, solver[0]), volume(g, el), 1e-12);
      if (quadratic) expect_midsides_halfway(g, solver[0]);
      solver_set.insert(solver[0]);
    }
    EXPECT_EQ(model(plate).element_set("SolverElementSet"), solver_set);
    // The cut solids keep their plies.
    EXPECT_EQ(on(0, c.cut_ply), first);
    EXPECT_EQ(on(1, c.cut_ply), wedge);
    EXPECT_EQ(on(2, c.kept_ply), last);
    EXPECT_NEAR(volume(g, first), 0.5 * (0.5 + 0.25), 1e-12);  // heights 0.5 and 0.25
    EXPECT_NEAR(volume(g, wedge), 0.5 * 0.25, 1e-12);
    EXPECT_NEAR(volume(g, last), 0.5 * (0.5 + 0.25), 1e-12);
    for (const double y : {0.0, 1.0}) {
      EXPECT_EQ(column(g, sm_vd, 3.0, y), c.last_column);
      EXPECT_EQ(column(g, sm_vd, 0.0, y), c.first_column);
    }
    EXPECT_TRUE(model(plate).element_set("DropOffSet").empty());
    expect_no_loose_nodes(g);
  }
}

/// A plane just above the middle level: within the merge tolerance the cut
/// snaps onto the level and the upper solids vanish; below it they stay as
/// slivers in the "CutOffSet".
TEST(CutOffGeometry, MergeToleranceSnapsTheCutOntoALevel) {
  struct Case {
    double tolerance;
    std::size_t solids, cut;
    std::vector<double> column;
  };
  const std::vector<Case> cases = {{0.1, 3, 0, {0.0, 0.5}}, {0.01, 6, 3, {0.0, 0.5, 0.52}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tolerance);
    Plate plate = two_layer_plate();
    add_cut(plate, plane(0.52, 0.0), sm::CutOffGeometry::down, c.tolerance);
    extrude(plate);
    ModelGraph& g = plate.graph;
    const std::size_t vertices = num_vertices(g);
    sm::update_cutoff_skins_alogirthm(g, plate.solid_model);
    EXPECT_EQ(solids(g, plate.solid_model).size(), c.solids);
    EXPECT_EQ(model(plate).element_set("CutOffSet").size(), c.cut);
    for (const Vd el : model(plate).element_set("CutOffSet")) EXPECT_NEAR(volume(g, el), 0.02, 1e-12);
    EXPECT_EQ(column(g, plate.solid_model, 1.0, 1.0), c.column);
    expect_no_loose_nodes(g);
    // Removed nodes and elements leave their slots free, none is added twice.
    EXPECT_LE(num_vertices(g), vertices + c.cut);
  }
}

/// A drop-off wedge the cut reaches moves from the "DropOffSet" to the
/// "CutOffSet"; its old solver element makes way for one on its new shape.
TEST(CutOffGeometry, CutDropOffLeavesTheDropOffSet) {
  Plate plate = two_layer_plate();
  ModelGraph& g = plate.graph;
  boost::remove_edge(plate.elements[2], plate.analysis_plies[1], g);
  add_cut(plate, plane(0.75, 0.0), sm::CutOffGeometry::down, 0.1);
  extrude(plate);
  const Vd wedge = solid_on(g, plate.solid_model, plate.elements[1], plate.analysis_plies[1]);
  ASSERT_EQ(model(plate).element_set("DropOffSet"), std::set<Vd>{wedge});
  const auto old_solver = solver_of(g, wedge);
  ASSERT_EQ(old_solver.size(), 1u);
  const std::uint32_t old_label = g[old_solver[0]].get_raw<csm::Element>()->label();

  sm::update_cutoff_skins_alogirthm(g, plate.solid_model);
  EXPECT_TRUE(model(plate).element_set("DropOffSet").empty());
  const auto cut = model(plate).element_set("CutOffSet");
  EXPECT_EQ(cut.size(), 2u);  // the upper solids of shells 0 and 1
  EXPECT_EQ(cut.count(wedge), 1u);
  const auto solver = solver_of(g, wedge);
  ASSERT_EQ(solver.size(), 1u);
  EXPECT_EQ(g[solver[0]].type(), E::PRISM6N);
  EXPECT_NE(g[solver[0]].get_raw<csm::Element>()->label(), old_label);
  EXPECT_NEAR(volume(g, solver[0]), 0.5 * 0.25, 1e-12);
  std::set<Vd> solver_set;
  for (const Vd el : cut)
    for (const Vd s : solver_of(g, el)) solver_set.insert(s);
  EXPECT_EQ(model(plate).element_set("SolverElementSet"), solver_set);
  expect_no_loose_nodes(g);
}

/// Two geometries cut one after the other, the second on what the first
/// left: it can cut the first one's solids again or delete them.
TEST(CutOffGeometry, SecondGeometryCutsWhatTheFirstLeft) {
  struct Case {
    const char* name;
    sm::CutOffGeometry::orientation_type second;
    double height;  // of the second plane
    std::size_t solids;
    double volume;  // of each
  };
  const std::vector<Case> cases = {
      {"from below", sm::CutOffGeometry::up, 0.25, 6, 0.25},
      {"through the lower layer", sm::CutOffGeometry::down, 0.4, 3, 0.4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plate plate = two_layer_plate();
    add_cut(plate, plane(0.75, 0.0), sm::CutOffGeometry::down, 0.1);
    add_cut(plate, plane(c.height, 0.0), c.second, 0.1);
    extrude(plate);
    ModelGraph& g = plate.graph;
    sm::update_cutoff_skins_alogirthm(g, plate.solid_model);
    const auto made = solids(g, plate.solid_model);
    ASSERT_EQ(made.size(), c.solids);
    EXPECT_EQ(model(plate).element_set("CutOffSet"), std::set<Vd>(made.begin(), made.end()));
    std::set<Vd> solver_set;
    for (const Vd el : made) {
      EXPECT_NEAR(volume(g, el), c.volume, 1e-12);
      const auto solver = solver_of(g, el);
      ASSERT_EQ(solver.size(), 1u);
      EXPECT_NEAR(volume(g, solver[0]), c.volume, 1e-12);
      solver_set.insert(solver[0]);
    }
    EXPECT_EQ(model(plate).element_set("SolverElementSet"), solver_set);
    expect_no_loose_nodes(g);
  }
}

TEST(CutOffGeometry, GeometryMissingTheModelOnlyWarns) {
  Plate plate = two_layer_plate();
  add_cut(plate, plane(5.0, 0.0), sm::CutOffGeometry::down, 0.1);
  extrude(plate);
  ModelGraph& g = plate.graph;
  const auto types = vertex_types(g);
  const auto edges = num_edges(g);
  orvo::log::CaptureSink sink;
  sm::update_cutoff_skins_alogirthm(g, plate.solid_model);
  EXPECT_TRUE(sink.contains(orvo::log::warning, "Cut-off geometry Cut.1 does not meet solid model SolidModel.1."));
  EXPECT_EQ(vertex_types(g), types);
  EXPECT_EQ(num_edges(g), edges);
  EXPECT_TRUE(model(plate).element_set("CutOffSet").empty());
}

/// The quadratic columns are cut as the linear ones; the top mid-side node
/// between two cut corners follows the geometry, here the ridge of a roof
/// over the middle of the plate's edges.
TEST(CutOffGeometry, QuadraticTopMidsideNodeFollowsTheRidge) {
  PlateOptions options = plate_options(1, 1, 1, 1.0);
  options.shell_type = E::LAYERED_SHELL8N;
  Plate plate = kest::fixtures::make_plate(options);
  // Roof: z = 0.9 - 0.2 |x - 0.5|, corners at 0.8, ridge at 0.9.
  const Vector3 a(-1, -1, 0.6), b(0.5, -1, 0.9), c(0.5, 2, 0.9), d(-1, 2, 0.6), e(2, -1, 0.6), f(2, 2, 0.6);
  add_cut(plate, {{a, b, c}, {a, c, d}, {b, e, f}, {b, f, c}}, sm::CutOffGeometry::down, 0.01);
  extrude(plate);
  ModelGraph& g = plate.graph;
  sm::update_cutoff_skins_alogirthm(g, plate.solid_model);
  const auto made = solids(g, plate.solid_model);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(model(plate).element_set("CutOffSet"), std::set<Vd>{made[0]});
  const auto solver = solver_of(g, made[0]);
  ASSERT_EQ(solver.size(), 1u);
  EXPECT_EQ(g[solver[0]].type(), E::HEXA20N);
  // After the cut the moved edges' mid-side nodes sit halfway.
  expect_midsides_halfway(g, made[0]);
  const auto nodes = nodes_of(g, made[0]);
  for (std::size_t k = 4; k < 8; ++k) EXPECT_NEAR(at(g, nodes[k]).z(), 0.8, 1e-12);
  sm::move_midside_nodes_onto_cutoff_geometry(g, plate.solid_model);
  // Top edges 12 (y = 0) and 14 (y = 1) cross the ridge; 13 and 15 run along x = 1 and x = 0.
  EXPECT_NEAR(at(g, nodes[12]).z(), 0.9, 1e-12);
  EXPECT_NEAR(at(g, nodes[14]).z(), 0.9, 1e-12);
  EXPECT_NEAR(at(g, nodes[13]).z(), 0.8, 1e-12);
  EXPECT_NEAR(at(g, nodes[15]).z(), 0.8, 1e-12);
  // Vertical mid-side nodes stay halfway up.
  for (std::size_t k = 16; k < 20; ++k) EXPECT_NEAR(at(g, nodes[k]).z(), 0.4, 1e-12);
  // The solver element shares the nodes.
  EXPECT_EQ(nodes_of(g, solver[0]), nodes);
}

/// A CUSTOM fabric's cut-off material, or with GLOBAL handling the solid
/// model's global one, reaches the solver elements of the cut solids
/// through the solid-model update.
TEST(CutOffGeometry, CutOffMaterialReachesTheCutSolidsThroughTheUpdate) {
  for (const auto handling : {csm::cut_off_material::CUSTOM, csm::cut_off_material::GLOBAL}) {
    SCOPED_TRACE(static_cast<int>(handling));
    Plate plate = two_layer_plate();
    ModelGraph& g = plate.graph;
    add_cut(plate, plane(1.0, -0.25), sm::CutOffGeometry::down, 0.1);
    const Vd custom = orvo::graph::add_vertex(g, boost::make_shared<csm::OrthotropicMaterial>("Custom"), true);
    const Vd global = orvo::graph::add_vertex(g, boost::make_shared<csm::OrthotropicMaterial>("Global"), true);
    g[plate.fabric].get_raw<csm::Fabric>()->cut_off_material_handling(handling);
    orvo::graph::add_edge(g, plate.fabric, custom, edge_base::FABRIC_CUT_OFF_MATERIAL, false, false);
    orvo::graph::add_edge(g, plate.solid_model, global, edge_base::SOLID_MODEL_CUT_OFF_MATERIAL, false, false);
    sm::update(g, plate.solid_model);
    const auto cut = model(plate).element_set("CutOffSet");
    ASSERT_EQ(cut.size(), 3u);
    for (const Vd el : cut)
      for (const Vd s : solver_of(g, el))
        EXPECT_EQ(csm::element::get_material(g, s).first, handling == csm::cut_off_material::CUSTOM ? custom : global);
  }
}

/// The dump of a solid model without its empty element sets: the cache
/// file keeps no set without members, and the cut can empty the
/// "DropOffSet".
std::string dump_without_empty_sets(const ModelGraph& g, Vd sm_vd) {
  std::string out;
  std::string dump = kest::fixtures::dump_solid_model(g, sm_vd);
  std::size_t at = 0;
  while (at < dump.size()) {
    const std::size_t end = dump.find('\n', at);
    const std::string line = dump.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
    at = end == std::string::npos ? dump.size() : end + 1;
    const bool empty_set = line.rfind("element set ", 0) == 0 && line.find(' ', 12) == std::string::npos;
    if (!empty_set) out += line;
  }
  return out;
}

/// A quadratic mesh with a drop-off and a cut, written to the cache file
/// and read back when the solids go stale, is the mesh it was.
TEST(CutOffGeometry, QuadraticCutMeshComesBackFromTheCacheFile) {
  Plate plate = two_layer_plate(E::LAYERED_SHELL8N);
  ModelGraph& g = plate.graph;
  boost::remove_edge(plate.elements[2], plate.analysis_plies[1], g);
  add_cut(plate, plane(1.0, -0.25), sm::CutOffGeometry::down, 0.1);
  const Vd global = orvo::graph::add_vertex(g, boost::make_shared<csm::OrthotropicMaterial>("Global"), true);
  orvo::graph::add_edge(g, plate.solid_model, global, edge_base::SOLID_MODEL_CUT_OFF_MATERIAL, false, false);
  orvo::graph::add_edge(g, plate.solid_model, global, edge_base::SOLID_MODEL_DROP_OFF_MATERIAL, false, false);
  sm::update(g, plate.solid_model);
  ASSERT_FALSE(model(plate).element_set("CutOffSet").empty());
  const std::string mesh = dump_without_empty_sets(g, plate.solid_model);
  kest::test_support::TempDir dir("cut-off-cache");
  const std::string path = (dir / "cache.h5").string();
  kest::fixtures::write_solid_model_cache(path, {kest::fixtures::cache_from_solid_model(g, plate.solid_model)});
  csm::GraphPropertyFunc<ModelGraph>(g).h5_cache_path(path);
  model(plate).solids_uptodate(false);
  orvo::log::CaptureSink sink;
  sm::update(g, plate.solid_model);
  EXPECT_FALSE(sink.contains(orvo::log::info, "Update solid elements"));
  EXPECT_EQ(dump_without_empty_sets(g, plate.solid_model), mesh);
}

// --------------------------------------------------------------------------
// Refusals

TEST(CutOffGeometry, RefusalsLeaveTheGraphUnchanged) {
  struct Case {
    const char* name;
    std::function<void(Plate&)> spoil;
    std::string message;
  };
  const std::string prefix = "update_cutoff_skins_alogirthm: Cut-off geometry Cut.1";
  const std::vector<Case> cases = {
      {"no geometry", [](Plate& p) { add_cut(p, {}, sm::CutOffGeometry::down, 0.1); }, prefix + " has no geometry."},
      {"empty geometry",
       [](Plate& p) {
         const Vd cut = add_cut(p, {}, sm::CutOffGeometry::down, 0.1);
         const Vd vg = kest::fixtures::add_virtual_geometry(p.graph, {}).virtual_geometry;
         orvo::graph::add_edge(p.graph, cut, vg, edge_base::CUT_OFF_GEOMETRY_VIRTUAL_GEOMETRY, false, false);
       },
       prefix + " has no geometry."},
      {"orientation",
       [](Plate& p) { add_cut(p, plane(0.5, 0.0), static_cast<sm::CutOffGeometry::orientation_type>(2), 0.1); },
       prefix + " has orientation 2; 0 (up) or 1 (down) expected."},
      {"negative tolerance", [](Plate& p) { add_cut(p, plane(0.5, 0.0), sm::CutOffGeometry::down, -0.1); },
       prefix + " has a merge tolerance that is negative or not a number."},
      {"tolerance not a number",
       [](Plate& p) {
         add_cut(p, plane(0.5, 0.0), sm::CutOffGeometry::down, std::numeric_limits<double>::quiet_NaN());
       },
       prefix + " has a merge tolerance that is negative or not a number."},
      // A valid geometry first: nothing is cut before the second is refused.
      {"second geometry refused",
       [](Plate& p) {
         add_cut(p, plane(0.75, 0.0), sm::CutOffGeometry::down, 0.1);
         add_cut(p, plane(0.5, 0.0), sm::CutOffGeometry::up, -1.0);
       },
       prefix + " has a merge tolerance that is negative or not a number."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plate plate = two_layer_plate();
    c.spoil(plate);
    extrude(plate);
    ModelGraph& g = plate.graph;
    const auto types = vertex_types(g);
    const auto edges = num_edges(g);
    std::vector<Vector3> positions;
    for (Vd v = 0; v < num_vertices(g); ++v)
      if (g[v].type() == E::NODE) positions.push_back(at(g, v));
    for (const auto& step : {sm::update_cutoff_skins_alogirthm, sm::move_midside_nodes_onto_cutoff_geometry}) {
      EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { step(g, plate.solid_model); }), c.message);
      EXPECT_EQ(vertex_types(g), types);
      EXPECT_EQ(num_edges(g), edges);
    }
    std::size_t i = 0;
    for (Vd v = 0; v < num_vertices(g); ++v)
      if (g[v].type() == E::NODE) {
        EXPECT_TRUE(at(g, v) == positions[i++]);
      }
    EXPECT_TRUE(model(plate).element_set("CutOffSet").empty());
  }
}

TEST(QuadraticExtrusion, MixedLinearAndQuadraticShellsAreRefused) {
  PlateOptions options = plate_options(2, 1, 1);
  options.shell_type = E::LAYERED_SHELL8N;
  Plate plate = kest::fixtures::make_plate(options);
  ModelGraph& g = plate.graph;
  // The second shell read as a 4-node shell: its first four nodes are its corners.
  g[plate.elements[1]].reset(boost::make_shared<csm::LayeredShell4N>(2), g[plate.elements[1]].defining);
  sm::base::update_shell_elements(g, plate.solid_model);
  const auto types = vertex_types(g);
  const auto edges = num_edges(g);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { sm::active_extrusion_set(g, plate.solid_model, {}); }),
            "active_extrusion_set: Solid model SolidModel.1 mixes linear and quadratic shells.");
  EXPECT_EQ(vertex_types(g), types);
  EXPECT_EQ(num_edges(g), edges);
}

}  // namespace
