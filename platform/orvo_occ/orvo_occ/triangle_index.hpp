#pragma once
/// Line queries over a triangle soup: every crossing of an infinite line
/// with the triangles, answered through a bounding-box tree.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "orvo/linalg/straight3d.hpp"
#include "orvo/linalg/vector.hpp"
#include "orvo_occ/nearest.hpp"

namespace orvo_occ {

using Point = orvo::linalg::Vector3;
using Triangle = std::array<Point, 3>;

/// Parameters (in units of the line's unit direction, from its point) where
/// the line crosses the triangles, by testing every triangle. A line with a
/// zero direction crosses nothing. Unsorted, one entry per triangle hit.
std::vector<double> crossings_brute_force(const std::vector<Triangle>& triangles, const orvo::straight3D& line);

/// The point of the triangles closest to `point`, by testing every
/// triangle; on a tie the first triangle in list order wins. The normal is
/// the unit normal of that triangle by its corner order (right hand).
NearestPoint nearest_brute_force(const std::vector<Triangle>& triangles, const Point& point);

/// A triangle list with an axis-aligned bounding-box tree over it. The
/// tree is built by `index()`; until then (and after the list changes) the
/// queries test every triangle, with the same answers.
class TriangleIndex {
public:
  TriangleIndex() = default;
  explicit TriangleIndex(std::vector<Triangle> triangles) : triangles_(std::move(triangles)) {}

  const std::vector<Triangle>& triangles() const { return triangles_; }
  void triangles(std::vector<Triangle> triangles) {
    triangles_ = std::move(triangles);
    tree_.reset();
  }
  /// Builds the tree; cheap to call again when nothing changed.
  void index();
  bool indexed() const { return tree_ != nullptr; }

  /// Crossing parameters of the line, as `crossings_brute_force` gives them.
  std::vector<double> crossings(const orvo::straight3D& line) const;

  /// Per point the closest point of the triangles with the unit normal of
  /// its triangle, as `nearest_brute_force` gives it; not found without
  /// triangles.
  std::vector<NearestPoint> nearest(const std::vector<Point>& points) const;

  /// Per line every point where it meets a triangle, ascending along the
  /// line's direction; crossings closer than `precision` (length units) to
  /// the previous one kept are merged, so a line through an edge shared by
  /// two triangles meets it once.
  std::vector<std::vector<Point>> intersect(const std::vector<orvo::straight3D>& lines, double precision) const;

  /// Per line the distance from its first to its last crossing (after
  /// merging as in `intersect`), 0 where it meets fewer than two.
  std::vector<double> thickness_sampling(const std::vector<orvo::straight3D>& lines, double precision) const;

  struct Node {
    Point lo, hi;
    std::uint32_t first = 0, count = 0;  // leaf: range in `order`
    std::uint32_t left = 0, right = 0;   // inner node: children (count == 0)
  };
  struct Tree {
    std::vector<Node> nodes;
    std::vector<std::uint32_t> order;
  };

private:
  std::vector<Triangle> triangles_;
  std::shared_ptr<const Tree> tree_;
};

/// Sorted crossing parameters merged within `precision`: the points on the line.
std::vector<double> merge_crossings(std::vector<double> ts, double precision);

}  // namespace orvo_occ
