/*
 * Builds the constant descriptions of the element types: node and corner counts, faces, edges,
 * points, geometry shape and the weights that carry point values to nodes. The table is made on
 * the first call of element_kind() and only looked up afterwards. Its entries go through kind(),
 * which derives the edges from the faces, and the weights from faces and points together, so the
 * numbering in these tables has to agree. Points of kinds with several stations come station by
 * station, with the in-plane points in the same order at each.
 */
#include "tamrel/csm/element_kind.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <stdexcept>

#include <Eigen/LU>

namespace tamrel::csm {
namespace {

using shape::Shape;
using shape::Vector3;
using E = entity_base;

/// VTK's cell-type numbers.
enum : std::uint8_t {
  vtk_none = 0,
  vtk_triangle = 5,
  vtk_quad = 9,
  vtk_tetra = 10,
  vtk_hexahedron = 12,
  vtk_wedge = 13,
  vtk_pyramid = 14,
  vtk_quadratic_triangle = 22,
  vtk_quadratic_quad = 23,
  vtk_quadratic_tetra = 24,
  vtk_quadratic_hexahedron = 25,
  vtk_quadratic_wedge = 26,
  vtk_quadratic_pyramid = 27,
  vtk_quadratic_linear_wedge = 31
};

// Face tables, counter-clockwise from outside.
const FaceTable tri3_faces = {{0, 1, 2}};
// Node 3 lies between corners 0 and 1, node 4 between 1 and 2, and node 5 closes the ring between
// 2 and 0. The extrapolation takes the neighbours of each odd position as the ends of an edge, so
// this order carries meaning.
const FaceTable tri6_faces = {{0, 3, 1, 4, 2, 5}};
const FaceTable quad4_faces = {{0, 1, 2, 3}};
const FaceTable quad8_faces = {{0, 4, 1, 5, 2, 6, 3, 7}};
const FaceTable tet4_faces = {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}};
const FaceTable tet10_faces = {
    {0, 6, 2, 5, 1, 4}, {0, 4, 1, 8, 3, 7}, {1, 5, 2, 9, 3, 8}, {2, 6, 0, 7, 3, 9}};
const FaceTable pyr5_faces = {{0, 3, 2, 1}, {0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}};
const FaceTable pyr13_faces = {{0, 8, 3, 7, 2, 6, 1, 5},
                               {0, 5, 1, 10, 4, 9},
                               {1, 6, 2, 11, 4, 10},
                               {2, 7, 3, 12, 4, 11},
                               {3, 8, 0, 9, 4, 12}};
// For the shapes that can be layered, the first face is the bottom and the last the top.
// LayeredNumIntElement takes its normal and geometric thickness from front() and back(), so a
// reordering would turn or tilt the stack.
const FaceTable wedge6_faces = {{0, 2, 1}, {0, 1, 4, 3}, {1, 2, 5, 4}, {2, 0, 3, 5}, {3, 4, 5}};
const FaceTable wedge15_faces = {{0, 8, 2, 7, 1, 6},
                                 {0, 6, 1, 13, 4, 9, 3, 12},
                                 {1, 7, 2, 14, 5, 10, 4, 13},
                                 {2, 8, 0, 12, 3, 11, 5, 14},
                                 {3, 9, 4, 10, 5, 11}};
const FaceTable hex8_faces = {{0, 3, 2, 1}, {0, 1, 5, 4}, {1, 2, 6, 5},
                              {2, 3, 7, 6}, {3, 0, 4, 7}, {4, 5, 6, 7}};
const FaceTable hex20_faces = {{0, 11, 3, 10, 2, 9, 1, 8},    {0, 8, 1, 17, 5, 12, 4, 16},
                               {1, 9, 2, 18, 6, 13, 5, 17},   {2, 10, 3, 19, 7, 14, 6, 18},
                               {3, 11, 0, 16, 4, 15, 7, 19},  {4, 12, 5, 13, 6, 14, 7, 15}};
// Interface elements have no thickness: only a bottom and a top face.
const FaceTable ie6_faces = {{0, 2, 1}, {3, 4, 5}};
const FaceTable ie8_faces = {{0, 3, 2, 1}, {4, 5, 6, 7}};
const FaceTable ie12_faces = {{0, 8, 2, 7, 1, 6}, {3, 9, 4, 10, 5, 11}};
const FaceTable ie16_faces = {{0, 11, 3, 10, 2, 9, 1, 8}, {4, 12, 5, 13, 6, 14, 7, 15}};

// In-plane point sets.
std::vector<Vector3> tri_one() { return {{1.0 / 3.0, 1.0 / 3.0, 0.0}}; }
std::vector<Vector3> tri_three() {
  return {{1.0 / 6.0, 1.0 / 6.0, 0.0}, {2.0 / 3.0, 1.0 / 6.0, 0.0}, {1.0 / 6.0, 2.0 / 3.0, 0.0}};
}
// The 2 by 2 Gauss points, with a about 0.577, listed round the square in the order of the
// corners.
std::vector<Vector3> quad_four() {
  const double a = 1.0 / std::sqrt(3.0);
  return {{-a, -a, 0.0}, {a, -a, 0.0}, {a, a, 0.0}, {-a, a, 0.0}};
}

/// The in-plane points repeated at each zeta, station by station.
std::vector<Vector3> stations(const std::vector<Vector3>& in_plane, const std::vector<double>& zetas) {
  // Point p of station s lands at index s * in_plane.size() + p, the layout that the strain
  // operations index by. With four points and two zetas, point 2 of the upper station is entry 6.
  std::vector<Vector3> out;
  for (const double z : zetas)
    for (const auto& p : in_plane) out.emplace_back(p[0], p[1], z);
  return out;
}

// Maps each geometry position to the node of the same number. The 12- and 16-node interface
// elements pass 6 and 8, which leaves their mid-side nodes out of the geometry.
std::vector<unsigned> identity(unsigned n) {
  std::vector<unsigned> out(n);
  std::iota(out.begin(), out.end(), 0u);
  return out;
}

// Relies on the shape listing its corners before its mid-side nodes.
std::vector<Vector3> corners_of(Shape s, unsigned count) {
  const auto& all = shape::node_coordinates(s);
  return std::vector<Vector3>(all.begin(), all.begin() + count);
}

/// The linear shape on the corners of a geometry shape.
Shape corner_shape(Shape s) {
  switch (s) {
    case Shape::tri6: return Shape::tri3;
    case Shape::quad8: return Shape::quad4;
    case Shape::tet10: return Shape::tet4;
    case Shape::wedge15: return Shape::wedge6;
    case Shape::hex20: return Shape::hex8;
    default: return s;
  }
}

/// Layered solids and interface elements report each station on one
/// in-plane section: a station feeds a column of corners, bottom and top.
bool in_plane_stations(E::id_type id) {
  // A range test on ids, so it depends on the order of the enumerators: an id placed between these
  // ends is treated as a column kind too.
  return (id >= E::LAYERED_HEXA8N && id <= E::LAYERED_PRISM15N) ||
         (id >= E::INTERFACE_ELEMENT6N && id <= E::INTERFACE_ELEMENT16N);
}

/// Corner values from the station values: where the station is a Gauss
/// layout with one point per corner (the quadrilateral shell with a centre
/// point uses its four Gauss points), the corner-shape field through the
/// points, else nothing (the caller takes the station mean). Mid-side nodes
/// take the mean of their edge's corners, read off the face table, whose
/// faces alternate corner and mid-side nodes.
std::vector<double> extrapolation_weights(const ElementKind& k) {
  const bool columns = in_plane_stations(k.id);
  const Shape corner = columns ? shape::section_shape(corner_shape(k.geometry))
                               : corner_shape(k.geometry);
  const unsigned c = static_cast<unsigned>(shape::num_shape_nodes(corner));
  const unsigned n = k.num_int_points;
  // The centre is the fifth point of a station and takes no part in the fit. Its weights stay 0,
  // because w starts at zero and the corner rows are filled for p < c only.
  const unsigned used = k.id == E::LAYERED_SHELL4NQM6 ? 4 : n;
  const unsigned corners_fed = columns ? 2 * c : c;
  // The fit needs as many points as shape corners and must feed every corner of the element.
  // One-point triangles and tetrahedra and the nine-point prism fail the first test; the pyramids
  // fail the second, with eight corners fed and five present.
  if (used != c || corners_fed != k.num_corner_nodes) return {};

  // Row p holds the shape functions at point p, so this matrix takes corner values to point values
  // and its inverse goes back. For the quadrilateral a corner gets about 1.866 of its own point,
  // -0.5 of each neighbour and 0.134 of the opposite one, which sum to 1; a constant field is thus
  // kept.
  Eigen::MatrixXd at_points(c, c);
  shape::ShapeValues sv;
  for (unsigned p = 0; p < c; ++p) {
    shape::evaluate(corner, k.points[p], sv);
    for (unsigned a = 0; a < c; ++a) at_points(p, a) = sv.n[a];
  }
  const Eigen::MatrixXd inverse = at_points.partialPivLu().inverse();

  std::vector<double> w(static_cast<std::size_t>(k.num_nodes) * n, 0.0);
  std::vector<bool> set(k.num_nodes, false);
  const auto row = [&](unsigned node) { return w.data() + static_cast<std::size_t>(node) * n; };
  for (unsigned a = 0; a < k.num_corner_nodes; ++a) {
    // The modulo sends a top corner to the row of the corner beneath it: corner 5 of a layered
    // hexahedron uses row 1, just as corner 1 does. Where there are no columns, a is below c and
    // nothing changes.
    for (unsigned p = 0; p < c; ++p) row(a)[p] = inverse(a % c, p);
    set[a] = true;
  }
  // Has to run after the corner rows are complete, since it averages them. An edge shared by two
  // faces is written twice with the same mean.
  for (const auto& face : k.faces) {
    // Triangles drop out by their odd length, linear quadrilaterals because a corner stands at
    // position 1.
    if (face.size() % 2 != 0 || face.size() < 2 || face[1] < k.num_corner_nodes) continue;
    for (std::size_t i = 1; i < face.size(); i += 2) {
      const unsigned m = face[i], a = face[i - 1], b = face[(i + 1) % face.size()];
      for (unsigned p = 0; p < n; ++p) row(m)[p] = 0.5 * (row(a)[p] + row(b)[p]);
      set[m] = true;
    }
  }
  // A mid-side node missing from the faces would keep a row of zeros and report 0 for any field,
  // so the table refuses to build.
  if (std::find(set.begin(), set.end(), false) != set.end())
    throw std::logic_error("extrapolation_weights: a node of " + k.name +
                           " lies on no corner-to-corner edge of its faces");
  return w;
}

// nip counts the points of one station, so points must hold nip times positions entries.
// geometry_nodes needs one node per position of the geometry shape, and check_corners may be
// empty.
ElementKind kind(E::id_type id, const char* name, std::uint8_t cell, unsigned nodes,
                 unsigned corners, const FaceTable& faces, unsigned nip, unsigned positions,
                 Shape geometry, std::vector<unsigned> geometry_nodes, std::vector<Vector3> points,
                 std::vector<Vector3> check_corners) {
  ElementKind k{id,        name,      cell,       nodes,
                corners,   nodes > corners, faces, corner_edges(faces, corners),
                nip,       positions, geometry,   std::move(geometry_nodes),
                std::move(points), std::move(check_corners), {}};
  // Comes last, because it reads the counts, faces and points set above.
  k.node_weights = extrapolation_weights(k);
  return k;
}

std::map<int, ElementKind> make_table() {
  const double g = std::sqrt(0.6);
  const double h = 1.0 / std::sqrt(3.0);
  const std::vector<double> shell_stations{0.0, 0.0, 0.0};  // bottom, middle, top on the reference surface
  const std::vector<double> solid_stations{-1.0, 1.0};
  // The apex fills all four upper corners of the hexahedron, which shrinks its top face to a
  // point.
  const std::vector<unsigned> pyramid_nodes{0, 1, 2, 3, 4, 4, 4, 4};
  const auto hex_points = stations(quad_four(), {-h, h});
  std::vector<Vector3> tet_four;
  {
    // Since a + 3b = 1, the four points share one pattern: one tetrahedral coordinate equals a and
    // the other three equal b.
    const double a = 0.5854101966249685, b = 0.1381966011250105;
    tet_four = {{b, b, b}, {a, b, b}, {b, a, b}, {b, b, a}};
  }
  // The apex of a collapsed hexahedron has det J = 0 by construction, so
  // pyramids check their four base corners only.
  const auto pyramid_check = corners_of(Shape::hex8, 4);

  std::map<int, ElementKind> t;
  // emplace keeps the first entry if an id is added twice.
  auto add = [&t](ElementKind k) { t.emplace(static_cast<int>(k.id), std::move(k)); };

  add(kind(E::LAYERED_SHELL4N, "LayeredShell4N", vtk_quad, 4, 4, quad4_faces, 4, 3, Shape::quad4,
           identity(4), stations(quad_four(), shell_stations), {}));
  add(kind(E::LAYERED_SHELL8N, "LayeredShell8N", vtk_quadratic_quad, 8, 4, quad8_faces, 4, 3,
           Shape::quad8, identity(8), stations(quad_four(), shell_stations), {}));
  add(kind(E::LAYERED_SHELL3N, "LayeredShell3N", vtk_triangle, 3, 3, tri3_faces, 1, 3, Shape::tri3,
           identity(3), stations(tri_one(), shell_stations), {}));
  {
    auto qm6 = quad_four();
    qm6.emplace_back(0.0, 0.0, 0.0);  // the centre, after the four Gauss points
    add(kind(E::LAYERED_SHELL4NQM6, "LayeredShell4NQM6", vtk_quad, 4, 4, quad4_faces, 5, 3,
             Shape::quad4, identity(4), stations(qm6, shell_stations), {}));
  }
  add(kind(E::LAYERED_SHELL6N, "LayeredShell6N", vtk_quadratic_triangle, 6, 3, tri6_faces, 3, 3,
           Shape::tri6, identity(6), stations(tri_three(), shell_stations), {}));

  add(kind(E::TETRA4N, "Tetra4N", vtk_tetra, 4, 4, tet4_faces, 1, 1, Shape::tet4, identity(4),
           {{0.25, 0.25, 0.25}}, corners_of(Shape::tet4, 4)));
  add(kind(E::TETRA10N, "Tetra10N", vtk_quadratic_tetra, 10, 4, tet10_faces, 4, 1, Shape::tet10,
           identity(10), tet_four, corners_of(Shape::tet10, 4)));
  add(kind(E::PYRAMID5N, "Pyramid5N", vtk_pyramid, 5, 5, pyr5_faces, 8, 1, Shape::hex8,
           pyramid_nodes, hex_points, pyramid_check));
  // The 13-node pyramid takes its geometry from its five corners.
  add(kind(E::PYRAMID13N, "Pyramid13N", vtk_quadratic_pyramid, 13, 5, pyr13_faces, 8, 1,
           Shape::hex8, pyramid_nodes, hex_points, pyramid_check));
  add(kind(E::HEXA8N, "Hexa8N", vtk_hexahedron, 8, 8, hex8_faces, 8, 1, Shape::hex8, identity(8),
           hex_points, corners_of(Shape::hex8, 8)));
  add(kind(E::HEXA20N, "Hexa20N", vtk_quadratic_hexahedron, 20, 8, hex20_faces, 8, 1,
           Shape::hex20, identity(20), hex_points, corners_of(Shape::hex20, 8)));
  add(kind(E::PRISM6N, "Prism6N", vtk_wedge, 6, 6, wedge6_faces, 6, 1, Shape::wedge6, identity(6),
           stations(tri_three(), {-h, h}), corners_of(Shape::wedge6, 6)));
  add(kind(E::PRISM15N, "Prism15N", vtk_quadratic_wedge, 15, 6, wedge15_faces, 9, 1,
           Shape::wedge15, identity(15), stations(tri_three(), {-g, 0.0, g}),
           corners_of(Shape::wedge15, 6)));

  add(kind(E::LAYERED_HEXA8N, "LayeredHexa8N", vtk_hexahedron, 8, 8, hex8_faces, 4, 2,
           Shape::hex8, identity(8), stations(quad_four(), solid_stations),
           corners_of(Shape::hex8, 8)));
  add(kind(E::LAYERED_HEXA20N, "LayeredHexa20N", vtk_quadratic_hexahedron, 20, 8, hex20_faces, 4,
           2, Shape::hex20, identity(20), stations(quad_four(), solid_stations),
           corners_of(Shape::hex20, 8)));
  add(kind(E::LAYERED_PRISM6N, "LayeredPrism6N", vtk_wedge, 6, 6, wedge6_faces, 3, 2,
           Shape::wedge6, identity(6), stations(tri_three(), solid_stations),
           corners_of(Shape::wedge6, 6)));
  // The quadratic layered prism keeps a middle position: its results come
  // with 3 points at bottom, middle and top of each layer.
  add(kind(E::LAYERED_PRISM15N, "LayeredPrism15N", vtk_quadratic_wedge, 15, 6, wedge15_faces, 3,
           3, Shape::wedge15, identity(15), stations(tri_three(), {-1.0, 0.0, 1.0}),
           corners_of(Shape::wedge15, 6)));

  // Interface elements: points on the mid-surface of their corner geometry.
  add(kind(E::INTERFACE_ELEMENT6N, "InterfaceElement6N", vtk_wedge, 6, 6, ie6_faces, 3, 1,
           Shape::wedge6, identity(6), stations(tri_three(), {0.0}), {}));
  add(kind(E::INTERFACE_ELEMENT8N, "InterfaceElement8N", vtk_hexahedron, 8, 8, ie8_faces, 4, 1,
           Shape::hex8, identity(8), stations(quad_four(), {0.0}), {}));
  // The quadratic interface elements are drawn by the corners of one face
  // (the first quarter of their nodes), so their codes are those of that face.
  add(kind(E::INTERFACE_ELEMENT12N, "InterfaceElement12N", vtk_triangle, 12, 6,
           ie12_faces, 3, 1, Shape::wedge6, identity(6), stations(tri_three(), {0.0}), {}));
  add(kind(E::INTERFACE_ELEMENT16N, "InterfaceElement16N", vtk_quad, 16, 8, ie16_faces, 4, 1,
           Shape::hex8, identity(8), stations(quad_four(), {0.0}), {}));
  return t;
}

}  // namespace

// Walks the corners of a face as a closed ring and keeps each pair once, smaller index first, in
// the order first met. Face {0, 3, 2, 1} yields (0, 3), (2, 3), (1, 2), (0, 1). Interface elements
// list only two faces, so no edge of theirs joins bottom and top.
std::vector<std::pair<unsigned, unsigned>> corner_edges(const FaceTable& faces,
                                                        unsigned num_corner_nodes) {
  std::vector<std::pair<unsigned, unsigned>> edges;
  for (const auto& face : faces) {
    std::vector<unsigned> corners;
    for (const unsigned p : face)
      if (p < num_corner_nodes) corners.push_back(p);
    for (std::size_t i = 0; i < corners.size(); ++i) {
      unsigned a = corners[i], b = corners[(i + 1) % corners.size()];
      if (a > b) std::swap(a, b);
      // A face with a single corner would pair it with itself.
      if (a == b) continue;
      if (std::find(edges.begin(), edges.end(), std::make_pair(a, b)) == edges.end())
        edges.emplace_back(a, b);
    }
  }
  return edges;
}

const ElementKind& element_kind(entity_base::id_type id) {
  // Built once, also when threads race for the first call. Map entries do not move afterwards, so
  // callers may keep the reference and compare kinds by address, as the cached Jacobian stations
  // do.
  static const std::map<int, ElementKind> table = make_table();
  const auto it = table.find(static_cast<int>(id));
  if (it == table.end())
    throw std::out_of_range("element_kind: no element kind with type id " +
                            std::to_string(static_cast<int>(id)));
  return it->second;
}

}  // namespace tamrel::csm
