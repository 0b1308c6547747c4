#pragma once
/// The draping of an oriented selection set, in two halves so that the
/// model update can drape many sets at once:
///
/// - `prepare_draping` makes every graph change: it creates, links, names
///   or removes the set's draping and may compute the model's average
///   element size. It runs on one thread.
/// - `run_draping` sets the draping up, runs the solver and writes the
///   draped angles to the set's element links. It writes only the set, its
///   links and its draping, so calls for different sets may run in a
///   parallel loop once `prepare_parallel_update` has prepared them all.
///
/// `update_draping` is both in a row, for callers on one thread.

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/graph_property_traits.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/draping.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/oriented_selection_set.hpp"
#include "tamrel/src/csm/clear_vertices.hpp"
#include "tamrel/src/csm/draping.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/graph_add.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/ply_directions.hpp"
#include "tamrel/src/csm/ply_materials.hpp"

namespace tamrel::csm::oriented_selection_set {

namespace detail {

/// The angle in degrees between the reference direction and `v`, signed
/// positive on the side of `s`; 0 and 180 at the ends of the cosine.
inline double signed_angle(const orvo::linalg::Vector3& r, const orvo::linalg::Vector3& v,
                           const orvo::linalg::Vector3& s) {
  const double x = r.dot(v);
  const double a = x >= 1.0 ? 0.0 : x <= -1.0 ? 180.0 : std::acos(x) * 180.0 / M_PI;
  return s.dot(v) < 0.0 ? -a : a;
}

template <typename Graph>
std::vector<std::uint64_t> draping_links(const Graph& graph_, std::uint64_t oss_vd) {
  std::vector<std::uint64_t> drapings;
  for (auto [it, end] = out_edges(oss_vd, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::OSS_DRAPING) drapings.push_back(target(*it, graph_));
  return drapings;
}

template <typename Graph>
OrientedSelectionSet* checked_set(const Graph& graph_, std::uint64_t oss_vd) {
  if (graph_[oss_vd].type() != entity_base::ORIENTED_SELECTION_SET)
    ORVO_RUNTIME_ERROR("Vertex provided is not an oriented element-set!");
  return graph_[oss_vd].template get_raw<OrientedSelectionSet>();
}

}  // namespace detail

/// Links the draping to the set (edge 23, reused when present; a set keeps
/// one such link) and marks the link as part of the user's definition.
template <typename Graph>
typename boost::graph_traits<Graph>::edge_descriptor add_draping(Graph& graph_, std::uint64_t oss_vd,
                                                                 std::uint64_t draping_vd) {
  detail::checked_set(graph_, oss_vd);
  if (graph_[draping_vd].type() != entity_base::DRAPING) ORVO_RUNTIME_ERROR("Vertex provided is not a draping!");
  const auto edge = orvo::graph::add_edge(graph_, oss_vd, draping_vd, edge_base::OSS_DRAPING, true, true);
  graph_[edge].defining = true;
  return edge;
}

/// The draping angles {fibre, transverse} of one element link: the signed
/// angles from the element's reference direction to the draped directions,
/// or {0, 90} unless the set drapes and its draping is up to date. `angle`
/// is the set's draping direction angle.
template <typename Graph>
std::vector<double> element_draping_angles(const Graph& graph_,
                                           const typename boost::graph_traits<Graph>::edge_descriptor& edge,
                                           std::uint64_t draping_vd, double angle) {
  std::vector<double> angles{0.0, 90.0};
  const std::uint64_t el = draping::detail::element_of(graph_, edge);
  const std::uint64_t oss_vd = source(edge, graph_) == el ? target(edge, graph_) : source(edge, graph_);
  if (!graph_[oss_vd].template get_raw<OrientedSelectionSet>()->draping() ||
      !graph_[draping_vd].template get_raw<Draping>()->draping_uptodate())
    return angles;
  const orvo::linalg::Vector3 o = element_orientation(graph_, edge);
  const orvo::linalg::Vector3 r = element_ref_direction(graph_, edge, true);
  const orvo::linalg::Vector3 s = o.cross(r);
  const auto draped = ply::draped_fiber_directions(graph_, oss_vd, draping_vd, el, angle);
  angles[0] = detail::signed_angle(r, draped[0], s);
  angles[1] = detail::signed_angle(r, draped[1], s);
  return angles;
}

/// Writes the draping angles of every element link of the set from its
/// draping; without a draping every link gets {0, 90}.
template <typename Graph>
void update_element_draping(Graph& graph_, std::uint64_t oss_vd) {
  const auto [draping_vd, found] = get_draping(graph_, oss_vd);
  // The draping direction angle looks for the set's reference element: only
  // asked for when a draping and an element are there.
  bool angle_known = false;
  double angle = 0.0;
  // One list for every element of a set without draping, not one each.
  static const std::vector<double> undraped{0.0, 90.0};
  for (auto [it, end] = out_edges(oss_vd, graph_); it != end; ++it) {
    if (graph_[*it].type() != edge_base::OSS_ELEMENT || !detail::holds_element_type(graph_[target(*it, graph_)].type()))
      continue;
    auto* info = graph_[*it].template get_raw<ElemWiseOssInformation>();
    if (!found) {
      info->rel_draping_angles(undraped);
      continue;
    }
    if (!angle_known) {
      angle = draping_direction_angle(graph_, oss_vd, 0.0);
      angle_known = true;
    }
    info->rel_draping_angles(element_draping_angles(graph_, *it, draping_vd, angle));
  }
}

/// The graph changes of the set's draping; nothing when its draping is up
/// to date. Draping on: the set's draping material is required, a mesh
/// size of 0 or less becomes the model's average element size, the set's
/// draping is found or created and linked to the material, and named after
/// the set. Draping off: the set's drapings are removed and their slots
/// freed. Every check comes before the first change.
template <typename Graph>
void prepare_draping(Graph& graph_, std::uint64_t oss_vd) {
  auto* oss = detail::checked_set(graph_, oss_vd);
  if (oss->draping_uptodate()) return;
  const std::vector<std::uint64_t> drapings = detail::draping_links(graph_, oss_vd);
  if (!oss->draping()) {
    graph::remove_vertices(graph_, drapings);
    return;
  }
  const std::uint64_t material = get_draping_material(graph_, oss_vd);
  if (material == null_vertex)
    ORVO_RUNTIME_ERROR("Oriented Selection Set " + oss->id() +
                       " has draping switched on but no draping material assigned.");
  if (drapings.size() > 1) ORVO_RUNTIME_ERROR("More than one draping linked to the oriented element-set!");
  if (oss->draping_mesh_size() <= 0.0) {
    double size = orvo::graph::graph_property_traits<Graph>::get(graph_).average_element_size;
    if (size < 0.0) size = graph::update_average_element_size(graph_);
    oss->draping_mesh_size(size);
    oss->draping_uptodate(false);
  }
  std::uint64_t draping_vd = drapings.empty() ? null_vertex : drapings.front();
  if (draping_vd == null_vertex) {
    draping_vd = graph::add_new_draping(graph_, false);
    add_draping(graph_, oss_vd, draping_vd);
  }
  draping::add_draping_material(graph_, draping_vd, material);
  draping::assign_name(graph_, draping_vd, oss->name());
}

/// Sets the prepared draping up from the set, runs the solver and writes
/// the element draping angles; the set's draping flag is set when that
/// succeeded. Nothing when the set's draping is up to date. Safe in a
/// parallel loop over distinct sets: it writes only the set, its element
/// links and its draping.
template <typename Graph>
void run_draping(Graph& graph_, std::uint64_t oss_vd) {
  auto* oss = detail::checked_set(graph_, oss_vd);
  if (oss->draping_uptodate()) return;
  const std::vector<std::uint64_t> drapings = detail::draping_links(graph_, oss_vd);
  if (drapings.size() != (oss->draping() ? 1u : 0u))
    ORVO_RUNTIME_ERROR("Draping of Oriented Selection Set " + oss->id() + " is not prepared.");
  bool ok = true;
  if (oss->draping()) {
    setup_draping(graph_, oss_vd, drapings.front());
    ok = draping::calculate_draping(graph_, drapings.front());
    if (!ok)
      ORVO_LOG(error) << "Draping of Oriented Selection Set " << oss->id()
                      << " could not be updated. Please check the settings and mesh topology.";
  }
  update_element_draping(graph_, oss_vd);
  if (ok) oss->draping_uptodate(true);
}

/// Creates, links or removes the set's draping as its switch says, runs it
/// and hands its results to the set's elements.
template <typename Graph>
void update_draping(Graph& graph_, std::uint64_t oss_vd) {
  prepare_draping(graph_, oss_vd);
  run_draping(graph_, oss_vd);
}

/// Every graph change that the parallel update of `sets` would otherwise
/// make: the model's average element size, once, then each set's draping.
template <typename Graph>
void prepare_parallel_update(Graph& graph_, const std::vector<std::uint64_t>& sets) {
  if (orvo::graph::graph_property_traits<Graph>::get(graph_).average_element_size < 0.0)
    graph::update_average_element_size(graph_);
  for (const auto oss_vd : sets) prepare_draping(graph_, oss_vd);
}

}  // namespace tamrel::csm::oriented_selection_set
