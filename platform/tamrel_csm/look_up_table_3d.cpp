#include <algorithm>
#include <cmath>
#include <string>
#include <limits>
#include <utility>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/look_up_table.hpp"

namespace tamrel::csm {

void LookUpTable3D::check_finite(const std::vector<Vector3>& values) {
  for (std::size_t i = 0; i < values.size(); ++i)
    if (!values[i].allFinite())
      ORVO_RUNTIME_ERROR("LookUpTable3D: point " + std::to_string(i) +
                         " has a coordinate that is not finite.");
}

void LookUpTable3D::set_coordinates(const std::vector<Vector3>& values) {
  check_finite(values);
  place(PointGrid(values));
}

void LookUpTable3D::set_coordinates(std::vector<Vector3>&& values) {
  check_finite(values);
  place(PointGrid(std::move(values)));
}

void LookUpTable3D::place(PointGrid&& grid) {
  const std::vector<Vector3>& points = grid.points();
  double diagonal = 0.0;
  if (!points.empty()) {
    Vector3 lo = points.front(), hi = points.front();
    for (const Vector3& p : points) {
      lo = lo.cwiseMin(p);
      hi = hi.cwiseMax(p);
    }
    diagonal = (hi - lo).norm();
    // Far-apart points overflow the squares; the half-scale box does not.
    if (!std::isfinite(diagonal)) diagonal = 2.0 * (0.5 * hi - 0.5 * lo).stableNorm();
  }
  n_points_ = points.size();
  grid_ = std::move(grid);
  diagonal_ = diagonal;
  point_spacing_ = 0.0;  // a spacing belongs to the points it was measured on
  status_changed(true);
}

namespace {

/// The radius that reaches every point from anywhere in their box.
double whole_box_radius(double diagonal) {
  // Coincident points span no box; every query then reaches all of them.
  return diagonal > 0.0 ? diagonal : std::numeric_limits<double>::infinity();
}

}  // namespace

double LookUpTable3D::effective_search_radius() const {
  if (!use_default_search_radius_) return search_radius_;
  const double whole = whole_box_radius(diagonal_);
  const double local = default_radius_factor * point_spacing_;
  // Searching the whole box makes a query cost the whole table, and a
  // table read at each of its own points quadratic.
  return local > 0.0 && local < whole ? local : whole;
}

void LookUpTable3D::update() {
  check_columns("LookUpTable3D::update");
  if (!use_default_search_radius_ && !(search_radius_ > 0.0))
    ORVO_RUNTIME_ERROR("LookUpTable3D::update: LookUpTable " + id() +
                       " has a search radius that is not positive.");
  lookuptable_uptodate(true);
}

bool LookUpTable3D::weights(const Vector3& point,
                            std::vector<std::pair<std::size_t, double>>& out) const {
  out.clear();
  if (grid_.empty()) return false;
  std::vector<std::size_t> in_range;
  double radius = effective_search_radius();
  grid_.within(point, radius, in_range);
  for (const std::size_t i : in_range) {
    if ((grid_.points()[i] - point).squaredNorm() == 0.0) {
      out.assign(1, {i, 1.0});
      return true;
    }
  }
  const std::size_t needed = std::max<std::uint32_t>(num_min_neighbors_, 1);
  if (use_default_search_radius_ && needed <= n_points_) {
    // A default radius shorter than the box must not lose a value that the
    // box would give: widen it until enough points are in range.
    const double whole = whole_box_radius(diagonal_);
    while (in_range.size() < needed && radius < whole) {
      radius = std::min(2.0 * radius, whole);
      in_range.clear();
      grid_.within(point, radius, in_range);
    }
  }
  if (in_range.size() < needed) return false;
  double sum = 0.0;
  for (const std::size_t i : in_range) {
    const double w = 1.0 / (grid_.points()[i] - point).squaredNorm();
    out.emplace_back(i, w);
    sum += w;
  }
  if (!(sum > 0.0) || !std::isfinite(sum)) {
    // The squared distances left the double range (far points give
    // weights of zero, near ones infinite ones): the same weights relative
    // to the nearest point, from distances taken without overflow.
    double nearest = std::numeric_limits<double>::infinity();
    for (auto& entry : out) {
      entry.second = (0.5 * grid_.points()[entry.first] - 0.5 * point).stableNorm();
      nearest = std::min(nearest, entry.second);
    }
    if (!(nearest > 0.0) || !std::isfinite(nearest)) {
      out.clear();
      return false;
    }
    sum = 0.0;
    for (auto& entry : out) {
      const double ratio = nearest / entry.second;
      entry.second = ratio * ratio;
      sum += entry.second;
    }
  }
  for (auto& entry : out) entry.second /= sum;
  return true;
}

std::pair<double, bool> LookUpTable3D::get_scalar_value(const std::string& column,
                                                        const Vector3& point) const {
  const Column* c = find(column);
  std::vector<std::pair<std::size_t, double>> w;
  if (!c || c->type != SCALAR || c->scalars.size() != n_points_ || !weights(point, w))
    return {0.0, false};
  double value = 0.0;
  for (const auto& [i, weight] : w) value += weight * c->scalars[i];
  return {value, true};
}

std::pair<orvo::linalg::Vector3, bool> LookUpTable3D::get_vec_value(const std::string& column,
                                                                    const Vector3& point) const {
  const Column* c = find(column);
  std::vector<std::pair<std::size_t, double>> w;
  if (!c || c->type != VECTOR || c->vectors.size() != n_points_ || !weights(point, w))
    return {Vector3::Zero(), false};
  Vector3 value = Vector3::Zero();
  for (const auto& [i, weight] : w) value += weight * c->vectors[i];
  return {value, true};
}

}  // namespace tamrel::csm
