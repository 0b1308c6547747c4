#pragma once
/// The edge set and element set a selection rule uses and the taper fronts
/// that lower thicknesses near an edge; the cut-off rules themselves are in
/// cutoff_rules.hpp.

#include <boost/unordered_map.hpp>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "orvo/linalg/straight3d.hpp"
#include "orvo/linalg/vector.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/element_selection_rule.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/segment_taper_fronts.hpp"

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

namespace cutoff_selection_rule {

/// Element front of a modeling ply's taper edge segment: the shells of the
/// map around the segment are lowered to offset + d * tan where the taper
/// stays below their value (d: the centre's distance from the segment with
/// round ends); the front spreads only through lowered shells.
template <typename Graph, typename Map>
void element_taper_front(const Graph& graph_, std::uint64_t start, std::uint64_t end, Map& thickness,
                         double tan_angle, double offset) {
  calculate_segment_element_distances(graph_, start, true, end, true, thickness, tan_angle, offset, 0.0, true, false);
}

/// Node front of the same: the nodes of the map, by their own distance.
template <typename Graph, typename Map>
void node_taper_front(const Graph& graph_, std::uint64_t start, std::uint64_t end, Map& thickness,
                      double tan_angle, double offset) {
  calculate_segment_node_distances(graph_, start, true, end, true, thickness, tan_angle, offset, 0.0, true, false);
}

}  // namespace cutoff_selection_rule

}  // namespace tamrel::csm::element_selection_rule_filter
