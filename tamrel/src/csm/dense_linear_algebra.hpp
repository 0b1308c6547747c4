#pragma once
/// Small dense kernels of the failure criteria: LU factorisation with partial
/// pivoting, 3x3 inversion, principal values of symmetric matrices and the
/// roots of a quadratic. Pure functions, safe in parallel loops.

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "orvo/linalg/principal_values.hpp"
#include "orvo/linalg/vector.hpp"

namespace tamrel::csm {

/// Row-major dense matrix over shared storage; views address the same storage.
class DenseMatrix {
public:
  DenseMatrix(int rows, int cols)
      : rows_(rows), cols_(cols), stride_(cols), offset_(0),
        storage_(std::make_shared<std::vector<double>>(static_cast<std::size_t>(rows) * cols, 0.0)) {}

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  double& operator()(int r, int c) { return (*storage_)[index(r, c)]; }
  double operator()(int r, int c) const { return (*storage_)[index(r, c)]; }

  /// Rows r0..r1-1 and columns c0..c1-1, sharing this matrix's storage.
  DenseMatrix view(int r0, int r1, int c0, int c1) const {
    DenseMatrix v(*this);
    v.rows_ = r1 - r0;
    v.cols_ = c1 - c0;
    v.offset_ = offset_ + static_cast<std::size_t>(r0) * stride_ + c0;
    return v;
  }

private:
  std::size_t index(int r, int c) const {
    return offset_ + static_cast<std::size_t>(r) * stride_ + static_cast<std::size_t>(c);
  }
  int rows_, cols_, stride_;
  std::size_t offset_;
  std::shared_ptr<std::vector<double>> storage_;
};

/// Factorises `a` in place (unit lower and upper triangle). `pivots` receives
/// one 1-based row index per row. Returns 0, or the 1-based column whose
/// pivot was exactly zero. The last diagonal element is not tested.
int lu_decompose(DenseMatrix& a, std::vector<std::int32_t>& pivots);

/// Solves with a factorisation of `lu_decompose`.
void lu_substitute(const DenseMatrix& lu, const std::vector<std::int32_t>& pivots,
                   const std::vector<double>& rhs, std::vector<double>& solution);

/// Inverse of a factorised square matrix, column by column.
void lu_invert(const DenseMatrix& lu, const std::vector<std::int32_t>& pivots, DenseMatrix& inverse);

/// False when the factorisation meets a zero pivot; `inverse` is written only on success.
bool invert_3x3_lu(const orvo::linalg::Matrix3& matrix, orvo::linalg::Matrix3& inverse);

/// Eigenvalues of a symmetric matrix (lower triangle read), largest first.
using orvo::linalg::principal_values_2d;
using orvo::linalg::principal_values_3d;

/// Roots (x1, x2) of p x^2 + q x + r = 0; (0, 0) for a negative discriminant
/// or negligible p and q, (-r/q, 0) for a negligible p. Inline: the
/// criteria call it per point.
inline std::pair<double, double> quadratic_roots(double p, double q, double r) {
  double x1 = 0.0;
  double x2 = 0.0;
  const double d = q * q - 4.0 * p * r;
  if (d >= 0.0 && std::abs(p) > 1e-12) {
    x1 = (std::sqrt(d) - q) / (2.0 * p);
    x2 = (-q - std::sqrt(d)) / (2.0 * p);
  } else if (std::abs(p) < 1e-12 && std::abs(q) > 1e-12) {
    x1 = -r / q;
  }
  return {x1, x2};
}

}  // namespace tamrel::csm
