/*
 * Factorises a matrix in place with row exchanges, then reuses the factors to solve for one
 * right-hand side or, one unit vector at a time, for the whole inverse. The pivot list has to
 * travel with the factors, since the substitution replays the same exchanges on the right-hand
 * side before it eliminates.
 */
#include "tamrel/src/csm/dense_linear_algebra.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

namespace tamrel::csm {

int lu_decompose(DenseMatrix& a, std::vector<std::int32_t>& pivots) {
  const int m = a.rows();
  const int n = a.cols();
  pivots.assign(static_cast<std::size_t>(m), 0);
  int j = 0;
  for (; j < std::min(m - 1, n - 1); ++j) {
    int p = j;
    for (int r = j + 1; r < m; ++r)
      if (std::abs(a(r, j)) > std::abs(a(p, j))) p = r;  // the first of equals wins
    pivots[j] = p + 1;
    if (a(p, j) == 0.0) return j + 1;
    // Whole rows are exchanged, including the multipliers already stored left of column j, so that
    // all exchanges can later be replayed in one pass.
    if (p != j)
      for (int c = 0; c < n; ++c) std::swap(a(j, c), a(p, c));
    const double scale = 1.0 / a(j, j);
    for (int r = j + 1; r < m; ++r) a(r, j) *= scale;
    for (int r = j + 1; r < m; ++r)
      for (int c = j + 1; c < n; ++c) a(r, c) -= a(r, j) * a(j, c);
  }
  // The loop leaves out the last column, so its entry names its own row: for a 3x3 matrix j is 2
  // and the entry is 3.
  pivots[j] = j + 1;
  return 0;
}

void lu_substitute(const DenseMatrix& lu, const std::vector<std::int32_t>& pivots,
                   const std::vector<double>& rhs, std::vector<double>& solution) {
  const int n = lu.rows();
  solution = rhs;
  for (int i = 0; i < n; ++i) {
    const int other = pivots[i] - 1;
    if (other != i) std::swap(solution[i], solution[other]);
  }
  // The lower triangle has an implied diagonal of 1, so the forward pass needs no division.
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < i; ++k) solution[i] -= lu(i, k) * solution[k];
  for (int i = n - 1; i >= 0; --i) {
    for (int k = i + 1; k < n; ++k) solution[i] -= lu(i, k) * solution[k];
    solution[i] /= lu(i, i);
  }
}

void lu_invert(const DenseMatrix& lu, const std::vector<std::int32_t>& pivots, DenseMatrix& inverse) {
  const int n = lu.rows();
  std::vector<double> unit(static_cast<std::size_t>(n), 0.0);
  std::vector<double> column;
  for (int i = 0; i < n; ++i) {
    unit[i] = 1.0;
    lu_substitute(lu, pivots, unit, column);
    for (int r = 0; r < n; ++r) inverse(r, i) = column[r];
    unit[i] = 0.0;
  }
}

bool invert_3x3_lu(const orvo::linalg::Matrix3& matrix, orvo::linalg::Matrix3& inverse) {
  DenseMatrix work(3, 3);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) work(r, c) = matrix(r, c);
  std::vector<std::int32_t> pivots;
  if (lu_decompose(work, pivots) != 0) return false;
  DenseMatrix result(3, 3);
  lu_invert(work, pivots, result);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) inverse(r, c) = result(r, c);
  return true;
}

}  // namespace tamrel::csm
