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
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/mesh_elements.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/ply_chain.hpp"

namespace tamrel::csm {

namespace element {

/// The element's first axis projected into its plane, normalised.
template <typename Graph>
orvo::linalg::Vector3 in_plane_reference_axis(const Graph& graph_, std::uint64_t el) {
  const orvo::linalg::Vector3 n = normal(graph_, el);
  const orvo::linalg::Vector3 r = fiber_direction(graph_, el);
  const orvo::linalg::Vector3 w = n.cross(r).normalized();
  return w.cross(n).normalized();
}

/// The in-plane direction at `angle` degrees from the reference axis,
/// counter-clockwise about the normal.
template <typename Graph>
orvo::linalg::Vector3 in_plane_direction(const Graph& graph_, std::uint64_t el, double angle) {
  const orvo::linalg::Vector3 n = normal(graph_, el);
  const orvo::linalg::Vector3 r = fiber_direction(graph_, el);
  const orvo::linalg::Vector3 w = n.cross(r).normalized();
  const orvo::linalg::Vector3 u = w.cross(n).normalized();
  const double theta = angle * M_PI / 180.0;
  return std::cos(theta) * u + std::sin(theta) * w;
}

/// The in-plane direction at `angle` + 90 degrees.
template <typename Graph>
orvo::linalg::Vector3 transverse_direction(const Graph& graph_, std::uint64_t el, double angle) {
  const orvo::linalg::Vector3 n = normal(graph_, el);
  const orvo::linalg::Vector3 r = fiber_direction(graph_, el);
  const orvo::linalg::Vector3 w = n.cross(r).normalized();
  const orvo::linalg::Vector3 u = w.cross(n).normalized();
  const double phi = angle * M_PI / 180.0 + M_PI / 2.0;
  return std::cos(phi) * u + std::sin(phi) * w;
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

}  // namespace layered_element

namespace modeling_ply {

/// The element's orientation in the first of the ply's oriented selection
/// sets (type-30 edges, in order) that holds it.
template <typename Graph>
orvo::linalg::Vector3 element_orientation(const Graph& graph_, std::uint64_t mp_vd, std::uint64_t el) {
  for (auto [it, end] = out_edges(mp_vd, graph_); it != end; ++it) {
    if (graph_[*it].type() != edge_base::MODELING_PLY_OSS) continue;
    const auto oss = target(*it, graph_);
    for (auto [e, e_end] = out_edges(oss, graph_); e != e_end; ++e) {
      if (target(*e, graph_) != el) continue;
      const auto& edge = *e;
      ORVO_ASSERT_TEXT(graph_[edge].type() == edge_base::OSS_ELEMENT && graph_[edge].has_object(),
                       "graph_[edge].template is<csm::ElemWiseOssInformation>()",
                       "element_orientation: Wrong edge property!");
      return graph_[edge].template get_raw<ElemWiseOssInformation>()->element_orientation();
    }
  }
  ORVO_RUNTIME_ERROR("element_orientation: element is not part of the provided modeling-ply!");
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
