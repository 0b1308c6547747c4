#pragma once
/// The solid-model update: shell links, the solid mesh (restored from the
/// update-results file or generated), numbering and the export mark, each
/// stage behind its own up-to-date flag. Redoing a stage makes the stages
/// after it stale; a cancel or an error leaves the flags set so far, so the
/// next update redoes the unfinished stage.
///
/// Kept apart from solid_model_funcs.hpp, which only declares `update`: the
/// restore brings the HDF5 reader along, which the model update's header
/// should not carry.

#include <chrono>
#include <cstdint>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/application.hpp"
#include "tamrel/src/csm/solid_model/cut_off_material.hpp"
#include "tamrel/src/csm/solid_model/elem_wise_ply_properties.hpp"
#include "tamrel/src/csm/solid_model/numbering.hpp"
#include "tamrel/src/csm/solid_model/orientation_check.hpp"
#include "tamrel/src/csm/solid_model/solid_mesh_cleanup.hpp"
#include "tamrel/src/csm/solid_model/solid_model_base.hpp"
#include "tamrel/src/csm/solid_model/solid_model_entities.hpp"
#include "tamrel/src/csm/solid_model/solid_model_funcs.hpp"
#include "tamrel/src/csm/solid_model/update_solids.hpp"
#include "tamrel/src/io/h5/load_update_results.hpp"

namespace tamrel::csm::solid_model {

template <typename Graph>
void update(Graph& graph_, std::uint64_t sm_vd_) {
  ORVO_ASSERT_TEXT(orvo::graph::vertex_is<SolidModel>(graph_, sm_vd_), "graph_[sm_vd_].template is<SolidModel>()",
                   "solid_model update: Vertex is not of type SolidModel.");
  const auto sm = graph_[sm_vd_].template get<SolidModel>();
  if (!sm->active()) {
    base::clear_generated_data(graph_, sm_vd_);
    sm->elements_uptodate(true);
    sm->solids_uptodate(true);
    sm->numbering_uptodate(true);
    sm->export_uptodate(true);
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  ORVO_LOG(info) << "Update solid model " << sm->id();
  ORVO_ASSERT_TEXT(!base::element_sets(graph_, sm_vd_).empty(),
                   "!solid_model::base::element_sets(graph_, sm_vd_).empty()",
                   "Solid model " + sm->id() + " has no element set assigned!");

  bool cleared = false;
  if (!sm->elements_uptodate()) {
    base::clear_generated_data(graph_, sm_vd_);
    cleared = true;
    sm->solids_uptodate(false);
    sm->numbering_uptodate(false);
    sm->export_uptodate(false);
    base::update_shell_elements(graph_, sm_vd_);
    sm->elements_uptodate(true);
    check_orientations(graph_, sm_vd_);
  }
  if (detail::cancelled()) return;

  if (!sm->solids_uptodate()) {
    if (!cleared) base::clear_generated_data(graph_, sm_vd_);
    if (tamrel::io::h5::load_solid_model_update_results_t(graph_, sm_vd_)) {
      // The restored mesh keeps its stored numbers.
      sm->numbering_uptodate(true);
      sm->export_uptodate(true);
    } else {
      sm->numbering_uptodate(false);
      sm->export_uptodate(false);
      detail::update_solids(graph_, sm_vd_);
      if (detail::cancelled()) return;
      convert_skin_to_node_sets(graph_, sm_vd_);
      validate_component_sets(graph_, sm_vd_, true);
      detail::evaluate_material_of_homogeneous_elements(graph_, sm_vd_);
      detail::update_elem_wise_ply_properties_of_layered_solids(graph_, sm_vd_);
    }
    sm->solids_uptodate(true);
  }
  if (detail::cancelled()) return;

  if (!sm->numbering_uptodate()) {
    sm->export_uptodate(false);
    if (sm->disable_numbering_updates())
      ORVO_LOG(debug) << "Solid model entity numbering updates are disabled.";
    else
      detail::update_numbering(graph_, sm_vd_);
    sm->numbering_uptodate(true);
  }

  if (!sm->export_uptodate() && !sm->write_degenerated_elements() &&
      orvo::Application<tamrel::Application>::instance().platform_workflow())
    ORVO_LOG(warning) << "Update of SolidModel " << sm->id() << ": Write Degenerated Elements disabled:\n"
                      << " This may lead to element-voids in the solid mesh and is not supported in the Loomhall "
                         "work flow.\n"
                      << "Downstream systems maybe cannot be updated!";
  sm->export_uptodate(true);
  ORVO_LOG(info) << "Update of solid model " << sm->id() << " finished. t=" << detail::seconds_since(start);
}

}  // namespace tamrel::csm::solid_model
