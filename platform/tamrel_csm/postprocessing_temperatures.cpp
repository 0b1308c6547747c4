#include "tamrel/csm/postprocessing_temperatures.hpp"

namespace tamrel::csm::postprocessing {

std::vector<std::vector<double>> temperatures_at_ip(
    const std::vector<std::vector<double>>& element_temperatures, const Element&) {
  return element_temperatures;
}

std::vector<double> temperatures_at_ip(const std::vector<std::vector<double>>& element_temperatures,
                                       const NumIntElement&) {
  return element_temperatures.empty() ? std::vector<double>() : element_temperatures.front();
}

std::pair<bool, double> get_temperature(const std::vector<double>& temperatures, std::size_t point) {
  if (point < temperatures.size()) return {true, temperatures[point]};
  if (temperatures.size() == 1) return {true, temperatures.front()};
  return {false, 0.0};
}

std::pair<bool, double> get_temperature(const std::vector<std::vector<double>>& temperatures,
                                        std::size_t layer, std::size_t point) {
  if (layer >= temperatures.size()) return {false, 0.0};
  return get_temperature(temperatures[layer], point);
}

}  // namespace tamrel::csm::postprocessing
