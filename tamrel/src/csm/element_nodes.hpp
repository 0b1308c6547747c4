#pragma once
/// Node lists of an element. An element's nodes are its neighbours of type
/// 1 in the order its element-node edges were added: corner nodes first,
/// then mid-side nodes.

#include <boost/graph/graph_traits.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/element.hpp"

namespace tamrel::csm::element {

namespace detail {
/// Guards the operations whose callers are trusted to pass an element: a
/// script handing in a ply must not be cast into one.
template <typename Graph>
void check_element(const Graph& graph_, std::uint64_t el_vd_, const char* operation) {
  ORVO_ASSERT_TEXT(graph_[el_vd_].template is<Element>(), "graph_[el_vd_].template is<Element>()",
                   std::string(operation) + ": Vertex is not an element.");
}
template <typename Graph>
void check_layered_element(const Graph& graph_, std::uint64_t el_vd_, const char* operation) {
  ORVO_ASSERT_TEXT(graph_[el_vd_].template is<LayeredElement>(),
                   "graph_[el_vd_].template is<LayeredElement>()",
                   std::string(operation) + ": Vertex is not a layered element.");
}

/// Writes the first `out.size()` node neighbours of `el` in edge order;
/// returns how many were found.
template <typename Graph>
std::size_t fill_nodes(const Graph& graph, std::uint64_t el, std::vector<std::uint64_t>& out) {
  std::size_t n = 0;
  for (auto [it, end] = adjacent_vertices(el, graph); it != end && n < out.size(); ++it)
    if (graph[*it].type() == entity_base::NODE) out[n++] = *it;
  return n;
}
}  // namespace detail

/// The element's node count of node neighbours, in node order; extra node
/// neighbours are ignored, too few raise the assertion error.
template <typename Graph>
void all_nodes(const Graph& graph, std::uint64_t el, std::vector<std::uint64_t>& out) {
  detail::check_element(graph, el, "element::all_nodes");
  const auto element = graph[el].template get<Element>();
  out.resize(element->num_nodes());
  const std::size_t n = detail::fill_nodes(graph, el, out);
  ORVO_ASSERT_TEXT(n == out.size(), "n==num_nodes",
                   "element::all_nodes - Element " + element->type_name() +
                       " with invalid number of nodes (" + std::to_string(n) + ") detected.");
}

/// The same with the corner-node count.
template <typename Graph>
void corner_nodes(const Graph& graph, std::uint64_t el, std::vector<std::uint64_t>& out) {
  detail::check_element(graph, el, "element::corner_nodes");
  out.resize(graph[el].template get<Element>()->num_corner_nodes());
  const std::size_t n = detail::fill_nodes(graph, el, out);
  ORVO_ASSERT_TEXT(n == out.size(), "n==num_corner_nodes",
                   "element::corner_nodes(...): Element with invalid number of nodes detected.");
}

/// Position of `node_` among all node neighbours of `el_` (also beyond the
/// element's node count).
template <typename Graph>
std::uint32_t node_index(const Graph& graph_, const std::uint64_t& el_, const std::uint64_t& node_) {
  ORVO_ASSERT_TEXT(graph_[el_].template is<Element>(), "graph_[el_].template is<Element>()",
                   "node_index: Vertex provided has to point to an Element.");
  ORVO_ASSERT_TEXT(graph_[node_].template is<Node>(), "graph_[node_].template is<Node>()",
                   "node_index: Vertex provided has to point to a Node.");
  std::uint32_t index = 0;
  for (auto [it, end] = adjacent_vertices(el_, graph_); it != end; ++it) {
    if (graph_[*it].type() != entity_base::NODE) continue;
    if (*it == node_) return index;
    ++index;
  }
  ORVO_RUNTIME_ERROR("element::node_index: Node does not belong to the given element.");
}

/// The nodes of a layered shell around its boundary: corner 0, mid-side 0,
/// corner 1, ... for quadratic shells; the storage order otherwise.
template <typename Graph>
std::vector<std::uint64_t> nodes_geometrical_order(const Graph& graph_, const std::uint64_t& el_vd_) {
  ORVO_ASSERT_TEXT(graph_[el_vd_].template is<LayeredShell>(),
                   "graph_[el_vd_].template is<LayeredShell>()",
                   "nodes_geometrical_order: This function is implemented only for layered shell "
                   "elements.");
  std::vector<std::uint64_t> nodes;
  all_nodes(graph_, el_vd_, nodes);
  if (!graph_[el_vd_].template get<Element>()->has_midside_nodes()) return nodes;
  const std::size_t h = nodes.size() / 2;
  std::vector<std::uint64_t> ordered(nodes.size());
  for (std::size_t k = 0; k < h; ++k) {
    ordered[2 * k] = nodes[k];
    ordered[2 * k + 1] = nodes[h + k];
  }
  return ordered;
}

/// The node entities in node order into `out`, `nodes` receiving the node
/// list; both keep their storage, for loops over whole meshes.
template <typename Graph>
void node_pointers(const Graph& graph, std::uint64_t el, std::vector<std::uint64_t>& nodes, NodePointers& out) {
  all_nodes(graph, el, nodes);
  out.resize(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) out[i] = graph[nodes[i]].template get<Node>();
}

/// The node entities in node order, for the element classes' geometry.
template <typename Graph>
NodePointers node_pointers(const Graph& graph, std::uint64_t el) {
  std::vector<std::uint64_t> nodes;
  NodePointers out;
  node_pointers(graph, el, nodes, out);
  return out;
}

/// Appends the node neighbours of any vertex, adjacency order.
template <typename Graph>
void adjacent_nodes(const Graph& graph, std::uint64_t vd, std::vector<std::uint64_t>& out) {
  for (auto [it, end] = adjacent_vertices(vd, graph); it != end; ++it)
    if (graph[*it].type() == entity_base::NODE) out.push_back(*it);
}

}  // namespace tamrel::csm::element
