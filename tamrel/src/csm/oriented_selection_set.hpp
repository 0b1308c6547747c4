#pragma once
/// Elements of the oriented selection sets around a sequence entity, and the
/// set-element links that the direction maps and the draping read.
///
/// Interim form: the layered shells of every oriented selection set linked
/// to the entity. A modeling ply's selection rules are not applied yet; the
/// element-selection code takes this over with the rules.

#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/element_selection_rule.hpp"
#include "tamrel/csm/oriented_selection_set.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/adjacent_elements.hpp"
#include "tamrel/src/csm/element_nodes.hpp"
#include "tamrel/src/csm/mesh_elements.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::oriented_selection_set {

/// Writes the layered shells of the entity's oriented selection sets to `out`.
template <typename Graph, typename OutputIterator>
void elements_attached_to_sequence_entity(const Graph& graph_, std::uint64_t mp_vd_, OutputIterator out) {
  ORVO_ASSERT(graph_[mp_vd_].template is<SequenceEntity>(),
              "Failed to evaluate elements attached to Sequence Entity: Invalid vertex given, "
              "expecting Sequence Entity.");
  for (auto [it, end] = adjacent_vertices(mp_vd_, graph_); it != end; ++it) {
    if (graph_[*it].type() != entity_base::ORIENTED_SELECTION_SET) continue;
    for (auto [e, e_end] = adjacent_vertices(*it, graph_); e != e_end; ++e)
      if (graph_[*e].template is<LayeredShell>()) *out++ = *e;
  }
}

namespace detail {

/// True when a selection rule is linked to the entity; the interim
/// membership does not apply rules, so callers say that they are ignored.
template <typename Graph>
bool has_selection_rules(const Graph& graph_, std::uint64_t vd) {
  for (auto [it, end] = adjacent_vertices(vd, graph_); it != end; ++it)
    if (ElementSelectionRule::is(graph_[*it].type())) return true;
  return false;
}

}  // namespace detail

/// Calls `visit(edge)` for the type-22 edges of the entity's oriented
/// selection sets (sets in adjacency order, each set's edges in out-edge
/// order): one edge per (set, element) pair, an element in two sets twice,
/// set order first. Interim: every edge passes; the entity's selection
/// rules are to filter here, so that every walk below sees them.
template <typename Graph, typename Visitor>
void for_each_element_edge(const Graph& graph_, std::uint64_t se_vd, Visitor&& visit) {
  for (auto [it, end] = adjacent_vertices(se_vd, graph_); it != end; ++it) {
    if (graph_[*it].type() != entity_base::ORIENTED_SELECTION_SET) continue;
    for (auto [e, e_end] = out_edges(*it, graph_); e != e_end; ++e)
      if (graph_[*e].type() == edge_base::OSS_ELEMENT) visit(*e);
  }
}

/// At least the number of edges `for_each_element_edge` visits: the
/// out-degrees of the entity's sets.
template <typename Graph>
std::size_t element_edge_bound(const Graph& graph_, std::uint64_t se_vd) {
  std::size_t bound = 0;
  for (auto [it, end] = adjacent_vertices(se_vd, graph_); it != end; ++it)
    if (graph_[*it].type() == entity_base::ORIENTED_SELECTION_SET) bound += out_degree(*it, graph_);
  return bound;
}

/// The type-22 edges of the entity's oriented selection sets in the order
/// of `for_each_element_edge`, appended to `out`.
template <typename Graph>
void element_edges_of_sequence_entity(const Graph& graph_, std::uint64_t se_vd,
                                      std::vector<typename boost::graph_traits<Graph>::edge_descriptor>& out) {
  for_each_element_edge(graph_, se_vd, [&out](const auto& edge) { out.push_back(edge); });
}

/// Clears `out`, fills it with the layered shells of the entity's oriented
/// selection sets and returns their number. Linked selection rules are not
/// applied yet: a warning says so.
template <typename Graph>
std::size_t elements_attached_to_sequence_entity_uset(const Graph& graph_, std::uint64_t se_vd,
                                                      boost::unordered_set<std::size_t>& out) {
  out.clear();
  if (detail::has_selection_rules(graph_, se_vd))
    ORVO_LOG(warning) << "Selection rules linked to " << graph_[se_vd].template get_raw<SequenceEntity>()->id()
                      << " are not applied to its elements.";
  elements_attached_to_sequence_entity(graph_, se_vd, std::inserter(out, out.end()));
  return out.size();
}

/// The first edge between the set and the element, found from the
/// element's side: an element has a few edges, a set up to millions.
/// Parallel edges keep their order in both adjacency lists, so this is the
/// set's first out-edge to the element as well.
template <typename Graph>
std::pair<typename boost::graph_traits<Graph>::edge_descriptor, bool> element_edge(const Graph& graph_,
                                                                                   std::uint64_t oss_vd,
                                                                                   std::uint64_t el) {
  for (auto [it, end] = out_edges(el, graph_); it != end; ++it)
    if (target(*it, graph_) == oss_vd) return {*it, true};
  return {{}, false};
}

/// The element is a neighbour of the set and of one of the set's element types.
template <typename Graph>
bool is_element_in_set(const Graph& graph_, std::uint64_t oss_vd, std::uint64_t el) {
  if (!element_edge(graph_, oss_vd, el).second) return false;
  static const entity_type_set types = OrientedSelectionSet::element_types();
  return types.count(graph_[el].type()) != 0;
}

/// The set's layered shell whose centre is nearest to `point` (the lower
/// element label on equal distance).
template <typename Graph>
std::uint64_t reference_element(const Graph& graph_, std::uint64_t oss_vd, const orvo::linalg::Vector3& point) {
  std::vector<std::uint64_t> elements;
  graph::adjacent_layered_elements(graph_, oss_vd, elements);
  const std::uint64_t el = mesh_utils::nearest_element(graph_, elements, point);
  if (el == null_vertex) ORVO_RUNTIME_ERROR("No elements associated with current oriented element-set!");
  return el;
}

}  // namespace tamrel::csm::oriented_selection_set

namespace tamrel::csm::sequence_entity {

namespace detail {

template <typename Graph, typename Visit>
void for_each_element(const Graph& graph_, std::uint64_t mp_vd_, Visit&& visit) {
  ORVO_ASSERT_TEXT(graph_[mp_vd_].template is<SequenceEntity>(), "graph_[mp_vd_].template is<SequenceEntity>()",
                   "Failed to evaluate elements attached to Sequence Entity: Invalid vertex given, "
                   "expecting Sequence Entity.");
  for (auto [it, end] = adjacent_vertices(mp_vd_, graph_); it != end; ++it) {
    if (graph_[*it].type() != entity_base::ORIENTED_SELECTION_SET) continue;
    for (auto [e, e_end] = adjacent_vertices(*it, graph_); e != e_end; ++e)
      if (graph_[*e].template is<LayeredShell>()) visit(*e);
  }
}

}  // namespace detail

/// The layered shells of the entity's oriented selection sets, each once;
/// returns their number. Interim like the rest of this header: a modeling
/// ply's selection rules are not applied yet.
template <typename Graph>
std::size_t elements(const Graph& graph_, std::uint64_t mp_vd_, boost::unordered_set<std::uint64_t>& out) {
  detail::for_each_element(graph_, mp_vd_, [&out](std::uint64_t el) { out.insert(el); });
  return out.size();
}

/// The same as a vector, in the order the sets first reach each shell.
template <typename Graph>
std::size_t elements(const Graph& graph_, std::uint64_t mp_vd_, std::vector<std::uint64_t>& out) {
  boost::unordered_set<std::uint64_t> seen;
  detail::for_each_element(graph_, mp_vd_, [&](std::uint64_t el) {
    if (seen.insert(el).second) out.push_back(el);
  });
  return seen.size();
}

}  // namespace tamrel::csm::sequence_entity
