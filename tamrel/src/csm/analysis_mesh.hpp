#pragma once
/// The reference surface an analysis mesh belongs to.

#include <cstdint>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/entity_base.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::analysis_mesh {

/// The mesh's one reference-surface neighbour; none or several raise the runtime error.
template <typename Graph>
std::uint64_t get_reference_surface(const Graph& graph_, std::uint64_t mesh_vd_) {
  std::uint64_t surface = null_vertex;
  unsigned count = 0;
  for (auto [it, end] = adjacent_vertices(mesh_vd_, graph_); it != end; ++it)
    if (graph_[*it].type() == entity_base::REFERENCE_SURFACE) {
      surface = *it;
      ++count;
    }
  if (count > 1)
    ORVO_RUNTIME_ERROR("reference_surface: Analysis mesh is linked to more than one reference surface");
  if (count == 0)
    ORVO_RUNTIME_ERROR("reference_surface: Analysis mesh is not linked to a reference surface");
  return surface;
}

}  // namespace tamrel::csm::analysis_mesh
