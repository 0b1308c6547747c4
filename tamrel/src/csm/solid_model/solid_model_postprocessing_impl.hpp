/*
 * Turns element stresses and temperatures into sandwich failure maxima for the solids stacked on
 * shells. Loading primary data fills tables indexed by object index and has to come before
 * evaluation. The first evaluation derives the shells and their stacks; for each stack it then
 * gathers ply stresses, laminate data and environment points, calls the criterion and writes the
 * result to the affected solids that hold less. The query methods copy the maxima out for the
 * active elements.
 */
#pragma once
/// Definitions of the solid-model failure evaluator. Heavy: included by the
/// translation unit that instantiates it and by code that needs other graphs.

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/layered_post_proc_entity.hpp"
#include "tamrel/csm/postprocessing_temperatures.hpp"
#include "tamrel/csm/sandwich_postprocessing.hpp"
#include "tamrel/csm/shear_crimping_criterion.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/element_nodes.hpp"
#include "tamrel/src/csm/env_point.hpp"
#include "tamrel/src/csm/layered_element.hpp"
#include "tamrel/src/csm/postproc_query.hpp"
#include "tamrel/src/csm/solid_model/solid_model_postprocessing.hpp"
#include "tamrel/src/csm/solid_model/solid_model_queries.hpp"
#include "tamrel/src/csm/solid_model/solid_stacks.hpp"
#include "tamrel/src/csm/solution_func.hpp"
#include "tamrel/src/csm/solver_element.hpp"
#include "tamrel/src/csm/wrinkling_criteria.hpp"

namespace tamrel::csm::solid_model::postprocessing {

namespace detail {

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  return static_cast<double>(ms) / 1000.0;
}

// Dereferences the raw pointer without a type check, so the vertex must be known to hold an
// Element. The constructor establishes this for the active elements.
template <typename G>
const Element& element_of(const G& graph, std::uint64_t vd) {
  return *graph[vd].template get_raw<Element>();
}

}  // namespace detail

template <typename G>
SolidModelFailureCriteriaEvaluator<G>::SolidModelFailureCriteriaEvaluator(
    const G& graph, const std::vector<std::uint64_t>& active_elements)
    : graph__(&graph), active_elements__(active_elements) {
  for (std::size_t n = 0; n < active_elements__.size(); ++n) {
    ORVO_ASSERT_TEXT(active_elements__[n] < num_vertices(graph) &&
                         Element::is(graph[active_elements__[n]].type()),
                     "graph__[active_elements__[n]].template is <Element>()",
                     "SolidModelFailureCriteriaEvaluator constructor: Vertex is not of type Element!");
    const std::uint64_t vd = active_elements__[n];
    max_obj_index__ = std::max(max_obj_index__, detail::element_of(graph, vd).obj_index());
    if (NumIntElement::is(graph[vd].type())) {
      // Evaluation also writes to the polyhedron that holds a solver element, even if the
      // polyhedron itself is not active. With active solver elements at object indices 3 and 4 and
      // their parent at 9, the tables need 10 entries; sized by the solvers alone, they would have
      // no place for the parent's record.
      const auto [parent, found] = solver_element::get_parent_element(graph, vd);
      if (found) max_obj_index__ = std::max(max_obj_index__, detail::element_of(graph, parent).obj_index());
    }
  }
}

// Replaces all three tables, which also discards maxima raised by earlier evaluations. An entry
// that stays empty afterwards means that the element was given no results.
template <typename G>
void SolidModelFailureCriteriaEvaluator<G>::reset_primary_data(const char* side) {
  ORVO_LOG(debug) << " - SolidModelFailureCriteriaEvaluator (" << side
                  << "): set primary post-processing data: Max object index: " << max_obj_index__;
  const std::size_t size = static_cast<std::size_t>(max_obj_index__) + 1;
  element_stresses__.assign(size, {});
  element_temperatures__.assign(size, {});
  element_max_failure_criteria__.assign(size, {});
}

// Translates list position into object index: input i belongs to active element i and lands at
// that element's obj_index(). Shorter lists are accepted; the remaining elements keep empty
// entries.
template <typename G>
void SolidModelFailureCriteriaEvaluator<G>::primary_postprocessing_data(
    const element_stresses& stresses, const element_temperatures& temperatures,
    const std::vector<double>& values, const std::vector<std::uint32_t>& modes,
    const std::vector<std::uint32_t>& layers) {
  reset_primary_data("VEXA");
  if (values.size() != modes.size() || values.size() != layers.size())
    ORVO_RUNTIME_ERROR("SolidModelFailureCriteriaEvaluator: Sizes of the failure data mismatch!");
  ORVO_LOG(debug) << "    - element_stresses__.size() = " << element_stresses__.size();
  ORVO_LOG(debug) << "    - element_max_failure_criteria__.size() = "
                  << element_max_failure_criteria__.size();
  ORVO_LOG(debug) << "    - element_temperatures__.size() = " << element_temperatures__.size();
  for (std::size_t i = 0; i < active_elements__.size(); ++i) {
    const Element& element = detail::element_of(*graph__, active_elements__[i]);
    const std::uint32_t k = element.obj_index();
    if (i < stresses.size()) element_stresses__[k] = stresses[i];
    // The element's single record is spread over its points: with 4 points, a value of 0.7 is
    // stored four times. The count matters later, because fill_element_failure_maps resets an
    // entry whose size differs from num_int_points().
    if (i < values.size())
      element_max_failure_criteria__[k].assign(
          element.num_int_points(),
          failure_record(values[i], static_cast<PostprocTypes::entity_enum>(modes[i]), layers[i]));
    if (i < temperatures.size()) element_temperatures__[k] = temperatures[i];
  }
  primary_data_set__ = true;
}

// The solution's vectors are themselves indexed by object index, so k serves both sides. The data
// is copied, and raised maxima reach the solution only through query_failure_data.
template <typename G>
void SolidModelFailureCriteriaEvaluator<G>::primary_postprocessing_data(
    const SolutionFunc<G>& solution_func_) {
  reset_primary_data("KEST Post");
  ORVO_LOG(debug) << "    - element_stresses__.size() = " << element_stresses__.size();
  ORVO_LOG(debug) << "    - element_max_failure_criteria__.size() = "
                  << element_max_failure_criteria__.size();
  ORVO_LOG(debug) << "    - element_temperatures__.size() = " << element_temperatures__.size();
  const auto solution = solution_func_.sp();
  const auto& records = solution->postproc_vec;
  const auto& temperatures = solution->element_temperatures;
  for (const std::uint64_t vd : active_elements__) {
    const std::uint32_t k = detail::element_of(*graph__, vd).obj_index();
    if (k < records.size()) {
      element_stresses__[k] = records[k].stresses;
      element_max_failure_criteria__[k] = records[k].max_failure_criteria_in_elem;
    }
    if (k < temperatures.size()) element_temperatures__[k] = temperatures[k];
  }
  primary_data_set__ = true;
}

// Finds the solids behind the active elements and the shells they belong to. The set reduces two
// solids on one shell to one entry. The result is kept, so later changes to the referenced active
// list are not picked up.
template <typename G>
void SolidModelFailureCriteriaEvaluator<G>::update_shell_elements() {
  if (shell_elements_uptodate__) return;
  const G& g = *graph__;
  boost::unordered_set<std::uint64_t> shells;
  for (const std::uint64_t vd : active_elements__) {
    std::uint64_t solid = vd;
    // A solver element stands for its polyhedron, and several may lead to the same parent; one
    // without a parent is passed over. Elements that are neither solver elements nor layered take
    // no part.
    if (NumIntElement::is(g[vd].type())) {
      const auto [parent, found] = solver_element::get_parent_element(g, vd);
      if (!found) continue;
      solid = parent;
    } else if (!LayeredNumIntElement::is(g[vd].type())) {
      continue;
    }
    solid_elements__.insert(solid);
    shells.insert(solid_model::shell_element(g, solid));
  }
  shell_elements__.assign(shells.begin(), shells.end());
  shell_elements_uptodate__ = true;
}

// Compares each ordered solid with the one before it. If A has nodes 1 to 8, B 5 to 12 and C 20 to
// 27, B shares 5 to 8 with A and joins its stack, while C shares none with B and opens a new one:
// {A, B}, {C}. A shell without solids gives no stacks.
template <typename G>
std::vector<typename SolidModelFailureCriteriaEvaluator<G>::solid_stack>
SolidModelFailureCriteriaEvaluator<G>::solid_stacks_of_shell(std::uint64_t shell) const {
  const G& g = *graph__;
  const solid_stack ordered = stack::order_solid_stack(
      g, stack::solid_stack_from_shell(g, shell, true), true);
  std::vector<solid_stack> stacks;
  if (ordered.empty()) return stacks;
  std::vector<std::uint64_t> previous, current;
  for (const std::uint64_t el : ordered) {
    current.clear();
    element::adjacent_nodes(g, el, current);
    std::sort(current.begin(), current.end());
    bool shares = false;
    if (!stacks.empty()) {
      std::vector<std::uint64_t> common;
      std::set_intersection(previous.begin(), previous.end(), current.begin(), current.end(),
                            std::back_inserter(common));
      shares = !common.empty();
    }
    if (shares)
      stacks.back().push_back(el);
    else
      stacks.push_back({el});
    previous.swap(current);
  }
  return stacks;
}

template <typename G>
void SolidModelFailureCriteriaEvaluator<G>::update_solid_stacks() {
  if (solid_stacks_uptodate__) return;
  ORVO_ASSERT(shell_elements_uptodate__, "build solid stacks: shell elements are not up-to-date!");
  for (const std::uint64_t shell : shell_elements__) {
    std::vector<solid_stack> stacks = solid_stacks_of_shell(shell);
    // One flag covers all stacks of the shell, so a single solid not represented among the active
    // elements discards them all. With stacks {A, B} and {C} and only C missing, A and B are not
    // evaluated either.
    bool complete = true;
    for (const auto& s : stacks)
      for (const std::uint64_t el : s)
        if (solid_elements__.count(el) == 0) complete = false;
    if (!complete) stacks.clear();
    // The shell is entered even with an empty list, because evaluate_shell throws for a shell it
    // cannot find but has nothing to do for an empty list.
    solid_stacks__[shell] = std::move(stacks);
  }
  solid_stacks_uptodate__ = true;
}

template <typename G>
std::pair<typename SolidModelFailureCriteriaEvaluator<G>::ply_stresses, bool>
SolidModelFailureCriteriaEvaluator<G>::stresses_of_ordered_stack(const solid_stack& stack) const {
  std::pair<ply_stresses, bool> out;
  out.second = fill_stresses_of_ordered_stack(stack, out.first);
  return out;
}

// Adds one bottom and top row per ply in stack order: solids with 2 and 3 plies give five rows,
// the last three from the second solid. Missing or misshapen results return false, while an
// unsupported element type raises an error.
template <typename G>
bool SolidModelFailureCriteriaEvaluator<G>::fill_stresses_of_ordered_stack(const solid_stack& stack,
                                                                          ply_stresses& rows) const {
  using orvo::linalg::Vector6;
  const G& g = *graph__;
  // Rows are overwritten in place: a loop over many stacks allocates none
  // once its rows have grown. The rows filled before an incomplete element
  // stay, as they did when each call built its own.
  std::size_t used = 0;
  auto add = [&](const Vector6& bottom, const Vector6& top) {
    if (used == rows.size()) rows.emplace_back();
    std::vector<Vector6>& row = rows[used++];
    row.resize(2);
    row[0] = bottom;
    row[1] = top;
  };
  auto incomplete = [&]() {
    rows.resize(used);
    return false;
  };
  for (const std::uint64_t el : stack) {
    const auto type = g[el].type();
    if (type == entity_base::LAYERED_POLYHEDRON) {
      const std::vector<std::uint64_t> solvers = solver_element::get_solver_elements(g, el);
      // Without solver elements there is nothing to average.
      if (solvers.empty()) return incomplete();
      Vector6 sum = Vector6::Zero();
      for (const std::uint64_t s : solvers) {
        const Element& solver = detail::element_of(g, s);
        const std::uint32_t obj_index = solver.obj_index();
        ORVO_ASSERT(obj_index < element_stresses__.size(),
                    "stresses_of_ordered_stack: solver element solution not found!");
        const auto& entry = element_stresses__[obj_index];
        // A solver element must bring exactly one layer with one stress per integration point.
        // Without results its entry is empty and the stack ends here as incomplete.
        if (entry.size() != 1 || entry.front().size() != solver.num_int_points()) return incomplete();
        sum += solver.value_at_centroid(std::span<const Vector6>(entry.front()));
      }
      // A plain mean that does not weigh the solver elements by size: centroid stresses of 10 and
      // 20 give 15. The loop below uses it as both bottom and top of each ply, so the stress is
      // constant through the polyhedron.
      const Vector6 stress = sum / static_cast<double>(solvers.size());
      for (auto [it, end] = out_edges(el, g); it != end; ++it)
        if (g[*it].type() == edge_base::ELEMENT_ANALYSIS_PLY) add(stress, stress);
    } else if (LayeredNumIntElement::is(type)) {
      const Element& element = detail::element_of(g, el);
      const std::uint32_t obj_index = element.obj_index();
      ORVO_ASSERT(obj_index < element_stresses__.size(),
                  "stresses_of_ordered_stack: layered element solution not found!");
      const auto& entry = element_stresses__[obj_index];
      std::size_t plies = 0;
      for (auto [it, end] = adjacent_vertices(el, g); it != end; ++it)
        if (g[*it].type() == entity_base::ANALYSIS_PLY) ++plies;
      if (entry.size() != plies) return incomplete();
      const std::size_t n = element.num_int_points();
      for (const auto& layer : entry) {
        // The first n values are the bottom and the last n the top. With n = 4 and 12 values, 0 to
        // 3 and 8 to 11 are used and the middle four are not read; with fewer than 8 the two spans
        // would overlap.
        if (n == 0 || layer.size() < 2 * n) return incomplete();
        add(element.value_at_centroid(std::span<const Vector6>(layer.data(), n)),
            element.value_at_centroid(std::span<const Vector6>(layer.data() + layer.size() - n, n)));
      }
    } else {
      ORVO_RUNTIME_ERROR("stresses_of_ordered_stack: unsupported element type " +
                         (Element::is(type) ? detail::element_of(g, el).type_name()
                                            : std::to_string(type)));
    }
  }
  // Drops rows left over from a larger earlier stack, which would otherwise count as plies of this
  // one when evaluate_shell compares sizes.
  rows.resize(used);
  return true;
}

template <typename G>
void SolidModelFailureCriteriaEvaluator<G>::env_points_of_stack(
    const solid_stack& stack, std::vector<environment_data>& env_points) const {
  std::vector<boost::shared_ptr<AnalysisPly>> plies;
  std::vector<boost::shared_ptr<ElemWisePlyProperty>> ply_properties;
  stack::get_laminate_data(*graph__, stack, plies, ply_properties);
  env_points_of_stack(stack, plies, ply_properties, env_points);
}

template <typename G>
void SolidModelFailureCriteriaEvaluator<G>::env_points_of_stack(
    const solid_stack& stack, const std::vector<boost::shared_ptr<AnalysisPly>>& all_plies,
    const std::vector<boost::shared_ptr<ElemWisePlyProperty>>& all_properties,
    std::vector<environment_data>& env_points) const {
  const G& g = *graph__;
  env_points.clear();
  std::size_t first = 0;  // the element's first ply in the stack's lists
  std::vector<const OrthotropicMaterial*> materials;
  for (const std::uint64_t el : stack) {
    const auto type = g[el].type();
    std::size_t count = 0;
    for (auto [it, end] = adjacent_vertices(el, g); it != end; ++it)
      if (g[*it].type() == entity_base::ANALYSIS_PLY) ++count;
    // Cuts the element's slice out of the stack-wide lists: elements with 2 and 3 plies get 0 to 1
    // and 2 to 4. The clamping prevents reads past the end of shorter lists.
    const std::size_t begin = std::min(first, all_plies.size());
    const std::size_t stop = std::min(first + count, std::min(all_plies.size(), all_properties.size()));
    // Advanced before the type test, so that an element skipped there still uses up its plies and
    // the next slice starts at the right place.
    first += count;
    if (!LayeredNumIntElement::is(type)) continue;
    // A ply's material is read through a plain pointer: taking a share of
    // the few materials of a model from every thread at once would make
    // the threads wait on each other.
    materials.clear();
    for (std::size_t j = begin; j < stop; ++j) {
      const OrthotropicMaterial* material = all_plies[j]->material().get();
      ORVO_ASSERT(material != nullptr, "SolidModelFailureCriteriaEvaluator: Analysis ply " +
                                           all_plies[j]->id() + " has no material.");
      materials.push_back(material);
    }
    if (type == entity_base::LAYERED_POLYHEDRON) {
      const std::vector<std::uint64_t> solvers = solver_element::get_solver_elements(g, el);
      // The polyhedron has a temperature only if all its solver elements do. The first one without
      // it ends the loop and marks the whole as not found, instead of averaging the rest.
      double sum = 0.0;
      bool found = !solvers.empty();
      for (const std::uint64_t s : solvers) {
        const auto* solver = g[s].template get_raw<NumIntElement>();
        if (solver->obj_index() >= element_temperatures__.size()) {
          found = false;
          break;
        }
        const auto [known, t] = tamrel::csm::postprocessing::temperatures_at_centroid(
            element_temperatures__[solver->obj_index()], *solver);
        if (!known) {
          found = false;
          break;
        }
        sum += t;
      }
      // The number counts only together with the flag: temperatures of 20 and 30 give (true, 25),
      // but when found is false the value is 0 or comes from an unfinished sum. The empty test
      // avoids a division by zero.
      const env_point::temperature_pair temperature(
          found, solvers.empty() ? 0.0 : sum / static_cast<double>(solvers.size()));
      for (std::size_t j = begin; j < stop; ++j)
        env_points.push_back(
            env_point::create_env_data(g, *materials[j - begin], all_properties[j], temperature));
    } else {
      const auto& element = *g[el].template get_raw<LayeredElement>();
      std::vector<std::vector<double>> centroid;
      if (element.obj_index() < element_temperatures__.size())
        centroid = tamrel::csm::postprocessing::temperatures_at_centroid(
            element_temperatures__[element.obj_index()], element);
      // Materials and temperature layers are counted within the element, hence j - begin; the
      // properties are counted through the whole stack, hence j.
      for (std::size_t j = begin; j < stop; ++j)
        env_points.push_back(env_point::create_env_data(
            g, *materials[j - begin], all_properties[j],
            tamrel::csm::postprocessing::get_temperature(centroid, j - begin, 0)));
    }
  }
}

// Stores the result in an element only if it exceeds the element's present maximum and a ply there
// is concerned by the mode. Threads run this for different shells without a lock, so the stacks of
// two shells must not share a solid or solver element.
template <typename G>
void SolidModelFailureCriteriaEvaluator<G>::fill_element_failure_maps(
    const solid_stack& stack, const std::vector<boost::shared_ptr<AnalysisPly>>& plies,
    const failure_record& result) {
  const G& g = *graph__;
  const auto mode = result.template get<1>();
  std::vector<std::uint32_t> face_sheet;
  // A face sheet reaches from the outer ply inward to the first core ply. For plies F1, F2, core,
  // F3, bottom wrinkling concerns F1 and F2, and top wrinkling, walked from the end, concerns F3.
  if (mode == PostprocTypes::WRINKLING_BOTTOM) {
    for (const auto& ply : plies) {
      if (ply->is_core()) break;
      face_sheet.push_back(ply->obj_index());
    }
  } else if (mode == PostprocTypes::WRINKLING_TOP) {
    for (auto it = plies.rbegin(); it != plies.rend(); ++it) {
      if ((*it)->is_core()) break;
      face_sheet.push_back((*it)->obj_index());
    }
  }
  const failure_record neutral(0.0, PostprocTypes::NONE, 0);
  // Brings an entry to the element's point count; returns its largest value.
  auto current_of = [&](const Element& element) {
    const std::uint32_t k = element.obj_index();
    if (k >= element_max_failure_criteria__.size()) return 0.0;
    auto& entry = element_max_failure_criteria__[k];
    // An entry of the wrong size is replaced by neutral records and counts as 0. This also covers
    // a polyhedron that is not active itself, for which no data was loaded.
    if (entry.size() != element.num_int_points()) {
      entry.assign(element.num_int_points(), neutral);
      return 0.0;
    }
    double best = entry.empty() ? 0.0 : entry.front().template get<0>();
    for (const auto& r : entry)
      if (r.template get<0>() > best) best = r.template get<0>();
    return std::max(0.0, best);
  };
  auto store = [&](const Element& element) {
    const std::uint32_t k = element.obj_index();
    if (k < element_max_failure_criteria__.size())
      element_max_failure_criteria__[k].assign(element.num_int_points(), result);
  };
  for (const std::uint64_t el : stack) {
    const Element& element = detail::element_of(g, el);
    const bool polyhedron = g[el].type() == entity_base::LAYERED_POLYHEDRON;
    double current = current_of(element);
    std::vector<std::uint64_t> solvers;
    if (polyhedron) {
      solvers = solver_element::get_solver_elements(g, el);
      // The polyhedron and its solver elements are judged together by their largest value: with
      // 0.4 on the polyhedron and 0.3 and 0.9 on its solvers, a result of 0.8 changes none of
      // them.
      for (const std::uint64_t s : solvers) current = std::max(current, current_of(detail::element_of(g, s)));
    }
    // The negated comparison also skips a NaN result. As current is at least 0, zero and negative
    // results are not stored either, and on a tie the earlier record stays.
    if (!(result.template get<0>() > current)) continue;
    if (!LayeredNumIntElement::is(g[el].type()))
      ORVO_RUNTIME_ERROR("fill_element_failure_maps: unsupported element type!");
    // Shear crimping needs a core ply in the element, wrinkling a ply of the collected face sheet.
    // A result of another mode matches nothing and changes no maxima.
    bool holds = false;
    for (auto [it, end] = adjacent_vertices(el, g); it != end && !holds; ++it) {
      if (g[*it].type() != entity_base::ANALYSIS_PLY) continue;
      const auto* ply = g[*it].template get_raw<AnalysisPly>();
      if (mode == PostprocTypes::SHEAR_CRIMPING)
        holds = ply->is_core();
      else if (mode == PostprocTypes::WRINKLING_BOTTOM || mode == PostprocTypes::WRINKLING_TOP)
        holds = std::find(face_sheet.begin(), face_sheet.end(), ply->obj_index()) != face_sheet.end();
    }
    if (!holds) continue;
    store(element);
    // The query methods read only active elements, and these may be the solver elements, so they
    // must carry the record as well as the polyhedron.
    for (const std::uint64_t s : solvers) store(detail::element_of(g, s));
  }
}

template <typename G>
template <typename Criterion>
void SolidModelFailureCriteriaEvaluator<G>::evaluate_shell(std::uint64_t shell,
                                                           const Criterion& criterion,
                                                           Scratch& scratch) {
  const G& g = *graph__;
  const auto found = solid_stacks__.find(shell);
  // Uses find because operator[] would insert a missing shell into a map that other threads are
  // reading.
  if (found == solid_stacks__.end()) throw std::out_of_range("Unable to find key in unordered_map.");
  const auto& plies = scratch.plies;
  const auto& ply_properties = scratch.ply_properties;
  const auto& env_points = scratch.env_points;
  const ply_stresses& stresses = scratch.stresses;
  for (const solid_stack& stack : found->second) {
    if (!fill_stresses_of_ordered_stack(stack, scratch.stresses)) continue;
    stack::get_laminate_data(g, stack, scratch.ply_vertices, scratch.plies, scratch.ply_properties);
    env_points_of_stack(stack, plies, ply_properties, scratch.env_points);
    ORVO_ASSERT_TEXT(env_points.size() == ply_properties.size(),
                     "env_points.size() == ply_properties.size()",
                     "SolidModelFailureCriteriaEvaluator - evaluate: Sizes of environment points and "
                     "ply properties mismatch!");
    // Stress rows are counted from the element results and properties come from the laminate data,
    // so their sizes are compared before both go to the criterion. The shell is logged first, as
    // the error text does not name it.
    if (stresses.size() != ply_properties.size()) {
      const orvo::linalg::Vector3 c = element::center(g, shell);
      ORVO_LOG(debug) << "  Evaluate failure for solid stack of shell element "
                      << detail::element_of(g, shell).label() << " at [" << c[0] << ", " << c[1]
                      << ", " << c[2] << "]";
      ORVO_LOG(debug) << "  # laminate stresses: " << stresses.size();
      ORVO_LOG(debug) << "  # plies: " << plies.size();
      ORVO_LOG(debug) << "  # ply_properties: " << ply_properties.size();
      ORVO_RUNTIME_ERROR(
          "SolidModelFailureCriteriaEvaluator - evaluate: Size of stresses mismatch with ply "
          "properties!");
    }
    const std::vector<std::uint64_t> core = tamrel::csm::postprocessing::core_layer_indices(plies);
    if (core.empty()) continue;
    const failure_record result = criterion(stresses, plies, ply_properties, core, env_points);
    fill_element_failure_maps(stack, plies, result);
  }
}

// Both updates must finish before the threads start, since they change members that the parallel
// loop then only reads. Each thread has its own scratch, and the maxima table is what the threads
// write to in common.
template <typename G>
template <typename Criterion>
void SolidModelFailureCriteriaEvaluator<G>::evaluate_criterion(const Criterion& criterion) {
  ORVO_LOG(debug) << "- SolidModelFailureCriteriaEvaluator: Evaluate " << criterion.name() << ":";
  const auto start = std::chrono::steady_clock::now();
  ORVO_ASSERT(primary_data_set__, "SolidModelFailureCriteriaEvaluator - evaluate: Primary data is not set!");
  update_shell_elements();
  update_solid_stacks();
  ORVO_LOG(debug) << "   - SolidModelFailureCriteriaEvaluator is running on " << omp_get_max_threads()
                  << " threads.";
  std::string error;
  const std::int64_t n = static_cast<std::int64_t>(shell_elements__.size());
#pragma omp parallel
  {
    Scratch scratch;
#pragma omp for schedule(static)
    for (std::int64_t i = 0; i < n; ++i) {
      // An exception must not leave the body of an OpenMP loop, so it is caught here and only its
      // text is carried out of the region.
      try {
        evaluate_shell(shell_elements__[static_cast<std::size_t>(i)], criterion, scratch);
      } catch (const std::exception& e) {
#pragma omp critical
        {
          // Keeps the first message to arrive, which depends on thread timing. The loop goes on,
          // so other shells may still raise their maxima before the error is thrown.
          if (error.empty()) error = e.what();
        }
      }
    }
  }
  if (!error.empty()) ORVO_RUNTIME_ERROR(error);
  ORVO_LOG(debug) << "  Finished after " << detail::seconds_since(start) << "sec.";
}

// Nothing is reset between criteria. If a solid held less and is concerned by both, wrinkling with
// 0.6 and shear crimping with 0.8 leave 0.8, in whichever order they run.
template <typename G>
void SolidModelFailureCriteriaEvaluator<G>::evaluate(const WrinklingCriteria& criterion) {
  evaluate_criterion(criterion);
}

template <typename G>
void SolidModelFailureCriteriaEvaluator<G>::evaluate(const ShearCrimpingCriterion& criterion) {
  evaluate_criterion(criterion);
}

// The caller sizes the three lists, and position i stands for active element i; elements beyond
// their length are left out. Where the table has no entry, as before primary data is loaded, the
// caller's values stay.
template <typename G>
void SolidModelFailureCriteriaEvaluator<G>::query_failure_data(std::vector<double>& values,
                                                               std::vector<std::uint32_t>& modes,
                                                               std::vector<std::uint32_t>& layers) const {
  if (values.size() != modes.size() || values.size() != layers.size())
    ORVO_RUNTIME_ERROR(
        "SolidModelFailureCriteriaEvaluator - query_failure_data: Sizes of the failure data "
        "mismatch!");
  std::vector<failure_record> first;
  for (std::size_t i = 0; i < active_elements__.size() && i < values.size(); ++i) {
    const std::uint32_t k = detail::element_of(*graph__, active_elements__[i]).obj_index();
    if (k >= element_max_failure_criteria__.size()) continue;
    tamrel::csm::detail::MaxFirstElementFilter::filter(graph__, element_max_failure_criteria__[k], first);
    values[i] = first.front().template get<0>();
    modes[i] = static_cast<std::uint32_t>(first.front().template get<1>());
    layers[i] = static_cast<std::uint32_t>(first.front().template get<2>());
  }
}

// Writes into the solution itself, although the method is const, because only the evaluator stays
// unchanged. Whole per-point lists are replaced, and elements outside either table are skipped.
template <typename G>
void SolidModelFailureCriteriaEvaluator<G>::query_failure_data(const SolutionFunc<G>& solution_func_) const {
  auto& records = solution_func_.sp()->postproc_vec;
  for (const std::uint64_t vd : active_elements__) {
    const std::uint32_t k = detail::element_of(*graph__, vd).obj_index();
    if (k < records.size() && k < element_max_failure_criteria__.size())
      records[k].max_failure_criteria_in_elem = element_max_failure_criteria__[k];
  }
}

}  // namespace tamrel::csm::solid_model::postprocessing
