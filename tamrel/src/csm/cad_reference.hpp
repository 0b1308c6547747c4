#pragma once
/// Look-ups from a CAD reference: the CAD geometry it points into and the
/// virtual geometry it belongs to.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/cad.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::cad_reference {

namespace detail {

/// The first "/"-separated element of a reference path, leading separators skipped.
inline std::string first_path_element(const std::string& path) {
  const auto begin = path.find_first_not_of('/');
  if (begin == std::string::npos) return {};
  const auto end = path.find('/', begin);
  return path.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

}  // namespace detail

/// The CAD geometry (901) the reference belongs to: reached from the
/// reference's linked shape through the shape tree when it has one,
/// otherwise the geometry whose name is the first element of the path;
/// the null vertex when none matches.
template <typename Graph>
std::uint64_t cad_geometry_vd(const Graph& graph_, std::uint64_t cad_ref_vd_) {
  ORVO_ASSERT_TEXT(graph_[cad_ref_vd_].template is<CADReference>(),
                   "graph_[cad_ref_vd_].template is<CADReference>()",
                   "cad_reference::cad_geometry_vd: Vertex (type: " +
                       std::to_string(static_cast<int>(graph_[cad_ref_vd_].type())) +
                       ") is not of type CADReference");
  std::uint64_t shape = null_vertex;
  for (auto [it, end] = adjacent_vertices(cad_ref_vd_, graph_); it != end; ++it)
    if (graph_[*it].template is<CADComponent>()) {
      shape = *it;
      break;
    }
  if (shape != null_vertex) {
    // Breadth-first through the shape tree: the geometry nearest to the
    // linked shape is the one that owns it.
    std::vector<char> seen(num_vertices(graph_), 0);
    std::deque<std::uint64_t> queue{shape};
    seen[shape] = 1;
    while (!queue.empty()) {
      const std::uint64_t vd = queue.front();
      queue.pop_front();
      for (auto [it, end] = adjacent_vertices(vd, graph_); it != end; ++it) {
        const auto& wrapper = graph_[*it];
        if (wrapper.template is<CADGeometry>()) return *it;
        if (wrapper.template is<CADComponent>() && seen[*it] == 0) {
          seen[*it] = 1;
          queue.push_back(*it);
        }
      }
    }
    return null_vertex;
  }
  const std::string head =
      detail::first_path_element(graph_[cad_ref_vd_].template get_raw<CADReference>()->path());
  const std::size_t n = num_vertices(graph_);
  for (std::size_t vd = 0; vd < n; ++vd)
    if (graph_[vd].template is<CADGeometry>() && graph_[vd].template get_raw<CADGeometry>()->name() == head)
      return vd;
  return null_vertex;
}

/// The one virtual geometry (902) adjacent to the reference; none or several
/// raise the runtime error naming the reference.
template <typename Graph>
std::uint64_t get_synthetic_shape(const Graph& graph_, std::uint64_t cad_ref_vd_) {
  ORVO_ASSERT_TEXT(graph_[cad_ref_vd_].template is<CADReference>(),
                   "graph_[cad_ref_vd_].template is<CADReference>()",
                   "virtual_geometry: Vertex (type: " +
                       std::to_string(static_cast<int>(graph_[cad_ref_vd_].type())) +
                       ") is not of type CADReference");
  const std::string id = graph_[cad_ref_vd_].template get_raw<CADReference>()->id();
  std::uint64_t found = null_vertex;
  for (auto [it, end] = adjacent_vertices(cad_ref_vd_, graph_); it != end; ++it) {
    if (!graph_[*it].template is<VirtualGeometry>()) continue;
    if (found != null_vertex && found != *it)
      ORVO_RUNTIME_ERROR("virtual_geometry: CADReference object " + id +
                         " is linked to more than one VirtualGeometry.");
    found = *it;
  }
  if (found == null_vertex)
    ORVO_RUNTIME_ERROR("virtual_geometry: CADReference object " + id + " is not linked to a VirtualGeometry.");
  return found;
}

}  // namespace tamrel::csm::cad_reference
