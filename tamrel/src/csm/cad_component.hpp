#pragma once
/// Navigation in the tree of CAD components below a CAD geometry. Tree
/// links are plain edges (type 0); the parent of a component is its first
/// neighbour, in adjacency order, that is a component or the geometry with a
/// smaller type id, its children the neighbours with a larger one. A shape
/// shared by two parents is one vertex linked to both.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/cad.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::cad_component {

/// Whether the wrapper holds an entity of type `type`; the stand-alone form
/// of the wrapper's own type test.
template <typename Wrapper>
bool is_type(const Wrapper& wrapper, entity_base::id_type type) {
  return wrapper.type() == type;
}

namespace detail {
template <typename Graph>
bool is_tree_vertex(const Graph& graph_, std::uint64_t vd) {
  return graph_[vd].template is<CADComponent>() || graph_[vd].template is<CADGeometry>();
}
/// The assertion every tree walk makes of the vertex it starts from.
template <typename Graph>
void expect_tree_vertex(const Graph& graph_, std::uint64_t cad_comp_vd_, const std::string& text) {
  ORVO_ASSERT_TEXT(is_tree_vertex(graph_, cad_comp_vd_),
                   "graph_[cad_comp_vd_].template is<CADComponent>() || graph_[cad_comp_vd_].template "
                   "is<CADGeometry>()",
                   text);
}
template <typename Graph>
std::string type_text(const Graph& graph_, std::uint64_t vd) {
  return std::to_string(static_cast<int>(graph_[vd].type()));
}
/// Enters name → vd; a name already entered fails the assertion of the
/// operation that collects.
template <typename Map>
void insert_named(Map& components_map_, const std::string& name, std::uint64_t vd, const char* operation) {
  ORVO_ASSERT_TEXT(components_map_.find(name) == components_map_.end(),
                   "components_map_.find(name) == components_map_.end()",
                   std::string(operation) + ": Sub shapes with equal names are not allowed. Name: " + name);
  components_map_[name] = vd;
}
}  // namespace detail

/// The first neighbour that is a component or the geometry with a smaller
/// type id; none raises "parent_shape of <type> not found.".
template <typename Graph>
std::uint64_t parent_shape(const Graph& graph_, std::uint64_t vd) {
  const auto type = graph_[vd].type();
  for (auto [it, end] = adjacent_vertices(vd, graph_); it != end; ++it) {
    const auto other = graph_[*it].type();
    if ((CADComponent::is(other) || other == entity_base::CAD_GEOMETRY) && other < type) return *it;
  }
  ORVO_RUNTIME_ERROR("parent_shape of " + std::to_string(static_cast<int>(type)) + " not found.");
}

/// The CAD geometry above a component (the geometry itself for the
/// geometry), found within the vertex and nine ancestors.
template <typename Graph>
std::uint64_t cad_geometry_vd(const Graph& graph_, std::uint64_t cad_comp_vd_) {
  ORVO_ASSERT_TEXT(detail::is_tree_vertex(graph_, cad_comp_vd_),
                   "graph_[cad_comp_vd_].template is<CADComponent>() || graph_[cad_comp_vd_].template "
                   "is<CADGeometry>()",
                   "cad_component::cad_geometry_vd - Vertex (type " + detail::type_text(graph_, cad_comp_vd_) +
                       ") is not of type CADComponent or CADGeometry.");
  std::uint64_t current = cad_comp_vd_;
  for (int tests = 0; tests < 10; ++tests) {
    if (graph_[current].type() == entity_base::CAD_GEOMETRY) return current;
    if (tests == 9) break;
    current = parent_shape(graph_, current);
  }
  ORVO_RUNTIME_ERROR("cad_component::cad_geometry_vd - Link between " +
                     graph_[cad_comp_vd_].template get_raw<CADComponent>()->id() +
                     " and parent shape or CADGeometry not found.");
}

/// "/"-separated path from the geometry: its id, then the names level by
/// level along the first parents; the geometry's own path is its id.
template <typename Graph>
std::string path(const Graph& graph_, std::uint64_t cad_shape_vd_) {
  if (graph_[cad_shape_vd_].type() == entity_base::CAD_GEOMETRY)
    return graph_[cad_shape_vd_].template get_raw<CADGeometry>()->id();
  ORVO_ASSERT_TEXT(graph_[cad_shape_vd_].template is<CADComponent>(),
                   "graph_[cad_shape_vd_].template is<CADComponent>()",
                   "cad_component::path: Vertex (type: " + detail::type_text(graph_, cad_shape_vd_) +
                       ") is not of type CADComponent or CADGeometry.");
  std::string out;
  std::uint64_t current = cad_shape_vd_;
  while (graph_[current].type() != entity_base::CAD_GEOMETRY) {
    out = "/" + graph_[current].template get_raw<CADComponent>()->name() + out;
    current = parent_shape(graph_, current);
  }
  return graph_[current].template get_raw<CADGeometry>()->id() + out;
}

/// Adds name → vertex for every child of `vd` to `components_map_` (not
/// cleared first); two children of one name fail the assertion, leaving
/// the entries stored before.
template <typename Graph, typename Map>
void attached_children(const Graph& graph_, std::uint64_t vd, Map& components_map_) {
  detail::expect_tree_vertex(graph_, vd, "attached_children: Vertex is not of type CADComponent or CADGeometry.");
  const auto type = graph_[vd].type();
  for (auto [it, end] = adjacent_vertices(vd, graph_); it != end; ++it) {
    if (!CADComponent::is(graph_[*it].type()) || graph_[*it].type() <= type) continue;
    detail::insert_named(components_map_, graph_[*it].template get_raw<CADComponent>()->name(), *it,
                         "attached_children");
  }
}

/// Adds name → vertex for every component of class `T` below `cad_comp_vd_`
/// to `components_map_`: components between the vertex and `T` in the tree
/// are descended into, a `T` met anywhere next to them is taken. Two of one
/// name fail the assertion, leaving the entries stored before; one `T`
/// reached along two ways is taken once.
template <typename T, typename Graph, typename Map>
void get_all_subcomponents(const Graph& graph_, std::uint64_t cad_comp_vd_, Map& components_map_) {
  detail::expect_tree_vertex(graph_, cad_comp_vd_,
                             "get_all_subcomponents: Vertex is not of type CADComponent or CADGeometry.");
  const auto type = graph_[cad_comp_vd_].type();
  for (auto [it, end] = adjacent_vertices(cad_comp_vd_, graph_); it != end; ++it) {
    const auto other = graph_[*it].type();
    if (!CADComponent::is(other)) continue;
    if (type < other && other < T::type()) {
      get_all_subcomponents<T>(graph_, *it, components_map_);
    } else if (other == T::type()) {
      const std::string name = graph_[*it].template get_raw<CADComponent>()->name();
      // A shape hung below two of the walked components is one shape.
      const auto known = components_map_.find(name);
      if (known != components_map_.end() && known->second == *it) continue;
      detail::insert_named(components_map_, name, *it, "get_all_subcomponents");
    }
  }
}

/// Inserts every component below `vd` into `out`.
template <typename Graph, typename Set>
void collect_sub_components(const Graph& graph_, std::uint64_t vd, Set& out) {
  const auto type = graph_[vd].type();
  for (auto [it, end] = adjacent_vertices(vd, graph_); it != end; ++it) {
    if (!CADComponent::is(graph_[*it].type()) || graph_[*it].type() <= type) continue;
    out.insert(*it);
    collect_sub_components(graph_, *it, out);
  }
}

}  // namespace tamrel::csm::cad_component
