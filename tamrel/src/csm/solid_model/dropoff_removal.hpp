#pragma once
/// Peeling drop-off elements off the surfaces where a solid model forbids
/// them, layer by layer until none is exposed there.

#include <algorithm>
#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/property_wrapper.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/layered_polyhedron.hpp"
#include "tamrel/src/csm/adjacent_elements.hpp"
#include "tamrel/src/csm/clear_vertices.hpp"
#include "tamrel/src/csm/element_faces.hpp"
#include "tamrel/src/csm/element_nodes.hpp"
#include "tamrel/src/csm/solid_model/solid_model_entities.hpp"
#include "tamrel/src/csm/solid_model/solid_model_queries.hpp"
#include "tamrel/src/csm/solver_element.hpp"

namespace tamrel::csm::solid_model {

/// True when no element other than `el_vd_` and its solver elements or
/// layered parent has every node of `corners` (a face's corner nodes).
template <typename Graph>
bool is_free_face(const Graph& graph_, std::uint64_t el_vd_, const std::vector<std::uint64_t>& corners) {
  if (corners.empty()) return true;
  for (auto [it, end] = adjacent_vertices(corners.front(), graph_); it != end; ++it) {
    const std::uint64_t x = *it;
    if (!graph_[x].template is<Element>() || x == el_vd_) continue;
    bool related = false;
    for (auto [e, e_end] = out_edges(el_vd_, graph_); e != e_end && !related; ++e)
      related = graph_[*e].type() == edge_base::SOLVER_ELEMENT && target(*e, graph_) == x;
    if (related) continue;
    std::size_t shared = 0;
    for (const std::uint64_t corner : corners) {
      bool adjacent = false;
      for (auto [a, a_end] = adjacent_vertices(x, graph_); a != a_end && !adjacent; ++a) adjacent = *a == corner;
      if (adjacent) ++shared;
    }
    if (shared == corners.size()) return false;
  }
  return true;
}

/// The faces of an element that no other element shares: (face index,
/// corner nodes of the face in ascending vertex order).
template <typename Graph>
std::vector<std::pair<std::uint32_t, std::vector<std::uint64_t>>> free_faces(const Graph& graph_,
                                                                           std::uint64_t el_vd_) {
  std::vector<std::uint64_t> corners;
  element::corner_nodes(graph_, el_vd_, corners);
  std::sort(corners.begin(), corners.end());
  std::vector<std::pair<std::uint32_t, std::vector<std::uint64_t>>> out;
  std::uint32_t index = 0;
  for (auto face : element::faces(graph_, el_vd_)) {
    std::sort(face.begin(), face.end());
    std::vector<std::uint64_t> face_corners;
    std::set_intersection(face.begin(), face.end(), corners.begin(), corners.end(),
                          std::back_inserter(face_corners));
    if (is_free_face(graph_, el_vd_, face_corners)) out.emplace_back(index, std::move(face_corners));
    ++index;
  }
  return out;
}

/// Deletes, pass by pass, the drop-off elements with a free bottom (top)
/// face over the shells where the solid model disables drop-offs on the
/// bottom (top), with their solver elements. Returns how many drop-off
/// elements were deleted. The "DropOffSet" itself is left as it is.
template <typename Graph>
std::uint64_t delete_dropoffs_on_surface(Graph& graph_, const std::uint64_t sm_vd_) {
  ORVO_ASSERT_TEXT(orvo::graph::vertex_is<SolidModel>(graph_, sm_vd_), "graph_[sm_vd_].template is<SolidModel>()",
                   "delete_dropoffs_on_surface: Vertex is not a solid model.");
  const auto* sm = graph_[sm_vd_].template get_raw<SolidModel>();

  boost::unordered_set<std::uint64_t> bottom, top;
  for (auto [it, end] = out_edges(sm_vd_, graph_); it != end; ++it) {
    const int type = static_cast<int>(graph_[*it].type());
    if (type != edge_base::SOLID_MODEL_DROP_OFF_DELETION && type != edge_base::SOLID_MODEL_DROP_OFF_DELETION_TOP) continue;
    auto& shells = type == edge_base::SOLID_MODEL_DROP_OFF_DELETION ? bottom : top;
    const std::uint64_t set = target(*it, graph_);
    // Several sets add up: the iterator forms, which do not clear.
    if (graph_[set].type() == entity_base::ORIENTED_SELECTION_SET)
      graph::adjacent_layered_elements(graph_, set, std::inserter(shells, shells.end()));
    else if (graph_[set].type() == entity_base::ELEMENT_SET)
      graph::adjacent_layered_shells(graph_, set, std::inserter(shells, shells.end()));
  }

  boost::unordered_set<std::uint64_t> parents;
  boost::unordered_map<std::uint64_t, std::uint64_t> shell_of;
  for (const std::uint64_t member : sm->element_set("DropOffSet")) {
    std::uint64_t parent = member;
    if (graph_[member].type() != entity_base::LAYERED_POLYHEDRON) {
      const auto [found_parent, found] = solver_element::get_parent_element(graph_, member);
      if (!found) {
        const auto* el = graph_[member].template get_raw<Element>();
        ORVO_LOG(debug) << "Parent element of " << el->type_name() << " " << el->label() << " not found.";
        ORVO_RUNTIME_ERROR("delete_dropoffs_on_surface: Parent element not found.");
      }
      parent = found_parent;
    }
    parents.insert(parent);
    shell_of[parent] = shell_element(graph_, parent);
  }

  boost::unordered_set<std::uint64_t> processed;
  for (bool progress = true; progress;) {
    progress = false;
    // Hits are decided on the mesh as the pass found it; the removal comes
    // after the whole pass.
    boost::unordered_set<std::uint64_t> doomed;
    for (const std::uint64_t parent : parents) {
      if (processed.count(parent)) continue;
      const std::uint64_t shell = shell_of.at(parent);
      bool hit = false;
      for (const auto& [index, corners] : free_faces(graph_, parent)) {
        const auto orientation = element::face_orientation(graph_, parent, index);
        hit = (orientation == FaceOrientationEnum::BOTTOM && sm->disable_dropoffs_on_bottom() && bottom.count(shell)) ||
              (orientation == FaceOrientationEnum::TOP && sm->disable_dropoffs_on_top() && top.count(shell));
        if (hit) break;
      }
      if (!hit) continue;
      processed.insert(parent);
      for (const std::uint64_t solver : solver_element::get_solver_elements(graph_, parent)) doomed.insert(solver);
      doomed.insert(parent);
      progress = true;
    }
    graph::remove_vertices(graph_, doomed);
  }
  return processed.size();
}

}  // namespace tamrel::csm::solid_model
