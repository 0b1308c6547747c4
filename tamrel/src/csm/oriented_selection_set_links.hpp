#pragma once
/// The links scripts edit on an oriented selection set: element sets,
/// rosettes, selection rules and the draping material. Each change marks
/// what the next model update must recompute; nothing is recomputed here.

#include <boost/graph/graph_traits.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/edge_properties.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/element_selection_rule.hpp"
#include "tamrel/csm/oriented_selection_set.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::oriented_selection_set {

namespace link_detail {

template <typename Graph>
using edge_of = typename boost::graph_traits<Graph>::edge_descriptor;

/// A ply or any other vertex handed in as the set would be written as one.
template <typename Graph>
OrientedSelectionSet& checked_set(Graph& graph_, std::uint64_t oss_vd_) {
  ORVO_ASSERT_TEXT(graph_[oss_vd_].template is<OrientedSelectionSet>(),
                   "graph_[oss_vd_].template is<OrientedSelectionSet>()",
                   "Provided vertex is not an OrientedSelectionSet.");
  return *graph_[oss_vd_].template get_raw<OrientedSelectionSet>();
}

template <typename Graph>
edge_of<Graph> flagged(Graph& graph_, edge_of<Graph> e) {
  graph_[e].defining = true;
  return e;
}

/// Removes every edge between the two vertices, parallel ones included.
template <typename Graph>
void remove_edges_between(Graph& graph_, std::uint64_t u, std::uint64_t v) {
  std::vector<edge_of<Graph>> doomed;
  for (auto [it, end] = out_edges(u, graph_); it != end; ++it)
    if (target(*it, graph_) == v) doomed.push_back(*it);
  for (const auto& e : doomed) boost::remove_edge(e, graph_);
}

/// Neighbours accepted by `keep`, one entry per adjacency entry.
template <typename Graph, typename Keep>
std::vector<std::uint64_t> neighbours(const Graph& graph_, std::uint64_t vd, Keep keep) {
  std::vector<std::uint64_t> out;
  for (auto [it, end] = adjacent_vertices(vd, graph_); it != end; ++it)
    if (keep(graph_[*it].type())) out.push_back(*it);
  return out;
}

inline void mark_elements_and_orientations(OrientedSelectionSet& set) {
  set.elements_uptodate(false);
  set.orientations_uptodate(false);
}

}  // namespace link_detail

/// A new link to an element set (edge 20) on every call.
template <typename Graph>
link_detail::edge_of<Graph> add_element_set(Graph& graph_, std::uint64_t oss_vd_, std::uint64_t es_vd_) {
  link_detail::checked_set(graph_, oss_vd_);
  if (graph_[es_vd_].type() != entity_base::ELEMENT_SET) ORVO_RUNTIME_ERROR("Vertex provided is not an element-set!");
  return link_detail::flagged(graph_,
                              orvo::graph::add_edge(graph_, oss_vd_, es_vd_, edge_base::OSS_ELEMENT_SET, false, false));
}

template <typename Graph>
void remove_element_set(Graph& graph_, std::uint64_t oss_vd_, std::uint64_t es_vd_) {
  auto& set = link_detail::checked_set(graph_, oss_vd_);
  if (graph_[es_vd_].type() != entity_base::ELEMENT_SET) ORVO_RUNTIME_ERROR("Vertex provided is not an element-set!");
  link_detail::remove_edges_between(graph_, oss_vd_, es_vd_);
  link_detail::mark_elements_and_orientations(set);
}

/// Unlinks every element set and every element; returns the number of
/// element-set entries (a set linked twice counts twice).
template <typename Graph>
std::size_t clear_element_sets(Graph& graph_, std::uint64_t oss_vd_) {
  auto& set = link_detail::checked_set(graph_, oss_vd_);
  const auto sets =
      link_detail::neighbours(graph_, oss_vd_, [](auto type) { return type == entity_base::ELEMENT_SET; });
  for (const auto vd : sets) link_detail::remove_edges_between(graph_, oss_vd_, vd);
  const entity_type_set element_types = OrientedSelectionSet::element_types();
  const auto elements =
      link_detail::neighbours(graph_, oss_vd_, [&](auto type) { return element_types.count(type) != 0; });
  for (const auto vd : elements) link_detail::remove_edges_between(graph_, oss_vd_, vd);
  link_detail::mark_elements_and_orientations(set);
  return sets.size();
}

/// A new link to a rosette (edge 21) on every call.
template <typename Graph>
link_detail::edge_of<Graph> add_rosette(Graph& graph_, std::uint64_t oss_vd_, std::uint64_t rosette_vd_) {
  auto& set = link_detail::checked_set(graph_, oss_vd_);
  ORVO_ASSERT_TEXT(graph_[rosette_vd_].type() == entity_base::ROSETTE, "graph_[rosette_vd_].template is<Rosette>()",
                   "Vertex provided is not a rosette!");
  set.orientations_uptodate(false);
  return link_detail::flagged(graph_,
                              orvo::graph::add_edge(graph_, oss_vd_, rosette_vd_, edge_base::OSS_ROSETTE, false, false));
}

/// Removes one rosette link; the set's flags stay as they are.
template <typename Graph>
void remove_rosette(Graph& graph_, std::uint64_t oss_vd_, std::uint64_t rosette_vd_) {
  link_detail::checked_set(graph_, oss_vd_);
  if (graph_[rosette_vd_].type() != entity_base::ROSETTE) ORVO_RUNTIME_ERROR("Vertex provided is not a rosette!");
  for (auto [it, end] = out_edges(oss_vd_, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::OSS_ROSETTE && target(*it, graph_) == rosette_vd_) {
      boost::remove_edge(*it, graph_);
      return;
    }
}

/// Unlinks every rosette; returns how many links went.
template <typename Graph>
std::size_t clear_rosettes(Graph& graph_, std::uint64_t oss_vd_) {
  auto& set = link_detail::checked_set(graph_, oss_vd_);
  std::size_t n = 0;
  for (auto [it, end] = out_edges(oss_vd_, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::OSS_ROSETTE) ++n;
  if (n == 0) return 0;
  orvo::graph::remove_out_edges_of_type(graph_, oss_vd_, edge_base::OSS_ROSETTE);
  set.orientations_uptodate(false);
  return n;
}

/// Links a selection rule (edge 34 with a fresh rule property); cut-off
/// rules act on plies only.
template <typename Graph>
link_detail::edge_of<Graph> add_selection_rule(Graph& graph_, std::uint64_t oss_vd_, std::uint64_t rule_vd_) {
  auto& set = link_detail::checked_set(graph_, oss_vd_);
  ORVO_ASSERT_TEXT(graph_[rule_vd_].template is<ElementSelectionRule>(),
                   "graph_[rule_vd_].template is<ElementSelectionRule>()", "Vertex provided is not an element-rule!");
  ORVO_ASSERT_TEXT(!graph_[rule_vd_].template is<CutoffSelectionRule>(),
                   "!graph_[rule_vd_].template is<CutoffSelectionRule>()",
                   "Cutoff-rule can not be used in the context of an oriented selection set!");
  auto* link = new RuleProperty();
  link->template_rule(false);
  auto e = link_detail::flagged(graph_, orvo::graph::add_edge(graph_, oss_vd_, rule_vd_, link, false, false));
  link_detail::mark_elements_and_orientations(set);
  return e;
}

template <typename Graph>
void remove_selection_rule(Graph& graph_, std::uint64_t oss_vd_, std::uint64_t rule_vd_) {
  auto& set = link_detail::checked_set(graph_, oss_vd_);
  ORVO_ASSERT_TEXT(graph_[rule_vd_].template is<ElementSelectionRule>(),
                   "graph_[rule_vd_].template is<ElementSelectionRule>()",
                   "Provided vertex is not an ElementSelectionRule.");
  link_detail::remove_edges_between(graph_, oss_vd_, rule_vd_);
  set.elements_uptodate(false);
}

template <typename Graph>
void clear_selection_rules(Graph& graph_, std::uint64_t oss_vd_) {
  auto& set = link_detail::checked_set(graph_, oss_vd_);
  orvo::graph::remove_out_edges_of_type(graph_, oss_vd_, edge_base::OSS_RULE);
  set.elements_uptodate(false);
}

/// Links the fabric or stackup the set is draped with (edge 24), replacing
/// any other.
template <typename Graph>
link_detail::edge_of<Graph> add_draping_material(Graph& graph_, std::uint64_t oss_vd_, std::uint64_t material_vd_) {
  if (graph_[oss_vd_].type() != entity_base::ORIENTED_SELECTION_SET)
    ORVO_RUNTIME_ERROR("Vertex provided is not an oriented element-set!");
  const auto type = graph_[material_vd_].type();
  if (type != entity_base::FABRIC && type != entity_base::STACKUP)
    ORVO_RUNTIME_ERROR("Vertex provided is not a draping-material!");
  graph_[oss_vd_].template get_raw<OrientedSelectionSet>()->draping_uptodate(false);
  return link_detail::flagged(
      graph_, orvo::graph::add_edge(graph_, oss_vd_, material_vd_, edge_base::OSS_DRAPING_MATERIAL, true, true));
}

template <typename Graph>
void remove_draping_material(Graph& graph_, std::uint64_t oes_vd_) {
  ORVO_ASSERT_TEXT(graph_[oes_vd_].template is<OrientedSelectionSet>(),
                   "graph_[oes_vd_].template is<OrientedSelectionSet>()",
                   "Bad vertex type. oriented_selection_set::remove_draping_material expects OrientedSelectionSet "
                   "vertex.");
  for (auto [it, end] = out_edges(oes_vd_, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::OSS_DRAPING_MATERIAL) {
      boost::remove_edge(*it, graph_);
      graph_[oes_vd_].template get_raw<OrientedSelectionSet>()->draping_uptodate(false);
      return;
    }
}

}  // namespace tamrel::csm::oriented_selection_set

namespace tamrel::csm::layered_element {

/// Unit normal of the first layered element (ascending descriptor) with
/// the label.
template <typename Graph>
orvo::linalg::Vector3 normal_from_id(const Graph& graph_, std::uint32_t label) {
  const std::uint64_t n = num_vertices(graph_);
  for (std::uint64_t vd = 0; vd < n; ++vd) {
    if (!LayeredElement::is(graph_[vd].type())) continue;
    if (graph_[vd].template get_raw<LayeredElement>()->label() != label) continue;
    const orvo::linalg::Vector3 normal = element::normal(graph_, vd);
    return normal / normal.norm();
  }
  ORVO_RUNTIME_ERROR("No element with index: " + std::to_string(label) + " found.");
}

}  // namespace tamrel::csm::layered_element
