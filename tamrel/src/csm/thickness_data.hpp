/*
 * Fills a thickness plot from the mesh alone, without loading a solution. The callback given to
 * mesh_frame clears the old values and then either stores a range for a ply-wise plot or queries
 * one value per field entry and derives the range from them.
 */
#pragma once
/// Thickness plots: element-wise the laminate thickness through the mesh
/// query, ply-wise only the range of the ply thicknesses.

#include <cstdint>

#include "tamrel/src/csm/csm_mesh_query.hpp"
#include "tamrel/src/csm/plot_frame.hpp"

namespace tamrel::csm::thickness_data {

template <typename Graph>
void update(Graph& graph_, std::uint64_t plot_vd_) {
  ORVO_ASSERT_TEXT(graph_[plot_vd_].type() == entity_base::THICKNESS_DATA,
                   "graph_[plot_vd_].template is<ThicknessData>()", "thickness_data::update(): Bad vertex type.");
  using namespace plot_data;
  mesh_frame(graph_, plot_vd_, MeshKind{"Update thickness data object ", false},
             [&](ContourData& plot, const std::vector<std::uint64_t>& elements, const UpdateClock& clock) {
               log_mesh_scope(elements.size(), clock);
               // Clearing comes before the branch because the ply-wise path stores no values;
               // without it, values of an earlier element-wise update would remain beside the new
               // range.
               plot.clear_data();
               if (plot.ply_wise()) {
                 plot.minmax(ply_thickness_range(graph_, elements, 1.0));
                 return;
               }
               // The scope is put into selection "sel0" before the query runs, as the query call
               // itself receives no element list.
               update_scope_selection(graph_, ElementScopeFilter<Graph>(&graph_), "new", elements, "sel0");
               auto field = plot_field(plot, plot.component(), plot.spot());
               mesh_query<Graph>(&graph_).query(field);
               plot.data(field.values);
               log_mesh_extraction(field.values.size(), clock);
               plot.eval_minmax();
             });
}

}  // namespace tamrel::csm::thickness_data
