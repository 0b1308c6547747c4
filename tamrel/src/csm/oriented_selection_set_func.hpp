/*
 * Lets callers set, drop and look up the look-up table column that supplies an oriented selection
 * set's reference directions. The choice is stored only as a typed edge from the set's vertex to
 * the table's vertex, with the column name and role in the edge property. Setting or removing the
 * link also clears the set's orientation flag, so the next model update recomputes the
 * orientations, while the look-up changes nothing.
 */
#pragma once

#include <boost/graph/graph_traits.hpp>
#include <string>
#include <utility>

#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/entity_func.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/edge_properties.hpp"
#include "tamrel/csm/look_up_table.hpp"
#include "tamrel/csm/oriented_selection_set.hpp"
#include "tamrel/src/csm/look_up_table_columns.hpp"

namespace tamrel::csm {

// The methods are const but two of them edit the model: const covers this wrapper, not the graph
// it refers to.
template <typename Graph>
class OrientedSelectionSetFunc : public orvo::graph::EntityFunc<Graph, OrientedSelectionSet> {
public:
  using base = orvo::graph::EntityFunc<Graph, OrientedSelectionSet>;
  using vertex_descriptor = typename base::vertex_descriptor;
  OrientedSelectionSetFunc(Graph& graph, const vertex_descriptor vd)
      : base(graph, vd) {}

  /// Takes the table's direction column as the set's reference directions
  /// (edge 100), replacing any other table link of the set.
  void set_reference_direction_field(vertex_descriptor table_vd_, const std::string& column_name_) const {
    Graph& graph = this->graph();
    // The vertex type is checked first because the column check below reads the vertex as a table.
    // Both checks come before the first graph change.
    ORVO_ASSERT_TEXT(graph[table_vd_].template is<LookUpTableBase>(), "graph_[table_vd_].template is<LookUpTableBase>()",
                     "set_reference_direction_field: Vertex provided is not a look-up table.");
    ORVO_ASSERT_TEXT(look_up_table::check_column_type(*graph[table_vd_].template get_raw<LookUpTableBase>(), column_name_,
                                                      LookUpTableBase::VECTOR),
                     "this->graph()[table_vd_].get<LookUpTableBase>()->check_column_type(column_name_, "
                     "LookUpTableBase::DIRECTION)",
                     "wrong column type");
    const auto e = orvo::graph::add_edge(
        graph, this->vertex(),
        table_vd_, new LookUpTableColumnProperty(column_name_, LookUpTableColumnProperty::REFERENCE_DIRECTION, false),
        true, true);
    // Marks the link as part of the user's definition, as for the set's other links.
    graph[e].defining = true;
    graph[this->vertex()].template get_raw<OrientedSelectionSet>()->orientations_uptodate(false);
  }

  /// Unlinks the set's first table link, which must be its reference
  /// direction column.
  void remove_reference_direction_field() const {
    Graph& graph = this->graph();
    for (auto [it, end] = out_edges(this->vertex(), graph); it != end; ++it) {
      if (graph[*it].type() != edge_base::LOOKUP_TABLE_COLUMN) continue;
      // Checked before the removal, so a table link with another role is reported rather than
      // dropped.
      ORVO_ASSERT_TEXT(graph[*it].template get_raw<LookUpTableColumnProperty>()->role() ==
                           LookUpTableColumnProperty::REFERENCE_DIRECTION,
                       "this->graph()[e].get<LookUpTableColumnProperty>()->role() == "
                       "LookUpTableColumnProperty::REFERENCE_DIRECTION",
                       "unsupported link from oriented element set to look-up table.");
      // Removing the edge can invalidate the iterator, so the method returns without advancing it.
      // A set without a table link never gets here and keeps its orientation flag.
      boost::remove_edge(*it, graph);
      graph[this->vertex()].template get_raw<OrientedSelectionSet>()->orientations_uptodate(false);
      return;
    }
  }

  /// (table, column) of the set's reference direction link, or (null vertex, "").
  std::pair<vertex_descriptor, std::string> reference_direction_field() const {
    const Graph& graph = this->cgraph();
    for (auto [it, end] = out_edges(this->vertex(), graph); it != end; ++it) {
      if (graph[*it].type() != edge_base::LOOKUP_TABLE_COLUMN) continue;
      const auto* link = graph[*it].template get_raw<LookUpTableColumnProperty>();
      // A table link with another role is passed over and the search goes on, unlike in the
      // removal, which stops at the first table link.
      if (link->role() == LookUpTableColumnProperty::REFERENCE_DIRECTION) return {target(*it, graph), link->column_name()};
    }
    return {boost::graph_traits<Graph>::null_vertex(), std::string()};
  }

};

}  // namespace tamrel::csm
