#include "orvo_occ/triangle_index.hpp"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvo_occ {

namespace {

/// Möller–Trumbore with the barycentric bounds widened by a hair, so that a
/// line through an edge shared by two triangles is not lost to rounding in
/// both; the merge of close crossings removes the double report.
bool crossing(const Triangle& tri, const Point& p, const Point& d, double& t) {
  constexpr double slack = 1e-10;
  const Point e1 = tri[1] - tri[0];
  const Point e2 = tri[2] - tri[0];
  const Point h = d.cross(e2);
  const double a = e1.dot(h);
  const double scale = e1.norm() * e2.norm();
  if (!(std::abs(a) > 1e-12 * scale)) return false;
  const Point s = p - tri[0];
  const double u = s.dot(h) / a;
  if (u < -slack || u > 1.0 + slack) return false;
  const Point q = s.cross(e1);
  const double v = d.dot(q) / a;
  if (v < -slack || u + v > 1.0 + slack) return false;
  t = e2.dot(q) / a;
  return std::isfinite(t);
}

bool unit_direction(const orvo::straight3D& line, Point& d) {
  const double length = line.direction().norm();
  if (!(length > 0.0) || !std::isfinite(length)) return false;
  d = line.direction() / length;
  return true;
}

/// Slab test of the infinite line against the box.
bool line_meets_box(const Point& p, const Point& inv, const Point& lo, const Point& hi) {
  double tmin = -std::numeric_limits<double>::infinity();
  double tmax = std::numeric_limits<double>::infinity();
  for (int k = 0; k < 3; ++k) {
    if (std::isinf(inv[k])) {
      if (p[k] < lo[k] || p[k] > hi[k]) return false;
      continue;
    }
    double t0 = (lo[k] - p[k]) * inv[k];
    double t1 = (hi[k] - p[k]) * inv[k];
    if (t0 > t1) std::swap(t0, t1);
    tmin = std::max(tmin, t0);
    tmax = std::min(tmax, t1);
    if (tmin > tmax) return false;
  }
  return true;
}

constexpr std::uint32_t leaf_size = 4;

std::uint32_t build_node(TriangleIndex::Tree& tree, const std::vector<Triangle>& tris,
                         const std::vector<Point>& centres, std::uint32_t first, std::uint32_t count) {
  TriangleIndex::Node node;
  node.lo = Point::Constant(std::numeric_limits<double>::infinity());
  node.hi = Point::Constant(-std::numeric_limits<double>::infinity());
  Point clo = node.lo, chi = node.hi;
  for (std::uint32_t i = first; i < first + count; ++i) {
    for (const Point& c : tris[tree.order[i]]) {
      node.lo = node.lo.cwiseMin(c);
      node.hi = node.hi.cwiseMax(c);
    }
    clo = clo.cwiseMin(centres[tree.order[i]]);
    chi = chi.cwiseMax(centres[tree.order[i]]);
  }
  // A hair of room so that a line grazing a box face is still tested.
  const double pad = 1e-9 * std::max(1.0, (node.hi - node.lo).norm());
  node.lo.array() -= pad;
  node.hi.array() += pad;
  const std::uint32_t at = static_cast<std::uint32_t>(tree.nodes.size());
  tree.nodes.push_back(node);
  if (count <= leaf_size) {
    tree.nodes[at].first = first;
    tree.nodes[at].count = count;
    return at;
  }
  int axis = 0;
  const Point extent = chi - clo;
  if (extent[1] > extent[axis]) axis = 1;
  if (extent[2] > extent[axis]) axis = 2;
  const std::uint32_t mid = first + count / 2;
  std::nth_element(tree.order.begin() + first, tree.order.begin() + mid, tree.order.begin() + first + count,
                   [&](std::uint32_t a, std::uint32_t b) { return centres[a][axis] < centres[b][axis]; });
  const std::uint32_t left = build_node(tree, tris, centres, first, mid - first);
  const std::uint32_t right = build_node(tree, tris, centres, mid, first + count - mid);
  tree.nodes[at].left = left;
  tree.nodes[at].right = right;
  tree.nodes[at].count = 0;
  return at;
}

}  // namespace

std::vector<double> crossings_brute_force(const std::vector<Triangle>& triangles, const orvo::straight3D& line) {
  std::vector<double> ts;
  Point d;
  if (!unit_direction(line, d)) return ts;
  for (const auto& tri : triangles) {
    double t = 0.0;
    if (crossing(tri, line.point(), d, t)) ts.push_back(t);
  }
  return ts;
}

void TriangleIndex::index() {
  if (tree_ || triangles_.empty()) return;
  auto tree = std::make_shared<Tree>();
  std::vector<Point> centres(triangles_.size());
  tree->order.resize(triangles_.size());
  for (std::size_t i = 0; i < triangles_.size(); ++i) {
    centres[i] = (triangles_[i][0] + triangles_[i][1] + triangles_[i][2]) / 3.0;
    tree->order[i] = static_cast<std::uint32_t>(i);
  }
  tree->nodes.reserve(2 * triangles_.size() / leaf_size + 1);
  build_node(*tree, triangles_, centres, 0, static_cast<std::uint32_t>(triangles_.size()));
  tree_ = std::move(tree);
}

std::vector<double> TriangleIndex::crossings(const orvo::straight3D& line) const {
  if (!tree_) return crossings_brute_force(triangles_, line);
  std::vector<double> ts;
  Point d;
  if (!unit_direction(line, d)) return ts;
  const Point inv(1.0 / d[0], 1.0 / d[1], 1.0 / d[2]);
  std::vector<std::uint32_t> stack{0};
  while (!stack.empty()) {
    const Node& node = tree_->nodes[stack.back()];
    stack.pop_back();
    if (!line_meets_box(line.point(), inv, node.lo, node.hi)) continue;
    if (node.count == 0) {
      stack.push_back(node.left);
      stack.push_back(node.right);
      continue;
    }
    for (std::uint32_t i = node.first; i < node.first + node.count; ++i) {
      double t = 0.0;
      if (crossing(triangles_[tree_->order[i]], line.point(), d, t)) ts.push_back(t);
    }
  }
  return ts;
}

std::vector<double> merge_crossings(std::vector<double> ts, double precision) {
  std::sort(ts.begin(), ts.end());
  std::vector<double> kept;
  for (const double t : ts) {
    const double tolerance = std::max(precision, 1e-12 * std::max(1.0, std::abs(t)));
    if (!kept.empty() && t - kept.back() <= tolerance) continue;
    kept.push_back(t);
  }
  return kept;
}

std::vector<std::vector<Point>> TriangleIndex::intersect(const std::vector<orvo::straight3D>& lines,
                                                         double precision) const {
  std::vector<std::vector<Point>> out(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Point d;
    if (!unit_direction(lines[i], d)) continue;
    for (const double t : merge_crossings(crossings(lines[i]), precision))
      out[i].push_back(lines[i].point() + t * d);
  }
  return out;
}

std::vector<double> TriangleIndex::thickness_sampling(const std::vector<orvo::straight3D>& lines,
                                                      double precision) const {
  std::vector<double> out;
  out.reserve(lines.size());
  for (const auto& line : lines) {
    const auto ts = merge_crossings(crossings(line), precision);
    out.push_back(ts.size() < 2 ? 0.0 : ts.back() - ts.front());
  }
  return out;
}

}  // namespace orvo_occ
