#pragma once
/// The CAD geometry behind a virtual geometry: the geometry its CAD
/// references point into. A reference names its geometry by the first
/// element of its "/"-separated path; the CAD tree walk replaces this.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/cad.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::virtual_geometry {

/// (found, CAD geometry vertex). With `raise`, references into several
/// geometries or into none raise the runtime error; without it the first
/// geometry found is taken, and none gives (false, null vertex).
template <typename Graph>
std::pair<bool, std::uint64_t> cad_geometry_vd(const Graph& graph_, std::uint64_t vcg_vd_, bool raise) {
  ORVO_ASSERT_TEXT(graph_[vcg_vd_].template is<VirtualGeometry>(), "graph_[vcg_vd_].template is<VirtualGeometry>()",
                   "cad_geometry_vd: Vertex provided is not a VirtualGeometry.");
  std::vector<std::uint64_t> geometries;
  std::vector<std::string> paths;
  for (auto [it, end] = out_edges(vcg_vd_, graph_); it != end; ++it) {
    if (graph_[*it].type() != edge_base::VIRTUAL_GEOMETRY_CAD_REFERENCE) continue;
    const std::uint64_t ref = target(*it, graph_);
    if (graph_[ref].type() != entity_base::CAD_REFERENCE) continue;
    const std::string path = graph_[ref].template get_raw<CADReference>()->path();
    paths.push_back(path);
    const std::size_t first = !path.empty() && path[0] == '/' ? 1 : 0;
    const std::size_t slash = path.find('/', first);
    const std::string name = path.substr(first, slash == std::string::npos ? std::string::npos : slash - first);
    const std::size_t n = num_vertices(graph_);
    for (std::size_t vd = 0; vd < n; ++vd) {
      if (graph_[vd].type() != entity_base::CAD_GEOMETRY) continue;
      if (graph_[vd].template get_raw<CADGeometry>()->name() != name) continue;
      bool known = false;
      for (const auto g : geometries) known = known || g == vd;
      if (!known) geometries.push_back(vd);
      break;
    }
  }
  const std::string id = graph_[vcg_vd_].template get_raw<VirtualGeometry>()->id();
  if (raise && geometries.size() > 1) {
    std::string message = "Virtual Geometry " + id + " is linked to shapes of different CAD Geometries.\n CAD Reference:\n";
    for (const auto& p : paths) message += p + "\n";
    ORVO_RUNTIME_ERROR(message);
  }
  if (geometries.empty()) {
    if (raise)
      ORVO_RUNTIME_ERROR("virtual_geometry::cad_geometry_vd - VirtualGeometry " + id +
                         " is not linked to a CAD Geometry.");
    return {false, null_vertex};
  }
  return {true, geometries.front()};
}

/// Marks the virtual geometry up to date. Its triangles stay those it was
/// built with: recombining them from the CAD shapes belongs to the CAD
/// kernel, which this update does not drive yet.
template <typename Graph>
void update(Graph& graph_, std::uint64_t vcg_vd_) {
  ORVO_ASSERT_TEXT(graph_[vcg_vd_].template is<VirtualGeometry>(), "graph_[vcg_vd_].template is<VirtualGeometry>()",
                   "update: vertex provided is not a VirtualGeometry.");
  auto* geometry = graph_[vcg_vd_].template get_raw<VirtualGeometry>();
  ORVO_LOG(trace) << "virtual_geometry::update " << geometry->id();
  geometry->virtual_geometry_uptodate(true);
}

}  // namespace tamrel::csm::virtual_geometry
