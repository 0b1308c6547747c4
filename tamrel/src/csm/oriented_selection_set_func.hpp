#pragma once

#include "orvo_utils/src/graph/entity_func.hpp"
#include "tamrel/csm/oriented_selection_set.hpp"

namespace tamrel::csm {

template <typename Graph>
class OrientedSelectionSetFunc : public orvo::graph::EntityFunc<Graph, OrientedSelectionSet> {
public:
  using base = orvo::graph::EntityFunc<Graph, OrientedSelectionSet>;
  OrientedSelectionSetFunc(Graph& graph, const typename base::vertex_descriptor vd)
      : base(graph, vd) {}
};

}  // namespace tamrel::csm
