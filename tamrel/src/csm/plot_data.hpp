#pragma once
/// What a plot shows: its data scope, the elements that scope covers, its
/// failure criterion, solution and solution set; the plot update.

#include <cstdint>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

#include <cfloat>
#include <string>
#include <type_traits>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "orvo_utils/src/graph/vertex_counting.hpp"
#include "orvo_utils/src/graph_filter.hpp"
#include "tamrel/csm/edge_properties.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/look_up_table.hpp"
#include "tamrel/csm/oriented_selection_set.hpp"
#include "tamrel/csm/plot_data.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/solution.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tamrel/src/csm/layered_element.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/oriented_selection_set.hpp"
#include "tamrel/src/csm/ply_chain.hpp"
#include "tamrel/src/csm/solid_model/solid_model_entities.hpp"
#include "tamrel/src/csm/solver_element.hpp"
#include "tamrel/src/csm/thickness.hpp"

namespace tamrel::csm::plot_data {

/// The plot's modeling plies, element sets, oriented selection sets and
/// sampling points, adjacency order.
template <typename Graph>
std::vector<std::uint64_t> get_data_scope(const Graph& graph_, std::uint64_t plot_vd_) {
  ORVO_ASSERT(graph_[plot_vd_].template is<tamrel::csm::PlotData>(), "get_data_scope: Bad vertex.");
  std::vector<std::uint64_t> scope;
  for (auto [it, end] = adjacent_vertices(plot_vd_, graph_); it != end; ++it) {
    const auto type = graph_[*it].type();
    if (type == entity_base::MODELING_PLY || type == entity_base::ELEMENT_SET ||
        type == entity_base::ORIENTED_SELECTION_SET || type == entity_base::SAMPLING_POINT)
      scope.push_back(*it);
  }
  return scope;
}

namespace detail {

template <typename Graph, typename Family>
void add_neighbours_of(const Graph& graph, std::uint64_t vd, std::set<std::uint64_t>& out) {
  for (auto [it, end] = adjacent_vertices(vd, graph); it != end; ++it)
    if (graph[*it].template is<Family>()) out.insert(*it);
}

}  // namespace detail

/// Adds to `elements` the layered elements the scope covers: its solids
/// (with `solid`; elements with solver elements stand in through them when
/// the graph's record says so) or its shells.
template <typename Graph>
void scope_elements(const Graph& graph_, const std::vector<std::uint64_t>& scope, bool solid,
                    std::set<std::uint64_t>& elements) {
  std::vector<std::uint64_t> vertices = scope;
  for (const auto vd : scope) {
    if (graph_[vd].type() != entity_base::SAMPLING_POINT) continue;
    for (auto [it, end] = adjacent_vertices(vd, graph_); it != end; ++it) {
      if (!graph_[*it].template is<LayeredElement>()) continue;
      const auto plies = layered_element::analysis_plies_in_sequence(graph_, *it);
      vertices.insert(vertices.end(), plies.begin(), plies.end());
      break;
    }
  }

  if (!solid) {
    for (const auto vd : vertices) {
      switch (graph_[vd].type()) {
        case entity_base::ELEMENT_SET:
          detail::add_neighbours_of<Graph, LayeredShell>(graph_, vd, elements);
          break;
        case entity_base::ORIENTED_SELECTION_SET:
          detail::add_neighbours_of<Graph, LayeredElement>(graph_, vd, elements);
          break;
        case entity_base::MODELING_PLY:
          oriented_selection_set::elements_attached_to_sequence_entity(
              graph_, vd, std::inserter(elements, elements.end()));
          break;
        case entity_base::PRODUCTION_PLY: {
          const auto [mp, found] = sequence_entity::get_modeling_ply_from_production_ply(graph_, vd);
          if (found)
            oriented_selection_set::elements_attached_to_sequence_entity(
                graph_, mp, std::inserter(elements, elements.end()));
          break;
        }
        case entity_base::ANALYSIS_PLY:
          detail::add_neighbours_of<Graph, LayeredShell>(graph_, vd, elements);
          break;
        default:
          break;
      }
    }
    return;
  }

  std::set<std::uint64_t> carriers;
  for (const auto vd : vertices) {
    const auto& wrapper = graph_[vd];
    if (wrapper.type() == entity_base::ELEMENT_SET) {
      detail::add_neighbours_of<Graph, LayeredNumIntElement>(graph_, vd, elements);
      detail::add_neighbours_of<Graph, LayeredShell>(graph_, vd, carriers);
    } else if (wrapper.template is<OrientedSelectionSet>()) {
      detail::add_neighbours_of<Graph, LayeredElement>(graph_, vd, carriers);
    } else if (wrapper.template is<AnalysisPly>() || wrapper.template is<solid_model::SolidModel>()) {
      detail::add_neighbours_of<Graph, LayeredNumIntElement>(graph_, vd, elements);
    }
  }
  for (const auto carrier : carriers)
    detail::add_neighbours_of<Graph, LayeredNumIntElement>(graph_, carrier, elements);

  if (!orvo::graph::graph_property_traits<Graph>::get(graph_).scope_includes_solver_elements) return;
  // Collected first and swapped in afterwards, so that the walk over the
  // output never sees the set change.
  std::vector<std::uint64_t> replaced, solvers;
  for (const auto el : elements) {
    if (!graph_[el].template is<LayeredNumIntElement>()) continue;
    const auto own = solver_element::get_solver_elements(graph_, el);
    if (own.empty()) continue;
    replaced.push_back(el);
    solvers.insert(solvers.end(), own.begin(), own.end());
  }
  elements.insert(solvers.begin(), solvers.end());
  for (const auto el : replaced) elements.erase(el);
}

/// (target of the plot's first type-129 edge, true), or (null vertex, false).
template <typename Graph>
std::pair<std::uint64_t, bool> get_failure_criterion(const Graph& graph_, std::uint64_t plot_) {
  ORVO_ASSERT(graph_[plot_].template is<PlotData>(),
              "Bad vertex type. plot_data::get_failure_criterion expects Plot vertex.");
  for (auto [it, end] = out_edges(plot_, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::PLOT_FAILURE_CRITERION) return {target(*it, graph_), true};
  return {null_vertex, false};
}

/// (target of the plot's first type-106 edge, true), or (null vertex, false).
template <typename Graph>
std::pair<std::uint64_t, bool> get_solution(const Graph& graph_, std::uint64_t plot_vd_) {
  ORVO_ASSERT(graph_[plot_vd_].template is<PlotData>(),
              "Bad vertex type. plot_data::get_solution expects Plot vertex.");
  for (auto [it, end] = out_edges(plot_vd_, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::SOLUTION_SET) return {target(*it, graph_), true};
  return {null_vertex, false};
}

/// Whether the plot shows the layup rather than a solution's results: it
/// has no solution-set edge (106); links of other types do not count.
template <typename Graph>
bool is_layup_plot(const Graph& graph_, std::uint64_t plot_vd_) {
  ORVO_ASSERT_TEXT(graph_[plot_vd_].template is<PlotData>(), "graph_[plot_vd_].template is<PlotData>()",
                   "plot_data::is_layup_plot: Vertex provided is not of type PlotData!");
  return !get_solution(graph_, plot_vd_).second;
}

/// (table, column) of the plot's first scalar-field link (edge 100 with
/// role 5); (null vertex, "") without one.
template <typename Graph>
std::pair<std::uint64_t, std::string> get_field(const Graph& graph_, std::uint64_t plot_vd_) {
  for (auto [it, end] = out_edges(plot_vd_, graph_); it != end; ++it) {
    if (graph_[*it].type() != edge_base::LOOKUP_TABLE_COLUMN || !graph_[*it].has_object()) continue;
    const auto* column = graph_[*it].template get_raw<LookUpTableColumnProperty>();
    if (column->role() == LookUpTableColumnProperty::SCALAR_FIELD) return {target(*it, graph_), column->column_name()};
  }
  return {null_vertex, ""};
}

/// Removes the plot's scalar-field link and marks the plot out of date; a
/// plot without one is left as it is.
template <typename Graph>
void remove_field(Graph& graph_, std::uint64_t plot_vd_) {
  for (auto [it, end] = out_edges(plot_vd_, graph_); it != end; ++it) {
    if (graph_[*it].type() != edge_base::LOOKUP_TABLE_COLUMN || !graph_[*it].has_object()) continue;
    if (graph_[*it].template get_raw<LookUpTableColumnProperty>()->role() != LookUpTableColumnProperty::SCALAR_FIELD)
      continue;
    graph_[plot_vd_].template get_raw<PlotData>()->plot_uptodate(false);
    boost::remove_edge(*it, graph_);
    return;
  }
}

/// Shows the scalar column `column_name_` of the table as the plot's field,
/// replacing any column link the plot had; the plot is marked out of date.
/// Every check precedes the first change.
template <typename Graph>
void set_field(Graph& graph_, std::uint64_t plot_vd_, std::uint64_t table_vd_, const std::string& column_name_) {
  ORVO_ASSERT_TEXT(graph_[plot_vd_].template is<ScalarFieldData>(), "graph_[plot_vd_].template is<ScalarFieldData>()",
                   "Bad vertex type. plot_data::set_field expects Scalar Plot vertex.");
  ORVO_ASSERT_TEXT(graph_[table_vd_].template is<LookUpTableBase>(), "graph_[table_vd_].template is<LookUpTableBase>()",
                   "Bad vertex type. plot_data::set_field expects Lookup Table vertex.");
  ORVO_ASSERT_TEXT(
      graph_[table_vd_].template get_raw<LookUpTableBase>()->check_column_type(column_name_, LookUpTableBase::SCALAR),
      "graph_[table_vd_].get<LookUpTableBase>()->check_column_type(column_name_, LookUpTableBase::SCALAR)",
      "plot_data: " + column_name_ + " is not scalar valued and therefore cannot be used to define a scalar field.");
  remove_field(graph_, plot_vd_);
  const auto e = orvo::graph::add_edge(
      graph_, plot_vd_, table_vd_,
      new LookUpTableColumnProperty(column_name_, LookUpTableColumnProperty::SCALAR_FIELD, false), true, true);
  graph_[e].defining = true;
  graph_[plot_vd_].template get_raw<PlotData>()->plot_uptodate(false);
}

/// The solution set of the vertex's first type-106 edge; 0 without one.
/// An out-of-date plot makes the user-defined plots built on the same kind
/// of data stale: those bound to a solution when the plot is, the others
/// otherwise. Each user-defined plot is marked once, at its first matching
/// neighbour.
template <typename Graph>
void invalidate_user_defined_plots(Graph& graph_, std::uint64_t plot_vd_) {
  const auto* plot = graph_[plot_vd_].template get_raw<PlotData>();
  if (plot->plot_uptodate() || graph_[plot_vd_].type() == entity_base::USER_DEFINED_DATA) return;
  const bool found = get_solution(graph_, plot_vd_).second;
  const std::size_t n = num_vertices(graph_);
  for (std::uint64_t u = 0; u < n; ++u) {
    if (graph_[u].type() != entity_base::USER_DEFINED_DATA) continue;
    for (auto [it, end] = adjacent_vertices(u, graph_); it != end; ++it) {
      if ((graph_[*it].type() == entity_base::SOLUTION) != found) continue;
      graph_[u].template get_raw<PlotData>()->plot_uptodate(false);
      break;
    }
  }
}

template <typename Graph>
int get_solution_set(const Graph& graph_, std::uint64_t vd) {
  for (auto [it, end] = out_edges(vd, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::SOLUTION_SET && graph_[*it].has_object())
      return graph_[*it].template get_raw<SolutionSetEdgeProperty>()->solution_set();
  return 0;
}

namespace detail {

/// Asks the processor to fetch the adjacency list of `v` ahead of its walk:
/// the lists live apart from the vertices, and on large meshes waiting for
/// each one dominates the walk over the elements' nodes. Only a hint; graphs
/// without a reachable list skip it.
template <typename Graph>
inline void prefetch_adjacency(const Graph& graph, std::uint64_t v) {
  if constexpr (requires { graph.out_edge_list(v).data(); }) __builtin_prefetch(graph.out_edge_list(v).data());
}

template <typename Filter>
struct filters_nodes : std::false_type {};
template <typename G>
struct filters_nodes<orvo::EntityFilter<G, Node>> : std::true_type {};

}  // namespace detail

/// Writes a data scope into the selection set `selection`: "new" replaces
/// it by the listed vertices, "add" and "remove" select or deselect them,
/// "intersect" keeps only the selected vertices that are also listed; any
/// other operation changes nothing. The node filter selects the nodes of the
/// listed elements instead of the elements. Returns the number of vertices
/// (node filter: nodes) selected afterwards.
template <typename Graph, typename Filter>
std::uint32_t update_scope_selection(Graph& graph_, const Filter& filter, const std::string& op,
                                     const std::vector<std::uint64_t>& elements,
                                     const std::string& selection) {
  using W = std::remove_cvref_t<decltype(graph_[0])>;
  const unsigned n = static_cast<unsigned>(orvo::graph::selection_set_enum<W>(selection));
  constexpr unsigned selected = 1, not_selected = 2, mark = 3;
  constexpr bool nodes = detail::filters_nodes<Filter>::value;
  const std::size_t count = num_vertices(graph_);

  // Calls `f` with each vertex the list stands for.
  auto listed = [&](auto&& f) {
    constexpr std::size_t ahead = 16;  // elements whose lists are fetched ahead
    for (std::size_t i = 0; i < elements.size(); ++i) {
      const std::uint64_t el = elements[i];
      if constexpr (nodes) {
        if (i + ahead < elements.size()) detail::prefetch_adjacency(graph_, elements[i + ahead]);
        for (auto [it, end] = adjacent_vertices(el, graph_); it != end; ++it)
          if (filter(*it)) f(*it);
      } else {
        if (filter(el)) f(el);
      }
    }
  };
  // Moves every vertex (node filter: every node) in state `from` to `to`.
  auto move_all = [&](unsigned from, unsigned to) {
    if constexpr (nodes) {
      for (std::size_t v = 0; v < count; ++v)
        if (filter(v) && graph_[v].selection_state(n) == from) graph_[v].selection_state(n, to);
    } else {
      orvo::graph::move_selection_state(graph_, n, from, n, to);
    }
  };

  if (op == "new") {
    if constexpr (nodes) {
      for (std::size_t v = 0; v < count; ++v)
        if (filter(v)) graph_[v].selection_state(n, not_selected);
    } else {
      orvo::graph::set_selection_of_all(graph_, n, not_selected);
    }
    // Everything else is now unselected: counting the listed vertices as
    // they turn selected saves a pass over the whole graph.
    std::uint32_t result = 0;
    listed([&](std::uint64_t v) {
      if (graph_[v].selection_state(n) == selected) return;
      graph_[v].selection_state(n, selected);
      ++result;
    });
    return result;
  } else if (op == "add") {
    listed([&](std::uint64_t v) { graph_[v].selection_state(n, selected); });
  } else if (op == "remove") {
    listed([&](std::uint64_t v) { graph_[v].selection_state(n, not_selected); });
  } else if (op == "intersect") {
    move_all(selected, mark);
    listed([&](std::uint64_t v) {
      if (graph_[v].selection_state(n) == mark) graph_[v].selection_state(n, selected);
    });
    move_all(mark, not_selected);
  }

  std::uint32_t result = 0;
  for (std::size_t v = 0; v < count; ++v)
    if ((!nodes || filter(v)) && graph_[v].selection_state(n) == selected) ++result;
  return result;
}

/// (smallest, largest) ply thickness over the element-ply links of the
/// listed elements; (largest finite double, 0.0) without any link.
template <typename Graph>
std::pair<double, double> ply_thickness_range(const Graph& graph_, const std::vector<std::uint64_t>& elements,
                                              double core_factor) {
  std::pair<double, double> range(DBL_MAX, 0.0);
  for (const std::uint64_t el : elements)
    for (auto [it, end] = out_edges(el, graph_); it != end; ++it) {
      if (graph_[*it].type() != edge_base::ELEMENT_ANALYSIS_PLY) continue;
      const double t = thickness::ap_thickness(graph_, *it, core_factor);
      range.first = std::min(range.first, t);
      range.second = std::max(range.second, t);
    }
  return range;
}

}  // namespace tamrel::csm::plot_data

namespace tamrel::csm::contour_data {

/// The id of the first neighbour that is a solution or an envelope
/// solution; "" without one. Here rather than beside the contour update,
/// so that the bindings need not compile the update's mesh queries.
template <typename Graph>
std::string parent_id(const Graph& graph_, std::uint64_t data_vd_) {
  ORVO_ASSERT_TEXT(graph_[data_vd_].template is<ContourData>(), "graph_[data_vd_].template is<ContourData>()",
                   "Vertex provided for parent_id is not of type ContourData");
  for (auto [it, end] = adjacent_vertices(data_vd_, graph_); it != end; ++it) {
    if (graph_[*it].type() == entity_base::SOLUTION) return graph_[*it].template get_raw<Solution>()->id();
    if (graph_[*it].type() == entity_base::ENVELOPE_SOLUTION)
      return graph_[*it].template get_raw<EnvelopeSolution>()->id();
  }
  return "";
}

}  // namespace tamrel::csm::contour_data

namespace tamrel::csm::plot_data_interface {

/// Brings one plot up to date by the update of its kind; defined in
/// plot_data_interface_impl.hpp and instantiated once for the model graph.
template <typename Graph>
void update(Graph& graph_, std::uint64_t plot_vd_);

}  // namespace tamrel::csm::plot_data_interface
