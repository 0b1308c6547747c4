#pragma once
/// User-defined plots: the values come from outside; the update refreshes
/// the data scope, the displacement data and the range, and asks for the
/// user's script to run.

#include <cstdint>

#include "tamrel/src/csm/plot_frame.hpp"

namespace tamrel::csm::user_defined_data {

template <typename Graph>
void update(Graph& graph_, std::uint64_t plot_vd_) {
  ORVO_ASSERT_TEXT(graph_[plot_vd_].type() == entity_base::USER_DEFINED_DATA,
                   "graph_[plot_vd_].template is<UserDefinedData>()", "user_defined_data::update(): Bad vertex type.");
  using namespace plot_data;
  const auto plot = graph_[plot_vd_].template get<UserDefinedData>();
  ORVO_LOG(debug) << "Update user-defined data object " << plot->name();
  const UpdateClock clock;
  plot->execute_user_script(false);
  if (!plot->plot_uptodate()) {
    plot->clear_element_vds();
    if (plot->active()) {
      const auto elements =
          scope_element_list(graph_, get_data_scope(graph_, plot_vd_), plot->show_on_solids());
      plot->element_vds(elements);
      const auto [sol_vd, found] = get_solution(graph_, plot_vd_);
      if (found) {
        // Only a regular solution has an activity to test; the functor
        // refuses any other kind of solution with its own text.
        if (orvo::graph::vertex_is<Solution>(graph_, sol_vd))
          ORVO_ASSERT_TEXT(graph_[sol_vd].template get_raw<Solution>()->active(),
                           "graph_[sol_vd].get<Solution>()->active()",
                           "User-defined plot " + plot->id() +
                               " cannot be updated because the solution is not active.");
        SolutionFunc<Graph> func(graph_, sol_vd);
        func.set(get_solution_set(graph_, plot_vd_));
        func.update_solution_set();
        fill_displacement_data(graph_, boost::shared_ptr<PlotData>(plot), func.sp(), elements);
      }
      log_mesh_scope(elements.size(), clock);
      if (plot->ply_wise()) ORVO_RUNTIME_ERROR("Cached ply-wise user-defined plots do not exist.");
      plot->eval_minmax();
      if (!plot->user_script_enabled() && elements.size() != plot->data().size())
        ORVO_LOG(warning) << "User-data not consistent with data-scope for user-defined plot " << plot->name() << ".";
      plot->execute_user_script(true);
    } else {
      plot->clear_data();
    }
    plot->plot_uptodate(true);
  }
  ORVO_LOG(info) << "Update of plot object " << plot->name() << " finished after " << clock.seconds() << "s";
}

}  // namespace tamrel::csm::user_defined_data
