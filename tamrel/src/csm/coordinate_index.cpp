#include "tamrel/src/csm/coordinate_index.hpp"

#include <algorithm>
#include <omp.h>

#include "orvo_utils/src/assertion.hpp"

namespace tamrel::csm::detail {

namespace {
using Axis = std::vector<CoordinateIndex::Entry>;

bool by_coordinate(const CoordinateIndex::Entry& a, const CoordinateIndex::Entry& b) {
  return a.first < b.first;
}

/// The ids of the entries with lo <= coordinate <= hi, in array order.
std::vector<std::uint64_t> ids_in_range(const Axis& axis, double lo, double hi) {
  const auto first = std::lower_bound(axis.begin(), axis.end(), lo,
                                      [](const CoordinateIndex::Entry& e, double v) { return e.first < v; });
  const auto last = std::upper_bound(first, axis.end(), hi,
                                     [](double v, const CoordinateIndex::Entry& e) { return v < e.first; });
  std::vector<std::uint64_t> ids;
  ids.reserve(static_cast<std::size_t>(last - first));
  for (auto it = first; it != last; ++it) ids.push_back(it->second);
  return ids;
}
}  // namespace

void CoordinateIndex::insert(const orvo::linalg::Vector3& point, std::uint64_t id) {
  for (int a = 0; a < 3; ++a) axes_[a].emplace_back(point[a], id);
  sorted_ = false;
}

void CoordinateIndex::sort() {
  for (auto& axis : axes_) std::stable_sort(axis.begin(), axis.end(), by_coordinate);
  sorted_ = true;
}

std::vector<std::uint64_t>& CoordinateIndex::find_in_box(const orvo::linalg::Vector3& p, const double& d,
                                                         std::vector<std::uint64_t>& out,
                                                         std::size_t& count) {
  if (!sorted_) {
    ORVO_ASSERT_TEXT(!omp_in_parallel(), "!omp_in_parallel()",
                     "CoordinateIndex::find_in_box: the index must be sorted before a parallel "
                     "region queries it.");
    sort();
  }
  const auto xs = ids_in_range(axes_[0], p[0] - d, p[0] + d);
  if (xs.empty()) return out;
  auto ys = ids_in_range(axes_[1], p[1] - d, p[1] + d);
  auto zs = ids_in_range(axes_[2], p[2] - d, p[2] + d);
  std::sort(ys.begin(), ys.end());
  std::sort(zs.begin(), zs.end());
  for (const auto id : xs)
    if (std::binary_search(ys.begin(), ys.end(), id) && std::binary_search(zs.begin(), zs.end(), id)) {
      out.push_back(id);
      ++count;
    }
  return out;
}

}  // namespace tamrel::csm::detail
