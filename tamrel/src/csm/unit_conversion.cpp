/*
 * Derives conversion factors by building the same unit in both systems and asking the source unit
 * for its factor to the target unit. The stress and running-load functions compose that unit from
 * force and length through the two local helpers, while the length function uses the base unit
 * directly.
 */
#include "tamrel/src/csm/unit_conversion.hpp"

#include <string>

#include "orvo_utils/src/assertion.hpp"

namespace tamrel::csm {
namespace {

// Length enters squared: from N and mm to N and m, 1 N/mm^2 is 1e6 N/m^2, so the factor is 1e6.
Unit stress_unit(const UnitSystem& system) {
  return (force(system) / length(system).pow(2)).unit();
}

// Length enters once: from N and mm to N and m the factor is 1000.
Unit force_per_length_unit(const UnitSystem& system) {
  return (force(system) / length(system)).unit();
}

}  // namespace

double stress_conversion_factor(const boost::shared_ptr<UnitSystem>& from,
                                const boost::shared_ptr<UnitSystem>& to) {
  // Both pointers are tested before they are dereferenced; if both are empty, the error names the
  // source.
  if (!from) ORVO_RUNTIME_ERROR("stress_conversion_factor: no unit system to convert from.");
  if (!to) ORVO_RUNTIME_ERROR("stress_conversion_factor: no unit system to convert to.");
  return stress_unit(*from).conversion_factor(stress_unit(*to));
}

double length_conversion_factor(const boost::shared_ptr<UnitSystem>& from,
                                const boost::shared_ptr<UnitSystem>& to) {
  if (!from) ORVO_RUNTIME_ERROR("length_conversion_factor: no unit system to convert from.");
  if (!to) ORVO_RUNTIME_ERROR("length_conversion_factor: no unit system to convert to.");
  return length(*from).conversion_factor(length(*to));
}

double force_per_length_conversion_factor(const boost::shared_ptr<UnitSystem>& from,
                                          const boost::shared_ptr<UnitSystem>& to) {
  if (!from)
    ORVO_RUNTIME_ERROR("force_per_length_conversion_factor: no unit system to convert from.");
  if (!to) ORVO_RUNTIME_ERROR("force_per_length_conversion_factor: no unit system to convert to.");
  return force_per_length_unit(*from).conversion_factor(force_per_length_unit(*to));
}

}  // namespace tamrel::csm
