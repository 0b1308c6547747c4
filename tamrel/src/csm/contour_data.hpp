/*
 * Refreshes one cached contour plot from the mesh. The frame hands the callback the plot, its
 * elements and a clock. The callback limits the selection to layered elements, empties the plot,
 * fills a field through the mesh query and stores the values, calling eval_minmax last, once the
 * new data is in place.
 */
#pragma once
/// Generic contour plots: mesh and laminate quantities through the mesh
/// query, for cached plots only.

#include <cstdint>

#include "tamrel/src/csm/csm_mesh_query.hpp"
#include "tamrel/src/csm/plot_frame.hpp"

namespace tamrel::csm::contour_data {

template <typename Graph>
void update(Graph& graph_, std::uint64_t plot_vd_) {
  ORVO_ASSERT_TEXT(graph_[plot_vd_].template is<ContourData>(), "graph_[plot_vd_].template is<ContourData>()",
                   "contour_data::update(): Bad vertex type.");
  using namespace plot_data;
  // A ply-wise plot raises only after clear_data, so its previous values are already dropped when
  // the error leaves.
  mesh_frame(graph_, plot_vd_, MeshKind{"Update contour data object ", true},
             [&](ContourData& plot, const std::vector<std::uint64_t>& elements, const UpdateClock& clock) {
               // Only layered elements carry the laminate quantities.
               update_scope_selection(graph_, LayeredScopeFilter<Graph>(&graph_), "new", elements, "sel0");
               log_mesh_scope(elements.size(), clock);
               plot.clear_data();
               if (plot.ply_wise()) ORVO_RUNTIME_ERROR("Cached ply-wise results for contour plots are not implemented.");
               auto field = plot_field(plot, plot.component(), plot.spot());
               mesh_query<Graph>(&graph_).query(field);
               plot.data(field.values);
               log_mesh_extraction(field.values.size(), clock);
               plot.eval_minmax();
             });
}

}  // namespace tamrel::csm::contour_data
