#pragma once

#include <cstdint>
#include <string>

#include "orvo_utils/src/graph/entity_func.hpp"
#include "tamrel/csm/solution.hpp"

namespace tamrel::csm {

/// The members that load, check and reset a solution's result set are
/// defined in solution_func_impl.hpp and instantiated once for the model
/// graph in `kest_vexa` (solution_instances.cpp).
template <typename Graph>
class SolutionFunc : public orvo::graph::EntityFunc<Graph, Solution> {
public:
  using base = orvo::graph::EntityFunc<Graph, Solution>;
  SolutionFunc(Graph& graph, const typename base::vertex_descriptor vd) : base(graph, vd) {}

  /// Shared access to the solution, whose result members the
  /// post-processing reads and writes in place.
  boost::shared_ptr<Solution> sp() const { return this->entity(); }

  /// Brings the loaded result set up to date: an inactive solution is
  /// emptied, an active one loaded again unless its set is current. An
  /// active solution out of step with the model is an assertion error. An
  /// error while loading leaves the set stale, so the next call loads again.
  void update_solution_set();
  /// Number of compared per-layer vectors (strains and principal strains
  /// with `check_strains`, stresses and principal stresses with
  /// `check_stresses`) whose layer count differs from the element's analysis
  /// plies, over the layered elements of `selection` ("all" or "selX").
  /// Never throws on mismatches; 0 when there is nothing to compare.
  std::uint64_t validate(bool check_strains, bool check_stresses, const std::string& selection);
  /// Reacts to a model update: a solution out of step with the model is
  /// emptied (and marked for reloading when active); both model flags are
  /// set afterwards.
  void update();
  /// Marks the plots and envelope solutions linked to a solution out of step
  /// with the model as out of date.
  void update_dependencies();
  /// Fills the result containers from the solution's result file(s).
  void load();
  /// With `recompute` and a solution up to date with the model, clears the
  /// interlaminar shear stress flag of every layered solid's record.
  void reset_solid_iss(bool recompute);

  void clear() { this->entity()->clear(); }
  void set(int result_set) { this->entity()->set(result_set); }
  std::string name() const { return this->entity()->name(); }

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

private:
  /// The binary result file: lock check, file units, reader, conversion.
  void load_rst(Solution& solution);
};

}  // namespace tamrel::csm
