/*
 * Rescales a loaded result set in place, from the file's unit system to the model's. Plain
 * quantities are multiplied by one factor each, while temperatures go through a conversion that
 * also handles offsets. Nothing records that a set was converted, so a second call would scale it
 * again.
 */
#include "tamrel/src/csm/solution_units.hpp"

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/src/csm/unit_conversion.hpp"

namespace tamrel::csm {

// The same arithmetic as `Quantity::convert_to` for a pure temperature, so
// the values agree bit for bit with converting them one by one.
TemperatureConversion::TemperatureConversion(const UnitSystem& from, const UnitSystem& to) {
  const Unit from_unit = temperature(from);
  const Unit to_unit = temperature(to);
  const BaseUnit& f = from_unit.base(base_quantity::temperature);
  const BaseUnit& t = to_unit.base(base_quantity::temperature);
  // Equal units return the value untouched, with no rounding from adding and subtracting the
  // offset. Otherwise, from factor 1 and offset 273.15 to factor 1 and offset 0, 20 becomes (20 +
  // 273.15 - 0) / 1 = 293.15.
  same_ = f == t;
  from_factor_ = f.factor;
  from_offset_ = f.offset;
  to_factor_ = t.factor;
  to_offset_ = t.offset;
}

void convert_loaded_results(Solution& solution, const boost::shared_ptr<UnitSystem>& from,
                            const boost::shared_ptr<UnitSystem>& to) {
  if (!from) ORVO_RUNTIME_ERROR("convert_loaded_results: no unit system to convert from.");
  if (!to) ORVO_RUNTIME_ERROR("convert_loaded_results: no unit system to convert to.");
  // All factors are resolved before the first write, so an exception here leaves the results
  // unscaled.
  const double length_factor = length_conversion_factor(from, to);
  const double stress_factor = stress_conversion_factor(from, to);
  const double force_factor = force_per_length_conversion_factor(from, to);
  const TemperatureConversion temperature_of(*from, *to);

  // With a length factor of 1000, a translation of 0.002 becomes 2.
  for (orvo::linalg::Vector6& node : solution.nodal_solution_vec)
    node.head<3>() *= length_factor;
  for (LayeredPostProcEntity& record : solution.postproc_vec) {
    for (auto& layer : record.stresses)
      for (orvo::linalg::Vector6& point : layer) point *= stress_factor;
    for (auto& layer : record.elastic_von_mises_stresses)
      for (double& point : layer) point *= stress_factor;
    for (auto& layer : record.principal_stresses)
      for (orvo::linalg::Vector3& point : layer) point *= stress_factor;
  }
  for (auto& element : solution.element_temperatures)
    for (auto& layer : element)
      for (double& value : layer) value = temperature_of(value);
  for (auto& element : solution.element_forces)
    for (double& value : element) value *= force_factor;
}

}  // namespace tamrel::csm
