/*
 * Builds the bracketed text in two passes over the values: the first finds the extremes that fix
 * one common width, the second prints every element with it.
 */
#include "orvo/linalg/format.hpp"

#include <cmath>
#include <iomanip>
#include <ostream>
#include <sstream>

namespace orvo::linalg {

std::string format_vector(const double* values, int n) {
  double largest = 0.0;
  double smallest = 0.0;
  for (int i = 0; i < n; ++i) {
    const double magnitude = std::abs(values[i]);
    // A later element replaces the first only when strictly larger; a NaN never does.
    if (i == 0 || magnitude > largest) largest = magnitude;
    if (i == 0 || values[i] < smallest) smallest = values[i];
  }
  int width = 0;
  if (n > 0) {
    // A largest magnitude of 120 gives floor(2.08) + 1 = 3 digits; zero gives minus infinity,
    // which the finite test leaves at width 0.
    const double digits = std::log10(largest);
    if (std::isfinite(digits)) {
      const int w = static_cast<int>(std::floor(digits)) + 1;
      width = w > 0 ? w : 0;
    }
    if (smallest < 0.0) width += 1;
  }
  std::ostringstream out;
  out << std::setprecision(6) << '[';
  for (int i = 0; i < n; ++i) {
    // The stream drops the width after each output, so it is set again per element.
    out << std::setw(width) << values[i];
    if (i + 1 < n) out << ", ";
  }
  out << ']';
  return out.str();
}

std::ostream& operator<<(std::ostream& out, const formatted& f) { return out << f.str(); }

}  // namespace orvo::linalg
