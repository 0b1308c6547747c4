#pragma once
/// Archives and the nested records of the tasks keep the shear components as
/// s13 (index 4), s23 (index 5); the element library, the stiffness and the
/// failure criteria keep 23 at index 4 and 13 at index 5. Each order holds
/// for its own data: the evaluators swap the two where they meet.

#include <cstddef>
#include <utility>
#include <vector>

#include "orvo/linalg/vector.hpp"

namespace kest::vexa {

inline void swap_shear_components(orvo::linalg::Vector6& v) { std::swap(v[4], v[5]); }

/// `to` = `from` (layers of vectors: a nested or a flat table's entry) with
/// components 4 and 5 swapped; `to` keeps its storage, so a per-thread
/// scratch table stops allocating once it has grown.
template <typename Entry>
void copy_swapping_shears(const Entry& from, std::vector<std::vector<orvo::linalg::Vector6>>& to) {
  to.resize(from.size());
  for (std::size_t l = 0; l < from.size(); ++l) {
    const auto& layer = from[l];
    to[l].assign(layer.begin(), layer.end());
    for (auto& v : to[l]) swap_shear_components(v);
  }
}

/// Swaps components 4 and 5 of every vector of `table` in place.
inline void swap_shears_in_place(std::vector<std::vector<orvo::linalg::Vector6>>& table) {
  for (auto& layer : table)
    for (auto& v : layer) swap_shear_components(v);
}

}  // namespace kest::vexa
