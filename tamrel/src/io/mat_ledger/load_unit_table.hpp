#pragma once
/// The unit names a material document may use, and the unit each stands for.

#include <boost/unordered_map.hpp>
#include <string>

#include "tamrel/csm/unit_system.hpp"

namespace tamrel::io::mat_ledger {

/// Unit name (exact, case-sensitive) -> unit: the common short names ("m",
/// "mm", "kg", "N", "Pa", "MPa", "radian" ...), then every base-unit name of
/// the unit systems with units and every compound name of the entity
/// library ("Ba", "psf", "psi" ...), so that all the writer emits loads
/// back. "lb" is the pound-mass, not the mass unit of the inch system
/// (lbf s^2/in), so that densities in lb/in^3 load with their real value.
/// Built on first use, read-only afterwards.
const boost::unordered_map<std::string, tamrel::csm::Unit>& load_unit_table();

}  // namespace tamrel::io::mat_ledger
