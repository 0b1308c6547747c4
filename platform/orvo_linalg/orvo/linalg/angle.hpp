#pragma once
/// Angles between vectors, in radians.

#include <Eigen/Geometry>
#include <cmath>

#include "orvo/linalg/vector.hpp"

namespace orvo {

inline constexpr double pi = 3.14159265358979323846;

/// Unsigned angle between `a` and `b`, in [0, pi]. atan2 keeps full
/// precision for nearly parallel vectors, where acos of a dot product loses it.
inline double angle(const linalg::Vector3& a, const linalg::Vector3& b) {
  return std::atan2(a.cross(b).norm(), a.dot(b));
}

/// Signed angle turning `a` into `b` about `axis`, in (-pi, pi]: positive
/// when the turn is counter-clockwise looking against `axis` (right-hand
/// rule). Only the components of a x b along the axis count, so vectors
/// out of the plane normal to the axis are measured by their projections'
/// turning sense.
inline double angle(const linalg::Vector3& a, const linalg::Vector3& b,
                    const linalg::Vector3& axis) {
  const double axis_length = axis.norm();
  if (axis_length == 0.0) return angle(a, b);
  return std::atan2(a.cross(b).dot(axis) / axis_length, a.dot(b));
}

}  // namespace orvo
