/*
 * Computes the geometry of a layered element bounded by arbitrary polygonal faces, some of them
 * marked as bottom or top. `polyhedron_faces` has to come first, since it sets the faces and the
 * node count that the other methods work from. Coordinates are not stored; they are read from the
 * node pointers passed to each call. The centres of the bottom and top faces give the thickness
 * direction, along which plies are placed by their natural coordinates.
 */
#include "tamrel/csm/layered_polyhedron.hpp"

#include <algorithm>
#include <numeric>
#include <set>
#include <string>

#include "orvo_utils/src/assertion.hpp"

namespace tamrel::csm {

using orvo::linalg::Matrix3;
using orvo::linalg::Vector3;

namespace {

/// The kind row of the polyhedron: names and counts only; its faces and
/// geometry are the object's own.
const ElementKind& polyhedron_kind() {
  // A function-local static is built on first use, so the constructor gets a finished row whatever
  // the order of static initialisation.
  static const ElementKind kind{entity_base::LAYERED_POLYHEDRON,
                                "LayeredPolyhedron",
                                42,  // VTK's polyhedron
                                0,
                                0,
                                false,
                                {},
                                {},
                                1,
                                2,
                                shape::Shape::hex8,
                                {},
                                {},
                                {},
                                {}};
  return kind;
}

// The mean of the face's nodes, not its area centroid. The division needs a non-empty face, which
// the check in `polyhedron_faces` provides.
Vector3 face_centre(const NodePointers& nodes, const std::vector<unsigned>& face) {
  Vector3 sum = Vector3::Zero();
  for (const unsigned p : face) sum += nodes[p]->coordinates();
  return sum / static_cast<double>(face.size());
}

/// Twice the vector area of a face, by the fan around its centre.
Vector3 face_vector_area2(const NodePointers& nodes, const std::vector<unsigned>& face) {
  const Vector3 c = face_centre(nodes, face);
  Vector3 sum = Vector3::Zero();
  // The modulo closes the loop from the last node to the first. A unit square gives four cross
  // products of length 0.5, sum 2, which `faces_area` halves to 1.
  for (std::size_t i = 0; i < face.size(); ++i)
    sum += (nodes[face[i]]->coordinates() - c).cross(nodes[face[(i + 1) % face.size()]]->coordinates() - c);
  return sum;
}

}  // namespace

LayeredPolyhedron::LayeredPolyhedron(std::uint32_t label)
    : LayeredNumIntElement(label, polyhedron_kind()) {}

void LayeredPolyhedron::polyhedron_faces(const std::vector<PolyhedronFace>& faces) {
  // All faces are checked before any is stored.
  for (std::size_t i = 0; i < faces.size(); ++i)
    ORVO_ASSERT_TEXT(faces[i].nodes.size() >= 3, "face.nodes.size() >= 3",
                     "LayeredPolyhedron::polyhedron_faces (label " + std::to_string(label()) +
                         "): face " + std::to_string(i) + " has " +
                         std::to_string(faces[i].nodes.size()) + " node positions, at least 3 needed.");
  faces_ = faces;
  positions_.clear();
  num_nodes_ = 0;
  for (const auto& face : faces_) {
    positions_.push_back(face.nodes);
    // The node count is the highest position plus one, not the number of distinct positions: a
    // single face on 0, 1, 5 gives 6. Node lists passed in later are checked against it.
    for (const unsigned p : face.nodes) num_nodes_ = std::max(num_nodes_, p + 1);
  }
}

FaceOrientationEnum::type LayeredPolyhedron::face_orientation(unsigned i) const {
  ORVO_ASSERT_TEXT(i < faces_.size(), "i < polyhedron_faces().size()",
                   "LayeredPolyhedron::face_orientation (label " + std::to_string(label()) +
                       "): face " + std::to_string(i) + " beyond its " +
                       std::to_string(faces_.size()) + " faces.");
  return faces_[i].orientation;
}

Vector3 LayeredPolyhedron::faces_center(const NodePointers& nodes,
                                        FaceOrientationEnum::type which) const {
  // The set counts a node shared by several faces once. Bottom triangles 0 1 2 and 0 2 3 average
  // four nodes, without giving 0 and 2 double weight. If no face has the wanted orientation, the
  // mean of all nodes is used.
  std::set<unsigned> positions;
  for (const auto& face : faces_)
    if (face.orientation == which) positions.insert(face.nodes.begin(), face.nodes.end());
  if (positions.empty()) return center(nodes);
  Vector3 sum = Vector3::Zero();
  for (const unsigned p : positions) sum += nodes[p]->coordinates();
  return sum / static_cast<double>(positions.size());
}

double LayeredPolyhedron::faces_area(const NodePointers& nodes, FaceOrientationEnum::type which) const {
  double area = 0.0;
  // The norm is taken face by face, so winding does not matter and faces pointing different ways
  // cannot cancel.
  for (const auto& face : faces_)
    if (face.orientation == which) area += 0.5 * face_vector_area2(nodes, face.nodes).norm();
  return area;
}

Vector3 LayeredPolyhedron::center(const NodePointers& nodes) const {
  check_nodes(nodes, num_nodes_);
  if (num_nodes_ == 0) return Vector3::Zero();
  Vector3 sum = Vector3::Zero();
  for (unsigned i = 0; i < num_nodes_; ++i) sum += nodes[i]->coordinates();
  return sum / static_cast<double>(num_nodes_);
}

double LayeredPolyhedron::average_edge_length(const NodePointers& nodes) const {
  check_nodes(nodes, num_nodes_);
  const auto edges = corner_edges(positions_, num_nodes_);
  double sum = 0.0;
  for (const auto& [a, b] : edges) sum += (nodes[b]->coordinates() - nodes[a]->coordinates()).norm();
  // Without edges the result is 0, which avoids dividing by zero.
  return edges.empty() ? 0.0 : sum / static_cast<double>(edges.size());
}

std::vector<Vector3> LayeredPolyhedron::integration_points(const NodePointers& nodes) const {
  check_nodes(nodes, num_nodes_);
  // Bottom first, then top.
  return {faces_center(nodes, FaceOrientationEnum::BOTTOM), faces_center(nodes, FaceOrientationEnum::TOP)};
}

// A stored normal takes precedence and is returned as it is. Otherwise the result runs from the
// bottom centre to the top centre with that distance as its length, so callers that need a unit
// vector normalise it themselves.
Vector3 LayeredPolyhedron::normal(const NodePointers& nodes) const {
  if (normal_.squaredNorm() > 0.0) return normal_;
  check_nodes(nodes, num_nodes_);
  return faces_center(nodes, FaceOrientationEnum::TOP) - faces_center(nodes, FaceOrientationEnum::BOTTOM);
}

double LayeredPolyhedron::area(const NodePointers& nodes) const {
  check_nodes(nodes, num_nodes_);
  return 0.5 * (faces_area(nodes, FaceOrientationEnum::BOTTOM) + faces_area(nodes, FaceOrientationEnum::TOP));
}

// Without a stored x direction the base class decides. Otherwise that direction is projected into
// the plane across the normal, so it must not be parallel to the normal. The rows are the axes,
// right-handed: normal (0, 0, 1) and x direction (1, 0, 1) give (1, 0, 0), (0, 1, 0), (0, 0, 1).
Matrix3 LayeredPolyhedron::coordinate_system(const NodePointers& nodes) const {
  if (x_dir_.squaredNorm() == 0.0) return LayeredNumIntElement::coordinate_system(nodes);
  const Vector3 raw = normal(nodes);
  const Vector3 n = raw / raw.norm();
  Vector3 first = x_dir_ - x_dir_.dot(n) * n;
  first /= first.norm();
  Matrix3 system;
  system.row(0) = first.transpose();
  system.row(1) = n.cross(first).transpose();
  system.row(2) = n.transpose();
  return system;
}

double LayeredPolyhedron::ply_volume(const NodePointers& nodes,
                                     const std::vector<double>& ply_thicknesses, unsigned i) const {
  const auto [bottom, top] = ply_zeta(ply_thicknesses, i);
  // The natural range from -1 to 1 has length 2, hence the factor 0.5. A ply from -1 to 0 in a
  // volume of 10 gets 5; the split goes by thickness alone and ignores any taper.
  return volume(nodes) * 0.5 * (top - bottom);
}

Vector3 LayeredPolyhedron::ply_cog(const NodePointers& nodes,
                                   const std::vector<double>& ply_thicknesses, unsigned i) const {
  const auto [bottom, top] = ply_zeta(ply_thicknesses, i);
  const Vector3 b = faces_center(nodes, FaceOrientationEnum::BOTTOM);
  const Vector3 t = faces_center(nodes, FaceOrientationEnum::TOP);
  // A ply from -1 to 0 has its middle at -0.5, which maps to 0.25, a quarter of the way from
  // bottom to top.
  const double mid = 0.5 * (0.5 * (bottom + top) + 1.0);  // natural [-1, 1] to [0, 1]
  return b + mid * (t - b);
}

double LayeredPolyhedron::volume(const NodePointers& nodes) const {
  check_nodes(nodes, num_nodes_);
  if (num_nodes_ == 0) return 0.0;
  // Measured from one of its own nodes, so that far-off coordinates do not
  // cancel digits.
  const Vector3 origin = nodes[0]->coordinates();
  // Each fan triangle forms a tetrahedron with the origin, and the triple product is six times its
  // signed volume. The faces must close the body and be wound alike: counter-clockwise seen from
  // outside gives a positive volume, the reverse a negative one.
  double six_volume = 0.0;
  for (const auto& face : faces_) {
    const Vector3 c = face_centre(nodes, face.nodes) - origin;
    const std::size_t n = face.nodes.size();
    for (std::size_t i = 0; i < n; ++i) {
      const Vector3 a = nodes[face.nodes[i]]->coordinates() - origin;
      const Vector3 b = nodes[face.nodes[(i + 1) % n]]->coordinates() - origin;
      six_volume += c.dot(a.cross(b));
    }
  }
  return six_volume / 6.0;
}

double LayeredPolyhedron::geometric_thickness(const NodePointers& nodes) const {
  check_nodes(nodes, num_nodes_);
  const Vector3 rise = faces_center(nodes, FaceOrientationEnum::TOP) - faces_center(nodes, FaceOrientationEnum::BOTTOM);
  const Vector3 n = normal(nodes);
  // Only the part of the rise along the normal counts. A rise of (1, 0, 2) with a stored normal
  // (0, 0, 3) gives 2; without a stored normal the result is the full distance between the
  // centres.
  return rise.dot(n / n.norm());
}

// The signed volume stands in for the Jacobian, so inward-wound faces fail, and so does a flat
// body with volume 0.
JacobianTest LayeredPolyhedron::jacobian_test(const NodePointers& nodes) const {
  const double v = volume(nodes);
  return {v, v > 0.0};
}

}  // namespace tamrel::csm
