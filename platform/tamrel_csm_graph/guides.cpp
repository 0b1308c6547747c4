/*
 * Bends the extrusion direction of columns near a guide's edges towards that guide. Active guides
 * are first read from the graph and checked, which changes nothing. The turning then runs over one
 * list of column pointers, and the bases, weights, chosen guides and guide directions are arrays
 * that share its index. A grid of base points finds the strongest guide per column, each virtual
 * geometry is asked once for all the columns it won, and a last pass blends, checks against the
 * shells' normals and writes back. The weights must be complete for all guides before directions
 * are looked up.
 */
#include <algorithm>
#include <array>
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

// Projects p onto the line and clamps the parameter to the segment, so beyond an end the distance
// is to that end point. With a = (0,0,0), b = (2,0,0) and p = (5,4,0), t is 10/4 clamped to 1 and
// the result is 5. A segment without length takes t = 0, which avoids dividing by zero.
double distance_to_segment(const Vector3& p, const Vector3& a, const Vector3& b) {
  const Vector3 ab = b - a;
  const double length2 = ab.squaredNorm();
  const double t = length2 > 0.0 ? std::clamp((p - a).dot(ab) / length2, 0.0, 1.0) : 0.0;
  return (p - (a + t * ab)).norm();
}

/// Base points hashed into cubic cells of the guide's radius; each
/// segment visits only the cells around it, so the cost follows the points
/// near the edges, not all pairs.
class PointGrid {
public:
  // The cell size must be positive because every coordinate is divided by it. The cells store
  // indices into `points`, not the points themselves.
  PointGrid(const std::vector<Vector3>& points, double cell) : cell_(cell) {
    for (std::uint32_t c = 0; c < points.size(); ++c) cells_[key(cell_of(points[c]))].push_back(c);
  }

  /// Calls `visit(column)` for every column within `radius` of the segment
  /// ab and maybe a few more; a column may come more than once.
  template <typename Visit>
  void near(const Vector3& a, const Vector3& b, double radius, Visit&& visit) const {
    // Samples closer than a cell: every point within the radius of the
    // segment lies within reach cells of one of them.
    const auto steps = static_cast<std::size_t>(std::ceil((b - a).norm() / cell_));
    // Samples are at most one cell apart, so a point within the radius is at most radius plus half
    // a cell from one of them. With cell equal to radius that is 1.5 cells, so cell numbers differ
    // by at most 2, which is the reach computed here.
    const long reach = 1 + static_cast<long>(std::ceil(radius / cell_));
    std::array<long, 3> last{0, 0, 0};
    for (std::size_t k = 0; k <= steps; ++k) {
      const Vector3 q = steps == 0 ? a : Vector3(a + (b - a) * (double(k) / double(steps)));
      const auto c = cell_of(q);
      // Neighbouring samples in one cell would search the same block again. The test on k is
      // needed because `last` starts as cell (0,0,0), a real cell that the first sample may lie
      // in.
      if (k > 0 && c == last) continue;
      last = c;
      for (long i = -reach; i <= reach; ++i)
        for (long j = -reach; j <= reach; ++j)
          for (long l = -reach; l <= reach; ++l) {
            const auto it = cells_.find(key({c[0] + i, c[1] + j, c[2] + l}));
            if (it == cells_.end()) continue;
            for (const auto column : it->second) visit(column);
          }
    }
  }

private:
  std::array<long, 3> cell_of(const Vector3& p) const {
    // Rounding down rather than towards zero keeps the cells around the origin as wide as the
    // others.
    return {static_cast<long>(std::floor(p[0] / cell_)), static_cast<long>(std::floor(p[1] / cell_)),
            static_cast<long>(std::floor(p[2] / cell_))};
  }
  // Packs three cell numbers into 21 bits each, shifted by 2^20 so that negative ones fit: -1
  // becomes 1048575. Numbers outside -2^20 to 2^20 - 1 wrap round and may share a key, which only
  // brings extra candidates, since the caller measures the distance itself.
  static std::uint64_t key(const std::array<long, 3>& c) {
    const auto part = [](long v) { return static_cast<std::uint64_t>(v + (1l << 20)) & 0x1FFFFFull; };
    return part(c[0]) | part(c[1]) << 21 | part(c[2]) << 42;
  }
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
      // The first edge set and the first virtual geometry among the neighbours count; further ones
      // are ignored.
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
    // The negated comparisons also refuse NaN. A radius of zero passes and reaches only points
    // lying exactly on the edges.
    if (!(guide.radius >= 0.0) || !(guide.depth > 0.0) || !std::isfinite(guide.radius) || !std::isfinite(guide.depth))
      ORVO_RUNTIME_ERROR(p + " has a negative radius or a depth that is not positive.");
    // A direction given beside a virtual geometry is not used, so it stays zero in the result.
    if (guide.virtual_geometry == null_vertex) guide.direction = direction.normalized();
    guide.curvature_correction = entity->use_curvature_correction();
    out.push_back(guide);
  }
  return out;
}

void apply_guides(const ModelGraph& g, const std::vector<Guide>& guides, std::vector<Column>& columns,
                  std::vector<Column>& midsides, const std::vector<char>& midside_stands) {
  if (guides.empty()) return;
  // The columns that carry solids: the corner ones with heights, then the
  // standing mid-side ones.
  std::vector<Column*> turned;
  for (auto& column : columns)
    if (!column.heights.empty()) turned.push_back(&column);
  // Entries below this index are corner columns, the rest mid-side ones; the height correction at
  // the end relies on it.
  const std::size_t corners = turned.size();
  for (std::size_t i = 0; i < midsides.size(); ++i)
    if (midside_stands[i]) turned.push_back(&midsides[i]);
  std::vector<Vector3> bases;
  bases.reserve(turned.size());
  for (const Column* column : turned) bases.push_back(column->base);

  // Per column the strongest guide and its weight.
  std::vector<double> weight(turned.size(), 0.0);
  // -1 marks a column no guide reaches, which keeps its direction.
  std::vector<int> chosen(turned.size(), -1);
  for (std::size_t k = 0; k < guides.size(); ++k) {
    const auto segments = edge_set::edges(g, guides[k].edge_set, false);
    if (segments.empty()) continue;
    double longest = 0.0;
    for (const auto& [a, b] : segments)
      longest = std::max(longest, (g[b].get_raw<Node>()->coordinates() - g[a].get_raw<Node>()->coordinates()).norm());
    // A radius of zero still needs cells: points on the edges have weight 1.
    const double radius = guides[k].radius;
    const PointGrid grid(bases, radius > 0.0 ? radius : std::max(longest, 1e-9));
    std::unordered_map<std::uint32_t, double> nearest;
    for (const auto& [a, b] : segments) {
      const Vector3 pa = g[a].get_raw<Node>()->coordinates(), pb = g[b].get_raw<Node>()->coordinates();
      grid.near(pa, pb, radius, [&](std::uint32_t c) {
        const double r = distance_to_segment(bases[c], pa, pb);
        // A column can be met from several segments and samples, so the smallest distance to the
        // whole edge set is kept.
        const auto [it, fresh] = nearest.emplace(c, r);
        if (!fresh) it->second = std::min(it->second, r);
      });
    }
    for (const auto& [c, r] : nearest) {
      // The test on r lets a point on the edge through even when the radius is zero.
      if (r > 0.0 && !(r < radius)) continue;
      // With radius 10, depth 2 and r = 7.5 the weight is 0.25^(1/2) = 0.5; depth 1 would give
      // 0.25. The branch for r = 0 also avoids 0/0 at radius zero.
      const double w = r == 0.0 ? 1.0 : std::pow(1.0 - r / radius, 1.0 / guides[k].depth);
      // The strict comparison keeps the earlier guide on a tie.
      if (w > weight[c]) {
        weight[c] = w;
        chosen[c] = static_cast<int>(k);
      }
    }
  }
  // The guide directions; a virtual geometry answers for all its columns at once.
  std::vector<Vector3> guide_direction(turned.size(), Vector3::Zero());
  for (std::size_t k = 0; k < guides.size(); ++k) {
    std::vector<std::uint32_t> mine;
    for (std::uint32_t c = 0; c < turned.size(); ++c)
      if (chosen[c] == static_cast<int>(k)) mine.push_back(c);
    if (mine.empty()) continue;
    if (guides[k].virtual_geometry == null_vertex) {
      for (const auto c : mine) guide_direction[c] = guides[k].direction;
      continue;
    }
    std::vector<Vector3> at;
    for (const auto c : mine) at.push_back(bases[c]);
    const auto nearest = cad_interface::nearest(g, guides[k].virtual_geometry, at);
    for (std::size_t i = 0; i < mine.size(); ++i) {
      const Vector3& d = turned[mine[i]]->direction;
      const Vector3& m = nearest[i].normal;
      // Example: d = (0,0,1) and m = (0,0.6,0.8) leave (0,-0.48,0.36), normalised (0,-0.8,0.6).
      // The sign of m does not matter, as it enters twice.
      const Vector3 in_surface = d - d.dot(m) * m;
      // A surface square to d offers no direction in it: d stays.
      guide_direction[mine[i]] = in_surface.norm() > 1e-12 ? Vector3(in_surface.normalized()) : d;
    }
  }
  for (std::size_t c = 0; c < turned.size(); ++c) {
    if (chosen[c] < 0) continue;
    Column& column = *turned[c];
    const Guide& guide = guides[static_cast<std::size_t>(chosen[c])];
    const double w = weight[c];
    Vector3 gd = guide_direction[c];
    // A guide direction stands for a line, so it is flipped to the column's side; otherwise the
    // blend could shrink to nothing or reverse the extrusion.
    if (gd.dot(column.direction) < 0.0) gd = -gd;
    Vector3 d = (1.0 - w) * column.direction + w * gd;
    d = d.norm() > 0.0 ? Vector3(d.normalized()) : column.direction;
    double mean = 0.0;
    for (const auto& n : column.normals) {
      const double c_s = d.dot(n);
      if (!(c_s > steepest))
        ORVO_RUNTIME_ERROR("active_extrusion_set: Extrusion guide " + guide.id + " turns the extrusion at node " +
                           node_label(g, column.node) + " into the plane of its shells.");
      mean += c_s;
    }
    // Stored only after every shell normal has passed the angle check.
    column.direction = d;
    // Mid-side heights are the corrected corner heights' means, set later.
    if (c < corners && guide.curvature_correction && !column.normals.empty()) {
      mean /= static_cast<double>(column.normals.size());
      // A column leaning away from the normals must be longer to keep the layer's thickness: a
      // mean cosine of 0.5 turns a height of 1 into 2.
      for (double& h : column.heights) h /= mean;
    }
  }
}

}  // namespace tamrel::csm::solid_model::settings
