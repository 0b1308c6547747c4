#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include "extrusion_settings.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/cad.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/src/csm/cad_interface.hpp"
#include "tamrel/src/csm/edge_set.hpp"
#include "tamrel/src/csm/solid_model/solid_model_entities.hpp"

namespace tamrel::csm::solid_model::settings {

namespace {

/// A shell may lean against the extrusion by at most 85 degrees.
const double steepest = std::cos(85.0 * std::numbers::pi / 180.0);

std::string node_label(const ModelGraph& g, std::uint64_t node) {
  return std::to_string(g[node].get_raw<Node>()->label());
}

double distance_to_segment(const Vector3& p, const Vector3& a, const Vector3& b) {
  const Vector3 ab = b - a;
  const double length2 = ab.squaredNorm();
  const double t = length2 > 0.0 ? std::clamp((p - a).dot(ab) / length2, 0.0, 1.0) : 0.0;
  return (p - (a + t * ab)).norm();
}

/// Segments hashed into cubic cells of the guide's radius, so that a point
/// meets only the segments of the cells around it.
class SegmentGrid {
public:
  SegmentGrid(std::vector<std::pair<Vector3, Vector3>> segments, double radius)
      : segments_(std::move(segments)), radius_(radius) {
    double longest = 0.0;
    for (const auto& [a, b] : segments_) longest = std::max(longest, (b - a).norm());
    // A radius of zero still needs cells: points on the edges have weight 1.
    cell_ = radius_ > 0.0 ? radius_ : std::max(longest, 1e-12);
    for (std::uint32_t s = 0; s < segments_.size(); ++s) {
      const auto& [a, b] = segments_[s];
      // Samples closer than half a cell, so every point of the segment is
      // in a sampled cell or a neighbour of one.
      const auto steps = static_cast<std::size_t>(std::ceil(2.0 * (b - a).norm() / cell_));
      long last[3] = {0, 0, 0};
      bool first = true;
      for (std::size_t k = 0; k <= steps; ++k) {
        const Vector3 q = steps == 0 ? a : Vector3(a + (b - a) * (double(k) / double(steps)));
        long c[3];
        cell_of(q, c);
        if (!first && c[0] == last[0] && c[1] == last[1] && c[2] == last[2]) continue;
        auto& list = cells_[key(c)];
        if (list.empty() || list.back() != s) list.push_back(s);
        std::copy(c, c + 3, last);
        first = false;
      }
    }
  }

  /// Distance to the nearest segment when below the radius (or zero), else -1.
  double distance(const Vector3& p) const {
    long c[3];
    cell_of(p, c);
    const long reach = 1 + static_cast<long>(std::ceil(radius_ / cell_));
    double best = -1.0;
    for (long i = -reach; i <= reach; ++i)
      for (long j = -reach; j <= reach; ++j)
        for (long k = -reach; k <= reach; ++k) {
          const long at[3] = {c[0] + i, c[1] + j, c[2] + k};
          const auto it = cells_.find(key(at));
          if (it == cells_.end()) continue;
          for (const auto s : it->second) {
            const double r = distance_to_segment(p, segments_[s].first, segments_[s].second);
            if (best < 0.0 || r < best) best = r;
          }
        }
    if (best < 0.0 || (best >= radius_ && best > 0.0)) return -1.0;
    return best;
  }

private:
  void cell_of(const Vector3& p, long c[3]) const {
    for (int k = 0; k < 3; ++k) c[k] = static_cast<long>(std::floor(p[k] / cell_));
  }
  static std::uint64_t key(const long c[3]) {
    const auto part = [](long v) { return static_cast<std::uint64_t>(v + (1l << 20)) & 0x1FFFFFull; };
    return part(c[0]) | part(c[1]) << 21 | part(c[2]) << 42;
  }
  std::vector<std::pair<Vector3, Vector3>> segments_;
  double radius_;
  double cell_;
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells_;
};

}  // namespace

std::vector<Guide> read_guides(const ModelGraph& g, std::uint64_t sm_vd) {
  std::vector<Guide> out;
  for (auto [it, end] = adjacent_vertices(sm_vd, g); it != end; ++it) {
    if (g[*it].type() != entity_base::EXTRUSION_GUIDE) continue;
    const auto* entity = g[*it].get_raw<ExtrusionGuide>();
    if (!entity->active()) continue;
    Guide guide;
    guide.id = entity->id();
    const std::string p = "active_extrusion_set: Extrusion guide " + guide.id;
    for (auto [n, n_end] = adjacent_vertices(*it, g); n != n_end; ++n) {
      const auto type = g[*n].type();
      if (type == entity_base::EDGE_SET && guide.edge_set == null_vertex) guide.edge_set = *n;
      if (type == entity_base::VIRTUAL_GEOMETRY && guide.virtual_geometry == null_vertex) guide.virtual_geometry = *n;
    }
    if (guide.edge_set == null_vertex) ORVO_RUNTIME_ERROR(p + " has no edge set.");
    const Vector3 direction = entity->direction();
    if (guide.virtual_geometry == null_vertex && !(direction.norm() > 0.0))
      ORVO_RUNTIME_ERROR(p + " has no virtual geometry and no direction.");
    if (guide.virtual_geometry != null_vertex && !columns::has_surface(g, guide.virtual_geometry))
      ORVO_RUNTIME_ERROR(p + ": virtual geometry " + g[guide.virtual_geometry].get_raw<VirtualGeometry>()->id() +
                         " has no surface.");
    guide.radius = entity->radius();
    guide.depth = entity->depth();
    if (!(guide.radius >= 0.0) || !(guide.depth > 0.0) || !std::isfinite(guide.radius) || !std::isfinite(guide.depth))
      ORVO_RUNTIME_ERROR(p + " has a negative radius or a depth that is not positive.");
    if (guide.virtual_geometry == null_vertex) guide.direction = direction.normalized();
    guide.curvature_correction = entity->use_curvature_correction();
    out.push_back(guide);
  }
  return out;
}

void apply_guides(const ModelGraph& g, const std::vector<Guide>& guides, std::vector<Column>& columns) {
  if (guides.empty()) return;
  // Per column the strongest guide and its weight.
  std::vector<double> weight(columns.size(), 0.0);
  std::vector<int> chosen(columns.size(), -1);
  for (std::size_t k = 0; k < guides.size(); ++k) {
    std::vector<std::pair<Vector3, Vector3>> segments;
    for (const auto& [a, b] : edge_set::edges(g, guides[k].edge_set, false))
      segments.emplace_back(g[a].get_raw<Node>()->coordinates(), g[b].get_raw<Node>()->coordinates());
    if (segments.empty()) continue;
    const SegmentGrid grid(std::move(segments), guides[k].radius);
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (columns[c].heights.empty()) continue;
      const double r = grid.distance(columns[c].base);
      if (r < 0.0) continue;
      const double w = r == 0.0 ? 1.0 : std::pow(1.0 - r / guides[k].radius, 1.0 / guides[k].depth);
      if (w > weight[c]) {
        weight[c] = w;
        chosen[c] = static_cast<int>(k);
      }
    }
  }
  // The guide directions; a virtual geometry answers for all its columns at once.
  std::vector<Vector3> guide_direction(columns.size(), Vector3::Zero());
  for (std::size_t k = 0; k < guides.size(); ++k) {
    std::vector<std::uint32_t> mine;
    for (std::uint32_t c = 0; c < columns.size(); ++c)
      if (chosen[c] == static_cast<int>(k)) mine.push_back(c);
    if (mine.empty()) continue;
    if (guides[k].virtual_geometry == null_vertex) {
      for (const auto c : mine) guide_direction[c] = guides[k].direction;
      continue;
    }
    std::vector<Vector3> bases;
    for (const auto c : mine) bases.push_back(columns[c].base);
    const auto nearest = cad_interface::nearest(g, guides[k].virtual_geometry, bases);
    for (std::size_t i = 0; i < mine.size(); ++i) {
      const Vector3& d = columns[mine[i]].direction;
      const Vector3& m = nearest[i].normal;
      const Vector3 in_surface = d - d.dot(m) * m;
      // A surface square to d offers no direction in it: d stays.
      guide_direction[mine[i]] = in_surface.norm() > 1e-12 ? Vector3(in_surface.normalized()) : d;
    }
  }
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (chosen[c] < 0) continue;
    Column& column = columns[c];
    const Guide& guide = guides[static_cast<std::size_t>(chosen[c])];
    const double w = weight[c];
    Vector3 gd = guide_direction[c];
    if (gd.dot(column.direction) < 0.0) gd = -gd;
    Vector3 turned = (1.0 - w) * column.direction + w * gd;
    turned = turned.norm() > 0.0 ? Vector3(turned.normalized()) : column.direction;
    double mean = 0.0;
    for (const auto& n : column.normals) {
      const double c_s = turned.dot(n);
      if (!(c_s > steepest))
        ORVO_RUNTIME_ERROR("active_extrusion_set: Extrusion guide " + guide.id + " turns the extrusion at node " +
                           node_label(g, column.node) + " into the plane of its shells.");
      mean += c_s;
    }
    column.direction = turned;
    if (guide.curvature_correction && !column.normals.empty()) {
      mean /= static_cast<double>(column.normals.size());
      for (double& h : column.heights) h /= mean;
    }
  }
}

}  // namespace tamrel::csm::solid_model::settings
