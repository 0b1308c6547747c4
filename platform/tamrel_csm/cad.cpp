#include "tamrel/csm/cad.hpp"

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>

namespace tamrel::csm {

namespace {

/// Parameter of the line's crossing of the triangle (in units of the unit
/// direction), or false when it misses or runs parallel.
bool crossing(const CADTriangle& tri, const orvo::linalg::Vector3& p, const orvo::linalg::Vector3& d,
              double& t) {
  const orvo::linalg::Vector3 e1 = tri[1] - tri[0];
  const orvo::linalg::Vector3 e2 = tri[2] - tri[0];
  const orvo::linalg::Vector3 h = d.cross(e2);
  const double a = e1.dot(h);
  const double scale = e1.norm() * e2.norm();
  if (std::abs(a) <= 1e-12 * scale) return false;
  const orvo::linalg::Vector3 s = p - tri[0];
  const double u = s.dot(h) / a;
  if (u < 0.0 || u > 1.0) return false;
  const orvo::linalg::Vector3 q = s.cross(e1);
  const double v = d.dot(q) / a;
  if (v < 0.0 || u + v > 1.0) return false;
  t = e2.dot(q) / a;
  return true;
}

/// Distance from p to the closed triangle (closest-point regions of the
/// corners, edges and face).
double triangle_distance(const CADTriangle& tri, const orvo::linalg::Vector3& p) {
  using orvo::linalg::Vector3;
  const Vector3& a = tri[0];
  const Vector3& b = tri[1];
  const Vector3& c = tri[2];
  const Vector3 ab = b - a, ac = c - a, ap = p - a;
  const double d1 = ab.dot(ap), d2 = ac.dot(ap);
  if (d1 <= 0.0 && d2 <= 0.0) return ap.norm();
  const Vector3 bp = p - b;
  const double d3 = ab.dot(bp), d4 = ac.dot(bp);
  if (d3 >= 0.0 && d4 <= d3) return bp.norm();
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) return (p - (a + d1 / (d1 - d3) * ab)).norm();
  const Vector3 cp = p - c;
  const double d5 = ab.dot(cp), d6 = ac.dot(cp);
  if (d6 >= 0.0 && d5 <= d6) return cp.norm();
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) return (p - (a + d2 / (d2 - d6) * ac)).norm();
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0.0 && (d4 - d3) >= 0.0 && (d5 - d6) >= 0.0)
    return (p - (b + (d4 - d3) / ((d4 - d3) + (d5 - d6)) * (c - b))).norm();
  const double denom = 1.0 / (va + vb + vc);
  return (p - (a + ab * (vb * denom) + ac * (vc * denom))).norm();
}

/// Unit normal of the triangle, or false for a degenerate one.
bool unit_normal(const CADTriangle& tri, orvo::linalg::Vector3& n) {
  n = (tri[1] - tri[0]).cross(tri[2] - tri[0]);
  const double length = n.norm();
  if (!(length > 0.0)) return false;
  n /= length;
  return true;
}

}  // namespace

std::vector<bool> evaluate_coverage(const std::vector<CADTriangle>& triangles,
                                    const std::vector<orvo::linalg::Vector3>& points, double in_plane,
                                    double neg, double pos, const orvo::linalg::Vector3& normal) {
  using orvo::linalg::Vector3;
  std::vector<bool> covered(points.size(), false);
  const double normal_length = normal.norm();
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Vector3& x = points[i];
    if (normal_length > 0.0) {
      const Vector3 d = normal / normal_length;
      for (const auto& tri : triangles) {
        Vector3 n;
        if (!unit_normal(tri, n)) continue;
        const double along = d.dot(n);
        if (along == 0.0) continue;
        const double dist = (x - tri[0]).dot(n) / along;
        if (!(-neg <= dist && dist <= pos)) continue;
        if (triangle_distance(tri, x - dist * d) <= in_plane) {
          covered[i] = true;
          break;
        }
      }
      continue;
    }
    const CADTriangle* nearest = nullptr;
    double best = 0.0;
    for (const auto& tri : triangles) {
      Vector3 n;
      if (!unit_normal(tri, n)) continue;
      const double dist = triangle_distance(tri, x);
      if (nearest == nullptr || dist < best) {
        nearest = &tri;
        best = dist;
      }
    }
    if (nearest == nullptr) continue;
    Vector3 n;
    unit_normal(*nearest, n);
    const double dist = (x - (*nearest)[0]).dot(n);
    covered[i] = -neg <= dist && dist <= pos && triangle_distance(*nearest, x - dist * n) <= in_plane;
  }
  return covered;
}

std::vector<double> thickness_sampling(const std::vector<CADTriangle>& triangles,
                                       const std::vector<orvo::straight3D>& lines) {
  std::vector<double> out;
  out.reserve(lines.size());
  for (const auto& line : lines) {
    const double length = line.direction().norm();
    if (!(length > 0.0)) {
      out.push_back(0.0);
      continue;
    }
    const orvo::linalg::Vector3 d = line.direction() / length;
    double lo = 0.0, hi = 0.0;
    std::size_t hits = 0;
    for (const auto& tri : triangles) {
      double t = 0.0;
      if (!crossing(tri, line.point(), d, t)) continue;
      lo = hits == 0 ? t : std::min(lo, t);
      hi = hits == 0 ? t : std::max(hi, t);
      ++hits;
    }
    out.push_back(hits < 2 ? 0.0 : hi - lo);
  }
  return out;
}

std::vector<std::vector<orvo::linalg::Vector3>> intersect(const std::vector<CADTriangle>& triangles,
                                                          const std::vector<orvo::straight3D>& lines) {
  std::vector<std::vector<orvo::linalg::Vector3>> out(lines.size());
  std::vector<double> ts;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& line = lines[i];
    const double length = line.direction().norm();
    if (!(length > 0.0)) continue;
    const orvo::linalg::Vector3 d = line.direction() / length;
    ts.clear();
    for (const auto& tri : triangles) {
      double t = 0.0;
      if (crossing(tri, line.point(), d, t)) ts.push_back(t);
    }
    std::sort(ts.begin(), ts.end());
    for (std::size_t k = 0; k < ts.size(); ++k) {
      // Neighbouring triangles both report a crossing on their common edge.
      if (k > 0 && ts[k] - ts[k - 1] <= 1e-12 * std::max(1.0, std::abs(ts[k]))) continue;
      out[i].push_back(line.point() + ts[k] * d);
    }
  }
  return out;
}

}  // namespace tamrel::csm
