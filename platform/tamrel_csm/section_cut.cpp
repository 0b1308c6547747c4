#include "tamrel/csm/section_cut.hpp"

#include <Eigen/Geometry>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/ply.hpp"

namespace tamrel::csm {

void SectionCut::reset() {
  // The axes are a stage of their own, renewed by `update_directions` when
  // their flag says so; a reset of the cut keeps them.
  graph_.clear();
  intersection_vec_.clear();
  coincidence_vec_.clear();
  ply_vec_.clear();
  reset_cross_sectional_measures();
  centroid_ = Vector3::Zero();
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

SectionCut::Vector3 SectionCut::unit_normal() const {
  const double n_length = plane_direction_.norm();
  return n_length > 0.0 ? Vector3(plane_direction_ / n_length) : Vector3::Zero();
}

SectionCut::Vector3 SectionCut::from_global_to_local(const Vector3& p) const {
  const Vector3 d = p - plane_point_;
  return Vector3(d.dot(x_direction_), d.dot(y_direction_), d.dot(unit_normal()));
}

double SectionCut::signed_distance(const Vector3& p) const { return (p - plane_point_).dot(unit_normal()); }

SectionCut::Vector3 SectionCut::plane_intersect(const Vector3& a, const Vector3& b) const {
  const double da = signed_distance(a);
  const double db = signed_distance(b);
  if (da == db)
    ORVO_RUNTIME_ERROR("SectionCut::plane_intersect: the line through the two points does not cross the plane of "
                       "section cut " + id() + ".");
  return a + (b - a) * (da / (da - db));
}

void SectionCut::reset_cross_sectional_measures() {
  area_ = 0.0;
  first_moment_ = Vector3::Zero();
  ply_areas_.clear();
  ply_moments_.clear();
}

void SectionCut::accumulate_cross_sectional_measures(const Vector3& p0, const Vector3& p1, const Vector3& p2,
                                                     const Vector3& p3, const boost::shared_ptr<AnalysisPly>& ply,
                                                     const boost::shared_ptr<ElemWisePlyProperty>& /*property*/,
                                                     const Matrix3& /*element_csys*/) {
  // Fan of two triangles from p0 with areas signed about the normal: their
  // sum is the shoelace area and stays right for a non-convex quadrilateral.
  const Vector3 n = unit_normal();
  const double a1 = 0.5 * (p1 - p0).cross(p2 - p0).dot(n);
  const double a2 = 0.5 * (p2 - p0).cross(p3 - p0).dot(n);
  const double signed_area = a1 + a2;
  const Vector3 signed_moment = a1 * (p0 + p1 + p2) / 3.0 + a2 * (p0 + p2 + p3) / 3.0;
  // Corners listed clockwise about the normal give a negative area: the
  // moment turns with it, so the centroid does not depend on the order.
  const double sign = signed_area < 0.0 ? -1.0 : 1.0;
  const double area = sign * signed_area;
  const Vector3 moment = sign * signed_moment;
  area_ += area;
  first_moment_ += moment;
  const std::string ply_id = ply ? ply->id() : std::string();
  ply_areas_[ply_id] += area;
  ply_moments_.try_emplace(ply_id, Vector3::Zero()).first->second += moment;
}

void SectionCut::update_dependent_measures() {
  centroid_ = area_ != 0.0 ? Vector3(first_moment_ / area_) : plane_point_;
}

}  // namespace tamrel::csm
