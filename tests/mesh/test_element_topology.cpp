/*
 * Pins the topology queries on the mesh graph: node lists and indices, faces and skins, neighbours
 * across edges and nodes, elements at a node, edge or point, and the links between layered and
 * solver elements. Nodes and elements are vertices of one graph, named by integer descriptors and
 * joined by edges, so a result can change with the edges a test adds. The tests build a small mesh
 * with the support helpers, sometimes attach further vertices to force a case, and compare
 * descriptors. Many failures are compared by their full text, so rewording a message breaks a
 * test.
 */
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <set>

#include "mesh_test_support.hpp"
#include "tamrel/csm/oriented_selection_set.hpp"
#include "tamrel/csm/sequence_entity.hpp"

namespace {

using namespace mesh_test;
using tamrel::csm::ModelGraph;
using tamrel::csm::LayeredShell;
namespace element = tamrel::csm::element;
namespace mesh_utils = tamrel::csm::mesh_utils;

using Vds = std::vector<std::uint64_t>;

// all_nodes returns as many nodes as the element type has, while node_index counts through the
// node neighbours. The fifth node, attached by a bare edge, is therefore absent from the list and
// still has index 4.
TEST(NodeLists, ExtraNodeNeighboursAreIgnoredButCountedByNodeIndex) {
  Mesh m = two_quads();
  const Vd a = m.elements[0];
  const Vd extra = add_node(m.graph, 99, Vector3(5, 5, 5));
  boost::add_edge(a, extra, m.graph);
  Vds nodes;
  element::all_nodes(m.graph, a, nodes);
  EXPECT_EQ(nodes, (Vds{m.nodes[0], m.nodes[1], m.nodes[2], m.nodes[3]}));
  EXPECT_EQ(element::node_index(m.graph, a, extra), 4u);
  EXPECT_EQ(element::node_index(m.graph, a, m.nodes[2]), 2u);
  // A node that is not attached to the element is a runtime_error, but a vertex of the wrong kind
  // in either argument is an assertion_error. nodes[4] belongs to the second quad, so it passes
  // the kind checks and fails the lookup.
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { element::node_index(m.graph, a, m.nodes[4]); }),
            "element::node_index: Node does not belong to the given element.");
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { element::node_index(m.graph, m.nodes[0], m.nodes[4]); }),
            "Assertion 'graph_[el_].template is<Element>()' failed. node_index: Vertex provided has "
            "to point to an Element.");
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { element::node_index(m.graph, a, m.elements[1]); }),
            "Assertion 'graph_[node_].template is<Node>()' failed. node_index: Vertex provided has "
            "to point to a Node.");
}

// The type asks for four nodes and the element is given three. Both collectors compare the count
// with the type, but only the text of all_nodes carries the type name and the number found.
TEST(NodeLists, TooFewNodeNeighboursNameTheNumberFound) {
  Mesh m;
  std::vector<Vd> three;
  for (std::uint32_t i = 0; i < 3; ++i) three.push_back(add_node(m.graph, i + 1, Vector3(i, 0, 0)));
  const Vd el = add_element(m.graph, E::LAYERED_SHELL4N, 1, three);
  Vds nodes;
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { element::all_nodes(m.graph, el, nodes); }),
            "Assertion 'n==num_nodes' failed. element::all_nodes - Element LayeredShell4N with "
            "invalid number of nodes (3) detected.");
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { element::corner_nodes(m.graph, el, nodes); }),
            "Assertion 'n==num_corner_nodes' failed. element::corner_nodes(...): Element with "
            "invalid number of nodes detected.");
  // A script that hands in a node instead of an element is stopped before any cast.
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { element::all_nodes(m.graph, three[0], nodes); }),
            "Assertion 'graph_[el_vd_].template is<Element>()' failed. element::all_nodes: Vertex "
            "is not an element.");
}

// Storage order puts the corners first and the mid-side nodes after them, while geometric order
// walks round the outline. The eight-node shell gives 0, 4, 1, 5 and so on, because node 4 lies
// between corners 0 and 1.
TEST(NodeLists, CornerNodesAndGeometricOrder) {
  struct Row {
    E::id_type type;
    Vds geometric;  // positions into the storage order
  };
  const Row rows[] = {{E::LAYERED_SHELL8N, {0, 4, 1, 5, 2, 6, 3, 7}},
                      {E::LAYERED_SHELL6N, {0, 3, 1, 4, 2, 5}},
                      {E::LAYERED_SHELL4N, {0, 1, 2, 3}},
                      {E::LAYERED_SHELL3N, {0, 1, 2}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.type));
    Mesh m = reference_element(r.type);
    Vds expected;
    for (const auto p : r.geometric) expected.push_back(m.nodes[p]);
    EXPECT_EQ(element::nodes_geometrical_order(m.graph, m.elements[0]), expected);
    Vds corners;
    element::corner_nodes(m.graph, m.elements[0], corners);
    // The quadratic shells have as many mid-side nodes as corners, so the corners are the first
    // half: 8 gives 4 and 6 gives 3. The linear shells have corners alone and keep their full
    // length.
    EXPECT_EQ(corners, Vds(m.nodes.begin(), m.nodes.begin() + r.geometric.size() / (r.geometric.size() > 4 ? 2 : 1)));
  }
  // A solid has no single outline to walk round, so the geometric order is refused.
  Mesh hexa = reference_element(E::HEXA8N);
  EXPECT_THROW(element::nodes_geometrical_order(hexa.graph, hexa.elements[0]), orvo::assertion_error);
}

TEST(Faces, OrientationOfSolidLikeAndOtherElements) {
  struct Row {
    E::id_type type;
    std::vector<int> orientations;
  };
  // The codes follow the order of element::faces, so reordering the faces of a kind means changing
  // its row as well. Tetrahedron and pyramid have 3 throughout; the other rows start with 1 and
  // end with 2.
  const Row rows[] = {{E::HEXA8N, {1, 3, 3, 3, 3, 2}},
                      {E::TETRA4N, {3, 3, 3, 3}},
                      {E::PYRAMID13N, {3, 3, 3, 3, 3}},
                      {E::LAYERED_PRISM6N, {1, 3, 3, 3, 2}},
                      {E::INTERFACE_ELEMENT8N, {1, 2}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.type));
    Mesh m = reference_element(r.type);
    std::vector<int> got;
    // The face list sets the length of the loop, so a kind that gains or loses a face fails here
    // on the vector's size.
    for (std::uint32_t i = 0; i < element::faces(m.graph, m.elements[0]).size(); ++i)
      got.push_back(element::face_orientation(m.graph, m.elements[0], i));
    EXPECT_EQ(got, r.orientations);
  }
  Mesh shell = reference_element(E::LAYERED_SHELL4N);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { element::face_orientation(shell.graph, shell.elements[0], 0); }),
            "face_orientation: Element type is not supported: LayeredShell4N");
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { element::faces(shell.graph, shell.nodes[0]); }),
            "element::faces - Vertex provided is not an element.");
}

/// Faces are counter-clockwise from outside: each face's vector area points
/// away from the element's centre. Checked on every solid kind's reference shape.
TEST(Faces, EveryFaceOfEveryKindPointsOutwards) {
  for (const auto type : all_element_ids()) {
    // A new kind of either family is picked up here once all_element_ids lists it, and
    // reference_element must then be able to build it.
    if (!tamrel::csm::NumIntElement::is(type) && !tamrel::csm::LayeredNumIntElement::is(type)) continue;
    if (type == E::LAYERED_POLYHEDRON) continue;
    SCOPED_TRACE(static_cast<int>(type));
    Mesh m = reference_element(type);
    // The mean of the nodes lies inside a convex shape, which makes it a valid reference for what
    // points outwards.
    Vector3 centre = Vector3::Zero();
    for (const auto n : m.nodes) centre += m.graph[n].get<tamrel::csm::Node>()->coordinates();
    centre /= static_cast<double>(m.nodes.size());
    for (const auto& face : element::faces(m.graph, m.elements[0])) {
      Vector3 face_centre = Vector3::Zero(), area = Vector3::Zero();
      for (const auto n : face) face_centre += m.graph[n].get<tamrel::csm::Node>()->coordinates();
      face_centre /= static_cast<double>(face.size());
      // The cross products of successive nodes about the face centre add up to twice the vector
      // area, and the modulo closes the ring from the last node to the first. A unit square gives
      // four products of length 0.5, so a sum of length 2. Only the sign is tested, so the factor
      // of two does not matter; a reversed winding turns the sign negative.
      for (std::size_t i = 0; i < face.size(); ++i) {
        const Vector3 a = m.graph[face[i]].get<tamrel::csm::Node>()->coordinates() - face_centre;
        const Vector3 b = m.graph[face[(i + 1) % face.size()]].get<tamrel::csm::Node>()->coordinates() - face_centre;
        area += a.cross(b);
      }
      EXPECT_GT(area.dot(face_centre - centre), 0.0);
    }
  }
}

TEST(SkinNodes, BottomAndTopOfAcceptedKinds) {
  Mesh hexa = reference_element(E::HEXA20N);
  // The bottom vector starts with stale entries to show that the call replaces its contents. The
  // second call below reuses both filled vectors and gets 6 entries, not 8 + 6 = 14.
  Vds bottom{1, 2}, top;
  element::skin_nodes(hexa.graph, hexa.elements[0], bottom, top);
  const auto& n = hexa.nodes;
  // The bottom visits its corners as 0, 3, 2, 1 and the top as 4, 5, 6, 7. Seen from one side they
  // turn opposite ways, so that both are counter-clockwise from outside. A mid-side node stands
  // between its corners, such as 11 between 0 and 3.
  EXPECT_EQ(bottom, (Vds{n[0], n[11], n[3], n[10], n[2], n[9], n[1], n[8]}));
  EXPECT_EQ(top, (Vds{n[4], n[12], n[5], n[13], n[6], n[14], n[7], n[15]}));

  Mesh ie = reference_element(E::INTERFACE_ELEMENT12N);
  element::skin_nodes(ie.graph, ie.elements[0], bottom, top);
  EXPECT_EQ(bottom.size(), 6u);
  EXPECT_EQ(top.size(), 6u);
}

TEST(SkinNodes, RefusedKinds) {
  struct Row {
    E::id_type type;
    std::string text;
  };
  // The node count picks the branch and the type is checked inside it. The layered prism has 15
  // nodes and the shell 8, so both enter a branch and fail its type assertion, whereas a count of
  // 4 has no branch.
  const Row rows[] = {
      {E::LAYERED_PRISM15N,
       "Assertion 'graph_[el_vd_].is(entity_base::PRISM15N)' failed. Element face_nodes (15): "
       "Unsupported element type"},
      {E::LAYERED_SHELL8N,
       "Assertion 'graph_[el_vd_].is(entity_base::HEXA8N) || "
       "graph_[el_vd_].is(entity_base::LAYERED_HEXA8N) || "
       "graph_[el_vd_].is(entity_base::INTERFACE_ELEMENT8N)' failed. Element face_nodes (8): "
       "Unsupported element type"},
      {E::TETRA4N, "Element face_nodes: Unsupported element type: Num nodes = 4"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    Mesh m = reference_element(r.type);
    Vds bottom, top;
    EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { element::skin_nodes(m.graph, m.elements[0], bottom, top); }),
              r.text);
  }
}

TEST(NeighborOrientation, SharedEdgeDirectionDecides) {
  // Neighbours count as equally oriented when they run along the shared edge in opposite
  // directions. Element a goes from q to r and b from r to q, so the answer is true; same_way also
  // goes from q to r, so it is false.
  Mesh m = two_quads();  // a = p q r s, b = r q t u
  const auto& n = m.nodes;
  EXPECT_TRUE(element::is_neighbor_equal_oriented(m.graph, m.elements[0], m.elements[1]));
  const Vd same_way = add_element(m.graph, E::LAYERED_SHELL4N, 3, {n[1], n[2], n[5], n[4]});
  EXPECT_FALSE(element::is_neighbor_equal_oriented(m.graph, m.elements[0], same_way));

  const Vd far = add_node(m.graph, 7, Vector3(3, 3, 0));
  // This triangle touches b at n[5] but has no node of a.
  const Vd one_node = add_element(m.graph, E::LAYERED_SHELL3N, 4, {n[5], far, add_node(m.graph, 8, Vector3(4, 3, 0))});
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { element::is_neighbor_equal_oriented(m.graph, m.elements[0], one_node); }),
            "Elements have no common nodes!");
  // The shared nodes are the first and last of this triangle, so the common edge is the closing
  // one, from n[3] back to n[2]. Element a runs from n[2] to n[3]. The answer is right only if the
  // node list is treated as a ring.
  const Vd on_edge_rs = add_element(m.graph, E::LAYERED_SHELL3N, 5, {n[2], far, n[3]});
  EXPECT_TRUE(element::is_neighbor_equal_oriented(m.graph, m.elements[0], on_edge_rs));
  // A single shared node gives no direction to compare, so it has an error of its own.
  const Vd single = add_element(m.graph, E::LAYERED_SHELL3N, 6, {n[0], add_node(m.graph, 9, Vector3(-1, 0, 0)),
                                                                  add_node(m.graph, 10, Vector3(-1, -1, 0))});
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { element::is_neighbor_equal_oriented(m.graph, single, m.elements[0]); }),
            "Elements have one common node but no common edge!");
}

TEST(NeighborOrientation, QuadraticBesideLinearStepsOverMidSideNodes) {
  // In the quadratic element a mid-side node stands between the two shared corners, so the corners
  // are not adjacent in its outline. Both argument orders are tried because either side may be the
  // quadratic one.
  Mesh m = quad8_beside_quad4();
  EXPECT_TRUE(element::is_neighbor_equal_oriented(m.graph, m.elements[0], m.elements[1]));
  EXPECT_TRUE(element::is_neighbor_equal_oriented(m.graph, m.elements[1], m.elements[0]));
  const auto& n = m.nodes;
  const Vd flipped = add_element(m.graph, E::LAYERED_SHELL4N, 3, {n[1], n[2], n[9], n[8]});
  EXPECT_FALSE(element::is_neighbor_equal_oriented(m.graph, m.elements[0], flipped));
}

TEST(EdgeNeighbors, SlotsFollowTheElementEdges) {
  Mesh m = two_quads();
  const tamrel::csm::entity_type_set shells = LayeredShell::types();
  const auto slots = element::edge_neighbors(m.graph, m.elements[0], shells);
  using Slots = std::vector<std::pair<bool, std::uint64_t>>;
  // Slot i belongs to the edge that starts at node i, so the edge from q to r is slot 1. An empty
  // slot holds false and 0; as 0 can also be a real descriptor, the flag has to be read first.
  EXPECT_EQ(slots, (Slots{{false, 0}, {true, m.elements[1]}, {false, 0}, {false, 0}}));
  EXPECT_EQ(element::edge_neighbors(m.graph, m.elements[0], {E::HEXA8N}),
            (Slots{{false, 0}, {false, 0}, {false, 0}, {false, 0}}));
}

TEST(EdgeNeighbors, TJunctionTakesTheMostParallelNormal) {
  Mesh m = t_junction();  // e, g (tilted up), f (flat)
  const auto slots = element::edge_neighbors(m.graph, m.elements[0], LayeredShell::types());
  ASSERT_EQ(slots.size(), 4u);
  // Both g and f meet e at this edge, but a slot holds one neighbour. The flat f wins because its
  // normal is closer to parallel with that of e.
  EXPECT_EQ(slots[1], std::make_pair(true, m.elements[2]));
  // Seen from the tilted shell, the flat one and e are equally aligned: the
  // slot keeps one of them, never the element itself.
  const auto from_g = element::edge_neighbors(m.graph, m.elements[1], LayeredShell::types());
  EXPECT_TRUE(from_g[3].first);
  EXPECT_NE(from_g[3].second, m.elements[1]);
}

// The slot count comes from the number of attached nodes and not from the element type, so a stray
// node edge changes the shape of the result: 5 nodes give no slots and 8 give four.
TEST(EdgeNeighbors, SlotCountFollowsTheNodeCount) {
  Mesh m = two_quads();
  const Vd a = m.elements[0];
  boost::add_edge(a, add_node(m.graph, 20, Vector3(9, 9, 9)), m.graph);
  EXPECT_TRUE(element::edge_neighbors(m.graph, a, LayeredShell::types()).empty());  // 5 nodes
  Grid quadratic = shell_grid(2, 2, 1.0, 1.0, E::LAYERED_SHELL8N);
  auto& g = quadratic.mesh.graph;
  const Vd el = quadratic.element(0, 0);
  const auto slots8 = element::edge_neighbors(g, el, LayeredShell::types());
  ASSERT_EQ(slots8.size(), 4u);
  EXPECT_EQ(slots8[1], std::make_pair(true, quadratic.element(1, 0)));
  EXPECT_EQ(slots8[2], std::make_pair(true, quadratic.element(0, 1)));
  EXPECT_FALSE(slots8[0].first);
  // Four more nodes raise the count from 8 to 12, and the same quadrilateral now reports three
  // slots.
  for (int i = 0; i < 4; ++i) boost::add_edge(el, add_node(g, 900 + i, Vector3(9, 9, i)), g);
  EXPECT_EQ(element::edge_neighbors(g, el, LayeredShell::types()).size(), 3u);  // 12 nodes
}

TEST(NodeNeighbors, ShareAtLeastTwoNodes) {
  Grid grid = shell_grid(2, 2);
  const auto& g = grid.mesh.graph;
  Vds found;
  element::node_neighbors(g, grid.element(0, 0), found, LayeredShell::types());
  // Sorting makes the comparison independent of the order in which neighbours are discovered.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (Vds{grid.element(1, 0), grid.element(0, 1)}));  // (1,1) shares a corner only
  // The set goes in holding the diagonal element and comes out with three entries, so earlier
  // contents are kept and the two neighbours are added.
  std::set<std::uint64_t> as_set{grid.element(1, 1)};
  element::node_neighbors(g, grid.element(0, 0), as_set, LayeredShell::types());
  EXPECT_EQ(as_set.size(), 3u);
}

TEST(ElementsFromNode, NodeAndPlyForms) {
  Grid grid = shell_grid(2, 1);
  auto& g = grid.mesh.graph;
  const Vd middle = grid.node(1, 0);
  EXPECT_EQ(mesh_utils::elements_from_node(g, middle), (Vds{grid.element(0, 0), grid.element(1, 0)}));
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { mesh_utils::elements_from_node(g, grid.element(0, 0)); }),
            "Assertion 'graph_[n_vd_].template is<csm::Node>()' failed. node::elements - Vertex is "
            "not of type Node!");

  using namespace tamrel::csm;
  const Vd mp = orvo::graph::add_vertex(g, boost::make_shared<ModelingPly>("MP"), true);
  // Two selection sets of the same ply both link element (1, 0), and it comes back once for each
  // set, so a caller that needs distinct elements must remove duplicates. Element (0, 0) touches
  // the node but is in neither set.
  for (int set = 0; set < 2; ++set) {
    const Vd oss = orvo::graph::add_vertex(g, boost::make_shared<OrientedSelectionSet>("OSS"), true);
    orvo::graph::add_edge(g, mp, oss, edge_base::MODELING_PLY_OSS, false, false);
    orvo::graph::add_edge(g, oss, grid.element(1, 0), edge_base::LINK, false, false);
  }
  EXPECT_EQ(mesh_utils::elements_from_node(g, middle, mp), (Vds{grid.element(1, 0), grid.element(1, 0)}));

  const Vd pp = orvo::graph::add_vertex(g, boost::make_shared<OrientedSelectionSet>("not a ply"), true);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { mesh_utils::elements_from_node(g, middle, pp); }),
            "elements_from_node: Unknown ply type!");
}

TEST(ElementsOfEdge, AscendingAndRestricted) {
  Grid grid = shell_grid(2, 2);
  const auto& g = grid.mesh.graph;
  const std::pair<Vd, Vd> edge{grid.node(1, 1), grid.node(1, 2)};
  // Results are appended, so 42 stays in front. An empty restriction means that no restriction
  // applies, not that nothing matches.
  Vds out{42};
  mesh_utils::elements_of_edge(g, edge, {}, out);
  EXPECT_EQ(out, (Vds{42, grid.element(0, 1), grid.element(1, 1)}));
  Vds restricted;
  // Element (0, 0) has only one end of the edge, node (1, 1), and drops out. Element (0, 1) has
  // both ends but is not among the permitted elements.
  mesh_utils::elements_of_edge(g, edge, {grid.element(1, 1), grid.element(0, 0)}, restricted);
  EXPECT_EQ(restricted, (Vds{grid.element(1, 1)}));
}

TEST(NearestElement, TiesGoToTheLowerLabel) {
  Grid grid = shell_grid(2, 1);
  const auto& g = grid.mesh.graph;
  const Vd left = grid.element(0, 0), right = grid.element(1, 0);  // labels 1 and 2
  // The point is equally far from both elements and the right one is passed first, so the label
  // decides and not the order of the candidates. At x = 1.4 the distance alone decides.
  EXPECT_EQ(mesh_utils::nearest_element(g, {right, left}, Vector3(1.0, 0.5, 0.0)), left);
  EXPECT_EQ(mesh_utils::nearest_element(g, {left, right}, Vector3(1.4, 0.5, 0.0)), right);
  // A node is not accepted as a candidate, so this list ends like the empty one, with null_vertex.
  EXPECT_EQ(mesh_utils::nearest_element(g, {grid.node(0, 0)}, Vector3::Zero()), tamrel::csm::null_vertex);
  EXPECT_EQ(mesh_utils::nearest_element(g, {}, Vector3::Zero()), tamrel::csm::null_vertex);
}

TEST(Collectors, ClearOrKeepTheirOutput) {
  Grid grid = shell_grid(2, 1);
  auto& g = grid.mesh.graph;
  const Vd node = grid.node(1, 0);
  // adjacent_elements empties its output even when it finds nothing, while
  // adjacent_layered_elements appends and keeps the 7. Confusing the two loses collected entries
  // or leaves stale ones.
  Vds out{7, 8};
  tamrel::csm::graph::adjacent_elements(g, grid.node(0, 0), out);
  EXPECT_EQ(out, (Vds{grid.element(0, 0)}));
  tamrel::csm::graph::adjacent_elements(g, add_node(g, 50, Vector3::Zero()), out);
  EXPECT_TRUE(out.empty());
  out = {7};
  tamrel::csm::graph::adjacent_layered_elements(g, node, out);
  EXPECT_EQ(out, (Vds{7, grid.element(0, 0), grid.element(1, 0)}));
  boost::unordered_set<std::uint64_t> hashed{99};
  // The return value counts the elements found, so the 99 already in the set is not included.
  EXPECT_EQ(tamrel::csm::graph::adjacent_layered_shells(g, node, hashed), 2u);
  EXPECT_EQ(tamrel::csm::graph::shell_element_count(g, node), 2u);
  EXPECT_EQ(tamrel::csm::graph::first_layered_element(g, node), std::make_pair(true, grid.element(0, 0)));
  EXPECT_EQ(tamrel::csm::graph::first_layered_element(g, grid.element(0, 0)),
            std::make_pair(false, tamrel::csm::null_vertex));
}

TEST(SolverElements, ChildrenInOrderAndParent) {
  Mesh m = reference_element(E::LAYERED_HEXA8N);
  auto& g = m.graph;
  const Vd parent = m.elements[0];
  const Vd a = tamrel::csm::create_element(g, E::PRISM6N, 2), b = tamrel::csm::create_element(g, E::PRISM6N, 3);
  orvo::graph::add_edge(g, parent, a, edge_base::SOLVER_ELEMENT, false, false);
  orvo::graph::add_edge(g, parent, b, edge_base::SOLVER_ELEMENT, false, false);
  EXPECT_EQ(tamrel::csm::solver_element::get_solver_elements(g, parent), (Vds{a, b}));
  // The vertex comes first and the flag second, the reverse of first_layered_element.
  EXPECT_EQ(tamrel::csm::solver_element::get_parent_element(g, b), std::make_pair(parent, true));
  EXPECT_EQ(tamrel::csm::solver_element::get_parent_element(g, m.nodes[0]),
            std::make_pair(tamrel::csm::null_vertex, false));
  EXPECT_THROW(tamrel::csm::solver_element::get_solver_elements(g, a), orvo::assertion_error);
  // The self-loop makes the node its own parent. Before it the same query reported no parent; now
  // it asserts instead of returning the vertex it was asked about.
  orvo::graph::add_edge(g, m.nodes[0], m.nodes[0], edge_base::SOLVER_ELEMENT, false, false);
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { tamrel::csm::solver_element::get_parent_element(g, m.nodes[0]); }),
            "Assertion 'elem_vd_ != parent_elem' failed. get_solver_elements: solver element is "
            "equal to layered element.");
}

}  // namespace
