#pragma once
/// The failure criterion entity: which failure criteria and result
/// quantities a post-processing run evaluates, the criterion settings, the
/// element scope and the element lists of the current evaluation.
///
/// The run and its evaluation loops are declared here and defined in
/// failure_criterion_run.hpp, which `kest_vexa` instantiates once for the
/// model graph (failure_driver_instances.hpp).

#include <boost/unordered_map.hpp>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/entity_base.hpp"
#include "tamrel/csm/entity_property.hpp"
#include "tamrel/csm/layered_post_proc_entity.hpp"
#include "tamrel/csm/max_criteria.hpp"
#include "tamrel/csm/shear_crimping_criterion.hpp"
#include "tamrel/src/csm/core_shear_criteria.hpp"
#include "tamrel/src/csm/cuntze_criteria.hpp"
#include "tamrel/src/csm/element_neighbors.hpp"
#include "tamrel/src/csm/hashin_criteria.hpp"
#include "tamrel/src/csm/interaction_criteria.hpp"
#include "tamrel/src/csm/larc_criteria.hpp"
#include "tamrel/src/csm/puck_criteria.hpp"
#include "tamrel/src/csm/von_mises_criteria.hpp"
#include "tamrel/src/csm/wrinkling_criteria.hpp"
#include "tamrel/src/named_entity.hpp"

namespace tamrel::csm {

template <typename Graph>
class SolutionFunc;

/// Centre and unit normal of one layered shell, for the curvature of its
/// neighbours.
struct layered_shell_properties {
  orvo::linalg::Vector3 normal = orvo::linalg::Vector3::Zero();
  orvo::linalg::Vector3 center = orvo::linalg::Vector3::Zero();
  /// Set by `eval_layered_shell_centers_and_normals`.
  bool filled = false;
};

/// One record per vertex. Sized to the vertex count and filled before the
/// evaluation loops, which only read it: a map that grew on demand inside
/// the loops would be changed by several threads at once.
using layered_shell_property_map = std::vector<layered_shell_properties>;

/// For every element of `elements`, inserts into `out` every layered shell
/// other than the element itself that shares at least two nodes with it.
template <typename Graph>
void find_adjacent_layered_shells(const Graph& graph, const std::set<std::uint64_t>& elements,
                                  std::set<std::uint64_t>& out) {
  const entity_type_set shells = LayeredShell::types();
  std::vector<std::uint64_t> found;
  for (const std::uint64_t el : elements) {
    if (!Element::is(graph[el].type())) continue;
    found.clear();
    element::node_neighbors(graph, el, found, shells);
    for (const std::uint64_t g : found)
      if (g != el) out.insert(g);
  }
}

/// Stores the centre (mean of the corner nodes) and the unit normal of every
/// layered shell of `elements` in its record; other vertices are ignored.
/// The map is first grown to the vertex count.
template <typename Graph>
void eval_layered_shell_centers_and_normals(const Graph& graph,
                                            const std::set<std::uint64_t>& elements,
                                            layered_shell_property_map& map) {
  if (map.size() < num_vertices(graph)) map.resize(num_vertices(graph));
  std::vector<std::uint64_t> nodes;
  NodePointers pointers;
  for (const std::uint64_t el : elements) {
    if (!LayeredShell::is(graph[el].type())) continue;
    nodes.clear();
    element::adjacent_nodes(graph, el, nodes);
    pointers.clear();
    for (const std::uint64_t n : nodes) pointers.push_back(graph[n].template get<Node>());
    const auto* shell = graph[el].template get_raw<LayeredShell>();
    const orvo::linalg::Vector3 normal = shell->normal(pointers);
    layered_shell_properties& record = map[el];
    record.center = shell->center(pointers);
    record.normal = normal / normal.norm();
    record.filled = true;
  }
}

namespace postproc_detail {
template <typename Graph>
struct LoopState;
struct Counters;
struct ThreadCache;
}  // namespace postproc_detail

/// `Graph` is the model graph the criterion evaluates.
template <typename Graph>
class FailureCriterion : public tamrel::NamedEntity<entity_base, FailureCriterion<Graph>> {
public:
  using vertex_set = std::set<std::uint64_t>;

  /// A criterion not yet bound to a graph (as the model file creates it).
  explicit FailureCriterion(const std::string& name = "FailureCriterion")
      : tamrel::NamedEntity<entity_base, FailureCriterion<Graph>>(name, "", true) {}
  /// A criterion over `graph` for the elements of `element_scope` ("all"
  /// or "selX") in the state the result plots start from: every request and
  /// criterion off, no failure mode chosen, every weight 1 and the usual
  /// criterion constants. Reads nothing from the graph.
  FailureCriterion(Graph& graph, const std::string& name, const std::string& element_scope)
      : tamrel::NamedEntity<entity_base, FailureCriterion<Graph>>(name, "", true),
        graph__(&graph),
        element_scope(element_scope) {
    default_puck_constants(puck_2d);
    default_puck_constants(puck_3d);
    init_global_strain_limits(larc_2d);
    init_global_strain_limits(larc_3d);
    shear_crimping = ShearCrimpingCriterion(1.0, 0.0, 1.0);
  }

  static constexpr entity_base::id_type type() { return entity_base::FAILURE_CRITERION; }
  static constexpr bool is(entity_base::id_type id) { return id == type(); }

  bool active() const { return this->get_active(); }
  void active(bool v) {
    this->set_active(v);
    this->status_changed(true);
  }
  bool failure_criterion_uptodate() const { return failure_criterion_uptodate_; }
  void failure_criterion_uptodate(bool v) { detail::store(*this, failure_criterion_uptodate_, v); }

  /// Post-processes one solution: active elements, centres and normals when
  /// interlaminar normal stresses are requested, the evaluation loops, and
  /// the solid-model criteria and result mapping when the solution holds
  /// post-processing records.
  void run(SolutionFunc<Graph>& solution_func_);
  /// Refills the four element containers from the scope and the graph.
  void eval_active_elements();
  /// Evaluates every active element; returns the number of elements the
  /// loops took up. Errors of single elements are raised after the loops,
  /// the first message alone.
  std::uint32_t postproc_evaluator(SolutionFunc<Graph>& solution_func_);
  /// Wrinkling, then shear crimping, over the solid stacks of the active
  /// solids; raises their per-point maxima in the solution's records.
  void eval_laminate_criteria_for_solids(SolutionFunc<Graph>& solution_func_);
  /// Results of solver elements to their polyhedra and, with solid
  /// results, of solids to their shells.
  void map_results(SolutionFunc<Graph>& solution_func_);

  // Members read by the evaluation, in this order.
  Graph* graph__ = nullptr;
  std::string element_scope = "all";
  layered_shell_property_map layered_shell_properties_map;
  vertex_set active_layered_elements;
  vertex_set shells_attached_to_solids;
  boost::unordered_map<std::uint64_t, std::vector<std::uint64_t>> polyhedron_solver_elements;
  vertex_set active_solver_elements;

  bool eval_strains = false;
  bool eval_principal_strains = false;
  bool eval_elastic_von_mises_strains = false;
  bool eval_elastic_von_mises_stresses = false;
  bool eval_in_plane_stresses = false;
  bool eval_interlaminar_shear_stresses = false;
  bool eval_interlaminar_normal_stresses = false;
  bool eval_principal_stresses = false;
  bool eval_nonlinear_strains = false;

  bool max_strain_active = false;
  max_strain_criteria max_strain;
  bool max_stress_active = false;
  max_stress_criteria max_stress;
  bool tsai_wu_2d_active = false;
  tsai_wu_criteria<2> tsai_wu_2d;
  bool tsai_wu_3d_active = false;
  tsai_wu_criteria<3> tsai_wu_3d;
  bool tsai_hill_2d_active = false;
  tsai_hill_criteria<2> tsai_hill_2d;
  bool tsai_hill_3d_active = false;
  tsai_hill_criteria<3> tsai_hill_3d;
  bool hoffman_2d_active = false;
  HoffmanCriteria<2> hoffman_2d;
  bool hoffman_3d_active = false;
  HoffmanCriteria<3> hoffman_3d;
  bool hashin_2d_active = false;
  hashin_criteria<2> hashin_2d{false, false, false, 1.0, 1.0, 1.0};
  bool hashin_3d_active = false;
  hashin_criteria<3> hashin_3d{false, false, false, 1.0, 1.0, 1.0};
  bool simplified_puck_active = false;
  simplified_puck_criteria simplified_puck;
  bool puck_2d_active = false;
  puck_criteria<2> puck_2d{false, 0.325, 0.275, 0.225, 0.225, 0.5, 0.5, 0.8, false};
  bool puck_3d_active = false;
  puck_criteria<3> puck_3d{false, 0.325, 0.275, 0.225, 0.225, 0.5, 0.5, 0.8, false};
  bool larc_2d_active = false;
  LarcCriteria<2> larc_2d;
  bool larc_3d_active = false;
  LarcCriteria<3> larc_3d;
  bool cuntze_2d_active = false;
  CuntzeCriteria<2> cuntze_2d{false, false, false, false, false, 1.0, 1.0, 1.0, 1.0, 1.0};
  bool cuntze_3d_active = false;
  CuntzeCriteria<3> cuntze_3d{false, false, false, false, false, 1.0, 1.0, 1.0, 1.0, 1.0};
  bool wrinkling_active = false;
  WrinklingCriteria wrinkling;
  bool shear_crimping_active = false;
  ShearCrimpingCriterion shear_crimping;
  bool von_mises_active = false;
  VonMisesCriteria von_mises{false, false, 1.0, 1.0};
  bool core_shear_active = false;
  core_shear_criteria core_shear;
  bool core_shear_include_ins = false;

  bool criteria_need_in_plane_stresses = false;
  bool criteria_need_interlaminar_shear_stresses = false;
  bool criteria_need_interlaminar_normal_stresses = false;

  bool use_solid_results = false;

  /// Whether the element-local loops evaluate any failure criterion.
  bool criteria_requested() const {
    return max_strain_active || criteria_need_in_plane_stresses ||
           criteria_need_interlaminar_shear_stresses ||
           criteria_need_interlaminar_normal_stresses || von_mises_active || core_shear_active;
  }
  bool any_puck_active() const { return simplified_puck_active || puck_2d_active || puck_3d_active; }

private:
  template <int Dim>
  static void default_puck_constants(puck_criteria<Dim>& puck) {
    puck.p_21_pos(0.325);
    puck.p_21_neg(0.275);
    puck.p_22_neg(0.225);
    puck.p_22_pos(0.225);
    puck.interface_weakening_factor(0.8);
    puck.s(0.5);
    puck.M(0.5);
    puck.cfps(true);
    puck.force_global_constants(false);
  }
  void layered_body(postproc_detail::LoopState<Graph>& state, std::size_t position,
                    postproc_detail::Counters& counters, postproc_detail::ThreadCache& cache);
  void solver_body(postproc_detail::LoopState<Graph>& state, std::size_t position,
                   postproc_detail::Counters& counters, postproc_detail::ThreadCache& cache);
  /// Maximum strain to Hashin 3D, the criteria both evaluators take alike,
  /// in the call order of the bodies.
  template <typename Evaluator>
  void call_interaction_criteria(Evaluator& evaluator);
  /// Interlaminar shear stresses over whole solid stacks, computed before
  /// the layered loop into a table that each element's own body applies.
  void recompute_solid_stack_iss(postproc_detail::LoopState<Graph>& state);
  /// Whether the solid-stack pre-pass handled the interlaminar shear
  /// stresses of the element at `position` (its result applied or its error
  /// raised).
  bool apply_stack_iss(postproc_detail::LoopState<Graph>& state, std::size_t position,
                       LayeredPostProcEntity& record);
  Graph& graph() const {
    ORVO_ASSERT(graph__ != nullptr, "FailureCriterion " + this->id() + " is bound to no graph.");
    return *graph__;
  }

  bool failure_criterion_uptodate_ = false;
};

}  // namespace tamrel::csm
