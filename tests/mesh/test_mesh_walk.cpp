/*
 * Checks the search for points at a given distance from a mesh edge, found by walking over
 * neighbouring shells in a cutting plane. Calls go through one small helper that asks for the
 * edge's own mid-plane, except in the test that hands in a plane of its own. On the flat strips
 * the expected points are worked out by hand: the walk runs along x, so a point lies at the edge's
 * x plus or minus the offset. Edges without shells, branching edges, closed surfaces and negative
 * offsets are covered too.
 */
#include <gtest/gtest.h>

#include "mesh_test_support.hpp"

namespace {

using namespace mesh_test;
namespace mesh_utils = tamrel::csm::mesh_utils;

constexpr double tol = 1e-12;

std::vector<Vector3> walk(const Grid& grid, Vd p, Vd q, double offset, const std::vector<Vd>& within = {}) {
  return mesh_utils::offseted_points_from_edge(grid.mesh.graph, p, q, within, offset, orvo::plane(), true);
}

TEST(WalkFromEdge, StripReachesTheOffsetOrExtendsBeyondTheBoundary) {
  const Grid grid = strip(4);  // x from 0 to 4, y from 0 to 1
  struct Row {
    double offset;
    double x;
  };
  // An offset of 0.75 ends inside the first shell and 3.0 exactly on the border between two
  // shells. With 5.5 the walk passes the strip's end at x = 4 and goes on straight for another
  // 1.5.
  for (const Row r : {Row{0.0, 0.0}, Row{0.75, 0.75}, Row{2.5, 2.5}, Row{3.0, 3.0}, Row{5.5, 5.5}}) {
    SCOPED_TRACE(r.offset);
    const auto points = walk(grid, grid.node(0, 0), grid.node(0, 1), r.offset);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_LT((points[0] - Vector3(r.x, 0.5, 0.0)).norm(), tol);
  }
}

TEST(WalkFromEdge, InnerEdgeGivesOnePointPerShell) {
  const Grid grid = strip(4);
  const auto zero = walk(grid, grid.node(2, 0), grid.node(2, 1), 0.0);
  ASSERT_EQ(zero.size(), 2u);
  for (const auto& z : zero) EXPECT_LT((z - Vector3(2, 0.5, 0)).norm(), tol);
  const auto both = walk(grid, grid.node(2, 0), grid.node(2, 1), 1.5);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_LT((both[0] - Vector3(0.5, 0.5, 0)).norm(), tol);  // the lower descriptor walks left
  EXPECT_LT((both[1] - Vector3(3.5, 0.5, 0)).norm(), tol);
  // Restricted to the left shells only, the walk leaves through their boundary.
  const auto left = walk(grid, grid.node(2, 0), grid.node(2, 1), 0.5, {grid.element(1, 0), grid.element(0, 0)});
  ASSERT_EQ(left.size(), 1u);
  EXPECT_LT((left[0] - Vector3(1.5, 0.5, 0)).norm(), tol);
}

TEST(WalkFromEdge, GivenPlaneIsUsedWithoutOwnPlane) {
  const Grid grid = strip(2);
  // A plane y = 0.25 instead of the edge's own mid-plane y = 0.5.
  const orvo::plane cut(Vector3(0, 1, 0), Vector3(0, 0.25, 0));
  const auto points = mesh_utils::offseted_points_from_edge(grid.mesh.graph, grid.node(0, 0), grid.node(0, 1),
                                                            {}, 1.0, cut, false);
  ASSERT_EQ(points.size(), 1u);
  // From the mid-point (0, 0.5) to the crossing (1, 0.25): the first segment
  // is longer than 1, so the point is pulled back along it.
  const Vector3 first(1, 0.25, 0), start(0, 0.5, 0);
  const Vector3 expected = start + (first - start).normalized() * 1.0;
  EXPECT_LT((points[0] - expected).norm(), tol);
}

TEST(WalkFromEdge, NoShellAtTheEdgeGivesNothing) {
  Grid grid = strip(2);
  const Vd loose = add_node(grid.mesh.graph, 99, Vector3(0, 5, 0));
  EXPECT_TRUE(walk(grid, grid.node(0, 0), loose, 1.0).empty());
}

TEST(WalkFromEdge, EdgeOfThreeShellsRaises) {
  Grid grid = strip(3);
  auto& g = grid.mesh.graph;
  // A third shell on the edge x = 1, standing upright.
  const Vd up0 = add_node(g, 100, Vector3(1, 0, 1)), up1 = add_node(g, 101, Vector3(1, 1, 1));
  // The edge at x = 1 now has two shells that could follow the first one. The walk starts at x =
  // 0, so an offset of 2.5 has to cross this edge and raises there.
  add_element(g, E::LAYERED_SHELL4N, 50, {grid.node(1, 0), up0, up1, grid.node(1, 1)});
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { walk(grid, grid.node(0, 0), grid.node(0, 1), 2.5); }),
            "Error in creating path on surface. Neighbor element cannot be identified.");
}

TEST(WalkFromEdge, ClosedTubeEnds) {
  Mesh m = tube(8);
  Grid as_grid{std::move(m), 8, 1};
  // Going round the tube meets no boundary, so the offset of 100 checks that the walk terminates;
  // the points only have to be finite.
  const auto points = walk(as_grid, as_grid.mesh.nodes[0], as_grid.mesh.nodes[1], 100.0);
  ASSERT_EQ(points.size(), 2u);
  for (const auto& z : points) EXPECT_TRUE(std::isfinite(z.norm()));
}

TEST(WalkFromEdge, NegativeOffsetIsRefused) {
  const Grid grid = strip(2);
  EXPECT_THROW(walk(grid, grid.node(0, 0), grid.node(0, 1), -1.0), orvo::assertion_error);
}

}  // namespace
