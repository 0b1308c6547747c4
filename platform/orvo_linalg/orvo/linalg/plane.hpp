#pragma once
/// A plane in space from a normal vector and a point on it.

#include "orvo/linalg/vector.hpp"

namespace orvo {

/// Keeps the normal at unit length so that `signed_distance` is a true
/// distance. A zero normal stays zero: every distance is then 0 and every
/// projection returns its point, instead of spreading NaNs into callers.
class plane {
public:
  /// The plane z = 0 with normal +z.
  plane() : normal_(0.0, 0.0, 1.0), point_(linalg::Vector3::Zero()) {}
  plane(const linalg::Vector3& normal, const linalg::Vector3& point) { make_plane(normal, point); }
  /// The plane of the points x with n.x = `d`, n the unit vector along
  /// `normal`: its point is d n, the foot of the perpendicular from the origin.
  plane(const linalg::Vector3& normal, double d) {
    make_plane(normal, linalg::Vector3::Zero());
    point_ = d * normal_;
  }

  /// Redefines the plane through `point` normal to `normal` (any length).
  void make_plane(const linalg::Vector3& normal, const linalg::Vector3& point) {
    const double length = normal.norm();
    normal_ = length > 0.0 ? linalg::Vector3(normal / length) : linalg::Vector3::Zero();
    point_ = point;
  }

  /// Unit normal (or zero, see above).
  const linalg::Vector3& normal() const { return normal_; }
  const linalg::Vector3& point() const { return point_; }

  /// Positive on the side the normal points to.
  double signed_distance(const linalg::Vector3& p) const { return normal_.dot(p - point_); }

  /// Foot of the perpendicular from `p` on the plane.
  linalg::Vector3 projection_on(const linalg::Vector3& p) const {
    return p - signed_distance(p) * normal_;
  }

private:
  linalg::Vector3 normal_;
  linalg::Vector3 point_;
};

}  // namespace orvo
