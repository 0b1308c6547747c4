/*
 * Copies temperatures that the solution already holds into a contour plot. The callback given to
 * result_frame loads the solution, fills the displacement data, then takes either the ply or the
 * element path, and both paths end in the same range evaluation. No failure criterion runs, so the
 * values are those of the loaded solution.
 */
#pragma once
/// Temperature plots: the solution's element temperatures, element-wise or
/// ply-wise; nothing is computed.

#include <cstdint>

#include "tamrel/src/csm/plot_frame.hpp"

namespace tamrel::csm::temperature_data {

template <typename Graph>
void update(Graph& graph_, std::uint64_t plot_vd_) {
  ORVO_ASSERT_TEXT(graph_[plot_vd_].type() == entity_base::TEMPERATURE_DATA,
                   "graph_[plot_vd_].template is<TemperatureData>()", "temperature_data::update: Bad vertex type.");
  using namespace plot_data;
  ResultKind kind{"Update temperature data object ", "Temperature",
                  "Update of temperature data object finished after "};
  kind.counted_scope = true;
  result_frame(graph_, plot_vd_, kind, [](const ResultStep<Graph>& s) {
    auto func = plot_solution(s);
    const auto solution = func.sp();
    fill_displacement_data(s.graph, boost::shared_ptr<PlotData>(s.plot), solution, s.elements);
    ContourData& plot = *s.plot;
    if (plot.ply_wise()) {
      PlyColumns columns;
      // The ply path reads element_temperatures directly, where strain and stress plots read
      // postproc_vec.
      dispatch_ply_temperatures(s.graph, solution->element_temperatures, plot.spot(), "sel0", columns);
      plot.data(columns);
      ORVO_LOG(debug) << "- Ply result extraction finished." << s.clock.at();
    } else {
      ORVO_LOG(debug) << "  - Data size: " << query_into_plot(s, *solution, true);
      ORVO_LOG(debug) << "- Element result extraction finished." << s.clock.at();
    }
    // The range comes last because it depends on the values that either branch has just stored.
    plot.eval_minmax();
  });
}

}  // namespace tamrel::csm::temperature_data
