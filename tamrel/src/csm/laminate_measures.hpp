#pragma once
/// Volume, weight and laminate thickness of elements: homogeneous solids by
/// their material, layered elements ply by ply.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/src/csm/element_material.hpp"
#include "tamrel/src/csm/element_nodes.hpp"
#include "tamrel/src/csm/element_volume.hpp"
#include "tamrel/src/csm/layered_element.hpp"
#include "tamrel/src/csm/solver_element.hpp"
#include "tamrel/src/csm/thickness.hpp"

namespace tamrel::csm {

namespace measures_detail {

/// "rho" of the density set; NaN when the set is not active, so that a
/// weight without density shows as not a number rather than as 0.
inline double density(const OrthotropicMaterial* material) {
  using PT = OrthotropicMaterial::PropertyType;
  if (material == nullptr || !material->is_property_set_active(PT::DENSITY))
    return std::numeric_limits<double>::quiet_NaN();
  return material->at(PT::DENSITY).query("rho");
}

template <typename Graph>
std::string type_name(const Graph& graph, std::uint64_t vd) {
  return graph[vd].template is<Element>() ? graph[vd].template get_raw<Element>()->type_name()
                                          : std::to_string(static_cast<int>(graph[vd].type()));
}

}  // namespace measures_detail

namespace element {

/// Volume times density of a homogeneous solid's material (NaN without a
/// density). Another element raises the runtime error, a solid without
/// material the assertion error.
template <typename Graph>
double weight(const Graph& graph_, std::uint64_t el) {
  if (!graph_[el].template is<NumIntElement3D>())
    ORVO_RUNTIME_ERROR("element weight without plies: Vertex is not a solid element. Type is " +
                       measures_detail::type_name(graph_, el));
  const auto [material, found] = get_material(graph_, el);
  ORVO_ASSERT(found, "element::weight - Homogeneous element has no material!");
  const double rho = measures_detail::density(graph_[material].template get_raw<OrthotropicMaterial>());
  return graph_[el].template get_raw<NumIntElement3D>()->volume(node_pointers(graph_, el)) * rho;
}

}  // namespace element

namespace layered_element {

/// Sum of the ply volumes of a layered shell; a layered solid's volume.
template <typename Graph>
double volume(const Graph& graph_, std::uint64_t el) {
  if (graph_[el].template is<LayeredShell>()) {
    const auto plies = ply_properties(graph_, el);
    const auto nodes = element::node_pointers(graph_, el);
    const auto* shell = graph_[el].template get_raw<LayeredShell>();
    const std::vector<double> thicknesses = LayeredElement::ply_thicknesses(plies);
    double sum = 0.0;
    for (unsigned i = 0; i < plies.size(); ++i) sum += shell->ply_volume(nodes, thicknesses, i);
    return sum;
  }
  if (graph_[el].template is<LayeredNumIntElement>()) return element::volume(graph_, el);
  ORVO_RUNTIME_ERROR("element volume: Vertex is not of type layered element. Type is " +
                     measures_detail::type_name(graph_, el));
}

/// Sum over the plies of density times ply volume (NaN when a ply lacks a
/// density); a polyhedron weighs its solver elements.
template <typename Graph>
double weight(const Graph& graph_, const std::uint64_t& el_vd_) {
  ORVO_ASSERT(graph_[el_vd_].template is<LayeredElement>(), "weight: Vertex is not a layered element.");
  if (graph_[el_vd_].type() == entity_base::LAYERED_POLYHEDRON) {
    double sum = 0.0;
    for (const auto solver : solver_element::get_solver_elements(graph_, el_vd_))
      sum += element::weight(graph_, solver);
    return sum;
  }
  std::vector<std::uint64_t> plies;
  analysis_ply_vertices(graph_, el_vd_, plies);
  const std::vector<double> thicknesses = LayeredElement::ply_thicknesses(ply_properties(graph_, el_vd_));
  const auto nodes = element::node_pointers(graph_, el_vd_);
  const auto* layered = graph_[el_vd_].template get_raw<LayeredElement>();
  double sum = 0.0;
  for (unsigned i = 0; i < plies.size(); ++i) {
    const auto* ply = graph_[plies[i]].template get_raw<AnalysisPly>();
    sum += measures_detail::density(ply->material().get()) * layered->ply_volume(nodes, thicknesses, i);
  }
  return sum;
}

/// Sum of the full thicknesses (core factor 1) of the element's ply edges;
/// 0 without plies.
template <typename Graph>
double thickness(const Graph& graph_, std::uint64_t el) {
  double sum = 0.0;
  for (auto [it, end] = out_edges(el, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::ELEMENT_ANALYSIS_PLY)
      sum += thickness::ap_thickness(graph_, *it, 1.0);
  return sum;
}

}  // namespace layered_element

}  // namespace tamrel::csm
