#pragma once
#include "orvo/linalg/vector.hpp"
namespace orvo_occ {
/// The point of a surface closest to a query point, with the surface's unit normal there.
struct NearestPoint {
  orvo::linalg::Vector3 point;
  orvo::linalg::Vector3 normal;
  bool found = false;  // false when the geometry has no faces
};
}  // namespace orvo_occ
