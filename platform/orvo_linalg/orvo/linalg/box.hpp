#pragma once
/// Axis-aligned box from its minimum and maximum corners.

#include "orvo/linalg/vector.hpp"

namespace orvo {

/// Corners are stored as given: a box whose minimum exceeds its maximum is
/// kept as such (an inverted box stands for "nothing was added").
class Box {
public:
  /// The degenerate box at the origin.
  Box() : min_(linalg::Vector3::Zero()), max_(linalg::Vector3::Zero()) {}
  Box(const linalg::Vector3& min, const linalg::Vector3& max) : min_(min), max_(max) {}

  const linalg::Vector3& min() const { return min_; }
  const linalg::Vector3& max() const { return max_; }

  friend bool operator==(const Box& a, const Box& b) { return a.min_ == b.min_ && a.max_ == b.max_; }

private:
  linalg::Vector3 min_;
  linalg::Vector3 max_;
};

}  // namespace orvo
