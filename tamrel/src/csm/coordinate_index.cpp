/*
 * Collects points in any order and answers box queries by bisecting on x, then testing y and z per
 * point. Inserting drops the sorted flag and sorting restores it. A query reads that flag first,
 * because both bisections need ascending x.
 */
#include "tamrel/src/csm/coordinate_index.hpp"

#include <algorithm>
#include <omp.h>

#include "orvo_utils/src/assertion.hpp"

namespace tamrel::csm::detail {

void CoordinateIndex::insert(const orvo::linalg::Vector3& point, std::uint64_t id) {
  entries_.push_back({point, id});
  sorted_ = false;
}

void CoordinateIndex::sort() {
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Entry& a, const Entry& b) { return a.point[0] < b.point[0]; });
  sorted_ = true;
}

std::vector<std::uint64_t>& CoordinateIndex::find_in_box(const orvo::linalg::Vector3& p, const double& d,
                                                         std::vector<std::uint64_t>& out, std::size_t& count) {
  if (!sorted_) {
    ORVO_ASSERT_TEXT(!omp_in_parallel(), "!omp_in_parallel()",
                     "CoordinateIndex::find_in_box: the index must be sorted before a parallel "
                     "region queries it.");
    sort();
  }
  // With p[0] = 2 and d = 0.5, stored x values 1, 1.5, 2.5, 3 put first at 1.5 and last at 3, so
  // points exactly on either bound stay in.
  const double lo = p[0] - d, hi = p[0] + d;
  const auto first = std::lower_bound(entries_.begin(), entries_.end(), lo,
                                      [](const Entry& e, double v) { return e.point[0] < v; });
  const auto last =
      std::upper_bound(first, entries_.end(), hi, [](double v, const Entry& e) { return v < e.point[0]; });
  for (auto it = first; it != last; ++it) {
    const auto& x = it->point;
    if (x[1] < p[1] - d || x[1] > p[1] + d || x[2] < p[2] - d || x[2] > p[2] + d) continue;
    out.push_back(it->id);
    ++count;
  }
  return out;
}

}  // namespace tamrel::csm::detail
