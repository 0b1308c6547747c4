#pragma once
/// Per-element fibre data of plies: the fibre and transverse directions
/// with their angles from the ply's undraped fibre direction, without
/// draping (0 and 90 degrees), from the draping solver, or from the angle
/// columns of look-up tables.

#include <boost/unordered_map.hpp>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/edge_properties.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/src/csm/draping.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/lookup_table.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/ply_chain.hpp"
#include "tamrel/src/csm/ply_direction_maps.hpp"
#include "tamrel/src/csm/ply_materials.hpp"

namespace tamrel::csm {

/// Element vertex -> [(fibre direction, angle), (transverse direction, angle)].
using ElementFiberDataMap = boost::unordered_map<std::uint64_t, DrapedData>;

namespace graph {

/// (table, column name) of the entity's first type-100 edge whose column
/// has `role`; (null vertex, "") when there is none.
template <typename Graph>
std::pair<std::uint64_t, std::string> lookup_table_column(const Graph& graph_, std::uint64_t vd, int role) {
  for (auto [it, end] = out_edges(vd, graph_); it != end; ++it) {
    if (graph_[*it].type() != edge_base::LOOKUP_TABLE_COLUMN) continue;
    const auto* column = graph_[*it].template get_raw<LookUpTableColumnProperty>();
    if (static_cast<int>(column->role()) == role) return {target(*it, graph_), column->column_name()};
  }
  return {null_vertex, std::string()};
}

}  // namespace graph

namespace ply {

namespace detail {

/// map[el] = [(fibre, a), (transverse, b)], written into the map's own
/// entry; a later edge to the same element overwrites.
inline void store_fiber_data(ElementFiberDataMap& map, std::uint64_t el, const orvo::linalg::Vector3& fibre, double a,
                             const orvo::linalg::Vector3& transverse, double b) {
  DrapedData& data = map[el];
  data.clear();
  data.emplace_back(fibre, a);
  data.emplace_back(transverse, b);
}

/// The production ply of an analysis ply; none raises the runtime error.
template <typename Graph>
std::uint64_t parent_production_ply(const Graph& graph_, std::uint64_t ap_vd) {
  const auto [pp, found] = sequence_entity::get_production_ply_from_analysis_ply(graph_, ap_vd);
  if (!found) ORVO_RUNTIME_ERROR("No parent production-ply available for analysis-ply at hand!");
  return pp;
}

/// Over the analysis ply's type-50 edges: the draped directions and the
/// stored corrections (the second less `second_offset`), both angles
/// negated on edges whose orientation flag is cleared.
template <typename Graph>
ElementFiberDataMap analysis_ply_fiber_data(const Graph& graph_, std::uint64_t ap_vd, double second_offset) {
  ElementFiberDataMap map;
  map.reserve(out_degree(ap_vd, graph_));
  FrameTurn fibre, transverse;
  for_each_ply_element(graph_, ap_vd, [&](std::uint64_t el, const ElemWisePlyProperty& p, const auto& frame) {
    const double sign = p.orientation() ? 1.0 : -1.0;
    store_fiber_data(map, el, fibre(frame, p.angle() + p.angle_1_draping_correction()),
                     sign * p.angle_1_draping_correction(), transverse(frame, p.angle() + p.angle_2_draping_correction()),
                     sign * (p.angle_2_draping_correction() - second_offset));
  });
  return map;
}

/// Undraped data: the fibre and transverse maps of the ply with the angles
/// 0 and 90, built in one pass over the same edges.
template <typename Graph>
ElementFiberDataMap undraped_fiber_data(const Graph& graph_, std::uint64_t ply_vd) {
  ElementFiberDataMap map;
  auto from_modeling_ply = [&](std::uint64_t mp_vd, double angle) {
    const double theta = angle * M_PI / 180.0, theta_t = (angle + 90.0) * M_PI / 180.0;
    const double c = std::cos(theta), s = std::sin(theta), c_t = std::cos(theta_t), s_t = std::sin(theta_t);
    map.reserve(oriented_selection_set::element_edge_bound(graph_, mp_vd));
    oriented_selection_set::for_each_element_edge(graph_, mp_vd, [&](const auto& edge) {
      // The same sums as the fibre and transverse maps, the information read once.
      const auto& info = *oriented_selection_set::oss_information(graph_, edge);
      const orvo::linalg::Vector3 r = info.element_ref_direction();
      const orvo::linalg::Vector3 p = info.element_orientation().cross(r);
      store_fiber_data(map, target(edge, graph_), s * p + c * r, 0.0, s_t * p + c_t * r, 90.0);
    });
  };
  switch (graph_[ply_vd].type()) {
    case entity_base::MODELING_PLY:
      from_modeling_ply(ply_vd, graph_[ply_vd].template get_raw<ModelingPly>()->ply_angle());
      break;
    case entity_base::PRODUCTION_PLY:
      from_modeling_ply(parent_modeling_ply(graph_, ply_vd), graph_[ply_vd].template get_raw<ProductionPly>()->angle());
      break;
    default:
      map.reserve(out_degree(ply_vd, graph_));
      FrameTurn fibre, transverse;
      for_each_ply_element(graph_, ply_vd, [&](std::uint64_t el, const ElemWisePlyProperty& p, const auto& frame) {
        store_fiber_data(map, el, fibre(frame, p.angle()), 0.0, transverse(frame, p.angle() + 90.0), 90.0);
      });
  }
  return map;
}

/// Draped data over the modeling ply's set-element edges at `angle`.
template <typename Graph>
ElementFiberDataMap modeling_ply_draped_data(const Graph& graph_, std::uint64_t mp_vd, std::uint64_t draping_vd,
                                             double angle) {
  ElementFiberDataMap map;
  const auto edges = ply_edges(graph_, mp_vd);
  map.reserve(edges.size());
  for (const auto& edge : edges)
    map[target(edge, graph_)] = modeling_ply::draped_element_fiber_data(graph_, mp_vd, draping_vd, edge, angle);
  return map;
}

template <typename Graph>
std::uint64_t draping_of(const Graph& graph_, std::uint64_t pp_vd) {
  const auto [draping_vd, found] = graph::get_draping_attached_to_production_ply(graph_, pp_vd);
  if (!found) ORVO_RUNTIME_ERROR("No draping attached to production-ply even though draping is switched on!");
  return draping_vd;
}

}  // namespace detail

/// Fibre data of a ply draped by the draping solver (empty where the ply is
/// not, or where a modeling ply has not exactly one production ply).
template <typename Graph>
ElementFiberDataMap draped_element_fiber_data_map(const Graph& graph_, std::uint64_t ply_vd) {
  switch (graph_[ply_vd].type()) {
    case entity_base::MODELING_PLY: {
      if (graph_[ply_vd].template get_raw<ModelingPly>()->draping() != entity_base::DRAPED) return {};
      const auto plies = modeling_ply::production_plies(graph_, ply_vd);
      if (plies.size() != 1) return {};
      const auto draping_vd = detail::draping_of(graph_, plies[0]);
      const double delta = modeling_ply::seed_draping_angle(graph_, ply_vd, draping_vd, 0.0);
      return detail::modeling_ply_draped_data(graph_, ply_vd, draping_vd, delta);
    }
    case entity_base::PRODUCTION_PLY: {
      const auto* pp = graph_[ply_vd].template get_raw<ProductionPly>();
      if (pp->draping() != entity_base::DRAPED) return {};
      const auto draping_vd = detail::draping_of(graph_, ply_vd);
      const auto mp_vd = detail::parent_modeling_ply(graph_, ply_vd);
      const double delta = modeling_ply::seed_draping_angle(graph_, mp_vd, draping_vd, 0.0);
      const double epsilon = pp->angle() + delta - graph_[mp_vd].template get_raw<ModelingPly>()->ply_angle();
      return detail::modeling_ply_draped_data(graph_, mp_vd, draping_vd, epsilon);
    }
    case entity_base::ANALYSIS_PLY: {
      const auto type = graph_[detail::parent_production_ply(graph_, ply_vd)].template get_raw<ProductionPly>()->draping();
      if (type != entity_base::DRAPED && type != entity_base::TABULAR_DRAPING) return {};
      return detail::analysis_ply_fiber_data(graph_, ply_vd, 0.0);
    }
    default:
      ORVO_RUNTIME_ERROR("Vertex provided is not a ply 3!");
  }
}

/// Fibre data from the angle columns (roles ANGLE_1 and ANGLE_2) of the
/// modeling ply's look-up tables, each table read once for the centres of
/// all elements; without an ANGLE_2 column the second angles follow the first.
template <typename Graph>
ElementFiberDataMap get_tabular_fiber_correction_map(const Graph& graph_, std::uint64_t ply_vd) {
  std::uint64_t mp_vd;
  double alpha;
  switch (graph_[ply_vd].type()) {
    case entity_base::MODELING_PLY:
      mp_vd = ply_vd;
      alpha = graph_[ply_vd].template get_raw<ModelingPly>()->ply_angle();
      break;
    case entity_base::PRODUCTION_PLY:
      mp_vd = detail::parent_modeling_ply(graph_, ply_vd);
      alpha = graph_[ply_vd].template get_raw<ProductionPly>()->angle();
      break;
    default:
      return {};
  }
  const auto [angle1_table_vd, c1] = graph::lookup_table_column(graph_, mp_vd, LookUpTableColumnProperty::ANGLE_1);
  const auto [angle2_table_vd, c2] = graph::lookup_table_column(graph_, mp_vd, LookUpTableColumnProperty::ANGLE_2);
  ORVO_ASSERT_TEXT(angle1_table_vd != null_vertex,
                   "angle1_table_vd != boost::graph_traits<GraphT>::null_vertex()",
                   "ply::tabular_element_fiber_data_map: LookUp Table for Angle1 is not defined.");
  const auto edges = detail::ply_edges(graph_, mp_vd);
  std::vector<orvo::linalg::Vector3> centres;
  centres.reserve(edges.size());
  for (const auto& edge : edges) centres.push_back(element::center(graph_, target(edge, graph_)));
  std::vector<double> a1(edges.size(), 0.0);
  lookup_table::get_scalar_values(graph_, angle1_table_vd, c1, centres, a1, false);
  std::vector<double> a2 = a1;
  if (angle2_table_vd != null_vertex) {
    a2.assign(edges.size(), 0.0);
    lookup_table::get_scalar_values(graph_, angle2_table_vd, c2, centres, a2, false);
  }
  ElementFiberDataMap map;
  map.reserve(edges.size());
  for (std::size_t i = 0; i < edges.size(); ++i)
    detail::store_fiber_data(map, target(edges[i], graph_),
                             oriented_selection_set::element_fiber_direction(graph_, edges[i], alpha + a1[i]), a1[i],
                             oriented_selection_set::element_fiber_direction(graph_, edges[i], alpha + 90.0 + a2[i]),
                             a2[i] + 90.0);
  return map;
}

/// Fibre data of a ply with tabular draping (empty for other plies).
template <typename Graph>
ElementFiberDataMap tabular_element_fiber_data_map(const Graph& graph_, std::uint64_t ply_vd) {
  switch (graph_[ply_vd].type()) {
    case entity_base::MODELING_PLY:
      if (graph_[ply_vd].template get_raw<ModelingPly>()->draping() != entity_base::TABULAR_DRAPING) return {};
      return get_tabular_fiber_correction_map(graph_, ply_vd);
    case entity_base::PRODUCTION_PLY:
      if (graph_[ply_vd].template get_raw<ProductionPly>()->draping() != entity_base::TABULAR_DRAPING) return {};
      return get_tabular_fiber_correction_map(graph_, ply_vd);
    case entity_base::ANALYSIS_PLY: {
      const auto pp_vd = detail::parent_production_ply(graph_, ply_vd);
      if (graph_[pp_vd].template get_raw<ProductionPly>()->draping() != entity_base::TABULAR_DRAPING) return {};
      return detail::analysis_ply_fiber_data(graph_, ply_vd, 90.0);
    }
    default:
      ORVO_RUNTIME_ERROR("Vertex provided is not a ply 4!");
  }
}

/// Fibre data of a modeling, production or analysis ply by its modeling
/// ply's draping type.
template <typename Graph>
ElementFiberDataMap element_fiber_data_map(const Graph& graph_, std::uint64_t ply_vd) {
  std::pair<std::uint64_t, bool> mp{null_vertex, false};
  switch (graph_[ply_vd].type()) {
    case entity_base::MODELING_PLY:
      mp = {ply_vd, true};
      break;
    case entity_base::PRODUCTION_PLY:
      mp = sequence_entity::get_modeling_ply_from_production_ply(graph_, ply_vd);
      break;
    case entity_base::ANALYSIS_PLY:
      mp = sequence_entity::get_modeling_ply_from_analysis_ply(graph_, ply_vd);
      break;
    default:
      ORVO_RUNTIME_ERROR("Vertex provided is not a ply 5!");
  }
  if (!mp.second) ORVO_RUNTIME_ERROR("Parent modeling-ply not available!");
  switch (graph_[mp.first].template get_raw<ModelingPly>()->draping()) {
    case entity_base::NO_DRAPING:
      return detail::undraped_fiber_data(graph_, ply_vd);
    case entity_base::DRAPED:
      return draped_element_fiber_data_map(graph_, ply_vd);
    case entity_base::TABULAR_DRAPING:
      return tabular_element_fiber_data_map(graph_, ply_vd);
    default:
      ORVO_RUNTIME_ERROR("No valid draping-type present!");
  }
}

}  // namespace ply

}  // namespace tamrel::csm
