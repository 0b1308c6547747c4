#pragma once
/// The edge set of a rosette.

#include <cstdint>
#include <utility>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/entity_base.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::rosette {

/// (target of the rosette's type-90 edge, true); (null vertex, false) without
/// one; more than one raises the runtime error.
template <typename Graph>
std::pair<std::uint64_t, bool> get_edge_set(const Graph& graph_, std::uint64_t rosette_vd_) {
  std::pair<std::uint64_t, bool> found{null_vertex, false};
  unsigned count = 0;
  for (auto [it, end] = out_edges(rosette_vd_, graph_); it != end; ++it) {
    if (graph_[*it].type() != edge_base::ROSETTE_EDGE_SET) continue;
    ++count;
    found = {target(*it, graph_), true};
  }
  if (count > 1) ORVO_RUNTIME_ERROR("More then one edge-set assiciated with rosette!");
  return found;
}

}  // namespace tamrel::csm::rosette
