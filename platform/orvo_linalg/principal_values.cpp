/*
 * Both sizes go through one template that runs Eigen's self-adjoint solver, which reads only the
 * lower triangle, and then reverses its order.
 */
#include "orvo/linalg/principal_values.hpp"

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <functional>

namespace orvo::linalg {

namespace {
template <int N>
Eigen::Matrix<double, N, 1> descending_eigenvalues(const Eigen::Matrix<double, N, N>& matrix) {
  const Eigen::SelfAdjointEigenSolver<Eigen::Matrix<double, N, N>> solver(matrix,
                                                                          Eigen::EigenvaluesOnly);
  Eigen::Matrix<double, N, 1> values = solver.eigenvalues();
  // Eigen returns the eigenvalues in increasing order, so 1, 2, 5 becomes 5, 2, 1 here.
  std::sort(values.data(), values.data() + N, std::greater<double>());
  return values;
}
}  // namespace

Vector2 principal_values_2d(const Eigen::Matrix2d& matrix) { return descending_eigenvalues<2>(matrix); }

Vector3 principal_values_3d(const Matrix3& matrix) { return descending_eigenvalues<3>(matrix); }

}  // namespace orvo::linalg
