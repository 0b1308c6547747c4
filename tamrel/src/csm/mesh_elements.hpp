#pragma once
/// The layered shells at a node, on a ply, at a mesh edge, and nearest to a point.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/ply_chain.hpp"

namespace tamrel::csm::mesh_utils {

namespace detail {
template <typename Graph>
bool is_adjacent(const Graph& graph, std::uint64_t from, std::uint64_t to) {
  for (auto [it, end] = adjacent_vertices(from, graph); it != end; ++it)
    if (*it == to) return true;
  return false;
}
}  // namespace detail

/// The node's layered shells, adjacency order.
template <typename Graph>
std::vector<std::uint64_t> elements_from_node(const Graph& graph_, std::uint64_t n_vd_) {
  ORVO_ASSERT_TEXT(graph_[n_vd_].template is<csm::Node>(), "graph_[n_vd_].template is<csm::Node>()",
                   "node::elements - Vertex is not of type Node!");
  std::vector<std::uint64_t> out;
  for (auto [it, end] = adjacent_vertices(n_vd_, graph_); it != end; ++it)
    if (graph_[*it].template is<LayeredShell>()) out.push_back(*it);
  return out;
}

/// The node's layered shells that carry `ply`: for a modeling ply those in
/// each of its oriented selection sets (once per set), for a production ply
/// those of its modeling ply, for an analysis ply those linked to it.
template <typename Graph>
std::vector<std::uint64_t> elements_from_node(const Graph& graph, std::uint64_t node,
                                              std::uint64_t ply) {
  std::vector<std::uint64_t> out;
  switch (graph[ply].type()) {
    case entity_base::MODELING_PLY: {
      const auto shells = elements_from_node(graph, node);
      for (auto [it, end] = adjacent_vertices(ply, graph); it != end; ++it) {
        if (graph[*it].type() != entity_base::ORIENTED_SELECTION_SET) continue;
        for (const auto shell : shells)
          if (detail::is_adjacent(graph, shell, *it)) out.push_back(shell);
      }
      return out;
    }
    case entity_base::PRODUCTION_PLY: {
      const auto [mp, found] = sequence_entity::get_modeling_ply_from_production_ply(graph, ply);
      if (!found) ORVO_RUNTIME_ERROR("elements_from_node: ModelingPly not found!");
      return elements_from_node(graph, node, mp);
    }
    case entity_base::ANALYSIS_PLY:
      for (const auto shell : elements_from_node(graph, node))
        if (detail::is_adjacent(graph, shell, ply)) out.push_back(shell);
      return out;
    default:
      ORVO_RUNTIME_ERROR("elements_from_node: Unknown ply type!");
  }
}

/// Appends, ascending, the layered shells adjacent to both nodes of `edge`
/// (and in `restriction` unless it is empty).
template <typename Graph>
void elements_of_edge(const Graph& graph, const std::pair<std::uint64_t, std::uint64_t>& edge,
                      const std::set<std::uint64_t>& restriction, std::vector<std::uint64_t>& out) {
  auto shells_at = [&graph](std::uint64_t node) {
    std::set<std::uint64_t> shells;
    for (auto [it, end] = adjacent_vertices(node, graph); it != end; ++it)
      if (graph[*it].template is<LayeredShell>()) shells.insert(*it);
    return shells;
  };
  const auto at_p = shells_at(edge.first);
  const auto at_q = shells_at(edge.second);
  std::vector<std::uint64_t> both;
  std::set_intersection(at_p.begin(), at_p.end(), at_q.begin(), at_q.end(), std::back_inserter(both));
  if (restriction.empty()) {
    out.insert(out.end(), both.begin(), both.end());
    return;
  }
  std::set_intersection(both.begin(), both.end(), restriction.begin(), restriction.end(),
                        std::back_inserter(out));
}

/// The layered shell of `elements` whose centre lies nearest to `point`;
/// on equal distance the lower label wins. Null vertex without shells.
/// `centre(el)` gives `element::center_raw`'s value, e.g. from centres
/// computed before.
template <typename Graph, typename Centre>
std::uint64_t nearest_element(const Graph& graph, const std::vector<std::uint64_t>& elements,
                              const orvo::linalg::Vector3& point, Centre&& centre) {
  std::uint64_t best = null_vertex;
  double best_distance = std::numeric_limits<double>::infinity();
  for (const auto el : elements) {
    if (!graph[el].template is<LayeredShell>()) continue;
    const double d = (centre(el) - point).norm();
    if (best == null_vertex || d < best_distance ||
        (d == best_distance && graph[el].template get<Element>()->label() <
                                   graph[best].template get<Element>()->label())) {
      best = el;
      best_distance = d;
    }
  }
  return best;
}

template <typename Graph>
std::uint64_t nearest_element(const Graph& graph, const std::vector<std::uint64_t>& elements,
                              const orvo::linalg::Vector3& point) {
  return nearest_element(graph, elements, point, [&graph](std::uint64_t el) { return element::center_raw(graph, el); });
}

}  // namespace tamrel::csm::mesh_utils
