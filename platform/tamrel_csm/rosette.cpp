/*
 * Gives the reference directions of a rosette at a point in space. Its two directions are turned
 * into an orthonormal frame, from which a pair of local axes is derived according to the rosette
 * type. The requested direction is the first of these axes turned towards the second by an angle
 * in degrees. Where a type has no defined direction at a point, the rosette's own axes are used.
 */
#include "tamrel/csm/rosette.hpp"

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <utility>

#include "orvo/linalg/format.hpp"
#include "orvo_utils/src/assertion.hpp"

namespace tamrel::csm {

void Rosette::direction_check() const {
  const double n1 = dir1_.norm();
  const double n2 = dir2_.norm();
  const bool zero = n1 == 0.0 || n2 == 0.0;
  // Scaling by both lengths makes this a test on the sine of the angle between the directions,
  // independent of their size.
  if (zero || dir1_.cross(dir2_).norm() <= 1e-12 * n1 * n2)
    ORVO_RUNTIME_ERROR("Rosette " + id() + ": the directions " + orvo::linalg::format_vector(dir1_) +
                       " and " + orvo::linalg::format_vector(dir2_) +
                       (zero ? " must not be zero." : " must not be parallel."));
}

namespace {

using orvo::linalg::Vector3;

/// The unit part of `v` normal to the unit `axis`; zero when `v` lies
/// (almost) along it.
Vector3 normal_part(const Vector3& v, const Vector3& axis) {
  const Vector3 p = v - v.dot(axis) * axis;
  const double n = p.norm();
  // The limit grows with long vectors: for a length of 1000 the normal part must exceed 1e-9.
  // Below it the direction would be mostly rounding noise, and callers test for the zero vector.
  return n > 1e-12 * std::max(1.0, v.norm()) ? Vector3(p / n) : Vector3::Zero();
}

/// The segment whose midpoint is nearest to `point` (the first on a tie).
const Rosette::EdgeOrientations::value_type* nearest_segment(const Rosette::EdgeOrientations& segments,
                                                             const Vector3& point) {
  const Rosette::EdgeOrientations::value_type* best = nullptr;
  double best_d = 0.0;
  for (const auto& s : segments) {
    const double d = (s.first - point).squaredNorm();
    if (best == nullptr || d < best_d) {
      best = &s;
      best_d = d;
    }
  }
  return best;
}

}  // namespace

Vector3 Rosette::dir3() const { return dir1_.cross(dir2_).normalized(); }

orvo::linalg::Matrix3 Rosette::rot_mat() const {
  const Vector3 e1 = dir1_.normalized();
  const Vector3 e3 = dir3();
  orvo::linalg::Matrix3 m;
  m.row(0) = e1.transpose();
  // The second axis is rebuilt from the other two, so the frame is orthonormal even if dir1_ and
  // dir2_ are not perpendicular.
  m.row(1) = e3.cross(e1).transpose();
  m.row(2) = e3.transpose();
  return m;
}

/// (first axis, second axis) at the point, both unit and normal to the
/// local normal of the kind.
static std::pair<Vector3, Vector3> local_axes(const Rosette& r, const Vector3& point) {
  const orvo::linalg::Matrix3 m = r.rot_mat();
  const Vector3 e1 = m.row(0).transpose();
  const Vector3 e2 = m.row(1).transpose();
  const Vector3 a = m.row(2).transpose();
  const Vector3 v = point - r.origin();
  switch (r.rosette_type()) {
    case Rosette::radial: {
      const Vector3 radial = normal_part(v, a);
      if (radial.isZero()) break;
      return {radial, a.cross(radial)};
    }
    case Rosette::cylindrical: {
      const Vector3 radial = normal_part(v, a);
      if (radial.isZero()) break;
      // The pair is swapped against the radial type: with the normal along z and the point along
      // x, radial gives (x, y) and this gives (y, x).
      return {a.cross(radial), radial};
    }
    case Rosette::spherical: {
      const double n = v.norm();
      if (!(n > 0.0)) break;
      const Vector3 outward = v / n;
      const Vector3 meridian = normal_part(a, outward);
      // On the line through the origin along the normal there is no meridian, so the fallback
      // below applies.
      if (meridian.isZero()) break;
      return {meridian, outward.cross(meridian)};
    }
    case Rosette::edge_wise: {
      const auto* s = nearest_segment(r.edge_orientations(), point);
      if (s == nullptr) break;
      const Vector3 d = s->second.normalized();
      return {d, a.cross(d)};
    }
    default:
      break;
  }
  return {e1, e2};
}

/// The first axis turned by `angle` degrees towards the second.
static Vector3 turned(const std::pair<Vector3, Vector3>& axes, double angle) {
  const double t = angle * M_PI / 180.0;
  return std::cos(t) * axes.first + std::sin(t) * axes.second;
}

Vector3 Rosette::local_direction(const Vector3& point, double angle, bool transverse) const {
  // A transverse request at angle 0 gives the second axis itself.
  return turned(local_axes(*this, point), transverse ? angle + 90.0 : angle);
}

Vector3 Rosette::alt_local_direction(const Vector3& point, double angle) const {
  return turned(local_axes(*this, point), angle + 90.0);
}

// An edge-wise rosette has a separate origin per point, the midpoint of the same segment that sets
// its direction in local_axes.
Vector3 Rosette::ref_origin(const Vector3& point) const {
  if (rosette_type_ != edge_wise) return origin_;
  const auto* s = nearest_segment(edge_orientations_, point);
  return s == nullptr ? origin_ : s->first;
}

}  // namespace tamrel::csm
