#pragma once
/// The links of a sampling point that scripts edit: its rosette (edge 160)
/// and the solution set it reads (edge 106).

#include <cstdint>
#include <utility>

#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/edge_properties.hpp"
#include "tamrel/csm/rosette.hpp"
#include "tamrel/csm/sensor.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/sampling_point.hpp"

namespace tamrel::csm::sampling_point {

namespace detail {
/// Marks the point out of date and changed.
template <typename Graph>
void mark_out_of_date(Graph& graph_, std::uint64_t sp_vd_) {
  auto* point = graph_[sp_vd_].template get_raw<SamplingPoint>();
  point->sampling_point_uptodate(false);
  point->status_changed(true);
}
}  // namespace detail

/// (the rosette over the point's first edge of type 160 that leads to one,
/// true), or (null vertex, false).
template <typename Graph>
std::pair<std::uint64_t, bool> get_rosette(const Graph& graph_, std::uint64_t sp_vd_) {
  detail::check_sampling_point(graph_, sp_vd_, "get_rosette");
  for (auto [it, end] = out_edges(sp_vd_, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::SAMPLING_POINT_ROSETTE &&
        graph_[target(*it, graph_)].template is<Rosette>())
      return {target(*it, graph_), true};
  return {null_vertex, false};
}

/// Links the point to `rosette_vd_` (edge 160), keeping at most one such
/// edge at the point; returns the edge, whose wrapper flag is set. Marks
/// the point out of date, the reference direction being the rosette's.
template <typename Graph>
typename boost::graph_traits<Graph>::edge_descriptor set_rosette(Graph& graph_, std::uint64_t sp_vd_,
                                                                 std::uint64_t rosette_vd_) {
  detail::check_sampling_point(graph_, sp_vd_, "set_rosette");
  ORVO_ASSERT_TEXT(graph_[rosette_vd_].template is<Rosette>(), "graph_[rosette_vd_].template is<Rosette>()",
                   "Vertex provided is not a rosette!");
  detail::mark_out_of_date(graph_, sp_vd_);
  const auto e = orvo::graph::add_edge(graph_, sp_vd_, rosette_vd_, edge_base::SAMPLING_POINT_ROSETTE, true, true);
  graph_[e].defining = true;
  return e;
}

/// Removes every edge of type 160 to a rosette; marks the point out of date.
template <typename Graph>
void remove_rosette(Graph& graph_, std::uint64_t sp_vd_) {
  detail::check_sampling_point(graph_, sp_vd_, "remove_rosette");
  for (;;) {
    bool removed = false;
    for (auto [it, end] = out_edges(sp_vd_, graph_); it != end; ++it)
      if (graph_[*it].type() == edge_base::SAMPLING_POINT_ROSETTE &&
          graph_[target(*it, graph_)].template is<Rosette>()) {
        boost::remove_edge(*it, graph_);
        removed = true;
        break;
      }
    if (!removed) break;
  }
  detail::mark_out_of_date(graph_, sp_vd_);
}

/// Unlinks the point from every solution it is adjacent to, whatever the
/// edge type; marks the point out of date.
template <typename Graph>
void remove_solution_set(Graph& graph_, std::uint64_t sp_vd_) {
  detail::check_sampling_point(graph_, sp_vd_, "remove_solution_set");
  for (;;) {
    std::uint64_t solution = null_vertex;
    for (auto [it, end] = adjacent_vertices(sp_vd_, graph_); it != end; ++it)
      if (graph_[*it].type() == entity_base::SOLUTION) {
        solution = *it;
        break;
      }
    if (solution == null_vertex) break;
    boost::remove_edge(sp_vd_, solution, graph_);
  }
  detail::mark_out_of_date(graph_, sp_vd_);
}

/// Links the point to the solution `sol_vd_` reading its set `solution_set`
/// (edge 106 with `SolutionSetEdgeProperty`), replacing any solution link;
/// returns the edge, whose wrapper flag is set. The solution is checked
/// before the old link goes, so a call that fails keeps it.
template <typename Graph>
typename boost::graph_traits<Graph>::edge_descriptor set_solution_set(Graph& graph_, std::uint64_t sp_vd_,
                                                                      std::uint64_t sol_vd_, int solution_set) {
  detail::check_sampling_point(graph_, sp_vd_, "set_solution_set");
  ORVO_ASSERT_TEXT(graph_[sol_vd_].type() == entity_base::SOLUTION, "graph_[sol_vd_].template is<Solution>()",
                   "SamplingPoint set_solution: Vertex provided is not a Solution!");
  remove_solution_set(graph_, sp_vd_);
  const auto e = orvo::graph::add_edge(graph_, sp_vd_, sol_vd_, new SolutionSetEdgeProperty(), true, false);
  graph_[e].defining = true;
  graph_[e].template get_raw<SolutionSetEdgeProperty>()->solution_set(solution_set);
  return e;
}

/// (solution, set number) over the point's first edge of type 106 to a
/// solution, or (null vertex, -1).
template <typename Graph>
std::pair<std::uint64_t, int> get_solution_set(const Graph& graph_, std::uint64_t sp_vd_) {
  detail::check_sampling_point(graph_, sp_vd_, "get_solution_set");
  for (auto [it, end] = out_edges(sp_vd_, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::SOLUTION_SET && graph_[*it].has_object() &&
        graph_[target(*it, graph_)].type() == entity_base::SOLUTION)
      return {target(*it, graph_), graph_[*it].template get_raw<SolutionSetEdgeProperty>()->solution_set()};
  return {null_vertex, -1};
}

}  // namespace tamrel::csm::sampling_point
