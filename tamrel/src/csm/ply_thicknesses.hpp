#pragma once
/// Thickness of a ply of any kind at a layered element or node, and the
/// maps from plies to their thicknesses there.

#include <boost/unordered_map.hpp>
#include <cstdint>
#include <optional>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/nodal_properties.hpp"
#include "tamrel/src/csm/ply_chain.hpp"
#include "tamrel/src/csm/thickness.hpp"

namespace tamrel::csm::thickness {

using ThicknessMap = boost::unordered_map<std::uint64_t, double>;

/// The ply's thickness on a layered element (its edge must exist) or at a node.
template <typename Graph>
double ap_thickness(const Graph& graph_, std::uint64_t ply, std::uint64_t mesh_vd, double core_factor) {
  if (graph_[mesh_vd].template is<LayeredElement>()) {
    for (auto [it, end] = out_edges(mesh_vd, graph_); it != end; ++it)
      if (target(*it, graph_) == ply) return ap_thickness(graph_, *it, core_factor);
    const bool edge_found = false;
    ORVO_ASSERT(edge_found, "ap_thickness: Edge between ply " + sequence_entity::id(graph_, ply) +
                                " and element does not exist!");
  }
  if (graph_[mesh_vd].type() == entity_base::NODE)
    return nodal_properties::thickness(graph_, mesh_vd, ply, core_factor);
  ORVO_RUNTIME_ERROR("ap_thickness: Mesh entity is not of type LayeredShell or Node!");
}

/// Analysis ply -> thickness at a layered shell or node.
template <typename Graph>
ThicknessMap ap_thicknesses(const Graph& graph_, std::uint64_t mesh_vd, double core_factor) {
  ThicknessMap map;
  if (graph_[mesh_vd].template is<LayeredShell>()) {
    for (auto [it, end] = out_edges(mesh_vd, graph_); it != end; ++it)
      if (graph_[*it].type() == edge_base::ELEMENT_ANALYSIS_PLY)
        map[target(*it, graph_)] = ap_thickness(graph_, *it, core_factor);
    return map;
  }
  if (graph_[mesh_vd].type() == entity_base::NODE) {
    for (const auto ply : nodal_properties::adj_analysis_plies(graph_, mesh_vd))
      map[ply] = ap_thickness(graph_, ply, mesh_vd, core_factor);
    return map;
  }
  ORVO_RUNTIME_ERROR("ap_thicknesses: Provided mesh entity must by of type LayeredShell or Node!");
}

/// Production ply -> summed thickness of its analysis plies there.
template <typename Graph>
ThicknessMap pp_thicknesses(const Graph& graph_, std::uint64_t mesh_vd, double core_factor) {
  ThicknessMap map;
  for (const auto& [ap, t] : ap_thicknesses(graph_, mesh_vd, core_factor)) {
    const auto [pp, found] = sequence_entity::get_production_ply_from_analysis_ply(graph_, ap);
    if (found) map[pp] += t;
  }
  return map;
}

/// Modeling ply -> summed thickness of its production plies there.
template <typename Graph>
ThicknessMap mp_thicknesses(const Graph& graph_, std::uint64_t mesh_vd, double core_factor) {
  ThicknessMap map;
  for (const auto& [pp, t] : pp_thicknesses(graph_, mesh_vd, core_factor)) {
    const auto [mp, found] = sequence_entity::get_modeling_ply_from_production_ply(graph_, pp);
    if (found) map[mp] += t;
  }
  return map;
}

template <typename Graph>
ThicknessMap ply_thicknesses(const Graph& graph_, int evaluation_type, std::uint64_t mesh_vd,
                             double core_factor) {
  switch (evaluation_type) {
    case entity_base::MODELING_PLIES:
      return mp_thicknesses(graph_, mesh_vd, core_factor);
    case entity_base::PRODUCTION_PLIES:
      return pp_thicknesses(graph_, mesh_vd, core_factor);
    case entity_base::ANALYSIS_PLIES:
      return ap_thicknesses(graph_, mesh_vd, core_factor);
    default:
      ORVO_RUNTIME_ERROR("No valid ply-evaluation-type specified!");
  }
}

/// `ply_thickness` of several plies at one mesh entity: the sums over a
/// kind of ply are worked out on the first ply of that kind and kept for
/// the others, which ask for the same sums.
template <typename Graph>
class PlyThicknesses {
public:
  PlyThicknesses(const Graph& graph, std::uint64_t mesh_vd, double core_factor)
      : graph_(graph), mesh_vd_(mesh_vd), core_factor_(core_factor) {}

  /// A ply of any kind there: 0 for an interface layer or a ply that does not reach it.
  double operator()(std::uint64_t ply) {
    switch (graph_[ply].type()) {
      case entity_base::MODELING_PLY:
        if (!modeling_) modeling_ = mp_thicknesses(graph_, mesh_vd_, core_factor_);
        return entry(*modeling_, ply);
      case entity_base::PRODUCTION_PLY:
        if (!production_) production_ = pp_thicknesses(graph_, mesh_vd_, core_factor_);
        return entry(*production_, ply);
      case entity_base::ANALYSIS_PLY:
        return ap_thickness(graph_, ply, mesh_vd_, core_factor_);
      case entity_base::INTERFACE_LAYER:
        return 0.0;
      default:
        ORVO_RUNTIME_ERROR("ply_thickness: No valid ply-vertex specified!");
    }
  }

private:
  static double entry(const ThicknessMap& map, std::uint64_t ply) {
    const auto found = map.find(ply);
    return found == map.end() ? 0.0 : found->second;
  }

  const Graph& graph_;
  std::uint64_t mesh_vd_;
  double core_factor_;
  std::optional<ThicknessMap> modeling_, production_;
};

/// A ply of any kind there: 0 for an interface layer or a ply that does not reach it.
template <typename Graph>
double ply_thickness(const Graph& graph_, std::uint64_t ply, std::uint64_t mesh_vd, double core_factor) {
  return PlyThicknesses<Graph>(graph_, mesh_vd, core_factor)(ply);
}

}  // namespace tamrel::csm::thickness
