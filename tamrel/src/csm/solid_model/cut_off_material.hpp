#pragma once
/// The cut-off material of a fabric or stack-up, as its handling option
/// chooses it: its own material (computed), the solid model's (global) or
/// the one linked to it (custom).

#include <cstdint>
#include <utility>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/ply_material.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/ply_sequence_material.hpp"

namespace tamrel::csm {

namespace ply_sequence_material {

/// The cut-off handling of a fabric or stack-up; another vertex raises the runtime error.
template <typename Graph>
std::uint64_t get_cut_off_material_handling(const Graph& graph_, const std::uint64_t vd) {
  const auto type = graph_[vd].type();
  if (type == entity_base::FABRIC)
    return graph_[vd].template get_raw<Fabric>()->cut_off_material_handling();
  if (type == entity_base::STACKUP)
    return graph_[vd].template get_raw<Stackup>()->cut_off_material_handling();
  ORVO_RUNTIME_ERROR("get_cut_off_material_handling: Vertex must be a Fabric or Stackup");
}

}  // namespace ply_sequence_material

namespace solid_model {

namespace detail {

template <typename Graph>
std::pair<bool, std::uint64_t> first_target(const Graph& graph, std::uint64_t vd, edge_base::id_type type) {
  for (auto [it, end] = out_edges(vd, graph); it != end; ++it)
    if (graph[*it].type() == type) return {true, target(*it, graph)};
  return {false, null_vertex};
}

}  // namespace detail

/// (found, material): custom takes the type-17 link, computed the fabric's own material.
template <typename Graph>
std::pair<bool, std::uint64_t> cut_off_material_of_fabric(const Graph& graph_, std::uint64_t fabric_vd) {
  switch (graph_[fabric_vd].template get_raw<Fabric>()->cut_off_material_handling()) {
    case cut_off_material::CUSTOM:
      return detail::first_target(graph_, fabric_vd, edge_base::FABRIC_CUT_OFF_MATERIAL);
    case cut_off_material::COMPUTED:
      return detail::first_target(graph_, fabric_vd, edge_base::FABRIC_MATERIAL);
    default:
      return {false, null_vertex};
  }
}

/// (found, material): custom takes the type-19 link, computed the material
/// of the stack-up's first fabric in stacking order.
template <typename Graph>
std::pair<bool, std::uint64_t> cut_off_material_of_stackup(const Graph& graph_, std::uint64_t stackup_vd) {
  switch (graph_[stackup_vd].template get_raw<Stackup>()->cut_off_material_handling()) {
    case cut_off_material::CUSTOM:
      return detail::first_target(graph_, stackup_vd, edge_base::STACKUP_CUT_OFF_MATERIAL);
    case cut_off_material::COMPUTED: {
      const auto fabrics = ply_sequence_material::ap_materials(graph_, stackup_vd, true, 0.0);
      if (fabrics.empty()) return {false, null_vertex};
      return detail::first_target(graph_, fabrics.front().first, edge_base::FABRIC_MATERIAL);
    }
    default:
      return {false, null_vertex};
  }
}

/// The cut-off material of a fabric or stack-up, or the null vertex.
template <typename Graph>
std::uint64_t get_cut_off_material(const Graph& graph_, const std::uint64_t vd) {
  const auto type = graph_[vd].type();
  if (type == entity_base::FABRIC) return cut_off_material_of_fabric(graph_, vd).second;
  if (type == entity_base::STACKUP) return cut_off_material_of_stackup(graph_, vd).second;
  ORVO_RUNTIME_ERROR("get_cut_off_material_handling: Vertex must be a Fabric or Stackup");
}

}  // namespace solid_model

}  // namespace tamrel::csm
