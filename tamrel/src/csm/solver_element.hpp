#pragma once
/// Solver elements: the homogeneous solids that stand in for a layered
/// solid (a polyhedron) in the solver, linked to it by edges of type 120.

#include <cstdint>
#include <utility>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::solver_element {

/// Targets of the element's type-120 out-edges, in order.
template <typename Graph>
std::vector<std::uint64_t> get_solver_elements(const Graph& graph_, std::uint64_t elem_vd_) {
  ORVO_ASSERT(graph_[elem_vd_].template is<LayeredNumIntElement>(),
              "get_solver_elements: element provided is not a layered num int element.");
  std::vector<std::uint64_t> out;
  for (auto [it, end] = out_edges(elem_vd_, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::SOLVER_ELEMENT) out.push_back(target(*it, graph_));
  return out;
}

/// (target of the first type-120 out-edge, true), or (null vertex, false).
template <typename Graph>
std::pair<std::uint64_t, bool> get_parent_element(const Graph& graph_, std::uint64_t elem_vd_) {
  for (auto [it, end] = out_edges(elem_vd_, graph_); it != end; ++it) {
    if (graph_[*it].type() != edge_base::SOLVER_ELEMENT) continue;
    const std::uint64_t parent_elem = target(*it, graph_);
    ORVO_ASSERT(elem_vd_ != parent_elem,
                "get_solver_elements: solver element is equal to layered element.");
    return {parent_elem, true};
  }
  return {null_vertex, false};
}

}  // namespace tamrel::csm::solver_element

namespace tamrel::csm::detail {

/// The layered element a vertex reports for: itself when it is layered, or
/// the parent its solver element stands in for; `found` false without one.
template <typename Graph>
std::pair<std::uint64_t, bool> layered_element_of(const Graph& graph, std::uint64_t v) {
  if (graph[v].template is<LayeredElement>()) return {v, true};
  return solver_element::get_parent_element(graph, v);
}

}  // namespace tamrel::csm::detail
