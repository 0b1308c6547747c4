#include "tamrel/csm/postprocessing_temperatures.hpp"

#include "tamrel/csm/element_shape.hpp"

namespace tamrel::csm::postprocessing {

namespace {

/// A shell row of corner values per through-thickness position, interpolated
/// at the in-plane points of each position with the corner shape functions.
std::vector<double> shell_corner_row_at_points(const std::vector<double>& row,
                                               const Element& element) {
  const unsigned corners = element.num_corner_nodes();
  const unsigned n = element.num_int_points();
  const shape::Shape corner_shape = corners == 3 ? shape::Shape::tri3 : shape::Shape::quad4;
  std::vector<double> out(element.num_gauss_points());
  shape::ShapeValues sv;
  for (unsigned p = 0; p < n; ++p) {
    shape::evaluate(corner_shape, element.kind().points[p], sv);
    for (unsigned station = 0; station < element.num_positions(); ++station) {
      double t = 0.0;
      for (unsigned a = 0; a < corners; ++a) t += sv.n[a] * row[station * corners + a];
      out[station * n + p] = t;
    }
  }
  return out;
}

}  // namespace

std::vector<std::vector<double>> temperatures_at_ip(
    const std::vector<std::vector<double>>& element_temperatures, const Element& element) {
  // Shell results carry corner temperatures per position; where that shape
  // differs from the points of a layer, a point would otherwise read another
  // corner's value or none at all.
  const bool shell = LayeredShell::is(element.kind().id);
  const std::size_t corner_rows =
      static_cast<std::size_t>(element.num_corner_nodes()) * element.num_positions();
  std::vector<std::vector<double>> out = element_temperatures;
  if (!shell || corner_rows == element.num_gauss_points()) return out;
  for (auto& row : out)
    if (row.size() == corner_rows) row = shell_corner_row_at_points(row, element);
  return out;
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
