#pragma once
/// The graph a surface section cut builds of its own: nodes where the cut
/// surface meets the shells, the cut shells, plies, butt joints, the plane
/// elements grown through the thickness and the node sets derived at the
/// end. Only the records and the graph type live here, so the section cut
/// entity can hold a graph by value without pulling in the algorithms.

#include <boost/graph/adjacency_list.hpp>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "orvo/linalg/vector.hpp"

namespace tamrel::csm::section_cut {

/// Kind of a vertex of the section-cut graph.
enum class TypeEnum : std::int32_t {
  NODE = 1,
  PLANE_ELEMENT = 2,
  SHELL_ELEMENT = 3,
  NODE_SET = 4,
  PLY = 5,
  BUTT_JOINT_SEQUENCE = 6
};

/// Role of a vertex, and the location an edge gives its node.
enum class ClassificationEnum : std::int32_t {
  NONE = 0,
  BASE = 1,
  BOTTOM = 2,
  TOP = 3,
  BOTTOM_TOP = 4,
  T_JOINT = 5,
  BUTT_JOINT = 6,
  MASTER = 7,
  SLAVE = 8
};

/// "BASE" ... "SLAVE" for 1 to 8; "NONE" for 0 and for any value out of range.
inline std::string node_location_name(ClassificationEnum value) {
  switch (value) {
    case ClassificationEnum::BASE: return "BASE";
    case ClassificationEnum::BOTTOM: return "BOTTOM";
    case ClassificationEnum::TOP: return "TOP";
    case ClassificationEnum::BOTTOM_TOP: return "BOTTOM_TOP";
    case ClassificationEnum::T_JOINT: return "T_JOINT";
    case ClassificationEnum::BUTT_JOINT: return "BUTT_JOINT";
    case ClassificationEnum::MASTER: return "MASTER";
    case ClassificationEnum::SLAVE: return "SLAVE";
    default: return "NONE";
  }
}

/// Vertex record: what the vertex is, its role, its running number within
/// its kind (a ply's butt-joint level), the model vertex it stands for (or
/// the all-ones value), a position or unit normal, and a label or id text.
struct VertexProperty {
  TypeEnum type = TypeEnum::NODE;
  ClassificationEnum classification = ClassificationEnum::NONE;
  std::uint64_t id = 0;
  std::uint64_t vd = std::numeric_limits<std::uint64_t>::max();
  orvo::linalg::Vector3 vec = orvo::linalg::Vector3::Zero();
  std::string name;

  VertexProperty() = default;
  VertexProperty(TypeEnum type_, ClassificationEnum classification_, std::uint64_t id_,
                 std::uint64_t vd_, const orvo::linalg::Vector3& vec_, std::string name_)
      : type(type_), classification(classification_), id(id_), vd(vd_), vec(vec_),
        name(std::move(name_)) {}

  bool operator==(const VertexProperty&) const = default;
};

/// Edge record. The default record has no sector pair (-1, -1), zero
/// angles and factor, location NONE, orientation true, thickness 0 and
/// active false.
struct EdgeProperty {
  std::pair<std::int32_t, std::int32_t> sectors{-1, -1};
  double plane_angle = 0.0;
  double fiber_angle = 0.0;
  double extrusion_factor = 0.0;
  ClassificationEnum location = ClassificationEnum::NONE;
  bool orientation = true;
  double thickness = 0.0;
  bool active = false;

  EdgeProperty() = default;
  EdgeProperty(std::pair<std::int32_t, std::int32_t> sectors_, double plane_angle_,
               double fiber_angle_, double extrusion_factor_, ClassificationEnum location_)
      : sectors(sectors_), plane_angle(plane_angle_), fiber_angle(fiber_angle_),
        extrusion_factor(extrusion_factor_), location(location_) {}

  bool operator==(const EdgeProperty&) const = default;
};

/// The default edge record with `location`.
inline EdgeProperty located_edge(ClassificationEnum location) {
  return EdgeProperty({-1, -1}, 0.0, 0.0, 0.0, location);
}

}  // namespace tamrel::csm::section_cut

namespace tamrel::csm {

/// Vertices and out-edge lists in vectors (out-edges keep the order they
/// were added in), all edges in one list; parallel edges are allowed.
using SCGraphT =
    boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, section_cut::VertexProperty,
                          section_cut::EdgeProperty, boost::no_property, boost::listS>;

using SCVertex = boost::graph_traits<SCGraphT>::vertex_descriptor;
using SCEdge = boost::graph_traits<SCGraphT>::edge_descriptor;

static_assert(sizeof(SCVertex) == 8, "section-cut vertex descriptors are 64-bit indices");

}  // namespace tamrel::csm

namespace tamrel::csm::section_cut {

/// The all-ones descriptor that look-ups return when they find nothing.
inline constexpr SCVertex null_vertex = std::numeric_limits<SCVertex>::max();

/// Appends a vertex with `property`; returns its index (the last one).
inline SCVertex add_vertex(SCGraphT& graph, const VertexProperty& property) {
  return boost::add_vertex(property, graph);
}

/// Appends an edge u - v with `property` to the edge list and to the
/// out-edge lists of both ends; returns it.
inline SCEdge add_edge(SCGraphT& graph, SCVertex u, SCVertex v,
                       const EdgeProperty& property = EdgeProperty()) {
  return boost::add_edge(u, v, property, graph).first;
}

}  // namespace tamrel::csm::section_cut
