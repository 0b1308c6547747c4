#pragma once
/// The link from a production ply up to its modeling ply.

#include <cstdint>
#include <utility>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/entity_base.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::sequence_entity {

/// (target of the production ply's first out-edge of type 31, true), or
/// (null vertex, false). Another vertex type raises the runtime error.
template <typename Graph>
std::pair<std::uint64_t, bool> get_modeling_ply_from_production_ply(const Graph& graph,
                                                                    std::uint64_t pp) {
  if (graph[pp].type() != entity_base::PRODUCTION_PLY)
    ORVO_RUNTIME_ERROR("Vertex provided is not a production_ply!");
  for (auto [it, end] = out_edges(pp, graph); it != end; ++it)
    if (graph[*it].type() == edge_base::MODELING_PLY_PRODUCTION_PLY) return {target(*it, graph), true};
  return {null_vertex, false};
}

}  // namespace tamrel::csm::sequence_entity
