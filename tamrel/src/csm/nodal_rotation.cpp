#include "tamrel/src/csm/nodal_rotation.hpp"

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

Matrix3 nodal_rotation_matrix(double a0, double a1, double a2) {
  Matrix3 r = axis_angle_rotation(Vector3::UnitY(), a2);
  r = axis_angle_rotation(Vector3::UnitX(), a1) * r;
  r = axis_angle_rotation(Vector3::UnitZ(), a0) * r;
  return r;
}

std::vector<double> rotate_nodal_values(boost::shared_ptr<Matrix3> rotation,
                                        std::vector<double> values) {
  ORVO_ASSERT_TEXT(values.size() >= 3, "values.size() >= 3",
                   "rotate_nodal_values: at least three values expected.");
  const Matrix3& r = *rotation;
  std::vector<double> out(values.size(), 0.0);
  const auto turn = [&](std::size_t first) {
    const Vector3 v(values[first], values[first + 1], values[first + 2]);
    const Vector3 w = r * v;
    out[first] = w[0];
    out[first + 1] = w[1];
    out[first + 2] = w[2];
  };
  turn(0);
  if (values.size() == 6) turn(3);
  return out;
}

}  // namespace tamrel::csm
