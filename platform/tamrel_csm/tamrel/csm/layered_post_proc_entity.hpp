#pragma once
/// The post-processing record of one element: per layer, per integration
/// point. A homogeneous element has a single layer. An empty member is one
/// not evaluated yet; the three flags say which stress components are done.

#include <boost/tuple/tuple.hpp>
#include <cstdint>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "tamrel/csm/postproc_types.hpp"

namespace tamrel::csm {

struct LayeredPostProcEntity {
  std::vector<std::vector<orvo::linalg::Vector6>> strains;
  std::vector<std::vector<orvo::linalg::Vector6>> stresses;
  std::vector<std::vector<orvo::linalg::Vector3>> principal_strains;
  std::vector<std::vector<double>> elastic_von_mises_strains;
  std::vector<std::vector<double>> elastic_von_mises_stresses;
  std::vector<std::vector<orvo::linalg::Vector3>> principal_stresses;
  bool stresses_evaluated = false;
  /// Interlaminar shear stresses (components 23 and 13) done.
  bool iss_evaluated = false;
  /// Interlaminar normal stress (component 33) done.
  bool ilns_evaluated = false;
  /// Per layer, per in-plane integration point: the largest failure value and its mode.
  std::vector<std::vector<failure_value>> max_failure_criteria_in_layers;
  /// Per in-plane integration point: value, mode and layer (1 for the first
  /// ply in stacking order, 0 for none).
  std::vector<boost::tuple<double, PostprocTypes::entity_enum, std::uint64_t>>
      max_failure_criteria_in_elem;
};

}  // namespace tamrel::csm
