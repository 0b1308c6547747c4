/*
 * Checks how an edge set gets its ordered chain of nodes, either by walking the boundary of an
 * element set or from a list of node labels. The walk starts at the boundary node nearest the
 * origin, heads for the nearer neighbour and is bounded by a limit angle. An update writes the
 * chain into the graph as links from the edge set to its nodes, then records whether the chain is
 * closed and marks the set up to date. Several tests plant links or flags beforehand, so that a
 * skipped or failed update can be told from one that ran.
 */
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <string>
#include <utility>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/src/csm/edge_set.hpp"
#include "tests/fixtures/mesh_builders.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/selection_sets_instances.hpp"

namespace {

namespace csm = tamrel::csm;
using csm::edge_base;
using kest::fixtures::Vd;
using orvo::linalg::Vector3;
using orvo::log::CaptureSink;
using Chain = std::vector<Vd>;

// Gives access to the entity held by the graph, so setting a flag through it affects the next
// update.
csm::EdgeSet& edge_set_of(const csm::ModelGraph& g, Vd es) { return *g[es].get<csm::EdgeSet>(); }

// Reads the nodes back in link order. The tests compare whole sequences, so a chain with the right
// nodes in the wrong order fails.
Chain chain_of(const csm::ModelGraph& g, Vd es) {
  Chain out;
  csm::element::adjacent_nodes(g, es, out);
  return out;
}

/// An element set over `elements` and a type-1 edge set linked to it.
std::pair<Vd, Vd> boundary_edge_set(csm::ModelGraph& g, const std::vector<Vd>& elements, const Vector3& origin,
                                    double limit) {
  const Vd set = orvo::graph::add_vertex(g, boost::make_shared<csm::ElementSet>("Set"), true);
  for (const Vd el : elements) boost::add_edge(set, el, g);
  auto es = boost::make_shared<csm::EdgeSet>("Edges");
  es->origin(origin);
  es->limit_angle(limit);
  const Vd es_vd = orvo::graph::add_vertex(g, es, true);
  // This typed link is what the update follows to find the elements. Without it the update fails
  // with "No element-set linked to the edge-set!".
  orvo::graph::add_edge(g, es_vd, set, edge_base::EDGE_SET_ELEMENT_SET, false, false);
  return {set, es_vd};
}

struct WalkCase {
  std::string name;
  Vector3 origin;
  double limit;
  // Left empty, it stands for the whole ring of the patch.
  std::vector<std::pair<int, int>> chain;  // grid nodes (i, j)
  bool closed;
};

TEST(EdgeSetWalk, FollowsTheBoundaryOfAThreeByThreePatch) {
  // Twelve boundary nodes, with the first repeated at the end because a closed chain returns to
  // where it began. From the origin (1.1, -0.1) the start is (1, 0), and of its neighbours (2, 0)
  // is nearer (about 0.91) than (0, 0) (about 1.10), so the ring begins at (2, 0) and reaches the
  // start just before closing.
  const std::vector<std::pair<int, int>> ring = {{2, 0}, {3, 0}, {3, 1}, {3, 2}, {3, 3}, {2, 3}, {1, 3},
                                                 {0, 3}, {0, 2}, {0, 1}, {0, 0}, {1, 0}, {2, 0}};
  // At 45 degrees the walk extends both ways from the start until the 90 degree corners stop it.
  // At 0 even a straight continuation reaches the limit, so only the first segment remains. A
  // negative limit switches the angle test off.
  const std::vector<WalkCase> cases = {
      {"limit 45: one side, corner to corner", {1.1, -0.1, 0.0}, 45.0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, false},
      {"negative limit: the whole boundary from the start's neighbour", {1.1, -0.1, 0.0}, -1.0, {}, true},
      {"limit 0: the start and its nearer neighbour", {1.1, -0.1, 0.0}, 0.0, {{1, 0}, {2, 0}}, false},
      {"equal distances: the node met first starts", {1.5, -0.5, 0.0}, 0.0, {{1, 0}, {2, 0}}, false},
      {"the chain points towards the nearer neighbour", {1.9, -0.1, 0.0}, 0.0, {{2, 0}, {1, 0}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh grid for each case, since the update writes links into the graph.
    auto grid = kest::fixtures::shell_grid(3, 3);
    auto& g = grid.mesh.graph;
    const auto [set, es] = boundary_edge_set(g, grid.mesh.elements, c.origin, c.limit);
    csm::edge_set::update_edge_set(g, es);
    Chain expected;
    for (const auto& [i, j] : c.chain.empty() ? ring : c.chain) expected.push_back(grid.node(i, j));
    EXPECT_EQ(chain_of(g, es), expected);
    EXPECT_EQ(edge_set_of(g, es).is_closed(), c.closed);
    EXPECT_TRUE(edge_set_of(g, es).edge_set_uptodate());
  }
}

// The corners of the patch turn by exactly 90 degrees, so with a limit of 90 the walk continues
// only through turns smaller than the limit and yields a single side.
TEST(EdgeSetWalk, ATurnEqualToTheLimitEndsTheWalk) {
  auto grid = kest::fixtures::shell_grid(3, 3);
  const auto [chain, closed] =
      csm::edge_set::get_edge_from_element_set(grid.mesh.graph, boundary_edge_set(grid.mesh.graph, grid.mesh.elements,
                                                                                   {1.1, -0.1, 0.0}, 90.0)
                                                                     .first,
                                               {1.1, -0.1, 0.0}, 90.0);
  EXPECT_EQ(chain, (Chain{grid.node(0, 0), grid.node(1, 0), grid.node(2, 0), grid.node(3, 0)}));
  EXPECT_FALSE(closed);
}

TEST(EdgeSetWalk, SingleQuad) {
  struct Case {
    double limit;
    bool closed;
  };
  // From (0.1, -0.2) the walk starts at a and heads for b, which is nearer than d. A limit of 100
  // lets the 90 degree corners pass and the chain closes, just as it does without a limit. Limits
  // of 90 and 30 stop at both ends of the first segment.
  for (const Case c : {Case{-1.0, true}, Case{100.0, true}, Case{90.0, false}, Case{30.0, false}}) {
    SCOPED_TRACE(c.limit);
    auto grid = kest::fixtures::shell_grid(1, 1);
    auto& g = grid.mesh.graph;
    const Vd a = grid.node(0, 0), b = grid.node(1, 0), cc = grid.node(1, 1), d = grid.node(0, 1);
    const Vector3 origin(0.1, -0.2, 0.0);
    const Vd set = boundary_edge_set(g, grid.mesh.elements, origin, c.limit).first;
    const auto [chain, closed] = csm::edge_set::get_edge_from_element_set(g, set, origin, c.limit);
    // The closed chain starts at b, the neighbour of the start, and repeats it at the end, so four
    // nodes give five entries. The open one keeps the start first.
    EXPECT_EQ(chain, c.closed ? (Chain{b, cc, d, a, b}) : (Chain{a, b}));
    EXPECT_EQ(closed, c.closed);
  }
}

// Each edge of the cube belongs to two faces, so there is no boundary to start from. The update
// throws before it touches the links planted here, and the set stays out of date.
TEST(EdgeSetWalk, AClosedSurfaceHasNoStartAndChangesNothing) {
  auto cube = kest::fixtures::closed_cube();
  auto& g = cube.graph;
  const auto [set, es] = boundary_edge_set(g, cube.elements, {0.0, 0.0, 0.0}, -1.0);
  csm::edge_set::add_nodes(g, es, {cube.nodes[0], cube.nodes[1]}, false);
  EXPECT_EQ(kest::test_support::thrown_text<orvo::runtime_error>([&, es = es] { csm::edge_set::update_edge_set(g, es); }),
            "Edge-set walk: element-set Set has no boundary edge.");
  EXPECT_EQ(chain_of(g, es), (Chain{cube.nodes[0], cube.nodes[1]}));
  EXPECT_FALSE(edge_set_of(g, es).edge_set_uptodate());
}

TEST(EdgeSetUpdate, BadLinksAndEmptySets) {
  auto grid = kest::fixtures::shell_grid(1, 1);
  auto& g = grid.mesh.graph;
  const Vd es = orvo::graph::add_vertex(g, boost::make_shared<csm::EdgeSet>("Lonely"), true);
  EXPECT_EQ(kest::test_support::thrown_text<orvo::runtime_error>([&, es = es] { csm::edge_set::update_edge_set(g, es); }),
            "No element-set linked to the edge-set!");
  EXPECT_FALSE(edge_set_of(g, es).edge_set_uptodate());
  EXPECT_EQ(kest::test_support::thrown_text<orvo::runtime_error>([&] {
              csm::edge_set::get_edge_from_element_set(g, grid.mesh.elements[0], Vector3::Zero(), 10.0);
            }),
            "Vertex provided is not an element-set!");

  // An empty element set: a warning, no links, open, and up to date.
  const auto [set, linked] = boundary_edge_set(g, {}, Vector3::Zero(), 10.0);
  // A stale node and a closed flag are planted so that the checks below can tell whether an update
  // with an empty element set really clears both.
  csm::edge_set::add_nodes(g, linked, {grid.node(0, 0)}, false);
  edge_set_of(g, linked).is_closed(true);
  CaptureSink sink;
  csm::edge_set::update_edge_set(g, linked);
  EXPECT_EQ(sink.messages(),
            std::vector<std::string>{"Edge-set Edges is empty since referred element-set does not contain any elements!"});
  EXPECT_TRUE(chain_of(g, linked).empty());
  EXPECT_FALSE(edge_set_of(g, linked).is_closed());
  EXPECT_TRUE(edge_set_of(g, linked).edge_set_uptodate());
}

TEST(EdgeSetUpdate, InactiveOrUpToDateSetsKeepTheirLinks) {
  for (const bool inactive : {true, false}) {
    SCOPED_TRACE(inactive);
    auto grid = kest::fixtures::shell_grid(2, 2);
    auto& g = grid.mesh.graph;
    const auto [set, es] = boundary_edge_set(g, grid.mesh.elements, Vector3::Zero(), -1.0);
    // Node (1, 1) is the inner node of the 2 x 2 patch and cannot be on its boundary. If it is
    // still the only link afterwards, no walk has taken place.
    csm::edge_set::add_nodes(g, es, {grid.node(1, 1)}, false);
    if (inactive)
      edge_set_of(g, es).active(false);
    else
      edge_set_of(g, es).edge_set_uptodate(true);
    csm::edge_set::update_edge_set(g, es);
    EXPECT_EQ(chain_of(g, es), Chain{grid.node(1, 1)});
    // An inactive set is marked up to date as well, although its links were left as they were.
    EXPECT_TRUE(edge_set_of(g, es).edge_set_uptodate());
  }
}

TEST(EdgeSetUpdate, NodeLabels) {
  auto grid = kest::fixtures::shell_grid(2, 2);  // node labels 1..9
  auto& g = grid.mesh.graph;
  auto entity = boost::make_shared<csm::EdgeSet>("ByLabels");
  entity->edge_set_type(csm::EdgeSet::by_nodes);
  // Labels run row by row, so 3 is node (2, 0) and 7 is node (0, 2). The repeated 3 is kept,
  // because a chain may return to a node, while the unknown 99 is dropped with a warning.
  entity->node_labels({3, 7, 3, 99});
  const Vd es = orvo::graph::add_vertex(g, entity, true);
  csm::edge_set::add_nodes(g, es, {grid.node(1, 1)}, false);
  CaptureSink sink;
  csm::edge_set::update_edge_set(g, es);
  const Vd n3 = grid.node(2, 0), n7 = grid.node(0, 2);
  EXPECT_EQ(chain_of(g, es), (Chain{n3, n7, n3}));
  EXPECT_EQ(sink.messages(), std::vector<std::string>{"Nodes with labels: [99] are not valid."});
  EXPECT_TRUE(entity->edge_set_uptodate());

  // Locked: the links stay, the labels go.
  entity->locked(true);
  // The flag has to be reset, or the update would return early and leave the labels in place.
  entity->edge_set_uptodate(false);
  csm::edge_set::update_edge_set(g, es);
  EXPECT_EQ(chain_of(g, es), (Chain{n3, n7, n3}));
  EXPECT_TRUE(entity->node_labels().empty());
  EXPECT_TRUE(entity->edge_set_uptodate());
}

TEST(EdgeSetLinks, AddRemoveAndSegments) {
  auto grid = kest::fixtures::shell_grid(1, 1);
  auto& g = grid.mesh.graph;
  const Vd es = orvo::graph::add_vertex(g, boost::make_shared<csm::EdgeSet>("Chain"), true);
  const Vd m0 = grid.node(0, 0), m1 = grid.node(1, 0), m2 = grid.node(1, 1);
  using Segments = csm::edge_set::Segments;

  // One node makes no segment, so both queries return nothing. The last argument ends up as the
  // defining flag of the new links.
  csm::edge_set::add_nodes(g, es, {m0}, true);
  EXPECT_TRUE(csm::edge_set::edges(g, es, false).empty());
  EXPECT_TRUE(csm::edge_set::segments(g, es, true).empty());
  for (auto [it, end] = out_edges(es, g); it != end; ++it) EXPECT_TRUE(g[*it].defining);

  // The nodes are appended after m0 rather than replacing it. Reversing turns round the order of
  // the segments and also swaps the ends of each one, so the result is again a connected chain,
  // from m2 to m0.
  csm::edge_set::add_nodes(g, es, {m1, m2}, false);
  EXPECT_EQ(csm::edge_set::edges(g, es, false), (Segments{{m0, m1}, {m1, m2}}));
  EXPECT_EQ(csm::edge_set::edges(g, es, true), (Segments{{m2, m1}, {m1, m0}}));
  EXPECT_EQ(csm::edge_set::segments(g, es, true), csm::edge_set::edges(g, es, true));

  edge_set_of(g, es).edge_set_uptodate(true);
  // Removing links makes the set out of date. The second call finds nothing to remove and
  // therefore leaves the flag as it was.
  EXPECT_EQ(csm::edge_set::remove_node_edges(g, es), 3u);
  EXPECT_FALSE(edge_set_of(g, es).edge_set_uptodate());
  edge_set_of(g, es).edge_set_uptodate(true);
  EXPECT_EQ(csm::edge_set::remove_node_edges(g, es), 0u);
  EXPECT_TRUE(edge_set_of(g, es).edge_set_uptodate());
}

}  // namespace

namespace {

TEST(EdgeSetWalk, ALayeredSolidInTheSetFailsTheUpdateBeforeAnyChange) {
  auto stack = kest::fixtures::make_solid_stack();
  auto& g = stack.graph;
  const auto [set, es] = boundary_edge_set(g, {stack.shells[0], stack.solids[0]}, Vector3::Zero(), -1.0);
  // The first shell's nodes serve as existing links. They must still be there after the failure,
  // which shows that the walk finishes before old links are replaced.
  Chain old;
  csm::element::adjacent_nodes(g, stack.shells[0], old);
  csm::edge_set::add_nodes(g, es, old, false);
  EXPECT_EQ(kest::test_support::thrown_text<orvo::assertion_error>([&, es = es] { csm::edge_set::update_edge_set(g, es); }),
            "Assertion 'graph_[el_vd_].template is<LayeredShell>()' failed. nodes_geometrical_order: This function "
            "is implemented only for layered shell elements.");
  EXPECT_EQ(chain_of(g, es), old);
  EXPECT_FALSE(edge_set_of(g, es).edge_set_uptodate());
}

}  // namespace
