#pragma once
/// Look-ups over the sequence entities (modeling plies, interface layers,
/// butt-joint sequences): their ply numbers, their elements, and the
/// sequence entities of a modeling group.

#include <boost/unordered_set.hpp>
#include <cstdint>
#include <iterator>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/modeling_group.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/oriented_selection_set.hpp"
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

/// The entity's elements as a hash set (cleared first); returns their number.
template <typename Graph>
std::size_t elements(const Graph& graph_, std::uint64_t mp_vd_, boost::unordered_set<std::size_t>& out) {
  return oriented_selection_set::elements_attached_to_sequence_entity_uset(graph_, mp_vd_, out);
}

/// The entity's elements appended through `out`; returns it after the writes.
template <typename Graph>
std::back_insert_iterator<std::vector<std::uint64_t>> elements(const Graph& graph_, std::uint64_t mp_vd_,
                                                              std::back_insert_iterator<std::vector<std::uint64_t>> out) {
  oriented_selection_set::elements_attached_to_sequence_entity(graph_, mp_vd_, out);
  return out;
}

/// The same appended to a vector; returns the number written.
template <typename Graph>
std::size_t elements(const Graph& graph_, std::uint64_t mp_vd_, std::vector<std::uint64_t>& out) {
  const std::size_t before = out.size();
  elements(graph_, mp_vd_, std::back_inserter(out));
  return out.size() - before;
}

}  // namespace tamrel::csm::sequence_entity

namespace tamrel::csm::modeling_group {

/// The group's members over its type-180 links, in edge order.
template <typename Graph>
std::vector<std::uint64_t> sequence_entities(const Graph& graph_, std::uint64_t mg_vd_) {
  ORVO_ASSERT_TEXT(graph_[mg_vd_].template is<ModelingGroup>(), "graph_[mg_vd_].template is<ModelingGroup>()",
                   "sequence_entities: Vertex is not of type ModelingGroup!");
  std::vector<std::uint64_t> out;
  for (auto [it, end] = out_edges(mg_vd_, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::MODELING_GROUP_SEQUENCE) out.push_back(target(*it, graph_));
  return out;
}

}  // namespace tamrel::csm::modeling_group
