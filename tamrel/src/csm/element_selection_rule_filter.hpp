#pragma once
/// The edge set and element set a selection rule uses.

#include <cstdint>
#include <utility>

#include "tamrel/csm/entity_base.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::element_selection_rule_filter {

/// (target of the rule's first type-80 edge, true), or (null vertex, false).
template <typename Graph>
std::pair<std::uint64_t, bool> get_edge_set(const Graph& graph_, std::uint64_t rule_vd_) {
  for (auto [it, end] = out_edges(rule_vd_, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::RULE_EDGE_SET) return {target(*it, graph_), true};
  return {null_vertex, false};
}

/// (first element-set neighbour, true), or (null vertex, false).
template <typename Graph>
std::pair<std::uint64_t, bool> get_element_set(const Graph& graph_, std::uint64_t rule_vd_) {
  for (auto [it, end] = adjacent_vertices(rule_vd_, graph_); it != end; ++it)
    if (graph_[*it].type() == entity_base::ELEMENT_SET) return {*it, true};
  return {null_vertex, false};
}

}  // namespace tamrel::csm::element_selection_rule_filter
