#pragma once

#include <string>
#include <utility>
#include <vector>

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
};

template <typename Graph>
class LookUpTable3DFunc : public LookUpTableFuncBase<Graph, LookUpTable3D> {
public:
  using base = LookUpTableFuncBase<Graph, LookUpTable3D>;
  using base::base;
};

}  // namespace tamrel::csm
