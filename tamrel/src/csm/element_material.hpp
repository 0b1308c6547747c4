#pragma once
/// The material link of a homogeneous solid element: one plain edge to an
/// orthotropic material (type 22).

#include <cstdint>
#include <utility>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::element {

/// (first material neighbour, true), or (null vertex, false).
template <typename Graph>
std::pair<std::uint64_t, bool> get_material(const Graph& graph_, const std::uint64_t& elem_vd_) {
  ORVO_ASSERT(graph_[elem_vd_].template is<NumIntElement>(),
              "element::get_material - vertex is not an NumIntElement.");
  for (auto [it, end] = adjacent_vertices(elem_vd_, graph_); it != end; ++it)
    if (graph_[*it].type() == entity_base::ORTHOTROPIC_MATERIAL) return {*it, true};
  return {null_vertex, false};
}

/// Replaces every material link of the element by one plain edge to `mat_vd_`.
template <typename Graph>
void set_material(Graph& graph_, const std::uint64_t& elem_vd_, const std::uint64_t& mat_vd_) {
  ORVO_ASSERT(graph_[elem_vd_].template is<NumIntElement>(),
              "element::set_material - vertex is not an NumIntElement.");
  ORVO_ASSERT(graph_[mat_vd_].template is<OrthotropicMaterial>(),
              "element::set_material - vertex is not a Material.");
  std::vector<std::uint64_t> materials;
  for (auto [it, end] = adjacent_vertices(elem_vd_, graph_); it != end; ++it)
    if (graph_[*it].type() == entity_base::ORTHOTROPIC_MATERIAL) materials.push_back(*it);
  // remove_edge(u, v) drops every parallel edge between the two at once.
  for (const auto mat : materials) boost::remove_edge(elem_vd_, mat, graph_);
  boost::add_edge(elem_vd_, mat_vd_, graph_);
}

}  // namespace tamrel::csm::element
