/*
 * Computes the strains, stresses and failure values that the raised flags ask for and stores them
 * in the solution's per-element records. `run` raises dependent flags, then collects the element
 * sets, then prepares shell centres and normals if needed, then starts `postproc_evaluator`; the
 * order matters because each step reads members set before it. The evaluator builds one
 * `LoopState` that the threads share, while each thread keeps its own `ThreadCache` and
 * `Counters`. Filled tables and `*_evaluated` flags in a record tell the bodies which work to
 * skip. Exceptions in the loops are held back and raised once both loops have ended.
 */
#pragma once
/// The post-processing run of the failure criterion entity: active
/// elements, the two parallel loops over layered and solver elements and
/// their per-element bodies. Heavy: included by the one translation unit
/// that instantiates it (failure_driver_instances.cpp) and by code that
/// needs other graphs.

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <boost/container/small_vector.hpp>
#include <boost/graph/graph_traits.hpp>
#include <boost/unordered_set.hpp>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/property_wrapper.hpp"
#include "tamrel/csm/layered_post_proc_entity.hpp"
#include "tamrel/csm/solution.hpp"
#include "tamrel/src/csm/element_material.hpp"
#include "tamrel/src/csm/element_neighbors.hpp"
#include "tamrel/src/csm/element_rows_ahead.hpp"
#include "tamrel/src/csm/env_point.hpp"
#include "tamrel/src/csm/failure_criteria_evaluator.hpp"
#include "tamrel/src/csm/failure_criterion.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tamrel/src/csm/layered_element.hpp"
#include "tamrel/src/csm/num_int_post_evaluator.hpp"
#include "tamrel/src/csm/postproc_consistency_check.hpp"
#include "tamrel/src/csm/solid_model/solid_model_queries.hpp"
#include "tamrel/src/csm/solution_func.hpp"
#include "tamrel/src/csm/solver_element.hpp"
#include "tamrel/src/csm/woven_characterization.hpp"

namespace tamrel::csm {

namespace postproc_detail {

// Counts whole milliseconds before dividing, so the result is cut to three decimals: 1234.9 ms
// gives 1.234.
inline double seconds_since(std::chrono::steady_clock::time_point start) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
          .count();
  return static_cast<double>(ms) / 1000.0;
}

/// Counters of one thread, summed after each loop.
struct Counters {
  // Raised on entry to a body, before any evaluation, so an element that later returns early or
  // throws still counts as done.
  std::uint32_t elements_done = 0;
  // Raised at most once per element, however many of its plies are switched off.
  std::uint64_t elements_with_inactive_plies = 0;
  std::uint64_t elements_with_curvature_limit = 0;
  // Set to 1, not incremented, so after the reduction it tells how many threads met a linear
  // triangle. Only its being non-zero is meaningful.
  std::uint64_t linear_triangle_notes = 0;
};

/// What one thread keeps between the elements it evaluates: the ply list
/// of the last element (most neighbours share their plies, and copying the
/// pointers of plies every element links to makes all threads contend for
/// their counts), the material of the last solver element and the
/// criteria's last material steps.
struct ThreadCache {
  std::vector<std::uint64_t> ply_vertices;
  // Scratch list for the element at hand. It is swapped with `ply_vertices` when the two differ,
  // so both buffers keep their capacity and no list is copied.
  std::vector<std::uint64_t> next_ply_vertices;
  AnalysisPlies plies;
  // Key of `material`. The start value `null_vertex` stands for no material yet, so the first
  // solver element of a thread loads its own.
  std::uint64_t material_vertex = null_vertex;
  boost::shared_ptr<OrthotropicMaterial> material;
  std::vector<std::uint64_t> nodes;
  std::vector<orvo::linalg::Vector3> coordinates;
  // Flat list, node after node: with `dofs` values per node, value d of node k is at k * dofs + d.
  // For 6 values per node, value 1 of node 2 is at 13.
  std::vector<double> displacements;
  // Handed by pointer to each layered evaluator, so it outlives the single element. It belongs to
  // one thread and needs no lock.
  material_step_cache steps;
};

/// The solid-stack interlaminar shear stresses of one element of the
/// layered vector: the error of its stack, or the rows its stack wrote
/// (row, 23 and 13 at the bottom points, at the top points).
struct StackIss {
  std::string error;
  bool present = false;
  std::vector<std::tuple<std::size_t, orvo::linalg::Vector2, orvo::linalg::Vector2>> writes;
};

/// The shared state of one `postproc_evaluator` call: built before the
/// loops, read by every body. Written inside the loops only under the
/// unnamed critical section (`undefined_ply_type_materials`, `first_error`)
/// or per element (the element's own record).
template <typename Graph>
struct LoopState {
  woven_material_map woven_materials;
  PostprocConsistencyCheck check;
  // Empty means that no body has failed. It keeps the error that reached the lock first, which
  // need not be the one with the lowest element position.
  std::string first_error;
  std::set<std::string> undefined_ply_type_materials;
  // Copies of the active sets as vectors, because the parallel loops address elements by position.
  std::vector<std::uint64_t> layered_elements;
  std::vector<std::uint64_t> solver_elements;
  // Points at the solution's own vector, so the bodies write results straight into the solution.
  // It must be set before `record_of` or `rows_ahead` is called, and the vector must not be
  // resized while the loops run.
  std::vector<LayeredPostProcEntity>* records = nullptr;
  std::vector<orvo::linalg::Vector6> nodal_solution;
  const Solution* solution = nullptr;
  // True when strains and stresses are to be computed here from the nodal solution; false when the
  // records must already hold them. The bodies give up on an element whose needed tables are empty
  // in the second case.
  bool own_computation = false;
  bool recompute_iss = false;
  /// By layered-vector position; empty without the solid-stack pre-pass.
  std::vector<StackIss> stack_iss;
  // Divisor of the progress fraction. It is zero when there are no layered elements, but then the
  // layered loop has no iterations and `report_progress` is not called.
  double num_layered = 0.0;
  // Atomic because threads read it without the lock. It is stored only inside the critical
  // section, so relaxed order is enough.
  std::atomic<double> last_fraction{0.0};

  void keep_error(const std::string& message) {
#pragma omp critical
    {
      // The test has to sit inside the lock: two threads failing together could otherwise both
      // find the string empty and write it at once.
      if (first_error.empty()) first_error = message;
    }
  }

  /// Reports each tenth once: the test outside the lock is only a filter,
  /// the fraction is read again inside it.
  void report_progress(std::size_t index) {
    const double at = static_cast<double>(index) / num_layered;
    // With 200 layered elements and 0.0 stored, index 19 gives 0.095 and returns here, while index
    // 20 gives 0.1 and goes on to the lock.
    if (!(at >= last_fraction.load(std::memory_order_relaxed) + 0.1)) return;
#pragma omp critical
    {
      // The stored value moves by one tenth per call and does not jump to `at`. If 0.1 is stored
      // and `at` is 0.35, this call logs 20% and leaves 30% to a later call.
      const double f = last_fraction.load(std::memory_order_relaxed) + 0.1;
      if (at >= f) {
        last_fraction.store(f, std::memory_order_relaxed);
        ORVO_LOG(info) << "  " << f * 100 << "% finished.";
      }
    }
  }

  // Records are found by the element's object index, not by its graph vertex or its position in
  // the loop. Two elements sharing an index would write the same record from different threads, so
  // the indices must be distinct.
  LayeredPostProcEntity& record_of(const Element& element) {
    ORVO_ASSERT_TEXT(element.obj_index() < records->size(), "obj_index < postproc_vec.size()",
                     "Post-processing evaluator: Element " + std::to_string(element.label()) +
                         " has object index " + std::to_string(element.obj_index()) +
                         " beyond the " + std::to_string(records->size()) + " records.");
    return (*records)[element.obj_index()];
  }
};

/// The element's node coordinates and nodal values (the first `dofs` of
/// each node's solution entry), in adjacency order.
template <typename Graph>
void gather_nodes(const Graph& graph, std::uint64_t el, unsigned dofs,
                  const std::vector<orvo::linalg::Vector6>& nodal, ThreadCache& cache) {
  // All three lists are emptied first because the cache still holds the previous element's nodes.
  // `clear` keeps the memory, so a thread soon stops allocating here.
  cache.nodes.clear();
  element::adjacent_nodes(graph, el, cache.nodes);
  cache.coordinates.clear();
  cache.displacements.clear();
  for (const std::uint64_t n : cache.nodes) {
    const auto* node = graph[n].template get_raw<Node>();
    cache.coordinates.push_back(node->coordinates());
    // The solution entry is picked by the node's global index, not by its vertex or label, and the
    // bound is checked before `nodal` is read.
    const std::uint32_t index = node->global_index();
    ORVO_ASSERT_TEXT(index < nodal.size(), "global_index < nodal_solution_vec.size()",
                     "Post-processing evaluator: Node " + std::to_string(node->label()) +
                         " has object index " + std::to_string(index) + " beyond the " +
                         std::to_string(nodal.size()) + " nodal solution entries.");
    // `dofs` must not exceed the length of a solution entry. An element with fewer values per node
    // takes only the leading ones, which keeps the flat list as dense as the element expects.
    for (unsigned d = 0; d < dofs; ++d) cache.displacements.push_back(nodal[index][d]);
  }
}

/// The element's analysis plies in stacking order, reusing the last list
/// when the element has the same ply vertices.
template <typename Graph>
const AnalysisPlies& plies_of(const Graph& graph, std::uint64_t el, ThreadCache& cache) {
  cache.next_ply_vertices.clear();
  layered_element::analysis_ply_vertices(graph, el, cache.next_ply_vertices);
  // The size comparison covers a refill that was cut short by an exception: the vertices are
  // swapped in before the plies are fetched, so equal vertices alone don't prove that `plies` is
  // complete. An element without plies passes with both lists empty.
  if (cache.next_ply_vertices != cache.ply_vertices || cache.plies.size() != cache.ply_vertices.size()) {
    cache.ply_vertices.swap(cache.next_ply_vertices);
    cache.plies.clear();
    for (const std::uint64_t p : cache.ply_vertices)
      cache.plies.push_back(graph[p].template get<AnalysisPly>());
  }
  // The reference points into the thread's cache and holds only until this thread asks for the
  // next element's plies.
  return cache.plies;
}

/// The row tables of the element at `position` that the look-ahead asks
/// for: its record's stresses and strains as the criteria read them;
/// nothing for a position the body skips or whose record it refuses.
template <typename Graph>
element_rows rows_ahead(const Graph& g, const LoopState<Graph>& state, std::size_t position,
                        bool stresses, bool strains) {
  const auto& wrapper = g[state.layered_elements[position]];
  // The same type test as at the start of `layered_body`, made before the raw cast. The index test
  // below mirrors the one in `record_of`, but returns nothing instead of failing, since looking
  // ahead must not raise an error before the body gets there.
  if (!LayeredElement::is(wrapper.type()) || !wrapper.has_object()) return {};
  const std::size_t index = wrapper.template get_raw<LayeredElement>()->obj_index();
  if (index >= state.records->size()) return {};
  const LayeredPostProcEntity& record = (*state.records)[index];
  // The first slot is filled first: strains move up when no stresses are read, and a table that is
  // not wanted is given as null.
  if (!stresses) return {strains ? &record.strains : nullptr, nullptr};
  return {&record.stresses, strains ? &record.strains : nullptr};
}

}  // namespace postproc_detail

// Sorts the elements in scope into the active sets. Layered polyhedra don't enter
// `active_layered_elements`; they are gathered separately and replaced by their solver elements at
// the end. The members are cleared first, so a second run does not inherit elements from the
// first.
template <typename Graph>
void FailureCriterion<Graph>::eval_active_elements() {
  ORVO_LOG(debug) << "- Eval active elements for post-processing computation";
  const Graph& g = graph();
  using wrapper_type = typename boost::vertex_bundle_type<Graph>::type;
  // The scope is either the word "all" or the name of a selection set. `set` stays 0 and is not
  // consulted in the first case, because `!all` is tested before `selection_state`.
  const bool all = element_scope == "all";
  unsigned set = 0;
  if (!all) set = static_cast<unsigned>(orvo::graph::selection_set_enum<wrapper_type>(element_scope));

  active_layered_elements.clear();
  shells_attached_to_solids.clear();
  polyhedron_solver_elements.clear();
  active_solver_elements.clear();
  // A set, since one polyhedron can be reached through its shell, by its own selection and through
  // several of its solver elements. Its solver elements are then collected once.
  boost::unordered_set<std::uint64_t> polyhedra;

  const std::size_t n = num_vertices(g);
  for (std::uint64_t vd = 0; vd < n; ++vd) {
    const auto& wrapper = g[vd];
    if (!Element::is(wrapper.type())) continue;
    if (!all && wrapper.selection_state(set) != 1) continue;
    if (LayeredShell::is(wrapper.type())) {
      // Without solid results a shell is evaluated itself and its solids are not looked up.
      if (!use_solid_results) {
        active_layered_elements.insert(vd);
        continue;
      }
      // With solid results, a shell that carries solids passes its selection on to them and is
      // only noted in `shells_attached_to_solids`. A shell without solids is still evaluated as a
      // shell. So a shell with two layered solids adds those two to the active elements and not
      // itself.
      bool carries_solids = false;
      for (auto [it, end] = adjacent_vertices(vd, g); it != end; ++it) {
        if (!LayeredNumIntElement::is(g[*it].type())) continue;
        carries_solids = true;
        if (g[*it].type() == entity_base::LAYERED_POLYHEDRON)
          polyhedra.insert(*it);
        else
          active_layered_elements.insert(*it);
      }
      (carries_solids ? shells_attached_to_solids : active_layered_elements).insert(vd);
    } else if (LayeredNumIntElement::is(wrapper.type())) {
      if (wrapper.type() == entity_base::LAYERED_POLYHEDRON)
        polyhedra.insert(vd);
      else
        active_layered_elements.insert(vd);
      // The shell belonging to a selected solid is noted even if the shell is outside the scope.
      shells_attached_to_solids.insert(solid_model::shell_element(g, vd));
    } else {
      // Elements that are neither layered shells nor layered solids are taken as solver elements.
      // One without a parent is left out, as there is no polyhedron to lead back to a laminate.
      const auto [parent, found] = solver_element::get_parent_element(g, vd);
      if (!found) continue;
      polyhedra.insert(parent);
      active_solver_elements.insert(vd);
      shells_attached_to_solids.insert(solid_model::shell_element(g, parent));
    }
  }
  // Widens the choice to whole polyhedra: if one of a polyhedron's eight solver elements is
  // selected, its parent is in the set and all eight become active here.
  for (const std::uint64_t polyhedron : polyhedra) {
    const std::vector<std::uint64_t> attached_solver_elements =
        solver_element::get_solver_elements(g, polyhedron);
    ORVO_ASSERT(attached_solver_elements.size() > 0,
                "KEST post-processing evaluation: Detected LayeredPolyhedron without attached "
                "solver elements.");
    active_solver_elements.insert(attached_solver_elements.begin(), attached_solver_elements.end());
    polyhedron_solver_elements[polyhedron] = attached_solver_elements;
  }
  ORVO_LOG(info) << "   Active layered elements: " << active_layered_elements.size();
  ORVO_LOG(info) << "   Active solver elements: " << active_solver_elements.size();
  ORVO_LOG(debug) << "   Active polyhedron elements: " << polyhedron_solver_elements.size();
  ORVO_LOG(debug) << "   Active shell elements attached to solids: "
                  << shells_attached_to_solids.size();
}

// Entry point of the computation. It needs either records that are already filled or permission to
// compute them, and fails at once if it has neither.
template <typename Graph>
void FailureCriterion<Graph>::run(SolutionFunc<Graph>& solution_func_) {
  ORVO_LOG(info) << "Start KEST post-processing computation.";
  const auto start = std::chrono::steady_clock::now();
  if (!solution_func_.use_tamrel_to_compute_pp_results() && solution_func_.postproc_vec().empty())
    ORVO_RUNTIME_ERROR(
        "Layered post-processing: No strain and stress data are available or its evaluation is "
        "disabled in the solution properties.");
  // Must be set before `eval_active_elements`, which reads it to choose between shells and their
  // solids.
  use_solid_results = solution_func_.use_solid_results();

  // The criteria only declare what they need; these lines turn the needs into evaluation requests.
  // Flags are raised and not lowered, so a quantity the user asked for stays requested.
  if (criteria_need_in_plane_stresses) eval_in_plane_stresses = true;
  if (criteria_need_interlaminar_shear_stresses || core_shear_active)
    eval_interlaminar_shear_stresses = true;
  if (criteria_need_interlaminar_normal_stresses || core_shear_include_ins)
    eval_interlaminar_normal_stresses = true;
  // Stresses, principal strains and the maximum strain criterion all start from a strain table.
  // Linear strains are added only if neither kind was requested, because both kinds share
  // `record.strains`.
  if (!eval_nonlinear_strains && !eval_strains &&
      (eval_in_plane_stresses || eval_interlaminar_shear_stresses ||
       eval_interlaminar_normal_stresses || eval_principal_strains || max_strain_active))
    eval_strains = true;

  // Logged after the flags are derived, so the list also shows quantities that only a criterion
  // asked for.
  ORVO_LOG(info) << "- Evaluation/update of the following quantities has been requested:";
  const std::pair<bool, const char*> requests[] = {
      {eval_strains, "  Strains"},
      {eval_nonlinear_strains, "  Non-linear strains"},
      {eval_principal_strains, "  Principal strains"},
      {eval_elastic_von_mises_strains, "  Elastic von Mises strains"},
      {eval_elastic_von_mises_stresses, "  Elastic von Mises stresses"},
      {eval_in_plane_stresses, "  In-plane stresses s1, s2, s12"},
      {eval_interlaminar_shear_stresses, "  Interlaminar shear stresses s13 and s23"},
      {eval_interlaminar_normal_stresses, "  Interlaminar normal stresses s3"},
      {eval_principal_stresses, "  Principal stresses"},
      {max_strain_active, "  Maximum strain failure criteria"},
      {max_stress_active, "  Maximum stress failure criteria"},
      {tsai_wu_2d_active, "  2D Tsai-Wu failure criteria"},
      {tsai_wu_3d_active, "  3D Tsai-Wu failure criteria"},
      {tsai_hill_2d_active, "  2D Tsai-Hill failure criteria"},
      {tsai_hill_3d_active, "  3D Tsai-Hill failure criteria"},
      {hoffman_2d_active, "  2D Hoffman failure criteria"},
      {hoffman_3d_active, "  3D Hoffman failure criteria"},
      {hashin_2d_active, "  2D Hashin failure criteria"},
      {hashin_3d_active, "  3D Hashin failure criteria"},
      {simplified_puck_active, "  Simplified Puck failure criteria"},
      {puck_2d_active, "  2D Puck failure criteria"},
      {puck_3d_active, "  3D Puck failure criteria"},
      {larc_2d_active, "  2D LaRC failure criteria"},
      {larc_3d_active, "  3D LaRC failure criteria"},
      {cuntze_2d_active, "  2D Cuntze failure criteria"},
      {cuntze_3d_active, "  3D Cuntze failure criteria"},
      {wrinkling_active, "  Sandwich wrinkling criteria"},
      {shear_crimping_active, "  Sandwich core shear crimping criteria"},
      {von_mises_active, "  Von Mises criteria"}};
  for (const auto& [set, text] : requests)
    if (set) ORVO_LOG(info) << text;
  if (core_shear_active)
    ORVO_LOG(info) << (core_shear_include_ins
                           ? "  Sandwich core shear criteria with interlaminar normal stresses"
                           : "  Sandwich core shear criteria");

  eval_active_elements();
  // Tested before the centre and normal pass and the evaluator, so an empty selection leaves the
  // solution's records as they were.
  if (active_layered_elements.empty()) {
    ORVO_LOG(info) << "KEST post-processing computation aborted because no elements are selected.";
    return;
  }

  if (eval_interlaminar_normal_stresses) {
    ORVO_LOG(info) << "- Evaluate element centers and normals ...";
    // The neighbours are added in both scopes: with solid results the
    // shells beside the active ones need not be active themselves.
    vertex_set shells;
    find_adjacent_layered_shells(graph(), active_layered_elements, shells);
    shells.insert(active_layered_elements.begin(), active_layered_elements.end());
    // Sized by the number of vertices, so that a vertex number is itself the index. Entries that
    // the next call does not fill are recognised by their `filled` flag in `layered_body`.
    // `shells` must therefore include the neighbours as well as the active elements.
    layered_shell_properties_map.assign(num_vertices(graph()), layered_shell_properties{});
    eval_layered_shell_centers_and_normals(graph(), shells, layered_shell_properties_map);
    ORVO_LOG(info) << "  Finished after " << postproc_detail::seconds_since(start) << "sec.";
  }

  postproc_evaluator(solution_func_);

  // These steps work on the records and so have to follow the evaluator. With an empty model the
  // records can still be empty and there is nothing to map.
  if (!solution_func_.postproc_vec().empty()) {
    eval_laminate_criteria_for_solids(solution_func_);
    map_results(solution_func_);
  }
  ORVO_LOG(info) << "KEST post-processing computation finished. t="
                 << postproc_detail::seconds_since(start) << "s";
}

// Checks that the solution fits the model, runs the layered loop and then the solver loop, and
// logs the collected notes. Returns the number of elements whose body was entered. If a body
// failed, the kept error is thrown after the summary, so the other elements have been processed by
// then.
template <typename Graph>
std::uint32_t FailureCriterion<Graph>::postproc_evaluator(SolutionFunc<Graph>& solution_func_) {
  using postproc_detail::Counters;
  const Graph& g = graph();
  const auto start = std::chrono::steady_clock::now();
  ORVO_LOG(debug) << "- Preconfigure materials for woven characterization of Puck:";
  postproc_detail::LoopState<Graph> state;
  for (const auto& [id, pair] : create_woven_characterization_materials(g))
    state.woven_materials[id] = pair;
  state.layered_elements.assign(active_layered_elements.begin(), active_layered_elements.end());
  state.solver_elements.assign(active_solver_elements.begin(), active_solver_elements.end());
  // Holds the solution for the whole call; `state` has only raw pointers into it.
  const boost::shared_ptr<Solution> solution = solution_func_.sp();
  state.solution = solution.get();
  state.records = &solution->postproc_vec;
  state.nodal_solution = solution->nodal_solution_vec;
  state.num_layered = static_cast<double>(state.layered_elements.size());

  if (!state.layered_elements.empty())
    ORVO_LOG(info) << "- Start computation (" << state.layered_elements.size()
                   << " element(s) selected)...";
  GraphPropertyFunc<Graph> properties(graph());
  // The bodies index the nodal solution by global node index, so a solution of another size
  // belongs to a different mesh state and is refused before any thread starts.
  if (state.nodal_solution.size() != properties.max_global_node_index())
    ORVO_RUNTIME_ERROR("Post-processing evaluator: Nodal deformation vector and model mismatch!");

  // Tables that were read from a result file take precedence: with `read_stresses_strains` set,
  // nothing is computed from displacements even if computing is allowed.
  state.own_computation = solution->use_tamrel_to_compute_pp_results() && !solution->read_stresses_strains();
  state.recompute_iss = solution->recompute_iss_of_solids();
  // The flag in `state` is dropped, not the one in the solution. This has to happen before the
  // pre-pass and the loops, which both read it.
  if (state.recompute_iss && !solution->read_stresses_strains()) {
    ORVO_LOG(warning) << "Post-processing evaluator:\nRecomputation of interlaminar shear stresses "
                         "requires loading strains and stresses from the KELVO-RST-file. The "
                         "ISS-recomputation will be disabled.";
    state.recompute_iss = false;
  }

  const std::size_t num_elements = properties.max_global_element_index();
  if (state.own_computation) {
    ORVO_LOG(debug) << "FailureCriterion: VinToRaX functionality is used to evaluate "
                       "post-processing data.";
    // Records of the right size are kept, so tables from an earlier run are reused and only
    // missing ones are evaluated. A different size means that the object indices no longer fit,
    // and all records start empty.
    if (state.records->size() != num_elements) {
      ORVO_LOG(debug) << " - Resize solution map";
      state.records->assign(num_elements, LayeredPostProcEntity{});
    }
  } else if (state.records->size() != num_elements) {
    ORVO_RUNTIME_ERROR(
        "Post-processing evaluator: Post-processing solution vector and model mismatch!");
  }

  // Runs before the loops because `layered_body` takes the stack's shear stresses from
  // `state.stack_iss`, which must be complete by then.
  if (state.recompute_iss && eval_interlaminar_shear_stresses) recompute_solid_stack_iss(state);

  ORVO_LOG(info) << "  " << " 0% finished.";
  Counters total;

  const std::int64_t n_layered = static_cast<std::int64_t>(state.layered_elements.size());
  // Plain variables, since the built-in OpenMP `+` reduction works on arithmetic types and not on
  // a `Counters` object.
  std::uint32_t done = 0;
  std::uint64_t inactive = 0, curvature_limit = 0, triangles = 0;
  // The row tables the criteria read, asked for ahead of each element's
  // body; a table no criterion reads is left alone.
  const bool strains_read = max_strain_active || larc_2d_active || larc_3d_active || cuntze_2d_active ||
                            cuntze_3d_active || von_mises_active;
  const bool stresses_read = criteria_need_in_plane_stresses || criteria_need_interlaminar_shear_stresses ||
                             criteria_need_interlaminar_normal_stresses || von_mises_active ||
                             core_shear_active;
  // Blocks of 100 positions handed out as they are asked for, each walked
  // in order by one thread: the look-ahead stays inside the block, so it
  // never reads a record another thread writes.
  constexpr std::int64_t block = 100;
  // Rounds up: 250 elements give 3 blocks, and no elements give 0.
  const std::int64_t n_blocks = (n_layered + block - 1) / block;
#pragma omp parallel reduction(+ : done, inactive, curvature_limit, triangles)
  {
    Counters mine;
    postproc_detail::ThreadCache cache;
#pragma omp for schedule(dynamic, 1)
    for (std::int64_t b = 0; b < n_blocks; ++b) {
      const std::size_t first = static_cast<std::size_t>(b * block);
      // The last block may be short. With 250 elements, block 2 starts at 200 and has min(100, 50)
      // = 50 positions.
      const std::size_t count = static_cast<std::size_t>(std::min(block, n_layered - b * block));
      for_each_element_ahead(
          count,
          [&](std::size_t k) {
            return postproc_detail::rows_ahead(g, state, first + k, stresses_read, strains_read);
          },
          [&](std::size_t k) {
            // The callbacks count within the block; the body and the progress report need the
            // position in the whole vector.
            const std::size_t i = first + k;
            state.report_progress(i);
            // An exception must not leave an OpenMP region, or the program would be terminated.
            // Each one is caught per element, so the rest of the block goes on.
            try {
              layered_body(state, i, mine, cache);
            } catch (const std::exception& e) {
              state.keep_error(e.what());
            } catch (...) {
              state.keep_error("unknown exception");
            }
          });
    }
    done += mine.elements_done;
    inactive += mine.elements_with_inactive_plies;
    curvature_limit += mine.elements_with_curvature_limit;
    triangles += mine.linear_triangle_notes;
  }

  if (!state.solver_elements.empty())
    ORVO_LOG(info) << "- Start computation of homogeneous elements ("
                   << state.solver_elements.size() << " element(s) selected)...";
  // Signed, like the counts of the first loop, so the loop variable and its bound have the same
  // type.
  const std::int64_t n_solver = static_cast<std::int64_t>(state.solver_elements.size());
  std::uint32_t solver_done = 0;
#pragma omp parallel reduction(+ : solver_done)
  {
    Counters mine;
    // A fresh cache for this loop. `solver_body` uses only its material entry.
    postproc_detail::ThreadCache cache;
#pragma omp for schedule(dynamic, 100)
    for (std::int64_t i = 0; i < n_solver; ++i) {
      // Caught per iteration for the same reason as in the layered loop.
      try {
        solver_body(state, static_cast<std::size_t>(i), mine, cache);
      } catch (const std::exception& e) {
        state.keep_error(e.what());
      } catch (...) {
        state.keep_error("unknown exception");
      }
    }
    solver_done += mine.elements_done;
  }
  total.elements_done = done + solver_done;

  if (!active_solver_elements.empty()) {
    if (!solution->read_stresses_strains() && solution->use_tamrel_to_compute_pp_results())
      ORVO_LOG(warning) << "Requested computation of strains and stresses in KEST Post is not "
                           "supported for homogeneous elements. Affected element results will be "
                           "set to 0.0.";
    if (larc_2d_active || larc_3d_active)
      ORVO_LOG(warning) << "LaRC failure evaluation is ignored for homogeneous elements due to "
                           "missing laminate information.";
  }
  if (triangles != 0)
    ORVO_LOG(info) << "  NOTE: Interlaminar shear stresses (and dependent failure criteria terms) "
                      "are not evaluated for linear triangular shells.";
  if (curvature_limit != 0)
    ORVO_LOG(warning) << curvature_limit
                      << " element(s) has/have a too high thickness to curvature ratio for the "
                         "interlaminar normal stress evaluation. s3 is set to zero.";
  if (inactive != 0)
    ORVO_LOG(warning) << "Found fabrics with option 'ignore for post-processing' on: overall "
                      << inactive
                      << " elements have plies which are deactivated for post-processing. "
                         "Stresses and failure criteria are not evaluated for these plies.";
  // Collected in a set during the loop, so a material is named once however many elements use it,
  // and in sorted order.
  for (const std::string& id : state.undefined_ply_type_materials)
    ORVO_LOG(warning) << "Material " << id
                      << " has ply-type 'undefined' and will be ignored for post-processing.";
  if (total.elements_done != 0)
    ORVO_LOG(info) << "  done for " << total.elements_done << " elements.";
  for (const std::string& line : state.check.warnings().reported_messages())
    ORVO_LOG(info) << line;
  ORVO_LOG(debug) << "  Evaluation loops finished after " << postproc_detail::seconds_since(start)
                  << "sec.";
  // Comes after the warnings and notes so that these are still logged when an element failed.
  if (!state.first_error.empty()) ORVO_RUNTIME_ERROR(state.first_error);
  return total.elements_done;
}

// Holds the calls that look the same for layered and solver elements. An `Evaluator` must offer
// both methods used here. Puck, LaRC and Cuntze stay in the bodies, because their calls differ
// between the two evaluators or are missing for one.
template <typename Graph>
template <typename Evaluator>
void FailureCriterion<Graph>::call_interaction_criteria(Evaluator& evaluator) {
  if (max_strain_active) evaluator.non_isotropic_ply_failure_criteria(max_strain);
  if (max_stress_active) evaluator.non_isotropic_ply_failure_criteria(max_stress);
  if (tsai_wu_2d_active) evaluator.non_isotropic_ply_failure_criteria(tsai_wu_2d);
  if (tsai_wu_3d_active) evaluator.non_isotropic_ply_failure_criteria(tsai_wu_3d);
  if (tsai_hill_2d_active) evaluator.non_isotropic_ply_failure_criteria(tsai_hill_2d);
  if (tsai_hill_3d_active) evaluator.non_isotropic_ply_failure_criteria(tsai_hill_3d);
  if (hoffman_2d_active) evaluator.non_isotropic_ply_failure_criteria(hoffman_2d);
  if (hoffman_3d_active) evaluator.non_isotropic_ply_failure_criteria(hoffman_3d);
  if (hashin_2d_active) evaluator.uni_directional_ply_stress_failure_criteria(hashin_2d);
  if (hashin_3d_active) evaluator.uni_directional_ply_stress_failure_criteria(hashin_3d);
}

// Evaluates one layered element in the order strains, in-plane stresses, normal stresses, shear
// stresses, derived stresses, failure criteria. Each stage reads what the earlier ones left in the
// record and skips tables that are already there. It runs on many threads at once and may write
// only to its own record, `counters` and `cache`, except under the lock.
template <typename Graph>
void FailureCriterion<Graph>::layered_body(postproc_detail::LoopState<Graph>& state,
                                           std::size_t position, postproc_detail::Counters& counters,
                                           postproc_detail::ThreadCache& cache) {
  const Graph& g = graph();
  const std::uint64_t vd = state.layered_elements[position];
  if (!LayeredElement::is(g[vd].type())) return;
  ++counters.elements_done;
  // Turns false when strains are requested but neither present nor computable here. The element
  // then ends before any stress or criterion is evaluated.
  bool evaluate = true;
  const auto* element = g[vd].template get_raw<LayeredElement>();
  postproc_detail::gather_nodes(g, vd, element->num_dofs(), state.nodal_solution, cache);
  const AnalysisPlies& analysis_plys = postproc_detail::plies_of(g, vd, cache);
  // Runs parallel to the ply list: entry i of both describes the same ply. The size assertion
  // below guards this before they are used together.
  const PlyProperties elem_wise_ply_properties = layered_element::ply_properties(g, vd);

  bool inactive_plies = false;
  for (const auto& ply : analysis_plys) {
    const OrthotropicMaterial* material = ply->material().get();
    // The set is shared by all threads, hence the lock. It is taken only for undefined materials,
    // so the usual element does not wait.
    if (material != nullptr && material->ply_type() == OrthotropicMaterial::PlyTypes::UNDEFINED) {
#pragma omp critical
      state.undefined_ply_type_materials.insert(material->id());
    }
    if (!ply->active_in_post_mode()) inactive_plies = true;
  }
  if (inactive_plies) ++counters.elements_with_inactive_plies;

  LayeredPostProcEntity& record = state.record_of(*element);
  ORVO_ASSERT_TEXT(analysis_plys.size() == elem_wise_ply_properties.size(),
                   "analysis_plys.size() == elem_wise_ply_properties.size()",
                   "Number of ply materials and element wise ply properties are not equal for "
                   "layered shell element. Check model definition.");
  state.check.check_plies(*element, analysis_plys);
  // Read before the in-plane step, which can set `ilns_evaluated` for solids, so the check covers
  // a normal stress that is still outstanding at this point.
  const bool normal_pending = eval_interlaminar_normal_stresses && !record.ilns_evaluated;
  if (eval_interlaminar_shear_stresses || normal_pending || wrinkling_active)
    state.check.check_out_of_plane_eng_constants(analysis_plys, eval_interlaminar_shear_stresses,
                                                 normal_pending, wrinkling_active);
  // Checks the nodal values gathered for this element before strains are derived from them.
  state.check.check_solution(*element, cache.displacements);

  const NodeCoordinates nodes(cache.coordinates.data(), cache.coordinates.size());
  const std::vector<std::vector<double>>& temperatures =
      state.solution->temperatures_of(element->obj_index());
  // Each ply's stiffness is read at the environment of its first point.
  PlyEnvironments environments;
  // Built on first use and at most once per element, since elements with finished stresses don't
  // need it. The result is one entry per ply in stacking order, taken at point 0 of each ply.
  auto ensure_environments = [&] {
    if (!environments.empty() || analysis_plys.empty()) return;
    const auto point_temperatures = postprocessing::temperatures_at_ip(temperatures, *element);
    for (std::size_t i = 0; i < analysis_plys.size(); ++i) {
      ORVO_ASSERT(analysis_plys[i]->material() != nullptr,
                  "Post-processing evaluator: Analysis ply " + analysis_plys[i]->id() +
                      " has no material.");
      environments.push_back(env_point::create_env_data(
          g, *analysis_plys[i]->material(), elem_wise_ply_properties[i],
          postprocessing::get_temperature(point_temperatures, i, 0)));
    }
  };
  // Fills `record.stresses` from the current strains, so strains must be present. It is shared by
  // three stages below, which is why the environments are kept between calls.
  auto stresses_from_strains = [&] {
    ensure_environments();
    element->eval_layer_stresses(record.strains, analysis_plys, environments, record.stresses);
  };

  // Goes before the linear strains: if both kinds are requested, this one fills the table and the
  // linear step finds it non-empty. Existing strains are kept.
  if (eval_nonlinear_strains && record.strains.empty()) {
    if (state.own_computation)
      element->eval_nonlinear_layer_strains(nodes, cache.displacements, analysis_plys,
                                            elem_wise_ply_properties, record.strains);
    else
      evaluate = false;
  }
  bool strains_missing = false;
  if (eval_strains && record.strains.empty()) {
    if (state.own_computation) {
      element->eval_layer_strains(nodes, cache.displacements, analysis_plys,
                                  elem_wise_ply_properties, record.strains);
    } else {
      evaluate = false;
      strains_missing = true;
    }
  }
  if (evaluate && !strains_missing) {
    if (eval_principal_strains && record.principal_strains.empty())
      Element::eval_principal_strains(record.strains, record.principal_strains);
    // Reads the principal strains, so it must come after they are evaluated. The material list has
    // one entry per ply.
    if (eval_elastic_von_mises_strains && record.elastic_von_mises_strains.empty()) {
      std::vector<const OrthotropicMaterial*> materials;
      for (const auto& ply : analysis_plys) materials.push_back(ply->material().get());
      Element::eval_elastic_von_mises_strains(record.principal_strains, materials,
                                              record.elastic_von_mises_strains);
    }
  }
  const bool stresses_requested = eval_in_plane_stresses || eval_interlaminar_shear_stresses ||
                                  eval_interlaminar_normal_stresses;
  if (record.stresses.empty() && stresses_requested) {
    // Without own computation the stresses should have been loaded; an element without them is
    // left here and gets no failure values.
    if (!state.own_computation) return;
    // One row of zeros per ply and Gauss point. Four plies with 4 points each give a 4 by 4 table,
    // which the stages below fill.
    record.stresses.assign(analysis_plys.size(),
                           std::vector<orvo::linalg::Vector6>(element->num_gauss_points(),
                                                              orvo::linalg::Vector6::Zero()));
  }
  if (!evaluate) return;

  // The flag, not the table's size, decides here, because the table may just have been filled with
  // zeros.
  if (eval_in_plane_stresses && !record.stresses_evaluated) {
    stresses_from_strains();
    record.stresses_evaluated = true;
    // For layered solids the stresses from strains include the through-thickness components, so
    // the normal stresses are marked done too. The shear stresses count as done unless they are to
    // be recomputed over the stack.
    if (LayeredNumIntElement::is(g[vd].type())) {
      record.iss_evaluated = !state.recompute_iss;
      record.ilns_evaluated = true;
    }
  }

  if (eval_interlaminar_normal_stresses && !record.ilns_evaluated && !record.stresses.empty()) {
    // The curvature method is used only for shells with all plies active. Solids and shells with a
    // deactivated ply take their stresses from the strains instead.
    if (LayeredShell::is(g[vd].type()) && !inactive_plies) {
      const auto* shell = static_cast<const LayeredShell*>(element);
      std::vector<LayeredShell::EdgeNeighbour> neighbours;
      if (!shell->needs_no_neighbour_records()) {
        // Gives one entry per result of the neighbour search. An edge without a neighbour stays in
        // the list with `found` unset, so that positions still match edges.
        for (const auto& [found, other] : element::edge_neighbors(g, vd, LayeredShell::types())) {
          LayeredShell::EdgeNeighbour entry;
          if (found) {
            // Guards against using an empty centre or normal. `run` fills the map for the active
            // elements and their neighbours whenever normal stresses are requested.
            const bool filled = other < layered_shell_properties_map.size() &&
                                layered_shell_properties_map[other].filled;
            if (!filled)
              ORVO_RUNTIME_ERROR("Post-processing evaluator: No centre and normal of the layered "
                                 "shell beside element " +
                                 std::to_string(element->label()) + " were evaluated.");
            entry.found = true;
            entry.normal = layered_shell_properties_map[other].normal;
            entry.center = layered_shell_properties_map[other].center;
          }
          neighbours.push_back(entry);
        }
      }
      const LayeredShell::Curvature curvature = shell->curvature(nodes, neighbours);
      // A false return means that the thickness to curvature ratio is too high. The element is
      // counted for the summary warning and is still marked as evaluated below.
      if (!shell->eval_interlaminar_normal_stresses(curvature, elem_wise_ply_properties,
                                                    record.stresses))
        ++counters.elements_with_curvature_limit;
    } else {
      stresses_from_strains();
    }
    record.ilns_evaluated = true;
  }

  // The pre-pass result is tried only if shear stresses are wanted and still open. If
  // `apply_stack_iss` returns true, the element needs nothing more here.
  if (eval_interlaminar_shear_stresses && !record.iss_evaluated &&
      !apply_stack_iss(state, position, record)) {
    // Such a solid gets its shear stresses from the stack, so they are not replaced here by values
    // from the strains. A deactivated ply rules this out and sends the solid to the strain-based
    // branch.
    const bool stack_recomputation =
        LayeredNumIntElement::is(g[vd].type()) && state.recompute_iss && !inactive_plies;
    if (!stack_recomputation) {
      if (g[vd].type() == entity_base::LAYERED_SHELL3N) counters.linear_triangle_notes = 1;
      if (LayeredShell::is(g[vd].type())) {
        ensure_environments();
        static_cast<const LayeredShell*>(element)->eval_interlaminar_shear_stresses(
            record.strains, analysis_plys, elem_wise_ply_properties, environments, record.stresses);
        record.iss_evaluated = true;
      } else {
        stresses_from_strains();
      }
    }
  }

  // These derived values combine stress components, so they are evaluated only after the in-plane,
  // normal and shear stages.
  if (eval_principal_stresses && record.principal_stresses.empty())
    Element::eval_principal_stresses(record.stresses, record.principal_stresses);
  if (eval_elastic_von_mises_stresses && record.elastic_von_mises_stresses.empty())
    Element::eval_von_mises_stresses(record.stresses, record.elastic_von_mises_stresses);

  // Failure criteria.
  const bool criteria = criteria_requested();
  const std::size_t n = element->num_int_points();
  ply_irf_table table;
  elem_inplane_irfs elem_inplane_irfs_;
  if (criteria) {
    // A value of 0.0 with type NONE means that no criterion has been evaluated for that ply and
    // point. The evaluator works on this table, one row per ply.
    table.assign(analysis_plys.size(),
                 std::vector<failure_value>(n, failure_value{0.0, PostprocTypes::NONE}));
    elem_inplane_irfs_.assign(n, inplane_irf(0.0, PostprocTypes::NONE, 0));
  }
  // Done even when no criterion is requested; the return comes after it.
  state.check.check_strength_constants(
      analysis_plys, max_strain_active, max_strain, max_stress_active, max_stress,
      criteria_need_in_plane_stresses, criteria_need_interlaminar_shear_stresses,
      criteria_need_interlaminar_normal_stresses, core_shear_active, core_shear_include_ins,
      von_mises_active, von_mises, any_puck_active());
  if (!criteria) return;
  // Holds references into the record and the local tables, so it must not outlive this call or see
  // the strains and stresses replaced.
  FailureCriteriaEvaluator<Graph> evaluator(&g, *element, record.strains, record.stresses,
                                            temperatures, analysis_plys, elem_wise_ply_properties,
                                            state.woven_materials, table, &cache.steps);
  const bool shell = LayeredShell::is(g[vd].type());
  call_interaction_criteria(evaluator);
  if (simplified_puck_active) evaluator.eval_puck(simplified_puck, element->num_dofs());
  if (puck_2d_active) evaluator.eval_puck(puck_2d, element->num_dofs());
  if (puck_3d_active) evaluator.eval_puck(puck_3d, element->num_dofs());
  if (larc_2d_active) evaluator.uni_directional_ply_strain_stress_failure_criteria(larc_2d);
  if (larc_3d_active) evaluator.uni_directional_ply_strain_stress_failure_criteria(larc_3d);
  if (cuntze_2d_active) evaluator.uni_directional_ply_strain_stress_failure_criteria(cuntze_2d);
  if (cuntze_3d_active) evaluator.uni_directional_ply_strain_stress_failure_criteria(cuntze_3d);
  // Wrinkling and shear crimping judge the laminate as a whole. They get the per-element list
  // directly and are used only for shells.
  if (wrinkling_active && shell) evaluator.wrinkling_failure_criteria(wrinkling, elem_inplane_irfs_);
  if (core_shear_active) evaluator.core_ply_failure_criteria(core_shear);
  if (shear_crimping_active && shell)
    evaluator.sandwich_failure_criteria(shear_crimping, elem_inplane_irfs_);
  if (von_mises_active) evaluator.eval_isotropic_failure_criteria(von_mises);

  // Takes the largest value over the plies for each point and keeps whatever the sandwich criteria
  // stored if that is larger. Layers are numbered from 1, and 0 means no ply. For ply values 0.4,
  // 0.9, 0.9 the result is 0.9 in layer 2, since an equal value does not replace an earlier one.
  for (std::size_t i = 0; i < table.size(); ++i)
    for (std::size_t k = 0; k < elem_inplane_irfs_.size() && k < table[i].size(); ++k)
      if (table[i][k].first > elem_inplane_irfs_[k].template get<0>())
        elem_inplane_irfs_[k] = inplane_irf(table[i][k].first, table[i][k].second, i + 1);
  // Moved only now, because the maximum above still reads both tables.
  record.max_failure_criteria_in_layers = std::move(table);
  record.max_failure_criteria_in_elem = std::move(elem_inplane_irfs_);
}

// Evaluates one homogeneous element, which is treated as a single layer. It does not compute
// strains or stresses from displacements: it works on tables already in the record and falls back
// to zeros if they are missing.
template <typename Graph>
void FailureCriterion<Graph>::solver_body(postproc_detail::LoopState<Graph>& state,
                                          std::size_t position, postproc_detail::Counters& counters,
                                          postproc_detail::ThreadCache& cache) {
  const Graph& g = graph();
  const std::uint64_t ve = state.solver_elements[position];
  ++counters.elements_done;
  ORVO_ASSERT_TEXT(g[ve].template is<NumIntElement>(), "(*graph__)[ve].template is<NumIntElement>()",
                   "Post-processing of homogeneous elements: Unexpected element type found.");
  const auto* element = g[ve].template get_raw<NumIntElement>();
  const auto [material_vd, found] = element::get_material(g, ve);
  ORVO_ASSERT(found, "failure_criterion - Homogeneous element has no material!");
  // Neighbouring solver elements often share a material, so the shared pointer is copied only on a
  // change. The vertex is updated last, so a failed fetch does not leave the key pointing at the
  // wrong material.
  if (cache.material_vertex != material_vd) {
    cache.material = g[material_vd].template get<OrthotropicMaterial>();
    cache.material_vertex = material_vd;
  }
  const boost::shared_ptr<OrthotropicMaterial>& material = cache.material;
  state.check.check_strength_constants(
      material, max_strain_active, max_strain, max_stress_active, max_stress,
      criteria_need_in_plane_stresses, criteria_need_interlaminar_shear_stresses,
      criteria_need_interlaminar_normal_stresses, core_shear_active, core_shear_include_ins,
      von_mises_active, von_mises, any_puck_active());

  LayeredPostProcEntity& record = state.record_of(*element);
  const std::size_t points = element->num_gauss_points();
  const std::vector<orvo::linalg::Vector6> zeros(points, orvo::linalg::Vector6::Zero());
  bool have_data = true;
  // Each missing table becomes one layer of zeros, one entry per Gauss point, so that later
  // readers find the expected shape. If either one was missing, the element ends below without
  // derived values or criteria.
  if (record.strains.empty()) {
    record.strains.assign(1, zeros);
    have_data = false;
  }
  if (record.stresses.empty()) {
    record.stresses.assign(1, zeros);
    have_data = false;
  }
  if (!have_data) return;
  if (eval_principal_strains && record.principal_strains.empty())
    Element::eval_principal_strains(record.strains, record.principal_strains);
  // Uses the principal strains from the step above. The material list has a single entry to match
  // the single layer.
  if (eval_elastic_von_mises_strains && record.elastic_von_mises_strains.empty())
    Element::eval_elastic_von_mises_strains(record.principal_strains, {material.get()},
                                            record.elastic_von_mises_strains);
  if (eval_principal_stresses && record.principal_stresses.empty())
    Element::eval_principal_stresses(record.stresses, record.principal_stresses);
  if (eval_elastic_von_mises_stresses && record.elastic_von_mises_stresses.empty())
    Element::eval_von_mises_stresses(record.stresses, record.elastic_von_mises_stresses);

  if (!criteria_requested()) return;
  state.check.check_strain_and_stress_data_of_homogeneous_elements(*element, record,
                                                                   eval_elastic_von_mises_strains);
  std::vector<failure_value> results(element->num_int_points(),
                                     failure_value{0.0, PostprocTypes::NONE});
  // The parent is needed as the link to the laminate. It is looked up only after the derived
  // strains and stresses are stored, so these survive when no parent is found.
  const auto [parent, has_parent] = solver_element::get_parent_element(g, ve);
  if (!has_parent) {
    // No laminate to read the ply property from: no failure values.
    ORVO_LOG(error) << "failure_criterion: Solver element has no parent element attached.";
    return;
  }
  // Writes into `results`, which has one entry per integration point and starts at 0.0 with type
  // NONE.
  NumIntPostEvaluator<Graph> evaluator(&g, *element, parent, *material, record.strains,
                                       record.stresses,
                                       state.solution->temperatures_of(element->obj_index()),
                                       state.woven_materials, results);
  call_interaction_criteria(evaluator);
  // Unlike in `layered_body`, there are no LaRC, wrinkling or shear crimping calls here.
  if (simplified_puck_active) evaluator.eval_puck(simplified_puck);
  if (puck_2d_active) evaluator.eval_puck(puck_2d);
  if (puck_3d_active) evaluator.eval_puck(puck_3d);
  if (cuntze_2d_active) evaluator.uni_directional_ply_stress_strain_failure_criteria(cuntze_2d);
  if (cuntze_3d_active) evaluator.uni_directional_ply_stress_strain_failure_criteria(cuntze_3d);
  if (core_shear_active) evaluator.core_ply_failure_criteria(core_shear);
  if (von_mises_active) evaluator.eval_isotropic_failure_criteria(von_mises);

  // Cleared first because the entries are appended; values from an earlier run would otherwise
  // remain in front. Layer number 0 says that no ply is named.
  record.max_failure_criteria_in_elem.clear();
  for (const failure_value& v : results)
    record.max_failure_criteria_in_elem.emplace_back(v.first, v.second, 0);
  record.max_failure_criteria_in_layers.assign(1, std::move(results));
}

}  // namespace tamrel::csm

#include "tamrel/src/csm/failure_criterion_solids.hpp"
