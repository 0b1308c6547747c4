/*
 * Works in two phases around the layered loop. recompute_solid_stack_iss runs first: it groups the
 * elements that need shear stresses by their shell, computes each stack in parallel, and then
 * either writes records directly or parks the values in LoopState::stack_iss. apply_stack_iss
 * hands parked values, or a parked error, to one element at a time. map_results copies in a fixed
 * order, solver elements to polyhedra and then layered solids to shells, because the second step
 * reads the polyhedron records that the first one fills. All of them communicate through the
 * solution's records, indexed by the element's obj_index, where empty vectors and the *_evaluated
 * flags say what is still to be done.
 */
#pragma once
/// The solid-model parts of the failure criterion's run: the interlaminar
/// shear stresses recomputed over whole solid stacks before the layered
/// loop, the laminate criteria of solid stacks, and the mapping of results
/// from solver elements to their polyhedra and from solids to their shells.
/// Included by failure_criterion_run.hpp only.

#include <omp.h>

#include <boost/unordered_map.hpp>
#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/layered_post_proc_entity.hpp"
#include "tamrel/csm/solution.hpp"
#include "tamrel/src/csm/failure_criterion.hpp"
#include "tamrel/src/csm/failure_evaluation_types.hpp"
#include "tamrel/src/csm/layered_element.hpp"
#include "tamrel/src/csm/layered_helpers.hpp"
#include "tamrel/src/csm/postproc_query.hpp"
#include "tamrel/src/csm/solid_model/solid_model_postprocessing_impl.hpp"
#include "tamrel/src/csm/solid_model/solid_stacks.hpp"
#include "tamrel/src/csm/solution_func.hpp"

namespace tamrel::csm {

namespace postproc_detail {

/// The text of an assertion error, for errors handed to other elements.
inline std::string assertion_text(const char* expression, const std::string& message) {
  // Raises the failing assertion on purpose and catches it, so that the stored text has the same
  // form as that of an assertion failing in place.
  try {
    ORVO_ASSERT_TEXT(false, expression, message);
  } catch (const std::exception& e) {
    return e.what();
  }
  // Reached only if the assertion macro returns without throwing; the bare message is then the
  // best text available.
  return message;
}

inline const char* const more_than_one_shell =
    "Solid Element linked with more than one shell element! Model mismatch. Post-Processing of "
    "overlapping SolidModels is not supported.";

/// What one stack computed, applied on the calling thread after the
/// parallel part: (stack element, its ply row, 23 and 13 at the bottom,
/// 23 and 13 at the top).
struct StackIssResult {
  std::uint64_t shell = null_vertex;
  std::vector<std::size_t> requesters;  // positions in the layered vector
  // A non-empty text means that nothing of this stack is applied; the requesters get the text
  // instead.
  std::string error;
  // Kept apart from the writes because an element of the stack whose plies match none of the
  // shell's has no writes, yet its flags must still be updated.
  std::vector<std::uint64_t> stack;
  std::vector<std::tuple<std::uint64_t, std::size_t, orvo::linalg::Vector2, orvo::linalg::Vector2>>
      writes;
};

/// Writes 23 and 13 of row `row` at the element's bottom points and, from
/// the other end of the row, at its top points.
inline void write_stack_iss(const Element& element, std::size_t row,
                            const orvo::linalg::Vector2& bottom, const orvo::linalg::Vector2& top,
                            std::vector<std::vector<orvo::linalg::Vector6>>& stresses) {
  // Rows beyond the table are skipped silently, as are points beyond the row in the loop below.
  // With 4 in-plane points and 12 points in the row, 0 to 3 get the bottom pair and 8 to 11 the
  // top pair, while 4 to 7 keep what they had. Only components 4 and 5 change.
  if (row >= stresses.size()) return;
  auto& points = stresses[row];
  const std::size_t n = element.num_int_points();
  const std::size_t f = points.size();
  for (std::size_t i = 0; i < n && i < f; ++i) {
    points[i].template segment<2>(4) = bottom;
    points[f - 1 - i].template segment<2>(4) = top;
  }
}

}  // namespace postproc_detail

// Collects the requesters, solves each stack once however many of its elements asked, and applies
// the outcome serially. Failures are not thrown from here but stored per requester, so that
// apply_stack_iss raises them for the element concerned. Must run before the layered loop, with
// state.layered_elements already in its final order, since stack_iss is indexed by position in
// that vector.
template <typename Graph>
void FailureCriterion<Graph>::recompute_solid_stack_iss(postproc_detail::LoopState<Graph>& state) {
  using postproc_detail::StackIssResult;
  using orvo::linalg::Vector2;
  using orvo::linalg::Vector6;
  const Graph& g = graph();
  std::vector<LayeredPostProcEntity>& records = *state.records;
  state.stack_iss.assign(state.layered_elements.size(), {});
  // Tells the elements the layered loop will visit, whose values are parked, from the others,
  // whose records are written here.
  boost::unordered_map<std::uint64_t, std::size_t> position_of;
  for (std::size_t p = 0; p < state.layered_elements.size(); ++p)
    position_of[state.layered_elements[p]] = p;

  // Requesters, by shell: what would reach the recomputation inside the
  // layered loop, with `iss_evaluated` as the in-plane stress step leaves it.
  std::map<std::uint64_t, std::vector<std::size_t>> by_shell;
  for (std::size_t p = 0; p < state.layered_elements.size(); ++p) {
    const std::uint64_t vd = state.layered_elements[p];
    if (!LayeredNumIntElement::is(g[vd].type()) || g[vd].type() == entity_base::LAYERED_POLYHEDRON)
      continue;
    // One inactive ply is enough to keep the element from requesting. It can still receive values
    // when another element of its stack requests them.
    bool inactive = false;
    for (const auto& ply : layered_element::analysis_plies(g, vd))
      if (!ply->active_in_post_mode()) inactive = true;
    if (inactive) continue;
    const auto* element = g[vd].template get_raw<Element>();
    if (element->obj_index() >= records.size()) continue;  // the body reports it
    const LayeredPostProcEntity& record = records[element->obj_index()];
    // A set iss_evaluated flag counts only if it will survive the loop: when in-plane stresses are
    // requested and not yet evaluated, that step resets it, so the element has to request now
    // despite the flag.
    const bool cleared_later = eval_in_plane_stresses && !record.stresses_evaluated;
    if (record.iss_evaluated && !cleared_later) continue;
    std::uint64_t shell = null_vertex;
    bool twice = false;
    for (auto [it, end] = adjacent_vertices(vd, g); it != end; ++it) {
      if (!LayeredShell::is(g[*it].type())) continue;
      // Exactly one adjacent layered shell is required, since the shell decides which stack the
      // element belongs to; none and several each give their own error below.
      if (shell != null_vertex) twice = true;
      shell = *it;
    }
    if (twice)
      state.stack_iss[p].error = postproc_detail::assertion_text("solid_stack.size() == 0",
                                                                 postproc_detail::more_than_one_shell);
    else if (shell == null_vertex)
      state.stack_iss[p].error = postproc_detail::assertion_text("solid_stack.size() != 0",
                                                                 "No composite solid stack found.");
    else
      by_shell[shell].push_back(p);
  }

  // The groups are moved into a vector because the parallel loop needs indexed access, and because
  // each iteration may then write to its own slot without locking.
  std::vector<StackIssResult> results;
  results.reserve(by_shell.size());
  for (auto& [shell, requesters] : by_shell) {
    results.emplace_back();
    results.back().shell = shell;
    results.back().requesters = std::move(requesters);
  }

  const Solution& solution = *state.solution;
  // Signed copy of the count for the OpenMP loop variable.
  const std::int64_t n_stacks = static_cast<std::int64_t>(results.size());
#pragma omp parallel for schedule(dynamic, 1)
  for (std::int64_t s = 0; s < n_stacks; ++s) {
    StackIssResult& result = results[static_cast<std::size_t>(s)];
    // An exception must not leave an iteration of the OpenMP loop, as that would end the program.
    // It is kept as text and handed to the requesters after the loop.
    try {
      // Checked per stack, so a model in which no element requests the recomputation passes
      // without element forces.
      ORVO_ASSERT_TEXT(solution.has_element_forces(), "solution_func_.sp()->has_element_forces()",
                       "Post-processing evaluator: The recomputation of interlaminar shear "
                       "stresses for solids requires the element forces. Please ensure that the "
                       "SMICS (miscellaneous results) are written to the RST file.");
      result.stack = solid_model::stack::solid_stack_from_shell(g, result.shell, false);
      AnalysisPlies stack_plies;
      PlyProperties stack_properties;
      std::vector<std::uint64_t> stack_ply_vertices;
      std::vector<std::pair<std::uint64_t, std::size_t>> index_map;
      double q1 = 0.0, q2 = 0.0;
      for (const std::uint64_t t : result.stack) {
        const auto* element = g[t].template get_raw<Element>();
        // analysis_ply_vertices appends to the vector, so the plies of this element start at
        // `before`. index_map remembers where each came from: with 2 plies in the first element
        // and 3 in the second, stack position 3 maps to the second element, row 1.
        const std::size_t before = stack_ply_vertices.size();
        layered_element::analysis_ply_vertices(g, t, stack_ply_vertices);
        for (std::size_t l = 0; l + before < stack_ply_vertices.size(); ++l) {
          stack_plies.push_back(g[stack_ply_vertices[before + l]].template get<AnalysisPly>());
          index_map.emplace_back(t, l);
        }
        const PlyProperties properties = layered_element::ply_properties(g, t);
        // Has to stay parallel to stack_plies, because both are read with the same index when the
        // plies are matched below.
        stack_properties.insert(stack_properties.end(), properties.begin(), properties.end());
        const std::uint32_t k = element->obj_index();
        ORVO_ASSERT_TEXT(k < solution.element_forces.size() && solution.element_forces[k].size() >= 2,
                         "element_forces[obj_index].size() >= 2",
                         "Post-processing evaluator: No transverse shear forces of solid element " +
                             std::to_string(element->label()) + " in the element forces.");
        // The first two force entries are summed over the whole stack with reversed sign: elements
        // with (10, 0) and (5, 2) give q1 = -15 and q2 = -2.
        q1 -= solution.element_forces[k][0];
        q2 -= solution.element_forces[k][1];
      }
      std::vector<std::uint64_t> shell_plies;
      layered_element::analysis_ply_vertices(g, result.shell, shell_plies);
      AnalysisPlies matched_plies;
      PlyProperties matched_properties;
      std::vector<std::pair<std::uint64_t, std::size_t>> matched_map;
      // Puts the stack's plies into the order of the shell's plies, matching them by vertex. Plies
      // the shell does not have drop out, and a ply found in several solids yields one row for
      // each. The three matched vectors grow together, so one index serves them all.
      for (const std::uint64_t ply : shell_plies)
        for (std::size_t a = 0; a < stack_ply_vertices.size(); ++a)
          if (stack_ply_vertices[a] == ply) {
            matched_plies.push_back(stack_plies[a]);
            matched_properties.push_back(stack_properties[a]);
            matched_map.push_back(index_map[a]);
          }
      const auto* shell = g[result.shell].template get_raw<Element>();
      // One row per matched ply, not per shell ply, so that row a belongs to matched_map[a].
      std::vector<std::vector<Vector6>> table(
          matched_plies.size(), std::vector<Vector6>(shell->num_gauss_points(), Vector6::Zero()));
      detail::interlaminar_shear_stresses(q1, q2, matched_plies, matched_properties, 3,
                                          shell->num_int_points(),
                                          static_cast<element_offset::offset_enum>(1), 0.0, table);
      for (std::size_t a = 0; a < matched_map.size(); ++a) {
        if (table[a].empty()) continue;
        // Only the first and the last point of a row are kept, as bottom and top of the ply;
        // write_stack_iss later spreads this pair over all in-plane points of the solid.
        const Vector2 bottom = table[a].front().template segment<2>(4);
        const Vector2 top = table[a].back().template segment<2>(4);
        result.writes.emplace_back(matched_map[a].first, matched_map[a].second, bottom, top);
      }
    } catch (const std::exception& e) {
      result.error = e.what();
    }
  }

  // Applied in shell order on this thread: each record is written by one
  // party only, and the outcome does not depend on the threads.
  for (const StackIssResult& result : results) {
    // Every requester of a failed stack gets the error unless it already has one. Skipping the
    // rest leaves the records of the stack and of its shell untouched.
    if (!result.error.empty()) {
      for (const std::size_t p : result.requesters)
        if (state.stack_iss[p].error.empty()) state.stack_iss[p].error = result.error;
      continue;
    }
    for (const auto& [t, row, bottom, top] : result.writes) {
      const auto* element = g[t].template get_raw<Element>();
      const auto found = position_of.find(t);
      // Elements of the layered loop get their values parked, as the loop handles their record
      // itself and picks the values up through apply_stack_iss.
      if (found != position_of.end()) {
        state.stack_iss[found->second].writes.emplace_back(row, bottom, top);
        continue;
      }
      if (element->obj_index() >= records.size()) continue;
      LayeredPostProcEntity& record = records[element->obj_index()];
      // Shear stresses that are already evaluated are kept. The flag is raised only after all
      // writes of this stack, so the element's first row does not block its other rows.
      if (record.iss_evaluated) continue;
      // A record without stresses first gets a full table of zeros, so its other four components
      // read zero until something else fills them.
      if (record.stresses.empty())
        record.stresses.assign(layered_element::analysis_plies(g, t).size(),
                               std::vector<Vector6>(element->num_gauss_points(), Vector6::Zero()));
      postproc_detail::write_stack_iss(*element, row, bottom, top, record.stresses);
    }
    for (const std::uint64_t t : result.stack) {
      const auto found = position_of.find(t);
      if (found != position_of.end()) {
        // Set even if the element got no writes, so that apply_stack_iss reports it as handled.
        state.stack_iss[found->second].present = true;
        continue;
      }
      const std::uint32_t k = g[t].template get_raw<Element>()->obj_index();
      if (k >= records.size()) continue;
      // Principal and von Mises stresses derive from the components just changed, so the old ones
      // are dropped along with setting the flag.
      records[k].iss_evaluated = true;
      records[k].principal_stresses.clear();
      records[k].elastic_von_mises_stresses.clear();
    }
    const std::uint32_t k = g[result.shell].template get_raw<Element>()->obj_index();
    if (k < records.size()) {
      // The shell's own stresses are out of date once its solids have new ones. Emptying them
      // matters: map_results fills a shell's stresses only where it finds none.
      LayeredPostProcEntity& shell_record = records[k];
      shell_record.iss_evaluated = false;
      shell_record.principal_stresses.clear();
      shell_record.stresses.clear();
      shell_record.elastic_von_mises_stresses.clear();
    }
  }
}

// Returns true if the record holds its shear stresses after the call, and false if no stack
// covered the element, in which case the record is unchanged. `position` is the index in
// state.layered_elements, and `record` must be the record of that same element.
template <typename Graph>
bool FailureCriterion<Graph>::apply_stack_iss(postproc_detail::LoopState<Graph>& state,
                                              std::size_t position, LayeredPostProcEntity& record) {
  if (position >= state.stack_iss.size()) return false;
  const postproc_detail::StackIss& entry = state.stack_iss[position];
  // The stored failure surfaces here, in the turn of the element that asked for the values, before
  // its record is touched.
  if (!entry.error.empty()) ORVO_RUNTIME_ERROR(entry.error);
  if (!entry.present) return false;
  // The record already has valid values, so the parked ones are ignored.
  if (record.iss_evaluated) return true;
  const Graph& g = graph();
  const std::uint64_t vd = state.layered_elements[position];
  const auto* element = g[vd].template get_raw<Element>();
  if (record.stresses.empty())
    record.stresses.assign(
        layered_element::analysis_plies(g, vd).size(),
        std::vector<orvo::linalg::Vector6>(element->num_gauss_points(), orvo::linalg::Vector6::Zero()));
  for (const auto& [row, bottom, top] : entry.writes)
    postproc_detail::write_stack_iss(*element, row, bottom, top, record.stresses);
  record.iss_evaluated = true;
  record.principal_stresses.clear();
  record.elastic_von_mises_stresses.clear();
  return true;
}

// Both criteria share one evaluator, which loads the solution data once before them and passes the
// results back once after them. Returns without any work if neither criterion is active.
template <typename Graph>
void FailureCriterion<Graph>::eval_laminate_criteria_for_solids(SolutionFunc<Graph>& solution_func_) {
  if (!wrinkling_active && !shear_crimping_active) return;
  ORVO_LOG(debug) << " - Evaluate laminate-based failure criteria for solids (#shells: "
                  << shells_attached_to_solids.size() << "):";
  // Layered elements and solver elements go in as one list, the layered ones first.
  std::vector<std::uint64_t> elements(active_layered_elements.begin(), active_layered_elements.end());
  elements.insert(elements.end(), active_solver_elements.begin(), active_solver_elements.end());
  solid_model::postprocessing::SolidModelFailureCriteriaEvaluator<Graph> evaluator(graph(), elements);
  ORVO_LOG(debug) << "   - Prepare SolidModelFailureCriteriaEvaluator";
  evaluator.primary_postprocessing_data(solution_func_);
  if (wrinkling_active) {
    ORVO_LOG(debug) << "   - Evaluate Wrinkling...";
    evaluator.evaluate(wrinkling);
  }
  if (shear_crimping_active) {
    ORVO_LOG(debug) << "   - Evaluate Shear Crimping...";
    evaluator.evaluate(shear_crimping);
  }
  ORVO_LOG(debug) << "   - Query results";
  evaluator.query_failure_data(solution_func_);
  ORVO_LOG(info) << "   Evaluation finished.";
}

// Spreads results in two steps: each polyhedron takes the worst values of its solver elements,
// then each shell takes, ply by ply, the values of the solids next to it. The second step runs
// only with use_solid_results. An element whose obj_index has no record is an error here, not
// skipped as in the stack recomputation.
template <typename Graph>
void FailureCriterion<Graph>::map_results(SolutionFunc<Graph>& solution_func_) {
  using orvo::linalg::Vector6;
  using orvo::linalg::Vector8;
  const Graph& g = graph();
  const boost::shared_ptr<Solution> solution = solution_func_.sp();
  std::vector<LayeredPostProcEntity>& records = solution->postproc_vec;
  const bool damage = solution->has_progressive_damage();
  auto record_of = [&](const Element& element) -> LayeredPostProcEntity& {
    ORVO_ASSERT_TEXT(element.obj_index() < records.size(), "obj_index < postproc_vec.size()",
                     "Map results: Element " + std::to_string(element.label()) +
                         " has object index " + std::to_string(element.obj_index()) +
                         " beyond the " + std::to_string(records.size()) + " records.");
    return records[element.obj_index()];
  };
  auto damage_of = [&](const Element& element) -> const std::vector<std::vector<Vector8>>& {
    // Static, so that the reference returned for an element without damage data stays valid after
    // the call.
    static const std::vector<std::vector<Vector8>> none;
    return element.obj_index() < solution->pdmg.size() ? solution->pdmg[element.obj_index()] : none;
  };

  ORVO_LOG(debug) << "- Map results of homogeneous solids to layered solids (#"
                  << polyhedron_solver_elements.size() << "): BEGIN";
  if (solution->has_element_temperatures())
    ORVO_LOG(info) << "  Element temperatures are not mapped from solid to shell elements.";
  const bool map_criteria = criteria_requested();
  if (map_criteria) ORVO_LOG(debug) << "  - Map failure criteria data";
  if (damage) ORVO_LOG(debug) << "  - Has progressive damage data";

  for (const auto& [polyhedron, solvers] : polyhedron_solver_elements) {
    const auto* element = g[polyhedron].template get_raw<Element>();
    const std::size_t n = layered_element::analysis_plies(g, polyhedron).size();
    const std::size_t m = element->num_gauss_points();
    LayeredPostProcEntity& record = record_of(*element);
    const std::vector<Vector6> zero6(m, Vector6::Zero());
    const std::vector<orvo::linalg::Vector3> zero3(m, orvo::linalg::Vector3::Zero());
    // Stresses and strains of a polyhedron are not taken from its solver elements but set to zero
    // in full size, replacing what was there. Only failure criteria and damage carry real values
    // over.
    if (eval_in_plane_stresses) record.stresses.assign(n, zero6);
    if (eval_strains) record.strains.assign(n, zero6);
    if (eval_principal_stresses) record.principal_stresses.assign(n, zero3);
    if (eval_principal_strains) record.principal_strains.assign(n, zero3);
    if (map_criteria) {
      // Starts at 0.0 with no criterion and is replaced only by a strictly greater value, so the
      // first of equal maxima stays. Solver elements with 0.4 and 0.9 give 0.9 at every point of
      // every layer, because a polyhedron's layers are not told apart here.
      inplane_irf current(0.0, PostprocTypes::NONE, 0);
      for (const std::uint64_t s : solvers)
        for (const inplane_irf& entry :
             record_of(*g[s].template get_raw<Element>()).max_failure_criteria_in_elem)
          if (entry.template get<0>() > current.template get<0>()) current = entry;
      record.max_failure_criteria_in_layers.assign(
          n, std::vector<failure_value>(
                 m, failure_value(current.template get<0>(), current.template get<1>())));
      record.max_failure_criteria_in_elem.assign(m, current);
    }
    if (damage) {
      // Reduced in two stages: one vector per solver element, then one over those vectors, which
      // all points of all layers receive.
      std::vector<Vector8> per_solver, one;
      for (const std::uint64_t s : solvers) {
        const auto* solver = g[s].template get_raw<Element>();
        detail::MaxElementFilterPerItem::filter(solver, damage_of(*solver), one);
        per_solver.push_back(one.front());
      }
      detail::MaxElementFilterPerItem::filter(element, per_solver, one);
      // The table has to exist in full size before the loop below fills it.
      solution->size_pdmg(element->obj_index(), n, m);
      for (auto& layer : solution->pdmg[element->obj_index()])
        for (auto& point : layer) point = one.front();
    }
  }
  ORVO_LOG(debug) << "  Homogeneous solids to layered solids: Done";

  if (!use_solid_results) return;
  ORVO_LOG(debug) << "- Map results of layered solid elements to layered shells (#"
                  << shells_attached_to_solids.size() << "): BEGIN";
  ORVO_LOG(debug) << "  - eval strains: " << (eval_strains ? 1 : 0);
  ORVO_LOG(debug) << "  - eval stresses: " << (eval_in_plane_stresses ? 1 : 0);
  ORVO_LOG(debug) << "  - eval principal strains: " << (eval_principal_strains ? 1 : 0);
  ORVO_LOG(debug) << "  - eval principal stresses: " << (eval_principal_stresses ? 1 : 0);
  ORVO_LOG(debug) << "  - Map failure criteria: " << (map_criteria ? 1 : 0);

  for (const std::uint64_t shell_vd : shells_attached_to_solids) {
    const auto* shell = g[shell_vd].template get_raw<Element>();
    LayeredPostProcEntity& record = record_of(*shell);
    const std::size_t q = shell->num_int_points();
    const std::size_t per_layer = shell->num_gauss_points();
    std::vector<std::uint64_t> shell_plies;
    layered_element::analysis_ply_vertices(g, shell_vd, shell_plies);
    const std::size_t n = shell_plies.size();

    // Results the shell already has are kept; only missing ones are mapped. Failure criteria are
    // the exception and are rebuilt whenever they are requested.
    const bool map_stresses = eval_in_plane_stresses && record.stresses.empty();
    const bool map_strains = eval_strains && record.strains.empty();
    const bool map_principal_stresses = eval_principal_stresses && record.principal_stresses.empty();
    const bool map_principal_strains = eval_principal_strains && record.principal_strains.empty();
    const bool map_damage = damage && (shell->obj_index() >= solution->pdmg.size() ||
                                       solution->pdmg[shell->obj_index()].empty());
    if (!map_stresses && !map_strains && !map_principal_stresses && !map_principal_strains &&
        !map_damage && !map_criteria)
      continue;
    // Top values land q (k - 1) points on: without a whole position per
    // layer they would land before the layer.
    ORVO_ASSERT_TEXT(q > 0 && per_layer >= q && per_layer % q == 0,
                     "points_per_layer % num_int_points == 0",
                     "Map failure results to shell: Shell element " + std::to_string(shell->label()) +
                         " has " + std::to_string(per_layer) + " points per layer for " +
                         std::to_string(q) + " in-plane integration points.");
    // Number of positions through the layer's thickness. With 4 in-plane points and 12 per layer
    // it is 3: points 0 to 3 are the bottom, 4 to 7 the middle and 8 to 11 the top.
    const std::size_t k = per_layer / q;

    const std::vector<Vector6> zero6(per_layer, Vector6::Zero());
    const std::vector<orvo::linalg::Vector3> zero3(per_layer, orvo::linalg::Vector3::Zero());
    if (map_stresses) record.stresses.assign(n, zero6);
    if (map_strains) record.strains.assign(n, zero6);
    if (map_principal_stresses) record.principal_stresses.assign(n, zero3);
    if (map_principal_strains) record.principal_strains.assign(n, zero3);
    if (map_criteria) {
      // Criteria have one entry per in-plane point, q in all, unlike the stress rows with
      // per_layer entries.
      record.max_failure_criteria_in_layers.assign(
          n, std::vector<failure_value>(q, failure_value(0.0, PostprocTypes::entity_enum(0))));
      record.max_failure_criteria_in_elem.assign(q, inplane_irf(0.0, PostprocTypes::entity_enum(0), 0));
    }
    // Done before damage_of hands out references into the same table further down, since resizing
    // it later could leave them dangling.
    if (map_damage) solution->size_pdmg(shell->obj_index(), n, per_layer);
    elem_inplane_irfs maxima(q, inplane_irf(0.0, PostprocTypes::NONE, 0));

    // Adjacent layered elements count only if they were evaluated as active ones or are polyhedra
    // filled in the first step; the others have no results to offer.
    std::vector<std::uint64_t> solids;
    for (auto [it, end] = adjacent_vertices(shell_vd, g); it != end; ++it)
      if (LayeredNumIntElement::is(g[*it].type()) &&
          (active_layered_elements.count(*it) != 0 || polyhedron_solver_elements.count(*it) != 0))
        solids.push_back(*it);

    // The element-wide maxima of the solids seed those of the shell. A seed keeps the layer number
    // stored in the solid's entry unless a layer value below is strictly greater.
    if (map_criteria)
      for (const std::uint64_t t : solids) {
        const auto* solid = g[t].template get_raw<Element>();
        elem_inplane_irfs first;
        detail::MaxFirstElementFilter::filter(solid, record_of(*solid).max_failure_criteria_in_elem,
                                              first);
        for (std::size_t j = 0; j < q; ++j)
          if (first.front().template get<0>() > maxima[j].template get<0>()) maxima[j] = first.front();
      }

    std::vector<std::uint64_t> solid_plies;
    // Layers are paired by ply vertex, not by position: with shell plies A, B, C and a solid
    // holding B, C, shell row 2 reads solid row 1. If several solids hold the same ply, the last
    // one visited determines the row, while maxima keeps the greatest value of all.
    for (std::size_t i = 0; i < n; ++i)
      for (const std::uint64_t t : solids) {
        // Needed because analysis_ply_vertices appends; leftovers of the previous solid would
        // shift l.
        solid_plies.clear();
        layered_element::analysis_ply_vertices(g, t, solid_plies);
        const auto at = std::find(solid_plies.begin(), solid_plies.end(), shell_plies[i]);
        if (at == solid_plies.end()) continue;
        const std::size_t l = static_cast<std::size_t>(at - solid_plies.begin());
        const auto* solid = g[t].template get_raw<Element>();
        const LayeredPostProcEntity& source = record_of(*solid);

        // Bottom and top of the solid's layer at every in-plane point of the
        // shell's layer, their mean in the middle of three positions. A
        // solid without values for the layer leaves the zeros.
        auto map_layer = [&](const auto& from, auto& to) {
          if (l >= from.size() || i >= to.size()) return;
          std::remove_cvref_t<decltype(from[l])> centroid;
          detail::IP2CentroidFilter::filter(solid, from[l], centroid);
          if (centroid.empty()) return;
          auto& row = to[i];
          // The centroid values are the same for every in-plane point. A bottom of 10 and a top of
          // 20 give 15 in the middle when k is 3. With k equal to 1 both land on the same point
          // and the top value stays; with more than three positions the inner ones keep their
          // zeros.
          for (std::size_t j = 0; j < q; ++j) {
            row[j] = centroid.front();
            row[j + q * (k - 1)] = centroid.back();
            if (k == 3) row[j + q] = (row[j] + row[j + q * (k - 1)]) / 2.0;
          }
        };
        if (map_stresses) map_layer(source.stresses, record.stresses);
        if (map_strains) map_layer(source.strains, record.strains);
        if (map_principal_strains) map_layer(source.principal_strains, record.principal_strains);
        if (map_principal_stresses) map_layer(source.principal_stresses, record.principal_stresses);

        if (map_criteria) {
          // Stricter than map_layer: a layer without stresses may stay zero, but one without
          // criteria stops the mapping, after logging what is needed to find the element type and
          // layer.
          if (l >= source.max_failure_criteria_in_layers.size()) {
            ORVO_LOG(debug) << "   max_failure_criteria_in_layers size = "
                            << source.max_failure_criteria_in_layers.size();
            ORVO_LOG(debug) << "   sol_lay_idx = " << l;
            ORVO_LOG(debug) << "   element type = " << solid->type_name();
            ORVO_RUNTIME_ERROR("Map failure results to shell: Layer index exceeds the limit!");
          }
          std::vector<failure_value> first;
          detail::MaxFirstElementFilter::filter(solid, source.max_failure_criteria_in_layers[l], first);
          for (std::size_t j = 0; j < q; ++j) {
            record.max_failure_criteria_in_layers[i][j] = first.front();
            // The layer number stored is that of the shell, counted from 1, so a new maximum found
            // at i = 2 is recorded as layer 3, and 0 remains for entries without a layer.
            if (first.front().first > maxima[j].template get<0>())
              maxima[j] = inplane_irf(first.front().first, first.front().second, i + 1);
          }
        }
        if (map_damage) {
          const auto& from = damage_of(*solid);
          // A solid without damage data for this layer leaves the shell's row as size_pdmg set it
          // up.
          if (l < from.size()) {
            std::vector<Vector8> one;
            detail::MaxElementFilterPerItem::filter(solid, from[l], one);
            auto& row = solution->pdmg[shell->obj_index()][i];
            for (std::size_t j = 0; j < q && j < row.size(); ++j) row[j] = one.front();
          }
        }
      }
    // Stored only now, when all solids and layers have been compared.
    if (map_criteria) record.max_failure_criteria_in_elem = maxima;
    // The copied vectors bring all six components at once, so in-plane, shear and normal stresses
    // are marked as evaluated together, and only if this call supplied them.
    if (eval_in_plane_stresses && map_stresses)
      record.stresses_evaluated = record.iss_evaluated = record.ilns_evaluated = true;
  }
  ORVO_LOG(debug) << "  Layered solid elements to layered shells: Done";
}

}  // namespace tamrel::csm
