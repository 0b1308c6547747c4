#pragma once
/// What every plot update shares: the elapsed-time text of its log lines,
/// the frame of mesh plots and the frame of result plots, the displacement
/// data of result plots and the ply-wise result dispatchers.

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/unordered_map.hpp>

#include <chrono>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/field.hpp"
#include "orvo_utils/src/graph/property_wrapper.hpp"
#include "orvo_utils/src/graph_filter.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/plot_data.hpp"
#include "tamrel/csm/solution.hpp"
#include "tamrel/src/csm/component_index.hpp"
#include "tamrel/src/csm/layered_element.hpp"
#include "tamrel/src/csm/plot_data.hpp"
#include "tamrel/src/csm/result_getters.hpp"
#include "tamrel/src/csm/solution_func.hpp"

namespace tamrel::csm::plot_data {

/// Seconds since the update began, from the steady clock: the process clock
/// would count the time of every thread of the process.
class UpdateClock {
public:
  UpdateClock() : t0_(std::chrono::steady_clock::now()) {}
  std::string seconds() const {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0_).count();
    std::ostringstream out;
    out << static_cast<double>(ms) / 1000.0;
    return out.str();
  }
  /// " t=<seconds>s", the tail of every step line.
  std::string at() const { return " t=" + seconds() + "s"; }

private:
  std::chrono::steady_clock::time_point t0_;
};

template <typename Graph>
using ResultQuery = PostprocQuery<Graph, NodalSolution, PostProcRecords, ElementTemperatures, ProgressiveDamage>;

template <typename Graph>
ResultQuery<Graph> result_query(Graph& graph_, const Solution& solution, bool averaged) {
  ResultQuery<Graph> query(&graph_, &solution.nodal_solution_vec, &solution.postproc_vec,
                           &solution.element_temperatures, &solution.pdmg);
  query.use_averaged_components_for_principals = averaged;
  return query;
}

/// The request of a plot: its quantity, position and spot on "sel0".
inline orvo::graph::Field<double, std::uint64_t> plot_field(const PlotData& plot, const std::string& component,
                                                            const std::string& spot) {
  return orvo::graph::Field<double, std::uint64_t>(plot.definition_id(), plot.eval_position(), "sel0", component,
                                                   spot);
}

template <typename Graph>
using ElementScopeFilter = orvo::EntityFilter<const Graph, Element>;
template <typename Graph>
using LayeredScopeFilter = orvo::EntityFilter<const Graph, LayeredElement>;
template <typename Graph>
using NodeScopeFilter = orvo::EntityFilter<const Graph, Node>;

/// The nodal deformations of the scope's nodes, nodes in vertex order; an
/// empty scope leaves the plot without any.
template <typename Graph>
void fill_displacement_data(Graph& graph_, boost::shared_ptr<PlotData> plot, boost::shared_ptr<Solution> solution,
                            const std::vector<std::uint64_t>& elements) {
  if (elements.empty()) return;
  update_scope_selection(graph_, NodeScopeFilter<Graph>(&graph_), "new", elements, "sel0");
  auto query = result_query(graph_, *solution, true);
  orvo::graph::Field<orvo::linalg::Vector6, std::uint64_t> field("deformation", "nodal", "sel0", "all", "");
  query.query(field);
  plot->displacement_data(field.values);
}

/// The elements of the plot's data scope, ascending.
template <typename Graph>
std::vector<std::uint64_t> scope_element_list(const Graph& graph_, const std::vector<std::uint64_t>& scope,
                                              bool show_on_solids) {
  std::set<std::uint64_t> elements;
  scope_elements(graph_, scope, show_on_solids, elements);
  return std::vector<std::uint64_t>(elements.begin(), elements.end());
}

/// Texts of a mesh plot kind.
struct MeshKind {
  const char* first_line;  ///< followed by the plot's name
  bool cached_test;        ///< only the generic contour plot may be uncached
};

/// The frame of mesh plots: an inactive plot is emptied, an up-to-date one
/// only logged; otherwise the data scope goes to `element_vds` and `body`
/// (plot, elements, clock) fills the values.
template <typename Graph, typename Body>
void mesh_frame(Graph& graph_, std::uint64_t plot_vd_, const MeshKind& kind, Body&& body) {
  const boost::shared_ptr<ContourData> plot = graph_[plot_vd_].template get<ContourData>();
  ORVO_LOG(debug) << kind.first_line << plot->name();
  const UpdateClock clock;
  if (!plot->active()) {
    plot->clear_element_vds();
    plot->clear_data();
    plot->plot_uptodate(true);
    ORVO_LOG(debug) << "Update of inactive plot object " << plot->name() << " finished.";
    return;
  }
  if (kind.cached_test && !(plot->ply_wise() ? plot->cached_ply_wise() : plot->cached_element_wise())) {
    plot->clear_element_vds();
    plot->clear_data();
    plot->plot_uptodate(true);
    ORVO_LOG(debug) << "Update of uncached plot object " << plot->name() << " finished.";
    return;
  }
  if (!plot->plot_uptodate()) {
    plot->clear_element_vds();
    const auto elements =
        scope_element_list(graph_, get_data_scope(graph_, plot_vd_), plot->show_on_solids());
    plot->element_vds(elements);
    body(*plot, elements, clock);
    plot->plot_uptodate(true);
  }
  ORVO_LOG(info) << "Update of plot object " << plot->name() << " finished after " << clock.seconds() << "s";
}

/// "- Data scope with <n> elements evaluated. t=…" of the mesh plots.
inline void log_mesh_scope(std::size_t n, const UpdateClock& clock) {
  ORVO_LOG(debug) << "- Data scope with " << n << " elements evaluated." << clock.at();
}
inline void log_mesh_extraction(std::size_t n, const UpdateClock& clock) {
  ORVO_LOG(debug) << "- Result extraction for " << n << " elements finished." << clock.at();
}

/// Texts and choices of a result plot kind.
struct ResultKind {
  const char* first_line;  ///< followed by the plot's name
  const char* word;        ///< "Strain" and so on, for the inactive-solution text
  const char* closing;     ///< followed by the seconds and "s"
  bool nodes = false;      ///< the scope is written over the elements' nodes
  bool counted_scope = false;  ///< the data-scope line carries the selected count
  bool any_solution = false;   ///< failure plots: any solution kind, activity tested later
};

/// What a result plot's own steps get from the frame.
template <typename Graph>
struct ResultStep {
  Graph& graph;
  std::uint64_t plot_vd;
  boost::shared_ptr<ContourData> plot;
  std::uint64_t solution_vd;
  const std::vector<std::uint64_t>& elements;
  const UpdateClock& clock;
};

/// Raised when 'show on solids' meets a solution without solid results.
inline void check_solid_results(const PlotData& plot, const Solution& solution) {
  if (plot.show_on_solids() && !solution.use_solid_results())
    ORVO_RUNTIME_ERROR("Abort update of plot " + plot.id() + " because 'show on solids' is ON and solution " +
                       solution.id() + " has no solid results.\n");
}

/// The frame of result plots: an out-of-date plot is cleared; an active one
/// finds its solution, writes its data scope into "sel0" and hands over to
/// `steps` (a `ResultStep`).
template <typename Graph, typename Steps>
void result_frame(Graph& graph_, std::uint64_t plot_vd_, const ResultKind& kind, Steps&& steps) {
  const boost::shared_ptr<ContourData> plot = graph_[plot_vd_].template get<ContourData>();
  ORVO_LOG(debug) << kind.first_line << plot->name();
  const UpdateClock clock;
  if (!plot->plot_uptodate()) {
    plot->clear_element_vds();
    plot->clear_data();
    if (plot->active()) {
      const auto [sol_vd, found] = get_solution(graph_, plot_vd_);
      const bool regular = orvo::graph::vertex_is<Solution>(graph_, sol_vd);
      if (kind.any_solution) {
        ORVO_ASSERT_TEXT(found, "found", "Failed to update plot " + plot->name() + ": No solution attached.");
      } else {
        ORVO_ASSERT_TEXT(found && regular, "found && graph_[sol_vd].template is<Solution>()",
                         "Failed to update plot " + plot->name() + ": No regular solution attached.");
        ORVO_ASSERT_TEXT(graph_[sol_vd].template get_raw<Solution>()->active(),
                         "graph_[sol_vd].get<Solution>()->active()",
                         std::string(kind.word) + " plot " + plot->id() +
                             " cannot be updated because the solution is not active.");
      }
      const auto scope = get_data_scope(graph_, plot_vd_);
      // Only a regular solution has solid results of its own; an envelope's
      // members are tested one by one before their evaluation.
      if (regular) check_solid_results(*plot, *graph_[sol_vd].template get_raw<Solution>());
      const auto elements = scope_element_list(graph_, scope, plot->show_on_solids());
      plot->element_vds(elements);
      const std::uint32_t count =
          kind.nodes ? update_scope_selection(graph_, NodeScopeFilter<Graph>(&graph_), "new", elements, "sel0")
                     : update_scope_selection(graph_, ElementScopeFilter<Graph>(&graph_), "new", elements, "sel0");
      if (kind.counted_scope)
        ORVO_LOG(debug) << "- Data scope (#" << count << ") evaluated." << clock.at();
      else
        ORVO_LOG(debug) << "- Data scope evaluated." << clock.at();
      steps(ResultStep<Graph>{graph_, plot_vd_, plot, sol_vd, elements, clock});
    }
    plot->plot_uptodate(true);
  }
  ORVO_LOG(debug) << kind.closing << clock.seconds() << "s";
}

/// The solution functor of a regular result plot, its result set brought
/// up to date for the plot's set number.
template <typename Graph>
SolutionFunc<Graph> plot_solution(const ResultStep<Graph>& step) {
  SolutionFunc<Graph> func(step.graph, step.solution_vd);
  func.set(get_solution_set(step.graph, step.plot_vd));
  func.update_solution_set();
  return func;
}

/// Runs the plot's own request through the query and stores the values;
/// returns how many.
template <typename Graph>
std::size_t query_into_plot(const ResultStep<Graph>& s, const Solution& solution, bool averaged) {
  auto field = plot_field(*s.plot, s.plot->component(), s.plot->spot());
  result_query(s.graph, solution, averaged).query(field);
  s.plot->data(field.values);
  return field.values.size();
}

using PlyColumns = boost::unordered_map<std::uint64_t, std::vector<double>>;
using PlyModeColumns = boost::unordered_map<std::uint64_t, std::vector<PostprocTypes::entity_enum>>;

}  // namespace tamrel::csm::plot_data

namespace tamrel::csm {

namespace plot_detail {

template <typename Graph, typename Container, typename T, typename Filter, typename Accessor, typename Extractor>
void run_all_ply(Graph& graph_, const Container& source, const std::string& selection, const std::string& spot,
                 int component, boost::unordered_map<std::uint64_t, std::vector<T>>& output) {
  detail::GetAllPlyResults<Graph, Container, T, Filter, Accessor, Extractor>(
      &graph_, source, selection, spot, static_cast<std::uint64_t>(component), output)();
}

}  // namespace plot_detail

/// Ply-wise failure values, strains and stresses; false (nothing done) for
/// a quantity or failure component no getter serves.
template <typename Graph>
bool dispatch_ply_results(Graph& graph_, const PostProcRecords& source, const std::string& quantity,
                          const std::string& component, const std::string& spot, const std::string& selection,
                          bool interpolation, plot_data::PlyColumns& output) {
  using namespace detail;
  using plot_detail::run_all_ply;
  using R = PostProcRecords;
  const int index = component_index(quantity, component);
  if (quantity == "failure_criteria") {
    using A = LayeredPostProcEntityMaxFailureCriteriaInLayers;
    using X = GetFirstOfPair<double>;
    if (component == "irf")
      run_all_ply<Graph, R, double, MaxFirstElementFilter, A, X>(graph_, source, selection, spot, index, output);
    else if (component == "rf")
      run_all_ply<Graph, R, double, MaxFirstElementFilter, A, EvalReserveFactor<X>>(graph_, source, selection, spot,
                                                                                     index, output);
    else if (component == "mos")
      run_all_ply<Graph, R, double, MaxFirstElementFilter, A, EvalMarginOfSafety<X>>(graph_, source, selection,
                                                                                      spot, index, output);
    else
      return false;
    return true;
  }
  using C = GetComponent<double>;
  if (quantity == "strain") {
    if (component == "von_mises")
      run_all_ply<Graph, R, double, IP2CentroidFilter, LayeredPostProcEntityVonMisesStrain, GetValues<double>>(
          graph_, source, selection, spot, index, output);
    else if (component == "eI" || component == "eII" || component == "eIII") {
      if (interpolation)
        run_all_ply<Graph, R, double, IP2CentroidPrincipalFilter<true>,
                    LayeredPostProcEntityPrincipalStainsUsedForInterpolations, C>(graph_, source, selection, spot,
                                                                                 index, output);
      else
        run_all_ply<Graph, R, double, IP2CentroidFilter, LayeredPostProcEntityPrincipalStrain, C>(
            graph_, source, selection, spot, index, output);
    } else {
      run_all_ply<Graph, R, double, IP2CentroidFilter, LayeredPostProcEntityStrain, C>(graph_, source, selection,
                                                                                       spot, index, output);
    }
    return true;
  }
  if (quantity == "stress") {
    if (component == "sI" || component == "sII" || component == "sIII") {
      if (interpolation)
        run_all_ply<Graph, R, double, IP2CentroidPrincipalFilter<false>,
                    LayeredPostProcEntityPrincipalStressUsedForInterpolations, C>(graph_, source, selection, spot,
                                                                                 index, output);
      else
        run_all_ply<Graph, R, double, IP2CentroidFilter, LayeredPostProcEntityPrincipalStress, C>(
            graph_, source, selection, spot, index, output);
    } else {
      run_all_ply<Graph, R, double, IP2CentroidFilter, LayeredPostProcEntityStress, C>(graph_, source, selection,
                                                                                       spot, index, output);
    }
    return true;
  }
  return false;
}

/// Ply-wise failure modes: only "failure_criteria" with "fm".
template <typename Graph>
bool dispatch_ply_failure_modes(Graph& graph_, const PostProcRecords& source, const std::string& quantity,
                                const std::string& component, const std::string& spot,
                                const std::string& selection, plot_data::PlyModeColumns& output) {
  using namespace detail;
  if (quantity != "failure_criteria" || component != "fm") return false;
  plot_detail::run_all_ply<Graph, PostProcRecords, PostprocTypes::entity_enum, MaxFirstElementFilter,
                           LayeredPostProcEntityMaxFailureCriteriaInLayers,
                           GetSecondOfPair<PostprocTypes::entity_enum>>(graph_, source, selection, spot,
                                                                        component_index(quantity, component), output);
  return true;
}

/// Ply-wise progressive damage: only the quantity "progressive_damage".
template <typename Graph>
bool dispatch_ply_damage(Graph& graph_, const ProgressiveDamage& source, const std::string& quantity,
                         const std::string& component, const std::string& spot, const std::string& selection,
                         plot_data::PlyColumns& output) {
  using namespace detail;
  if (quantity != "progressive_damage") return false;
  plot_detail::run_all_ply<Graph, ProgressiveDamage, double, MaxElementFilterPerItem,
                           LayeredElementVecProgressiveDamage, GetComponent<double>>(
      graph_, source, selection, spot, component_index(quantity, component), output);
  return true;
}

/// Ply-wise temperatures at the spot; the component plays no part.
template <typename Graph>
bool dispatch_ply_temperatures(Graph& graph_, const ElementTemperatures& source, const std::string& spot,
                               const std::string& selection, plot_data::PlyColumns& output) {
  detail::GetAllPlyTemperatureResults<Graph, double, detail::Node2CentroidFilter>(&graph_, selection, output,
                                                                                  source, spot)();
  return true;
}

}  // namespace tamrel::csm
