#pragma once
/// The edge set and element set a selection rule uses; the cut-off rule's
/// cut distances and the taper fronts that lower thicknesses near an edge.

#include <boost/unordered_map.hpp>
#include <algorithm>
#include <cstdint>
#include <deque>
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

/// Records per entity where the rule cuts the ply along the entity's line.
/// Interim: the rule's kind and links are checked, every value stays as it
/// is (+infinity, nothing cut); the cut-off geometry and taper computations
/// of the selection code take this over.
template <typename Graph, typename FlagMap, typename NodalMap>
void calculate_cut_off_rule(const Graph& graph_, std::uint64_t rule_vd_, std::uint64_t /*mp_vd_*/,
                            const std::vector<std::uint64_t>& entities, const std::vector<double>& /*thicknesses*/,
                            const std::vector<orvo::straight3D>& straights, const FlagMap& /*orientation_flags*/,
                            const NodalMap& /*nodal_orientations*/, bool /*nodal*/, std::vector<double>& cutoff_vec) {
  ORVO_ASSERT_TEXT(graph_[rule_vd_].template is<CutoffSelectionRule>(),
                   "graph_[rule_vd_].template is<CutoffSelectionRule>()",
                   "calculate_cut_off_rule: Vertex is not of type CutoffSelectionRule!");
  ORVO_ASSERT_TEXT(entities.size() == straights.size(), "entities.size() == straights.size()",
                   "calculate_cut_off_rule: Number of entities and straights mismatch!");
  ORVO_ASSERT_TEXT(entities.size() == cutoff_vec.size(), "entities.size() == cutoff_vec.size()",
                   "calculate_cut_off_rule: Number of entities and cutoff_vec mismatch!");
  const auto kind = graph_[rule_vd_].template get_raw<CutoffSelectionRule>()->cutoff_rule_type();
  switch (kind) {
    case entity_base::GEOMETRY: {
      bool linked = false;
      for (auto [it, end] = out_edges(rule_vd_, graph_); it != end; ++it)
        if (graph_[*it].type() == edge_base::CUTOFF_RULE_GEOMETRY) linked = true;
      if (!linked) ORVO_RUNTIME_ERROR("No geometry attached to the given cutoff-rule!");
      break;
    }
    case entity_base::TAPER:
    case entity_base::VARIABLE_TAPER:
      ORVO_LOG(debug) << "  Cutoff Rule by TAPER or VARIABLE_TAPER";
      break;
    default:
      ORVO_RUNTIME_ERROR("unknown cutoff rule type");
  }
}

namespace detail {

inline double segment_distance(const orvo::linalg::Vector3& p, const orvo::linalg::Vector3& a,
                               const orvo::linalg::Vector3& b) {
  const orvo::linalg::Vector3 ab = b - a;
  const double len2 = ab.squaredNorm();
  const double s = len2 > 0.0 ? std::clamp((p - a).dot(ab) / len2, 0.0, 1.0) : 0.0;
  return (p - (a + s * ab)).norm();
}

template <typename Graph>
const orvo::linalg::Vector3& coordinates(const Graph& graph_, std::uint64_t node) {
  return graph_[node].template get_raw<Node>()->coordinates();
}

/// Breadth-first from `seeds` over `neighbours`, lowering map values to
/// offset + distance * tan; only lowered entities spread further.
template <typename Graph, typename Map, typename Position, typename Neighbours>
void spread(const Graph& graph_, std::uint64_t start, std::uint64_t end, Map& thickness, double tan_angle,
            double offset, std::vector<std::uint64_t> seeds, Position&& position, Neighbours&& neighbours) {
  const orvo::linalg::Vector3& a = coordinates(graph_, start);
  const orvo::linalg::Vector3& b = coordinates(graph_, end);
  std::deque<std::uint64_t> queue(seeds.begin(), seeds.end());
  std::vector<std::uint64_t> next;
  while (!queue.empty()) {
    const std::uint64_t v = queue.front();
    queue.pop_front();
    const auto found = thickness.find(v);
    if (found == thickness.end()) continue;
    const double value = offset + segment_distance(position(v), a, b) * tan_angle;
    if (!(value < found->second)) continue;
    found->second = value;
    next.clear();
    neighbours(v, next);
    queue.insert(queue.end(), next.begin(), next.end());
  }
}

/// The layered shells at a node.
template <typename Graph>
void shells_at(const Graph& graph_, std::uint64_t node, std::vector<std::uint64_t>& out) {
  for (auto [it, end] = adjacent_vertices(node, graph_); it != end; ++it)
    if (graph_[*it].template is<LayeredShell>()) out.push_back(*it);
}

/// The nodes of a layered shell.
template <typename Graph>
void nodes_of(const Graph& graph_, std::uint64_t el, std::vector<std::uint64_t>& out) {
  for (auto [it, end] = adjacent_vertices(el, graph_); it != end; ++it)
    if (graph_[*it].type() == entity_base::NODE) out.push_back(*it);
}

}  // namespace detail

/// Element front of a taper edge segment: from the shells at the segment's
/// end nodes outwards over shells sharing a node, each shell's value (by
/// its centre's distance d from the segment) lowered to offset + d * tan.
template <typename Graph, typename Map>
void element_taper_front(const Graph& graph_, std::uint64_t start, std::uint64_t end, Map& thickness,
                         double tan_angle, double offset) {
  std::vector<std::uint64_t> seeds;
  detail::shells_at(graph_, start, seeds);
  detail::shells_at(graph_, end, seeds);
  std::vector<std::uint64_t> nodes;
  detail::spread(
      graph_, start, end, thickness, tan_angle, offset, std::move(seeds),
      [&](std::uint64_t el) { return element::center(graph_, el); },
      [&](std::uint64_t el, std::vector<std::uint64_t>& out) {
        nodes.clear();
        detail::nodes_of(graph_, el, nodes);
        for (const auto n : nodes) detail::shells_at(graph_, n, out);
      });
}

/// Node front of a taper edge segment: from its end nodes outwards over the
/// nodes of shared shells, each node's value lowered the same way.
template <typename Graph, typename Map>
void node_taper_front(const Graph& graph_, std::uint64_t start, std::uint64_t end, Map& thickness,
                      double tan_angle, double offset) {
  std::vector<std::uint64_t> shells;
  detail::spread(
      graph_, start, end, thickness, tan_angle, offset, std::vector<std::uint64_t>{start, end},
      [&](std::uint64_t n) { return detail::coordinates(graph_, n); },
      [&](std::uint64_t n, std::vector<std::uint64_t>& out) {
        shells.clear();
        detail::shells_at(graph_, n, shells);
        for (const auto el : shells) detail::nodes_of(graph_, el, out);
      });
}

}  // namespace cutoff_selection_rule

}  // namespace tamrel::csm::element_selection_rule_filter
