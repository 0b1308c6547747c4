#pragma once
/// In-plane directions of plies on elements and the orientation of plies at
/// elements and nodes.

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "orvo/linalg/format.hpp"
#include "orvo/linalg/vector.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/offset.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/mesh_elements.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/oriented_selection_set.hpp"
#include "tamrel/src/csm/ply_chain.hpp"

namespace tamrel::csm {

namespace element {

/// Node buffers that map builders reuse from element to element.
struct FrameBuffers {
  std::vector<std::uint64_t> node_vds;
  NodePointers nodes;
};

/// An element's in-plane frame (u, w), see `in_plane_frame`.
using InPlaneFrame = std::pair<orvo::linalg::Vector3, orvo::linalg::Vector3>;

/// A layered shell's corners, read for `shell_frame`.
struct ShellCorners {
  const LayeredShell* shell = nullptr;
  unsigned count = 0;
  orvo::linalg::Vector3 x[max_raw_corners];
};

/// (u, w) from an element's coordinate system: its first axis projected
/// into its plane and normalised, and n x u.
inline InPlaneFrame frame_axes(const orvo::linalg::Matrix3& system) {
  const orvo::linalg::Vector3 n = system.row(2).transpose();
  const orvo::linalg::Vector3 r = system.row(0).transpose();
  const orvo::linalg::Vector3 w = n.cross(r).normalized();
  const orvo::linalg::Vector3 u = w.cross(n).normalized();
  return {u, w};
}

/// The frame of a shell from the corners `read_frame_input` read.
inline InPlaneFrame shell_frame(const ShellCorners& corners) {
  return frame_axes(LayeredElement::frame(corners.shell->normal(NodeCoordinates(corners.x, corners.count)),
                                          corners.x[0], corners.x[1]));
}

/// What `in_plane_frame` reads from the graph, for walks that read many
/// elements before working out their frames, so that the reads of one
/// element and the arithmetic of another overlap. A layered shell's frame
/// comes from its corners alone: they are read in place into `corners`
/// (true), rather than taking a share of every node, which costs more than
/// the geometry. Other classes, and shells short of nodes (for the error),
/// take the element class's own path at once, into `frame` (false).
/// `lookup` finds a node's coordinates as `read_node_coordinates` takes it.
template <typename Graph, typename Lookup>
bool read_frame_input(const Graph& graph_, std::uint64_t el, ShellCorners& corners, InPlaneFrame& frame,
                      FrameBuffers& buffers, Lookup&& lookup) {
  detail::check_layered_element(graph_, el, "element::coordinate_system");
  const auto* element = graph_[el].template get_raw<LayeredElement>();
  const unsigned count = element->num_corner_nodes();
  const unsigned all = element->num_nodes();
  if (graph_[el].template is<LayeredShell>() && count >= 2 && count <= max_raw_corners && all >= count &&
      read_node_coordinates(graph_, el, all, count, corners.x, lookup) == all) {
    corners.shell = static_cast<const LayeredShell*>(element);
    corners.count = count;
    return true;
  }
  all_nodes(graph_, el, buffers.node_vds);
  buffers.nodes.clear();
  for (const auto vd : buffers.node_vds) buffers.nodes.push_back(graph_[vd].template get<Node>());
  frame = frame_axes(element->coordinate_system(buffers.nodes));
  return false;
}

/// (u, w): the element's first axis projected into its plane and
/// normalised, and n x u. One geometry evaluation of the element serves
/// every in-plane direction of it; `buffers` spare the allocations.
template <typename Graph, typename Lookup>
InPlaneFrame in_plane_frame(const Graph& graph_, std::uint64_t el, FrameBuffers& buffers, Lookup&& lookup) {
  ShellCorners corners;
  InPlaneFrame frame;
  return read_frame_input(graph_, el, corners, frame, buffers, lookup) ? shell_frame(corners) : frame;
}

/// The same from the node entities.
template <typename Graph>
std::pair<orvo::linalg::Vector3, orvo::linalg::Vector3> in_plane_frame(const Graph& graph_, std::uint64_t el,
                                                                       FrameBuffers& buffers) {
  return in_plane_frame(graph_, el, buffers, entity_coordinates(graph_));
}

template <typename Graph>
std::pair<orvo::linalg::Vector3, orvo::linalg::Vector3> in_plane_frame(const Graph& graph_, std::uint64_t el) {
  FrameBuffers buffers;
  return in_plane_frame(graph_, el, buffers);
}

/// The direction at `angle` degrees from u towards w in an element's frame.
inline orvo::linalg::Vector3 frame_direction(const std::pair<orvo::linalg::Vector3, orvo::linalg::Vector3>& frame,
                                             double angle) {
  const double theta = angle * M_PI / 180.0;
  return std::cos(theta) * frame.first + std::sin(theta) * frame.second;
}

/// The element's first axis projected into its plane, normalised.
template <typename Graph>
orvo::linalg::Vector3 in_plane_reference_axis(const Graph& graph_, std::uint64_t el) {
  return in_plane_frame(graph_, el).first;
}

/// The in-plane direction at `angle` degrees from the reference axis,
/// counter-clockwise about the normal.
template <typename Graph>
orvo::linalg::Vector3 in_plane_direction(const Graph& graph_, std::uint64_t el, double angle) {
  return frame_direction(in_plane_frame(graph_, el), angle);
}

/// The in-plane direction at `angle` + 90 degrees.
template <typename Graph>
orvo::linalg::Vector3 transverse_direction(const Graph& graph_, std::uint64_t el, double angle) {
  const auto frame = in_plane_frame(graph_, el);
  const double phi = angle * M_PI / 180.0 + M_PI / 2.0;
  return std::cos(phi) * frame.first + std::sin(phi) * frame.second;
}

}  // namespace element

namespace layered_element {

/// The fibre direction of a ply edge's ply on element `el`, at the edge's angle.
template <typename Graph>
orvo::linalg::Vector3 ply_fiber_direction(const Graph& graph_,
                                          const typename boost::graph_traits<Graph>::edge_descriptor& ed,
                                          std::uint64_t el) {
  return element::in_plane_direction(graph_, el, graph_[ed].template get_raw<ElemWisePlyProperty>()->angle());
}

/// The ply's transverse direction on the element, turned by 180 degrees
/// for a ply stacking against the normal; zero when the ply is not on it.
template <typename Graph>
orvo::linalg::Vector3 ply_direction(const Graph& graph_, std::uint64_t el, std::uint64_t ply) {
  for (auto [it, end] = out_edges(el, graph_); it != end; ++it) {
    if (target(*it, graph_) != ply) continue;
    const auto* property = graph_[*it].template get_raw<ElemWisePlyProperty>();
    const double angle = property->orientation() ? property->angle() : property->angle() + 180.0;
    return element::transverse_direction(graph_, el, angle);
  }
  return orvo::linalg::Vector3::Zero();
}

/// The draped fibre direction of an analysis ply on the element: the
/// edge's angle plus its first draping correction.
template <typename Graph>
orvo::linalg::Vector3 draped_ply_fiber_direction(const Graph& graph_,
                                                 const typename boost::graph_traits<Graph>::edge_descriptor& ed,
                                                 std::uint64_t el) {
  const auto* property = graph_[ed].template get_raw<ElemWisePlyProperty>();
  return element::in_plane_direction(graph_, el, property->angle() + property->angle_1_draping_correction());
}

/// The draped transverse direction: the edge's angle plus its second correction.
template <typename Graph>
orvo::linalg::Vector3 draped_ply_transverse_direction(
    const Graph& graph_, const typename boost::graph_traits<Graph>::edge_descriptor& ed, std::uint64_t el) {
  const auto* property = graph_[ed].template get_raw<ElemWisePlyProperty>();
  return element::in_plane_direction(graph_, el, property->angle() + property->angle_2_draping_correction());
}

}  // namespace layered_element

namespace oriented_selection_set {

/// The set-element information of an edge that must carry one.
template <typename Graph>
const ElemWiseOssInformation* oss_information(const Graph& graph_,
                                              const typename boost::graph_traits<Graph>::edge_descriptor& edge) {
  ORVO_ASSERT_TEXT(graph_[edge].type() == edge_base::OSS_ELEMENT && graph_[edge].has_object(),
                   "graph_[edge].template is<csm::ElemWiseOssInformation>()",
                   "element_orientation: Wrong edge property!");
  return graph_[edge].template get_raw<ElemWiseOssInformation>();
}

/// The element normal turned to the set's side, by the set-element edge.
template <typename Graph>
orvo::linalg::Vector3 element_orientation(const Graph& graph_,
                                          const typename boost::graph_traits<Graph>::edge_descriptor& edge) {
  return oss_information(graph_, edge)->element_orientation();
}

/// The same by set and element; (0, 0, 0) when the set does not hold it.
template <typename Graph>
orvo::linalg::Vector3 element_orientation(const Graph& graph_, std::uint64_t oss_vd, std::uint64_t el) {
  const auto [edge, found] = element_edge(graph_, oss_vd, el);
  return found ? element_orientation(graph_, edge) : orvo::linalg::Vector3::Zero();
}

/// The element's reference direction in the set, with or without the
/// set's draping.
template <typename Graph>
orvo::linalg::Vector3 element_ref_direction(const Graph& graph_,
                                            const typename boost::graph_traits<Graph>::edge_descriptor& edge,
                                            bool wo_draping) {
  const auto* info = oss_information(graph_, edge);
  return wo_draping ? info->element_ref_direction_wo_draping() : info->element_ref_direction();
}

/// The same by set and element; (0, 0, 0) when the set does not hold it.
template <typename Graph>
orvo::linalg::Vector3 element_ref_direction(const Graph& graph_, std::uint64_t oss_vd, std::uint64_t el,
                                            bool wo_draping) {
  const auto [edge, found] = element_edge(graph_, oss_vd, el);
  return found ? element_ref_direction(graph_, edge, wo_draping) : orvo::linalg::Vector3::Zero();
}

namespace detail {

/// sin(angle) n x r + cos(angle) r with the angle's sine and cosine given:
/// map builders turn every element by the same angle.
inline orvo::linalg::Vector3 turned_reference(const ElemWiseOssInformation& info, double cos_angle,
                                              double sin_angle) {
  const orvo::linalg::Vector3 r = info.element_ref_direction();
  const orvo::linalg::Vector3 p = info.element_orientation().cross(r);
  return sin_angle * p + cos_angle * r;
}

}  // namespace detail

/// The reference direction (with draping) turned by `angle` degrees about
/// the orientation, not normalised.
template <typename Graph>
orvo::linalg::Vector3 element_fiber_direction(const Graph& graph_,
                                              const typename boost::graph_traits<Graph>::edge_descriptor& edge,
                                              double angle) {
  const double theta = angle * M_PI / 180.0;
  return detail::turned_reference(*oss_information(graph_, edge), std::cos(theta), std::sin(theta));
}

/// The same by set and element; (0, 0, 0) when the set does not hold it.
template <typename Graph>
orvo::linalg::Vector3 element_fiber_direction(const Graph& graph_, std::uint64_t oss_vd, std::uint64_t el,
                                              double angle) {
  const auto [edge, found] = element_edge(graph_, oss_vd, el);
  return found ? element_fiber_direction(graph_, edge, angle) : orvo::linalg::Vector3::Zero();
}

}  // namespace oriented_selection_set

namespace modeling_ply {

/// The element's orientation in the first of the ply's oriented selection
/// sets (type-30 edges, in order) that holds it.
template <typename Graph>
orvo::linalg::Vector3 element_orientation(const Graph& graph_, std::uint64_t mp_vd, std::uint64_t el) {
  for (auto [it, end] = out_edges(mp_vd, graph_); it != end; ++it) {
    if (graph_[*it].type() != edge_base::MODELING_PLY_OSS) continue;
    const auto [edge, found] = oriented_selection_set::element_edge(graph_, target(*it, graph_), el);
    if (found) return oriented_selection_set::element_orientation(graph_, edge);
  }
  ORVO_RUNTIME_ERROR("element_orientation: element is not part of the provided modeling-ply!");
}

/// The ply's fibre direction on the element at its ply angle; the last of
/// its sets (adjacency order) that holds the element decides.
template <typename Graph>
orvo::linalg::Vector3 element_fiber_direction(const Graph& graph_, std::uint64_t mp_vd, std::uint64_t el) {
  const double angle = graph_[mp_vd].template get_raw<ModelingPly>()->ply_angle();
  orvo::linalg::Vector3 result;
  bool found_any = false;
  for (auto [it, end] = adjacent_vertices(mp_vd, graph_); it != end; ++it) {
    if (graph_[*it].type() != entity_base::ORIENTED_SELECTION_SET) continue;
    const auto [edge, found] = oriented_selection_set::element_edge(graph_, *it, el);
    if (!found) continue;
    result = oriented_selection_set::element_fiber_direction(graph_, edge, angle);
    found_any = true;
  }
  if (!found_any) ORVO_RUNTIME_ERROR("No Oriented Selection Set assigned to Modeling Ply.");
  return result;
}

}  // namespace modeling_ply

namespace nodal_properties {

/// The ply's orientation at a node, combined over the node's shells that
/// carry it, and the scale that comes with it.
template <typename Graph>
std::pair<orvo::linalg::Vector3, double> direction(const Graph& graph_, std::uint64_t n_vd_, std::uint64_t ply) {
  ORVO_ASSERT(graph_[n_vd_].template is<csm::Node>(), "direction: Vertex is not of type Node!");
  const auto elements = mesh_utils::elements_from_node(graph_, n_vd_, ply);
  const auto sequence = sequence_entity::get_sequence_entity(graph_, ply);
  std::vector<orvo::linalg::Vector3> directions;
  for (const auto el : elements) directions.push_back(modeling_ply::element_orientation(graph_, sequence, el));
  const std::vector<double> weights(directions.size(), 1.0);
  const auto result = offset::calculate_offset_vector(directions, weights);
  if (!std::isfinite(result.first.sum()))
    ORVO_RUNTIME_ERROR("direction: Node orientation of ply " + sequence_entity::id(graph_, sequence) +
                       " is not defined at " +
                       orvo::linalg::format_vector(graph_[n_vd_].template get_raw<csm::Node>()->coordinates()) +
                       "!");
  return result;
}

}  // namespace nodal_properties

}  // namespace tamrel::csm
