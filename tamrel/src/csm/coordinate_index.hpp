#pragma once
/// Identifiers of points inside an axis-aligned box, from one list sorted by
/// x: no spatial tree, two bisections for the slab of x, then each point of
/// the slab is tested against the box. Intersecting three per-axis id lists
/// instead would cost a whole flat mesh per query, whose z range holds
/// every point.

#include <cstdint>
#include <utility>
#include <vector>

#include "orvo/linalg/vector.hpp"

namespace tamrel::csm::detail {

class CoordinateIndex {
public:
  struct Entry {
    orvo::linalg::Vector3 point;
    std::uint64_t id;
  };

  /// Appends the point's three coordinates under `id`; the index is unsorted
  /// afterwards.
  void insert(const orvo::linalg::Vector3& point, std::uint64_t id);

  /// Sorts the points by x, keeping insertion order on equal values.
  /// Owners call this once all points are in and before queries run on
  /// several threads.
  void sort();
  bool sorted() const { return sorted_; }
  std::size_t size() const { return entries_.size(); }

  /// Appends to `out` the ids whose point lies in the closed box of half
  /// width `d` around `p`, in ascending x (insertion order on equal x), and
  /// adds one to `count` per hit; neither is cleared. An unsorted index is
  /// sorted first, except inside an active parallel region, where sorting
  /// would race with the other threads: there it raises the assertion error.
  std::vector<std::uint64_t>& find_in_box(const orvo::linalg::Vector3& p, const double& d,
                                          std::vector<std::uint64_t>& out, std::size_t& count);

private:
  std::vector<Entry> entries_;
  bool sorted_ = true;
};

}  // namespace tamrel::csm::detail
