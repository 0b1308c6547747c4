#pragma once
/// A straight line in space through a point along a direction.

#include "orvo/linalg/vector.hpp"

namespace orvo {

/// The direction is kept as given (not normalised), so `point_at(t)` steps
/// in units of the given direction.
class straight3D {
public:
  straight3D() : point_(linalg::Vector3::Zero()), direction_(0.0, 0.0, 1.0) {}
  straight3D(const linalg::Vector3& point, const linalg::Vector3& direction)
      : point_(point), direction_(direction) {}

  /// The line from `p` through `q`: `point_at(1)` is q. Equal points give a
  /// zero direction, which `intersect` refuses.
  static straight3D through(const linalg::Vector3& p, const linalg::Vector3& q) {
    return straight3D(p, linalg::Vector3(q - p));
  }

  const linalg::Vector3& point() const { return point_; }
  const linalg::Vector3& direction() const { return direction_; }
  linalg::Vector3 point_at(double t) const { return point_ + t * direction_; }

private:
  linalg::Vector3 point_;
  linalg::Vector3 direction_;
};

}  // namespace orvo
