#pragma once
/// Finiteness tests on the raw representation, independent of fast-math flags.

#include <bit>
#include <cstdint>

#include "orvo/linalg/vector.hpp"

namespace orvo {

/// False for infinities and NaNs: those have every exponent bit set.
inline bool isfinite(const double& value) {
  constexpr std::uint64_t exponent_mask = 0x7ff0000000000000ULL;
  return (std::bit_cast<std::uint64_t>(value) & exponent_mask) != exponent_mask;
}

/// A coordinate system counts as finite when each row sums to a finite
/// value; rows whose entries are finite but overflow when added fail too.
inline bool isfinite(const linalg::Matrix3& matrix) {
  for (int row = 0; row < 3; ++row) {
    const double sum = matrix(row, 0) + matrix(row, 1) + matrix(row, 2);
    if (!isfinite(sum)) return false;
  }
  return true;
}

}  // namespace orvo
