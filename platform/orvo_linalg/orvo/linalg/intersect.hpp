#pragma once
/// Intersections of the geometric primitives.

#include <cmath>

#include "orvo/linalg/plane.hpp"
#include "orvo/linalg/straight3d.hpp"
#include "orvo/linalg/vector.hpp"
#include "orvo_utils/src/assertion.hpp"

namespace orvo {

/// The point the straight line shares with the plane. A line with a zero
/// direction, or one parallel to the plane to within 1e-12 of its direction's
/// length (also every line against a plane with a zero normal), has no single
/// common point: it raises `orvo::runtime_error` instead of returning
/// infinities or NaNs.
inline linalg::Vector3 intersect(const plane& surface, const straight3D& line) {
  const double along = line.direction().dot(surface.normal());
  if (!(std::abs(along) > 1e-12 * line.direction().norm()))
    ORVO_RUNTIME_ERROR("orvo::intersect: straight line is degenerate or parallel to the plane.");
  return line.point_at(-surface.signed_distance(line.point()) / along);
}

}  // namespace orvo
