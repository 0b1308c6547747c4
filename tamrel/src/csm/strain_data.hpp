/*
 * Brings computed strains into a contour plot. The update checks the vertex type, then hands
 * result_frame a callback that carries one solution through the criterion run, the displacement
 * fill and the extraction. The extraction reads results held by the solution, so the run has to
 * come before it. The extraction and the principal-name test sit in plot_data, apart from the
 * strain update, and the stress update calls both as well.
 */
#pragma once
/// Strain plots: a temporary criterion computes the strains of the scope,
/// then the values are read element-wise or ply-wise.

#include <cstdint>
#include <string>

#include "tamrel/src/csm/failure_criterion.hpp"
#include "tamrel/src/csm/plot_frame.hpp"

namespace tamrel::csm::plot_data {

/// Element-wise through the query or ply-wise through the dispatcher, then
/// the range.
template <typename Graph>
void extract_layered_results(const ResultStep<Graph>& s, const Solution& solution) {
  ContourData& plot = *s.plot;
  const bool averaged = solution.use_averaged_components_for_principals();
  if (plot.ply_wise()) {
    PlyColumns columns;
    dispatch_ply_results(s.graph, solution.postproc_vec, plot.definition_id(), plot.component(), plot.spot(), "sel0",
                         averaged, columns);
    plot.data(columns);
    ORVO_LOG(debug) << "- Ply result extraction finished." << s.clock.at();
  } else {
    query_into_plot(s, solution, averaged);
    ORVO_LOG(debug) << "- Element result extraction finished." << s.clock.at();
  }
  // Either branch has put new values into the plot by now, so the range is taken from them and not
  // from the previous update.
  plot.eval_minmax();
}

// Compares the whole name: with prefix "e", the names "eI", "eII" and "eIII" match, while "e1" and
// "eIV" do not.
inline bool is_principal(const std::string& component, const char* prefix) {
  const std::string p(prefix);
  return component == p + "I" || component == p + "II" || component == p + "III";
}

}  // namespace tamrel::csm::plot_data

namespace tamrel::csm::strain_data {

template <typename Graph>
void update(Graph& graph_, std::uint64_t plot_vd_) {
  ORVO_ASSERT_TEXT(graph_[plot_vd_].type() == entity_base::STRAIN_DATA, "graph_[plot_vd_].template is<StrainData>()",
                   "strain_data::update: Bad vertex type.");
  using namespace plot_data;
  const ResultKind kind{"Update strain data object ", "Strain", "Update of strain data object finished after "};
  result_frame(graph_, plot_vd_, kind, [](const ResultStep<Graph>& s) {
    auto func = plot_solution(s);
    const auto solution = func.sp();
    FailureCriterion<Graph> criterion(s.graph, "sel0", "all");
    criterion.eval_strains = true;
    criterion.use_solid_results = solution->use_solid_results();
    // Principal strains are requested only when the plotted component is one of the three.
    criterion.eval_principal_strains = is_principal(s.plot->component(), "e");
    criterion.run(func);
    ORVO_LOG(debug) << "- Strain computation finished." << s.clock.at();
    fill_displacement_data(s.graph, boost::shared_ptr<PlotData>(s.plot), solution, s.elements);
    extract_layered_results(s, *solution);
  });
}

}  // namespace tamrel::csm::strain_data
