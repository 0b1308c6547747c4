#pragma once

#include <string>
#include <utility>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "orvo/log/logger.hpp"
#include "orvo/unique_name.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/entity_func.hpp"
#include "orvo_utils/src/graph/graph_property_traits.hpp"
#include "tamrel/csm/element_selection_rule.hpp"
#include "tamrel/csm/edge_properties.hpp"
#include "tamrel/csm/look_up_table.hpp"
#include "tamrel/csm/oriented_selection_set.hpp"
#include "tamrel/csm/plot_data.hpp"
#include "tamrel/csm/sequence_entity.hpp"

namespace tamrel::csm {

template <typename Graph, typename Table>
class LookUpTableFuncBase : public orvo::graph::EntityFunc<Graph, Table> {
public:
  using base = orvo::graph::EntityFunc<Graph, Table>;
  LookUpTableFuncBase(Graph& graph, const typename base::vertex_descriptor vd) : base(graph, vd) {}
  LookUpTableFuncBase(const Graph& graph, const typename base::vertex_descriptor vd)
      : base(graph, vd) {}

  /// A stale table makes what reads it stale: the orientations of oriented
  /// selection sets, modeling plies, selection rules, scalar-field plots
  /// and, through a material-field link, the model's material fields.
  /// Needs the functor built on the mutable graph.
  void update_dependencies() const {
    if (table().lookuptable_uptodate()) return;
    Graph& graph = this->graph();
    for (auto [it, end] = out_edges(this->vertex(), graph); it != end; ++it) {
      const auto other = target(*it, graph);
      const auto type = graph[other].type();
      if (type == entity_base::ORIENTED_SELECTION_SET) {
        auto* set = graph[other].template get_raw<OrientedSelectionSet>();
        set->orientations_uptodate(false);
        set->status_changed(true);
      } else if (type == entity_base::MODELING_PLY) {
        auto* ply = graph[other].template get_raw<ModelingPly>();
        ply->modeling_ply_uptodate(false);
        ply->status_changed(true);
      } else if (ElementSelectionRule::is(type)) {
        auto* rule = graph[other].template get_raw<ElementSelectionRule>();
        rule->rule_uptodate(false);
        rule->status_changed(true);
      } else if (type == entity_base::SCALAR_FIELD_DATA) {
        graph[other].template get_raw<PlotData>()->plot_uptodate(false);
      } else if (type == entity_base::REFERENCE_SURFACE &&
                 graph[*it].type() == edge_base::REFERENCE_SURFACE_MATERIAL_FIELD) {
        orvo::graph::graph_property_traits<Graph>::get(graph).material_fields_uptodate = false;
      } else {
        ORVO_LOG(debug) << "LookUpTable does not update link to entity " << static_cast<int>(type);
      }
    }
  }

  /// The table has no points.
  bool empty() const { return table().is_empty(); }
  /// (value, found) of a scalar column at a point, from the table itself.
  std::pair<double, bool> get_scalar_value(const std::string& column, const orvo::linalg::Vector3& point) const {
    return table().get_scalar_value(column, point);
  }
  /// (table, column name) of the owner's first table link (edge 100) in
  /// the reference-direction role, or (null vertex, "").
  static std::pair<typename base::vertex_descriptor, std::string> find_column(
      const Graph& graph, typename base::vertex_descriptor owner) {
    for (auto [it, end] = out_edges(owner, graph); it != end; ++it) {
      if (graph[*it].type() != edge_base::LOOKUP_TABLE_COLUMN) continue;
      const auto* link = graph[*it].template get_raw<LookUpTableColumnProperty>();
      if (link->role() == LookUpTableColumnProperty::REFERENCE_DIRECTION)
        return {target(*it, graph), link->column_name()};
    }
    return {boost::graph_traits<Graph>::null_vertex(), std::string()};
  }

protected:
  /// The table, behind the check that the functor refers to one.
  const Table& table() const {
    ORVO_ASSERT_TEXT(this->exists(), "this->exists()", "cannot access data, pointer not set.");
    return *this->cgraph()[this->vertex()].template get_raw<Table>();
  }
};

template <typename Graph>
class LookUpTable1DFunc : public LookUpTableFuncBase<Graph, LookUpTable1D> {
public:
  using base = LookUpTableFuncBase<Graph, LookUpTable1D>;
  using base::base;

  /// (location, value) pairs of a column, ascending in location.
  std::vector<std::pair<double, double>> sorted_table_data(const std::string& column) const {
    return this->table().sorted_table_data(column);
  }

  using base::get_scalar_value;
  /// (direction, found) of a vector column at a point.
  std::pair<orvo::linalg::Vector3, bool> get_vec_value(const std::string& column,
                                                       const orvo::linalg::Vector3& point) const {
    return this->table().get_vec_value(column, point);
  }
  /// (value, found) of a scalar column at a location along the table's
  /// line: the point that far from the origin along the unit direction.
  std::pair<double, bool> get_scalar_value(const std::string& column, double location) const {
    const LookUpTable1D& t = this->table();
    const double length = t.direction().norm();
    if (!(length > 0.0)) return {0.0, false};
    return t.get_scalar_value(column, t.origin() + location / length * t.direction());
  }

  /// Makes the table's id unique among the one-dimensional tables (type
  /// 911; three-dimensional tables do not count). Needs the functor built
  /// on the mutable graph.
  void update_id() const {
    Graph& graph = this->graph();
    const auto table = this->entity();
    const std::string requested = table->id();
    table->id("");
    std::vector<std::string> ids;
    const std::size_t n = num_vertices(graph);
    for (std::size_t vd = 0; vd < n; ++vd)
      if (graph[vd].type() == entity_base::LOOKUP_TABLE1D)
        ids.push_back(graph[vd].template get<LookUpTable1D>()->id());
    table->id(orvo::get_unique_name(requested, ids));
  }
};

template <typename Graph>
class LookUpTable3DFunc : public LookUpTableFuncBase<Graph, LookUpTable3D> {
public:
  using base = LookUpTableFuncBase<Graph, LookUpTable3D>;
  using base::base;

  /// (direction, found) of a vector column at a point; ((0,0,0), false)
  /// when the functor refers to no three-dimensional table. The table
  /// interpolates from its points as it always does: `neighbours` is
  /// accepted for callers that name a neighbour count.
  std::pair<orvo::linalg::Vector3, bool> get_vec_value(const std::string& column, const orvo::linalg::Vector3& point,
                                                       unsigned /*neighbours*/) const {
    if (!this->exists()) return {orvo::linalg::Vector3::Zero(), false};
    return this->table().get_vec_value(column, point);
  }
};

}  // namespace tamrel::csm
