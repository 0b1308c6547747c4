#pragma once
/// The draping of a set or production ply, and its flat wrap written as a
/// DXF drawing or as outlines to STEP or IGES.

#include <boost/algorithm/string/case_conv.hpp>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "orvo/log/logger.hpp"
#include "orvo_occ/geometry_export.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/draping.hpp"
#include "tamrel/csm/oriented_selection_set.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/io/flatwrap_dxf.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/ply_materials.hpp"

namespace tamrel::csm {

namespace graph {

/// (draping, true) of an oriented selection set (edge 23) or a production
/// ply (edge 42), or (null vertex, false) without one.
template <typename Graph>
std::pair<std::uint64_t, bool> get_draping_attached_to_entity(const Graph& graph_, std::uint64_t vd_) {
  const auto type = graph_[vd_].type();
  if (type == entity_base::ORIENTED_SELECTION_SET) return oriented_selection_set::get_draping(graph_, vd_);
  if (type != entity_base::PRODUCTION_PLY)
    ORVO_RUNTIME_ERROR("Vertex provided is not an Oriented Selection Set or Production Ply");
  std::pair<std::uint64_t, bool> found{null_vertex, false};
  unsigned count = 0;
  for (auto [it, end] = out_edges(vd_, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::PRODUCTION_PLY_DRAPING) {
      found = {target(*it, graph_), true};
      ++count;
    }
  ORVO_ASSERT_TEXT(count <= 1, "count <=1", "More than one draping is linked to Entity!");
  return found;
}

}  // namespace graph

namespace draping {

/// The flat wrap of the object's draping as a DXF file.
template <typename Graph>
void write_flatwrap_dxf(const Graph& graph_, std::uint64_t vd_, const std::string& path, const std::string& text) {
  const auto [draping_vd, found] = graph::get_draping_attached_to_entity(graph_, vd_);
  if (!found) ORVO_RUNTIME_ERROR("The object provided has no draping assigned.");
  const auto* d = graph_[draping_vd].template get_raw<Draping>();
  tamrel::io::write_flatwrap_dxf(d->flatwrap_nodes(), d->flatwrap_elements(), path, text);
}

/// The flat wraps of production plies and oriented selection sets as closed
/// outlines, one per object with a draping, named by the object's id, to
/// the STEP or IGES file the path's extension names. Objects without a
/// draping, or whose flat wrap has no node, contribute nothing.
template <typename Graph>
bool export_flat_wraps(const std::string& path, const Graph& graph_, const std::vector<std::uint64_t>& objects,
                       int setting) {
  ORVO_LOG(info) << "- BEGIN export_flat_wraps to " << path;
  std::vector<std::string> names;
  orvo_occ::LoopMap loops;
  for (const std::uint64_t obj_vd : objects) {
    const bool ply = graph_[obj_vd].template is<csm::ProductionPly>();
    ORVO_ASSERT_TEXT(ply || graph_[obj_vd].template is<csm::OrientedSelectionSet>(),
                     "graph_[obj_vd].template is<csm::ProductionPly>() || graph_[obj_vd].template "
                     "is<csm::OrientedSelectionSet>()",
                     "export_flat_wraps: Vertex is not a ProductionPly or OrientedSelectionSet.");
    const auto [draping_vd, found] = graph::get_draping_attached_to_entity(graph_, obj_vd);
    if (!found) continue;
    const std::string id = ply ? graph_[obj_vd].template get_raw<ProductionPly>()->id()
                               : graph_[obj_vd].template get_raw<OrientedSelectionSet>()->id();
    const auto& nodes = graph_[draping_vd].template get_raw<Draping>()->flatwrap_nodes();
    // Without a node there is no segment to close the outline with.
    if (nodes.empty()) {
      ORVO_LOG(warning) << "export_flat_wraps: flat wrap of " << id << " is empty.";
      continue;
    }
    orvo_occ::ExportPoints points;
    for (const auto& [label, x] : nodes) points.emplace_back(x[0], x[1], 0.0);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> segments;
    const std::uint64_t m = points.size();
    for (std::uint64_t k = 0; k + 1 < m; ++k) segments.emplace_back(k, k + 1);
    segments.emplace_back(m - 1, 0);
    names.push_back(id);
    loops[id] = {std::move(points), {std::move(segments)}};
  }
  // A model without units (type 0) has no length name worth passing on.
  std::string unit = "MM";
  const auto& units = orvo::graph::graph_property_traits<Graph>::get(graph_).unit_system;
  if (units && units->type() != UNIT_SYSTEM_NONE) unit = boost::algorithm::to_upper_copy(units->length_name());
  orvo_occ::export_geometries(path, names, {}, loops, {}, {}, {}, unit, setting);
  ORVO_LOG(info) << "- END export_flat_wraps";
  return true;
}

}  // namespace draping

}  // namespace tamrel::csm
