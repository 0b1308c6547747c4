/*
 * Checks measures, centres, axes, Jacobians and integration points of the element kinds, along
 * with bounding boxes, material links and the layered polyhedron. Most tests build a reference
 * element or a shell grid, move its nodes in place and then query the geometry through the graph.
 * Results known from geometry are compared within a tolerance. Where two routes must do the same
 * arithmetic, the comparison is exact, so a change in the order of summation can break it. Random
 * distortions use fixed seeds. Refusals are checked by exception type and often by message text.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <boost/make_shared.hpp>
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "mesh_test_support.hpp"
#include "orvo/linalg/angle.hpp"
#include "orvo/linalg/isfinite.hpp"
#include "tamrel/csm/element_kind.hpp"

namespace {

using namespace mesh_test;
using orvo::linalg::Matrix3;
using tamrel::csm::ModelGraph;
namespace element = tamrel::csm::element;
namespace csm = tamrel::csm;

// An absolute bound, suited to the lengths, areas and volumes of about 0.1 to 8 used here; much
// larger shapes would need a wider one.
constexpr double tol = 1e-12;

// Shells are measured by area because element::volume refuses them, as the ElementVolume test
// shows; other kinds go by volume.
double measure(const ModelGraph& g, Vd el) {
  if (g[el].is<csm::LayeredShell>()) return csm::layered_element::area(g, el);
  return element::volume(g, el);
}

// Changes the coordinates inside the node entity and leaves the edges alone, so the elements on
// that node take the new shape at the next query.
void move_node(ModelGraph& g, Vd node, const Vector3& x) { g[node].get<csm::Node>()->coordinates(x); }

/// The solid kinds whose geometry comes from shape functions (a layered
/// polyhedron has none).
bool integrated_solid(E::id_type type) {
  return csm::NumIntElement3D::is(type) || (csm::LayeredNumIntElement::is(type) && type != E::LAYERED_POLYHEDRON);
}

/// Unit reference shapes and the known measure of each.
TEST(ElementGeometry, ReferenceShapesHaveTheirTextbookMeasures) {
  // Areas for the shells, volumes for the solids: a pyramid on a unit square with height 1 has
  // 1/3, a tetrahedron with three unit edges at a right-angled corner 1/6. The interface kinds and
  // the polyhedron have no row.
  struct Row {
    E::id_type type;
    double measure;
  };
  const Row rows[] = {
      {E::LAYERED_SHELL4N, 1.0},  {E::LAYERED_SHELL4NQM6, 1.0}, {E::LAYERED_SHELL8N, 1.0},
      {E::LAYERED_SHELL3N, 0.5},  {E::LAYERED_SHELL6N, 0.5},    {E::HEXA8N, 1.0},
      {E::HEXA20N, 1.0},          {E::LAYERED_HEXA8N, 1.0},      {E::LAYERED_HEXA20N, 1.0},
      {E::TETRA4N, 1.0 / 6.0},    {E::TETRA10N, 1.0 / 6.0},      {E::PRISM6N, 0.5},
      {E::PRISM15N, 0.5},         {E::LAYERED_PRISM6N, 0.5},     {E::LAYERED_PRISM15N, 0.5},
      {E::PYRAMID5N, 1.0 / 3.0},  {E::PYRAMID13N, 1.0 / 3.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(csm::element_kind(r.type).name);
    Mesh m = reference_element(r.type);
    EXPECT_NEAR(measure(m.graph, m.elements[0]), r.measure, tol);
  }
}

/// Under an affine map with positive determinant volumes scale by it,
/// centres and points map with it, Jacobians stay positive; a mirrored
/// node order fails the Jacobian test.
TEST(ElementGeometry, AffineMapsScaleVolumesAndMapPoints) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> entry(-0.4, 0.4);
  for (const auto type : all_element_ids()) {
    if (!integrated_solid(type)) continue;
    SCOPED_TRACE(csm::element_kind(type).name);
    // Identity plus entries of up to 0.4 either way gives a moderate stretch and shear, different
    // for each kind.
    Matrix3 a = Matrix3::Identity();
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) a(i, j) += entry(random);
    // The determinant can still turn negative: 0.6 on the diagonal and -0.4 elsewhere has
    // eigenvalues 1, 1 and -0.2. Negating one column flips the sign, so the map does not turn the
    // element inside out.
    if (a.determinant() < 0.0) a.col(0) *= -1.0;
    const Vector3 shift(3.0, -2.0, 5.0);

    Mesh m = reference_element(type);
    const Vd el = m.elements[0];
    // Volume, centre and points have to be read before the nodes move, since they are the
    // reference for the mapped values.
    const double volume = element::volume(m.graph, el);
    const Vector3 centre = element::center(m.graph, el);
    const auto points = m.graph[el].get<csm::Element>()->integration_points(element::node_pointers(m.graph, el));
    for (const Vd n : m.nodes) {
      const Vector3 x = m.graph[n].get<csm::Node>()->coordinates();
      move_node(m.graph, n, a * x + shift);
    }
    // The shift drops out of the volume; only the determinant scales it.
    EXPECT_NEAR(element::volume(m.graph, el), a.determinant() * volume, 1e-12);
    EXPECT_LT((element::center(m.graph, el) - (a * centre + shift)).norm(), 1e-12);
    const auto mapped = m.graph[el].get<csm::Element>()->integration_points(element::node_pointers(m.graph, el));
    ASSERT_EQ(mapped.size(), points.size());
    // Integration points sit at fixed local coordinates and the shape functions sum to one, so an
    // affine map of the nodes carries each point along with it. The order of the points must stay
    // the same as well.
    for (std::size_t i = 0; i < points.size(); ++i) EXPECT_LT((mapped[i] - (a * points[i] + shift)).norm(), 1e-12);

    const auto nodes = element::node_pointers(m.graph, el);
    // The two element families are reached through different classes, so the cast has to match the
    // type. The mirrored case is run here for the first family; a layered hexahedron is turned
    // inside out in the next test.
    if (csm::NumIntElement::is(type)) {
      EXPECT_TRUE(m.graph[el].get<csm::NumIntElement>()->jacobian_test(nodes).second);
      // Mirroring has determinant -1 and so changes the sign of det J at every point while the
      // volume keeps its size.
      for (const Vd n : m.nodes) {  // mirror in z
        Vector3 x = m.graph[n].get<csm::Node>()->coordinates();
        x[2] = -x[2];
        move_node(m.graph, n, x);
      }
      EXPECT_FALSE(m.graph[el].get<csm::NumIntElement>()->jacobian_test(element::node_pointers(m.graph, el)).second);
    } else {
      EXPECT_TRUE(m.graph[el].get<csm::LayeredNumIntElement>()->jacobian_test(nodes).second);
    }
  }
}

TEST(ElementGeometry, MirroredNodeOrderFailsTheJacobianTest) {
  // The top corners listed first: the element is inside out.
  Mesh m;
  const auto coords = reference_coordinates(E::LAYERED_HEXA8N);
  // Nodes 1 to 4 get the coordinates at index 4 to 7 and nodes 5 to 8 those at 0 to 3: i = 0 takes
  // 4, i = 4 takes 0. The thickness direction is thereby reversed.
  for (std::uint32_t i = 0; i < 8; ++i) m.nodes.push_back(add_node(m.graph, i + 1, coords[(i + 4) % 8]));
  const Vd el = add_element(m.graph, E::LAYERED_HEXA8N, 1, m.nodes);
  const auto result = m.graph[el].get<csm::LayeredNumIntElement>()->jacobian_test(element::node_pointers(m.graph, el));
  // The pair holds the smallest determinant and the verdict; both must report the inversion.
  EXPECT_FALSE(result.second);
  EXPECT_LT(result.first, 0.0);
}

/// The test's smallest det J is exactly the smallest of shape::jacobian at
/// the measure rule's points and the kind's check corners, for every solid
/// kind on a randomly distorted element.
TEST(ElementGeometry, JacobianTestTakesTheSmallestDeterminantAtItsPoints) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> shift(-0.15, 0.15);
  for (const auto type : all_element_ids()) {
    if (!integrated_solid(type)) continue;
    const auto& kind = csm::element_kind(type);
    SCOPED_TRACE(kind.name);
    Mesh m = reference_element(type);
    // Moves each node by up to 0.15 per axis, so det J differs from point to point and the
    // smallest one is a real choice.
    for (const Vd n : m.nodes)
      move_node(m.graph, n,
                m.graph[n].get<csm::Node>()->coordinates() + Vector3(shift(random), shift(random), shift(random)));
    const Vd el = m.elements[0];
    const auto nodes = element::node_pointers(m.graph, el);
    std::vector<Vector3> x;
    // The shape functions expect the coordinates in one contiguous array, in the order of
    // geometry_nodes, which need not be the order or number of the element's nodes.
    for (const unsigned p : kind.geometry_nodes) x.push_back(nodes[p]->coordinates());
    // Starting from infinity lets the first determinant take its place without a special case.
    double smallest = std::numeric_limits<double>::infinity();
    for (const auto& q : csm::shape::measure_rule(kind.geometry))
      smallest = std::min(smallest, csm::shape::jacobian(kind.geometry, x.data(), q.xi).determinant());
    // The corners count too: det J may be positive at the measure points and still drop to zero or
    // below at a corner.
    for (const auto& xi : kind.check_corners)
      smallest = std::min(smallest, csm::shape::jacobian(kind.geometry, x.data(), xi).determinant());
    const auto test = csm::NumIntElement::is(type) ? m.graph[el].get<csm::NumIntElement>()->jacobian_test(nodes)
                                                   : m.graph[el].get<csm::LayeredNumIntElement>()->jacobian_test(nodes);
    // Exact comparison is possible because the minimum picks one of the computed values and adds
    // no rounding of its own.
    EXPECT_EQ(test.first, smallest);
    // Zero counts as a failure: the determinant has to be strictly positive.
    EXPECT_EQ(test.second, smallest > 0.0);
  }
}

TEST(ElementGeometry, CurvedQuadraticElements) {
  {
    SCOPED_TRACE("8-node shell, one mid-side node moved out by delta: area 1 + 2 delta / 3");
    const double delta = 0.25;
    Mesh m = reference_element(E::LAYERED_SHELL8N);
    // Node 4 is the middle of the side from (0, 0) to (1, 0). Pulled out by delta, the side
    // becomes a parabola that encloses 2/3 * 1 * delta more: 1 + 2 * 0.25 / 3 = 1.1667.
    move_node(m.graph, m.nodes[4], Vector3(0.5, -delta, 0.0));
    EXPECT_NEAR(csm::layered_element::area(m.graph, m.elements[0]), 1.0 + 2.0 * delta / 3.0, tol);
  }
  {
    SCOPED_TRACE("20-node hexahedron, top mid-side nodes raised by 0.3: volume 1.4");
    Mesh m = reference_element(E::HEXA20N);
    // Nodes 12 to 15 are the middles of the top edges. On a unit face each of their shape
    // functions integrates to 1/3, so raising all four by 0.3 adds 4 * 0.3 / 3 = 0.4 to the
    // volume.
    for (int i = 12; i < 16; ++i) {
      Vector3 x = m.graph[m.nodes[i]].get<csm::Node>()->coordinates();
      move_node(m.graph, m.nodes[i], x + Vector3(0, 0, 0.3));
    }
    EXPECT_NEAR(element::volume(m.graph, m.elements[0]), 1.4, tol);
  }
}

/// The area sums shape values evaluated once per shape; it must give the
/// bits of Jacobians evaluated afresh at each point of the rule, for every
/// surface shape and on warped, non-planar coordinates.
TEST(ElementGeometry, SurfaceAreaFromStoredShapeValuesEqualsFreshJacobians) {
  using csm::shape::Shape;
  std::mt19937 random(5);
  std::uniform_real_distribution<double> shift(-0.2, 0.2);
  for (const Shape shape : {Shape::tri3, Shape::tri6, Shape::quad4, Shape::quad8}) {
    SCOPED_TRACE(static_cast<int>(shape));
    // Three different distortions per shape, so shape values kept from one call are used again
    // with new coordinates.
    for (int round = 0; round < 3; ++round) {
      std::vector<Vector3> x;
      // Enlarges the reference shape by 2.5 and shifts each node in all three directions, z
      // included, so shapes with more than three nodes leave the plane.
      for (const auto& xi : csm::shape::node_coordinates(shape))
        x.push_back(2.5 * xi + Vector3(shift(random), shift(random), shift(random)));
      double expected = 0.0;
      for (const auto& q : csm::shape::measure_rule(shape)) {
        const Matrix3 j = csm::shape::jacobian(shape, x.data(), q.xi);
        // Columns 0 and 1 of the Jacobian are the surface tangents, and the length of their cross
        // product is the area per unit of local area. Terms are added in rule order, as rounding
        // depends on it.
        expected += q.weight * j.col(0).cross(j.col(1)).norm();
      }
      EXPECT_EQ(csm::shape::surface_area(shape, x.data()), expected);
    }
  }
}

/// Points per position and per layer, as the result transfers rely on them.
TEST(ElementKinds, PointTable) {
  // per_position counts the points at one level of the thickness, per_layer those of a whole
  // layer. LAYERED_SHELL4N has 4 and 12, thus three levels; LAYERED_HEXA8N has 4 and 8, thus two;
  // for the solids without layers both are equal. The polyhedron has no row.
  struct Row {
    E::id_type type;
    unsigned nodes, corners, faces, per_position, per_layer, cell;
  };
  const Row rows[] = {
      {E::LAYERED_SHELL3N, 3, 3, 1, 1, 3, 5},       {E::LAYERED_SHELL4N, 4, 4, 1, 4, 12, 9},
      {E::LAYERED_SHELL8N, 8, 4, 1, 4, 12, 23},     {E::LAYERED_SHELL4NQM6, 4, 4, 1, 5, 15, 9},
      {E::LAYERED_SHELL6N, 6, 3, 1, 3, 9, 22},      {E::LAYERED_HEXA8N, 8, 8, 6, 4, 8, 12},
      {E::LAYERED_HEXA20N, 20, 8, 6, 4, 8, 25},     {E::LAYERED_PRISM6N, 6, 6, 5, 3, 6, 13},
      {E::LAYERED_PRISM15N, 15, 6, 5, 3, 9, 26},    {E::TETRA4N, 4, 4, 4, 1, 1, 10},
      {E::TETRA10N, 10, 4, 4, 4, 4, 24},            {E::PRISM6N, 6, 6, 5, 6, 6, 13},
      {E::PRISM15N, 15, 6, 5, 9, 9, 26},            {E::HEXA8N, 8, 8, 6, 8, 8, 12},
      {E::HEXA20N, 20, 8, 6, 8, 8, 25},             {E::PYRAMID5N, 5, 5, 5, 8, 8, 14},
      {E::PYRAMID13N, 13, 5, 5, 8, 8, 27},          {E::INTERFACE_ELEMENT6N, 6, 6, 2, 3, 3, 13},
      {E::INTERFACE_ELEMENT8N, 8, 8, 2, 4, 4, 12},  {E::INTERFACE_ELEMENT12N, 12, 6, 2, 3, 3, 5},
      {E::INTERFACE_ELEMENT16N, 16, 8, 2, 4, 4, 9},
  };
  for (const Row& r : rows) {
    const Mesh m = reference_element(r.type);
    const auto el = m.graph[m.elements[0]].get<csm::Element>();
    SCOPED_TRACE(el->type_name());
    EXPECT_EQ(el->num_nodes(), r.nodes);
    EXPECT_EQ(el->num_corner_nodes(), r.corners);
    // Mid-side nodes are whatever exceeds the corners: 8 nodes on 4 corners has them, 4 on 4 does
    // not.
    EXPECT_EQ(el->has_midside_nodes(), r.nodes > r.corners);
    EXPECT_EQ(el->num_faces(), r.faces);
    EXPECT_EQ(el->num_int_points(), r.per_position);
    EXPECT_EQ(el->num_gauss_points(), r.per_layer);
    EXPECT_EQ(el->cell_type(), r.cell);
    // The list of points actually produced must have the announced length, since arrays of results
    // are matched to it by index.
    EXPECT_EQ(el->integration_points(element::node_pointers(m.graph, m.elements[0])).size(), r.per_layer);
  }
}

// In a face of 6 or 8 nodes the even positions hold corners and the odd ones mid-side nodes, so
// walking the list goes round the outline. The check relies on corners having the lowest node
// numbers in an element. Faces of other sizes are skipped.
TEST(ElementKinds, QuadraticFacesAlternateCornersAndMidSides) {
  for (const auto type : all_element_ids()) {
    if (type == E::LAYERED_POLYHEDRON) continue;
    const auto& kind = csm::element_kind(type);
    SCOPED_TRACE(kind.name);
    for (const auto& face : kind.faces) {
      if (face.size() != 6 && face.size() != 8) continue;
      for (std::size_t i = 0; i < face.size(); ++i)
        EXPECT_EQ(face[i] < kind.num_corner_nodes, i % 2 == 0);
    }
  }
}

TEST(ElementGeometry, ShellCentreNormalAndAxes) {
  Mesh m = reference_element(E::LAYERED_SHELL4N);
  // A 2 x 1 rectangle at z = 1, turned about z by 30 degrees.
  const double c = std::cos(orvo::pi / 6.0), s = std::sin(orvo::pi / 6.0);
  // The first edge is (2c, 2s), the second (-s, c), and the third corner is their sum. At 30
  // degrees the second corner is about (1.732, 1, 1).
  const Vector3 corners[] = {{0, 0, 1}, {2 * c, 2 * s, 1}, {2 * c - s, 2 * s + c, 1}, {-s, c, 1}};
  for (int i = 0; i < 4; ++i) move_node(m.graph, m.nodes[i], corners[i]);
  const Vd el = m.elements[0];
  EXPECT_LT((element::center(m.graph, el) - (corners[0] + corners[1] + corners[2] + corners[3]) / 4.0).norm(), tol);
  EXPECT_LT((element::normal(m.graph, el) - Vector3(0, 0, 1)).norm(), tol);
  // The axes are the rows of the matrix, not its columns: first along the edge from node 0 to node
  // 1, second in the plane, third the normal.
  const Matrix3 cs = element::coordinate_system(m.graph, el);
  EXPECT_LT((cs.row(0).transpose() - Vector3(c, s, 0)).norm(), tol);
  EXPECT_LT((cs.row(1).transpose() - Vector3(-s, c, 0)).norm(), tol);
  EXPECT_LT((cs.row(2).transpose() - Vector3(0, 0, 1)).norm(), tol);
  // With no direction set on the shell, the fibres follow the first axis exactly.
  EXPECT_EQ(element::fiber_direction(m.graph, el), Vector3(cs.row(0).transpose()));
  EXPECT_NEAR(csm::layered_element::area(m.graph, el), 2.0, tol);
  // The mean over the four sides: (2 + 1 + 2 + 1) / 4 = 1.5.
  EXPECT_NEAR(csm::graph::average_edge_length(m.graph, el), 1.5, tol);

  // Not a layered element: refused before any cast.
  Mesh hexa = reference_element(E::HEXA8N);
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { element::normal(hexa.graph, hexa.elements[0]); }),
            "Assertion 'graph_[el_vd_].template is<LayeredElement>()' failed. element::normal: "
            "Vertex is not a layered element.");
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { csm::graph::average_edge_length(hexa.graph, hexa.nodes[0]); }),
            "Assertion 'graph_[element_vd_].template is<Element>()' failed. average_edge_length "
            "cannot be computed because given vertex is not an element.");
}

// Three nodes on a line span no area, so there is no normal direction. The result is NaN and not
// an exception, and it spreads into the coordinate system; a caller has to test for it, for
// example with isfinite.
TEST(ElementGeometry, DegenerateShellGivesNaNNormal) {
  Mesh m = reference_element(E::LAYERED_SHELL3N);
  move_node(m.graph, m.nodes[2], Vector3(2, 0, 0));  // all three on a line
  const Vector3 n = element::normal(m.graph, m.elements[0]);
  EXPECT_TRUE(std::isnan(n[0]));
  EXPECT_FALSE(orvo::isfinite(element::coordinate_system(m.graph, m.elements[0])));
}

TEST(ElementGeometry, LayeredSolidPlies) {
  Mesh m = reference_element(E::LAYERED_HEXA8N);
  const Vd el = m.elements[0];
  // Raise the top to z = 2 so that the ply slabs are not the unit cube's.
  for (int i = 4; i < 8; ++i) {
    Vector3 x = m.graph[m.nodes[i]].get<csm::Node>()->coordinates();
    move_node(m.graph, m.nodes[i], Vector3(x[0], x[1], 2.0));
  }
  const auto solid = m.graph[el].get<csm::LayeredNumIntElement>();
  const auto nodes = element::node_pointers(m.graph, el);
  // For a solid the ply thicknesses act as shares of the real height: 0.1 of 0.4 is a quarter of
  // 2, so ply 0 is 0.5 thick and ply 1 fills the remaining 1.5.
  const std::vector<double> plies{0.1, 0.3};
  EXPECT_NEAR(solid->ply_volume(nodes, plies, 0), 0.5, tol);
  EXPECT_NEAR(solid->ply_volume(nodes, plies, 1), 1.5, tol);
  // Ply 1 reaches from z = 0.5 to z = 2, which puts its centre at 1.25.
  EXPECT_LT((solid->ply_cog(nodes, plies, 1) - Vector3(0.5, 0.5, 1.25)).norm(), tol);
  EXPECT_NEAR(solid->geometric_thickness(nodes), 2.0, tol);
  EXPECT_NEAR(solid->area(nodes), 1.0, tol);
  // Two plies have the indices 0 and 1; 2 is already past the end.
  EXPECT_THROW(solid->ply_volume(nodes, plies, 2), orvo::assertion_error);

  Mesh shell = reference_element(E::LAYERED_SHELL4N);
  const auto s = shell.graph[shell.elements[0]].get<csm::LayeredShell>();
  // A shell has no height of its own, so here the ply thickness counts as given: area 1 times 0.3.
  EXPECT_NEAR(s->ply_volume(element::node_pointers(shell.graph, shell.elements[0]), plies, 1), 0.3, tol);
}

TEST(ElementGeometry, TooFewNodeEntitiesNameTheElement) {
  Mesh m = reference_element(E::HEXA8N);
  auto nodes = element::node_pointers(m.graph, m.elements[0]);
  nodes.pop_back();
  const auto hexa = m.graph[m.elements[0]].get<csm::NumIntElement3D>();
  const std::string text = thrown_text<orvo::assertion_error>([&] { hexa->volume(nodes); });
  // The text is searched and not compared as a whole, because the message also carries the failed
  // condition.
  EXPECT_NE(text.find("Element Hexa8N (label 1): 7 node entities given, 8 needed."), std::string::npos);
}

// The whole-mesh loops read node coordinates in place; on warped shells of
// every kind they must give the shared forms' values to the last bit, and a
// shell short of nodes must fail as before.
TEST(ElementGeometry, InPlaceNormalAndAverageSizeEqualTheSharedForms) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> shift(-0.15, 0.15);
  for (const E::id_type type : {E::LAYERED_SHELL4N, E::LAYERED_SHELL8N, E::LAYERED_SHELL3N, E::LAYERED_SHELL4NQM6,
                                E::LAYERED_SHELL6N}) {
    SCOPED_TRACE(type);
    // The QM6 kind is tested on a single element, the others on a grid of 3 x 2 cells of 1.3 by
    // 0.7.
    Mesh m = type == E::LAYERED_SHELL4NQM6 ? reference_element(type)
                                             : shell_grid(3, 2, 1.3, 0.7, type).mesh;
    for (const Vd node : m.nodes) {
      const Vector3 x = m.graph[node].get<csm::Node>()->coordinates();
      // The shift in z is three times larger, up to 0.45, to bend the shells clearly out of plane.
      move_node(m.graph, node, x + Vector3(shift(random), shift(random), 3.0 * shift(random)));
    }
    double sum = 0.0;
    for (const Vd el : m.elements) {
      EXPECT_EQ(element::normal_raw(m.graph, el), element::normal(m.graph, el));
      // Areas are added in the order of m.elements; the exact comparison below needs the same
      // order in the library.
      sum += csm::layered_element::area(m.graph, el);
    }
    // The average size is the side of a square with the mean area: the root of the area sum over
    // the number of shells.
    const double expected = std::sqrt(sum / static_cast<double>(m.elements.size()));
    EXPECT_EQ(csm::graph::update_average_element_size(m.graph), expected);
    // The function also stores its result in the graph's properties, where it must match the
    // returned value.
    EXPECT_EQ(orvo::graph::graph_property_traits<ModelGraph>::get(m.graph).average_element_size, expected);

    // Takes one node away from the last shell, so the other shells are still complete when the
    // loop meets the broken one.
    boost::remove_edge(m.elements.back(), m.nodes.back(), m.graph);
    const Vd el = m.elements.back();
    const std::string text = thrown_text<orvo::assertion_error>([&] { csm::layered_element::area(m.graph, el); });
    // Makes sure there is a message at all before the loop's error is compared with it.
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { csm::graph::update_average_element_size(m.graph); }), text);
    EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { element::normal_raw(m.graph, el); }),
              thrown_text<orvo::assertion_error>([&] { element::normal(m.graph, el); }));
  }
}

// The mean size finds nodes through a table made in one pass. A node vertex
// without its entity must change nothing while no shell reads it, and fail
// as on the entity path once a shell does.
TEST(ElementGeometry, AverageSizeWithANodeVertexLackingItsEntity) {
  Mesh m = shell_grid(3, 2, 1.3, 0.7).mesh;
  const double expected = csm::graph::update_average_element_size(m.graph);
  const Vd empty = boost::add_vertex(m.graph);
  // Marked as a node but without an entity behind it, so reading its coordinates has to fail.
  m.graph[empty].reset_type(csm::entity_base::NODE, false);
  EXPECT_EQ(csm::graph::update_average_element_size(m.graph), expected);

  // The first shell's first node swapped for the empty one.
  const Vd el = m.elements.front();
  const Vd first = *adjacent_vertices(el, m.graph).first;
  // The shell keeps its number of nodes, so the error comes from the empty entity and not from a
  // missing node.
  boost::remove_edge(el, first, m.graph);
  boost::add_edge(el, empty, m.graph);
  const std::string text =
      thrown_text<orvo::assertion_error>([&] { csm::graph::update_average_element_size(m.graph); });
  EXPECT_NE(text.find("Empty pointer in PropertyWrapperBase::get<T>()"), std::string::npos) << text;
}

// The mean size takes the shells' areas on several threads and sums them in
// shell order: on warped shells of unequal areas four threads give the mean
// of a plain loop to the last bit, and of two shells short of a node the
// earlier one is named.
TEST(ElementGeometry, AverageSizeOnSeveralThreadsIsThatOfAPlainLoop) {
  // 70 x 40 cells give 2800 shells, so the indices 900 and 2500 used below exist.
  Mesh m = shell_grid(70, 40, 1.3, 0.7).mesh;
  std::mt19937 random(11);
  std::uniform_real_distribution<double> shift(-0.3, 0.3);
  for (const Vd node : m.nodes) {
    const Vector3 x = m.graph[node].get<csm::Node>()->coordinates();
    move_node(m.graph, node, x + Vector3(shift(random), shift(random), shift(random)));
  }
  double sum = 0.0;
  for (const Vd el : m.elements) sum += csm::layered_element::area(m.graph, el);
  const double expected = std::sqrt(sum / static_cast<double>(m.elements.size()));
  // The thread count set here outlives the test, so the old value is kept and put back at the end.
  const int threads = omp_get_max_threads();
  omp_set_num_threads(4);
  EXPECT_EQ(csm::graph::update_average_element_size(m.graph), expected);

  // Equal shares for four threads would be 700 shells each, which puts these two in different
  // shares. The later one could then fail first in time, yet the earlier one has to be reported.
  const Vd early = m.elements[900], late = m.elements[2500];
  // The later shell loses two nodes, so that its error reads otherwise.
  for (const Vd el : {late, late, early}) boost::remove_edge(el, *adjacent_vertices(el, m.graph).first, m.graph);
  const std::string text = thrown_text<orvo::assertion_error>([&] { csm::layered_element::area(m.graph, early); });
  // The two messages must differ, or the next check could not tell which shell was named.
  EXPECT_NE(text, thrown_text<orvo::assertion_error>([&] { csm::layered_element::area(m.graph, late); }));
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { csm::graph::update_average_element_size(m.graph); }), text);
  omp_set_num_threads(threads);
}

TEST(BoundingBox, NodeMembersOnly) {
  Grid grid = shell_grid(2, 1, 0.5, 2.0);
  const auto& g = grid.mesh.graph;
  EXPECT_EQ(csm::graph::nodes_bounding_box(g, {}), orvo::Box());
  // The cells measure 0.5 by 2, so nodes (0, 0) and (2, 1) lie at the origin and at (1, 2, 0). The
  // element in the list adds nothing to the box.
  const orvo::Box box = csm::graph::nodes_bounding_box(g, {grid.node(0, 0), grid.node(2, 1), grid.element(0, 0)});
  EXPECT_EQ(box.min(), Vector3(0, 0, 0));
  EXPECT_EQ(box.max(), Vector3(1, 2, 0));
  const double big = std::numeric_limits<double>::max();
  // A list that is not empty but holds no node leaves the box at its starting limits, with min
  // above max. Callers must expect this inverted box.
  const orvo::Box inverted = csm::graph::nodes_bounding_box(g, {grid.element(0, 0)});
  EXPECT_EQ(inverted.min(), Vector3(big, big, big));
  EXPECT_EQ(inverted.max(), Vector3(-big, -big, -big));
}

TEST(Finiteness, RowSumsMustBeFinite) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(orvo::isfinite(1e308));
  EXPECT_FALSE(orvo::isfinite(inf));
  EXPECT_FALSE(orvo::isfinite(std::nan("")));
  Matrix3 m = Matrix3::Identity();
  EXPECT_TRUE(orvo::isfinite(m));
  // Each entry is finite, but 1e308 + 1e308 exceeds the largest double, about 1.8e308, and becomes
  // infinite. Very large finite entries can therefore make a matrix count as not finite.
  m.row(1) << 1e308, 1e308, 0.0;
  EXPECT_FALSE(orvo::isfinite(m));
}

TEST(MaterialLink, SetLeavesOneLinkToTheGivenMaterial) {
  Mesh m = reference_element(E::HEXA8N);
  auto& g = m.graph;
  const Vd el = m.elements[0];
  // Materials are vertices of type 22; any object serves for the link test.
  auto material = [&g] {
    const Vd vd = boost::add_vertex(g);
    g[vd].reset_type(E::ORTHOTROPIC_MATERIAL, true);
    return vd;
  };
  const Vd a = material(), b = material();
  // Without a link the answer is the null vertex and false, not an exception.
  EXPECT_EQ(element::get_material(g, el), std::make_pair(tamrel::csm::null_vertex, false));
  boost::add_edge(el, a, g);
  boost::add_edge(el, b, g);
  // With two links present the first one added is returned.
  EXPECT_EQ(element::get_material(g, el), std::make_pair(a, true));
  // b is already linked, so setting it must drop the link to a without adding a second one to b.
  element::set_material(g, el, b);
  EXPECT_EQ(element::get_material(g, el), std::make_pair(b, true));
  EXPECT_EQ(out_degree(a, g), 0u);
  EXPECT_EQ(out_degree(b, g), 1u);
  // Eight nodes and one material make nine edges; the node links survive the change.
  EXPECT_EQ(out_degree(el, g), 9u);
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { element::set_material(g, el, m.nodes[0]); }),
            "Assertion 'graph_[mat_vd_].template is<OrthotropicMaterial>()' failed. "
            "element::set_material - vertex is not a Material.");
  Mesh shell = reference_element(E::LAYERED_SHELL4N);
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { element::get_material(shell.graph, shell.elements[0]); }),
            "Assertion 'graph_[elem_vd_].template is<NumIntElement>()' failed. "
            "element::get_material - vertex is not an NumIntElement.");
}

TEST(ElementVolume, ThroughSolverElementsAndRefusals) {
  Mesh m = reference_element(E::LAYERED_SHELL4N);
  auto& g = m.graph;
  // A shell has no volume without ply thicknesses, so the call raises a runtime_error that names
  // the actual type.
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { element::volume(g, m.elements[0]); }),
            "element volume without plies: Vertex is not a solid element. Type is LayeredShell4N");
}

/// A unit cube given by its faces, split into two solver prisms.
TEST(LayeredPolyhedron, FaceVolumeEqualsItsSolverElements) {
  Mesh m;
  auto& g = m.graph;
  const auto cube = reference_coordinates(E::HEXA8N);
  // Doubling the coordinates gives edges of length 2, hence the volume 8, thickness 2 and area 4
  // expected below.
  for (std::uint32_t i = 0; i < 8; ++i) m.nodes.push_back(add_node(g, i + 1, cube[i] * 2.0));
  const Vd poly = add_element(g, E::LAYERED_POLYHEDRON, 1, m.nodes);
  const auto polyhedron = g[poly].get<csm::LayeredPolyhedron>();
  std::vector<csm::PolyhedronFace> faces;
  const auto& table = csm::element_kind(E::HEXA8N).faces;
  // Borrows the hexahedron's face table, taking its first face as the bottom, its last as the top
  // and those between as sides. Face 5 of the six is therefore the top.
  for (std::size_t i = 0; i < table.size(); ++i)
    faces.emplace_back(i == 0 ? csm::FaceOrientationEnum::BOTTOM
                              : (i + 1 == table.size() ? csm::FaceOrientationEnum::TOP
                                                       : csm::FaceOrientationEnum::SIDE),
                       table[i]);
  polyhedron->polyhedron_faces(faces);
  EXPECT_EQ(polyhedron->num_nodes(), 8u);
  EXPECT_EQ(element::face_orientation(g, poly, 5), csm::FaceOrientationEnum::TOP);

  const auto& n = m.nodes;
  // Both prisms share the cut through nodes 0, 2, 4 and 6. Each has a triangle of area 2 and
  // height 2, so volume 4, and together they fill the cube.
  const Vd first = add_element(g, E::PRISM6N, 2, {n[0], n[1], n[2], n[4], n[5], n[6]});
  const Vd second = add_element(g, E::PRISM6N, 3, {n[0], n[2], n[3], n[4], n[6], n[7]});
  orvo::graph::add_edge(g, poly, first, edge_base::SOLVER_ELEMENT, false, false);
  orvo::graph::add_edge(g, poly, second, edge_base::SOLVER_ELEMENT, false, false);

  const auto nodes = element::node_pointers(g, poly);
  EXPECT_NEAR(polyhedron->volume(nodes), 8.0, tol);
  // Asked through the graph, where the two prisms are linked, the volume must agree with the one
  // from the polyhedron's own faces.
  EXPECT_NEAR(element::volume(g, poly), polyhedron->volume(nodes), tol);
  EXPECT_NEAR(polyhedron->geometric_thickness(nodes), 2.0, tol);
  EXPECT_NEAR(polyhedron->area(nodes), 4.0, tol);
  EXPECT_TRUE(polyhedron->jacobian_test(nodes).second);
  EXPECT_LT((element::normal(g, poly) - Vector3(0, 0, 1)).norm(), tol);

  // A stored normal and first axis win over the nodes.
  polyhedron->normal(Vector3(0, 0, 5));
  polyhedron->x_dir(Vector3(0, 1, 0));
  // The stored axis is a unit vector at right angles to the normal, so it comes back unchanged;
  // the normal's length of 5 has no influence.
  EXPECT_LT((element::fiber_direction(g, poly) - Vector3(0, 1, 0)).norm(), tol);

  // Six faces have the indices 0 to 5, so 6 is refused; so is a face of two nodes, which encloses
  // no area.
  EXPECT_THROW(polyhedron->face_orientation(6), orvo::assertion_error);
  EXPECT_THROW(polyhedron->polyhedron_faces({csm::PolyhedronFace(csm::FaceOrientationEnum::SIDE, {0, 1})}),
               orvo::assertion_error);
  EXPECT_EQ(polyhedron->polyhedron_faces().size(), 6u);  // unchanged by the refused call
  auto short_list = nodes;
  // Five of the eight nodes: the faces refer to nodes beyond the end of this list, so the call
  // must be refused.
  short_list.resize(5);
  EXPECT_THROW(polyhedron->volume(short_list), orvo::assertion_error);
}

}  // namespace
