#pragma once
/// Read-only queries on the section-cut graph: the shells of a node, the
/// nodes of an element or a ply, edge directions, ply data on a shell, butt
/// joints, the extrusion kind a base node needs, stack walks and the
/// numbering of the sectors around a node. None of them changes the graph,
/// also when they raise.

#include <algorithm>
#include <boost/shared_ptr.hpp>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/section_cut.hpp"
#include "tamrel/src/csm/section_cut_graph_types.hpp"

namespace tamrel::csm::section_cut_graph {

using section_cut::ClassificationEnum;
using section_cut::TypeEnum;
using SectorPair = std::pair<std::int32_t, std::int32_t>;
/// Shell element around a node -> its sector number.
using NodalSectors = std::unordered_map<SCVertex, std::uint32_t>;

/// The neighbours of `v` whose type is `type`, in out-edge order.
template <typename Graph>
std::vector<SCVertex> adjacent_vertices_of_type(const Graph& graph, SCVertex v, TypeEnum type) {
  std::vector<SCVertex> result;
  for (auto [it, end] = boost::adjacent_vertices(v, graph); it != end; ++it)
    if (graph[*it].type == type) result.push_back(*it);
  return result;
}

/// The NODE neighbours of `element`, in out-edge order (the element's node
/// order); the element's own type is not checked.
template <typename Graph>
std::vector<SCVertex> element_nodes(const Graph& graph, SCVertex element) {
  return adjacent_vertices_of_type(graph, element, TypeEnum::NODE);
}

/// The shell elements at base node `node` that `ply` covers, in the node's
/// out-edge order. Raises an assertion error for a node that is not BASE.
template <typename Graph>
std::vector<SCVertex> elements(const Graph& graph, SCVertex node, SCVertex ply) {
  ORVO_ASSERT_TEXT(graph[node].classification == ClassificationEnum::BASE,
                   "graph_[n_vd_].classification == section_cut::ClassificationEnum::BASE",
                   "elements:: Provided vertex is not a base node.");
  std::vector<SCVertex> result;
  for (const SCVertex element : adjacent_vertices_of_type(graph, node, TypeEnum::SHELL_ELEMENT))
    if (boost::edge(element, ply, graph).second) result.push_back(element);
  return result;
}

/// The nodes of every shell element `ply` covers, in ascending index.
template <typename Graph>
std::set<SCVertex> ply_nodes(const Graph& graph, SCVertex ply) {
  std::set<SCVertex> result;
  for (const SCVertex element : adjacent_vertices_of_type(graph, ply, TypeEnum::SHELL_ELEMENT))
    for (const SCVertex node : element_nodes(graph, element)) result.insert(node);
  return result;
}

/// From `node` to the other end of the two-node `element`, optionally of
/// unit length. Raises a runtime error when `node` is neither end.
template <typename Graph>
orvo::linalg::Vector3 eval_edge_vector(const Graph& graph, SCVertex node, SCVertex element,
                                       bool normalize) {
  const std::vector<SCVertex> nodes = element_nodes(graph, element);
  orvo::linalg::Vector3 result;
  if (!nodes.empty() && nodes.front() == node)
    result = graph[nodes.back()].vec - graph[node].vec;
  else if (!nodes.empty() && nodes.back() == node)
    result = graph[nodes.front()].vec - graph[node].vec;
  else
    ORVO_RUNTIME_ERROR("eval_edge_vector: Node does not belong to the element.");
  if (normalize) result /= result.norm();
  return result;
}

namespace detail {
/// The first edge between `from` and `to` in `from`'s out-edge order.
template <typename Graph>
std::pair<bool, typename boost::graph_traits<Graph>::edge_descriptor> edge_from(const Graph& graph, SCVertex from,
                                                                                SCVertex to) {
  for (auto [it, end] = boost::out_edges(from, graph); it != end; ++it)
    if (boost::target(*it, graph) == to) return {true, *it};
  return {false, {}};
}

/// The edge between `ply` and `element`. A ply covers every shell of the
/// cut and a shell carries a handful of edges, so the shell's side is
/// searched: reading the ply's side per shell would make a walk over the
/// cut quadratic in its length. The graph holds one such edge per pair.
template <typename Graph>
std::pair<bool, typename boost::graph_traits<Graph>::edge_descriptor> ply_element_edge(
    const Graph& graph, SCVertex element, SCVertex ply) {
  return edge_from(graph, element, ply);
}
}  // namespace detail

/// Whether `ply`'s offset direction on `element` follows the element's normal.
template <typename Graph>
bool orientation(const Graph& graph, SCVertex element, SCVertex ply) {
  const auto [found, edge] = detail::ply_element_edge(graph, element, ply);
  ORVO_ASSERT(found, "Element does not belong to ply. Orientation could not be evaluated.");
  return graph[edge].orientation;
}

/// The scaled thickness of `ply` on `element`.
template <typename Graph>
double thickness(const Graph& graph, SCVertex element, SCVertex ply) {
  const auto [found, edge] = detail::ply_element_edge(graph, element, ply);
  ORVO_ASSERT(found, "Element does not belong to ply " + graph[ply].name +
                         ". Thickness could not be evaluated.");
  return graph[edge].thickness;
}

/// The butt joint of a MASTER or SLAVE ply; the null vertex for any other
/// ply. Raises a runtime error for a vertex that is no ply and for a joint
/// ply without its joint.
template <typename Graph>
SCVertex get_butt_joint(const Graph& graph, SCVertex ply) {
  if (graph[ply].type != TypeEnum::PLY)
    ORVO_RUNTIME_ERROR("section_cut_graph::get_butt_joint - Vertex is not of type PLY.");
  const ClassificationEnum kind = graph[ply].classification;
  if (kind != ClassificationEnum::MASTER && kind != ClassificationEnum::SLAVE)
    return section_cut::null_vertex;
  const std::vector<SCVertex> joints =
      adjacent_vertices_of_type(graph, ply, TypeEnum::BUTT_JOINT_SEQUENCE);
  if (joints.empty())
    ORVO_RUNTIME_ERROR("section_cut_graph::get_butt_joint - BUTT_JOINT_SEQUENCE not found.");
  return joints.front();
}

/// The kind of extrusion base node `node` needs for `ply`: the ply's own
/// side where its butt joint meets the node, T_JOINT where the ply ends on
/// one of more than two shells, NONE otherwise.
template <typename Graph>
ClassificationEnum node_type(const Graph& graph, SCVertex node, SCVertex ply) {
  const std::size_t n_shells = adjacent_vertices_of_type(graph, node, TypeEnum::SHELL_ELEMENT).size();
  const std::size_t n_covered = elements(graph, node, ply).size();
  const ClassificationEnum kind = graph[ply].classification;
  if (n_shells >= 2 && n_covered == 1 &&
      (kind == ClassificationEnum::MASTER || kind == ClassificationEnum::SLAVE)) {
    const SCVertex joint = get_butt_joint(graph, ply);
    if (boost::edge(node, joint, graph).second) return kind;
    return n_shells > 2 ? ClassificationEnum::T_JOINT : ClassificationEnum::NONE;
  }
  return n_covered == 1 && n_shells > 2 ? ClassificationEnum::T_JOINT : ClassificationEnum::NONE;
}

/// One step up a stack from `v`: the first neighbour of `type` and higher
/// id joined by an edge of exactly the sector pair `sectors`, else by one
/// sharing its first sector, else by one sharing its second (negative
/// sectors match nothing); the null vertex when there is none.
template <typename Graph>
SCVertex next_vertex_of_sector(const Graph& graph, SCVertex v, SectorPair sectors, TypeEnum type) {
  const auto [k1, k2] = sectors;
  using Test = bool (*)(const SectorPair&, std::int32_t, std::int32_t);
  const Test passes[3] = {
      [](const SectorPair& s, std::int32_t a, std::int32_t b) { return a >= 0 && s == SectorPair{a, b}; },
      [](const SectorPair& s, std::int32_t a, std::int32_t) { return a >= 0 && (s.first == a || s.second == a); },
      [](const SectorPair& s, std::int32_t, std::int32_t b) { return b >= 0 && (s.first == b || s.second == b); }};
  for (const Test pass : passes) {
    for (auto [it, end] = boost::out_edges(v, graph); it != end; ++it) {
      const SCVertex other = boost::target(*it, graph);
      if (graph[other].type == type && graph[other].id > graph[v].id && pass(graph[*it].sectors, k1, k2))
        return other;
    }
  }
  return section_cut::null_vertex;
}

/// The top of the stack of `type` vertices above `start` in the sector
/// pair `sectors`: climbs by `next_vertex_of_sector` while it finds a step
/// that does not lead straight back.
template <typename Graph>
SCVertex last_node_of_sector(const Graph& graph, SCVertex start, SectorPair sectors,
                             TypeEnum type) {
  SCVertex current = start;
  SCVertex previous = section_cut::null_vertex;
  for (;;) {
    const SCVertex next = next_vertex_of_sector(graph, current, sectors, type);
    if (next == section_cut::null_vertex || next == previous) return current;
    previous = current;
    current = next;
  }
}

/// Numbers the shell elements at `node` 0, 1, 2, ... by ascending direction
/// angle in the cut plane (atan2 about the local z axis, from -pi to pi).
/// A free end (one shell) also maps the null vertex to 1. Two shells in the
/// same direction raise an assertion error.
template <typename Graph>
NodalSectors nodal_sectors(const Graph& graph, SCVertex node,
                           const boost::shared_ptr<SectionCut>& cut) {
  const orvo::linalg::Vector3 plane_point = cut->plane_point();
  std::vector<SCVertex> shell_elements;
  std::map<double, SCVertex> angle2element_map;
  for (const SCVertex element : adjacent_vertices_of_type(graph, node, TypeEnum::SHELL_ELEMENT)) {
    const orvo::linalg::Vector3 direction = eval_edge_vector(graph, node, element, true);
    const orvo::linalg::Vector3 local = cut->from_global_to_local(plane_point + direction);
    shell_elements.push_back(element);
    angle2element_map[std::atan2(local.y(), local.x())] = element;
  }
  ORVO_ASSERT(shell_elements.size() == angle2element_map.size(),
              "nodal_sectors: Array sizes mismatch.");
  NodalSectors result;
  std::uint32_t number = 0;
  for (const auto& [angle, element] : angle2element_map) result[element] = number++;
  if (number == 1) result[section_cut::null_vertex] = 1;
  return result;
}

/// An element side as (smaller node, larger node).
using ElementEdge = std::pair<SCVertex, SCVertex>;

/// The sides of `element`'s node polygon in node order, the last closing it.
template <typename Graph>
std::vector<ElementEdge> element_edges(const Graph& graph, const SCVertex& element) {
  std::vector<SCVertex> e_nodes = element_nodes(graph, element);
  std::vector<ElementEdge> edges;
  if (e_nodes.empty()) return edges;
  e_nodes.push_back(e_nodes.front());
  for (std::size_t i = 0; i + 1 < e_nodes.size(); ++i)
    edges.emplace_back(std::min(e_nodes[i], e_nodes[i + 1]), std::max(e_nodes[i], e_nodes[i + 1]));
  ORVO_ASSERT(edges.size() == e_nodes.size() - 1,
              "element_edges: Number of edges does not match the element type.");
  return edges;
}

/// The shell element under the stack of plane elements that `plane_element`
/// belongs to (plane elements rest on lower ids), or the null vertex.
/// Raises an assertion error for a vertex that is no plane element.
template <typename Graph>
SCVertex get_shell_element(const Graph& graph, const SCVertex& plane_element) {
  ORVO_ASSERT_TEXT(graph[plane_element].type == TypeEnum::PLANE_ELEMENT,
                   "graph_[plane_element_vd_].type == section_cut::TypeEnum::PLANE_ELEMENT",
                   "get_shell_element: Vertex is not a plane element.");
  SCVertex current = plane_element;
  for (;;) {
    SCVertex lower = section_cut::null_vertex;
    for (auto [it, end] = boost::adjacent_vertices(current, graph); it != end; ++it) {
      const auto& other = graph[*it];
      if (other.type == TypeEnum::SHELL_ELEMENT) return *it;
      if (other.type == TypeEnum::PLANE_ELEMENT && other.id < graph[current].id) {
        lower = *it;
        break;
      }
    }
    if (lower == section_cut::null_vertex) return section_cut::null_vertex;
    current = lower;
  }
}

}  // namespace tamrel::csm::section_cut_graph
