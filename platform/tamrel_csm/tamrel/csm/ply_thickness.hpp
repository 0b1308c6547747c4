#pragma once
/// The thickness of a ply at one element.

#include "tamrel/csm/elem_wise_properties.hpp"

namespace tamrel::csm {

/// The ply's thickness on the element: the stored thickness times the
/// relative-thickness factor (which the draping thickness correction sets).
/// Every computation that needs how thick a ply is at an element (laminate
/// stiffness, z levels, forces from stresses, sandwich and ply criteria)
/// reads it here, so that a thickness stored as (2, factor 1) and as
/// (1, factor 2) gives the same numbers everywhere.
inline double thickness_at_element(const ElemWisePlyProperty& property) {
  return property.thickness() * property.thickness_factor();
}

}  // namespace tamrel::csm
