/*
 * Fills a progressive damage plot vertex inside a result frame. For each step handed to the
 * callback, a failure criterion object maps the solution's results, the displacements are filled
 * in, and damage values are then stored either per ply or per element, as the plot's own setting
 * decides. Both branches end in the same min/max evaluation.
 */
#pragma once
/// Progressive damage plots: the solution's damage state variables after
/// the results of layered solids are mapped to their shells.

#include <cstdint>

#include "tamrel/src/csm/failure_criterion.hpp"
#include "tamrel/src/csm/plot_frame.hpp"

namespace tamrel::csm::progressive_damage_data {

template <typename Graph>
void update(Graph& graph_, std::uint64_t plot_vd_) {
  ORVO_ASSERT_TEXT(graph_[plot_vd_].type() == entity_base::PROGRESSIVE_DAMAGE_DATA,
                   "graph_[plot_vd_].template is<ProgressiveDamageData>()",
                   "progressive_damage_data::update: Bad vertex type.");
  using namespace plot_data;
  const ResultKind kind{"Update progressive damage data object ", "Progressive damage",
                        "Update of progressive damage data object finished after "};
  result_frame(graph_, plot_vd_, kind, [](const ResultStep<Graph>& s) {
    auto func = plot_solution(s);
    const auto solution = func.sp();
    FailureCriterion<Graph> criterion(s.graph, "sel0", "all");
    // Taken over from the solution before the active elements are evaluated and the results
    // mapped, so that both steps run with this setting in place.
    criterion.use_solid_results = solution->use_solid_results();
    criterion.eval_active_elements();
    criterion.map_results(func);
    fill_displacement_data(s.graph, boost::shared_ptr<PlotData>(s.plot), solution, s.elements);
    ContourData& plot = *s.plot;
    if (plot.ply_wise()) {
      PlyColumns columns;
      dispatch_ply_damage(s.graph, solution->pdmg, plot.definition_id(), plot.component(), plot.spot(), "sel0",
                          columns);
      plot.data(columns);
      ORVO_LOG(debug) << "- Ply result extraction finished." << s.clock.at();
    } else {
      query_into_plot(s, *solution, true);
      ORVO_LOG(debug) << "- Element result extraction finished." << s.clock.at();
    }
    // Comes after either branch has stored its values, since the range has to reflect the new
    // data.
    plot.eval_minmax();
  });
}

}  // namespace tamrel::csm::progressive_damage_data
