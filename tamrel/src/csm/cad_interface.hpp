#pragma once
/// Geometric queries on CAD and virtual geometries that the ply derivation
/// asks for.

#include <cstdint>
#include <string>
#include <vector>

#include "orvo/linalg/straight3d.hpp"
#include "orvo/linalg/vector.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/cad.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::cad_interface {

/// One thickness of the geometry per line, measured along the line.
template <typename Graph>
std::vector<double> thickness_sampling(const Graph& graph_, std::uint64_t vd,
                                       const std::vector<orvo::straight3D>& lines, const bool& full) {
  const auto type = graph_[vd].type();
  if (type == entity_base::CAD_GEOMETRY)
    return graph_[vd].template get_raw<CADGeometry>()->thickness_sampling(lines, full);
  if (type == entity_base::VIRTUAL_GEOMETRY)
    return graph_[vd].template get_raw<VirtualGeometry>()->thickness_sampling(lines, full);
  ORVO_RUNTIME_ERROR("cad_interface::thickness_sampling - wrong type of vertex (" +
                     std::to_string(static_cast<int>(type)) + ").");
}

/// Per line the points where it meets the geometry, ascending along it.
template <typename Graph>
std::vector<std::vector<orvo::linalg::Vector3>> intersect(const Graph& graph_, std::uint64_t vd,
                                                          const std::vector<orvo::straight3D>& lines) {
  const auto type = graph_[vd].type();
  if (type == entity_base::CAD_GEOMETRY) return graph_[vd].template get_raw<CADGeometry>()->intersect(lines);
  if (type == entity_base::VIRTUAL_GEOMETRY) return graph_[vd].template get_raw<VirtualGeometry>()->intersect(lines);
  ORVO_RUNTIME_ERROR("cad_interface::intersect - wrong type of vertex (" + std::to_string(static_cast<int>(type)) +
                     ").");
}

/// Per point the nearest point of the geometry's faces, with the outward normal there.
template <typename Graph>
std::vector<orvo_occ::NearestPoint> nearest(const Graph& graph_, std::uint64_t vd,
                                            const std::vector<orvo::linalg::Vector3>& points) {
  const auto type = graph_[vd].type();
  if (type == entity_base::CAD_GEOMETRY) return graph_[vd].template get_raw<CADGeometry>()->nearest(points);
  if (type == entity_base::VIRTUAL_GEOMETRY) return graph_[vd].template get_raw<VirtualGeometry>()->nearest(points);
  ORVO_RUNTIME_ERROR("cad_interface::nearest - wrong type of vertex (" + std::to_string(static_cast<int>(type)) +
                     ").");
}

}  // namespace tamrel::csm::cad_interface
