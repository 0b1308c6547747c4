#pragma once
/// The solutions an envelope solution combines.

#include <cstdint>
#include <utility>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/edge_properties.hpp"
#include "tamrel/csm/solution.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::envelope_solution {

/// (solution, solution set) of every type-106 edge to a solution, in order.
template <typename Graph>
std::vector<std::pair<std::uint64_t, int>> get_solution_sets(const Graph& graph_,
                                                             const std::uint64_t& env_sol_vd_) {
  ORVO_ASSERT(graph_[env_sol_vd_].template is<EnvelopeSolution>(),
              "get_solution_sets: Provided VD is not of type EnvelopeSolution.");
  std::vector<std::pair<std::uint64_t, int>> sets;
  for (auto [it, end] = out_edges(env_sol_vd_, graph_); it != end; ++it) {
    if (graph_[*it].type() != edge_base::SOLUTION_SET) continue;
    const auto solution = target(*it, graph_);
    if (graph_[solution].type() != entity_base::SOLUTION) continue;
    const int set = graph_[*it].has_object()
                        ? graph_[*it].template get_raw<SolutionSetEdgeProperty>()->solution_set()
                        : 0;
    sets.emplace_back(solution, set);
  }
  return sets;
}

/// Marks the envelope solution `vd` up to date; it computes nothing of its
/// own. Another vertex raises `orvo::runtime_error`.
template <typename Graph>
void update(Graph& graph_, const std::uint64_t& vd) {
  if (graph_[vd].type() != entity_base::ENVELOPE_SOLUTION)
    ORVO_RUNTIME_ERROR("Vertex provided is not a Envelope Solution!");
  const boost::shared_ptr<EnvelopeSolution> envelope = graph_[vd].template get<EnvelopeSolution>();
  if (!envelope->envelope_solution_uptodate()) envelope->envelope_solution_uptodate(true);
}

}  // namespace tamrel::csm::envelope_solution
