#pragma once

#include "orvo_utils/src/graph/entity_func.hpp"
#include "tamrel/csm/solution.hpp"

namespace tamrel::csm {

template <typename Graph>
class SolutionFunc : public orvo::graph::EntityFunc<Graph, Solution> {
public:
  using base = orvo::graph::EntityFunc<Graph, Solution>;
  SolutionFunc(Graph& graph, const typename base::vertex_descriptor vd) : base(graph, vd) {}

  /// Shared access to the solution, whose result members the
  /// post-processing reads and writes in place.
  boost::shared_ptr<Solution> sp() const { return this->entity(); }

  bool has_element_temperatures() const { return this->entity()->has_element_temperatures(); }
  bool has_progressive_damage() const { return this->entity()->has_progressive_damage(); }
  bool use_tamrel_to_compute_pp_results() const {
    return this->entity()->use_tamrel_to_compute_pp_results();
  }
  bool use_solid_results() const { return this->entity()->use_solid_results(); }
  bool read_stresses_strains() const { return this->entity()->read_stresses_strains(); }
  bool recompute_iss_of_solids() const { return this->entity()->recompute_iss_of_solids(); }
  bool has_element_forces() const { return this->entity()->has_element_forces(); }
  std::vector<LayeredPostProcEntity>& postproc_vec() const { return this->entity()->postproc_vec; }
  const std::vector<orvo::linalg::Vector6>& nodal_solution_vec() const {
    return this->entity()->nodal_solution_vec;
  }
  const std::vector<std::vector<double>>& element_temperatures(std::uint32_t obj_index) const {
    return this->entity()->temperatures_of(obj_index);
  }
};

}  // namespace tamrel::csm
