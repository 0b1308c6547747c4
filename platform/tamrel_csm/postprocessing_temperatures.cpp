/*
 * Brings element temperatures to the places where results are evaluated: the integration points or
 * the centroid. Layered elements hold one row of values per layer, while for a NumIntElement only
 * the first row is read. Shell rows given at the corners are interpolated to the points first, and
 * a point's value is then picked from its row. Centroid values are plain means of a row or of
 * parts of it.
 */
#include "tamrel/csm/postprocessing_temperatures.hpp"

#include <span>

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
      // Both rows run through one position completely before the next. With 4 corners, corner 2 of
      // position 1 is read from row[6]; with 3 points per position, point 2 of position 1 is
      // written to out[5].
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
  // Equal counts mean the row already has one entry per point, so it is passed on unchanged.
  if (!shell || corner_rows == element.num_gauss_points()) return out;
  // Rows of another length, such as a single uniform value, stay as they are and are left to
  // get_temperature.
  for (auto& row : out)
    if (row.size() == corner_rows) row = shell_corner_row_at_points(row, element);
  return out;
}

std::vector<double> temperatures_at_ip(const std::vector<std::vector<double>>& element_temperatures,
                                       const NumIntElement&) {
  return element_temperatures.empty() ? std::vector<double>() : element_temperatures.front();
}

// A row with one value holds for every point: {20} at point 5 gives 20, while {20, 30} at point 5
// gives {false, 0}. The flag must be tested, as 0 is also a possible temperature.
std::pair<bool, double> get_temperature(const std::vector<double>& temperatures, std::size_t point) {
  if (point < temperatures.size()) return {true, temperatures[point]};
  if (temperatures.size() == 1) return {true, temperatures.front()};
  return {false, 0.0};
}

// The single-value rule applies to points only; a layer without a row of its own gets no value
// from another layer.
std::pair<bool, double> get_temperature(const std::vector<std::vector<double>>& temperatures,
                                        std::size_t layer, std::size_t point) {
  if (layer >= temperatures.size()) return {false, 0.0};
  return get_temperature(temperatures[layer], point);
}

namespace {

// The result has one entry, or none for an empty row, so callers that take front() must pass a row
// with values.
std::vector<double> row_mean(std::span<const double> row) {
  if (row.empty()) return {};
  double sum = 0.0;
  for (const double t : row) sum += t;
  return {sum / static_cast<double>(row.size())};
}

}  // namespace

std::pair<bool, double> temperatures_at_centroid(
    const std::vector<std::vector<double>>& element_temperatures, const NumIntElement&) {
  if (element_temperatures.empty() || element_temperatures.front().empty()) return {false, 0.0};
  return {true, row_mean(element_temperatures.front()).front()};
}

std::vector<std::vector<double>> temperatures_at_centroid(
    const std::vector<std::vector<double>>& element_temperatures, const LayeredElement&) {
  std::vector<std::vector<double>> out;
  out.reserve(element_temperatures.size());
  // An empty row stays as an empty entry, which keeps the output index equal to the layer index.
  for (const auto& row : element_temperatures) out.push_back(row_mean(row));
  return out;
}

}  // namespace tamrel::csm::postprocessing

namespace tamrel::csm {

// The element's centroid temperatures share the row mean above with the
// centroid temperatures of the post-processing.

void Element::temperatures_to_centroid(const std::vector<double>&, std::vector<double>& out) const {
  out.clear();
}

void LayeredShell::temperatures_to_centroid(const std::vector<double>& layer,
                                            std::vector<double>& out) const {
  out.clear();
  const std::size_t c = num_corner_nodes();
  // Three consecutive blocks of corner values are required: with 4 corners, 12 values give 3
  // means, in block order. For any other length the output stays empty.
  if (layer.size() != 3 * c) return;
  for (std::size_t block = 0; block < 3; ++block)
    out.push_back(postprocessing::row_mean(std::span(layer).subspan(block * c, c)).front());
}

void LayeredNumIntElement::temperatures_to_centroid(const std::vector<double>& layer,
                                                    std::vector<double>& out) const {
  out.clear();
  const std::size_t c = num_corner_nodes();
  if (layer.size() != c) return;
  const std::size_t half = c / 2;
  const std::span<const double> all(layer);
  // With 8 corners this gives the mean of the first four, of all eight and of the last four, so
  // the whole-layer mean sits between those of the two halves.
  out = {postprocessing::row_mean(all.first(half)).front(), postprocessing::row_mean(all).front(),
         postprocessing::row_mean(all.last(c - half)).front()};
}

void NumIntElement::temperatures_to_centroid(const std::vector<double>& layer,
                                             std::vector<double>& out) const {
  out.clear();
  // On a mismatch the cleared output tells the caller that there is no centroid value.
  if (layer.size() == num_corner_nodes()) out = postprocessing::row_mean(layer);
}

}  // namespace tamrel::csm
