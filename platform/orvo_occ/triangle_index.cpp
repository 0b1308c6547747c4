/*
 * Intersects infinite lines with a list of triangles and finds the surface point nearest to given
 * points, by testing each triangle or by walking a tree of bounding boxes. The tree exists only
 * once index() has run; until then crossings() and nearest() fall back to the brute-force
 * functions. Both ways share the per-triangle tests crossing() and Candidate::offer(), so the tree
 * only decides which triangles are skipped. Directions are normalised first, so a line parameter
 * is a signed distance from the line's point; intersect() and thickness_sampling() sort and merge
 * these parameters before using them.
 */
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
  // Near zero when the line runs parallel to the triangle's plane. Scaling by the edge lengths
  // keeps the limit independent of triangle size, and the negated comparison also turns away NaN
  // and triangles with a zero-length edge.
  if (!(std::abs(a) > 1e-12 * scale)) return false;
  const Point s = p - tri[0];
  const double u = s.dot(h) / a;
  if (u < -slack || u > 1.0 + slack) return false;
  const Point q = s.cross(e1);
  const double v = d.dot(q) / a;
  if (v < -slack || u + v > 1.0 + slack) return false;
  // Negative values count too, as the line runs both ways. For corners (0,0,0), (1,0,0), (0,1,0),
  // p = (0.25,0.25,1) and d = (0,0,-1): a = 1, u = v = 0.25 and t = 1.
  t = e2.dot(q) / a;
  return std::isfinite(t);
}

// Returns false and leaves d alone when the length is zero, infinite or NaN; callers then treat
// the line as crossing nothing.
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
    // The line does not move along this axis, so it must already lie between the two faces.
    // Multiplying by the infinite inverse would give NaN for a point exactly on a face.
    if (std::isinf(inv[k])) {
      if (p[k] < lo[k] || p[k] > hi[k]) return false;
      continue;
    }
    double t0 = (lo[k] - p[k]) * inv[k];
    double t1 = (hi[k] - p[k]) * inv[k];
    if (t0 > t1) std::swap(t0, t1);
    tmin = std::max(tmin, t0);
    tmax = std::min(tmax, t1);
    // The stretches inside the slabs no longer overlap: [1, 3] on one axis and [4, 6] on the next
    // give tmin 4 above tmax 3.
    if (tmin > tmax) return false;
  }
  return true;
}

/// The point of the triangle closest to p, by the triangle's Voronoi regions.
Point closest_on_triangle(const Triangle& tri, const Point& p) {
  const Point& a = tri[0];
  const Point& b = tri[1];
  const Point& c = tri[2];
  const Point ab = b - a, ac = c - a, ap = p - a;
  const double d1 = ab.dot(ap), d2 = ac.dot(ap);
  if (d1 <= 0.0 && d2 <= 0.0) return a;
  const Point bp = p - b;
  const double d3 = ab.dot(bp), d4 = ac.dot(bp);
  if (d3 >= 0.0 && d4 <= d3) return b;
  // vc, vb and va are the unscaled weights of corners c, b and a; one that is not positive puts p
  // on or beyond the opposite edge. Along ab of length 2 with p level with 0.5, d1 = 1 and d3 =
  // -3, so the fraction is 1 / 4.
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) return a + (d1 / (d1 - d3)) * ab;
  const Point cp = p - c;
  const double d5 = ab.dot(cp), d6 = ac.dot(cp);
  if (d6 >= 0.0 && d5 <= d6) return c;
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) return a + (d2 / (d2 - d6)) * ac;
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0.0 && (d4 - d3) >= 0.0 && (d5 - d6) >= 0.0)
    return b + ((d4 - d3) / ((d4 - d3) + (d5 - d6))) * (c - b);
  // Only the interior is left. The sum is not zero for a triangle with area, which offer() makes
  // sure of before calling.
  const double denom = 1.0 / (va + vb + vc);
  return a + ab * (vb * denom) + ac * (vc * denom);
}

/// The unit normal by corner order; false for a triangle without area,
/// which has no side to offer and is passed over by the nearest queries.
bool unit_normal(const Triangle& tri, Point& n) {
  n = (tri[1] - tri[0]).cross(tri[2] - tri[0]);
  const double length = n.norm();
  if (!(length > 0.0) || !std::isfinite(length)) return false;
  n /= length;
  return true;
}

/// The best candidate so far: squared distance, then triangle index.
struct Candidate {
  double distance2 = std::numeric_limits<double>::infinity();
  std::uint32_t triangle = 0;
  Point point = Point::Zero();
  bool found = false;

  void offer(const Triangle& tri, std::uint32_t index, const Point& p) {
    Point n;
    if (!unit_normal(tri, n)) return;
    const Point q = closest_on_triangle(tri, p);
    const double d2 = (q - p).squaredNorm();
    // Ties go to the lower index, so the winner does not depend on visiting order and the tree
    // agrees with brute force.
    if (found && (d2 > distance2 || (d2 == distance2 && index > triangle))) return;
    distance2 = d2;
    triangle = index;
    point = q;
    found = true;
  }
  NearestPoint result(const std::vector<Triangle>& triangles) const {
    NearestPoint out;
    if (!found) return out;
    out.point = point;
    // The result can be ignored: offer() only accepts triangles that have a normal.
    unit_normal(triangles[triangle], out.normal);
    out.found = true;
    return out;
  }
};

// Squared distance from p to the box, zero inside it, and so a lower bound for whatever the box
// holds. For the box 0 to 1 on each axis and p = (3, 0.5, -2) it is 4 + 0 + 4 = 8.
double box_distance2(const Point& p, const Point& lo, const Point& hi) {
  double sum = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double d = p[k] < lo[k] ? lo[k] - p[k] : (p[k] > hi[k] ? p[k] - hi[k] : 0.0);
    sum += d * d;
  }
  return sum;
}

constexpr std::uint32_t leaf_size = 4;

// Builds the subtree over order[first, first + count) and returns its place in nodes. A node is
// appended before its children, so the root is at 0, where the queries start.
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
  // Kept as an index, not a reference, because the recursive calls append to nodes and may move
  // them.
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
  // Halving by count rather than by position ends the recursion even when all centres coincide: 9
  // splits into 4 and 5, then 5 into 2 and 3. Only order is rearranged, so triangle indices keep
  // their meaning.
  const std::uint32_t mid = first + count / 2;
  std::nth_element(tree.order.begin() + first, tree.order.begin() + mid, tree.order.begin() + first + count,
                   [&](std::uint32_t a, std::uint32_t b) { return centres[a][axis] < centres[b][axis]; });
  const std::uint32_t left = build_node(tree, tris, centres, first, mid - first);
  const std::uint32_t right = build_node(tree, tris, centres, mid, first + count - mid);
  tree.nodes[at].left = left;
  tree.nodes[at].right = right;
  // Zero marks an inner node; leaves hold at least one triangle.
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

NearestPoint nearest_brute_force(const std::vector<Triangle>& triangles, const Point& point) {
  Candidate best;
  for (std::size_t i = 0; i < triangles.size(); ++i) best.offer(triangles[i], static_cast<std::uint32_t>(i), point);
  return best.result(triangles);
}

// Does nothing when a tree exists or there are no triangles. tree_ is set only after the build
// completes, so an exception leaves the brute-force path in use.
void TriangleIndex::index() {
  if (tree_ || triangles_.empty()) return;
  auto tree = std::make_shared<Tree>();
  std::vector<Point> centres(triangles_.size());
  tree->order.resize(triangles_.size());
  for (std::size_t i = 0; i < triangles_.size(); ++i) {
    centres[i] = (triangles_[i][0] + triangles_[i][1] + triangles_[i][2]) / 3.0;
    tree->order[i] = static_cast<std::uint32_t>(i);
  }
  // An estimate only: 10 triangles reserve 6 places but make 7 nodes.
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
      // Each triangle sits in one leaf, so it is tested at most once; the order found is the
      // tree's, not sorted.
      if (crossing(triangles_[tree_->order[i]], line.point(), d, t)) ts.push_back(t);
    }
  }
  return ts;
}

std::vector<NearestPoint> TriangleIndex::nearest(const std::vector<Point>& points) const {
  std::vector<NearestPoint> out;
  out.reserve(points.size());
  if (!tree_) {
    for (const Point& p : points) out.push_back(nearest_brute_force(triangles_, p));
    return out;
  }
  // Nearer boxes first, and a box no nearer than the best so far is skipped
  // (a tie may still hold a triangle of lower index, so only farther ones).
  std::vector<std::pair<double, std::uint32_t>> stack;
  for (const Point& p : points) {
    Candidate best;
    // The root enters with distance 0, so it is always opened.
    stack.assign(1, {0.0, 0u});
    while (!stack.empty()) {
      const auto [d2, at] = stack.back();
      stack.pop_back();
      if (best.found && d2 > best.distance2) continue;
      const Node& node = tree_->nodes[at];
      if (node.count == 0) {
        const double dl = box_distance2(p, tree_->nodes[node.left].lo, tree_->nodes[node.left].hi);
        const double dr = box_distance2(p, tree_->nodes[node.right].lo, tree_->nodes[node.right].hi);
        // The nearer child goes on top of the stack.
        if (dl <= dr) {
          stack.emplace_back(dr, node.right);
          stack.emplace_back(dl, node.left);
        } else {
          stack.emplace_back(dl, node.left);
          stack.emplace_back(dr, node.right);
        }
        continue;
      }
      for (std::uint32_t i = node.first; i < node.first + node.count; ++i)
        best.offer(triangles_[tree_->order[i]], tree_->order[i], p);
    }
    out.push_back(best.result(triangles_));
  }
  return out;
}

// Each value is compared with the last one kept, not with its neighbour, so a chain of close
// values cannot collapse into one: 0, 0.6, 1.2 with precision 1 keeps 0 and 1.2. The relative
// floor covers rounding far from the line's point.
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
    // The entry stays empty, so results still match lines by position.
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
    // Measures from first to last crossing, gaps included: 1, 2, 5, 6 gives 5.
    out.push_back(ts.size() < 2 ? 0.0 : ts.back() - ts.front());
  }
  return out;
}

}  // namespace orvo_occ
