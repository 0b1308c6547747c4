#pragma once
/// Principal values of symmetric 2x2 and 3x3 matrices, largest first. Only
/// the lower triangle is read. Pure functions, safe in parallel loops.

#include "orvo/linalg/vector.hpp"

namespace orvo::linalg {

Vector2 principal_values_2d(const Eigen::Matrix2d& matrix);
Vector3 principal_values_3d(const Matrix3& matrix);

}  // namespace orvo::linalg
