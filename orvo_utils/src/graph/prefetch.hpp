#pragma once
/// Loads of the entity objects a vertex walk will read a few vertices from
/// now. Each vertex holds its entity behind a pointer to a separate heap
/// block, so a walk that reads every object waits for memory once per
/// vertex; asking for the block early lets those waits overlap.

#include <algorithm>
#include <cstddef>

namespace orvo::graph {

/// How many vertices ahead of the one being read a walk asks for.
inline constexpr std::size_t prefetch_distance = 16;

/// Asks for the cache line at `address`; never faults.
inline void prefetch(const void* address) {
#if defined(__x86_64__)
  // GCC drops the builtin once it is inlined into some walks; the
  // instruction itself stays where it is written.
  asm volatile("prefetcht0 %0" ::"m"(*static_cast<const char*>(address)));
#else
  __builtin_prefetch(address);
#endif
}

/// Asks for the first cache line of the object of vertex `vd`, if it
/// exists and holds one; reads nothing else.
template <typename Graph>
inline void prefetch_object(const Graph& graph, std::size_t vd, std::size_t n) {
  if (vd >= n) return;
  const auto& wrapper = graph[vd];
  if (wrapper.has_object()) prefetch(wrapper.template get_raw<const void>());
}

/// The same and the first 64 bytes of the vertex's out-edge list, for
/// walks that read both an entity and its first neighbours. The list's
/// block is only 16-byte aligned, so those bytes mostly span two lines.
template <typename Graph>
inline void prefetch_vertex(const Graph& graph, std::size_t vd, std::size_t n) {
  if (vd >= n) return;
  prefetch_object(graph, vd, n);
  const auto& edges = graph.out_edge_list(vd);
  if (edges.empty()) return;
  const char* first = reinterpret_cast<const char*>(&*edges.begin());
  prefetch(first);
  const std::size_t bytes = edges.size() * sizeof(*edges.begin());
  if (bytes > 1) prefetch(first + std::min<std::size_t>(bytes, 64) - 1);
}

}  // namespace orvo::graph
