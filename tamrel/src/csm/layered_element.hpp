#pragma once
/// The analysis plies of a layered element in stacking order, and the
/// element-wise ply properties of its ply edges in the same order.
///
/// Invariant relied on: the element's analysis plies are exactly its
/// neighbours of type 33, each linked by one edge of type 50, so the ply
/// edges and the ply neighbours come in the same order.

#include <boost/container/small_vector.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <tuple>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/vertex_counting.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/entity_base.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/ply_chain.hpp"

namespace tamrel::csm::layered_element {

/// (element, analysis ply, the edge's ply property).
using AnalysisPlyEdge =
    std::tuple<std::uint64_t, std::uint64_t, boost::shared_ptr<ElemWisePlyProperty>>;

namespace detail {

/// One analysis-ply neighbour as the ordering sees it.
struct PlyEntry {
  std::uint32_t position;  // among the element's type-33 neighbours
  std::uint64_t key;       // global ply number, 0 when it has none
};

/// Most elements carry few plies: a fixed buffer keeps the per-element
/// walks inside parallel loops off the heap.
using PlyEntries = boost::container::small_vector<PlyEntry, 16>;

/// Stable and allocation-free for the few plies of one element.
inline void sort_by_key(PlyEntries::iterator first, PlyEntries::iterator last) {
  for (auto it = first; it != last; ++it)
    for (auto j = it; j != first && (j - 1)->key > j->key; --j) std::swap(*j, *(j - 1));
}

/// The orientation flag of a ply edge; only type-50 edges carry one.
template <typename Graph, typename Edge>
bool ply_edge_orientation(const Graph& graph, const Edge& e, std::uint64_t el) {
  ORVO_ASSERT_TEXT(graph[e].type() == edge_base::ELEMENT_ANALYSIS_PLY && graph[e].has_object(),
                   "graph_[e].template is<ElemWisePlyProperty>()",
                   "ply_order: the edge from element vertex " + std::to_string(el) +
                       " to an analysis ply is not a ply edge of type 50.");
  return graph[e].template get_raw<ElemWisePlyProperty>()->orientation();
}

/// True when an out-edge of type 130 switches ply sorting off.
template <typename Graph>
bool has_link_130(const Graph& graph, std::uint64_t el) {
  for (auto [it, end] = out_edges(el, graph); it != end; ++it)
    if (graph[*it].type() == edge_base::ELEMENT_LINK_130) return true;
  return false;
}

}  // namespace detail

namespace detail {

/// One analysis ply of an element as the stacking order sees it.
template <typename Graph>
struct StackedPly {
  std::uint32_t position;  // among the element's type-33 neighbours
  std::uint64_t key;       // global ply number, 0 when it has none
  std::uint64_t ply;
  const typename boost::edge_bundle_type<Graph>::type* edge;
};

template <typename Graph>
using Stack = boost::container::small_vector<StackedPly<Graph>, 16>;

/// Stable and allocation-free for the few plies of one element.
template <typename Graph>
void sort_stack(Stack<Graph>& stack) {
  for (auto it = stack.begin(); it != stack.end(); ++it)
    for (auto j = it; j != stack.begin() && (j - 1)->key > j->key; --j) std::swap(*j, *(j - 1));
}

/// The element's plies in stacking order, from one walk over its edges;
/// returns the number of its type-50 edges.
template <typename Graph>
std::size_t stacking(const Graph& graph, std::uint64_t el, Stack<Graph>& stack) {
  Stack<Graph> against;
  stack.clear();
  bool sortable = true;
  std::uint32_t position = 0;
  std::size_t ply_edges = 0;
  for (auto [it, end] = out_edges(el, graph); it != end; ++it) {
    const auto type = graph[*it].type();
    if (type == edge_base::ELEMENT_LINK_130) sortable = false;
    if (type == edge_base::ELEMENT_ANALYSIS_PLY) ++ply_edges;
    const auto ply = target(*it, graph);
    if (graph[ply].type() != entity_base::ANALYSIS_PLY) continue;
    const std::uint64_t key = graph[ply].template get_raw<AnalysisPly>()->ap_ply_nr();
    if (key == 0) sortable = false;
    (ply_edge_orientation(graph, *it, el) ? stack : against).push_back({position++, key, ply, &graph[*it]});
  }
  if (sortable) {
    sort_stack<Graph>(stack);
    sort_stack<Graph>(against);
  }
  stack.insert(stack.begin(), against.rbegin(), against.rend());
  return ply_edges;
}

}  // namespace detail

/// The stacking order as positions into the element's analysis-ply
/// neighbours (adjacency order): plies stacking against the normal
/// (cleared flag) come first, reversed, then those along it; each group is
/// ascending by global ply number when every ply has one and the element
/// has no type-130 edge.
template <typename Graph, typename Out>
void ply_order(const Graph& graph, std::uint64_t el, Out& order) {
  detail::Stack<Graph> stack;
  detail::stacking(graph, el, stack);
  order.clear();
  for (const auto& entry : stack) order.push_back(entry.position);
}

template <typename Graph>
std::vector<std::uint32_t> ply_order(const Graph& graph, std::uint64_t el) {
  std::vector<std::uint32_t> order;
  ply_order(graph, el, order);
  return order;
}

/// Appends the element's analysis plies in stacking order to `out`, whose
/// contents stay, and returns it.
template <typename Graph>
std::vector<std::uint64_t>& analysis_ply_vertices(const Graph& graph, std::uint64_t el,
                                                  std::vector<std::uint64_t>& out) {
  detail::Stack<Graph> stack;
  detail::stacking(graph, el, stack);
  for (const auto& entry : stack) out.push_back(entry.ply);
  return out;
}

/// The analysis-ply objects of the element's ply neighbours, adjacency order.
template <typename Graph>
std::vector<boost::shared_ptr<AnalysisPly>> adjacent_analysis_plies(const Graph& graph,
                                                                    std::uint64_t el) {
  std::vector<boost::shared_ptr<AnalysisPly>> out;
  for (auto [it, end] = adjacent_vertices(el, graph); it != end; ++it)
    if (graph[*it].type() == entity_base::ANALYSIS_PLY)
      out.push_back(graph[*it].template get<AnalysisPly>());
  return out;
}

/// Whether the element has an analysis-ply neighbour: what
/// `adjacent_analysis_plies(...).empty()` answers without building the list
/// and sharing each ply once more, which threads asking for elements of
/// the same ply would otherwise contend over.
template <typename Graph>
bool has_adjacent_analysis_ply(const Graph& graph, std::uint64_t el) {
  for (auto [it, end] = adjacent_vertices(el, graph); it != end; ++it)
    if (graph[*it].type() == entity_base::ANALYSIS_PLY) return true;
  return false;
}

/// The analysis-ply objects in stacking order.
template <typename Graph>
std::vector<boost::shared_ptr<AnalysisPly>> analysis_plies(const Graph& graph, std::uint64_t el) {
  detail::Stack<Graph> stack;
  detail::stacking(graph, el, stack);
  std::vector<boost::shared_ptr<AnalysisPly>> out;
  out.reserve(stack.size());
  for (const auto& entry : stack) out.push_back(graph[entry.ply].template get<AnalysisPly>());
  return out;
}

/// The ply properties of the element's type-50 edges in stacking order.
template <typename Graph>
std::vector<boost::shared_ptr<ElemWisePlyProperty>> ply_properties(const Graph& graph,
                                                                   std::uint64_t el) {
  detail::Stack<Graph> stack;
  const std::size_t ply_edges = detail::stacking(graph, el, stack);
  // A ply edge to something else than an analysis ply breaks the pairing
  // of edges and plies that the stacking order relies on.
  ORVO_ASSERT_TEXT(ply_edges == stack.size(), "edges.size() == order.size()",
                   "ply_properties: element vertex " + std::to_string(el) + " has " +
                       std::to_string(ply_edges) + " ply edges for " + std::to_string(stack.size()) +
                       " analysis plies.");
  std::vector<boost::shared_ptr<ElemWisePlyProperty>> out;
  out.reserve(stack.size());
  for (const auto& entry : stack) out.push_back(entry.edge->template get<ElemWisePlyProperty>());
  return out;
}

/// The element's analysis plies ascending by global ply number when every
/// one has a number and no type-130 edge is present, else adjacency order.
template <typename Graph>
std::vector<std::uint64_t> analysis_plies_in_sequence(const Graph& graph, std::uint64_t el) {
  std::vector<std::uint64_t> out;
  bool sortable = !detail::has_link_130(graph, el);
  detail::PlyEntries entries;
  for (auto [it, end] = adjacent_vertices(el, graph); it != end; ++it) {
    if (graph[*it].type() != entity_base::ANALYSIS_PLY) continue;
    const std::uint64_t key = sequence_entity::ap_ply_nr(graph, *it);
    if (key == 0) sortable = false;
    entries.push_back({static_cast<std::uint32_t>(out.size()), key});
    out.push_back(*it);
  }
  if (!sortable) return out;
  detail::sort_by_key(entries.begin(), entries.end());
  std::vector<std::uint64_t> sorted;
  sorted.reserve(out.size());
  for (const auto& entry : entries) sorted.push_back(out[entry.position]);
  return sorted;
}

/// The element's edges to its analysis plies, ordered as
/// `analysis_plies_in_sequence`.
template <typename Graph>
std::vector<AnalysisPlyEdge> analysis_ply_edges(const Graph& graph, std::uint64_t el) {
  std::vector<AnalysisPlyEdge> edges;
  bool sortable = true;
  detail::PlyEntries entries;
  for (auto [it, end] = out_edges(el, graph); it != end; ++it) {
    if (graph[*it].type() == edge_base::ELEMENT_LINK_130) sortable = false;
    const auto ply = target(*it, graph);
    if (graph[ply].type() != entity_base::ANALYSIS_PLY) continue;
    detail::ply_edge_orientation(graph, *it, el);
    const std::uint64_t key = sequence_entity::ap_ply_nr(graph, ply);
    if (key == 0) sortable = false;
    entries.push_back({static_cast<std::uint32_t>(edges.size()), key});
    edges.emplace_back(el, ply, graph[*it].template get<ElemWisePlyProperty>());
  }
  if (!sortable) return edges;
  detail::sort_by_key(entries.begin(), entries.end());
  std::vector<AnalysisPlyEdge> sorted;
  sorted.reserve(edges.size());
  for (const auto& entry : entries) sorted.push_back(std::move(edges[entry.position]));
  return sorted;
}

/// Layers of element `el`: 1 for a homogeneous element, otherwise the
/// number of its neighbours that `is_layer` accepts (its analysis plies,
/// type 33, on the model graph; a neighbour over two edges counts twice).
template <typename Graph, typename Predicate>
unsigned num_layers(const Graph& graph, std::uint64_t el, const Predicate& is_layer) {
  if (NumIntElement::is(graph[el].type())) return 1;
  return orvo::graph::count_adjacent_vertices(graph, el, is_layer);
}

}  // namespace tamrel::csm::layered_element
