#pragma once
/// The draping of a set or production ply, and its flat wrap written as a
/// DXF drawing.

#include <cstdint>
#include <string>
#include <utility>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/draping.hpp"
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

}  // namespace draping

}  // namespace tamrel::csm
