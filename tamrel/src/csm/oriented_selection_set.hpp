#pragma once
/// Elements of the oriented selection sets around a sequence entity, after
/// the selection rules of an up-to-date modeling ply, and the set-element
/// links that the direction maps and the draping read.

#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory_resource>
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
#include "tamrel/src/csm/selection_rules_filter.hpp"

namespace tamrel::csm::oriented_selection_set {

namespace detail {

/// Whether a set may hold an element of this type: membership of
/// `OrientedSelectionSet::element_types()`, asked once per link of a set
/// and so answered without a hash look-up.
constexpr bool holds_element_type(entity_base::id_type type) { return LayeredShell::is(type); }

template <typename Graph>
void check_sequence_entity(const Graph& graph_, std::uint64_t mp_vd_) {
  ORVO_ASSERT_TEXT(graph_[mp_vd_].template is<SequenceEntity>(), "graph_[mp_vd_].template is<SequenceEntity>()",
                   "Failed to evaluate elements attached to Sequence Entity: Invalid vertex given, "
                   "expecting Sequence Entity.");
}

/// Rules narrow the elements of an up-to-date modeling ply only.
template <typename Graph>
bool rules_apply(const Graph& graph_, std::uint64_t se_vd_) {
  return graph_[se_vd_].type() == entity_base::MODELING_PLY &&
         graph_[se_vd_].template get_raw<ModelingPly>()->modeling_ply_uptodate();
}

/// Calls `visit(element)` for the targets of the entity's oriented
/// selection sets that `keep` accepts: sets in edge order, each set's
/// elements in edge order, nothing deduplicated.
template <typename Graph, typename Keep, typename Visit>
void for_each_set_element(const Graph& graph_, std::uint64_t se_vd_, Keep&& keep, Visit&& visit) {
  for (auto [it, end] = out_edges(se_vd_, graph_); it != end; ++it) {
    const std::uint64_t oss = target(*it, graph_);
    if (graph_[oss].type() != entity_base::ORIENTED_SELECTION_SET) continue;
    for (auto [e, e_end] = out_edges(oss, graph_); e != e_end; ++e) {
      const std::uint64_t el = target(*e, graph_);
      if (keep(graph_[el].type())) visit(el);
    }
  }
}

/// The element hash set of the entity's candidates with its nodes and
/// buckets in an arena; it hashes and compares as the plain set does.
using ArenaElementSet = boost::unordered_set<std::size_t, boost::hash<std::size_t>, std::equal_to<std::size_t>,
                                             std::pmr::polymorphic_allocator<std::size_t>>;

/// A rule other than a cut-off rule is linked to the entity.
template <typename Graph>
bool has_rule_links(const Graph& graph_, std::uint64_t se_vd_) {
  for (auto [it, end] = adjacent_vertices(se_vd_, graph_); it != end; ++it) {
    const auto type = graph_[*it].type();
    if (ElementSelectionRule::is(type) && type != entity_base::CUTOFF_SELECTION_RULE) return true;
  }
  return false;
}

}  // namespace detail

/// Writes the candidates that pass the records to `out`: all of them, in
/// the set's order, without records; else in the same order those whose
/// bit the filter left set.
template <typename Graph, typename OutputIterator>
OutputIterator element_selection(const Graph& graph_, const element_selection_rule_filter::SelectionRuleRecords& records,
                                 const boost::unordered_set<std::size_t>& candidates, std::uint64_t se_vd_,
                                 OutputIterator out) {
  if (records.empty()) {
    for (const auto el : candidates) *out++ = el;
    return out;
  }
  const std::vector<std::uint64_t> listed(candidates.begin(), candidates.end());
  std::vector<bool> bits(listed.size(), true);
  element_selection_rule_filter::selection_rules_filter(graph_, records, listed, se_vd_, bits);
  for (std::size_t i = 0; i < listed.size(); ++i)
    if (bits[i]) *out++ = listed[i];
  return out;
}

/// The same in place: the candidates the records reject are erased; returns
/// how many are left.
template <typename Graph>
std::size_t element_selection(const Graph& graph_, const element_selection_rule_filter::SelectionRuleRecords& records,
                              std::uint64_t se_vd_, boost::unordered_set<std::size_t>& candidates) {
  const std::vector<std::uint64_t> listed(candidates.begin(), candidates.end());
  std::vector<bool> bits(listed.size(), true);
  element_selection_rule_filter::selection_rules_filter(graph_, records, listed, se_vd_, bits);
  for (std::size_t i = 0; i < listed.size(); ++i)
    if (!bits[i]) candidates.erase(listed[i]);
  return candidates.size();
}

/// Writes the elements of the entity's oriented selection sets to `out`.
/// Without rules: every layered shell, set by set, an element in two sets
/// twice. For an up-to-date modeling ply: the layered elements that pass
/// its selection rules, each once.
template <typename Graph, typename OutputIterator>
void elements_attached_to_sequence_entity(const Graph& graph_, std::uint64_t mp_vd_, OutputIterator out) {
  detail::check_sequence_entity(graph_, mp_vd_);
  if (!detail::rules_apply(graph_, mp_vd_)) {
    detail::for_each_set_element(graph_, mp_vd_, &LayeredShell::is, [&](std::uint64_t el) { *out++ = el; });
    return;
  }
  static const entity_type_set layered = LayeredElement::types();
  const auto is_layered = [](entity_base::id_type type) { return layered.count(type) != 0; };
  if (!detail::has_rule_links(graph_, mp_vd_)) {
    // No rule to filter by: every candidate is written, in the hash set's
    // order. The same container over a bump arena keeps that order (it is
    // the table's doing, not the allocator's) without a heap node each.
    std::pmr::monotonic_buffer_resource arena;
    detail::ArenaElementSet candidates{std::pmr::polymorphic_allocator<std::size_t>(&arena)};
    detail::for_each_set_element(graph_, mp_vd_, is_layered, [&](std::uint64_t el) { candidates.insert(el); });
    for (const auto el : candidates) *out++ = el;
    return;
  }
  boost::unordered_set<std::size_t> candidates;
  detail::for_each_set_element(graph_, mp_vd_, is_layered, [&](std::uint64_t el) { candidates.insert(el); });
  const auto records = element_selection_rule_filter::get_selection_rules(graph_, mp_vd_, candidates);
  element_selection(graph_, records, candidates, mp_vd_, out);
}

/// Clears `out`, fills it with the layered shells of the entity's oriented
/// selection sets (after the rules of an up-to-date modeling ply) and
/// returns their number.
template <typename Graph>
std::size_t elements_attached_to_sequence_entity_uset(const Graph& graph_, std::uint64_t se_vd,
                                                      boost::unordered_set<std::size_t>& out) {
  detail::check_sequence_entity(graph_, se_vd);
  out.clear();
  detail::for_each_set_element(graph_, se_vd, &LayeredShell::is, [&](std::uint64_t el) { out.insert(el); });
  if (!detail::rules_apply(graph_, se_vd)) return out.size();
  const auto records = element_selection_rule_filter::get_selection_rules(graph_, se_vd, out);
  return element_selection(graph_, records, se_vd, out);
}

namespace detail {
/// Calls `visit(edge)` for the type-22 edges of the entity's oriented
/// selection sets: sets in edge order, each set's edges in edge order.
template <typename Graph, typename Visitor>
void for_each_set_element_edge(const Graph& graph_, std::uint64_t se_vd, Visitor&& visit) {
  for (auto [it, end] = adjacent_vertices(se_vd, graph_); it != end; ++it) {
    if (graph_[*it].type() != entity_base::ORIENTED_SELECTION_SET) continue;
    for (auto [e, e_end] = out_edges(*it, graph_); e != e_end; ++e)
      if (graph_[*e].type() == edge_base::OSS_ELEMENT) visit(*e);
  }
}
}  // namespace detail

/// Appends to `out` the type-22 edges of the entity's oriented selection
/// sets (sets in edge order, each set's edges in edge order: one edge per
/// (set, element) pair) whose element passes the entity's selection rules.
template <typename Graph>
void element_edges_of_sequence_entity(const Graph& graph_, std::uint64_t se_vd,
                                      std::vector<typename boost::graph_traits<Graph>::edge_descriptor>& out) {
  std::vector<typename boost::graph_traits<Graph>::edge_descriptor> edges;
  detail::for_each_set_element_edge(graph_, se_vd, [&](const auto& e) { edges.push_back(e); });
  // Without a rule link the records are empty and every edge passes; the
  // element set is only needed for the extents of relative rules.
  if (!detail::has_rule_links(graph_, se_vd)) {
    out.insert(out.end(), edges.begin(), edges.end());
    return;
  }
  boost::unordered_set<std::uint64_t> elements;
  for (const auto& e : edges) elements.insert(target(e, graph_));
  const auto records = element_selection_rule_filter::get_selection_rules(graph_, se_vd, elements);
  edge_selection(graph_, records, edges, se_vd, out);
}

/// Calls `visit(edge)` for the edges of `element_edges_of_sequence_entity`.
/// Without a rule link every edge passes, so they are visited straight from
/// the sets' edge lists in the same order, with no list of them built.
template <typename Graph, typename Visitor>
void for_each_element_edge(const Graph& graph_, std::uint64_t se_vd, Visitor&& visit) {
  if (!detail::has_rule_links(graph_, se_vd)) {
    detail::for_each_set_element_edge(graph_, se_vd, visit);
    return;
  }
  std::vector<typename boost::graph_traits<Graph>::edge_descriptor> edges;
  element_edges_of_sequence_entity(graph_, se_vd, edges);
  for (const auto& e : edges) visit(e);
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
