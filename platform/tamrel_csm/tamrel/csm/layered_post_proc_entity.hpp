#pragma once
/// The post-processing record of one element: per layer, per integration
/// point. A homogeneous element has a single layer.

#include <vector>

#include "orvo/linalg/vector.hpp"

namespace tamrel::csm {

struct LayeredPostProcEntity {
  std::vector<std::vector<orvo::linalg::Vector6>> strains;
  std::vector<std::vector<orvo::linalg::Vector6>> stresses;
  std::vector<std::vector<double>> elastic_von_mises_strains;
};

}  // namespace tamrel::csm
