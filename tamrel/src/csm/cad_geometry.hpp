#pragma once
/// The update of an imported CAD geometry.

#include <cstdint>
#include <string>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/cad.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::cad_geometry {

/// Checks the geometry and marks it up to date. The geometry's triangles
/// are kept as they were imported: re-reading and re-offsetting the shapes
/// belongs to the CAD kernel, which this update does not drive yet.
template <typename Graph>
void update(Graph& graph_, std::uint64_t vd) {
  if (graph_[vd].type() != entity_base::CAD_GEOMETRY)
    ORVO_RUNTIME_ERROR("cad_geometry::update - Vertex provided is not a CAD-geometry!");
  auto* geometry = graph_[vd].template get_raw<CADGeometry>();
  ORVO_ASSERT_TEXT(geometry->offset() >= 0., "sp_cad_geom->offset() >= 0.",
                   "CAD Geometry " + geometry->id() + " has a negative offset.");
  ORVO_LOG(trace) << "cad_geometry::update " << geometry->id();
  geometry->cad_geometry_uptodate(true);
}

}  // namespace tamrel::csm::cad_geometry
