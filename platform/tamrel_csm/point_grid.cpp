#include "tamrel/csm/point_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tamrel::csm {

using orvo::linalg::Vector3;

PointGrid::PointGrid(const std::vector<Vector3>& points) : points_(points) {
  if (points_.empty()) return;
  Vector3 lo = points_.front(), hi = points_.front();
  for (const Vector3& p : points_) {
    lo = lo.cwiseMin(p);
    hi = hi.cwiseMax(p);
  }
  min_ = lo;
  const Vector3 extent = hi - lo;
  // A cell size that gives about one point per occupied cell over the axes
  // the cloud spans; flat and straight clouds get no empty layers.
  double volume = 1.0;
  int spanned = 0;
  for (int a = 0; a < 3; ++a) {
    if (extent[a] > 0.0) {
      volume *= extent[a];
      ++spanned;
    }
  }
  const double n = static_cast<double>(points_.size());
  cell_size_ = spanned == 0 ? 1.0 : std::pow(volume / n, 1.0 / spanned);
  for (;;) {
    double cells = 1.0;
    for (int a = 0; a < 3; ++a) {
      dims_[a] = static_cast<long>(std::floor(extent[a] / cell_size_)) + 1;
      cells *= static_cast<double>(dims_[a]);
    }
    if (cells <= 4.0 * n + 64.0) break;
    cell_size_ *= 1.5;
  }

  const std::size_t n_cells = static_cast<std::size_t>(dims_[0] * dims_[1] * dims_[2]);
  std::vector<std::size_t> cell_of_point(points_.size());
  cell_start_.assign(n_cells + 1, 0);
  for (std::size_t i = 0; i < points_.size(); ++i) {
    const auto c = cell_of(points_[i]);
    cell_of_point[i] = cell_index(c[0], c[1], c[2]);
    ++cell_start_[cell_of_point[i] + 1];
  }
  for (std::size_t c = 0; c < n_cells; ++c) cell_start_[c + 1] += cell_start_[c];
  ids_.resize(points_.size());
  std::vector<std::size_t> fill(cell_start_.begin(), cell_start_.end() - 1);
  for (std::size_t i = 0; i < points_.size(); ++i) ids_[fill[cell_of_point[i]]++] = i;
}

std::array<long, 3> PointGrid::cell_of(const Vector3& p) const {
  std::array<long, 3> c{};
  for (int a = 0; a < 3; ++a) {
    double f = std::floor((p[a] - min_[a]) / cell_size_);
    if (std::isnan(f)) f = 0.0;
    c[a] = std::clamp(static_cast<long>(std::clamp(f, -1.0, 1e15)), 0L, dims_[a] - 1);
  }
  return c;
}

std::size_t PointGrid::cell_index(long i, long j, long k) const {
  return static_cast<std::size_t>((k * dims_[1] + j) * dims_[0] + i);
}

std::size_t PointGrid::nearest(const Vector3& p) const {
  const auto c = cell_of(p);
  std::size_t best = std::numeric_limits<std::size_t>::max();
  double best_d2 = std::numeric_limits<double>::infinity();
  const long max_ring = std::max({dims_[0], dims_[1], dims_[2]});
  for (long ring = 0; ring <= max_ring; ++ring) {
    for (long k = c[2] - ring; k <= c[2] + ring; ++k) {
      if (k < 0 || k >= dims_[2]) continue;
      for (long j = c[1] - ring; j <= c[1] + ring; ++j) {
        if (j < 0 || j >= dims_[1]) continue;
        for (long i = c[0] - ring; i <= c[0] + ring; ++i) {
          if (i < 0 || i >= dims_[0]) continue;
          const long cheb = std::max({std::labs(i - c[0]), std::labs(j - c[1]), std::labs(k - c[2])});
          if (cheb != ring) continue;
          const std::size_t cell = cell_index(i, j, k);
          for (std::size_t s = cell_start_[cell]; s < cell_start_[cell + 1]; ++s) {
            const std::size_t id = ids_[s];
            const double d2 = (points_[id] - p).squaredNorm();
            if (d2 < best_d2 || (d2 == best_d2 && id < best)) {
              best_d2 = d2;
              best = id;
            }
          }
        }
      }
    }
    // Points of later rings are at least ring * cell size away; a point at
    // exactly that distance may still win a tie by its lower position.
    const double reach = static_cast<double>(ring) * cell_size_;
    if (best_d2 < reach * reach) break;
  }
  return best;
}

void PointGrid::within(const Vector3& p, double radius, std::vector<std::size_t>& out) const {
  if (points_.empty() || !(radius >= 0.0)) return;
  const std::size_t first = out.size();
  const Vector3 r = Vector3::Constant(radius);
  const auto lo = cell_of(p - r);
  const auto hi = cell_of(p + r);
  const double r2 = radius * radius;
  for (long k = lo[2]; k <= hi[2]; ++k)
    for (long j = lo[1]; j <= hi[1]; ++j)
      for (long i = lo[0]; i <= hi[0]; ++i) {
        const std::size_t cell = cell_index(i, j, k);
        for (std::size_t s = cell_start_[cell]; s < cell_start_[cell + 1]; ++s)
          if ((points_[ids_[s]] - p).squaredNorm() <= r2) out.push_back(ids_[s]);
      }
  std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
}

}  // namespace tamrel::csm
