/*
 * Fills a deformation plot by handing the shared result frame a callback that works on one result
 * step: it loads the displacement data of the solution, rejects ply-wise plots and queries the
 * chosen values into the plot.
 */
#pragma once
/// Deformation plots: a nodal displacement or rotation component over the
/// nodes of the scope, element-wise only.

#include <cstdint>

#include "tamrel/src/csm/plot_frame.hpp"

namespace tamrel::csm::deformation_data {

template <typename Graph>
void update(Graph& graph_, std::uint64_t plot_vd_) {
  ORVO_ASSERT_TEXT(graph_[plot_vd_].type() == entity_base::DEFORMATION_CONTOUR_DATA,
                   "graph_[plot_vd_].template is<DeformationContourData>()",
                   "deformation_data::update: Bad vertex type.");
  using namespace plot_data;
  ResultKind kind{"Update deformation data object ", "Deformation",
                  "Update of deformation data object finished after "};
  kind.nodes = true;
  result_frame(graph_, plot_vd_, kind, [](const ResultStep<Graph>& s) {
    auto func = plot_solution(s);
    const auto solution = func.sp();
    fill_displacement_data(s.graph, boost::shared_ptr<PlotData>(s.plot), solution, s.elements);
    ContourData& plot = *s.plot;
    // Raised before the query, so a ply-wise plot doesn't get that far.
    if (plot.ply_wise()) ORVO_RUNTIME_ERROR("Deformation plots can only be used element-wise.");
    query_into_plot(s, *solution, true);
    ORVO_LOG(debug) << "- Result extraction finished for " << plot.data().size() << " nodes." << s.clock.at();
    // Has to follow the query, as the range is taken from the values just stored.
    plot.eval_minmax();
  });
}

}  // namespace tamrel::csm::deformation_data
