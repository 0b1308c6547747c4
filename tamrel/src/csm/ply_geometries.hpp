#pragma once
/// Where within a ply its reference plane lies, by offset type.

#include "tamrel/csm/entity_base.hpp"

namespace tamrel::csm::ply_geometries {

/// The fraction of the ply thickness by which its reference plane is
/// shifted: 1.0 for type 1, 0.5 for type 2, 0.0 for any other type. Type 0
/// (no offset) raises the runtime error: there is nothing to evaluate.
double offset_factor(const entity_base::offset_type type);

}  // namespace tamrel::csm::ply_geometries
