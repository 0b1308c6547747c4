#pragma once
/// Uniform grid over a fixed cloud of points: nearest point and all points
/// within a radius, with the same answers as a scan of every point.

#include <array>
#include <cstddef>
#include <vector>

#include "orvo/linalg/vector.hpp"

namespace tamrel::csm {

class PointGrid {
public:
  PointGrid() = default;
  /// Indexes a copy of `points`; indices below refer to positions in it.
  explicit PointGrid(const std::vector<orvo::linalg::Vector3>& points);
  /// The same, taking the points over.
  explicit PointGrid(std::vector<orvo::linalg::Vector3>&& points);

  bool empty() const { return points_.empty(); }
  std::size_t size() const { return points_.size(); }
  /// The indexed points, in the order given.
  const std::vector<orvo::linalg::Vector3>& points() const { return points_; }

  /// Position of the point nearest to `p`; of several at the same distance
  /// the lowest position. Must not be called on an empty grid.
  std::size_t nearest(const orvo::linalg::Vector3& p) const;
  /// Appends to `out` the positions of all points at distance <= `radius`,
  /// in ascending position.
  void within(const orvo::linalg::Vector3& p, double radius, std::vector<std::size_t>& out) const;

private:
  /// Sizes the cells and sorts the points into them.
  void build();
  std::array<long, 3> cell_of(const orvo::linalg::Vector3& p) const;
  std::size_t cell_index(long i, long j, long k) const;

  std::vector<orvo::linalg::Vector3> points_;
  orvo::linalg::Vector3 min_ = orvo::linalg::Vector3::Zero();
  double cell_size_ = 1.0;
  std::array<long, 3> dims_{1, 1, 1};
  std::vector<std::size_t> cell_start_;  // CSR: points of cell c are ids_[start[c], start[c+1])
  std::vector<std::size_t> ids_;
};

}  // namespace tamrel::csm
