#pragma once

#include <string>
#include <utility>
#include <vector>

#include "orvo/unique_name.hpp"
#include "orvo_utils/src/graph/entity_func.hpp"
#include "tamrel/csm/look_up_table.hpp"

namespace tamrel::csm {

template <typename Graph, typename Table>
class LookUpTableFuncBase : public orvo::graph::EntityFunc<Graph, Table> {
public:
  using base = orvo::graph::EntityFunc<Graph, Table>;
  LookUpTableFuncBase(Graph& graph, const typename base::vertex_descriptor vd) : base(graph, vd) {}
  LookUpTableFuncBase(const Graph& graph, const typename base::vertex_descriptor vd)
      : base(graph, vd) {}
};

template <typename Graph>
class LookUpTable1DFunc : public LookUpTableFuncBase<Graph, LookUpTable1D> {
public:
  using base = LookUpTableFuncBase<Graph, LookUpTable1D>;
  using base::base;

  /// (location, value) pairs of a column, ascending in location.
  std::vector<std::pair<double, double>> sorted_table_data(const std::string& column) const {
    return this->entity()->sorted_table_data(column);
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
};

}  // namespace tamrel::csm
