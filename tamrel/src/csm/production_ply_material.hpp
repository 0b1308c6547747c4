#pragma once
/// The name a production ply's material goes by in the laminate layup.

#include <cstdint>
#include <string>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/ply_material.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/ply_materials.hpp"

namespace tamrel::csm::production_ply {

/// The name of the production ply's fabric or stackup.
template <typename Graph>
std::string ply_material(const Graph& graph_, std::uint64_t pp_vd_) {
  const auto pp_mat = get_production_ply_material(graph_, pp_vd_);
  ORVO_ASSERT_TEXT(pp_mat.second, "pp_mat.second", "production_ply_material: Production ply material not found.");
  switch (graph_[pp_mat.first].type()) {
    case entity_base::FABRIC:
      return graph_[pp_mat.first].template get_raw<Fabric>()->name();
    case entity_base::STACKUP:
      return graph_[pp_mat.first].template get_raw<Stackup>()->name();
    default:
      ORVO_RUNTIME_ERROR("production_ply_material: Unkown material type.");
  }
}

}  // namespace tamrel::csm::production_ply
