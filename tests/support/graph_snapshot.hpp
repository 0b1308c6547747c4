#pragma once
/// Snapshots of a model graph for tests that check what an operation
/// removed or left alone.

#include <cstdint>
#include <vector>

namespace kest::test_support {

/// The type id of every vertex slot, in slot order (0 for an emptied slot).
template <typename Graph>
std::vector<int> vertex_types(const Graph& g) {
  std::vector<int> out;
  for (std::uint64_t vd = 0; vd < num_vertices(g); ++vd) out.push_back(static_cast<int>(g[vd].type()));
  return out;
}

}  // namespace kest::test_support
