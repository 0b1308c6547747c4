/*
 * Turns an offset option into the factor a ply offset is scaled by: 1.0 for value 1, 0.5 for value
 * 2 and 0.0 for values not listed, while NO_OFFSET raises an error because it has no factor.
 */
#include "tamrel/src/csm/ply_geometries.hpp"

#include "orvo_utils/src/assertion.hpp"

namespace tamrel::csm::ply_geometries {

double offset_factor(const entity_base::offset_type type) {
  switch (static_cast<int>(type)) {
    case entity_base::NO_OFFSET:
      ORVO_RUNTIME_ERROR("No need to evaluate ply_offset_map for with NO_OFFSET option selected!");
    case 1:
      return 1.0;
    case 2:
      return 0.5;
    default:
      return 0.0;
  }
}

}  // namespace tamrel::csm::ply_geometries
