#pragma once
/// CAD references: a path names one shape of a CAD geometry's tree; the
/// update finds the shape again after every tree rebuild, links the
/// reference to it and copies its size, centre of gravity, bounding box
/// and dimension.

#include <cstdint>
#include <string>
#include <vector>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/cad.hpp"
#include "tamrel/src/csm/cad_component.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::cad_reference {

namespace detail {

/// The path split at every "/": doubled, leading and trailing separators
/// give empty elements.
inline std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> elements;
  std::size_t begin = 0;
  while (true) {
    const std::size_t slash = path.find('/', begin);
    elements.push_back(path.substr(begin, slash == std::string::npos ? std::string::npos : slash - begin));
    if (slash == std::string::npos) return elements;
    begin = slash + 1;
  }
}

template <typename Graph>
void expect_reference(const Graph& graph_, std::uint64_t cad_ref_vd_, const char* operation) {
  ORVO_ASSERT_TEXT(graph_[cad_ref_vd_].template is<CADReference>(), "graph_[cad_ref_vd_].template is<CADReference>()",
                   std::string(operation) + ": Vertex (type: " +
                       std::to_string(static_cast<int>(graph_[cad_ref_vd_].type())) + ") is not of type CADReference");
}

/// The first CAD geometry, in vertex order, whose id is `id`.
template <typename Graph>
std::uint64_t geometry_by_id(const Graph& graph_, const std::string& id) {
  const std::size_t n = num_vertices(graph_);
  for (std::size_t vd = 0; vd < n; ++vd)
    if (graph_[vd].type() == entity_base::CAD_GEOMETRY && graph_[vd].template get_raw<CADGeometry>()->id() == id)
      return vd;
  return null_vertex;
}

}  // namespace detail

/// The first neighbour that is a CAD component or the CAD geometry; the
/// null vertex without one.
template <typename Graph>
std::uint64_t linked_shape(const Graph& graph_, std::uint64_t cad_ref_vd_) {
  detail::expect_reference(graph_, cad_ref_vd_, "linked_shape");
  for (auto [it, end] = adjacent_vertices(cad_ref_vd_, graph_); it != end; ++it) {
    const auto type = graph_[*it].type();
    if (CADComponent::is(type) || type == entity_base::CAD_GEOMETRY) return *it;
  }
  return null_vertex;
}

/// The geometry above the linked shape, or without one the geometry whose
/// id is the path's first element; the null vertex when none matches.
template <typename Graph>
std::uint64_t cad_geometry_vd(const Graph& graph_, std::uint64_t cad_ref_vd_) {
  detail::expect_reference(graph_, cad_ref_vd_, "cad_reference::cad_geometry_vd");
  const std::uint64_t shape = linked_shape(graph_, cad_ref_vd_);
  if (shape != null_vertex) return cad_component::cad_geometry_vd(graph_, shape);
  const auto elements = detail::split_path(graph_[cad_ref_vd_].template get_raw<CADReference>()->path());
  return detail::geometry_by_id(graph_, elements.front());
}

/// The one virtual geometry (902) adjacent to the reference; none or several
/// raise the runtime error naming the reference.
template <typename Graph>
std::uint64_t get_synthetic_shape(const Graph& graph_, std::uint64_t cad_ref_vd_) {
  detail::expect_reference(graph_, cad_ref_vd_, "virtual_geometry");
  const std::string id = graph_[cad_ref_vd_].template get_raw<CADReference>()->id();
  std::uint64_t found = null_vertex;
  std::size_t count = 0;
  for (auto [it, end] = adjacent_vertices(cad_ref_vd_, graph_); it != end; ++it) {
    if (!graph_[*it].template is<VirtualGeometry>()) continue;
    if (count++ == 0) found = *it;
  }
  if (count == 0)
    ORVO_RUNTIME_ERROR("virtual_geometry: CADReference object " + id + " is not linked to a VirtualGeometry.");
  if (count > 1)
    ORVO_RUNTIME_ERROR("virtual_geometry: CADReference object " + id + " is linked to more than one VirtualGeometry.");
  return found;
}

/// The shape the path names, walking the tree level by level from the
/// geometry; an unresolved path logs a warning and gives the null vertex.
template <typename Graph>
std::uint64_t map_by_path(const Graph& graph_, std::uint64_t cad_ref_vd_) {
  detail::expect_reference(graph_, cad_ref_vd_, "map_by_path");
  const std::string path = graph_[cad_ref_vd_].template get_raw<CADReference>()->path();
  const auto elements = detail::split_path(path);
  std::uint64_t current = detail::geometry_by_id(graph_, elements.front());
  if (current == null_vertex) {
    ORVO_LOG(warning) << "map_by_path: CAD Geometry " << elements.front() << " was not found.";
    return null_vertex;
  }
  for (std::size_t k = 1; k < elements.size(); ++k) {
    std::unordered_map<std::string, std::uint64_t> children;
    cad_component::attached_children(graph_, current, children);
    const auto it = children.find(elements[k]);
    if (it == children.end()) {
      ORVO_LOG(warning) << "map_by_path: Shape  " << elements[k] << " of " << path << " was not found.";
      return null_vertex;
    }
    current = it->second;
  }
  return current;
}

/// Links the reference to `cad_comp_vd_` alone, takes its path and marks the
/// reference and its virtual geometry out of date. The virtual geometry is
/// looked up first, so its errors change nothing; links to other shapes go,
/// since the first link is the one the reference is read through.
template <typename Graph>
void set_shape(Graph& graph_, std::uint64_t cad_ref_vd_, std::uint64_t cad_comp_vd_) {
  detail::expect_reference(graph_, cad_ref_vd_, "set_shape");
  ORVO_ASSERT_TEXT(cad_component::detail::is_tree_vertex(graph_, cad_comp_vd_),
                   "graph_[cad_comp_vd_].template is<CADComponent>() || graph_[cad_comp_vd_].template "
                   "is<CADGeometry>()",
                   "set_shape: Vertex (type: " + std::to_string(static_cast<int>(graph_[cad_comp_vd_].type())) +
                       ") is not of type CADComponent or CADGeometry");
  auto* ref = graph_[cad_ref_vd_].template get_raw<CADReference>();
  ORVO_LOG(debug) << "cad_reference::set_shape: between CADReference (vertex " << cad_ref_vd_ << ") " << ref->id()
                  << " and CADComponent (vertex " << cad_comp_vd_ << ") "
                  << (graph_[cad_comp_vd_].template is<CADGeometry>()
                          ? graph_[cad_comp_vd_].template get_raw<CADGeometry>()->id()
                          : graph_[cad_comp_vd_].template get_raw<CADComponent>()->id());
  const std::uint64_t virtual_geometry = get_synthetic_shape(graph_, cad_ref_vd_);
  std::vector<std::uint64_t> stale;
  for (auto [it, end] = adjacent_vertices(cad_ref_vd_, graph_); it != end; ++it)
    if (*it != cad_comp_vd_ && cad_component::detail::is_tree_vertex(graph_, *it)) stale.push_back(*it);
  for (const auto other : stale) boost::remove_edge(cad_ref_vd_, other, graph_);
  orvo::graph::add_edge(graph_, cad_ref_vd_, cad_comp_vd_, edge_base::LINK, true, false);
  ref->path(cad_component::path(graph_, cad_comp_vd_));
  ref->reset_properties();
  ref->cad_reference_uptodate(false);
  graph_[virtual_geometry].template get_raw<VirtualGeometry>()->virtual_geometry_uptodate(false);
}

/// Copies the shape's properties into the reference and marks it up to date.
template <typename Graph>
void update_properties(Graph& graph_, std::uint64_t cad_ref_vd_, std::uint64_t shape_vd_) {
  ORVO_LOG(debug) << "cad_reference::update_properties";
  detail::expect_reference(graph_, cad_ref_vd_, "update_properties");
  ORVO_ASSERT_TEXT(cad_component::detail::is_tree_vertex(graph_, shape_vd_),
                   "graph_[shape_vd_].template is<CADComponent>() || graph_[shape_vd_].template is<CADGeometry>()",
                   "update_properties: Vertex (type: " + std::to_string(static_cast<int>(graph_[shape_vd_].type())) +
                       ") is not of type CADComponent or CADGeometry");
  auto* ref = graph_[cad_ref_vd_].template get_raw<CADReference>();
  orvo_occ::GlobalProperties props;
  if (graph_[shape_vd_].template is<CADComponent>()) {
    ref->path(cad_component::path(graph_, shape_vd_));
    const auto* geometry =
        graph_[cad_component::cad_geometry_vd(graph_, shape_vd_)].template get_raw<CADGeometry>();
    const auto* shape = graph_[shape_vd_].template get_raw<CADComponent>();
    props = geometry->properties(cad::shape_type(graph_[shape_vd_].type()), shape->map_index(), shape->label());
  } else {
    const auto* geometry = graph_[shape_vd_].template get_raw<CADGeometry>();
    ref->path(geometry->id());
    props = geometry->properties(orvo_occ::SHAPE, 0, "");
  }
  const auto vec = [](const double (&v)[3]) { return orvo::linalg::Vector3(v[0], v[1], v[2]); };
  ref->dimension(static_cast<std::uint32_t>(props.dimension));
  ref->bounding_box_min(vec(props.bbmin));
  ref->bounding_box_max(vec(props.bbmax));
  ref->cog(vec(props.cog));
  ref->size(props.size);
  ref->cad_reference_uptodate(true);
}

/// Maps an active, out-of-date reference by its path; an inactive one has
/// its properties cleared. Either ends up to date; a path that does not
/// resolve raises and leaves the reference out of date.
template <typename Graph>
void update(Graph& graph_, std::uint64_t cad_ref_vd_) {
  ORVO_LOG(debug) << "cad_reference::update";
  detail::expect_reference(graph_, cad_ref_vd_, "update");
  auto* ref = graph_[cad_ref_vd_].template get_raw<CADReference>();
  if (!ref->active()) {
    ref->reset_properties();
    ref->cad_reference_uptodate(true);
    return;
  }
  if (ref->cad_reference_uptodate()) return;
  const std::uint64_t shape = map_by_path(graph_, cad_ref_vd_);
  if (shape == null_vertex)
    ORVO_RUNTIME_ERROR("VirtualGeometry " +
                       graph_[get_synthetic_shape(graph_, cad_ref_vd_)].template get_raw<VirtualGeometry>()->id() +
                       ": CADReference " + ref->id() + " could not be updated. Shape " + ref->path() +
                       " is not found.");
  set_shape(graph_, cad_ref_vd_, shape);
  update_properties(graph_, cad_ref_vd_, shape);
  ref->cad_reference_uptodate(true);
}

}  // namespace tamrel::csm::cad_reference
