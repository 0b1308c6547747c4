/*
 * Brings computed stresses into a contour plot, with the same callback order as the strain update:
 * criterion run, displacement fill, extraction. The plot's own switches decide which stress groups
 * the criterion evaluates, and the shared helpers from plot_data do the reading and the range.
 */
#pragma once
/// Stress plots: a temporary criterion computes the requested stresses of
/// the scope, then the values are read element-wise or ply-wise.

#include <cstdint>

#include "tamrel/src/csm/strain_data.hpp"

namespace tamrel::csm::stress_data {

template <typename Graph>
void update(Graph& graph_, std::uint64_t plot_vd_) {
  ORVO_ASSERT_TEXT(graph_[plot_vd_].type() == entity_base::STRESS_DATA, "graph_[plot_vd_].template is<StressData>()",
                   "stress_data::update: Bad vertex type.");
  using namespace plot_data;
  const ResultKind kind{"Update stress data object ", "Stress", "Update of stress data object finished after "};
  result_frame(graph_, plot_vd_, kind, [](const ResultStep<Graph>& s) {
    auto func = plot_solution(s);
    const auto solution = func.sp();
    // The in-plane and interlaminar switches are read through StressData, so the vertex is fetched
    // again under that type.
    const auto* plot = s.graph[s.plot_vd].template get_raw<StressData>();
    FailureCriterion<Graph> criterion(s.graph, "sel0", "all");
    criterion.use_solid_results = solution->use_solid_results();
    criterion.eval_in_plane_stresses = plot->in_plane_stresses();
    criterion.eval_interlaminar_shear_stresses = plot->interlaminar_shear_stresses();
    criterion.eval_interlaminar_normal_stresses = plot->interlaminar_normal_stresses();
    // Principal stresses have no switch here; the component name decides, so "sI" requests them
    // and "s1" does not.
    criterion.eval_principal_stresses = is_principal(plot->component(), "s");
    criterion.run(func);
    fill_displacement_data(s.graph, boost::shared_ptr<PlotData>(s.plot), solution, s.elements);
    ORVO_LOG(debug) << "- Stress computation finished." << s.clock.at();
    extract_layered_results(s, *solution);
  });
}

}  // namespace tamrel::csm::stress_data
