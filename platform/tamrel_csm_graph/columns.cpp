/*
 * Averages directions, meets lines with a geometry and picks among the resulting heights, all
 * without changing the graph. The column overload of crossings only gathers lines for the line
 * overload, which makes the query. Results are measured from each line's own point, so they
 * compare directly with a column's heights.
 */
#include "columns.hpp"

#include <cmath>

#include "tamrel/csm/cad.hpp"
#include "tamrel/src/csm/cad_interface.hpp"

namespace tamrel::csm::solid_model::columns {

bool unit_mean(const std::vector<Vector3>& vectors, Vector3& out) {
  Vector3 sum = Vector3::Zero();
  for (const auto& v : vectors) sum += v;
  const double norm = sum.norm();
  // Relative to the count, so that many nearly cancelling normals still fail.
  if (vectors.empty() || !(norm > 1e-6 * static_cast<double>(vectors.size()))) return false;
  // Written only on success: opposite normals sum to 0, fail the test and leave out as it was.
  out = sum / norm;
  return true;
}

std::vector<std::vector<double>> crossings(const ModelGraph& g, std::uint64_t geometry,
                                           const std::vector<orvo::straight3D>& lines) {
  const auto points = cad_interface::intersect(g, geometry, lines);
  std::vector<std::vector<double>> out(lines.size());
  // Hits keep the query's order, unsorted; one behind the line's point counts negative.
  for (std::size_t i = 0; i < lines.size(); ++i)
    for (const auto& p : points[i]) out[i].push_back((p - lines[i].point()).dot(lines[i].direction()));
  return out;
}

std::vector<std::vector<double>> crossings(const ModelGraph& g, std::uint64_t geometry,
                                           const std::vector<Column>& columns,
                                           const std::vector<std::uint32_t>& which) {
  std::vector<orvo::straight3D> lines;
  lines.reserve(which.size());
  // Result i therefore belongs to columns[which[i]], not columns[i].
  for (const auto c : which) lines.push_back(columns[c].line());
  return crossings(g, geometry, lines);
}

double nearest_height(const std::vector<double>& heights, double target) {
  double best = heights.front();
  // Strict comparison keeps the earlier entry on a tie: {1, 3} with target 2 gives 1.
  for (const double h : heights)
    if (std::abs(h - target) < std::abs(best - target)) best = h;
  return best;
}

bool has_surface(const ModelGraph& g, std::uint64_t geometry) {
  const auto type = g[geometry].type();
  if (type == entity_base::CAD_GEOMETRY) return g[geometry].get_raw<CADGeometry>()->document().count(orvo_occ::FACE) > 0;
  if (type == entity_base::VIRTUAL_GEOMETRY) return g[geometry].get_raw<VirtualGeometry>()->face_count() > 0;
  return false;
}

}  // namespace tamrel::csm::solid_model::columns
