#pragma once
/// Look-ups over the sequence entities (modeling plies, interface layers,
/// butt-joint sequences).

#include <cstdint>

#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/graph_filter_predicates.hpp"

namespace tamrel::csm::sequence_entity {

/// Largest ply number of the graph's sequence entities, 0 without any.
template <typename Graph>
std::uint32_t max_ply_nr(const Graph& graph) {
  const entity_container_filter_predicate<const Graph> is_sequence(&graph,
                                                                   SequenceEntity::types());
  std::uint32_t largest = 0;
  const std::size_t n = num_vertices(graph);
  for (std::size_t vd = 0; vd < n; ++vd) {
    if (!is_sequence(vd)) continue;
    const std::uint32_t nr = graph[vd].template get_raw<SequenceEntity>()->ply_nr();
    if (nr > largest) largest = nr;
  }
  return largest;
}

}  // namespace tamrel::csm::sequence_entity
