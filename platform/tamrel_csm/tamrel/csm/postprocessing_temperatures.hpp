#pragma once
/// Temperatures of an element's evaluation points, from the element
/// temperatures of a solution.
///
/// Element temperatures hold one row per layer (a solver element: one row).
/// A row is empty (no temperature known), holds one value (the layer's
/// uniform temperature) or one value per evaluation point of the layer. The
/// point temperatures keep that shape; a point reads its own value, else the
/// layer's single value, else it has none.

#include <cstddef>
#include <utility>
#include <vector>

#include "tamrel/csm/element.hpp"

namespace tamrel::csm::postprocessing {

/// Per layer, as described above. A layered shell's row of one value per
/// corner node and through-thickness position (corner fastest), when the
/// layer has another number of points, is interpolated at each point of
/// each position; other rows pass through unchanged.
std::vector<std::vector<double>> temperatures_at_ip(
    const std::vector<std::vector<double>>& element_temperatures, const Element& element);

/// A solver element's single layer: its first row, empty without any.
std::vector<double> temperatures_at_ip(const std::vector<std::vector<double>>& element_temperatures,
                                       const NumIntElement& element);

/// (found, temperature) of layer `layer` at point `point`; (false, 0) when the
/// layer is beyond the rows or its row is empty.
std::pair<bool, double> get_temperature(const std::vector<std::vector<double>>& temperatures,
                                        std::size_t layer, std::size_t point);

/// (found, temperature) at point `point` of a solver element.
std::pair<bool, double> get_temperature(const std::vector<double>& temperatures, std::size_t point);

}  // namespace tamrel::csm::postprocessing
