#include "tamrel/csm/cad.hpp"

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <string>

#include "orvo_utils/src/assertion.hpp"

namespace tamrel::csm {

namespace {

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

void CADGeometry::document(orvo_occ::CadDocument v) {
  document_ = std::move(v);
  status_changed(true);
}

void CADGeometry::update() {
  if (!external_file_path_.empty()) {
    const std::string path = external_file_path_.string();
    orvo_occ::CadDocument fresh;
    try {
      fresh = orvo_occ::CadDocument::read_file(path);
    } catch (const std::exception& e) {
      throw orvo::runtime_error("CAD Geometry " + id() + ": cannot read CAD document " + path + ": " + e.what());
    }
    if (scale_factor_ != 1.0) fresh.scale(scale_factor_);
    document_ = std::move(fresh);
    status_changed(true);
  }
  document_.index();
}

orvo_occ::GlobalProperties CADGeometry::properties(int type, int index, const std::string& label) const {
  try {
    return document_.properties(type, index, label);
  } catch (const orvo_occ::document_error& e) {
    throw orvo::runtime_error("CAD Geometry " + id() + ": " + e.what());
  }
}

void CADGeometry::build_virtual_occ_shape(bool whole, const orvo_occ::NameSet& names,
                                          const orvo_occ::IndexMap& indices,
                                          orvo_occ::OCCCADInterface& interface) const {
  std::vector<int> faces;
  try {
    if (whole) {
      for (const auto& [index, face] : document_.shapes(orvo_occ::FACE)) faces.push_back(index);
    } else {
      for (const auto& name : names)
        for (const int f : document_.faces_below_compound(name)) faces.push_back(f);
      for (const auto& [type, list] : indices)
        for (const int index : list)
          for (const int f : document_.faces_below(type, index)) faces.push_back(f);
    }
  } catch (const orvo_occ::document_error& e) {
    throw orvo::runtime_error("CAD Geometry " + id() + ": " + e.what());
  }
  // A face chosen twice (itself and through its shell) is taken once, in face order.
  std::sort(faces.begin(), faces.end());
  faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
  std::vector<CADTriangle> triangles;
  const auto& all = document_.shapes(orvo_occ::FACE);
  for (const int f : faces) {
    const auto& t = all.at(f).triangles;
    triangles.insert(triangles.end(), t.begin(), t.end());
  }
  interface.receive(whole, names, indices, std::move(triangles));
}

namespace cad {
int shape_type(entity_base::id_type id) {
  switch (id) {
    case entity_base::CAD_COMPOUND: return orvo_occ::COMPOUND;
    case entity_base::CAD_SOLID: return orvo_occ::SOLID;
    case entity_base::CAD_SHELL: return orvo_occ::SHELL;
    case entity_base::CAD_FACE: return orvo_occ::FACE;
    case entity_base::CAD_WIRE: return orvo_occ::WIRE;
    case entity_base::CAD_EDGE: return orvo_occ::EDGE;
    case entity_base::CAD_VERTEX: return orvo_occ::VERTEX;
    default: break;
  }
  throw orvo::runtime_error("cad::shape_type: type " + std::to_string(static_cast<int>(id)) +
                            " is not a CAD component.");
}
}  // namespace cad

}  // namespace tamrel::csm
