#pragma once
/// The links scripts edit on a selection rule: its edge set, element set,
/// cut-off or CAD geometry and table columns. Every change leaves the rule
/// to be recomputed by the next rule update.

#include <boost/graph/graph_traits.hpp>
#include <cstdint>
#include <string>

#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/edge_properties.hpp"
#include "tamrel/csm/element_selection_rule.hpp"
#include "tamrel/csm/element_set.hpp"
#include "tamrel/csm/entity_base.hpp"
#include "tamrel/csm/look_up_table.hpp"
#include "tamrel/src/csm/look_up_table_columns.hpp"
#include "tamrel/src/csm/look_up_table_func.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::element_selection_rule_filter {

template <typename Graph>
using edge_of = typename boost::graph_traits<Graph>::edge_descriptor;

namespace link_detail {

/// Every change of a rule's links leaves the rule to be recomputed.
template <typename Graph>
void mark_rule_changed(Graph& graph_, std::uint64_t rule_vd_) {
  auto* rule = graph_[rule_vd_].template get_raw<ElementSelectionRule>();
  rule->rule_uptodate(false);
  rule->status_changed(true);
}

template <typename Graph>
void assert_rule(const Graph& graph_, std::uint64_t rule_vd_, const std::string& operation) {
  ORVO_ASSERT_TEXT(graph_[rule_vd_].template is<ElementSelectionRule>(),
                   "graph_[rule_vd_].template is<ElementSelectionRule>()",
                   "Bad vertex type. element_selection_rule_filter::" + operation +
                       " expects ElementSelectionRule vertex.");
}

/// A new or taken-over link edge, flagged as set by the user.
template <typename Graph>
edge_of<Graph> flagged(Graph& graph_, edge_of<Graph> e) {
  graph_[e].defining = true;
  return e;
}

/// Removes the rule's first incident edge that `matches`; marks the rule
/// changed only when one went.
template <typename Graph, typename Match>
void remove_first_link(Graph& graph_, std::uint64_t rule_vd_, Match matches) {
  for (auto [it, end] = out_edges(rule_vd_, graph_); it != end; ++it) {
    if (!matches(*it)) continue;
    boost::remove_edge(*it, graph_);
    mark_rule_changed(graph_, rule_vd_);
    return;
  }
}

}  // namespace link_detail

/// Links the rule to an edge set (edge 80), replacing any other edge set.
template <typename Graph>
edge_of<Graph> add_edge_set(Graph& graph_, std::uint64_t rule_vd_, std::uint64_t eset_vd_) {
  link_detail::assert_rule(graph_, rule_vd_, "add_edge_set");
  ORVO_ASSERT_TEXT(graph_[eset_vd_].template is<EdgeSet>(), "graph_[eset_vd_].template is<EdgeSet>()",
                   "Bad vertex type. element_selection_rule_filter::add_edge_set expects EdgeSet vertex.");
  link_detail::mark_rule_changed(graph_, rule_vd_);
  return link_detail::flagged(graph_, orvo::graph::add_edge(graph_, rule_vd_, eset_vd_, edge_base::RULE_EDGE_SET, true, true));
}

/// Links the rule to an element set (edge 82), replacing any other one.
template <typename Graph>
edge_of<Graph> add_element_set(Graph& graph_, std::uint64_t rule_vd_, std::uint64_t eset_vd_) {
  link_detail::assert_rule(graph_, rule_vd_, "add_element_set");
  ORVO_ASSERT_TEXT(graph_[eset_vd_].template is<ElementSet>(), "graph_[eset_vd_].template is<ElementSet>()",
                   "Bad vertex type. element_selection_rule_filter::add_element_set expects ElementSet vertex.");
  link_detail::mark_rule_changed(graph_, rule_vd_);
  return link_detail::flagged(graph_,
                              orvo::graph::add_edge(graph_, rule_vd_, eset_vd_, edge_base::RULE_ELEMENT_SET, true, true));
}

template <typename Graph>
void remove_edge_set(Graph& graph_, std::uint64_t rule_vd_) {
  link_detail::assert_rule(graph_, rule_vd_, "remove_edge_set");
  link_detail::remove_first_link(graph_, rule_vd_,
                                 [&](const auto& e) { return graph_[e].type() == edge_base::RULE_EDGE_SET; });
}

/// Unlinks the first element-set neighbour, whatever kind of edge links it.
template <typename Graph>
void remove_element_set(Graph& graph_, std::uint64_t rule_vd_) {
  link_detail::assert_rule(graph_, rule_vd_, "remove_element_set");
  link_detail::remove_first_link(graph_, rule_vd_, [&](const auto& e) {
    return graph_[target(e, graph_)].type() == entity_base::ELEMENT_SET;
  });
}

template <typename Graph>
void remove_cutoff_geometry(Graph& graph_, std::uint64_t rule_vd_) {
  if (graph_[rule_vd_].type() != entity_base::CUTOFF_SELECTION_RULE)
    ORVO_RUNTIME_ERROR("Vertex provided is not a cutoff-rule!");
  link_detail::remove_first_link(graph_, rule_vd_,
                                 [&](const auto& e) { return graph_[e].type() == edge_base::CUTOFF_RULE_GEOMETRY; });
}

/// Links a cut-off rule to the virtual geometry it cuts at (edge 70).
template <typename Graph>
edge_of<Graph> add_cutoff_geometry(Graph& graph_, std::uint64_t rule_vd_, std::uint64_t vg_vd_) {
  if (graph_[rule_vd_].type() != entity_base::CUTOFF_SELECTION_RULE)
    ORVO_RUNTIME_ERROR("Vertex provided is not a cutoff-rule!");
  if (graph_[vg_vd_].type() != entity_base::VIRTUAL_GEOMETRY)
    ORVO_RUNTIME_ERROR("Vertex provided is not a VirtualGeometry!");
  remove_cutoff_geometry(graph_, rule_vd_);
  link_detail::mark_rule_changed(graph_, rule_vd_);
  return link_detail::flagged(
      graph_, orvo::graph::add_edge(graph_, rule_vd_, vg_vd_, edge_base::CUTOFF_RULE_GEOMETRY, true, true));
}

template <typename Graph>
void remove_synthetic_shape(Graph& graph_, std::uint64_t rule_vd_) {
  ORVO_ASSERT_TEXT(graph_[rule_vd_].template is<CADSelectionRule>(), "graph_[rule_vd_].template is<CADSelectionRule>()",
                   "remove_synthetic_shape: Vertex is not a CAD rule.");
  link_detail::remove_first_link(graph_, rule_vd_, [&](const auto& e) {
    return graph_[e].type() == edge_base::CAD_RULE_VIRTUAL_GEOMETRY;
  });
}

/// Links a CAD rule to the virtual geometry it selects by (edge 81).
template <typename Graph>
edge_of<Graph> add_synthetic_shape(Graph& graph_, std::uint64_t rule_vd_, std::uint64_t vg_vd_) {
  if (graph_[rule_vd_].type() != entity_base::CAD_SELECTION_RULE)
    ORVO_RUNTIME_ERROR("add_synthetic_shape: Vertex provided is not a CAD rule!");
  if (graph_[vg_vd_].type() != entity_base::VIRTUAL_GEOMETRY)
    ORVO_RUNTIME_ERROR("add_synthetic_shape: Vertex provided is not a VirtualGeometry!");
  remove_synthetic_shape(graph_, rule_vd_);
  link_detail::mark_rule_changed(graph_, rule_vd_);
  return link_detail::flagged(
      graph_, orvo::graph::add_edge(graph_, rule_vd_, vg_vd_, edge_base::CAD_RULE_VIRTUAL_GEOMETRY, true, false));
}

/// Unlinks the rule's table column of `role` (edge 100), if any.
template <typename Graph>
void remove_lookup_table_field(Graph& graph_, std::uint64_t rule_vd_, LookUpTableColumnProperty::role_type role) {
  link_detail::assert_rule(graph_, rule_vd_, "remove_lookup_table_field");
  link_detail::remove_first_link(graph_, rule_vd_, [&](const auto& e) {
    return graph_[e].type() == edge_base::LOOKUP_TABLE_COLUMN &&
           graph_[e].template get_raw<LookUpTableColumnProperty>()->role() == role;
  });
}

/// Links a scalar column of a one-dimensional table to the rule in `role`,
/// replacing the rule's column of that role. Everything is checked before
/// the old column goes, so a refused column leaves the rule as it was.
template <typename Graph>
edge_of<Graph> set_lookup_table_field(Graph& graph_, std::uint64_t rule_vd_, const LookUpTable1DFunc<Graph>& table_,
                                LookUpTableColumnProperty::role_type role, const std::string& column_name_) {
  link_detail::assert_rule(graph_, rule_vd_, "set_lookup_table_field");
  const Graph& table_graph = table_.cgraph();
  if (&table_graph != &graph_)
    ORVO_RUNTIME_ERROR("set_lookup_table_field: look-up table functor belongs to another graph.");
  const auto table_vd = table_.vertex();
  if (table_vd >= num_vertices(graph_) || graph_[table_vd].type() != entity_base::LOOKUP_TABLE1D)
    ORVO_RUNTIME_ERROR("set_lookup_table_field: look-up table functor holds no one-dimensional table.");
  const auto& table = *graph_[table_vd].template get_raw<LookUpTableBase>();
  ORVO_ASSERT_TEXT(look_up_table::check_column_type(table, column_name_, LookUpTableBase::SCALAR),
                   "table_.check_column_type( column_name_, LookUpTableBase::SCALAR )",
                   "Offset field " + column_name_ + " is not scalar valued.");
  remove_lookup_table_field(graph_, rule_vd_, role);
  link_detail::mark_rule_changed(graph_, rule_vd_);
  return link_detail::flagged(
      graph_, orvo::graph::add_edge(graph_, rule_vd_, table_vd, new LookUpTableColumnProperty(column_name_, role, false),
                                    false, false));
}

}  // namespace tamrel::csm::element_selection_rule_filter
