#pragma once

#include "orvo_utils/src/graph/entity_func.hpp"
#include "tamrel/csm/solution.hpp"

namespace tamrel::csm {

template <typename Graph>
class SolutionFunc : public orvo::graph::EntityFunc<Graph, Solution> {
public:
  using base = orvo::graph::EntityFunc<Graph, Solution>;
  SolutionFunc(Graph& graph, const typename base::vertex_descriptor vd) : base(graph, vd) {}

  bool has_element_temperatures() const { return this->entity()->has_element_temperatures(); }
  bool has_progressive_damage() const { return this->entity()->has_progressive_damage(); }
};

}  // namespace tamrel::csm
