/*
 * Evaluates finite-element shape functions and their natural-coordinate derivatives for ten
 * surface and solid shapes, and integrates areas, volumes and first moments with them. The
 * formulas run on a derivative-carrying number type, so evaluate gets values and gradients from
 * one pass. Gauss rules on a line are combined into rules per shape, and the measures sum weighted
 * Jacobian terms over those points. Node numbering is shared between the formulas, the node
 * coordinates and the callers' node arrays, so a change of order in one must be made in the
 * others. Tables per shape are built on first use and are indexed by the enum value.
 */
#include "tamrel/csm/element_shape.hpp"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace tamrel::csm::shape {
namespace {

/// Forward-mode derivative in the three natural coordinates: the shape
/// functions are written once, as products of plain factors, and their
/// derivatives come out exact.
struct Dual {
  double v = 0.0;
  // d[k] is the partial derivative with respect to natural coordinate k; the zero default makes a
  // fresh value behave as a constant.
  std::array<double, 3> d{0.0, 0.0, 0.0};
};
Dual constant(double c) { return Dual{c, {0.0, 0.0, 0.0}}; }
Dual operator+(const Dual& a, const Dual& b) {
  return {a.v + b.v, {a.d[0] + b.d[0], a.d[1] + b.d[1], a.d[2] + b.d[2]}};
}
Dual operator-(const Dual& a, const Dual& b) {
  return {a.v - b.v, {a.d[0] - b.d[0], a.d[1] - b.d[1], a.d[2] - b.d[2]}};
}
// The derivative follows the product rule: squaring a coordinate with v = 3 and d = {1, 0, 0}
// gives v = 9 and d = {6, 0, 0}.
Dual operator*(const Dual& a, const Dual& b) {
  return {a.v * b.v,
          {a.d[0] * b.v + a.v * b.d[0], a.d[1] * b.v + a.v * b.d[1], a.d[2] * b.v + a.v * b.d[2]}};
}
Dual operator*(double c, const Dual& a) { return {c * a.v, {c * a.d[0], c * a.d[1], c * a.d[2]}}; }
// Plain numbers are accepted on the left only, so the formulas below wrap a right-hand number in
// constant().
Dual operator+(double c, const Dual& a) { return constant(c) + a; }
Dual operator-(double c, const Dual& a) { return constant(c) - a; }

// These are the barycentric coordinates of the triangle: they sum to 1, and each is 1 at its own
// corner and 0 at the other two. The quadratic triangle and both wedges build on them.
void tri3(const Dual* x, Dual* n) {
  n[0] = 1.0 - x[0] - x[1];
  n[1] = x[0];
  n[2] = x[1];
}

void tri6(const Dual* x, Dual* n) {
  Dual l[3];
  tri3(x, l);
  // A corner function must vanish at the mid-side nodes too: l = 1 gives 1 * (2 - 1) = 1, while l
  // = 0.5 gives 0.5 * (1 - 1) = 0.
  for (int i = 0; i < 3; ++i) n[i] = l[i] * (2.0 * l[i] - constant(1.0));
  // The factor 4 scales the mid-side function to 1 at its node, where both barycentric coordinates
  // are 0.5: 4 * 0.5 * 0.5 = 1.
  n[3] = 4.0 * l[0] * l[1];
  n[4] = 4.0 * l[1] * l[2];
  n[5] = 4.0 * l[2] * l[0];
}

// Serves both as corner positions and as the signs in the factors 1 + c * x, which are 2 at the
// corner's own side and 0 at the opposite one.
constexpr double quad_corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};

void quad4(const Dual* x, Dual* n) {
  for (int i = 0; i < 4; ++i)
    n[i] = 0.25 * (1.0 + quad_corner[i][0] * x[0]) * (1.0 + quad_corner[i][1] * x[1]);
}

void quad8(const Dual* x, Dual* n) {
  for (int i = 0; i < 4; ++i) {
    const double a = quad_corner[i][0], b = quad_corner[i][1];
    // The last factor removes the corner function from the adjacent mid-side nodes. For corner 0
    // at (-1, -1) it is 1 + 1 - 1 = 1, and at the mid-side node (0, -1) it is 0 + 1 - 1 = 0.
    n[i] = 0.25 * (1.0 + a * x[0]) * (1.0 + b * x[1]) * (a * x[0] + b * x[1] - constant(1.0));
  }
  n[4] = 0.5 * (1.0 - x[0] * x[0]) * (1.0 - x[1]);
  n[5] = 0.5 * (1.0 + x[0]) * (1.0 - x[1] * x[1]);
  n[6] = 0.5 * (1.0 - x[0] * x[0]) * (1.0 + x[1]);
  n[7] = 0.5 * (1.0 - x[0]) * (1.0 - x[1] * x[1]);
}

void tet4(const Dual* x, Dual* n) {
  n[0] = 1.0 - x[0] - x[1] - x[2];
  n[1] = x[0];
  n[2] = x[1];
  n[3] = x[2];
}

// Edge e carries node 4 + e. Both the shape functions and the node coordinates read this table, so
// their numbering stays in step.
constexpr int tet_edges[6][2] = {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}};

void tet10(const Dual* x, Dual* n) {
  Dual l[4];
  tet4(x, l);
  for (int i = 0; i < 4; ++i) n[i] = l[i] * (2.0 * l[i] - constant(1.0));
  for (int e = 0; e < 6; ++e) n[4 + e] = 4.0 * l[tet_edges[e][0]] * l[tet_edges[e][1]];
}

void wedge6(const Dual* x, Dual* n) {
  Dual l[3];
  tri3(x, l);
  for (int i = 0; i < 3; ++i) {
    n[i] = 0.5 * l[i] * (1.0 - x[2]);
    n[3 + i] = 0.5 * l[i] * (1.0 + x[2]);
  }
}

// Nodes 0-2 and 3-5 are the bottom and top corners, 6-8 and 9-11 the bottom and top edge
// midpoints, and 12-14 the midpoints of the edges along zeta.
void wedge15(const Dual* x, Dual* n) {
  Dual l[3];
  tri3(x, l);
  const Dual& z = x[2];
  // This is 1 at mid-height and 0 on both end faces, so the functions of nodes 12-14 vanish on the
  // triangles.
  const Dual bubble = 1.0 - z * z;
  for (int i = 0; i < 3; ++i) {
    // Subtracting the bubble clears the corner function at mid-height. With l = 1, z = -1 gives
    // 0.5 * (1 * 2 - 0) = 1, and z = 0 gives 0.5 * (1 * 1 - 1) = 0.
    n[i] = 0.5 * l[i] * ((2.0 * l[i] - constant(1.0)) * (1.0 - z) - bubble);
    n[3 + i] = 0.5 * l[i] * ((2.0 * l[i] - constant(1.0)) * (1.0 + z) - bubble);
  }
  constexpr int ring[3][2] = {{0, 1}, {1, 2}, {2, 0}};
  for (int e = 0; e < 3; ++e) {
    const Dual lab = l[ring[e][0]] * l[ring[e][1]];
    n[6 + e] = 2.0 * lab * (1.0 - z);
    n[9 + e] = 2.0 * lab * (1.0 + z);
    n[12 + e] = l[e] * bubble;
  }
}

constexpr double hex_corner[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                     {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};

void hex8(const Dual* x, Dual* n) {
  for (int i = 0; i < 8; ++i)
    n[i] = 0.125 * (1.0 + hex_corner[i][0] * x[0]) * (1.0 + hex_corner[i][1] * x[1]) *
           (1.0 + hex_corner[i][2] * x[2]);
}

/// Mid-side nodes 8-19: one natural coordinate 0, the others +-1.
constexpr double hex_mid[12][3] = {{0, -1, -1}, {1, 0, -1}, {0, 1, -1}, {-1, 0, -1},
                                   {0, -1, 1},  {1, 0, 1},  {0, 1, 1},  {-1, 0, 1},
                                   {-1, -1, 0}, {1, -1, 0}, {1, 1, 0},  {-1, 1, 0}};

void hex20(const Dual* x, Dual* n) {
  for (int i = 0; i < 8; ++i) {
    const double* c = hex_corner[i];
    // The subtracted 2 makes the bracket 3 - 2 = 1 at the node's own corner, where the other
    // factors give 0.125 * 8 = 1, and 2 - 2 = 0 at the midpoints of the three edges meeting there.
    n[i] = 0.125 * (1.0 + c[0] * x[0]) * (1.0 + c[1] * x[1]) * (1.0 + c[2] * x[2]) *
           (c[0] * x[0] + c[1] * x[1] + c[2] * x[2] - constant(2.0));
  }
  for (int m = 0; m < 12; ++m) {
    const double* c = hex_mid[m];
    Dual f = constant(0.25);
    // The zero entry marks the direction the edge runs along, which gets the quadratic factor. At
    // the node itself the product is 0.25 * 1 * 2 * 2 = 1.
    for (int k = 0; k < 3; ++k) f = f * (c[k] == 0.0 ? 1.0 - x[k] * x[k] : 1.0 + c[k] * x[k]);
    n[8 + m] = f;
  }
}

// The corners go in first and the quadratic shapes append their mid-side nodes, in the order in
// which the matching shape function fills n.
std::vector<Vector3> make_node_coordinates(Shape shape) {
  std::vector<Vector3> out;
  switch (shape) {
    case Shape::tri6:
    case Shape::tri3:
      out = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
      if (shape == Shape::tri6) out.insert(out.end(), {{0.5, 0, 0}, {0.5, 0.5, 0}, {0, 0.5, 0}});
      break;
    case Shape::quad8:
    case Shape::quad4:
      for (const auto& c : quad_corner) out.emplace_back(c[0], c[1], 0.0);
      if (shape == Shape::quad8) out.insert(out.end(), {{0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}});
      break;
    case Shape::tet10:
    case Shape::tet4:
      out = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
      if (shape == Shape::tet10)
        for (const auto& e : tet_edges) out.push_back(0.5 * (out[e[0]] + out[e[1]]));
      break;
    case Shape::wedge15:
    case Shape::wedge6:
      out = {{0, 0, -1}, {1, 0, -1}, {0, 1, -1}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
      if (shape == Shape::wedge15) {
        // Bottom ring, top ring, then the edges along zeta, matching nodes 6-14 of wedge15.
        constexpr int edges[9][2] = {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5},
                                     {5, 3}, {0, 3}, {1, 4}, {2, 5}};
        for (const auto& e : edges) out.push_back(0.5 * (out[e[0]] + out[e[1]]));
      }
      break;
    case Shape::hex20:
    case Shape::hex8:
      for (const auto& c : hex_corner) out.emplace_back(c[0], c[1], c[2]);
      if (shape == Shape::hex20)
        for (const auto& c : hex_mid) out.emplace_back(c[0], c[1], c[2]);
      break;
  }
  return out;
}

}  // namespace

int dimension(Shape shape) {
  switch (shape) {
    case Shape::tri3:
    case Shape::tri6:
    case Shape::quad4:
    case Shape::quad8:
      return 2;
    default:
      return 3;
  }
}

int num_shape_nodes(Shape shape) {
  switch (shape) {
    case Shape::tri3: return 3;
    case Shape::tri6: return 6;
    case Shape::quad4: return 4;
    case Shape::quad8: return 8;
    case Shape::tet4: return 4;
    case Shape::tet10: return 10;
    case Shape::wedge6: return 6;
    case Shape::wedge15: return 15;
    case Shape::hex8: return 8;
    case Shape::hex20: return 20;
  }
  // Reached only for a value outside the enumerators; loops over the node count then do nothing.
  return 0;
}

const std::vector<Vector3>& node_coordinates(Shape shape) {
  // A function-local static is initialised once, even with concurrent first calls, and the
  // returned reference stays valid until static destruction. Slot s holds the shape whose enum
  // value is s.
  static const std::array<std::vector<Vector3>, 10> table = [] {
    std::array<std::vector<Vector3>, 10> t;
    for (int s = 0; s < 10; ++s) t[s] = make_node_coordinates(static_cast<Shape>(s));
    return t;
  }();
  return table[static_cast<int>(shape)];
}

// Entries of out beyond the shape's node count are left untouched, so read only the first
// num_shape_nodes(shape).
void evaluate(Shape shape, const Vector3& xi, ShapeValues& out) {
  Dual x[3];
  for (int k = 0; k < 3; ++k) {
    x[k].v = xi[k];
    // Seeds coordinate k with derivative 1 with respect to itself. The surface formulas do not
    // read x[2], so their third derivative stays 0.
    x[k].d[k] = 1.0;
  }
  Dual n[max_shape_nodes];
  switch (shape) {
    case Shape::tri3: tri3(x, n); break;
    case Shape::tri6: tri6(x, n); break;
    case Shape::quad4: quad4(x, n); break;
    case Shape::quad8: quad8(x, n); break;
    case Shape::tet4: tet4(x, n); break;
    case Shape::tet10: tet10(x, n); break;
    case Shape::wedge6: wedge6(x, n); break;
    case Shape::wedge15: wedge15(x, n); break;
    case Shape::hex8: hex8(x, n); break;
    case Shape::hex20: hex20(x, n); break;
  }
  const int count = num_shape_nodes(shape);
  for (int i = 0; i < count; ++i) {
    out.n[i] = n[i].v;
    out.dn[i] = Vector3(n[i].d[0], n[i].d[1], n[i].d[2]);
  }
}

// Points and weights on [-1, 1]. The weights sum to 2, the interval's length, and n points
// integrate polynomials up to degree 2n - 1 exactly.
std::vector<std::pair<double, double>> gauss_legendre(int points) {
  switch (points) {
    case 1: return {{0.0, 2.0}};
    case 2: {
      const double a = 1.0 / std::sqrt(3.0);
      return {{-a, 1.0}, {a, 1.0}};
    }
    case 3: {
      const double a = std::sqrt(0.6);
      return {{-a, 5.0 / 9.0}, {0.0, 8.0 / 9.0}, {a, 5.0 / 9.0}};
    }
    case 4: {
      const double a = std::sqrt(3.0 / 7.0 - 2.0 / 7.0 * std::sqrt(1.2));
      const double b = std::sqrt(3.0 / 7.0 + 2.0 / 7.0 * std::sqrt(1.2));
      const double wa = (18.0 + std::sqrt(30.0)) / 36.0;
      const double wb = (18.0 - std::sqrt(30.0)) / 36.0;
      return {{-b, wb}, {-a, wa}, {a, wa}, {b, wb}};
    }
    default:
      throw std::invalid_argument("gauss_legendre: 1 to 4 points, got " + std::to_string(points));
  }
}

std::vector<QuadraturePoint> gauss_rule(Shape shape, int points) {
  const auto line = gauss_legendre(points);
  // The same points mapped to [0, 1], for the collapsed maps.
  std::vector<std::pair<double, double>> unit;
  // The map halves the length and so the weights: the one-point rule {0, 2} becomes {0.5, 1}.
  for (const auto& [x, w] : line) unit.emplace_back(0.5 * (x + 1.0), 0.5 * w);

  std::vector<QuadraturePoint> rule;
  switch (shape) {
    case Shape::tri3:
    case Shape::tri6:
      // The unit square is collapsed onto the triangle by y = v * (1 - u), whose Jacobian 1 - u
      // goes into the weight. One point gives (0.5, 0.25) with weight 0.5, the area of the
      // reference triangle.
      for (const auto& [u, wu] : unit)
        for (const auto& [v, wv] : unit) rule.push_back({{u, v * (1.0 - u), 0.0}, wu * wv * (1.0 - u)});
      break;
    case Shape::quad4:
    case Shape::quad8:
      for (const auto& [y, wy] : line)
        for (const auto& [x, wx] : line) rule.push_back({{x, y, 0.0}, wx * wy});
      break;
    case Shape::tet4:
    case Shape::tet10:
      // The same collapse in two steps gives the factor (1 - u)^2 * (1 - v). It is quadratic in u,
      // so even a constant needs two points per direction to reach the reference volume 1/6; one
      // point would give 0.125.
      for (const auto& [u, wu] : unit)
        for (const auto& [v, wv] : unit)
          for (const auto& [w, ww] : unit)
            rule.push_back({{u, v * (1.0 - u), w * (1.0 - u) * (1.0 - v)},
                            wu * wv * ww * (1.0 - u) * (1.0 - u) * (1.0 - v)});
      break;
    case Shape::wedge6:
    case Shape::wedge15:
      // The triangle directions use the unit rule, while zeta keeps the line rule on [-1, 1].
      for (const auto& [z, wz] : line)
        for (const auto& [u, wu] : unit)
          for (const auto& [v, wv] : unit)
            rule.push_back({{u, v * (1.0 - u), z}, wu * wv * (1.0 - u) * wz});
      break;
    case Shape::hex8:
    case Shape::hex20:
      for (const auto& [z, wz] : line)
        for (const auto& [y, wy] : line)
          for (const auto& [x, wx] : line) rule.push_back({{x, y, z}, wx * wy * wz});
      break;
  }
  return rule;
}

namespace {

/// The number of shapes, for the tables kept per shape.
constexpr int shape_count = static_cast<int>(Shape::hex20) + 1;

}  // namespace

// A surface element's area is the norm of a cross product, which is not polynomial in general, so
// curved or warped surfaces are approximated by these rules.
const std::vector<QuadraturePoint>& measure_rule(Shape shape) {
  // Flat linear quadrilaterals integrate exactly with 2 points; every other
  // kind gets enough points for the degree of its Jacobian determinant.
  static const std::array<std::vector<QuadraturePoint>, shape_count> table = [] {
    std::array<std::vector<QuadraturePoint>, shape_count> t;
    t[static_cast<int>(Shape::tri3)] = gauss_rule(Shape::tri3, 1);
    t[static_cast<int>(Shape::tri6)] = gauss_rule(Shape::tri6, 3);
    t[static_cast<int>(Shape::quad4)] = gauss_rule(Shape::quad4, 2);
    t[static_cast<int>(Shape::quad8)] = gauss_rule(Shape::quad8, 3);
    t[static_cast<int>(Shape::tet4)] = gauss_rule(Shape::tet4, 2);
    t[static_cast<int>(Shape::tet10)] = gauss_rule(Shape::tet10, 4);
    t[static_cast<int>(Shape::wedge6)] = gauss_rule(Shape::wedge6, 3);
    t[static_cast<int>(Shape::wedge15)] = gauss_rule(Shape::wedge15, 4);
    t[static_cast<int>(Shape::hex8)] = gauss_rule(Shape::hex8, 2);
    t[static_cast<int>(Shape::hex20)] = gauss_rule(Shape::hex20, 3);
    return t;
  }();
  return table[static_cast<int>(shape)];
}

// x must hold num_shape_nodes(shape) points in the shape's node order.
Vector3 position(Shape shape, const Vector3* x, const Vector3& xi) {
  ShapeValues values;
  evaluate(shape, xi, values);
  Vector3 p = Vector3::Zero();
  for (int i = 0; i < num_shape_nodes(shape); ++i) p += values.n[i] * x[i];
  return p;
}

namespace {

/// The shape values at the points of `measure_rule(shape)`, in its order.
/// They depend on the shape and the point only; a model's shells all ask
/// for the same few, so they are evaluated once and not once per shell.
const std::vector<ShapeValues>& measure_values(Shape shape) {
  static const std::array<std::vector<ShapeValues>, shape_count> table = [] {
    std::array<std::vector<ShapeValues>, shape_count> t;
    for (int s = 0; s < shape_count; ++s) {
      // Building this table first completes the one in measure_rule; the dependency runs one way,
      // so the two initialisations cannot wait on each other.
      const auto& rule = measure_rule(static_cast<Shape>(s));
      t[s].resize(rule.size());
      for (std::size_t p = 0; p < rule.size(); ++p) evaluate(static_cast<Shape>(s), rule[p].xi, t[s][p]);
    }
    return t;
  }();
  return table[static_cast<int>(shape)];
}

}  // namespace

// Column c is the derivative of the position with respect to natural coordinate c, and rows are
// the coordinates of x. For a surface shape the third column is zero, and so is the determinant.
Matrix3 jacobian(Shape shape, const Vector3* x, const Vector3& xi) {
  ShapeValues values;
  evaluate(shape, xi, values);
  Matrix3 j = Matrix3::Zero();
  for (int i = 0; i < num_shape_nodes(shape); ++i) j += x[i] * values.dn[i].transpose();
  return j;
}

double surface_area(Shape shape, const Vector3* x) {
  const auto& rule = measure_rule(shape);
  const auto& values = measure_values(shape);
  const int count = num_shape_nodes(shape);
  // The two columns side by side, one per lane: a coordinate is loaded once
  // for both, and each lane still adds its products one by one.
  typedef double Columns __attribute__((vector_size(2 * sizeof(double))));
  double area = 0.0;
  for (std::size_t p = 0; p < rule.size(); ++p) {
    // The first two columns of `jacobian`, summed term by term in its
    // order (so the same bits): the third is not needed for a surface.
    const auto& dn = values[p].dn;
    Columns sx = {0.0, 0.0}, sy = {0.0, 0.0}, sz = {0.0, 0.0};
    for (int i = 0; i < count; ++i) {
      Columns d;
      // The first two derivatives are copied because Vector3 storage need not have the alignment
      // that Columns requires.
      std::memcpy(&d, dn[i].data(), sizeof d);
      sx += x[i][0] * d;
      sy += x[i][1] * d;
      sz += x[i][2] * d;
    }
    // Lane 0 holds the derivatives for the first natural coordinate and lane 1 those for the
    // second, so a and b are the tangents. For a flat unit square in quad4, they have length 0.5,
    // the cross product has norm 0.25, and four weights of 1 sum to area 1.
    const Vector3 a(sx[0], sy[0], sz[0]), b(sx[1], sy[1], sz[1]);
    area += rule[p].weight * a.cross(b).norm();
  }
  return area;
}

// The result is signed: a node order that mirrors the element makes the determinant, and thus the
// volume, negative.
double solid_volume(Shape shape, const Vector3* x) {
  double volume = 0.0;
  for (const auto& q : measure_rule(shape)) volume += q.weight * jacobian(shape, x, q.xi).determinant();
  return volume;
}

Shape section_shape(Shape shape) {
  switch (shape) {
    case Shape::wedge6: return Shape::tri3;
    case Shape::wedge15: return Shape::tri6;
    case Shape::hex8: return Shape::quad4;
    case Shape::hex20: return Shape::quad8;
    default: throw std::invalid_argument("section_shape: not a wedge or hexahedron");
  }
}

// Integrates over the surface at constant zeta within the solid, with 0 the middle and -1 and 1
// the end faces. Shapes without a section throw from section_shape.
double mid_surface_area(Shape shape, const Vector3* x, double zeta) {
  const Shape section = section_shape(shape);
  double area = 0.0;
  for (const auto& q : measure_rule(section)) {
    // The section's in-plane coordinates coincide with the solid's first two, so its points can be
    // used directly with the solid's nodes.
    const Matrix3 j = jacobian(shape, x, Vector3(q.xi[0], q.xi[1], zeta));
    area += q.weight * j.col(0).cross(j.col(1)).norm();
  }
  return area;
}

SlabMeasure slab(Shape shape, const Vector3* x, double zeta_bottom, double zeta_top) {
  // The measure rule's zeta points are remapped onto the slab; the in-plane
  // points stay, so the rule keeps its exactness inside the slab.
  SlabMeasure out{0.0, Vector3::Zero()};
  // Maps [-1, 1] onto the slab: from 0 to 1, half and mid are both 0.5, and a point at -0.577
  // lands at about 0.211. This presumes zeta points spread over [-1, 1], as in the wedge and
  // hexahedron rules.
  const double half = 0.5 * (zeta_top - zeta_bottom);
  const double mid = 0.5 * (zeta_top + zeta_bottom);
  for (const auto& q : measure_rule(shape)) {
    const Vector3 xi(q.xi[0], q.xi[1], mid + half * q.xi[2]);
    // The factor half is the Jacobian of the zeta remap. Equal limits therefore give zero volume
    // and moment, and swapped limits reverse both signs.
    const double w = q.weight * half * jacobian(shape, x, xi).determinant();
    out.volume += w;
    // This is the integral of position over volume, not the centroid; that needs a division by the
    // volume, which may be zero. Moments of adjoining slabs can be added directly.
    out.moment += w * position(shape, x, xi);
  }
  return out;
}

}  // namespace tamrel::csm::shape
