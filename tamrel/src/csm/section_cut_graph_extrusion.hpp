#pragma once
/// Growing the plies of a surface section cut over its cut line: the step
/// direction of one ply at a base node (from the shell normals, or swept
/// along a direction field interpolated over the ply), the sector a ply
/// occupies at a node, whether and how a ply extrudes there, one extrusion
/// step, and the plane elements between the node chains of two base nodes.

#include <algorithm>
#include <boost/shared_ptr.hpp>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orvo/linalg/angle.hpp"
#include "orvo/linalg/format.hpp"
#include "orvo/linalg/intersect.hpp"
#include "orvo/linalg/plane.hpp"
#include "orvo/linalg/straight3d.hpp"
#include "orvo/linalg/vector.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/look_up_table.hpp"
#include "tamrel/csm/section_cut.hpp"
#include "tamrel/src/csm/ply_fiber_data.hpp"
#include "tamrel/src/csm/section_cut_graph_editing.hpp"
#include "tamrel/src/csm/section_cut_graph_queries.hpp"

namespace tamrel::csm::section_cut_graph {

/// One extrusion step: the offset from the chain's top to the new node
/// (before it is moved into the cut plane) and its correction factor. The
/// zero vector with factor -1 is no step at all.
using DirectionPair = std::pair<orvo::linalg::Vector3, double>;
/// Base node -> the nodes of one ply there, from its bottom to its top.
using NodeChains = std::unordered_map<SCVertex, std::vector<SCVertex>>;
/// Column of a ply's direction field.
inline const std::string directions_column = "directions";

/// The positions of `element`'s nodes in `element_nodes` order.
template <typename Graph>
std::vector<orvo::linalg::Vector3> node_positions(const Graph& graph, SCVertex element) {
  std::vector<orvo::linalg::Vector3> result;
  for (const SCVertex node : element_nodes(graph, element)) result.push_back(graph[node].vec);
  return result;
}

namespace detail {
/// The shell's normal turned to the side `ply` grows to.
template <typename Graph, typename Edge>
orvo::linalg::Vector3 oriented_normal(const Graph& graph, SCVertex element, const Edge& ply_edge) {
  return graph[ply_edge].orientation ? graph[element].vec : orvo::linalg::Vector3(-graph[element].vec);
}
}  // namespace detail

/// The step of `ply` at base node `node` from the normals of the shells it
/// covers there and its mean thickness on them, stretched by 1/cos of the
/// largest angle between a normal and their sum (at most 1000), so that
/// the offset surfaces of two shells meeting at an angle meet at the ply
/// thickness. Where the ply covers two of three shells (a T-joint), the
/// step follows the third shell when it points to the same side. In
/// `butt_joint` mode the thickness is the one on the node-ply edge, and a
/// negative one is no step.
template <typename Graph>
DirectionPair element_based_extrusion_direction(const Graph& graph, SCVertex node, SCVertex ply,
                                                bool butt_joint) {
  using orvo::linalg::Vector3;
  const std::vector<SCVertex> shells = adjacent_vertices_of_type(graph, node, TypeEnum::SHELL_ELEMENT);
  SCVertex uncovered = section_cut::null_vertex;
  std::size_t num_adj_active_elements = 0;
  double thickness_sum = 0.0;
  Vector3 normal_sum = Vector3::Zero();
  std::vector<Vector3> normals;
  for (const SCVertex element : shells) {
    const auto [found, edge] = detail::ply_element_edge(graph, element, ply);
    if (!found) {
      if (shells.size() == 3) uncovered = element;
      continue;
    }
    ++num_adj_active_elements;
    thickness_sum += graph[edge].thickness;
    normals.push_back(detail::oriented_normal(graph, element, edge));
    normal_sum += normals.back();
  }
  if (num_adj_active_elements == 2 && uncovered != section_cut::null_vertex) {
    const Vector3 along = eval_edge_vector(graph, node, uncovered, true);
    if (along.dot(normal_sum) > 0.0) normal_sum = along;
  }
  if (butt_joint) {
    ORVO_ASSERT_TEXT(num_adj_active_elements == 1, "num_adj_active_elements == 1",
                     "element_based_extrusion_direction for butt joints: Number of elements mismatch!");
    bool found = false;
    for (auto [it, end] = boost::out_edges(node, graph); it != end; ++it) {
      if (boost::target(*it, graph) != ply) continue;
      thickness_sum = graph[*it].thickness;
      found = true;
      break;
    }
    ORVO_ASSERT_TEXT(found, "edge_pair.second",
                     "element_based_extrusion_direction for butt joints: Edge between ply and base node not found!");
    if (thickness_sum < 0.0) return {Vector3::Zero(), -1.0};
  }
  double f = 1000.0;
  for (const Vector3& normal : normals) f = std::min(f, std::abs(1.0 / std::cos(orvo::angle(normal, normal_sum))));
  const double mean_thickness = thickness_sum / static_cast<double>(num_adj_active_elements);
  return {Vector3(normal_sum / normal_sum.norm() * mean_thickness * f), f};
}

/// Fills `table` with the direction field of `ply`: the oriented normal at
/// the centre of every shell it covers, then the unit element-based step
/// at every node of those shells (ascending vertex order), in the column
/// "directions"; then sets the search settings (explicit ones only when
/// `use_default_lut_settings` is false) and updates the table. The
/// table's point spacing is the largest diameter of the ply's shells, so
/// its default radius stays a few elements wide whatever the ply's size.
template <typename Graph>
void init_vector_field(const Graph& graph, SCVertex ply, bool use_default_lut_settings, double search_radius,
                       int number_of_interpolation_points, LookUpTable3D& table) {
  using orvo::linalg::Vector3;
  ORVO_LOG(debug) << " - Init vector field";
  std::vector<Vector3> points, normals;
  std::set<SCVertex> nodes;
  double largest_diameter = 0.0;  // of the ply's shells, the spacing of the field's rows
  for (const SCVertex element : adjacent_vertices_of_type(graph, ply, TypeEnum::SHELL_ELEMENT)) {
    const auto [found, edge] = detail::ply_element_edge(graph, element, ply);
    if (!found) ORVO_RUNTIME_ERROR("init_vector_field: Edge between element and ply not found.");
    normals.push_back(detail::oriented_normal(graph, element, edge));
    Vector3 centre = Vector3::Zero();
    const std::vector<Vector3> corners = node_positions(graph, element);
    for (std::size_t i = 0; i < corners.size(); ++i) {
      centre += corners[i];
      for (std::size_t j = i + 1; j < corners.size(); ++j)
        largest_diameter = std::max(largest_diameter, (corners[i] - corners[j]).norm());
    }
    points.push_back(centre / static_cast<double>(corners.size()));
    for (const SCVertex node : element_nodes(graph, element)) nodes.insert(node);
  }
  ORVO_LOG(debug) << "   - Extracted " << points.size() << " element centers and normals";
  ORVO_LOG(debug) << "   - Extracted " << nodes.size() << " nodal directions.";
  for (const SCVertex node : nodes) {
    points.push_back(graph[node].vec);
    const Vector3 d = element_based_extrusion_direction(graph, node, ply, false).first;
    normals.push_back(d / d.norm());
  }
  ORVO_ASSERT_TEXT(points.size() == normals.size(), "points.size() == normals.size()",
                   "init_vector_field: Number of points and normals mismatch.");
  table.set_coordinates(points);
  table.add_column(directions_column, normals);
  table.point_spacing(largest_diameter);
  table.use_default_search_radius(use_default_lut_settings);
  if (!use_default_lut_settings) {
    table.search_radius(search_radius);
    table.num_min_neighbors(static_cast<std::uint32_t>(number_of_interpolation_points));
  }
  table.update();
}

/// The step of `ply` at base node `node` swept from `start` along the
/// ply's direction field in tenths of the element-based step, up to the
/// plane one element-based step away (at most 16 steps), with the factor
/// 1/cos of its angle to the element-based step. A zero element-based step
/// has no target plane and is returned as it is.
template <typename Graph>
DirectionPair vector_field_direction(const Graph& graph, SCVertex node, SCVertex start, SCVertex ply,
                                     const LookUpTable3D& table, bool butt_joint) {
  using orvo::linalg::Vector3;
  const auto [d0, f0] = element_based_extrusion_direction(graph, node, ply, butt_joint);
  const double length = d0.norm();
  if (length == 0.0) return {d0, butt_joint ? -1.0 : f0};
  const Vector3 origin = graph[start].vec;
  const orvo::plane target(d0, Vector3(origin + d0));
  const double step = length / 10.0;
  const double tolerance = step / 100.0;
  Vector3 p = origin;
  for (int i = 0;; ++i) {
    auto value = table.get_vec_value(directions_column, p);
    if (value.first.dot(d0) < 0.0) value.first = -value.first;
    ORVO_ASSERT_TEXT(value.second, "value.second", "Direction could not be evaluated.");
    const Vector3 q = p + value.first / value.first.norm() * step;
    const double h = target.signed_distance(q);
    bool done = true;
    if (std::abs(h) < tolerance) {
      p = q;
    } else if (h < 0.0) {
      p = q;
      done = false;
    } else {
      p = orvo::intersect(target, orvo::straight3D::through(p, q));
    }
    if (i == 15) {
      ORVO_LOG(debug) << "vector_field_direction: new point does not have the correct offset. Base point "
                      << orvo::linalg::format_vector(graph[node].vec);
      done = true;
    }
    if (done) break;
  }
  const Vector3 r = p - origin;
  return {r, 1.0 / std::cos(orvo::angle(r, d0))};
}

/// The sector pair `ply` occupies at base node `node`: per covered shell
/// the sector on the side its oriented normal faces (turning against the
/// cut normal gives the preceding sector, wrapping round from 0 to the
/// last), one pair member per covered shell, smaller first, -1 for none.
template <typename Graph>
SectorPair active_sector(const Graph& graph, SCVertex node, SCVertex ply, const NodalSectors& sectors,
                         const boost::shared_ptr<SectionCut>& cut) {
  std::int32_t first = -1, second = -1;
  int k = 0;
  const orvo::linalg::Vector3 plane_normal = cut->plane_direction();
  for (const SCVertex element : adjacent_vertices_of_type(graph, node, TypeEnum::SHELL_ELEMENT)) {
    const auto [found, edge] = detail::ply_element_edge(graph, element, ply);
    if (!found) continue;
    const orvo::linalg::Vector3 normal = detail::oriented_normal(graph, element, edge);
    const auto entry = sectors.find(element);
    ORVO_ASSERT_TEXT(entry != sectors.end(), "sectors_.count(el_vd) > 0", "active_sector: Element is not in the map.");
    const orvo::linalg::Vector3 w = eval_edge_vector(graph, node, element, true).cross(normal);
    std::int32_t s = static_cast<std::int32_t>(entry->second);
    if (!(plane_normal.dot(w) > 0.0)) s = s == 0 ? static_cast<std::int32_t>(sectors.size()) - 1 : s - 1;
    if (k == 0)
      first = s;
    else if (k == 1)
      second = s;
    else
      ORVO_RUNTIME_ERROR(
          "Plies covering more than 2 components cannot be extruded! See help of Section Cut for more "
          "information.");
    ++k;
  }
  ORVO_ASSERT_TEXT(first > -1, "sec_id_1 > -1", "active_sector: No sector found.");
  if (second < 0 || first == second) return {first, -1};
  return {std::min(first, second), std::max(first, second)};
}

/// Whether `ply` gets a new node at base node `node`, and its
/// classification: always where it covers both shells or at an open end of
/// the cut line; where it ends on a continuing surface only at a T-joint
/// (T_JOINT) or at a prepared node of its butt joint (MASTER or SLAVE).
template <typename Graph>
std::pair<bool, ClassificationEnum> extrude_node(const Graph& graph, SCVertex node, SCVertex ply) {
  const std::size_t covered = elements(graph, node, ply).size();
  const std::size_t all = adjacent_vertices_of_type(graph, node, TypeEnum::SHELL_ELEMENT).size();
  if (covered > 2)
    ORVO_RUNTIME_ERROR("create_surface_section_cut: Found node with more than 2 adjacent elements.");
  if (covered == 0)
    ORVO_RUNTIME_ERROR("create_surface_section_cut: Implementation Error - Node is not covered by the selected ply.");
  if (covered == 2 || all < 2) return {true, ClassificationEnum::NONE};
  const ClassificationEnum kind = node_type(graph, node, ply);
  switch (kind) {
    case ClassificationEnum::NONE:
      return {false, ClassificationEnum::NONE};
    case ClassificationEnum::T_JOINT:
      return {true, ClassificationEnum::T_JOINT};
    case ClassificationEnum::MASTER:
    case ClassificationEnum::SLAVE:
      return {boost::edge(node, get_butt_joint(graph, ply), graph).second, kind};
    default:
      ORVO_RUNTIME_ERROR("section_cut_graph::extrude_node - NodeType not supported.");
  }
}

/// Moves `p` along the cut plane's normal into the plane.
inline orvo::linalg::Vector3 into_plane(const orvo::plane& plane, const orvo::linalg::Vector3& p) {
  return orvo::intersect(plane, orvo::straight3D::through(p, orvo::linalg::Vector3(p + plane.normal())));
}

/// One extrusion step of `ply` at base node `node` from the chain's top
/// `start`: adds the new node (id `++counter`, classified by
/// `extrude_node`) one step away, moved into the cut plane, and the edge
/// from `start` with `sectors` and the step's factor. Returns the node.
template <typename Graph>
SCVertex extrude_ply_node(Graph& graph, SectionCut::extrusion_method_enum method, SCVertex ply, SCVertex node,
                          SectorPair sectors, orvo::plane plane, SCVertex start, const LookUpTable3D& table,
                          std::uint64_t& counter) {
  const auto [d, f] = method == SectionCut::surface_sweep_based
                          ? vector_field_direction(graph, node, start, ply, table, false)
                          : element_based_extrusion_direction(graph, node, ply, false);
  const orvo::linalg::Vector3 x = into_plane(plane, orvo::linalg::Vector3(graph[start].vec + d));
  ++counter;
  const ClassificationEnum kind = extrude_node(graph, node, ply).second;
  const SCVertex added = section_cut::add_vertex(
      graph, section_cut::VertexProperty(TypeEnum::NODE, kind, counter, section_cut::null_vertex, x, ""));
  section_cut::add_edge(graph, start, added, section_cut::EdgeProperty(sectors, 0.0, 0.0, f, ClassificationEnum::NONE));
  return added;
}

/// Fills the share of `ply` in the cut surface: per covered shell one
/// quadrilateral (or triangle, where one chain has no further node) per
/// step of the node chains at the shell's two nodes, linked to its nodes,
/// to the ply (with the plane and fibre angles) and to the top of the
/// element stack on the shell; records with fewer than three distinct
/// nodes are dropped. Element ids continue from `counter`. Finally heals
/// or deletes the new elements of bad shape (the label changes of its
/// merges go to `relabels` when given).
template <typename ModelGraph, typename Graph>
void create_surface_elements(const ModelGraph& model, Graph& graph, SCVertex ply, const NodeChains& chains,
                             const boost::shared_ptr<SectionCut>& cut, std::uint64_t& counter,
                             NodeRelabels* relabels = nullptr) {
  using orvo::linalg::Vector3;
  ORVO_LOG(debug) << "    - Generate new surface elements";
  const std::vector<SCVertex> shells = adjacent_vertices_of_type(graph, ply, TypeEnum::SHELL_ELEMENT);
  const ElementFiberDataMap fibers = tamrel::csm::ply::element_fiber_data_map(model, graph[ply].vd);
  const Vector3 k = cut->plane_direction();
  std::vector<SCVertex> created;
  for (const SCVertex shell : shells) {
    const std::vector<SCVertex> ends = element_nodes(graph, shell);
    const bool along = orientation(graph, shell, ply);
    const ClassificationEnum lower = along ? ClassificationEnum::BOTTOM : ClassificationEnum::TOP;
    const ClassificationEnum upper = along ? ClassificationEnum::TOP : ClassificationEnum::BOTTOM;
    const Vector3 normal = along ? graph[shell].vec : Vector3(-graph[shell].vec);
    const std::vector<SCVertex> a = chains.at(ends.front());
    const std::vector<SCVertex> b = chains.at(ends.back());
    std::size_t i = 1, j = 1;
    while (i < a.size() || j < b.size()) {
      std::vector<SCVertex> nodes{a[i - 1]};
      std::vector<ClassificationEnum> locations;
      if (i < a.size()) {
        nodes.push_back(a[i++]);
        locations.insert(locations.end(), {lower, upper});
      } else {
        locations.push_back(ClassificationEnum::BOTTOM_TOP);
      }
      if (j < b.size()) {
        nodes.insert(nodes.end(), {b[j], b[j - 1]});
        locations.insert(locations.end(), {upper, lower});
        ++j;
      } else {
        nodes.push_back(b[j - 1]);
        locations.push_back(ClassificationEnum::BOTTOM_TOP);
      }
      if (std::set<SCVertex>(nodes.begin(), nodes.end()).size() < 3) continue;

      const SCVertex element = section_cut::add_vertex(
          graph, section_cut::VertexProperty(TypeEnum::PLANE_ELEMENT, ClassificationEnum::NONE, ++counter,
                                             section_cut::null_vertex, normal, ""));
      created.push_back(element);
      connect_element_nodes(graph, element, nodes, locations, cut);

      const Vector3 m = graph[shell].vec;
      double plane_angle = 0.0, fiber_angle = 0.0;
      if (m.cross(k).norm() == 0.0) {
        ORVO_LOG(warning) << "Fiber angle and plane angle could not be evaluated because the shell normal and "
                             "section cut direction are equal. Both values are set to 0.";
      } else {
        plane_angle = orvo::angle(cut->in_plane_reference_direction2(), m, k);
        const auto fiber = fibers.find(graph[shell].vd);
        if (fiber != fibers.end() && !fiber->second.empty()) fiber_angle = orvo::angle(k, fiber->second.front().first, m);
      }
      section_cut::EdgeProperty to_ply;
      to_ply.plane_angle = plane_angle;
      to_ply.fiber_angle = fiber_angle;
      section_cut::add_edge(graph, element, ply, to_ply);

      const std::int32_t s = along ? 1 : 0;
      const SCVertex top = last_node_of_sector(graph, shell, {s, 0}, TypeEnum::PLANE_ELEMENT);
      section_cut::EdgeProperty stacked;
      stacked.sectors = {s, 0};
      section_cut::add_edge(graph, top, element, stacked);
    }
  }
  ORVO_LOG(debug) << "      - Total: " << created.size();
  heal_or_delete_elements(graph, created, cut, false, relabels);
}

}  // namespace tamrel::csm::section_cut_graph
