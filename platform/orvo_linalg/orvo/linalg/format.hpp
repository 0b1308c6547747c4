#pragma once
/// The one way the system's messages print a vector: "[x, y, z]" with every
/// element right-aligned to a common width, six significant digits.

#include <Eigen/Core>
#include <iosfwd>
#include <string>

namespace orvo::linalg {

/// Formats `n` values. The common width is the number of integer digits of
/// the largest magnitude (0 below 1 or when not finite), plus one when some
/// element is negative; longer numbers are written in full.
std::string format_vector(const double* values, int n);

template <typename Derived>
std::string format_vector(const Eigen::DenseBase<Derived>& v) {
  const Eigen::Matrix<double, Eigen::Dynamic, 1> copy = v.template cast<double>();
  return format_vector(copy.data(), static_cast<int>(copy.size()));
}

/// Streamable wrapper: `out << formatted(v)`. Keeps a copy of the text.
class formatted {
public:
  template <typename Derived>
  explicit formatted(const Eigen::DenseBase<Derived>& v) : text_(format_vector(v)) {}
  const std::string& str() const { return text_; }

private:
  std::string text_;
};

std::ostream& operator<<(std::ostream& out, const formatted& f);

}  // namespace orvo::linalg
