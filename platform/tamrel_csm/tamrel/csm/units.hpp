#pragma once
/// Physical dimensions of table columns and the names of compound units.

#include <cstdint>
#include <map>
#include <string>

namespace tamrel::csm::units {

/// Dimension of a look-up-table column; stored as a 16-bit value.
enum dimension_type : std::int16_t {
  DIMENSIONLESS = 0,
  LENGTH = 1,
  ANGLE = 2,
  TEMPERATURE = 3,
  STRESS = 4,
  DENSITY = 5,
  MASS = 6,
  TIME = 7,
  FORCE = 8
};

/// Converts a stored 16-bit value; throws `orvo::runtime_error` for a value
/// that names no dimension.
dimension_type dimension_from_short(std::int16_t value);

/// Unit description (base-unit name -> power) -> compound unit name, for the
/// stress units of the unit systems: "Pa", "MPa", "psi" ...
const std::map<std::map<std::string, std::int16_t>, std::string>& compound_units();

}  // namespace tamrel::csm::units
