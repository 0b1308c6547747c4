#pragma once
/// The model update: bringing every derived part of a loaded model up to
/// date in one fixed order of steps, stopping entity updates once the
/// requested entities are done.
///
/// Cancel contract: the update polls the process-wide cancel flag after
/// each entity update and, when it is set, finishes its remaining steps
/// without updating entities and returns normally. After `update_guard`
/// returns, `Application::cancel()` true therefore means "partly updated,
/// do not cache", whether from a cancel or from a caught failure.

#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>
#include <chrono>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "orvo/log/logger.hpp"
#include "orvo/structure_stamp.hpp"
#include "orvo_utils/src/graph/graph_property_traits.hpp"
#include "tamrel/application.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::model {

using VertexSet = boost::unordered_set<std::uint64_t>;

namespace detail {

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return static_cast<double>(
             std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()) /
         1000.0;
}

/// Book-keeping after one entity update; true means the update stops
/// updating entities: on cancel (logged once by the caller's stop flag), when
/// nothing was requested, or when the last requested vertex is done. The
/// null vertex of a whole-model run never leaves `pending`.
template <typename Graph>
bool finish_vertex(const Graph& /*graph*/, std::uint64_t vd, VertexSet& pending) {
  if (orvo::Application<tamrel::Application>::instance().cancel()) {
    ORVO_LOG(info) << "Update canceled by user.";
    return true;
  }
  if (pending.empty()) return true;
  pending.erase(vd);
  return pending.empty();
}

}  // namespace detail

inline void report_progress(unsigned percent, const std::string& text) {
  auto& app = orvo::Application<tamrel::Application>::instance();
  app.progress(percent);
  app.message(text);
}

template <typename Graph>
void update_sequence_entities(Graph& graph_, std::vector<std::uint64_t>& entities, VertexSet& pending, bool& stop);
template <typename Graph>
void update_lookup_tables(Graph& graph_, const std::vector<std::uint64_t>& tables, VertexSet& pending, bool& stop);
template <typename Graph>
void update_analysis_plies(Graph& graph_, const std::vector<std::uint64_t>& plies, VertexSet& pending, bool& stop);

}  // namespace tamrel::csm::model

#include "tamrel/csm/element_selection_rule.hpp"
#include "tamrel/csm/element_set.hpp"
#include "tamrel/csm/look_up_table.hpp"
#include "tamrel/csm/modeling_group.hpp"
#include "tamrel/csm/oriented_selection_set.hpp"
#include "tamrel/csm/plot_data.hpp"
#include "tamrel/csm/section_cut.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/csm/solution.hpp"
#include "tamrel/src/csm/cad_geometry.hpp"
#include "tamrel/src/csm/dependency_propagation.hpp"
#include "tamrel/src/csm/envelope_solution.hpp"
#include "tamrel/src/csm/edge_set.hpp"
#include "tamrel/src/csm/element_set.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tamrel/src/csm/material_field.hpp"
#include "tamrel/src/csm/model_graph_steps.hpp"
#include "tamrel/src/csm/oriented_selection_set_step.hpp"
#include "tamrel/src/csm/plot_data.hpp"
#include "tamrel/src/csm/ply_geometries.hpp"
#include "tamrel/src/csm/ply_material_update.hpp"
#include "tamrel/src/csm/reference_surface.hpp"
#include "tamrel/src/csm/rosette.hpp"
#include "tamrel/src/csm/sampling_point.hpp"
#include "tamrel/src/csm/selection_rule_update.hpp"
#include "tamrel/src/csm/sensor.hpp"
#include "tamrel/src/csm/sequence_entity.hpp"
#include "tamrel/src/csm/solution_func.hpp"
#include "tamrel/src/csm/solid_model/guide_geometries.hpp"
#include "tamrel/src/csm/solid_model/solid_model_entities.hpp"
#include "tamrel/src/csm/solid_model/solid_model_funcs.hpp"
#include "tamrel/src/csm/virtual_geometry.hpp"

namespace tamrel::csm::section_cut {
template <typename Graph>
void update(Graph& graph_, std::uint64_t vd_);
}  // namespace tamrel::csm::section_cut

namespace tamrel::csm::model {

namespace detail {

/// Entity type ids that have a list of their own in the update.
inline constexpr auto reference_surfaces = static_cast<entity_base::id_type>(1101);
inline constexpr auto orthotropic_materials = static_cast<entity_base::id_type>(22);
inline constexpr auto fabrics = static_cast<entity_base::id_type>(51);
inline constexpr auto stackups = static_cast<entity_base::id_type>(52);
inline constexpr auto sub_laminates = static_cast<entity_base::id_type>(53);
inline constexpr auto element_sets = static_cast<entity_base::id_type>(302);
inline constexpr auto edge_sets = static_cast<entity_base::id_type>(303);
inline constexpr auto cad_geometries = static_cast<entity_base::id_type>(901);
inline constexpr auto virtual_geometries = static_cast<entity_base::id_type>(902);
inline constexpr auto rosettes = static_cast<entity_base::id_type>(402);
inline constexpr auto failure_criteria = static_cast<entity_base::id_type>(750);
inline constexpr auto oriented_selection_sets = static_cast<entity_base::id_type>(306);
inline constexpr auto sampling_points = static_cast<entity_base::id_type>(801);
inline constexpr auto section_cuts = static_cast<entity_base::id_type>(602);
inline constexpr auto sensors = static_cast<entity_base::id_type>(601);
inline constexpr auto extrusion_guides = static_cast<entity_base::id_type>(903);
inline constexpr auto snap_to_geometries = static_cast<entity_base::id_type>(904);
inline constexpr auto cut_off_geometries = static_cast<entity_base::id_type>(905);
inline constexpr auto solid_models = static_cast<entity_base::id_type>(321);
inline constexpr auto solutions = static_cast<entity_base::id_type>(702);
inline constexpr auto envelope_solutions = static_cast<entity_base::id_type>(703);
inline constexpr auto analysis_plies = static_cast<entity_base::id_type>(33);
inline constexpr auto analysis_meshes = static_cast<entity_base::id_type>(1102);
inline constexpr auto user_defined_plot = static_cast<entity_base::id_type>(1029);

/// The worker threads the update may use (its one parallel step); defined
/// beside the update's instantiation so that only that unit needs OpenMP.
int max_update_threads();

/// One row of the step table: progress percentage and message (none for
/// rows that continue the step above), and the timing text, whose two
/// trailing blanks are part of the log format.
struct update_step {
  unsigned percent;
  const char* message;
  const char* timing;
};

}  // namespace detail

/// The steps of the update in the order they run; `UpdateRun` indexes it.
inline constexpr detail::update_step update_steps[] = {
    {1, "Updating Reference Surfaces", "model::update() reference surfaces updated:  "},
    {5, "Updating Material Data", "model::update() orthotropic materials updated:  "},
    {0, nullptr, "model::update() fabrics updated:  "},
    {0, nullptr, "model::update() stack-ups updated:  "},
    {0, nullptr, "model::update() sub-laminates updated:  "},
    {10, "Updating Element and Edge Sets", "model::update() element_sets updated:  "},
    {0, nullptr, "model::update() edge_sets updated:  "},
    {15, "Updating CAD Geometries", "model::update() CAD-geometries updated:  "},
    {18, "Updating Virtual Geometries", "model::update() virtual geometries updated:  "},
    {20, "Updating Rosettes", "model::update() rosettes updated:  "},
    {25, "Updating Lookup Tables", "model::update() look-up tables updated:  "},
    {30, "Updating Rules", "model::update() selection rules updated:  "},
    {35, "Updating Oriented Selection Sets", "model::update() oriented_selection_sets updated:  "},
    {40, "Updating Sequence Entities", "model::update() sequence_entities updated:  "},
    {50, "Updating Analysis Plies", "model::update() analysis_plies updated:  "},
    {53, "Updating Offsets", "model::update() offsets updated:  "},
    {55, "Updating Sampling Points and Section Cuts", "model::update() sampling_points updated:  "},
    {0, nullptr, "model::update() section_cuts updated:  "},
    {59, "Updating Extrusion Guides", "model::update() extrusion_guides updated:  "},
    {60, "Updating Snap-To-Geometries", "model::update() snap_to_geometries updated:  "},
    {61, "Updating Cut-off-Geometries", "model::update() cut_off_geometries updated:  "},
    {62, "Updating Solid Models", "model::update() solid_models updated:  "},
    {73, "Updating Sensors", "model::update() sensors updated:  "},
    {75, "Updating Layup Plots", "model::update() layup plots updated:  "},
    {77, "Updating global indices (element_wise_ply_properties, element and node indices).",
     "model::update() global indices updated:  "},
    {80, "Updating Material Fields", "model::update() material fields updated:  "},
    {81, "Updating Analysis Meshes", "model::update() analysis meshes updated:  "},
    {82, "Updating Failure Criterion", "model::update() failure_criterion updated:  "},
    {83, "Updating Postprocessing Plots", "model::update() solutions updated:  "},
    {95, "Updating Envelope Solutions", "model::update() envelope solutions updated:  "},
    {97, "Updating post User-defined Plots", "model::update() post user-defined plots updated:  "},
    {0, nullptr, "model::update() postprocessing plots updated:  "},
    {99, "Finish Update", nullptr},
};

/// The plot step: plots shown only after pre-processing are skipped in
/// mode "pre"; user-defined plots that depend on an out-of-date plot are
/// marked, whatever the stop flag.
template <typename Graph>
void update_plots(Graph& graph, const std::vector<std::uint64_t>& plots, VertexSet& pending, bool& stop) {
  const bool pre = orvo::Application<tamrel::Application>::instance().mode() == "pre";
  for (const auto vd : plots) {
    if (pre && graph[vd].template get_raw<PlotData>()->post_processing_plot()) continue;
    plot_data::invalidate_user_defined_plots(graph, vd);
    if (stop) continue;
    plot_data_interface::update(graph, vd);
    if (detail::finish_vertex(graph, vd, pending)) stop = true;
  }
}

/// Element and node object indices in vertex order, one element-ply
/// property index per type-50 edge of a layered element; the counts land in
/// the graph property and the material fields become stale.
template <typename Graph>
unsigned compute_global_indices(Graph& graph) {
  // Each element's new index counts as a change of structure; the walk
  // derives nothing stamped, so the indices count once, not an atomic add
  // apiece (some milliseconds over a large mesh).
  const orvo::graph::StructureChangeBatch batch;
  return GraphPropertyFunc<Graph>::max_elem_wise_ply_property_index(graph);
}

/// One run of the update; all its state is released on return.
template <typename Graph>
class UpdateRun {
 public:
  UpdateRun(Graph& graph, const VertexSet& requested, bool dependencies_only, bool layup_only)
      : g_(graph), requested_(requested), stop_(dependencies_only), layup_only_(layup_only) {}

  void operator()() {
    ORVO_LOG(debug) << "model::update() starts using " << detail::max_update_threads() << " processors for computations.";
    start_ = std::chrono::steady_clock::now();
    sort();
    ORVO_LOG(debug) << "model::update() entity_maps filled: " << detail::seconds_since(start_);
    expand_requested();
    run_steps();
  }

 private:
  using Loop = void (*)(Graph&, std::uint64_t);


  std::vector<std::uint64_t>& list(entity_base::id_type type) { return types_[type]; }

  void sort() {
    const std::size_t n = num_vertices(g_);
    for (std::uint64_t vd = 0; vd < n; ++vd) {
      const auto type = g_[vd].type();
      switch (type) {
        case detail::reference_surfaces:
        case detail::orthotropic_materials:
        case detail::fabrics:
        case detail::stackups:
        case detail::sub_laminates:
        case detail::element_sets:
        case detail::edge_sets:
        case detail::cad_geometries:
        case detail::virtual_geometries:
        case detail::rosettes:
        case detail::failure_criteria:
          list(type).push_back(vd);
          continue;
        default:
          break;
      }
      if (LookUpTableBase::is(type)) {
        tables_.push_back(vd);
      } else if (ElementSelectionRule::is(type)) {
        rules_.push_back(vd);
      } else if (OrientedSelectionSet::is(type)) {
        list(detail::oriented_selection_sets).push_back(vd);
      } else if (SequenceEntity::is(type)) {
        sequence_.push_back(vd);
      } else if (type == detail::sampling_points || SectionCut::is(type) || type == detail::sensors ||
                 solid_model::ExtrusionGuide::is(type) || solid_model::SnapToGeometry::is(type) ||
                 solid_model::CutOffGeometry::is(type) || type == detail::solid_models || Solution::is(type) ||
                 EnvelopeSolution::is(type)) {
        list(type).push_back(vd);
      } else if (ContourData::is(type)) {
        const auto [s, found] = plot_data::get_solution(g_, vd);
        if (UserDefinedData::is(type))
          (found ? post_user_plots_ : layup_user_plots_).push_back(vd);
        else if (found)
          by_solution_[s].push_back(vd);
        else
          layup_plots_.push_back(vd);
      } else if (DrapingData::is(type)) {
        layup_plots_.push_back(vd);
      }
    }
  }

  void expand_requested() {
    for (const auto vd : requested_) {
      if (vd != null_vertex && ModelingGroup::is(g_[vd].type())) {
        for (const auto se : modeling_group::sequence_entities(g_, vd)) pending_.insert(se);
      } else {
        pending_.insert(vd);
      }
    }
  }

  void step(std::size_t row) {
    const auto& s = update_steps[row];
    if (s.message != nullptr) report_progress(s.percent, s.message);
  }
  void timing(std::size_t row) { ORVO_LOG(debug) << update_steps[row].timing << detail::seconds_since(start_); }

  /// The plain loop: propagation always, the update and its book-keeping
  /// only while the stop flag is clear. A null `update` marks an entity
  /// whose own update is not part of this system yet: it is still counted
  /// as handled, so a request for it stops the run in the same place.
  void loop(const std::vector<std::uint64_t>& vertices, Loop dependencies, Loop update) {
    for (const auto vd : vertices) {
      if (dependencies != nullptr) dependencies(g_, vd);
      if (stop_) continue;
      if (update != nullptr) update(g_, vd);
      if (detail::finish_vertex(g_, vd, pending_)) stop_ = true;
    }
  }
  void loop_row(std::size_t row, entity_base::id_type type, Loop dependencies, Loop update) {
    step(row);
    loop(list(type), dependencies, update);
    timing(row);
  }

  /// The loop over entity functors, which check the vertex's type.
  template <template <typename> class Func>
  void functor_row(std::size_t row, entity_base::id_type type) {
    step(row);
    for (const auto vd : list(type)) {
      const Func<Graph> f(g_, vd);
      f.update_dependencies();
      if (stop_) continue;
      f.update();
      if (detail::finish_vertex(g_, vd, pending_)) stop_ = true;
    }
    timing(row);
  }

  void element_sets() {
    boost::unordered_set<std::uint64_t> middle;
    for (const auto vd : list(detail::element_sets)) {
      update_element_set_dependencies(g_, vd);
      if (!stop_) {
        element_set::update(g_, vd);
        if (detail::finish_vertex(g_, vd, pending_)) stop_ = true;
      }
      // Markers are collected whatever the stop flag: a partial update must
      // not leave stacks that are always centred unmarked.
      if (!g_[vd].template get_raw<ElementSet>()->middle_offset()) continue;
      for (auto [it, end] = adjacent_vertices(vd, g_); it != end; ++it)
        if (LayeredElement::is(g_[*it].type())) middle.insert(*it);
    }
    const std::size_t n = num_vertices(g_);
    for (std::uint64_t vd = 0; vd < n; ++vd)
      if (LayeredShell::is(g_[vd].type())) g_[vd].template get_raw<LayeredShell>()->set_offset_is_always_middle(false);
    for (const auto vd : middle)
      if (LayeredShell::is(g_[vd].type())) g_[vd].template get_raw<LayeredShell>()->set_offset_is_always_middle(true);
  }

  void lookup_tables() { update_lookup_tables(g_, tables_, pending_, stop_); }

  void sequence_entities() {
    update_sequence_entities(g_, sequence_, pending_, stop_);
    model::detail::invalidate_after_analysis_ply_changes(g_, &list(detail::analysis_plies));
  }

  void offsets() {
    auto& record = orvo::graph::graph_property_traits<Graph>::get(g_);
    if (stop_ || record.offsets_uptodate) return;
    // A post-processing model keeps the offsets it was loaded with.
    if (!record.post_processing_model) ply_geometries::set_layered_shell_offset(g_);
    record.offsets_uptodate = true;
  }

  void global_indices() {
    auto& record = orvo::graph::graph_property_traits<Graph>::get(g_);
    if (record.global_indices_uptodate) return;
    const unsigned n = compute_global_indices(g_);
    ORVO_LOG(debug) << "  global index: " << n;
  }

  void solutions() {
    for (const auto vd : list(detail::solutions)) {
      SolutionFunc<Graph> solution(g_, vd);
      solution.update_dependencies();
      if (!stop_) {
        solution.update();
        if (detail::finish_vertex(g_, vd, pending_)) stop_ = true;
      }
      update_plots(g_, by_solution_[vd], pending_, stop_);
    }
  }

  void envelope_solutions() {
    for (const auto vd : list(detail::envelope_solutions)) {
      envelope_solution::update_dependencies(g_, vd);
      if (!stop_) {
        envelope_solution::update(g_, vd);
        if (detail::finish_vertex(g_, vd, pending_)) stop_ = true;
      }
      update_plots(g_, by_solution_[vd], pending_, stop_);
    }
  }

  void run_steps() {
    loop_row(0, detail::reference_surfaces, &update_reference_surface_dependencies<Graph>,
             &reference_surface::update<Graph>);
    loop_row(1, detail::orthotropic_materials, &update_orhotropic_material_dependencies<Graph>,
             &orthotropic_material::update<Graph>);
    loop_row(2, detail::fabrics, &update_fabric_dependencies<Graph>, &fabric::update<Graph>);
    loop_row(3, detail::stackups, &update_stackup_dependencies<Graph>, &stackup::update<Graph>);
    loop_row(4, detail::sub_laminates, &update_sub_laminate_dependencies<Graph>, &sublaminate::update<Graph>);
    step(5);
    element_sets();
    timing(5);
    loop_row(6, detail::edge_sets, &update_edge_set_dependencies<Graph>, &edge_set::update_edge_set<Graph>);
    loop_row(7, detail::cad_geometries, &update_cad_geometry_dependencies<Graph>, &cad_geometry::update<Graph>);
    loop_row(8, detail::virtual_geometries, &update_synthetic_shape_dependencies<Graph>,
             &virtual_geometry::update<Graph>);
    loop_row(9, detail::rosettes, &update_rosette_dependencies<Graph>, &rosette::update<Graph>);
    if (!tables_.empty()) {
      step(10);
      lookup_tables();
      timing(10);
    }
    step(11);
    loop(rules_, &update_rule_dependencies<Graph>, &element_selection_rule_filter::update<Graph>);
    timing(11);
    step(12);
    update_aligned_pick_groups(g_, list(detail::oriented_selection_sets), pending_, stop_);
    timing(12);
    step(13);
    sequence_entities();
    timing(13);
    step(14);
    update_analysis_plies(g_, list(detail::analysis_plies), pending_, stop_);
    timing(14);
    step(15);
    offsets();
    timing(15);
    if (!layup_only_) {
      step(16);
      for (const auto vd : list(detail::sampling_points)) {
        sampling_point::invalidate_links(g_, vd);
        if (stop_) continue;
        sampling_point::update_probe_location(g_, vd);
        if (detail::finish_vertex(g_, vd, pending_)) stop_ = true;
      }
      timing(16);
      loop(list(detail::section_cuts), &update_section_cut_dependencies<Graph>, &section_cut::update<Graph>);
      timing(17);
      functor_row<solid_model::ExtrusionGuideFunc>(18, detail::extrusion_guides);
      functor_row<solid_model::SnapToGeometryFunc>(19, detail::snap_to_geometries);
      functor_row<solid_model::CutOffGeometryFunc>(20, detail::cut_off_geometries);
      loop_row(21, detail::solid_models, &solid_model::update_dependencies<Graph>, &solid_model::update<Graph>);
      loop_row(22, detail::sensors, &delete_sensor<Graph>, &sensor::update<Graph>);
      step(23);
      update_plots(g_, layup_plots_, pending_, stop_);
      update_plots(g_, layup_user_plots_, pending_, stop_);
      timing(23);
    }
    step(24);
    global_indices();
    timing(24);
    if (!stop_) {
      step(25);
      material_field::update_material_fields(g_);
      timing(25);
    }
    step(26);
    timing(26);
    const bool pre = orvo::Application<tamrel::Application>::instance().mode() == "pre";
    if (!layup_only_ && !pre) {
      loop_row(27, detail::failure_criteria, &update_failure_criterion_dependencies<Graph>,
               &failure_criterion::update<Graph>);
      step(28);
      solutions();
      timing(28);
      step(29);
      envelope_solutions();
      timing(29);
      step(30);
      update_plots(g_, post_user_plots_, pending_, stop_);
      timing(30);
      timing(31);
    }
    step(32);
  }

  Graph& g_;
  const VertexSet& requested_;
  bool stop_;
  bool layup_only_;
  std::chrono::steady_clock::time_point start_{};
  boost::unordered_map<entity_base::id_type, std::vector<std::uint64_t>> types_;
  std::vector<std::uint64_t> tables_, rules_, sequence_, layup_plots_, layup_user_plots_, post_user_plots_;
  boost::unordered_map<std::uint64_t, std::vector<std::uint64_t>> by_solution_;
  VertexSet pending_;
};

}  // namespace tamrel::csm::model

namespace tamrel::csm::model {

/// Brings the model up to date, step by step (see `update_steps`). Only
/// the entities of `requested` and what comes before them in step and
/// vertex order are updated; a requested set holding the null vertex
/// updates the whole model. `dependencies_only` updates no entity at all;
/// `layup_only` skips everything after the layup (sampling points to plots,
/// failure criteria and result plots).
template <typename Graph>
void update_impl(Graph& graph, const VertexSet& requested, bool dependencies_only, bool layup_only) {
  UpdateRun<Graph> run(graph, requested, dependencies_only, layup_only);
  run();
}

namespace detail {

/// Runs `update_impl` over its record. A `std::exception` sets the
/// process-wide cancel flag and is then rethrown, or logged at error
/// severity when `rethrow` is false.
template <typename Graph>
struct update_guard {
  Graph& graph;
  const VertexSet& requested;
  bool dependencies_only = false;
  bool layup_only = false;
  bool rethrow = true;

  void operator()() const {
    try {
      update_impl(graph, requested, dependencies_only, layup_only);
    } catch (const std::exception& e) {
      orvo::Application<tamrel::Application>::instance().cancel(true);
      if (rethrow) throw;
      ORVO_LOG(error) << e.what();
    }
  }
};

}  // namespace detail

/// The update of a freshly loaded model: clears the cancel flag, then
/// updates the whole model (the requested set holds only the null vertex,
/// which is never reached, so no early stop) and rethrows failures, which
/// leave the cancel flag set. A cancelled update returns normally with the
/// flag set.
template <typename Graph>
void update(Graph& graph) {
  orvo::Application<tamrel::Application>::instance().cancel(false);
  const VertexSet requested{null_vertex};
  detail::update_guard<Graph>{graph, requested, false, false, true}();
}

}  // namespace tamrel::csm::model
