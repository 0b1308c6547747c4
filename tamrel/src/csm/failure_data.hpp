/*
 * Runs a plot's failure criterion on the solution it is attached to and stores the resulting
 * values and failure modes in the plot. `update` looks up the criterion inside the callback it
 * gives to `result_frame`, then branches on the type of the solution vertex. Both branches set
 * `use_solid_results` on the one shared criterion object, run it, and only then query results. The
 * envelope branch gathers one row per active member and reduces the rows in `combine_envelope`.
 * The minimum and maximum are evaluated last, once either branch has stored its data.
 */
#pragma once
/// Failure plots: the plot's failure-criteria definition over one solution,
/// or over every active member of an envelope, where each value position
/// takes the member with the largest inverse reserve factor.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tamrel/src/csm/envelope_solution.hpp"
#include "tamrel/src/csm/failure_criterion.hpp"
#include "tamrel/src/csm/plot_frame.hpp"

namespace tamrel::csm::failure_data {

namespace detail {

using ModeIndex = FailureData::ModeIndex;

/// Per value position the result of the member with the largest inverse
/// reserve factor (strictly greater than -1 and than the earlier members):
/// its irf (`irf_only`) or component value, and its failure mode with the
/// member's index as third entry. `comp_vecs` is read only without
/// `irf_only`.
inline std::pair<std::vector<double>, std::vector<ModeIndex>> combine_envelope(
    const std::vector<std::vector<double>>& irf_vecs, const std::vector<std::vector<double>>& comp_vecs,
    const std::vector<std::vector<ModeIndex>>& mode_vecs, bool irf_only, const std::string& name) {
  // Every member is read at every position of the first: lengths must agree.
  // Failure modes exist only at some positions, so they may be missing for
  // all members alike, but not for some.
  const std::size_t n = irf_vecs.front().size();
  // `front()` above needs at least one member, which `envelope` asserts before calling. The
  // component rows are checked too; with `irf_only` there are none and their loop passes
  // trivially.
  bool equal = true;
  for (const auto& v : irf_vecs) equal = equal && v.size() == n;
  for (const auto& v : comp_vecs) equal = equal && v.size() == n;
  // Both flags start true and can both stay true only when every mode row is empty and `n` is 0.
  // One filled and one empty row clear both, which raises the error below.
  bool all_modes = true, no_modes = true;
  for (const auto& v : mode_vecs) {
    all_modes = all_modes && v.size() == n;
    no_modes = no_modes && v.empty();
  }
  if (!equal || !(all_modes || no_modes))
    ORVO_RUNTIME_ERROR("Envelope solution " + name +
                       ": member solutions returned results of different lengths.");
  const bool with_modes = all_modes && n > 0;

  std::vector<double> values(n);
  std::vector<ModeIndex> text;
  if (with_modes) text.resize(n);
  std::size_t g = 0;  // keeps the last choice where no member exceeds -1
  for (std::size_t i = 0; i < n; ++i) {
    // Restarts at each position, so members compete point by point. On a tie the earlier member
    // stays, because the comparison is strict.
    double max = -1.0;
    for (std::size_t j = 0; j < irf_vecs.size(); ++j)
      if (irf_vecs[j][i] > max) {
        max = irf_vecs[j][i];
        g = j;
      }
    // The component comes from the member that won on inverse reserve factor, not from the largest
    // component. With factors 0.5 and 0.8 and components 12 and 7, `g` is 1 and the stored value
    // is 7.
    values[i] = irf_only ? irf_vecs[g][i] : comp_vecs[g][i];
    if (with_modes) {
      text[i] = mode_vecs[g][i];
      // `g` counts the rows passed in. `envelope` adds rows for active members only, so with the
      // second of three members inactive, the third gets index 1.
      boost::get<2>(text[i]) = static_cast<unsigned>(g);
    }
  }
  return {std::move(values), std::move(text)};
}

// Single-solution path. An inactive solution is an error here, whereas `envelope` just skips an
// inactive member.
template <typename Graph>
void regular(const plot_data::ResultStep<Graph>& s, FailureCriterion<Graph>& criterion) {
  using namespace plot_data;
  ORVO_ASSERT_TEXT(s.graph[s.solution_vd].template get_raw<Solution>()->active(),
                   "graph_[sol_vd].get<Solution>()->active()",
                   "Failure plot " + s.plot->id() + " cannot be updated because the solution is not active.");
  auto func = plot_solution(s);
  const auto solution = func.sp();
  // Must be set before `run`: the criterion object belongs to the graph and may still hold the
  // setting of an earlier evaluation.
  criterion.use_solid_results = solution->use_solid_results();
  criterion.run(func);
  ORVO_LOG(debug) << "- Failure criteria computation finished." << s.clock.at();
  fill_displacement_data(s.graph, boost::shared_ptr<PlotData>(s.plot), solution, s.elements);
  auto* plot = s.graph[s.plot_vd].template get_raw<FailureData>();
  const std::string quantity = plot->definition_id();
  // Ply-wise plots take their values and modes as ply columns and return early, so the element
  // queries further down never overwrite them.
  if (plot->ply_wise()) {
    PlyColumns values;
    dispatch_ply_results(s.graph, solution->postproc_vec, quantity, plot->component(), "", "sel0",
                         solution->use_averaged_components_for_principals(), values);
    plot->data(values);
    PlyModeColumns modes;
    dispatch_ply_failure_modes(s.graph, solution->postproc_vec, quantity, "fm", "", "sel0", modes);
    plot->text_data(modes);
    ORVO_LOG(debug) << "- Ply result extraction finished." << s.clock.at();
    return;
  }
  auto query = result_query(s.graph, *solution, true);
  auto field = plot_field(*plot, plot->component(), "");
  query.query(field);
  plot->data(field.values);
  // Modes have their own value type and component name, so they need a second field; the same
  // query object fills it at the plot's evaluation position.
  orvo::graph::Field<ModeIndex, std::uint64_t> modes(quantity, plot->eval_position(), "sel0", "fm_li", "");
  query.query(modes);
  plot->text_data(modes.values);
  ORVO_LOG(debug) << "- Element result extraction finished." << s.clock.at();
}

// Evaluates members one after another and writes to the plot only after the last, so an error in
// any member leaves the plot's values and modes as they were.
template <typename Graph>
void envelope(const plot_data::ResultStep<Graph>& s, FailureCriterion<Graph>& criterion) {
  using namespace plot_data;
  auto* plot = s.graph[s.plot_vd].template get_raw<FailureData>();
  const auto* env = s.graph[s.solution_vd].template get_raw<EnvelopeSolution>();
  const auto sol_vds = envelope_solution::get_solution_sets(s.graph, s.solution_vd);
  ORVO_ASSERT_TEXT(sol_vds.size() > 0, "sol_vds.size()>0",
                   "Envelope solution " + env->name() +
                       " does not contain solutions, aborting failure criteria evaluations.");
  if (plot->ply_wise())
    ORVO_RUNTIME_ERROR("Ply wise evaluation of failure criteria for envelope solutions is not yet implemented.");
  const std::string quantity = plot->definition_id();
  // For "irf" the component query would fetch the same numbers again, so it is skipped and
  // `comp_vecs` stays empty.
  const bool irf_only = plot->component() == "irf";
  std::vector<std::vector<double>> irf_vecs, comp_vecs;
  std::vector<std::vector<ModeIndex>> mode_vecs;
  for (const auto& [sol_vd, set] : sol_vds) {
    const auto* member = s.graph[sol_vd].template get_raw<Solution>();
    if (!member->active()) continue;
    check_solid_results(*plot, *member);
    SolutionFunc<Graph> func(s.graph, sol_vd);
    // The member's solution set has to be selected and updated before the criterion runs on
    // `func`.
    func.set(set);
    func.update_solution_set();
    criterion.use_solid_results = member->use_solid_results();
    criterion.run(func);
    ORVO_LOG(debug) << "- Failure criteria computation for solution " << member->name() << " of envelope solution "
                    << env->name() << " finished." << s.clock.at();
    auto query = result_query(s.graph, *member, true);
    auto irf = plot_field(*plot, "irf", "");
    query.query(irf);
    // The three lists are filled in the same pass, so one index means the same member in each;
    // `combine_envelope` relies on this.
    irf_vecs.push_back(std::move(irf.values));
    orvo::graph::Field<ModeIndex, std::uint64_t> modes(quantity, plot->eval_position(), "sel0", "fm_li", "");
    query.query(modes);
    mode_vecs.push_back(std::move(modes.values));
    if (!irf_only) {
      auto component = plot_field(*plot, plot->component(), "");
      query.query(component);
      comp_vecs.push_back(std::move(component.values));
    }
  }
  // `sol_vds` can be non-empty while every member is inactive, hence this second check.
  ORVO_ASSERT_TEXT(irf_vecs.size() > 0, "irf_vecs.size() > 0",
                   "Envelope solution " + env->id() + " has not active solutions. Update is aborted.");

  auto [values, text] = combine_envelope(irf_vecs, comp_vecs, mode_vecs, irf_only, env->name());
  plot->text_data(text);
  plot->data(values);
}

}  // namespace detail

// `plot_vd_` must name a failure plot vertex, and that plot needs a criterion definition;
// otherwise an error is raised.
template <typename Graph>
void update(Graph& graph_, std::uint64_t plot_vd_) {
  ORVO_ASSERT_TEXT(graph_[plot_vd_].type() == entity_base::FAILURE_DATA, "graph_[plot_vd_].template is<FailureData>()",
                   "failured_data::update: Bad vertex type.");
  using namespace plot_data;
  ResultKind kind{"Update failure data object ", "Failure", "Update of failure data object finished after "};
  kind.any_solution = true;
  result_frame(graph_, plot_vd_, kind, [](const ResultStep<Graph>& s) {
    const auto [criterion_vd, found] = get_failure_criterion(s.graph, s.plot_vd);
    ORVO_ASSERT_TEXT(found, "found",
                     "Failed to evaluate Failure data object " + s.plot->name() +
                         ". No failure criteria definition is given.");
    const auto criterion = s.graph[criterion_vd].template get<FailureCriterion<Graph>>();
    // A definition read from a model file is bound to no graph yet; its
    // run walks the graph that holds it.
    if (criterion->graph__ == nullptr) criterion->graph__ = &s.graph;
    // The vertex type decides, since `regular` casts the vertex to `Solution` and `envelope` to
    // `EnvelopeSolution`.
    const auto type = s.graph[s.solution_vd].type();
    if (type == entity_base::SOLUTION)
      detail::regular(s, *criterion);
    else if (EnvelopeSolution::is(type))
      detail::envelope(s, *criterion);
    else
      ORVO_RUNTIME_ERROR("Unknown solution type attached to failure mode plot.");
    // Has to follow the branches, as the range is taken from the data they have just stored.
    s.plot->eval_minmax();
  });
}

}  // namespace tamrel::csm::failure_data
