/*
 * Geometry and point-to-node transfer for the finite elements. Node entities are first counted
 * against what the element needs, then copied into fixed-size coordinate arrays, mostly through
 * the kind's geometry_nodes map, and the shape functions work on those arrays. Solids integrate
 * volumes and test det J this way; shells multiply an area by a ply thickness, while layered
 * solids cut a slab in zeta for a ply. Values at in-plane points reach the centroid as a plain
 * mean and the nodes through the weight table in the kind. Nothing computed here is stored on the
 * element: callers pass in nodes, thicknesses and values.
 */
#include "tamrel/csm/ply_thickness.hpp"
#include "tamrel/csm/element.hpp"

#include "tamrel/csm/elem_wise_properties.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <numeric>
#include <string>

#include "orvo_utils/src/assertion.hpp"

namespace tamrel::csm {

using orvo::linalg::Matrix3;
using orvo::linalg::Vector3;

namespace {

using E = entity_base;
using Points = std::array<Vector3, shape::max_shape_nodes>;

// The rest of the fixed array is not filled in, so callers hand on the count together with the
// data.
Points coordinates_of(const NodePointers& nodes, unsigned count) {
  Points x;
  for (unsigned i = 0; i < count; ++i) x[i] = nodes[i]->coordinates();
  return x;
}

/// Mean of the corner nodes of a face (mid-side positions come after the
/// corners); the origin for a face without corners.
Vector3 corner_mean(const NodePointers& nodes, const std::vector<unsigned>& face, unsigned num_corner_nodes) {
  Vector3 sum = Vector3::Zero();
  unsigned count = 0;
  for (const unsigned p : face)
    if (p < num_corner_nodes) {
      sum += nodes[p]->coordinates();
      ++count;
    }
  return count == 0 ? sum : Vector3(sum / static_cast<double>(count));
}

/// Shape-function derivatives at the points where the Jacobian test looks
/// at det J: the measure rule's points, then the kind's check corners.
using Derivatives = std::array<Vector3, shape::max_shape_nodes>;

// Only the derivatives are kept. They depend on the kind alone, not on the nodes of an element,
// which is what makes them worth caching.
std::vector<Derivatives> test_stations(const ElementKind& kind) {
  std::vector<Derivatives> out;
  shape::ShapeValues values;
  auto add = [&](const Vector3& xi) {
    shape::evaluate(kind.geometry, xi, values);
    out.push_back(values.dn);
  };
  for (const auto& q : shape::measure_rule(kind.geometry)) add(q.xi);
  for (const auto& xi : kind.check_corners) add(xi);
  return out;
}

/// The stations of the solid kinds, worked out once: the shape check runs
/// the test over every element of a solid mesh. Null for other kinds.
const std::vector<Derivatives>* cached_test_stations(const ElementKind& kind) {
  // The static is built on first use, once even when threads race for it. The returned pointers
  // lead into this constant table, so they stay valid for the rest of the run.
  static const auto table = [] {
    std::vector<std::pair<const ElementKind*, std::vector<Derivatives>>> t;
    for (const auto id : {E::LAYERED_HEXA8N, E::LAYERED_HEXA20N, E::LAYERED_PRISM6N, E::LAYERED_PRISM15N,
                          E::HEXA8N, E::HEXA20N, E::PRISM6N, E::PRISM15N, E::PYRAMID5N, E::PYRAMID13N,
                          E::TETRA4N, E::TETRA10N}) {
      const ElementKind& k = element_kind(id);
      t.emplace_back(&k, test_stations(k));
    }
    return t;
  }();
  // The match is by address, so kind must be the object that element_kind() returns. A copy of it
  // would get null, and solid_jacobian_test would work out its stations afresh.
  for (const auto& [k, stations] : table)
    if (k == &kind) return &stations;
  return nullptr;
}

// Returns the smallest det J over the stations and whether it is above zero; a det J of exactly 0
// fails. x must hold one point per node of the geometry shape, in shape order, as geometry_points
// writes them.
JacobianTest solid_jacobian_test(const ElementKind& kind, const Vector3* x) {
  const std::vector<Derivatives>* cached = cached_test_stations(kind);
  // Left empty when the cache knows the kind, so only other kinds pay for the evaluation. It is a
  // named local because the loop below may run over it by reference.
  const std::vector<Derivatives> computed = cached ? std::vector<Derivatives>{} : test_stations(kind);
  const int count = shape::num_shape_nodes(kind.geometry);
  double smallest = std::numeric_limits<double>::infinity();
  // The same sum as shape::jacobian, term by term, so det J is bit for bit
  // what it gives.
  for (const Derivatives& dn : cached ? *cached : computed) {
    // Entry (r, c) of the sum is the derivative of coordinate r by natural coordinate c.
    Matrix3 j = Matrix3::Zero();
    for (int i = 0; i < count; ++i) j += x[i] * dn[i].transpose();
    smallest = std::min(smallest, j.determinant());
  }
  // A NaN coordinate makes every comparison false; the test must fail then.
  return {smallest, smallest > 0.0};
}

}  // namespace

// Raises when too few nodes are given; extra ones pass. Methods call it before they index nodes,
// with needed covering the positions they read.
void Element::check_nodes(const NodePointers& nodes, unsigned needed) const {
  if (nodes.size() >= needed) return;
  orvo::raise_assertion_error("Element " + type_name() + " (label " + std::to_string(label()) +
                                  "): " + std::to_string(nodes.size()) +
                                  " node entities given, " + std::to_string(needed) + " needed.",
                              __PRETTY_FUNCTION__, __FILE__, __LINE__,
                              "nodes.size() >= num_nodes");
}

// Demands all num_nodes() nodes even when the map reads fewer, as for the 13-node pyramid, which
// uses five. A node may be repeated: the pyramids write their apex to positions 4 to 7 of an
// eight-corner shape. out must have room for geometry_nodes.size() points.
void Element::geometry_points(const NodePointers& nodes, Vector3* out) const {
  check_nodes(nodes, num_nodes());
  const auto& map = kind_->geometry_nodes;
  for (std::size_t i = 0; i < map.size(); ++i) out[i] = nodes[map[i]]->coordinates();
}

namespace {

// Plain mean, with no quadrature weights. zero comes in by value and serves as the running sum.
// The size check demands the values of exactly one station, so a layer with several positions has
// to be passed one station at a time.
template <typename T>
T station_mean(const Element& element, std::span<const T> values, T zero) {
  ORVO_ASSERT_TEXT(values.size() == element.num_int_points(),
                   "values.size() == num_int_points()",
                   "value_at_centroid: " + std::to_string(values.size()) + " values for the " +
                       std::to_string(element.num_int_points()) + " in-plane points of " +
                       element.type_name() + ".");
  for (const T& v : values) zero += v;
  return zero / static_cast<double>(values.size());
}

}  // namespace

double Element::value_at_centroid(std::span<const double> values) const {
  return station_mean(*this, values, 0.0);
}
Vector3 Element::value_at_centroid(std::span<const Vector3> values) const {
  return station_mean<Vector3>(*this, values, Vector3::Zero());
}
orvo::linalg::Vector6 Element::value_at_centroid(std::span<const orvo::linalg::Vector6> values) const {
  return station_mean<orvo::linalg::Vector6>(*this, values, orvo::linalg::Vector6::Zero());
}

double Element::interpolate_to_centroid(std::span<const double> station) const {
  return value_at_centroid(station);
}
Vector3 Element::interpolate_to_centroid(std::span<const Vector3> station) const {
  return value_at_centroid(station);
}
orvo::linalg::Vector6 Element::interpolate_to_centroid(
    std::span<const orvo::linalg::Vector6> station) const {
  return value_at_centroid(station);
}

namespace {

// Turns one station's point values into nodal values. An empty weight table means that the kind
// has no corner-by-corner fit, and every node then gets the station mean. out is overwritten
// before station is fully read, so the two must not share storage.
template <typename T>
void station_to_nodes(const Element& element, std::span<const T> station, std::vector<T>& out,
                      T zero) {
  const unsigned n = element.num_int_points();
  ORVO_ASSERT_TEXT(station.size() == n, "values.size() == num_int_points()",
                   "extrapolate_to_nodes: " + std::to_string(station.size()) +
                       " values for the " + std::to_string(n) + " in-plane points of " +
                       element.type_name() + ".");
  const auto& weights = element.kind().node_weights;
  const unsigned nodes = element.num_nodes();
  if (weights.empty()) {
    out.assign(nodes, station_mean(element, station, zero));
    return;
  }
  out.assign(nodes, zero);
  // weights holds one row of n entries per node: with n = 4, the weight of point 2 for node 3 sits
  // at 3 * 4 + 2 = 14.
  for (unsigned i = 0; i < nodes; ++i)
    for (unsigned p = 0; p < n; ++p) out[i] += weights[static_cast<std::size_t>(i) * n + p] * station[p];
}

}  // namespace

void Element::extrapolate_to_nodes(std::span<const double> station, std::vector<double>& out) const {
  station_to_nodes(*this, station, out, 0.0);
}
void Element::extrapolate_to_nodes(std::span<const Vector3> station,
                                   std::vector<Vector3>& out) const {
  station_to_nodes<Vector3>(*this, station, out, Vector3::Zero());
}
void Element::extrapolate_to_nodes(std::span<const orvo::linalg::Vector6> station,
                                   std::vector<orvo::linalg::Vector6>& out) const {
  station_to_nodes<orvo::linalg::Vector6>(*this, station, out, orvo::linalg::Vector6::Zero());
}

// Mid-side nodes do not shift this mean. On a tapered or warped element it is in general not the
// centroid of the area or volume.
Vector3 Element::center(const NodePointers& nodes) const {
  const unsigned corners = num_corner_nodes();
  check_nodes(nodes, corners);
  Vector3 sum = Vector3::Zero();
  for (unsigned i = 0; i < corners; ++i) sum += nodes[i]->coordinates();
  return sum / static_cast<double>(corners);
}

double Element::average_edge_length(const NodePointers& nodes) const {
  check_nodes(nodes, num_corner_nodes());
  const auto& edges = kind_->edges;
  double sum = 0.0;
  // Edges are corner-to-corner lines, so a curved quadratic edge counts with the length of its
  // chord.
  for (const auto& [a, b] : edges) sum += (nodes[b]->coordinates() - nodes[a]->coordinates()).norm();
  return edges.empty() ? 0.0 : sum / static_cast<double>(edges.size());
}

// Gives num_int_points() times num_positions() points in the kind's order. For shells the three
// stations all sit at zeta 0, so the same positions come three times; for layered solids, zeta -1
// and 1 are the outer faces of the element, not of a ply.
std::vector<Vector3> Element::integration_points(const NodePointers& nodes) const {
  Points x;
  geometry_points(nodes, x.data());
  std::vector<Vector3> out;
  out.reserve(kind_->points.size());
  for (const auto& xi : kind_->points) out.push_back(shape::position(kind_->geometry, x.data(), xi));
  return out;
}

Matrix3 LayeredElement::coordinate_system(const NodePointers& nodes) const {
  check_nodes(nodes, 2);
  return frame(normal(nodes), nodes[0]->coordinates(), nodes[1]->coordinates());
}

// Keeps the order of plies, which ply_zeta reads as bottom to top.
std::vector<double> LayeredElement::ply_thicknesses(const PlyProperties& plies) {
  std::vector<double> thicknesses;
  thicknesses.reserve(plies.size());
  for (const auto& ply : plies) thicknesses.push_back(thickness_at_element(*ply));
  return thicknesses;
}

void LayeredElement::check_ply_index(const std::vector<double>& ply_thicknesses, unsigned i) const {
  if (i < ply_thicknesses.size()) return;
  orvo::raise_assertion_error("Element " + type_name() + ": ply index " + std::to_string(i) +
                                  " beyond the " + std::to_string(ply_thicknesses.size()) +
                                  " plies of the element.",
                              __PRETTY_FUNCTION__, __FILE__, __LINE__, "i < num_plies");
}

Vector3 LayeredShell::normal(const NodePointers& nodes) const {
  check_nodes(nodes, num_corner_nodes());
  const Points x = coordinates_of(nodes, num_corner_nodes());
  return normal(NodeCoordinates(x.data(), num_corner_nodes()));
}

double LayeredShell::area(const NodePointers& nodes) const {
  Points x;
  geometry_points(nodes, x.data());
  return shape::surface_area(kind().geometry, x.data());
}

double LayeredShell::ply_volume(const NodePointers& nodes, const std::vector<double>& ply_thicknesses,
                                unsigned i) const {
  check_ply_index(ply_thicknesses, i);
  // Flat-plate volume: there is no correction for curvature or for the ply's height in the stack.
  return area(nodes) * ply_thicknesses[i];
}

Vector3 LayeredNumIntElement::normal(const NodePointers& nodes) const {
  check_nodes(nodes, num_nodes());
  const Points x = coordinates_of(nodes, num_nodes());
  return normal(NodeCoordinates(x.data(), num_nodes()));
}

double LayeredNumIntElement::area(const NodePointers& nodes) const {
  Points x;
  geometry_points(nodes, x.data());
  return shape::mid_surface_area(kind().geometry, x.data(), 0.0);
}

// Zeta runs from -1 at the bottom of the stack to 1 at its top, in proportion to ply thickness.
// For thicknesses {1, 1, 2} and i = 1, below is 1 and total is 4, so the ply spans -0.5 to 0.
std::pair<double, double> LayeredNumIntElement::ply_zeta(const std::vector<double>& ply_thicknesses,
                                                         unsigned i) const {
  check_ply_index(ply_thicknesses, i);
  const double total = std::accumulate(ply_thicknesses.begin(), ply_thicknesses.end(), 0.0);
  // A total that is zero, negative or NaN gives a slab without height, which ply_volume and
  // ply_cog catch before they use it.
  if (!(total > 0.0)) return {-1.0, -1.0};
  const double below = std::accumulate(ply_thicknesses.begin(), ply_thicknesses.begin() + i, 0.0);
  return {-1.0 + 2.0 * below / total, -1.0 + 2.0 * (below + ply_thicknesses[i]) / total};
}

double LayeredNumIntElement::ply_volume(const NodePointers& nodes,
                                        const std::vector<double>& ply_thicknesses,
                                        unsigned i) const {
  const auto [bottom, top] = ply_zeta(ply_thicknesses, i);
  // Exact comparison is enough here: a ply of zero thickness runs the same formula on the same
  // numbers for both ends.
  if (bottom == top) return 0.0;
  Points x;
  geometry_points(nodes, x.data());
  return shape::slab(kind().geometry, x.data(), bottom, top).volume;
}

Vector3 LayeredNumIntElement::ply_cog(const NodePointers& nodes,
                                      const std::vector<double>& ply_thicknesses,
                                      unsigned i) const {
  const auto [bottom, top] = ply_zeta(ply_thicknesses, i);
  // An empty slab would lead to 0 / 0, so the corner mean of the element stands in. It does not
  // tell at which height that ply lies.
  if (bottom == top) return center(nodes);
  Points x;
  geometry_points(nodes, x.data());
  const auto s = shape::slab(kind().geometry, x.data(), bottom, top);
  return s.moment / s.volume;
}

double LayeredNumIntElement::volume(const NodePointers& nodes) const {
  Points x;
  geometry_points(nodes, x.data());
  return shape::solid_volume(kind().geometry, x.data());
}

double LayeredNumIntElement::geometric_thickness(const NodePointers& nodes) const {
  const FaceTable& f = faces();
  const unsigned corners = num_corner_nodes();
  check_nodes(nodes, num_nodes());
  // The normal defined in this class is the vector between the same two corner means, so with it
  // the projection comes to the length of rise. The two means must not coincide, or n has no
  // direction.
  const Vector3 rise =
      corner_mean(nodes, f.back(), corners) - corner_mean(nodes, f.front(), corners);
  const Vector3 n = normal(nodes);
  return rise.dot(n / n.norm());
}

JacobianTest LayeredNumIntElement::jacobian_test(const NodePointers& nodes) const {
  Points x;
  geometry_points(nodes, x.data());
  return solid_jacobian_test(kind(), x.data());
}

JacobianTest NumIntElement::jacobian_test(const NodePointers& nodes) const {
  Points x;
  geometry_points(nodes, x.data());
  return solid_jacobian_test(kind(), x.data());
}

double NumIntElement3D::volume(const NodePointers& nodes) const {
  Points x;
  geometry_points(nodes, x.data());
  // The geometry map decides what is measured: a 13-node pyramid gets the volume of its
  // five-corner shape.
  return shape::solid_volume(kind().geometry, x.data());
}

}  // namespace tamrel::csm
