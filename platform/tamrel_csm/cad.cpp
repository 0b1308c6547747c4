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

}  // namespace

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

}  // namespace tamrel::csm
