#include "tamrel/csm/point_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "tamrel/csm/squared_distance.hpp"

namespace tamrel::csm {

using orvo::linalg::Vector3;

long double squared_distance(const Vector3& a, const Vector3& b) {
  const double d2 = (a - b).squaredNorm();
  if (std::isfinite(d2)) return d2;
  long double sum = 0.0L;
  for (int k = 0; k < 3; ++k) {
    const long double d = static_cast<long double>(a[k]) - static_cast<long double>(b[k]);
    sum += d * d;
  }
  return sum;
}

// Coordinates are kept at half scale: the difference of two halved finite
// doubles is always finite, while that of two full ones may overflow. Extents
// and cell counts are worked out in floating point and converted to integers
// only once they are bounded, so any finite cloud gives a valid grid.
PointGrid::PointGrid(const std::vector<Vector3>& points) : points_(points) { build(); }

PointGrid::PointGrid(std::vector<Vector3>&& points) : points_(std::move(points)) { build(); }

void PointGrid::build() {
  if (points_.empty()) return;
  Vector3 lo = points_.front(), hi = points_.front();
  for (const Vector3& p : points_) {
    lo = lo.cwiseMin(p);
    hi = hi.cwiseMax(p);
  }
  min_ = 0.5 * lo;
  const Vector3 extent = 0.5 * hi - min_;
  // A cell size that gives about one point per occupied cell over the axes
  // the cloud spans; flat and straight clouds get no empty layers. Taken
  // through logarithms, as the volume of a huge box overflows.
  const double n = static_cast<double>(points_.size());
  const double max_cells = 4.0 * n + 64.0;
  double log_volume = 0.0;
  int spanned = 0;
  for (int a = 0; a < 3; ++a) {
    if (extent[a] > 0.0) {
      log_volume += std::log(extent[a]);
      ++spanned;
    }
  }
  if (spanned == 0) {
    cell_size_ = 1.0;
  } else {
    cell_size_ = std::exp((log_volume - std::log(n)) / spanned);
    // No axis may need more cells than the bound, and the size stays a
    // positive number whatever the exponential rounded to.
    const double floor_size = std::max(extent.maxCoeff() / max_cells,
                                       std::numeric_limits<double>::denorm_min());
    if (!(cell_size_ >= floor_size)) cell_size_ = floor_size;
    if (!std::isfinite(cell_size_)) cell_size_ = extent.maxCoeff();
  }
  std::array<double, 3> dims{};
  for (;;) {
    double cells = 1.0;
    for (int a = 0; a < 3; ++a) {
      dims[a] = std::floor(extent[a] / cell_size_) + 1.0;
      cells *= dims[a];
    }
    if (cells <= max_cells) break;
    cell_size_ *= 1.5;
  }
  for (int a = 0; a < 3; ++a) dims_[a] = static_cast<long>(dims[a]);

  const std::size_t n_cells = static_cast<std::size_t>(dims_[0] * dims_[1] * dims_[2]);
  // Counting sort in place: entry c first counts the points of cell c, then
  // holds the end of its run; filling each run from its end, last point
  // first, leaves the start of every run and ascending ids inside it. No
  // second array of cell size is needed, and a table's grid is built on
  // every load.
  const auto cell_of_point = [this](const Vector3& p) {
    const auto c = cell_of(p);
    return cell_index(c[0], c[1], c[2]);
  };
  cell_start_.assign(n_cells + 1, 0);
  for (const Vector3& p : points_) ++cell_start_[cell_of_point(p)];
  for (std::size_t c = 1; c < n_cells; ++c) cell_start_[c] += cell_start_[c - 1];
  cell_start_[n_cells] = points_.size();
  ids_.resize(points_.size());
  for (std::size_t i = points_.size(); i-- > 0;) ids_[--cell_start_[cell_of_point(points_[i])]] = i;
}

std::array<long, 3> PointGrid::cell_of(const Vector3& p) const {
  std::array<long, 3> c{};
  for (int a = 0; a < 3; ++a) {
    double f = std::floor((0.5 * p[a] - min_[a]) / cell_size_);
    if (std::isnan(f)) f = 0.0;
    c[a] = static_cast<long>(std::clamp(f, 0.0, static_cast<double>(dims_[a] - 1)));
  }
  return c;
}

std::size_t PointGrid::cell_index(long i, long j, long k) const {
  return static_cast<std::size_t>((k * dims_[1] + j) * dims_[0] + i);
}

std::size_t PointGrid::nearest(const Vector3& p) const {
  const auto c = cell_of(p);
  std::size_t best = std::numeric_limits<std::size_t>::max();
  long double best_d2 = std::numeric_limits<long double>::infinity();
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
            const long double d2 = squared_distance(points_[id], p);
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
    const long double reach = 2.0L * static_cast<long double>(ring) * cell_size_;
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
  // The square of a huge radius overflows a double, but not a long double.
  const double r2 = radius * radius;
  const long double limit =
      std::isfinite(r2) ? static_cast<long double>(r2) : static_cast<long double>(radius) * radius;
  for (long k = lo[2]; k <= hi[2]; ++k)
    for (long j = lo[1]; j <= hi[1]; ++j)
      for (long i = lo[0]; i <= hi[0]; ++i) {
        const std::size_t cell = cell_index(i, j, k);
        for (std::size_t s = cell_start_[cell]; s < cell_start_[cell + 1]; ++s)
          if (squared_distance(points_[ids_[s]], p) <= limit) out.push_back(ids_[s]);
      }
  std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
}

}  // namespace tamrel::csm
