/*
 * Three OpenMP loops fill one table per scope entry, indexed by layer and then by integration
 * point. Nodal deformations become layer strains, layer strains become layer stresses, and the
 * interlaminar loop adds s3 from strains and shell curvature to a table its caller already sized.
 * Within a loop, an element loads its plies into the scratch of the running thread and writes
 * results at its own scope index, so threads share read-only data. Strains and stresses change
 * shear order when they pass between the task's tables and the element code. Counters come back
 * with the loop result, and an abort is raised after the loop has ended.
 */
#pragma once
/// Definitions of the interlaminar normal stress, stress and strain
/// evaluators. Compiled with OpenMP; included only where `kest_vexa`
/// instantiates them (evaluator_instances.cpp).

#include <omp.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/src/csm/element_neighbors.hpp"
#include "tamrel/src/csm/element_nodes.hpp"
#include "tamrel/src/csm/env_point.hpp"
#include "tamrel/src/csm/failure_criterion.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "vexa/cpp/kest/vexa/component_order.hpp"
#include "vexa/cpp/kest/vexa/interlaminar_normal_stress_evaluator.hpp"
#include "vexa/cpp/kest/vexa/parallel_loop.hpp"
#include "vexa/cpp/kest/vexa/ply_cache.hpp"
#include "vexa/cpp/kest/vexa/strain_evaluator.hpp"
#include "vexa/cpp/kest/vexa/stress_evaluator.hpp"

namespace kest::vexa {

namespace evaluator_detail {

/// Per-thread scratch of the three loops; none allocates once grown.
struct Scratch {
  // Plies and properties of the current element, refilled by load_plies; entry p of one list
  // belongs to entry p of the other.
  PlyCache cache;
  std::vector<std::uint64_t> node_vds;
  std::vector<orvo::linalg::Vector3> coordinates;
  // Deformations of the element's nodes laid end to end, num_dofs values per node, as
  // eval_layer_strains takes them.
  std::vector<double> values;
  // In the stress loop `table` holds the reordered strains. In the interlaminar loop it holds the
  // stresses, `rows` the strains per ply and `faces` the three-layer input they may be built from.
  std::vector<std::vector<orvo::linalg::Vector6>> table, rows, faces;
  std::vector<tamrel::csm::LayeredShell::EdgeNeighbour> records;
  tamrel::csm::PlyEnvironments environments;
};

/// Coordinates of the element's nodes (its node neighbours, node order),
/// read without taking a share of the node entities.
template <typename G>
void load_coordinates(const G& graph, std::uint64_t el, Scratch& s) {
  // Clearing drops the previous element's nodes but keeps the capacity for the next one.
  s.node_vds.clear();
  tamrel::csm::element::adjacent_nodes(graph, el, s.node_vds);
  s.coordinates.clear();
  // Pushing in node_vds order keeps coordinates[k] and node_vds[k] on the same node, which the
  // strain loop needs to pair coordinates with deformations.
  for (const std::uint64_t n : s.node_vds)
    s.coordinates.push_back(graph[n].template get_raw<tamrel::csm::Node>()->coordinates());
}

// Gives the table exactly `layers` by `points` zero vectors whatever it held before. A table left
// at 8 layers by one element and sized to 3 layers of 4 points ends with 12 zero vectors and
// nothing of the old values.
inline void size_table(std::vector<std::vector<orvo::linalg::Vector6>>& table, std::size_t layers,
                       std::size_t points) {
  table.resize(layers);
  for (auto& layer : table) layer.assign(points, orvo::linalg::Vector6::Zero());
}

/// Each ply's stiffness environment: the shear angle and user fields of its
/// ply property, no temperature.
template <typename G>
void ply_environments(const G& graph, Scratch& s) {
  // Entry p must describe ply p, since the environments are passed beside the ply list, so the
  // list is rebuilt for each element.
  s.environments.clear();
  for (std::size_t p = 0; p < s.cache.plies.size(); ++p) {
    // The material is dereferenced just below, so a ply without one has to be stopped here, with
    // its id in the message.
    ORVO_ASSERT(s.cache.plies[p]->material() != nullptr,
                "eval_layer_stresses: analysis ply " + s.cache.plies[p]->id() + " has no material.");
    s.environments.push_back(tamrel::csm::env_point::create_env_data(
        graph, *s.cache.plies[p]->material(), s.cache.properties[p], {false, 0.0}));
  }
}

}  // namespace evaluator_detail

// ----- interlaminar normal stresses -----

template <typename G>
void InterlaminarNormalStressEvaluator<G>::eval(const std::vector<std::uint64_t>& element_scope_vds,
                                                const flat_vectors& strains,
                                                nested_vectors& stresses,
                                                const std::vector<std::string>& ply_names,
                                                std::function<bool()> cancelled,
                                                PlyStrains ply_strains) {
  // Both overloads end in eval_into, which uses only size() and indexing on the stress table, so
  // one body serves the nested and the flat container.
  eval_into(element_scope_vds, strains, stresses, ply_names, std::move(cancelled), ply_strains);
}

template <typename G>
void InterlaminarNormalStressEvaluator<G>::eval(const std::vector<std::uint64_t>& element_scope_vds,
                                                const flat_vectors& strains,
                                                flat_vectors& stresses,
                                                const std::vector<std::string>& ply_names,
                                                std::function<bool()> cancelled,
                                                PlyStrains ply_strains) {
  eval_into(element_scope_vds, strains, stresses, ply_names, std::move(cancelled), ply_strains);
}

// Writes component 2 of the caller's stresses and leaves the other five alone. Shell normals and
// centres are prepared serially in table_; the loop then derives each shell's curvature,
// recomputes its layer stresses in scratch, gets s3 from them and copies s3 out. An empty
// ply_names selects every ply.
template <typename G>
template <typename Stresses>
void InterlaminarNormalStressEvaluator<G>::eval_into(
    const std::vector<std::uint64_t>& element_scope_vds, const flat_vectors& strains,
    Stresses& stresses, const std::vector<std::string>& ply_names,
    std::function<bool()> cancelled, PlyStrains ply_strains) {
  using evaluator_detail::Scratch;
  ORVO_LOG(debug)
      << "InterlaminarNormalStressEvaluator: Start interlaminar stress evaluation for layered shells";
  log_parallel_start();
  const auto start = std::chrono::steady_clock::now();
  check_loop_size(element_scope_vds.size(), "InterlaminarNormalStressEvaluator");
  // The table is filled in place and not created here, so it must already have one entry per scope
  // element before the loop indexes it.
  ORVO_ASSERT_TEXT(stresses.size() == element_scope_vds.size(),
                   "stresses.size() == element_scope_vds.size()",
                   "InterlaminarNormalStressEvaluator: " + std::to_string(stresses.size()) +
                       " stress tables for " + std::to_string(element_scope_vds.size()) +
                       " elements.");
  const G& graph = *sp_graph_;

  // Normals and centres once per shell, before the loop that only reads them.
  std::set<std::uint64_t> set_a;
  // Scope entries without a vertex are left out, because the calls below look the collected
  // numbers up in the graph.
  for (const std::uint64_t vd : element_scope_vds)
    if (vd != not_found_vertex) set_a.insert(vd);
  // The curvature of a shell at the rim of the scope also reads the normals of neighbours outside
  // it, so the set to evaluate starts as the scope and is widened by the adjacent shells.
  std::set<std::uint64_t> set_b = set_a;
  tamrel::csm::find_adjacent_layered_shells(graph, set_a, set_b);
  tamrel::csm::eval_layered_shell_centers_and_normals(graph, set_b, table_);
  // table_ is indexed by vertex number inside the loop, so it must reach the vertex count. It has
  // to grow here, because a resize while threads read it would move the entries.
  if (table_.size() < num_vertices(graph)) table_.resize(num_vertices(graph));

  // A set makes the lookup per ply cheap and drops repeated names.
  const std::unordered_set<std::string> names(ply_names.begin(), ply_names.end());
  const tamrel::csm::entity_type_set shell_types = tamrel::csm::LayeredShell::types();
  // One scratch per possible thread, created before the loop, so omp_get_thread_num() is a valid
  // index and no two threads share buffers.
  std::vector<Scratch> scratch(static_cast<std::size_t>(omp_get_max_threads()));
  // The last enumerator is the number of counters and sizes the array that the loop body receives.
  enum { EVALUATED, TOO_HIGH, N };

  const auto result = parallel_loop<N>(
      element_scope_vds, "InterlaminarNormalStressEvaluator", cancelled,
      [&](std::size_t i, std::uint64_t v, std::array<std::uint64_t, N>& c) {
        // Other element types leave here uncounted, with their stress entry as the caller passed
        // it.
        if (!tamrel::csm::LayeredShell::is(graph[v].type())) return;
        Scratch& s = scratch[static_cast<std::size_t>(omp_get_thread_num())];
        const auto* elem = graph[v].template get_raw<tamrel::csm::LayeredShell>();
        load_plies(graph, v, s.cache);
        // Cleared even when this element needs no records, since the curvature call below would
        // otherwise be given those of the previous element.
        s.records.clear();
        if (!elem->needs_no_neighbour_records()) {
          for (const auto& [found, other] : tamrel::csm::element::edge_neighbors(graph, v, shell_types)) {
            tamrel::csm::LayeredShell::EdgeNeighbour record;
            record.found = found;
            // An edge without a neighbour still adds a record with found false, so the records
            // stay in step with the edges; `other` is used as an index only when found.
            if (found) {
              record.normal = table_[other].normal;
              record.center = table_[other].center;
            }
            s.records.push_back(record);
          }
        }
        evaluator_detail::load_coordinates(graph, v, s);
        const tamrel::csm::LayeredShell::Curvature curvature =
            elem->curvature(s.coordinates, s.records);
        // s3 rests on the in-plane stresses of the whole stack, which come
        // from the strains into scratch: the caller's table may hold only
        // some plies, or zeros where no in-plane stress was asked for.
        if (names.empty())
          ORVO_ASSERT_TEXT(stresses[i].size() == s.cache.properties.size(),
                           "stresses.size() == properties.size()",
                           "eval_interlaminar_normal_stresses: Element " + elem->type_name() +
                               " has " + std::to_string(stresses[i].size()) +
                               " stress layers for " +
                               std::to_string(s.cache.properties.size()) + " plies.");
        // Sized by the whole stack and not by the named plies, because s3 of one ply depends on
        // the stresses of the others.
        evaluator_detail::size_table(s.table, s.cache.plies.size(), elem->num_gauss_points());
        evaluator_detail::ply_environments(graph, s);
        // The strains come either as three layers, bottom, ply and top, or as one layer per ply.
        // Both branches leave one row per ply in s.rows, in the element code's shear order.
        if (ply_strains == PlyStrains::bottom_ply_top) {
          // An entry the task left out of its splice has nothing to give.
          if (strains[i].empty()) return;
          ORVO_ASSERT_TEXT(strains[i].size() == 3, "strains[i].size() == 3",
                           "InterlaminarNormalStressEvaluator: " + elem->type_name() + " " +
                               std::to_string(elem->label()) + " has " +
                               std::to_string(strains[i].size()) +
                               " strain layers, not bottom, ply and top.");
          copy_swapping_shears(strains[i], s.faces);
          // Only the first and last of the three layers are used: the strains of all plies are
          // worked out from the bottom and top faces.
          elem->eval_stack_strains(s.faces.front(), s.faces.back(), s.cache.properties, s.rows);
        } else {
          copy_swapping_shears(strains[i], s.rows);
        }
        // This must come before the s3 step, which reads the in-plane stresses from s.table and
        // puts its result into the same table.
        elem->eval_layer_stresses(s.rows, s.cache.plies, s.environments, s.table);
        const bool ok = elem->eval_interlaminar_normal_stresses(curvature, s.cache.properties, s.table);
        if (names.empty()) {
          // Every layer, point for point; too high a ratio gives zeros. A
          // table that does not fit is refused before any layer changes.
          for (std::size_t p = 0; p < s.table.size(); ++p)
            ORVO_ASSERT_TEXT(stresses[i][p].size() == s.table[p].size(),
                             "stresses[i][p].size() == strains[i][p].size()",
                             "InterlaminarNormalStressEvaluator: layer " + std::to_string(p) +
                                 " of " + elem->type_name() + " " + std::to_string(elem->label()) +
                                 " holds " + std::to_string(stresses[i][p].size()) +
                                 " stresses for " + std::to_string(s.table[p].size()) +
                                 " strains.");
          // Component 2 is a normal stress and is not touched by the shear reordering, so it is
          // copied without swapping back.
          for (std::size_t p = 0; p < s.table.size(); ++p)
            for (std::size_t k = 0; k < s.table[p].size(); ++k)
              stresses[i][p][k][2] = s.table[p][k][2];
        } else if (ok) {
          // The table holds one layer per named ply, or one per ply of the
          // stack (the stress task's): either way a ply's s3 goes to that
          // ply's own layer. With every ply named the two agree.
          std::size_t named = 0;
          // Counts plies and not names: two plies with the same id count twice, and a name missing
          // from this stack counts zero.
          for (const auto& ply : s.cache.plies) named += names.count(ply->id());
          // With 4 plies of which 2 are named, a table of 2 layers is packed and one of 4 layers
          // follows the stack. If all 4 are named, the flag is false and j runs equal to p.
          const bool stacking =
              stresses[i].size() != named && stresses[i].size() == s.cache.plies.size();
          std::size_t j = 0;
          for (std::size_t p = 0; p < s.cache.plies.size(); ++p) {
            if (!names.count(s.cache.plies[p]->id())) continue;
            // If plies 1 and 3 of 4 are named, a packed table takes them at layers 0 and 1, and a
            // stack table at layers 1 and 3.
            const std::size_t out = stacking ? p : j;
            // The bound is tested first so that a missing layer reads as 0 points and reaches the
            // check below without an access past the end.
            const std::size_t have = out < stresses[i].size() ? stresses[i][out].size() : 0;
            ORVO_ASSERT_TEXT(out < stresses[i].size() && have <= s.table[p].size(),
                             "j < stresses[i].size() && stresses[i][j].size() <= points",
                             "InterlaminarNormalStressEvaluator: the stress table of " +
                                 elem->type_name() + " " + std::to_string(elem->label()) +
                                 " has no layer " + std::to_string(out) + " of at most " +
                                 std::to_string(s.table[p].size()) + " points for ply " +
                                 s.cache.plies[p]->id() + ".");
            // The caller's layer may hold fewer points than the element; only those it has are
            // written.
            for (std::size_t k = 0; k < have; ++k) stresses[i][out][k][2] = s.table[p][k][2];
            // j moves on only after a named ply, which keeps a packed table free of gaps.
            ++j;
          }
        }
        // An element with too high a ratio counts here and also as evaluated.
        if (!ok) ++c[TOO_HIGH];
        ++c[EVALUATED];
      });
  // The members are set before a possible raise, so the counts of an aborted run can still be
  // read.
  evaluated_ = result.counters[EVALUATED];
  too_high_ratio_ = result.counters[TOO_HIGH];
  raise_if_aborted(result);
  if (too_high_ratio_ != 0)
    ORVO_LOG(info) << " - " << too_high_ratio_
                   << " element(s) has/have a too high thickness to curvature ratio for the "
                      "interlaminar normal stress evaluation. s3 is set to zero.";
  ORVO_LOG(debug) << "InterlaminarNormalStressEvaluator: Interlaminar normal stresses evaluated for "
                  << evaluated_ << " elements. t=" << detail::seconds_since(start);
}

// ----- layer stresses -----

template <typename G>
void StressEvaluator<G>::eval(const std::vector<std::uint64_t>& element_scope_vds,
                              const flat_vectors& strains, nested_vectors& stresses,
                              std::function<bool()> cancelled) const {
  using evaluator_detail::Scratch;
  ORVO_LOG(debug) << "StressEvaluator: Start stress evaluation";
  log_parallel_start();
  const auto start = std::chrono::steady_clock::now();
  check_loop_size(element_scope_vds.size(), "StressEvaluator");
  // The loop reads strains[i] by scope index, so a shorter table would be read past its end.
  ORVO_ASSERT_TEXT(strains.size() == element_scope_vds.size(),
                   "strains.size() == element_scope_vds.size()",
                   "StressEvaluator: " + std::to_string(strains.size()) + " strain tables for " +
                       std::to_string(element_scope_vds.size()) + " elements.");
  // Clearing first leaves empty entries for elements the loop skips instead of results from an
  // earlier call. The outer size is fixed before the threads start, so each one writes to its own
  // entry.
  stresses.clear();
  stresses.resize(element_scope_vds.size());
  const G& graph = *sp_graph_;
  std::vector<Scratch> scratch(static_cast<std::size_t>(omp_get_max_threads()));
  enum { ELEMENTS, LAYERS, POINTS, N };

  const auto result = parallel_loop<N>(
      element_scope_vds, "StressEvaluator", cancelled,
      [&](std::size_t i, std::uint64_t v, std::array<std::uint64_t, N>& c) {
        if (!tamrel::csm::LayeredElement::is(graph[v].type())) return;
        Scratch& s = scratch[static_cast<std::size_t>(omp_get_thread_num())];
        const auto* elem = graph[v].template get_raw<tamrel::csm::LayeredElement>();
        load_plies(graph, v, s.cache);
        const std::size_t n_plies = s.cache.plies.size();
        const std::size_t points = elem->num_gauss_points();
        // The result has to be sized beforehand, as eval_layer_stresses fills the layers it is
        // given.
        evaluator_detail::size_table(stresses[i], n_plies, points);
        evaluator_detail::ply_environments(graph, s);
        // The input is const and in the task's shear order, so it is reordered into scratch; the
        // stresses computed from it are swapped back in place below.
        copy_swapping_shears(strains[i], s.table);
        elem->eval_layer_stresses(s.table, s.cache.plies, s.environments, stresses[i]);
        swap_shears_in_place(stresses[i]);
        ++c[ELEMENTS];
        // An element with 5 plies of 4 points adds 5 layers and 20 points.
        c[LAYERS] += n_plies;
        c[POINTS] += n_plies * points;
      });
  raise_if_aborted(result);
  ORVO_LOG(debug) << "StressStrainEvaluator: Evaluated strains and stresses at "
                  << result.counters[POINTS] << " integration points in "
                  << result.counters[LAYERS] << " element layers of "
                  << result.counters[ELEMENTS] << " elements. t=" << detail::seconds_since(start);
}

// ----- layer strains -----

template <typename G>
void StrainEvaluator<G>::set_nodal_deformations(
    const std::vector<std::uint64_t>& node_scope_vds,
    const std::vector<orvo::linalg::Vector6>& deformations) {
  // The two lists are parallel: deformation k belongs to scope entry k.
  ORVO_ASSERT_TEXT(node_scope_vds.size() == deformations.size(),
                   "node_vds_.size() == node_deformation_data_.size()",
                   "StrainEvaluator::init_deformation_map() data size mismatch.");
  table_.clear();
  // The table is indexed by global node index and not by vertex number, so its size comes from the
  // graph's node numbering.
  const std::size_t count = tamrel::csm::GraphPropertyFunc<G>(*sp_graph_).max_global_node_index();
  // Nodes that the scope does not list keep a zero deformation, and the strain loop uses that
  // value for them.
  table_.assign(count, orvo::linalg::Vector6::Zero());
  const G& graph = *sp_graph_;
  for (std::size_t k = 0; k < node_scope_vds.size(); ++k) {
    const std::uint64_t vd = node_scope_vds[k];
    if (vd == not_found_vertex) continue;
    // The range test stands first so that graph[vd] is not evaluated for a number beyond the
    // vertices.
    ORVO_ASSERT_TEXT(vd < num_vertices(graph) && graph[vd].type() == tamrel::csm::entity_base::NODE,
                     "graph[vd].is<Node>()",
                     "StrainEvaluator: node scope entry " + std::to_string(k) + " (vertex " +
                         std::to_string(vd) + ") is not a node.");
    const std::uint32_t index = graph[vd].template get_raw<tamrel::csm::Node>()->global_index();
    ORVO_ASSERT_TEXT(index < count, "global_index < max_global_node_index",
                     "StrainEvaluator: global node index " + std::to_string(index) +
                         " is not below the node count " + std::to_string(count) + ".");
    // If a node is listed twice, the later entry replaces the earlier one.
    table_[index] = deformations[k];
  }
  ORVO_LOG(debug) << "StrainEvaluator: Initialized with " << table_.size()
                  << " nodal deformation results.";
}

// Reads the deformations stored by set_nodal_deformations, so that call must come first. Each
// layered element gathers its nodes' values, and the element code turns them into strains per ply
// and integration point.
template <typename G>
void StrainEvaluator<G>::eval(const std::vector<std::uint64_t>& element_scope_vds,
                              nested_vectors& strains) const {
  using evaluator_detail::Scratch;
  ORVO_LOG(debug) << "StrainEvaluator: Start strain evaluation";
  log_parallel_start();
  const auto start = std::chrono::steady_clock::now();
  check_loop_size(element_scope_vds.size(), "StrainEvaluator");
  // Elements that are not layered end with an empty entry, the same as in the stress loop.
  strains.clear();
  strains.resize(element_scope_vds.size());
  const G& graph = *sp_graph_;
  std::vector<Scratch> scratch(static_cast<std::size_t>(omp_get_max_threads()));
  enum { ELEMENTS, LAYERS, POINTS, N };

  const auto result = parallel_loop<N>(
      element_scope_vds, "StrainEvaluator", never_cancelled{},
      [&](std::size_t i, std::uint64_t v, std::array<std::uint64_t, N>& c) {
        if (!tamrel::csm::LayeredElement::is(graph[v].type())) return;
        Scratch& s = scratch[static_cast<std::size_t>(omp_get_thread_num())];
        const auto* elem = graph[v].template get_raw<tamrel::csm::LayeredElement>();
        const std::size_t d = elem->num_dofs();
        evaluator_detail::load_coordinates(graph, v, s);
        // The element code expects coordinates and values for exactly num_nodes nodes, so a
        // different neighbour count is refused before they are passed on.
        ORVO_ASSERT_TEXT(s.node_vds.size() == elem->num_nodes(), "nodes.size() == num_nodes",
                         "StrainEvaluator: " + elem->type_name() + " " +
                             std::to_string(elem->label()) + " has " +
                             std::to_string(s.node_vds.size()) + " nodes, expected " +
                             std::to_string(elem->num_nodes()) + ".");
        s.values.clear();
        for (const std::uint64_t n : s.node_vds) {
          const std::uint32_t index = graph[n].template get_raw<tamrel::csm::Node>()->global_index();
          // Guards the table access below, for instance when the deformations were set for a graph
          // with fewer nodes.
          ORVO_ASSERT_TEXT(index < table_.size(), "global_index < nodal_deformations.size()",
                           "StrainEvaluator: global node index " + std::to_string(index) +
                               " of " + elem->type_name() + " " + std::to_string(elem->label()) +
                               " is not below the node count " + std::to_string(table_.size()) +
                               ".");
          // Only the first d of the 6 stored components are taken. With 4 nodes and d = 6 this
          // gives 24 values, those of node 0 first.
          for (std::size_t k = 0; k < d; ++k) s.values.push_back(table_[index][k]);
        }
        load_plies(graph, v, s.cache);
        const std::size_t n_plies = s.cache.plies.size();
        const std::size_t points = elem->num_gauss_points();
        evaluator_detail::size_table(strains[i], n_plies, points);
        elem->eval_layer_strains(s.coordinates, s.values, s.cache.plies, s.cache.properties,
                                 strains[i]);
        // The element code's shear order is turned into the task's order, which the other two
        // evaluators expect of their strain input.
        swap_shears_in_place(strains[i]);
        ++c[ELEMENTS];
        c[LAYERS] += n_plies;
        c[POINTS] += n_plies * points;
      });
  raise_if_aborted(result);
  ORVO_LOG(debug) << "StrainEvaluator: Evaluated strains at " << result.counters[POINTS]
                  << " integration points in " << result.counters[LAYERS]
                  << " element layers of " << result.counters[ELEMENTS]
                  << " elements. t=" << detail::seconds_since(start);
}

}  // namespace kest::vexa
