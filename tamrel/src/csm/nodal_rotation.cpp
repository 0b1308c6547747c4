#include "tamrel/src/csm/nodal_rotation.hpp"

#include <algorithm>
#include <cmath>

#include "orvo_utils/src/assertion.hpp"

namespace tamrel::csm {

using orvo::linalg::Matrix3;
using orvo::linalg::Vector3;

Matrix3 axis_angle_rotation(const Vector3& axis, double angle) {
  if (angle == 0.0) return Matrix3::Identity();
  const double cs = std::cos(angle);
  const double sn = std::sin(angle);
  const double h = 1.0 - cs;
  const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  const double x = axis[0] / length, y = axis[1] / length, z = axis[2] / length;
  Matrix3 r;
  r << x * x * h + cs, x * y * h - z * sn, x * z * h + y * sn,  //
      x * y * h + z * sn, y * y * h + cs, y * z * h - x * sn,   //
      x * z * h - y * sn, y * z * h + x * sn, z * z * h + cs;
  return r;
}

namespace {

/// a * b, each entry summed over k = 0, 1, 2 in order. Written out: the
/// result import builds one matrix per node, and the library's generic
/// product is not inlined here.
Matrix3 product(const Matrix3& a, const Matrix3& b) {
  Matrix3 c;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      c(i, j) = a(i, 0) * b(0, j) + a(i, 1) * b(1, j) + a(i, 2) * b(2, j);
  return c;
}

}  // namespace

Matrix3 nodal_rotation_matrix(double a0, double a1, double a2) {
  Matrix3 r = axis_angle_rotation(Vector3::UnitY(), a2);
  r = product(axis_angle_rotation(Vector3::UnitX(), a1), r);
  r = product(axis_angle_rotation(Vector3::UnitZ(), a0), r);
  return r;
}

std::vector<double> rotate_nodal_values(boost::shared_ptr<Matrix3> rotation,
                                        std::vector<double> values) {
  ORVO_ASSERT_TEXT(values.size() >= 3, "values.size() >= 3",
                   "rotate_nodal_values: at least three values expected.");
  // The values are ours: they are turned in place and handed back, which
  // spares the caller's per-node loop one allocation.
  const Matrix3& r = *rotation;
  const auto turn = [&](std::size_t first) {
    const Vector3 w = r * Vector3(values[first], values[first + 1], values[first + 2]);
    values[first] = w[0];
    values[first + 1] = w[1];
    values[first + 2] = w[2];
  };
  turn(0);
  if (values.size() == 6)
    turn(3);
  else
    std::fill(values.begin() + 3, values.end(), 0.0);
  return values;
}

}  // namespace tamrel::csm
