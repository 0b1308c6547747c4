#pragma once
/// Sandwich criteria of solid models: the laminate of one shell is spread
/// over a stack of solid elements, so the evaluator reassembles the stacks
/// above every shell, gathers per ply the bottom and top stresses, the
/// plies, their properties and environment points, evaluates one criterion
/// per stack and raises the per-point maxima of the solids that hold the
/// affected plies.
///
/// Per-element data is indexed by element object index. Instantiated once
/// for the model graph in `kest_vexa` (solid_model_postprocessing_instances.hpp).

#include <boost/shared_ptr.hpp>
#include <boost/tuple/tuple.hpp>
#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/postproc_types.hpp"
#include "tamrel/csm/property_set.hpp"

namespace tamrel::csm {
template <typename Graph>
class SolutionFunc;
class WrinklingCriteria;
class ShearCrimpingCriterion;
}  // namespace tamrel::csm

namespace tamrel::csm::solid_model::postprocessing {

template <typename G>
class SolidModelFailureCriteriaEvaluator {
public:
  using failure_record = boost::tuple<double, PostprocTypes::entity_enum, std::uint64_t>;
  using element_stresses = std::vector<std::vector<std::vector<orvo::linalg::Vector6>>>;
  using element_temperatures = std::vector<std::vector<std::vector<double>>>;
  /// Per ply: bottom and top stress.
  using ply_stresses = std::vector<std::vector<orvo::linalg::Vector6>>;
  using solid_stack = std::vector<std::uint64_t>;

  /// Both arguments must outlive the evaluator; every vertex of
  /// `active_elements` must be an element.
  SolidModelFailureCriteriaEvaluator(const G& graph, const std::vector<std::uint64_t>& active_elements);
  /// The same, keeping a share of the graph.
  SolidModelFailureCriteriaEvaluator(const boost::shared_ptr<G>& graph,
                                     const std::vector<std::uint64_t>& active_elements)
      : SolidModelFailureCriteriaEvaluator(*graph, active_elements) {
    graph_share__ = graph;
  }
  // The element list is kept by reference: a temporary would dangle.
  SolidModelFailureCriteriaEvaluator(const G&, std::vector<std::uint64_t>&&) = delete;
  SolidModelFailureCriteriaEvaluator(const boost::shared_ptr<G>&, std::vector<std::uint64_t>&&) = delete;
  SolidModelFailureCriteriaEvaluator(const SolidModelFailureCriteriaEvaluator&) = delete;
  SolidModelFailureCriteriaEvaluator& operator=(const SolidModelFailureCriteriaEvaluator&) = delete;

  /// Worker side: every vector in the order of the active elements; each
  /// element's record is repeated at its in-plane points.
  void primary_postprocessing_data(const element_stresses& stresses,
                                   const element_temperatures& temperatures,
                                   const std::vector<double>& values,
                                   const std::vector<std::uint32_t>& modes,
                                   const std::vector<std::uint32_t>& layers);
  /// Model side: the records and element temperatures of the solution.
  void primary_postprocessing_data(const SolutionFunc<G>& solution_func_);

  void evaluate(const WrinklingCriteria& criterion);
  void evaluate(const ShearCrimpingCriterion& criterion);

  /// Worker side: each active element's largest record.
  void query_failure_data(std::vector<double>& values, std::vector<std::uint32_t>& modes,
                          std::vector<std::uint32_t>& layers) const;
  /// Model side: each active element's per-point maxima into its record.
  void query_failure_data(const SolutionFunc<G>& solution_func_) const;

  /// Per ply of the ordered stack its bottom and top stress, and whether
  /// every element's results had the expected shape.
  std::pair<ply_stresses, bool> stresses_of_ordered_stack(const solid_stack& stack) const;
  /// One environment point per ply property of the stack.
  void env_points_of_stack(const solid_stack& stack, std::vector<environment_data>& env_points) const;
  /// Raises the maxima of the stack's elements that hold the plies the
  /// result's mode concerns.
  void fill_element_failure_maps(const solid_stack& stack,
                                 const std::vector<boost::shared_ptr<AnalysisPly>>& plies,
                                 const failure_record& result);

  void update_shell_elements();
  void update_solid_stacks();
  /// The stacks above one shell: its ordered solids split where two
  /// neighbours share no node.
  std::vector<solid_stack> solid_stacks_of_shell(std::uint64_t shell) const;

  const std::vector<std::uint64_t>& shell_elements() const { return shell_elements__; }
  const boost::unordered_map<std::uint64_t, std::vector<solid_stack>>& solid_stacks() const {
    return solid_stacks__;
  }
  const std::vector<std::vector<failure_record>>& element_max_failure_criteria() const {
    return element_max_failure_criteria__;
  }

private:
  /// What one thread reuses from stack to stack.
  struct Scratch {
    ply_stresses stresses;
    std::vector<std::uint64_t> ply_vertices;
    std::vector<boost::shared_ptr<AnalysisPly>> plies;
    std::vector<boost::shared_ptr<ElemWisePlyProperty>> ply_properties;
    std::vector<environment_data> env_points;
  };
  /// `stresses_of_ordered_stack` into `out`, whose rows keep their storage
  /// from stack to stack; returns whether the stack is complete.
  bool fill_stresses_of_ordered_stack(const solid_stack& stack, ply_stresses& out) const;
  template <typename Criterion>
  void evaluate_criterion(const Criterion& criterion);
  template <typename Criterion>
  void evaluate_shell(std::uint64_t shell, const Criterion& criterion, Scratch& scratch);
  /// The environment points of the stack's plies, gathered before.
  void env_points_of_stack(const solid_stack& stack,
                           const std::vector<boost::shared_ptr<AnalysisPly>>& plies,
                           const std::vector<boost::shared_ptr<ElemWisePlyProperty>>& ply_properties,
                           std::vector<environment_data>& env_points) const;
  void reset_primary_data(const char* side);

  const G* graph__;
  const std::vector<std::uint64_t>& active_elements__;
  boost::unordered_set<std::uint64_t> solid_elements__;
  std::vector<std::uint64_t> shell_elements__;
  boost::unordered_map<std::uint64_t, std::vector<solid_stack>> solid_stacks__;
  bool shell_elements_uptodate__ = false;
  bool solid_stacks_uptodate__ = false;
  bool primary_data_set__ = false;
  std::uint32_t max_obj_index__ = 0;
  element_stresses element_stresses__;
  element_temperatures element_temperatures__;
  std::vector<std::vector<failure_record>> element_max_failure_criteria__;
  boost::shared_ptr<G> graph_share__;
};

}  // namespace tamrel::csm::solid_model::postprocessing
