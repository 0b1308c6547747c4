// Shape test, node merging, small-edge collapse, vertex removal and the
// turning sense of plane elements, on hand-built section-cut graphs.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cmath>
#include <tuple>

#include "tests/fixtures/section_cut_builders.hpp"
#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/section_cut_instances.hpp"

namespace {

using namespace kest::fixtures::section_cut;
namespace scg = tamrel::csm::section_cut_graph;
namespace sc = tamrel::csm::section_cut;
using kest::test_support::thrown_text;

/// Nodes at the given x-y points, ids from 1, in order.
std::vector<SCVertex> nodes_at(SCGraphT& g, const std::vector<std::pair<double, double>>& points) {
  // Ids come from the list length before the push, so the first node gets id 1; in a graph that
  // was empty, a node's index is its id minus one.
  std::vector<SCVertex> result;
  for (const auto& [x, y] : points) result.push_back(node(g, x, y, result.size() + 1));
  return result;
}

/// Every vertex record and every edge (ends and record) in storage order.
auto snapshot(const SCGraphT& g) {
  // Whole records are copied, not selected fields, so comparing two snapshots also catches a
  // changed classification, sector pair or extrusion factor. Storage order is kept, so a reordered
  // graph compares as different too.
  std::vector<sc::VertexProperty> vertices;
  for (SCVertex v = 0; v < boost::num_vertices(g); ++v) vertices.push_back(g[v]);
  std::vector<std::tuple<SCVertex, SCVertex, sc::EdgeProperty>> edges;
  for (auto [it, end] = boost::edges(g); it != end; ++it)
    edges.emplace_back(boost::source(*it, g), boost::target(*it, g), g[*it]);
  return std::make_pair(vertices, edges);
}

// Reads the roles off the edges that lead to nodes, in out-edge order, so the result can be
// compared position by position with element_nodes.
std::vector<Loc> locations_of(const SCGraphT& g, SCVertex element) {
  std::vector<Loc> result;
  for (auto [it, end] = boost::out_edges(element, g); it != end; ++it)
    if (g[boost::target(*it, g)].type == TypeEnum::NODE) result.push_back(g[*it].location);
  return result;
}

// The reference square has side 2 and the target side 1, so the bilinear map scales both
// directions by 1/2 with no cross terms. The Jacobian is then the same at the four corners, with
// determinant 1/4, the ratio of the areas.
TEST(EvalJacobian, UnitSquareHasHalfTheIdentityAtEveryCorner) {
  const tamrel::csm::Quad4Shape shape;
  std::vector<boost::shared_ptr<tamrel::csm::Node2D>> corners;
  // Counter-clockwise from the origin, to pair with the corner order of the shape; another order
  // would turn or mirror the map and change the matrix.
  const double xy[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (std::uint32_t i = 0; i < 4; ++i)
    corners.push_back(boost::make_shared<tamrel::csm::Node2D>(
        i, tamrel::csm::Node2D::point_type(xy[i][0], xy[i][1])));
  for (const auto& corner : shape.corner_points) {
    const auto j = tamrel::csm::eval_jacobian(shape, corner, corners);
    EXPECT_DOUBLE_EQ(j[0], 0.5);
    EXPECT_DOUBLE_EQ(j[1], 0.0);
    EXPECT_DOUBLE_EQ(j[2], 0.0);
    EXPECT_DOUBLE_EQ(j[3], 0.5);
  }
  EXPECT_NEAR(shape.gauss_points[2][0], 1.0 / std::sqrt(3.0), 1e-15);
}

TEST(CheckElementShape, AcceptsUsableTrianglesAndQuadrilateralsOnly) {
  // The opposite leg over a leg of length 1 is the tangent of the angle, so in the triangle (0,
  // 0), (1, 0), (0, tiny) the corner at (1, 0) measures 0.005 degrees. The two rows that use it
  // hold the same counter-clockwise triangle with the list rotated: it passes with the sharp
  // corner at position 1 and is refused with it at position 0, so the answer depends on where the
  // list starts.
  const double tiny = std::tan(0.005 * orvo::pi / 180.0);  // a 0.005 degree corner
  // Turning sense and degeneracy are separate grounds for refusal. The clockwise rows reuse the
  // points of accepted shapes. The diagonal row has all four points on y = x, so its determinant
  // vanishes everywhere, yet it is refused although a zero at two corners passes in the row before
  // it.
  const struct Row {
    const char* what;
    std::vector<std::pair<double, double>> points;
    bool accepted;
  } rows[] = {
      {"unit square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, true},
      {"unit square clockwise", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, false},
      {"last two nodes coincident: det 0 passes", {{0, 0}, {1, 0}, {1, 1}, {1, 1}}, true},
      {"quadrilateral collapsed onto its diagonal", {{0, 0}, {1, 1}, {2, 2}, {0.5, 0.5}}, false},
      {"triangle", {{0, 0}, {1, 0}, {0, 1}}, true},
      {"triangle clockwise", {{0, 0}, {0, 1}, {1, 0}}, false},
      {"collinear, zero angle at node 0", {{0, 0}, {1, 0}, {2, 0}}, false},
      {"collinear, zero angle at node 2 only", {{0, 0}, {-1, 0}, {1, 0}}, false},
      {"0.005 degrees at node 1 only", {{0, 0}, {1, 0}, {0, tiny}}, true},
      {"0.005 degrees at node 0", {{1, 0}, {0, tiny}, {0, 0}}, false},
      {"two nodes", {{0, 0}, {1, 0}}, false},
      {"five nodes", {{0, 0}, {1, 0}, {2, 1}, {1, 2}, {0, 1}}, false},
  };
  const auto cut = xy_cut();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    SCGraphT g;
    const std::vector<SCVertex> nodes = nodes_at(g, r.points);
    EXPECT_EQ(scg::check_element_shape(g, nodes, cut), r.accepted);
  }
}

TEST(MergeNodes, BottomAndTopNodeBecomeOneBottomTopEntry) {
  const auto cut = xy_cut();
  SCGraphT g;
  const auto n = nodes_at(g, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  const SCVertex other = node(g, 5, 5, 9);
  const SCVertex quad = plane_element(g, 1, n, {Loc::BOTTOM, Loc::BOTTOM, Loc::TOP, Loc::TOP});
  // Hangs on the node that is kept, so the merge has to cope with an edge that is not part of any
  // element.
  extrusion(g, n[2], other, 0.7, {0, 1});
  const std::size_t n_vertices = boost::num_vertices(g);

  // The first node named survives and the second is dropped. n[2] enters as TOP and n[1] as BOTTOM
  // of the same quadrilateral, so the two entries fuse into one BOTTOM_TOP entry and the element
  // becomes a triangle.
  ASSERT_TRUE(scg::merge_nodes(g, n[2], n[1], cut));
  EXPECT_EQ(scg::element_nodes(g, quad), (std::vector<SCVertex>{n[0], n[2], n[3]}));
  EXPECT_EQ(locations_of(g, quad), (std::vector<Loc>{Loc::BOTTOM, Loc::BOTTOM_TOP, Loc::TOP}));
  EXPECT_EQ(g[n[2]].id, 2u);  // the smaller of ids 3 and 2
  EXPECT_EQ(g[n[2]].classification, Loc::NONE);
  // The dropped node is cut loose but stays in the graph. Erasing it would renumber the vertices
  // behind it and spoil the indices the caller still holds.
  EXPECT_EQ(boost::out_degree(n[1], g), 0u);
  EXPECT_EQ(boost::num_vertices(g), n_vertices);

  // The dropped node's other edges move to the kept one, records and all.
  SCGraphT h;
  const auto m = nodes_at(h, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  const SCVertex far = node(h, 5, 5, 9);
  plane_element(h, 1, m, {Loc::BOTTOM, Loc::BOTTOM, Loc::TOP, Loc::TOP});
  extrusion(h, m[1], far, 0.7, {0, 1});
  ASSERT_TRUE(scg::merge_nodes(h, m[2], m[1], cut));
  const auto moved = boost::edge(m[2], far, h);
  ASSERT_TRUE(moved.second);
  EXPECT_EQ(h[moved.first].extrusion_factor, 0.7);
  EXPECT_EQ(h[moved.first].sectors, std::make_pair(0, 1));
}

TEST(MergeNodes, ARefusedMergeChangesNothing) {
  const auto cut = xy_cut();
  SCGraphT g;
  // With n[2] at (1, 1) the triangle n[2], n[4], n[5] has a cross product of +0.5; with that
  // corner at (1, 0) it becomes -0.5. The quadrilateral would survive the merge as the triangle
  // (0, 0), (1, 0), (0, 1), so the refusal comes from the second element alone.
  const auto n = nodes_at(g, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5, 0.5}, {1.5, 0.5}});
  plane_element(g, 1, {n[0], n[1], n[2], n[3]}, {Loc::BOTTOM, Loc::BOTTOM, Loc::TOP, Loc::TOP});
  // Fine as it is, clockwise once n[2] moves down onto n[1].
  plane_element(g, 2, {n[2], n[4], n[5]}, {Loc::BOTTOM, Loc::TOP, Loc::TOP});
  // The link between the two nodes and the T_JOINT mark give a half-done merge something to
  // disturb: a completed merge leaves the kept node classified NONE.
  extrusion(g, n[1], n[2], 1.0);
  g[n[1]].classification = Loc::T_JOINT;
  const auto before = snapshot(g);
  EXPECT_FALSE(scg::merge_nodes(g, n[1], n[2], cut));
  EXPECT_EQ(snapshot(g), before);
}

// With tolerance 0.5, shell a-b is exactly 0.5 long and stays, b-c is about 0.3 long and
// collapses, and c-d is about 1.41 long and stays.
TEST(MergeSmallEdges, CollapsesShellsStrictlyShorterThanTheTolerance) {
  SCGraphT g;
  const SCVertex a = node(g, 0, 0, 1), b = node(g, 0.5, 0, 2), c = node(g, 0.8, 0, 3);
  const SCVertex d = node(g, 1.8, 1, 4), e = node(g, 3, 3, 5);
  const Vector3 normal = Vector3(-1, 1, 0).normalized();
  shell(g, a, b, 1, Vector3::UnitY());
  shell(g, b, c, 2, Vector3::UnitY());
  shell(g, c, d, 3, normal);
  extrusion(g, c, e, 0.9, {0, 1});

  scg::merge_small_edges(g, 0.5);

  // c and the shell b-c are gone; d, e and the shells moved down by one or two.
  ASSERT_EQ(boost::num_vertices(g), 6u);
  // Removal shifts the later indices, so the old d and e are stale and literals stand in for them.
  // a and b lie in front of c and keep theirs.
  EXPECT_EQ(g[2].id, 4u);
  EXPECT_EQ(g[3].id, 5u);
  // The three shells started at 5, 6 and 7. The first loses one place to c, the third loses one to
  // c and one to the removed shell.
  const SCVertex kept = 4, last = 5;
  EXPECT_EQ(g[kept].id, 1u);
  EXPECT_EQ(scg::element_nodes(g, kept), (std::vector<SCVertex>{a, b}));
  EXPECT_EQ(g[last].id, 3u);
  EXPECT_EQ(scg::element_nodes(g, last), (std::vector<SCVertex>{2, b}));
  // The extrusion c-e lives on as b-e, but with a default record: its factor 0.9 and sectors {0,
  // 1} are not carried over. merge_nodes differs here, as it moves the record along with the edge.
  const auto taken_over = boost::edge(b, 3, g);
  ASSERT_TRUE(taken_over.second);
  EXPECT_EQ(g[taken_over.first], sc::EdgeProperty());

  // The shell's end moved from (0.8, 0) to (0.5, 0), so its direction turned from (1, 1) to (1.3,
  // 1) and the stored normal is no longer perpendicular. Subtracting the part along the shell and
  // rescaling restores that. The sign of dir does not matter, since dir enters twice.
  const Vector3 dir = (g[2].vec - g[b].vec).normalized();
  const Vector3 expected = (normal - dir * dir.dot(normal)).normalized();
  EXPECT_TRUE(g[last].vec.isApprox(expected));
  EXPECT_NEAR(g[last].vec.dot(dir), 0.0, 1e-12);
}

TEST(MergeSmallEdges, AShellWithoutTwoNodesStopsAfterTheMergesDone) {
  SCGraphT g;
  const SCVertex a = node(g, 0, 0, 1), b = node(g, 0.1, 0, 2), c = node(g, 2, 0, 3);
  shell(g, a, b, 1);
  // One edge instead of two breaks the rule that a shell joins two nodes. It is added after the
  // short shell, which is therefore merged before the assertion fires; nothing is rolled back.
  const SCVertex broken = sc::add_vertex(
      g, sc::VertexProperty(TypeEnum::SHELL_ELEMENT, Loc::NONE, 2, sc::null_vertex,
                            Vector3::UnitY(), "2"));
  sc::add_edge(g, broken, c);
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { scg::merge_small_edges(g, 0.5); }),
            "Assertion 'nodes.size() == 2' failed. merge_small_edges: Number of nodes mismatch.");
  EXPECT_EQ(boost::num_vertices(g), 3u);  // the short shell and b went first
}

TEST(RemoveVertices, NamesTwiceRemoveOnceAndReturnTheListLength) {
  for (const bool hashed : {false, true}) {
    SCOPED_TRACE(hashed);
    SCGraphT g;
    const auto n = nodes_at(g, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}});
    extrusion(g, n[0], n[4], 1.0);
    extrusion(g, n[1], n[2], 1.0);
    // n[3] is listed before n[1] and, in the vector, twice. Removal renumbers, so acting on the
    // indices as listed would go wrong: once two vertices are gone, index 3 lies past the end. The
    // return value counts list entries, 3 for the vector against 2 for the set, not vertices
    // removed.
    const std::size_t returned =
        hashed ? scg::remove_vertices(g, scg::SCVertexSet{n[3], n[1]})
               : scg::remove_vertices(g, std::vector<SCVertex>{n[3], n[1], n[3]});
    EXPECT_EQ(returned, hashed ? 2u : 3u);
    ASSERT_EQ(boost::num_vertices(g), 3u);
    EXPECT_EQ(g[0].id, 1u);
    EXPECT_EQ(g[1].id, 3u);
    EXPECT_EQ(g[2].id, 5u);
    // The extrusion n[1]-n[2] goes with n[1]; the one from n[0] to n[4] stays, with its far end
    // now at index 2.
    EXPECT_EQ(boost::num_edges(g), 1u);
    EXPECT_TRUE(boost::edge(0, 2, g).second);  // renumbered ends
  }
}

TEST(TurningSense, ClockwiseListsAreLinkedReversedWithTheirLocations) {
  const auto cut = xy_cut();
  SCGraphT g;
  const auto n = nodes_at(g, {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {2, 0}});
  EXPECT_FALSE(scg::is_counter_clockwise(g, {n[0], n[1], n[2], n[3]}, cut));
  EXPECT_TRUE(scg::is_counter_clockwise(g, {n[3], n[2], n[1], n[0]}, cut));
  // Zero area counts as counter-clockwise, so a false answer means the list really turns
  // clockwise.
  EXPECT_TRUE(scg::is_counter_clockwise(g, {n[0], n[3], n[4]}, cut));  // collinear

  // Created without nodes, so that the edges checked below all come from connect_element_nodes.
  const SCVertex element = plane_element(g, 1, {}, {});
  std::vector<SCVertex> nodes{n[0], n[1], n[2], n[3]};
  // The list reads differently backwards, so a reversal that left the locations behind would show:
  // BOTTOM_TOP must stay with n[3] and BOTTOM with n[0].
  std::vector<Loc> locations{Loc::BOTTOM, Loc::TOP, Loc::TOP, Loc::BOTTOM_TOP};
  // Both lists are changed in place, so the caller goes on with the order that was linked.
  scg::connect_element_nodes(g, element, nodes, locations, cut);
  const std::vector<SCVertex> reversed{n[3], n[2], n[1], n[0]};
  const std::vector<Loc> reversed_locations{Loc::BOTTOM_TOP, Loc::TOP, Loc::TOP, Loc::BOTTOM};
  EXPECT_EQ(nodes, reversed);
  EXPECT_EQ(locations, reversed_locations);
  EXPECT_EQ(scg::element_nodes(g, element), reversed);
  EXPECT_EQ(locations_of(g, element), reversed_locations);

  const SCVertex kept = plane_element(g, 2, {}, {});
  // (0, 0), (1, 0), (1, 1) already turns counter-clockwise and must be linked as given.
  std::vector<SCVertex> ccw{n[0], n[3], n[2]};
  std::vector<Loc> ccw_locations{Loc::BOTTOM, Loc::BOTTOM, Loc::TOP};
  scg::connect_element_nodes(g, kept, ccw, ccw_locations, cut);
  EXPECT_EQ(scg::element_nodes(g, kept), (std::vector<SCVertex>{n[0], n[3], n[2]}));
}

}  // namespace
