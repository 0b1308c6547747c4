/*
 * Turns the number of an interpolation algorithm into its display name; a value matching no
 * enumerator raises an error instead of yielding a placeholder text.
 */
#include "kvo_gil/algorithm_type.hpp"

#include "orvo_utils/src/assertion.hpp"

namespace kvo_gil {

std::string AlgorithmTypeEnum::enum_str(int value) {
  switch (value) {
    case NEAREST_NEIGHBOR: return "Nearest Neighbor";
    case LINEAR_MULTIVARIATE: return "Linear Multivariate";
    case RADIAL_BASIS: return "Radial Basis";
    default:
      ORVO_RUNTIME_ERROR("AlgorithmTypeEnum::enum_str: " + std::to_string(value) +
                         " is not an interpolation algorithm type.");
  }
}

}  // namespace kvo_gil
