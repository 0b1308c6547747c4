#include "tamrel/csm/section_cut.hpp"

#include <Eigen/Geometry>

#include "orvo_utils/src/assertion.hpp"

namespace tamrel::csm {

void SectionCut::reset() {
  // The axes are a stage of their own, renewed by `update_directions` when
  // their flag says so; a reset of the cut keeps them.
  graph_.clear();
  section_cut_uptodate(false);
  measures_uptodate(false);
}

void SectionCut::update_directions() {
  const double n_length = plane_direction_.norm();
  if (!(n_length > 0.0))
    ORVO_RUNTIME_ERROR("SectionCut::update_directions: section cut " + id() + " has a zero normal.");
  const Vector3 n = plane_direction_ / n_length;
  const Vector3 in_plane = reference_ - reference_.dot(n) * n;
  // A reference within about 1e-6 rad of the normal leaves no usable axis.
  if (!(in_plane.norm() > 1e-6 * reference_.norm()))
    ORVO_RUNTIME_ERROR("SectionCut::update_directions: the reference direction of section cut " +
                       id() + " is parallel to its normal.");
  x_direction_ = in_plane.normalized();
  y_direction_ = n.cross(x_direction_);
  directions_uptodate(true);
}

SectionCut::Vector3 SectionCut::from_global_to_local(const Vector3& p) const {
  const Vector3 d = p - plane_point_;
  const double n_length = plane_direction_.norm();
  const Vector3 n = n_length > 0.0 ? Vector3(plane_direction_ / n_length) : Vector3::Zero();
  return Vector3(d.dot(x_direction_), d.dot(y_direction_), d.dot(n));
}

}  // namespace tamrel::csm
