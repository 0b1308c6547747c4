#pragma once
/// Rotations of nodal results that a solver reports in a node's own
/// coordinate system into global axes. Angles in radian measure; matrices
/// act on column vectors (R * v).

#include <boost/shared_ptr.hpp>
#include <vector>

#include "orvo/linalg/vector.hpp"

namespace tamrel::csm {

/// The right-handed rotation by `angle` about `axis` (normalised here; a
/// zero axis gives NaN entries). An angle of exactly 0 gives the identity
/// without any trigonometry, so unrotated nodes stay bit-exact.
orvo::linalg::Matrix3 axis_angle_rotation(const orvo::linalg::Vector3& axis, double angle);

/// Rz(a0) * Rx(a1) * Ry(a2): a vector of the node's system turns about y
/// first, then about x, then about z.
orvo::linalg::Matrix3 nodal_rotation_matrix(double a0, double a1, double a2);

/// A new vector of the length of `values`: R times values 0-2, and R times
/// values 3-5 when there are exactly six (translations and rotations of a
/// node); every other entry 0.0. Fewer than three values raise the
/// assertion error.
std::vector<double> rotate_nodal_values(boost::shared_ptr<orvo::linalg::Matrix3> rotation,
                                        std::vector<double> values);

}  // namespace tamrel::csm
