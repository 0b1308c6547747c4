/*
 * Guards and geometry for properties stored per element: a bounds-checked lookup of nodal ply
 * thicknesses, a reference direction turned by the first draping angle, and the setter that
 * supplies that angle.
 */
#include "tamrel/csm/elem_wise_properties.hpp"

#include <Eigen/Geometry>
#include <cmath>

#include "orvo_utils/src/assertion.hpp"

namespace tamrel::csm {

double ElemWisePlyProperty::node_thickness(std::size_t k) const {
  if (k >= node_thicknesses_.size())
    ORVO_RUNTIME_ERROR("ElemWisePlyProperty::node_thickness: property " + std::to_string(index_) +
                       " holds " + std::to_string(node_thicknesses_.size()) +
                       " node thicknesses, position " + std::to_string(k) + " asked.");
  return node_thicknesses_[k];
}

orvo::linalg::Vector3 ElemWiseOssInformation::element_ref_direction() const {
  const double n = element_orientation_.norm();
  // A zero or NaN orientation gives no axis to turn about, so the direction comes back unturned;
  // the test also guards the division by n below.
  if (!(n > 0.0) || rel_draping_angles_[0] == 0.0) return element_ref_direction_;
  const double radians = rel_draping_angles_[0] * M_PI / 180.0;
  const Eigen::AngleAxisd turn(radians, element_orientation_ / n);
  const Vector3 turned = turn * element_ref_direction_;
  return turned;
}

// Entries after the second are ignored.
void ElemWiseOssInformation::rel_draping_angles(const std::vector<double>& v) {
  if (v.size() < 2)
    ORVO_RUNTIME_ERROR("ElemWiseOssInformation::rel_draping_angles: two angles needed, " +
                       std::to_string(v.size()) + " given.");
  rel_draping_angles_[0] = v[0];
  rel_draping_angles_[1] = v[1];
}

}  // namespace tamrel::csm
