#pragma once
/// The analysis plies and ply properties of one element, as the evaluation
/// loops read them per thread.

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/src/csm/layered_element.hpp"

namespace kest::vexa {

/// Neighbouring elements mostly carry the same plies, whose shared pointers
/// every element shares: copying them per element would make the threads
/// contend for their counts. A thread keeps the list while the ply vertices
/// match; the ply properties belong to the element and are read each time.
struct PlyCache {
  std::vector<std::uint64_t> ply_vds, next_vds;
  tamrel::csm::AnalysisPlies plies;
  tamrel::csm::PlyProperties properties;
};

/// Fills `cache` with the plies of `el` in stacking order; returns true
/// when the ply list is not the one of the previous call.
template <typename G>
bool load_plies(const G& graph, std::uint64_t el, PlyCache& cache) {
  tamrel::csm::layered_element::detail::Stack<G> stack;
  const std::size_t ply_edges = tamrel::csm::layered_element::detail::stacking(graph, el, stack);
  ORVO_ASSERT_TEXT(ply_edges == stack.size(), "edges.size() == order.size()",
                   "ply_properties: element vertex " + std::to_string(el) + " has " +
                       std::to_string(ply_edges) + " ply edges for " +
                       std::to_string(stack.size()) + " analysis plies.");
  cache.next_vds.clear();
  for (const auto& entry : stack) cache.next_vds.push_back(entry.ply);
  const bool changed = cache.next_vds != cache.ply_vds || cache.plies.size() != stack.size();
  if (changed) {
    cache.plies.clear();
    cache.ply_vds.clear();
    for (const auto& entry : stack)
      cache.plies.push_back(graph[entry.ply].template get<tamrel::csm::AnalysisPly>());
    cache.ply_vds = cache.next_vds;
  }
  cache.properties.clear();
  for (const auto& entry : stack)
    cache.properties.push_back(entry.edge->template get<tamrel::csm::ElemWisePlyProperty>());
  return changed;
}

}  // namespace kest::vexa
