#pragma once
/// The chain from an analysis ply up through its production ply to its
/// modeling ply, and the global ply number that orders plies.

#include <cstdint>
#include <string>
#include <utility>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/entity_base.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::sequence_entity {

/// (target of the analysis ply's first out-edge of type 40, true), or (0, false).
/// Another vertex type raises the runtime error.
template <typename Graph>
std::pair<std::uint64_t, bool> get_production_ply_from_analysis_ply(const Graph& graph,
                                                                    std::uint64_t ap) {
  if (graph[ap].type() != entity_base::ANALYSIS_PLY)
    ORVO_RUNTIME_ERROR("Vertex provided is not a analysis_ply!");
  for (auto [it, end] = out_edges(ap, graph); it != end; ++it)
    if (graph[*it].type() == edge_base::PRODUCTION_PLY_ANALYSIS_PLY) return {target(*it, graph), true};
  return {0, false};
}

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

/// An analysis ply's modeling ply through its production ply ((0, false)
/// without a production ply); an interface layer is its own sequence entity.
template <typename Graph>
std::pair<std::uint64_t, bool> get_modeling_ply_from_analysis_ply(const Graph& graph,
                                                                  std::uint64_t ap) {
  const auto type = graph[ap].type();
  if (type == entity_base::INTERFACE_LAYER) return {ap, true};
  if (type != entity_base::ANALYSIS_PLY)
    ORVO_RUNTIME_ERROR("get_modeling_ply_from_analysis_ply: Unknown ply type.");
  for (auto [it, end] = out_edges(ap, graph); it != end; ++it)
    if (graph[*it].type() == edge_base::PRODUCTION_PLY_ANALYSIS_PLY)
      return get_modeling_ply_from_production_ply(graph, target(*it, graph));
  return {0, false};
}

/// The sort key of plies: an analysis ply's number; an interface layer's
/// ply number times 10^12, which ranks it just below the plies of that number.
template <typename Graph>
std::uint64_t ap_ply_nr(const Graph& graph, std::uint64_t vd) {
  const auto& wrapper = graph[vd];
  if (wrapper.type() == entity_base::ANALYSIS_PLY)
    return wrapper.template get_raw<AnalysisPly>()->ap_ply_nr();
  if (wrapper.type() == entity_base::INTERFACE_LAYER)
    return std::uint64_t(wrapper.template get_raw<InterfaceLayer>()->ply_nr()) * 1000000000000ull;
  ORVO_RUNTIME_ERROR("Modeling ply number for entity at hand is not available!");
}

/// The id of a modeling, production or analysis ply or interface layer.
template <typename Graph>
std::string id(const Graph& graph, std::uint64_t vd) {
  const auto& wrapper = graph[vd];
  switch (wrapper.type()) {
    case entity_base::MODELING_PLY:
    case entity_base::INTERFACE_LAYER:
      return wrapper.template get_raw<SequenceEntity>()->id();
    case entity_base::PRODUCTION_PLY:
      return wrapper.template get_raw<ProductionPly>()->id();
    case entity_base::ANALYSIS_PLY:
      return wrapper.template get_raw<AnalysisPly>()->id();
    default:
      ORVO_RUNTIME_ERROR("id: Unknown type!");
  }
}

/// The sequence entity a ply belongs to: a modeling ply or interface layer
/// itself, the modeling ply of a production or analysis ply.
template <typename Graph>
std::uint64_t get_sequence_entity(const Graph& graph, std::uint64_t ply) {
  switch (graph[ply].type()) {
    case entity_base::MODELING_PLY:
    case entity_base::INTERFACE_LAYER:
      return ply;
    case entity_base::PRODUCTION_PLY: {
      const auto [mp, found] = get_modeling_ply_from_production_ply(graph, ply);
      if (!found) ORVO_RUNTIME_ERROR("get_sequence_entity: Sequence entity from production ply not found!");
      return mp;
    }
    case entity_base::ANALYSIS_PLY: {
      const auto [mp, found] = get_modeling_ply_from_analysis_ply(graph, ply);
      if (!found) ORVO_RUNTIME_ERROR("get_sequence_entity: Sequence entity from analysis ply not found!");
      return mp;
    }
    default:
      ORVO_RUNTIME_ERROR("get_sequence_entity: Unknown type!");
  }
}

}  // namespace tamrel::csm::sequence_entity
