#pragma once
/// The unit conversion of results read from a binary result file: the file
/// declares its unit system, the model has its own, and the results are
/// brought into the model's.

#include <boost/shared_ptr.hpp>

#include "tamrel/csm/solution.hpp"
#include "tamrel/csm/unit_system.hpp"

namespace tamrel::csm {

/// Scales the loaded results of `solution` from `from` into `to`: nodal
/// translations by the length factor (rotations stay), stresses, von Mises
/// stresses and principal stresses of every record by the stress factor,
/// temperatures as absolute temperatures, element forces by the
/// force-per-length factor. Strains are dimensionless and stay. Equal
/// systems convert with factors 1. An empty pointer raises
/// `orvo::runtime_error` naming the argument before anything changes.
void convert_loaded_results(Solution& solution, const boost::shared_ptr<UnitSystem>& from,
                            const boost::shared_ptr<UnitSystem>& to);

/// The value of `Quantity(value, temperature(from)).convert_to(to, true)`,
/// with the units resolved once for many values.
class TemperatureConversion {
public:
  TemperatureConversion(const UnitSystem& from, const UnitSystem& to);
  double operator()(double value) const {
    if (same_) return value;
    return (from_factor_ * value + from_offset_ - to_offset_) / to_factor_;
  }

private:
  bool same_;
  double from_factor_, from_offset_, to_factor_, to_offset_;
};

}  // namespace tamrel::csm
