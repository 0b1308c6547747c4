#pragma once
/// Interpolation algorithms of look-up tables and their names. The names are
/// what a property set stores as its algorithm.

#include <string>

namespace kvo_gil {

struct AlgorithmTypeEnum {
  enum type { NEAREST_NEIGHBOR = 1, LINEAR_MULTIVARIATE = 2, RADIAL_BASIS = 3 };
  /// "Nearest Neighbor", "Linear Multivariate", "Radial Basis". Throws
  /// `orvo::runtime_error` naming any other number.
  static std::string enum_str(int value);
};

}  // namespace kvo_gil
