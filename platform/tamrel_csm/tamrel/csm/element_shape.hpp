#pragma once
/// Reference shapes of the element kinds: shape functions, their natural
/// derivatives and quadrature rules, evaluated on plain coordinate arrays so
/// that element classes and raw-array callers share one implementation.
///
/// Natural coordinates:
/// - triangles: (r, s), r, s >= 0, r + s <= 1; corners (0,0), (1,0), (0,1);
/// - quadrilaterals: (xi, eta) in [-1, 1]^2; corners counter-clockwise from (-1,-1);
/// - tetrahedra: (r, s, t) on the unit simplex; corners at the origin and the unit axes;
/// - wedges: triangle (r, s) times zeta in [-1, 1]; bottom corners 0-2 at zeta = -1;
/// - hexahedra: (xi, eta, zeta) in [-1, 1]^3; bottom corners 0-3 at zeta = -1.
/// Mid-side nodes follow the corners, edge by edge, in the order the kind
/// table lists them (bottom ring, top ring, then the vertical edges).

#include <array>
#include <vector>

#include <Eigen/Geometry>
#include <Eigen/LU>

#include "orvo/linalg/vector.hpp"

namespace tamrel::csm::shape {

using orvo::linalg::Matrix3;
using orvo::linalg::Vector3;

enum class Shape { tri3, tri6, quad4, quad8, tet4, tet10, wedge6, wedge15, hex8, hex20 };

constexpr int max_shape_nodes = 20;

/// 2 for surfaces, 3 for solids.
int dimension(Shape shape);
int num_shape_nodes(Shape shape);

/// Natural coordinates of the shape's nodes, in node order (third entry 0 for surfaces).
const std::vector<Vector3>& node_coordinates(Shape shape);

/// Shape-function values and derivatives with respect to the natural
/// coordinates at `xi`; entries beyond the node count stay untouched.
struct ShapeValues {
  std::array<double, max_shape_nodes> n;
  std::array<Vector3, max_shape_nodes> dn;
};
void evaluate(Shape shape, const Vector3& xi, ShapeValues& out);

struct QuadraturePoint {
  Vector3 xi;
  double weight;
};

/// Gauss-Legendre with `points` points per direction (1 to 4); triangles and
/// tetrahedra through the collapsed-square (Duffy) map, which keeps the
/// rule exact for polynomials up to degree 2 * points - 2 (triangles) or
/// 2 * points - 3 (tetrahedra).
std::vector<QuadraturePoint> gauss_rule(Shape shape, int points);

/// A rule that integrates the element's area (surfaces) or volume (solids)
/// exactly for flat surfaces and for solids of its own polynomial shape.
const std::vector<QuadraturePoint>& measure_rule(Shape shape);

/// Gauss points on [-1, 1].
std::vector<std::pair<double, double>> gauss_legendre(int points);

/// Position sum_i N_i X_i at `xi`; `x` holds num_shape_nodes(shape) points.
Vector3 position(Shape shape, const Vector3* x, const Vector3& xi);

/// Columns: the derivatives of the position by each natural coordinate (the
/// third column is 0 for surfaces).
Matrix3 jacobian(Shape shape, const Vector3* x, const Vector3& xi);

/// Area of a surface shape by its measure rule.
double surface_area(Shape shape, const Vector3* x);

/// Volume of a solid shape by its measure rule (signed: a mirrored node
/// order gives a negative volume).
double solid_volume(Shape shape, const Vector3* x);

/// Area of the surface zeta = `zeta` of a wedge or hexahedron.
double mid_surface_area(Shape shape, const Vector3* x, double zeta);

/// Volume and first moment of the slab zeta_bottom <= zeta <= zeta_top of a
/// wedge or hexahedron.
struct SlabMeasure {
  double volume;
  Vector3 moment;
};
SlabMeasure slab(Shape shape, const Vector3* x, double zeta_bottom, double zeta_top);

/// The in-plane shape of a wedge (tri3/tri6) or hexahedron (quad4/quad8).
Shape section_shape(Shape shape);

}  // namespace tamrel::csm::shape
