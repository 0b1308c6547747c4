// The solid-model graph algorithms of platform/tamrel_csm_graph: extrusion
// of layered shells into solids, drop-off polyhedra and their solver
// elements, interface elements, skins, and the refusals that leave the
// graph untouched.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/make_shared.hpp>
#include <cmath>
#include <functional>
#include <tuple>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/element_set.hpp"
#include "tamrel/csm/layered_polyhedron.hpp"
#include "tamrel/csm/modeling_group.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/csm/solid_model_graph.hpp"
#include "tamrel/src/csm/element_nodes.hpp"
#include "tamrel/src/csm/solid_model/solid_model_base.hpp"
#include "tamrel/src/csm/solid_model/solid_stacks.hpp"
#include "tamrel/src/csm/solver_element.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/support/graph_snapshot.hpp"
#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/solid_model_instances.hpp"

namespace {

using kest::fixtures::Plate;
using kest::fixtures::PlateOptions;
using kest::fixtures::PlyLayout;
using kest::fixtures::SolidLayout;
using kest::fixtures::Vector3;
using kest::test_support::thrown_text;
using kest::test_support::vertex_types;
using tamrel::csm::ModelGraph;
using E = tamrel::csm::entity_base;
using tamrel::csm::edge_base;
using Vd = std::uint64_t;
namespace csm = tamrel::csm;
namespace sm = tamrel::csm::solid_model;

// Builds options for nx by ny shells with the given number of plies. Ply k is turned by 45 k
// degrees, so three plies lie at 0, 45 and 90 and a swapped order shows up when ply edges are
// compared. The solid layout stays unset: the plate gets a solid model but no solids, which the
// tests then extrude themselves.
PlateOptions plate_options(std::size_t nx, std::size_t ny, std::size_t plies) {
  PlateOptions options;
  options.nx = nx;
  options.ny = ny;
  options.plies.assign(plies, PlyLayout{});
  for (std::size_t k = 0; k < plies; ++k) options.plies[k].angle = 45.0 * static_cast<double>(k);
  options.derived_plies = true;
  options.solid_model = true;
  return options;
}

// The reference points into the object the graph holds, so a setter called on it changes the
// plate's own solid model. Such changes have to come before extrude() to have an effect on the
// mesh.
sm::SolidModel& model(Plate& plate) { return *plate.graph[plate.solid_model].get_raw<sm::SolidModel>(); }

/// Links the shells to the solid model and extrudes it.
std::uint64_t extrude(Plate& plate) {
  // The linking has to come first, because the extrusion works on the shells linked to the solid
  // model. The empty last argument means that no extrusion ply groups are given; the test of
  // user-defined extrusion makes both calls itself to pass some. The result is the number of
  // elements generated, interface elements included.
  sm::base::update_shell_elements(plate.graph, plate.solid_model);
  return sm::active_extrusion_set(plate.graph, plate.solid_model, {});
}

Vector3 at(const ModelGraph& g, Vd node) { return g[node].get_raw<csm::Node>()->coordinates(); }

// The nodes come in the element's own order. For the eight-noded solids the tests count on the
// four bottom corners being 0 to 3 and the top corner above corner i being i + 4.
std::vector<Vd> nodes_of(const ModelGraph& g, Vd el) {
  std::vector<Vd> out;
  csm::element::all_nodes(g, el, out);
  return out;
}

std::uint32_t label(const ModelGraph& g, Vd el) { return g[el].get_raw<csm::Element>()->label(); }

/// The layered solids, polyhedra and interface elements of the solid model.
std::vector<Vd> generated(const ModelGraph& g, Vd sm_vd) {
  return sm::base::solid_elements(g, sm_vd, false, true);
}

// Keeps the order of the input, which the interface test needs when it takes the s-th interface
// element as the one on shell s.
std::vector<Vd> of_type(const ModelGraph& g, const std::vector<Vd>& els, E::id_type type) {
  std::vector<Vd> out;
  for (const Vd el : els)
    if (g[el].type() == type) out.push_back(el);
  return out;
}

/// (ply, angle, thickness, factor, flag) of each ply edge, in edge order.
std::vector<std::tuple<Vd, double, double, double, bool>> ply_edges(const ModelGraph& g, Vd el) {
  std::vector<std::tuple<Vd, double, double, double, bool>> out;
  // An element has edges to other vertices than its plies, so the edge type is checked before the
  // property is read as a ply property.
  for (auto [it, end] = out_edges(el, g); it != end; ++it)
    if (g[*it].type() == edge_base::ELEMENT_ANALYSIS_PLY) {
      const auto* p = g[*it].get_raw<csm::ElemWisePlyProperty>();
      out.emplace_back(target(*it, g), p->angle(), p->thickness(), p->thickness_factor(), p->orientation());
    }
  return out;
}

// Whatever is no LayeredNumIntElement is read as a NumIntElement3D without a further check here,
// so this must be called for volume elements alone. The node pointers are passed in because the
// volume follows from their coordinates.
double volume(const ModelGraph& g, Vd el) {
  const auto nodes = csm::element::node_pointers(g, el);
  if (g[el].is<csm::LayeredNumIntElement>()) return g[el].get_raw<csm::LayeredNumIntElement>()->volume(nodes);
  return g[el].get_raw<csm::NumIntElement3D>()->volume(nodes);
}

/// Element by element, the extruded plate `a` carries what the fixture's
/// solid layout `b` builds: types, node coordinates in node order,
/// polyhedron faces, ply edges, solver elements.
void expect_same_solids(const Plate& a, const Plate& b) {
  const ModelGraph& ga = a.graph;
  const ModelGraph& gb = b.graph;
  // The extrusion need not create its elements in the fixture's order, so they are looked up by
  // shell and ply. An element with several plies is entered once for each of them; one without ply
  // edges gets no entry and is not compared.
  std::map<std::pair<Vd, Vd>, Vd> by_shell_and_ply;
  for (const Vd el : generated(ga, a.solid_model)) {
    const Vd shell = sm::shell_element(ga, el);
    for (const auto& edge : ply_edges(ga, el)) by_shell_and_ply[{shell, std::get<0>(edge)}] = el;
  }
  std::size_t compared = 0;
  for (std::size_t cell = 0; cell < b.elements.size(); ++cell)
    for (std::size_t k = 0; k < b.analysis_plies.size(); ++k) {
      // The fixture stores its solids cell by cell, bottom ply first: with three plies, ply 1 of
      // cell 2 is at index 2 * 3 + 1 = 7.
      const Vd eb = b.solids[cell * b.analysis_plies.size() + k];
      const auto found = by_shell_and_ply.find({a.elements[cell], a.analysis_plies[k]});
      // A null vertex marks a ply the fixture has left out at this cell. The extrusion must then
      // have made no element there either, so a surplus solid fails as well as a missing one.
      if (eb == csm::null_vertex) {
        EXPECT_TRUE(found == by_shell_and_ply.end()) << "cell " << cell << " ply " << k;
        continue;
      }
      ASSERT_TRUE(found != by_shell_and_ply.end()) << "cell " << cell << " ply " << k;
      const Vd ea = found->second;
      ++compared;
      EXPECT_EQ(ga[ea].type(), gb[eb].type());
      const auto na = nodes_of(ga, ea), nb = nodes_of(gb, eb);
      ASSERT_EQ(na.size(), nb.size());
      // Nodes are matched by position, since their descriptors belong to two separate graphs. The
      // tolerance of isApprox is relative to the length of the vectors, so a node at the origin
      // has to match exactly.
      for (std::size_t i = 0; i < na.size(); ++i) EXPECT_TRUE(at(ga, na[i]).isApprox(at(gb, nb[i]), 1e-12)) << i;
      if (ga[ea].type() == E::LAYERED_POLYHEDRON) {
        const auto& fa = ga[ea].get_raw<csm::LayeredPolyhedron>()->polyhedron_faces();
        const auto& fb = gb[eb].get_raw<csm::LayeredPolyhedron>()->polyhedron_faces();
        ASSERT_EQ(fa.size(), fb.size());
        for (std::size_t f = 0; f < fa.size(); ++f) {
          EXPECT_EQ(fa[f].orientation, fb[f].orientation);
          EXPECT_EQ(fa[f].nodes, fb[f].nodes);
        }
      }
      // Angles, thicknesses and factors are compared exactly, and the ply is compared by its
      // descriptor. That works across two graphs just because both plates come from the same
      // options and number their plies alike.
      EXPECT_EQ(ply_edges(ga, ea), ply_edges(gb, eb));
      const auto sa = csm::solver_element::get_solver_elements(ga, ea);
      const auto sb = csm::solver_element::get_solver_elements(gb, eb);
      ASSERT_EQ(sa.size(), sb.size());
      // Solver elements are paired by index, so the decomposition has to create them in the
      // fixture's order, not merely create the same ones.
      for (std::size_t s = 0; s < sa.size(); ++s) {
        EXPECT_EQ(ga[sa[s]].type(), gb[sb[s]].type());
        const auto ma = nodes_of(ga, sa[s]), mb = nodes_of(gb, sb[s]);
        ASSERT_EQ(ma.size(), mb.size());
        for (std::size_t i = 0; i < ma.size(); ++i) EXPECT_TRUE(at(ga, ma[i]).isApprox(at(gb, mb[i]), 1e-12));
      }
    }
  // Without this the function would pass when each cell of the fixture is empty and nothing has
  // been compared at all.
  EXPECT_GT(compared, 0u);
}

TEST(ActiveExtrusionSet, PlateWithoutDropsIsTheFixturesSolidMesh) {
  PlateOptions options = plate_options(3, 2, 3);
  Plate plate = kest::fixtures::make_plate(options);
  model(plate).max_thickness(0.2);  // one ply per solid
  // Three by two shells have 4 * 3 = 12 nodes and 3 * 2 = 6 elements; labels are expected to run
  // on from these numbers.
  const std::uint32_t max_node = 12, max_element = 6;
  // Six shells with three plies each, one solid per ply, give 18.
  EXPECT_EQ(extrude(plate), 18u);
  options.solid = SolidLayout{};
  const Plate fixture = kest::fixtures::make_plate(options);
  expect_same_solids(plate, fixture);

  // The same labels, counted on from the plate's largest.
  const ModelGraph& g = plate.graph;
  // The sets are sorted, so their first and last entries are the smallest and the largest label in
  // use.
  std::set<std::uint32_t> element_labels, node_labels;
  for (const Vd el : generated(g, plate.solid_model)) {
    element_labels.insert(label(g, el));
    for (const Vd n : nodes_of(g, el)) {
      node_labels.insert(g[n].get_raw<csm::Node>()->label());
      // Never one of the shell's own nodes.
      EXPECT_EQ(std::find(plate.nodes.begin(), plate.nodes.end(), n), plate.nodes.end());
    }
  }
  EXPECT_EQ(*element_labels.begin(), max_element + 1);
  EXPECT_EQ(*element_labels.rbegin(), max_element + 18);
  EXPECT_EQ(*node_labels.begin(), max_node + 1);
  // Three solids on top of each other have four levels of nodes, and neighbours share theirs: 12
  // points times 4 levels make 48 new nodes, labelled 13 to 60.
  EXPECT_EQ(*node_labels.rbegin(), max_node + 12 * 4);
  for (std::size_t cell = 0; cell < 6; ++cell)
    for (std::size_t k = 0; k < 3; ++k) {
      // The index needs the solids listed shell by shell and from the bottom up within a shell, so
      // this checks that order along with the labels.
      const Vd ours = sm::base::solid_elements(g, plate.solid_model, false, false)[cell * 3 + k];
      EXPECT_EQ(label(g, ours), label(fixture.graph, fixture.solids[cell * 3 + k]));
    }
  // All plies cover the whole plate. Its outer border does not count as a drop-off, so no element
  // may be in this set.
  EXPECT_TRUE(model(plate).element_set("DropOffSet").empty());
}

TEST(ActiveExtrusionSet, OnePlyOnOneOfTwoShellsEndsInAWedge) {
  PlateOptions options = plate_options(2, 1, 1);
  Plate plate = kest::fixtures::make_plate(options);
  // Takes the ply off the second shell while the ply itself stays in the graph. At the edge shared
  // by both shells the ply then has to come down to zero thickness.
  boost::remove_edge(plate.elements[1], plate.analysis_plies[0], plate.graph);
  EXPECT_EQ(extrude(plate), 1u);
  // Decomposition is a step of its own after the extrusion; it adds the solver elements and fills
  // SolverElementSet.
  sm::decompose_solver_elements(plate.graph, plate.solid_model);

  const ModelGraph& g = plate.graph;
  const auto solids = generated(g, plate.solid_model);
  ASSERT_EQ(solids.size(), 1u);
  EXPECT_EQ(g[solids[0]].type(), E::LAYERED_POLYHEDRON);
  // Of the eight corners of a full solid, the two top ones on the shared edge fall together with
  // the bottom ones: 4 + 2 = 6.
  EXPECT_EQ(nodes_of(g, solids[0]).size(), 6u);
  EXPECT_EQ(model(plate).element_set("DropOffSet"), std::set<Vd>{solids[0]});
  const auto solver = csm::solver_element::get_solver_elements(g, solids[0]);
  ASSERT_EQ(solver.size(), 1u);
  EXPECT_EQ(g[solver[0]].type(), E::PRISM6N);
  EXPECT_EQ(model(plate).element_set("SolverElementSet"), std::set<Vd>{solver[0]});
  // A wedge over a unit square, 0.2 high on one side and zero on the other, holds half of the full
  // block: 0.1.
  EXPECT_NEAR(volume(g, solver[0]), 0.5 * 0.2, 1e-12);
  EXPECT_NEAR(volume(g, solids[0]), 0.5 * 0.2, 1e-12);

  // The fixture reaches the same shape by its own layout, ply 0 ending at column 1. It has to be
  // decomposed too, or the comparison would find differing numbers of solver elements.
  options.solid = SolidLayout{};
  options.solid->drop_plies = {0};
  options.solid->drop_column = 1;
  options.solid->decompose = true;
  expect_same_solids(plate, kest::fixtures::make_plate(options));
}

/// Polyhedra of every collapse pattern: their solver elements have positive
/// volumes and fill them. A four-cornered solid with a collapsed top corner
/// has a warped top face; its tetrahedra cut that face along the split's
/// diagonal from bottom corner 0 to top corner 2, so they fill the solid
/// whose top is the two triangles on either side of that diagonal: with only
/// corner 0 standing (height 0.2 over a unit square) the pyramid of volume
/// 0.2 / 3, with corner 2 collapsed 0.2 - 2 (0.2 / 6). Triangles and wedges
/// keep plane faces and are filled exactly.
TEST(DecomposeSolverElements, SolverElementsFillEveryPolyhedron) {
  struct Case {
    const char* name;
    E::id_type shell;
    std::size_t nx, ny;
    std::vector<std::size_t> carrying;              // shells that keep the ply
    std::map<std::size_t, double> warped_volumes;  // by shell; others: the polyhedron's own
  };
  // A corner collapses where a shell without the ply touches it. In the 2 by 2 plate with the ply
  // on shell 0 alone, three of its corners touch bare shells and just the plate's own corner
  // stands. With the ply on shells 0 to 2, shell 0 meets bare shell 3 at the centre point only and
  // keeps three corners: 0.2 - 0.0667 = 0.1333.
  const std::vector<Case> cases = {
      {"one corner of four stands", E::LAYERED_SHELL4N, 2, 2, {0}, {{0, 0.2 / 3.0}}},
      {"three corners of four stand", E::LAYERED_SHELL4N, 2, 2, {0, 1, 2}, {{0, 0.2 - 0.2 / 3.0}}},
      {"triangles along a drop", E::LAYERED_SHELL3N, 3, 1, {0, 1, 2, 3}, {}},
      {"triangles at a corner", E::LAYERED_SHELL3N, 2, 2, {0, 1, 2}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlateOptions options = plate_options(c.nx, c.ny, 1);
    options.shell_type = c.shell;
    Plate plate = kest::fixtures::make_plate(options);
    // Shells that are not named as carrying lose their single ply, which creates the drop-offs of
    // this case.
    for (std::size_t e = 0; e < plate.elements.size(); ++e)
      if (std::find(c.carrying.begin(), c.carrying.end(), e) == c.carrying.end())
        boost::remove_edge(plate.elements[e], plate.analysis_plies[0], plate.graph);
    extrude(plate);
    sm::decompose_solver_elements(plate.graph, plate.solid_model);
    const ModelGraph& g = plate.graph;
    const auto drop_offs = model(plate).element_set("DropOffSet");
    ASSERT_FALSE(drop_offs.empty());
    std::size_t solver_count = 0;
    for (const Vd el : drop_offs) {
      EXPECT_EQ(g[el].type(), E::LAYERED_POLYHEDRON);
      double sum = 0.0;
      for (const Vd s : csm::solver_element::get_solver_elements(g, el)) {
        // Each element is checked by itself, as an inverted one could be cancelled out by another
        // in the sum.
        EXPECT_GT(volume(g, s), 0.0);
        sum += volume(g, s);
        ++solver_count;
      }
      // Turns the descriptor of the shell below the solid into its position in the plate, which is
      // the key used in warped_volumes.
      const std::size_t shell =
          std::find(plate.elements.begin(), plate.elements.end(), sm::shell_element(g, el)) - plate.elements.begin();
      const auto warped = c.warped_volumes.find(shell);
      EXPECT_NEAR(sum, warped == c.warped_volumes.end() ? volume(g, el) : warped->second, 1e-12) << "shell " << shell;
    }
    // The set has to hold the solver elements of the drop-offs and nothing else, so one made for
    // any other solid would show here.
    EXPECT_EQ(model(plate).element_set("SolverElementSet").size(), solver_count);
  }
}

TEST(ActiveExtrusionSet, OffsetPlacesTheLaminateAgainstTheShell) {
  // Two plies of 0.2 make a laminate 0.4 thick. Offset 0 puts its bottom on the shell at z = 0,
  // offset 1 its middle, with the bottom at -0.2, and offset 2 its top, with the bottom at -0.4.
  const std::vector<std::pair<int, double>> cases = {{0, 0.0}, {1, -0.2}, {2, -0.4}};
  for (const auto& [offset, base] : cases) {
    SCOPED_TRACE(offset);
    Plate plate = kest::fixtures::make_plate(plate_options(1, 1, 2));
    model(plate).offset_int(static_cast<std::int16_t>(offset));
    extrude(plate);
    const ModelGraph& g = plate.graph;
    const auto stack = sm::base::solid_elements(g, plate.solid_model, false, false);
    ASSERT_EQ(stack.size(), 1u);  // both plies within the default thickness of 1
    const auto nodes = nodes_of(g, stack[0]);
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_NEAR(at(g, nodes[i]).z(), base, 1e-12);
      EXPECT_NEAR(at(g, nodes[i + 4]).z(), base + 0.4, 1e-12);
    }
  }
}

TEST(ActiveExtrusionSet, BlocksAreTheSameOnNeighbours) {
  struct Case {
    double max_thickness;
    std::vector<std::size_t> dropped;  // plies absent from the second shell
    std::vector<std::size_t> plies_per_solid;  // on the first shell, bottom first
    std::size_t nodes;
  };
  // The plate has six points, each with one node more than there are solids above it. With a limit
  // of 0.45 two plies of 0.2 fit into one solid, while a third would make it 0.6 thick, so the
  // split is 2 and 1 with three levels.
  const std::vector<Case> cases = {
      {0.2, {}, {1, 1, 1}, 6 * 4},
      {0.45, {}, {2, 1}, 6 * 3},
      {1.0, {}, {3}, 6 * 2},
      // Ply 2 covers other shells than plies 1 and 3: it stands alone and
      // tapers to the shared edge, whose points get three levels.
      {1.0, {1}, {1, 1, 1}, 2 * 4 + 2 * 3 + 2 * 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_thickness);
    Plate plate = kest::fixtures::make_plate(plate_options(2, 1, 3));
    // Plies are dropped from the second shell alone, while the stack is read from the first. A
    // split found there in the last case can thus only come from the neighbour, as 0.6 is within
    // the limit of 1.
    for (const std::size_t k : c.dropped) boost::remove_edge(plate.elements[1], plate.analysis_plies[k], plate.graph);
    model(plate).max_thickness(c.max_thickness);
    extrude(plate);
    const ModelGraph& g = plate.graph;
    std::vector<std::size_t> counts;
    for (const Vd el : sm::solid_stack(g, plate.elements[0], false, plate.solid_model))
      counts.push_back(ply_edges(g, el).size());
    EXPECT_EQ(counts, c.plies_per_solid);
    // Neighbouring solids share nodes; the set counts each of them once. In the last case that is
    // 8 on the free side of the first shell, 6 on the shared edge and 6 on the far side, 20 in
    // all.
    std::set<Vd> nodes;
    for (const Vd el : generated(g, plate.solid_model))
      for (const Vd n : nodes_of(g, el)) nodes.insert(n);
    EXPECT_EQ(nodes.size(), c.nodes);
  }
}

TEST(ActiveExtrusionSet, UserDefinedExtrusionKeepsPlyGroupsApart) {
  struct Case {
    sm::SolidModel::extrusion_type extrusion;
    std::vector<std::vector<std::size_t>> groups;  // modeling plies per extrusion ply group
    std::vector<std::size_t> plies_per_solid;
  };
  // All three plies together are 0.6 thick and fit into one solid under the default limit of 1, so
  // any split in these cases comes from the groups and not from the thickness.
  const std::vector<Case> cases = {
      {sm::SolidModel::analysis_ply_wise, {{0}, {1, 2}}, {3}},  // groups count only when user-defined
      {sm::SolidModel::user_defined, {{0}, {1, 2}}, {1, 2}},
      {sm::SolidModel::user_defined, {{0, 1}}, {2, 1}},  // a ply outside every group forms its own
  };
  for (const Case& c : cases) {
    Plate plate = kest::fixtures::make_plate(plate_options(1, 1, 3));
    ModelGraph& g = plate.graph;
    model(plate).extrusion(c.extrusion);
    for (const auto& members : c.groups) {
      // A group is a vertex of its own, linked to its modeling plies on one side and to the solid
      // model on the other. Both links have to exist before the groups are collected for the
      // extrusion below.
      const Vd group = orvo::graph::add_vertex(g, boost::make_shared<csm::ModelingGroup>("Group"), true);
      for (const std::size_t k : members)
        orvo::graph::add_edge(g, group, plate.modeling_plies[k], edge_base::MODELING_GROUP_SEQUENCE, false, false);
      orvo::graph::add_edge(g, plate.solid_model, group, edge_base::SOLID_MODEL_EXTRUSION_PLY_GROUP, false, false);
    }
    sm::base::update_shell_elements(g, plate.solid_model);
    sm::active_extrusion_set(g, plate.solid_model, sm::get_extrusion_ply_group_pointers(g, plate.solid_model));
    std::vector<std::size_t> counts;
    for (const Vd el : sm::solid_stack(g, plate.elements[0], false, plate.solid_model))
      counts.push_back(ply_edges(g, el).size());
    EXPECT_EQ(counts, c.plies_per_solid) << static_cast<int>(c.extrusion);
  }
}

TEST(ActiveExtrusionSet, InterfaceLayerGivesOneInterfaceElementPerShell) {
  Plate plate = kest::fixtures::make_plate(plate_options(2, 1, 2));
  ModelGraph& g = plate.graph;
  auto layer = boost::make_shared<csm::InterfaceLayer>("InterfaceLayer.1");
  layer->ply_nr(2);  // between the plies numbered 1 and 2
  layer->active(true);
  const Vd layer_vd = orvo::graph::add_vertex(g, layer, true);
  // The layer is linked to both shells. The property on these edges, orientation true and open
  // false, is expected again on the edges to the generated interface elements.
  for (const Vd shell : plate.elements)
    orvo::graph::add_edge(g, layer_vd, shell, new csm::ElemWiseInterfaceProperty(true, false), false, false);
  // Each shell gets two solids and one interface element. The plies would fit into one solid by
  // thickness, so it is the interface layer that parts them.
  EXPECT_EQ(extrude(plate), 6u);

  const auto interfaces = of_type(g, generated(g, plate.solid_model), E::INTERFACE_ELEMENT8N);
  ASSERT_EQ(interfaces.size(), 2u);
  for (std::size_t s = 0; s < 2; ++s) {
    const auto stack = sm::solid_stack(g, plate.elements[s], false, plate.solid_model);
    ASSERT_EQ(stack.size(), 2u);
    const Vd ie = interfaces[s];
    EXPECT_EQ(sm::shell_element(g, ie), plate.elements[s]);
    const auto lower = nodes_of(g, stack[0]);
    const auto upper = nodes_of(g, stack[1]);
    const auto nodes = nodes_of(g, ie);
    // The interface element joins the top nodes of the lower solid to the bottom nodes of the
    // upper one. These are different nodes at the same place, at z = 0.2, so the element has no
    // thickness and the solids share no node.
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(nodes[i], lower[i + 4]);
      EXPECT_EQ(nodes[i + 4], upper[i]);
      EXPECT_NE(nodes[i], nodes[i + 4]);
      EXPECT_TRUE(at(g, nodes[i]).isApprox(at(g, nodes[i + 4])));
      EXPECT_NEAR(at(g, nodes[i]).z(), 0.2, 1e-12);
    }
    const auto [e, found] = boost::edge(layer_vd, ie, g);
    ASSERT_TRUE(found);
    ASSERT_EQ(g[e].type(), edge_base::INTERFACE_LAYER_ELEMENT);
    EXPECT_TRUE(g[e].get_raw<csm::ElemWiseInterfaceProperty>()->orientation());
    EXPECT_FALSE(g[e].get_raw<csm::ElemWiseInterfaceProperty>()->open());
  }
}

TEST(SkinComponentAlgorithm, BottomAndTopSkinsPerSetAndTheirGroup) {
  Plate plate = kest::fixtures::make_plate(plate_options(2, 2, 2));
  extrude(plate);
  sm::skin_component_algorithm(plate.graph, plate.solid_model);
  const ModelGraph& g = plate.graph;
  const std::string set = g[plate.element_set].get_raw<csm::ElementSet>()->id();
  const auto& skins = model(plate).skin_sets();
  ASSERT_EQ(skins.size(), 2u);
  // Each skin holds the 3 * 3 = 9 points of the plate on one level: the shell's plane at z = 0 and
  // the top of two plies at z = 0.4.
  for (const auto& [suffix, z] : std::vector<std::pair<std::string, double>>{{"_Bottom", 0.0}, {"_Top", 0.4}}) {
    const auto it = skins.find(set + suffix);
    ASSERT_TRUE(it != skins.end()) << suffix;
    EXPECT_EQ(it->second.nodes.size(), 9u);
    for (const Vd n : it->second.nodes) EXPECT_NEAR(at(g, n).z(), z, 1e-12);
  }
  // The group lists its members in a vector, so the bottom skin has to come before the top one.
  EXPECT_EQ(model(plate).node_set_groups().at("SolidModel.1_Skins"),
            (std::vector<std::string>{set + "_Bottom", set + "_Top"}));

  // With skins disabled the same call must leave neither node sets nor a group behind, although
  // there are solids to take them from.
  Plate quiet = kest::fixtures::make_plate(plate_options(1, 1, 1));
  model(quiet).disable_skin_components(true);
  extrude(quiet);
  sm::skin_component_algorithm(quiet.graph, quiet.solid_model);
  EXPECT_TRUE(model(quiet).skin_sets().empty());
  EXPECT_TRUE(model(quiet).node_set_groups().empty());
}

TEST(ActiveExtrusionSet, ZeroThicknessEverywhereGeneratesNothingAndWarns) {
  // A ply on the middle shell of three only: both its sides taper to zero.
  Plate plate = kest::fixtures::make_plate(plate_options(3, 1, 1));
  // The middle shell shares all four of its corners with the two bare shells, so no corner is left
  // where the ply has a height. This counts as a warning and a result of 0, not as an error.
  boost::remove_edge(plate.elements[0], plate.analysis_plies[0], plate.graph);
  boost::remove_edge(plate.elements[2], plate.analysis_plies[0], plate.graph);
  // The sink has to exist before the extrusion runs in order to catch its messages.
  orvo::log::CaptureSink sink;
  EXPECT_EQ(extrude(plate), 0u);
  const std::string ply = plate.graph[plate.analysis_plies[0]].get_raw<csm::AnalysisPly>()->id();
  EXPECT_TRUE(sink.contains(orvo::log::warning, "active_extrusion_set: Ply " + ply +
                                                    " has no thickness at any corner of shell 2; no solid is "
                                                    "generated there."));
  EXPECT_TRUE(generated(plate.graph, plate.solid_model).empty());
}

TEST(ActiveExtrusionSet, RefusalsLeaveTheGraphUnchanged) {
  struct Case {
    const char* name;
    std::function<void(Plate&)> spoil;
    PlateOptions options;
    std::string message;
  };
  // The second shell is turned over, so at a node shared by both shells the two normals are
  // opposite and add up to zero, leaving no direction to extrude in.
  PlateOptions flipped = plate_options(2, 1, 1);
  flipped.reversed_element = 1;
  const std::vector<Case> cases = {
      {"offset", [](Plate& p) { model(p).offset_int(3); }, plate_options(1, 1, 1),
       "active_extrusion_set: Offset type 3 is not supported."},
      {"opposite stacking",
       [](Plate& p) {
         // The second shell stacks ply 2 against its normal: below ply 1.
         for (auto [it, end] = out_edges(p.elements[1], p.graph); it != end; ++it)
           if (target(*it, p.graph) == p.analysis_plies[1])
             p.graph[*it].get_raw<csm::ElemWisePlyProperty>()->orientation(false);
       },
       plate_options(2, 1, 2), "active_extrusion_set: The shells at node 2 stack common plies in different orders."},
      {"cancelling normals", [](Plate&) {}, flipped,
       "active_extrusion_set: The normals of the shells at node 2 cancel each other."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plate plate = kest::fixtures::make_plate(c.options);
    c.spoil(plate);
    // The linking changes the graph by itself, so it is done before the state is recorded. What
    // follows then measures the refused extrusion alone.
    sm::base::update_shell_elements(plate.graph, plate.solid_model);
    const auto types = vertex_types(plate.graph);
    const auto edges = num_edges(plate.graph);
    EXPECT_EQ(thrown_text<orvo::runtime_error>(
                  [&] { sm::active_extrusion_set(plate.graph, plate.solid_model, {}); }),
              c.message);
    EXPECT_EQ(vertex_types(plate.graph), types);
    EXPECT_EQ(num_edges(plate.graph), edges);
    // A refusal must not leave behind a set such as DropOffSet either; the sets belong to the
    // solid model and would not show in the vertex and edge counts.
    EXPECT_TRUE(model(plate).element_sets().empty());
  }
}

}  // namespace
