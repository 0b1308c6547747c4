#pragma once
/// Plies and their thicknesses at nodes, measured along the ply's nodal
/// direction.

#include <boost/unordered_set.hpp>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/offset.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/element_nodes.hpp"
#include "tamrel/src/csm/mesh_elements.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/ply_chain.hpp"
#include "tamrel/src/csm/ply_directions.hpp"

namespace tamrel::csm::nodal_properties {

namespace detail {

template <typename Graph>
std::vector<std::uint64_t> plies_of(const Graph& graph, const std::vector<std::uint64_t>& elements) {
  boost::unordered_set<std::uint64_t> plies;
  for (const auto el : elements)
    for (auto [it, end] = out_edges(el, graph); it != end; ++it)
      if (graph[*it].type() == edge_base::ELEMENT_ANALYSIS_PLY) plies.insert(target(*it, graph));
  return {plies.begin(), plies.end()};
}

/// The element's first edge to `ply`, if any.
template <typename Graph>
std::pair<typename boost::graph_traits<Graph>::edge_descriptor, bool> edge_to(const Graph& graph,
                                                                            std::uint64_t el,
                                                                            std::uint64_t ply) {
  for (auto [it, end] = out_edges(el, graph); it != end; ++it)
    if (target(*it, graph) == ply) return {*it, true};
  return {{}, false};
}

template <typename Graph>
void check_node(const Graph& graph_, std::uint64_t n_vd_) {
  ORVO_ASSERT(graph_[n_vd_].template is<csm::Node>(), "offset: Vertex is not of type Node!");
}

}  // namespace detail

/// The analysis plies of the node's layered shells, each once, hash-set order.
template <typename Graph>
std::vector<std::uint64_t> adj_analysis_plies(const Graph& graph_, std::uint64_t n_vd_) {
  detail::check_node(graph_, n_vd_);
  return detail::plies_of(graph_, mesh_utils::elements_from_node(graph_, n_vd_));
}

/// The same over the node's shells that carry `ply`.
template <typename Graph>
std::vector<std::uint64_t> adj_analysis_plies(const Graph& graph_, std::uint64_t n_vd_, std::uint64_t ply) {
  detail::check_node(graph_, n_vd_);
  return detail::plies_of(graph_, mesh_utils::elements_from_node(graph_, n_vd_, ply));
}

/// The same over the given elements.
template <typename Graph>
std::vector<std::uint64_t> adj_analysis_plies(const Graph& graph_, std::uint64_t n_vd_,
                                              const std::vector<std::uint64_t>& elements) {
  detail::check_node(graph_, n_vd_);
  return detail::plies_of(graph_, elements);
}

/// The mean over the node's shells carrying the ply of its node thickness
/// there, taken along the nodal direction (NaN without such a shell).
template <typename Graph>
double thickness(const Graph& graph_, std::uint64_t n_vd_, std::uint64_t ap_vd_, double core_factor) {
  ORVO_ASSERT(graph_[n_vd_].template is<csm::Node>(), "thickness: Vertex is not of type Node!");
  ORVO_ASSERT(graph_[ap_vd_].template is<csm::AnalysisPly>(), "thickness: Vertex is not of type AnalysisPly!");
  const orvo::linalg::Vector3 d = direction(graph_, n_vd_, ap_vd_).first;
  double sum = 0.0;
  unsigned count = 0;
  for (auto [it, end] = adjacent_vertices(n_vd_, graph_); it != end; ++it) {
    if (!graph_[*it].template is<LayeredShell>()) continue;
    const auto [elem_wise_ply_ed_, found] = detail::edge_to(graph_, *it, ap_vd_);
    if (!found) continue;
    ORVO_ASSERT(graph_[elem_wise_ply_ed_].template is<csm::ElemWisePlyProperty>(),
                "thickness: Edge is not of type ElemWisePlyProperty!");
    const double tn = graph_[elem_wise_ply_ed_].template get_raw<ElemWisePlyProperty>()->node_thickness(
        element::node_index(graph_, *it, n_vd_));
    sum += offset::from_element2node(tn, d, element::normal(graph_, *it));
    ++count;
  }
  if (graph_[ap_vd_].template get_raw<AnalysisPly>()->is_core()) sum *= core_factor;
  return sum / count;
}

/// The thickness of the stack under `ply` at the node: over the shells
/// carrying the ply, the largest sum of the plies of lower modeling-ply
/// number that are up to date, not left out and oriented along the nodal
/// direction.
template <typename Graph, typename LeftOut>
double thickness_below(const Graph& graph_, std::uint64_t n_vd_, std::uint64_t ply, const LeftOut& left_out) {
  const auto candidates = adj_analysis_plies(graph_, n_vd_, ply);
  const orvo::linalg::Vector3 d = direction(graph_, n_vd_, ply).first;
  const auto sequence = sequence_entity::get_sequence_entity(graph_, ply);
  const std::uint32_t N = graph_[sequence].template get_raw<SequenceEntity>()->ply_nr();
  double largest = 0.0;
  for (const auto el : mesh_utils::elements_from_node(graph_, n_vd_, ply)) {
    double s = 0.0;
    std::uint64_t last = null_vertex;
    for (const auto g : candidates) {
      const auto* candidate = graph_[g].template get_raw<AnalysisPly>();
      if (static_cast<std::uint32_t>(candidate->ap_ply_nr() / 1000000000000ull) >= N) continue;
      if (!candidate->analysis_ply_uptodate() || left_out.find(g) != left_out.end() || g == last) continue;
      const auto [elem_wise_ply_ed_, found] = detail::edge_to(graph_, el, g);
      if (!found) continue;
      const orvo::linalg::Vector3 o =
          modeling_ply::element_orientation(graph_, sequence_entity::get_sequence_entity(graph_, g), el);
      if (o.dot(d) <= 0.0) continue;
      ORVO_ASSERT(graph_[elem_wise_ply_ed_].template is<csm::ElemWisePlyProperty>(),
                  "thickness: Edge is not of type ElemWisePlyProperty!");
      const double tn = graph_[elem_wise_ply_ed_].template get_raw<ElemWisePlyProperty>()->node_thickness(
          element::node_index(graph_, el, n_vd_));
      s += offset::from_element2node(tn, d, o);
      last = g;
    }
    largest = std::max(largest, s);
  }
  return largest;
}

}  // namespace tamrel::csm::nodal_properties
