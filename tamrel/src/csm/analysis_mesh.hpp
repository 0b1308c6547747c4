#pragma once
/// The reference surface an analysis mesh belongs to, and the update of a
/// linked analysis mesh.

#include <cstdint>
#include <string>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/entity_base.hpp"
#include "tamrel/csm/reference_surface.hpp"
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

/// Checks that a stale analysis mesh can follow its reference surface and
/// marks it up to date. The model update leaves analysis meshes as they were
/// loaded; this is the operation for whoever recomputes one.
template <typename Graph>
void update(Graph& graph_, std::uint64_t am_vd_) {
  if (graph_[am_vd_].type() != entity_base::ANALYSIS_MESH)
    ORVO_RUNTIME_ERROR("update: Vertex provided is not an analysis mesh!");
  auto* mesh = graph_[am_vd_].template get_raw<AnalysisMesh>();
  if (mesh->analysis_mesh_uptodate()) return;
  ORVO_ASSERT_TEXT(mesh->is_linked(), "graph_[am_vd_].get<AnalysisMesh>()->is_linked()",
                   "Update analysis mesh " + mesh->id() + ": Analysis mesh has to be linked");
  get_reference_surface(graph_, am_vd_);
  if (mesh->kind() != AnalysisMesh::SHELL && mesh->kind() != AnalysisMesh::SOLID)
    ORVO_RUNTIME_ERROR("update analysis mesh " + mesh->id() + ": AnalysisMesh of type MAP_LAYUP is not implemented.");
  mesh->analysis_mesh_uptodate(true);
  mesh->status_changed(true);
}

}  // namespace tamrel::csm::analysis_mesh
