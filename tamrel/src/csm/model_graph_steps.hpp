#pragma once
/// Steps of the model update that work on whole tables of entities rather
/// than on the layup: the look-up tables and the analysis-ply refresh of
/// post-processing.

#include <chrono>
#include <cstdint>
#include <vector>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/application.hpp"
#include "tamrel/csm/look_up_table.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/ply_material.hpp"
#include "tamrel/src/csm/look_up_table_func.hpp"
#include "tamrel/src/csm/model.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/ply_materials.hpp"

namespace tamrel::csm::analysis_ply {

/// A post-processing model has no layup to derive the ply from: the ply is
/// only made active unless its fabric is left out of post-processing.
template <typename Graph>
void update_post_mode(Graph& graph_, std::uint64_t ap_vd_) {
  auto* ply = graph_[ap_vd_].template get_raw<AnalysisPly>();
  if (ply->analysis_ply_uptodate()) return;
  const auto fabric = analysis_ply::fabric(graph_, ap_vd_);
  ply->active_in_post_mode(!graph_[fabric].template get_raw<Fabric>()->ignore_for_postprocessing());
  ply->analysis_ply_uptodate(true);
  ply->draping_uptodate(true);
}

}  // namespace tamrel::csm::analysis_ply

namespace tamrel::csm::model {

/// The look-up-table step: each table marks its readers stale when it is
/// stale itself, then, while the update has not stopped, recomputes.
template <typename Graph>
void update_lookup_tables(Graph& graph_, const std::vector<std::uint64_t>& tables, VertexSet& pending, bool& stop) {
  for (const auto vd : tables) {
    const auto type = graph_[vd].type();
    if (type == entity_base::LOOKUP_TABLE1D) {
      LookUpTable1DFunc<Graph>(graph_, vd).update_dependencies();
      if (stop) continue;
      graph_[vd].template get_raw<LookUpTable1D>()->update();
    } else if (type == entity_base::LOOKUP_TABLE3D) {
      LookUpTable3DFunc<Graph>(graph_, vd).update_dependencies();
      if (stop) continue;
      graph_[vd].template get_raw<LookUpTable3D>()->update();
    } else {
      ORVO_ASSERT_TEXT(false, "graph_[*it].type() == entity_base::LOOKUP_TABLE3D", "unknown LookUpTable");
    }
    if (detail::finish_vertex(graph_, vd, pending)) stop = true;
  }
}

/// The analysis-ply step: only post-processing (mode "post") refreshes
/// analysis plies here; elsewhere the sequence step has rebuilt them.
template <typename Graph>
void update_analysis_plies(Graph& graph_, const std::vector<std::uint64_t>& plies, VertexSet& pending, bool& stop) {
  if (orvo::Application<tamrel::Application>::instance().mode() != "post") return;
  const auto start = std::chrono::steady_clock::now();
  ORVO_LOG(debug) << "Update analysis-plies started: " << detail::seconds_since(start);
  for (const auto vd : plies) {
    if (stop) break;
    analysis_ply::update_post_mode(graph_, vd);
    if (detail::finish_vertex(graph_, vd, pending)) stop = true;
  }
  ORVO_LOG(debug) << "Analysis-plies updated: " << detail::seconds_since(start);
}

}  // namespace tamrel::csm::model
