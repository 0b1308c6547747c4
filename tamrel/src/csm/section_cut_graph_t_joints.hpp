#pragma once
/// T-joints in the surface section cut: where three or more shells meet at
/// a node of the cut line (a web standing on a skin), the laminates grown
/// from them overlap. Before the plies are grown, shells at such a node
/// that are shorter than the laminate there are lengthened; afterwards the
/// nodes the plies left at the joint are joined to the neighbouring
/// laminate, by merging them into a nearby node or by splitting the column
/// of plane elements they stand on.

#include <boost/shared_ptr.hpp>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "orvo/linalg/angle.hpp"
#include "orvo/linalg/intersect.hpp"
#include "orvo/linalg/plane.hpp"
#include "orvo/linalg/straight3d.hpp"
#include "orvo/linalg/vector.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/section_cut.hpp"
#include "tamrel/src/csm/section_cut_graph_editing.hpp"
#include "tamrel/src/csm/section_cut_graph_queries.hpp"

namespace tamrel::csm::section_cut_graph {

/// The NODE neighbours of the plane element `element` linked with
/// `location` or BOTTOM_TOP, in out-edge order. Raises an assertion error
/// for a vertex that is no plane element.
template <typename Graph>
std::vector<SCVertex> nodes(const Graph& graph, SCVertex element, ClassificationEnum location) {
  ORVO_ASSERT_TEXT(graph[element].type == TypeEnum::PLANE_ELEMENT,
                   "graph_[el_vd_].type == csm::section_cut::TypeEnum::PLANE_ELEMENT",
                   "Vertex must be of type PLANE_ELEMENT.");
  std::vector<SCVertex> result;
  for (auto [it, end] = boost::out_edges(element, graph); it != end; ++it) {
    const SCVertex other = boost::target(*it, graph);
    const ClassificationEnum at = graph[*it].location;
    if (graph[other].type == TypeEnum::NODE && (at == location || at == ClassificationEnum::BOTTOM_TOP))
      result.push_back(other);
  }
  return result;
}

/// The T_JOINT neighbour of node `base` (over an edge other than `edge`)
/// that lies closest in direction to the far end of `edge`, within 60
/// degrees; the first wins a tie; the null vertex when there is none.
/// Raises an assertion error for a `base` that is no node.
template <typename Graph>
SCVertex adj_sector(const Graph& graph, SCVertex base,
                    const typename boost::graph_traits<Graph>::edge_descriptor& edge) {
  ORVO_ASSERT_TEXT(graph[base].type == TypeEnum::NODE, "graph_[base_vd_].type == section_cut::TypeEnum::NODE",
                   "adj_sector: Vertex must be of type node.");
  const orvo::linalg::Vector3 v = graph[boost::target(edge, graph)].vec - graph[base].vec;
  SCVertex best = section_cut::null_vertex;
  double best_angle = orvo::pi / 3.0;
  for (auto [it, end] = boost::out_edges(base, graph); it != end; ++it) {
    if (*it == edge) continue;
    const SCVertex other = boost::target(*it, graph);
    if (graph[other].classification != ClassificationEnum::T_JOINT) continue;
    const double a = std::abs(orvo::angle(v, orvo::linalg::Vector3(graph[other].vec - graph[base].vec)));
    if (a < best_angle) {
      best_angle = a;
      best = other;
    }
  }
  return best;
}

namespace detail {

/// Per node with three or more shells, the thickest one-sided laminate of
/// its shells: for each shell the larger of the ply-thickness sums along
/// and against its normal. Ordered by vertex, so that which joint a shell
/// too short for two joints is recorded for does not depend on hashing.
template <typename Graph>
std::map<SCVertex, double> t_joint_thicknesses(const Graph& graph) {
  std::map<SCVertex, double> result;
  for (SCVertex v = 0; v < boost::num_vertices(graph); ++v) {
    if (graph[v].type != TypeEnum::NODE) continue;
    const std::vector<SCVertex> shells = adjacent_vertices_of_type(graph, v, TypeEnum::SHELL_ELEMENT);
    if (shells.size() < 3) continue;
    double largest = 0.0;
    for (const SCVertex shell : shells) {
      double along = 0.0, against = 0.0;
      for (const SCVertex ply : adjacent_vertices_of_type(graph, shell, TypeEnum::PLY))
        (orientation(graph, shell, ply) ? along : against) += thickness(graph, shell, ply);
      largest = std::max(largest, std::max(along, against));
    }
    result[v] = largest;
  }
  return result;
}

/// The first neighbour of `v` of `type` other than `not_this`, or the null vertex.
template <typename Graph>
SCVertex other_neighbour(const Graph& graph, SCVertex v, SCVertex not_this, TypeEnum type) {
  for (auto [it, end] = boost::adjacent_vertices(v, graph); it != end; ++it)
    if (*it != not_this && graph[*it].type == type) return *it;
  return section_cut::null_vertex;
}

/// Splits the column of plane elements that T-joint node `t` (already at
/// its place on the near side of element `u`, between `q` and `w`) meets,
/// level by level towards the far side: each level gets a new far node at
/// the same ratio `r` between its far nodes and a new plane element on the
/// `q` side; `u` keeps the `w` side. Stops where the column ends or its far
/// side cannot be read.
template <typename Graph>
void split_column(Graph& graph, SCVertex u, SCVertex q, SCVertex w, SCVertex t, double r, ClassificationEnum near,
                  const boost::shared_ptr<SectionCut>& cut, std::uint64_t& max_node_id,
                  std::uint64_t& max_element_id) {
  using section_cut::VertexProperty;
  ClassificationEnum far = ClassificationEnum::NONE;
  if (near == ClassificationEnum::TOP)
    far = ClassificationEnum::BOTTOM;
  else if (near == ClassificationEnum::BOTTOM)
    far = ClassificationEnum::TOP;
  else
    ORVO_RUNTIME_ERROR("connect_t_joint: Unknown node location " + section_cut::node_location_name(near) + ".");

  for (int level = 1;; ++level) {
    // A malformed or partly merged graph can leave an element without far
    // nodes; there is nothing to split then.
    const std::vector<SCVertex> far_nodes = nodes(graph, u, far);
    if (far_nodes.empty()) return;
    const SCVertex first = far_nodes.front(), last = far_nodes.back();
    SCVertex h = section_cut::null_vertex, k = section_cut::null_vertex;
    if (first == q || boost::edge(first, q, graph).second) {
      h = first;
      k = last;
    } else if (first == w || boost::edge(first, w, graph).second) {
      h = last;
      k = first;
    } else {
      return;
    }

    section_cut::EdgeProperty extrusion;
    if (const auto hq = boost::edge(h, q, graph); hq.second)
      extrusion = graph[hq.first];
    else if (const auto wk = boost::edge(w, k, graph); wk.second)
      extrusion = graph[wk.first];
    else
      return;

    const SCVertex n = section_cut::add_vertex(
        graph, VertexProperty(TypeEnum::NODE, far, ++max_node_id, section_cut::null_vertex,
                              orvo::linalg::Vector3(graph[h].vec + r * (graph[k].vec - graph[h].vec)), ""));
    section_cut::add_edge(graph, n, t, extrusion);

    const SCVertex e = section_cut::add_vertex(
        graph, VertexProperty(TypeEnum::PLANE_ELEMENT, ClassificationEnum::NONE, ++max_element_id,
                              section_cut::null_vertex, graph[u].vec, ""));
    std::vector<SCVertex> e_nodes{q, t, n, h};
    std::vector<ClassificationEnum> e_locations{near, near, far, far};
    if (h == q) {
      e_nodes = {q, t, n};
      e_locations = {ClassificationEnum::BOTTOM_TOP, near, far};
    }
    connect_element_nodes(graph, e, e_nodes, e_locations, cut);

    for (const SCVertex node : element_nodes(graph, u)) boost::remove_edge(u, node, graph);
    std::vector<SCVertex> u_nodes{t, w, k, n};
    std::vector<ClassificationEnum> u_locations{near, near, far, far};
    if (w == k) {
      u_nodes = {t, w, n};
      u_locations = {near, ClassificationEnum::BOTTOM_TOP, far};
    }
    connect_element_nodes(graph, u, u_nodes, u_locations, cut);

    // The new element takes over the ply, the shell and, below the first
    // level, the stack links of the element it was split from.
    std::vector<std::pair<SCVertex, section_cut::EdgeProperty>> links;
    for (auto [it, end] = boost::out_edges(u, graph); it != end; ++it) {
      const SCVertex other = boost::target(*it, graph);
      const TypeEnum type = graph[other].type;
      if (type == TypeEnum::PLY || type == TypeEnum::SHELL_ELEMENT ||
          (level > 1 && type == TypeEnum::PLANE_ELEMENT))
        links.emplace_back(other, graph[*it]);
    }
    for (const auto& [other, property] : links) section_cut::add_edge(graph, e, other, property);

    SCVertex next = section_cut::null_vertex;
    for (auto [it, end] = boost::adjacent_vertices(h, graph); it != end; ++it)
      if (*it != u && graph[*it].type == TypeEnum::PLANE_ELEMENT && boost::edge(*it, k, graph).second) next = *it;
    if (next == section_cut::null_vertex) return;
    u = next;
    q = h;
    w = k;
    t = n;
  }
}

}  // namespace detail

/// Lengthens every shell at a T-joint that is shorter than the laminate
/// there, one per pass, by swallowing the next shell along the cut line:
/// the shell then ends at that shell's far node, with its normal made
/// orthogonal to its new direction; the node between them and the
/// swallowed shell are removed (vertices above them move down). Stops
/// without error at a shell whose far node does not join exactly two
/// shells.
template <typename Graph>
void analyze_t_joints(Graph& graph) {
  using orvo::linalg::Vector3;
  ORVO_LOG(info) << " - Analyze t-joints";
  std::size_t enlarged = 0;
  for (;;) {
    const std::map<SCVertex, double> joints = detail::t_joint_thicknesses(graph);
    ORVO_LOG(debug) << "   - T-joints found: " << joints.size();
    std::map<SCVertex, SCVertex> too_short;
    for (const auto& [joint, laminate] : joints)
      for (const SCVertex shell : adjacent_vertices_of_type(graph, joint, TypeEnum::SHELL_ELEMENT))
        if (eval_edge_vector(graph, joint, shell, false).norm() < laminate) too_short[shell] = joint;
    ORVO_LOG(debug) << "   - Remaining elements to enlarge: " << too_short.size();
    if (too_short.empty()) break;

    const auto [shell, joint] = *too_short.begin();
    const SCVertex between = detail::other_neighbour(graph, shell, joint, TypeEnum::NODE);
    if (between == section_cut::null_vertex)
      ORVO_RUNTIME_ERROR("analyze_t_joints: Second node of shell element not found.");
    if (adjacent_vertices_of_type(graph, between, TypeEnum::SHELL_ELEMENT).size() != 2) break;
    const SCVertex swallowed = detail::other_neighbour(graph, between, shell, TypeEnum::SHELL_ELEMENT);
    const SCVertex far_node = swallowed == section_cut::null_vertex
                                  ? section_cut::null_vertex
                                  : detail::other_neighbour(graph, swallowed, between, TypeEnum::NODE);
    ORVO_ASSERT_TEXT(far_node != section_cut::null_vertex,
                     "new_node != boost::graph_traits<SCGraphT>::null_vertex()",
                     "analyze_t_joint: New node not found.");

    section_cut::add_edge(graph, far_node, shell);
    boost::clear_vertex(between, graph);
    boost::clear_vertex(swallowed, graph);
    const Vector3 d = eval_edge_vector(graph, element_nodes(graph, shell).front(), shell, true);
    Vector3 n = d.cross(graph[shell].vec).cross(d);
    n /= n.norm();
    if (std::isfinite(n.sum())) graph[shell].vec = n;
    remove_vertices(graph, std::vector<SCVertex>{between, swallowed});
    ++enlarged;
  }
  ORVO_LOG(info) << "   - Enlarged shell elements: " << enlarged;
}

/// Joins every T_JOINT node T that the plies left at a joint to the
/// laminate beside it. Its coincident node Q (its one neighbour of lower
/// id) leads to the plane element U whose edge from Q points closest along
/// T's normal (within 45 degrees). Where T's plane meets that edge close to
/// its far end W, T is merged into W; otherwise T moves onto the edge and
/// the column of plane elements below it is split there, the nodes stacked
/// above T moving along. Without such an element T may take over another
/// T-joint node at Q in its direction (within 60 degrees). Unlinked nodes
/// are removed at the end. A merge that would spoil an element stops the
/// step at once with a warning and false, keeping what it has done.
template <typename Graph>
bool connect_t_joint(Graph& graph, const boost::shared_ptr<SectionCut>& cut) {
  using orvo::linalg::Vector3;
  ORVO_LOG(info) << "   - Connect t-joint nodes.";
  const double tolerance = cut->tolerance();
  std::uint64_t max_node_id = 0, max_element_id = 0;
  std::vector<SCVertex> t_nodes;
  for (SCVertex v = 0; v < boost::num_vertices(graph); ++v) {
    if (graph[v].type == TypeEnum::NODE) {
      max_node_id = std::max(max_node_id, graph[v].id);
      if (graph[v].classification == ClassificationEnum::T_JOINT) t_nodes.push_back(v);
    } else if (graph[v].type == TypeEnum::PLANE_ELEMENT) {
      max_element_id = std::max(max_element_id, graph[v].id);
    }
  }
  auto aborted = [] {
    ORVO_LOG(warning) << "Connecting t-joint is aborted! Check the mesh carefully.";
    return false;
  };

  for (const SCVertex t : t_nodes) {
    if (graph[t].classification != ClassificationEnum::T_JOINT) continue;
    SCVertex q = section_cut::null_vertex;
    Vector3 normal = Vector3::Zero();
    bool has_normal = false;
    for (auto [it, end] = boost::adjacent_vertices(t, graph); it != end; ++it) {
      const auto& other = graph[*it];
      if (other.type == TypeEnum::NODE && other.id < graph[t].id) {
        if (q != section_cut::null_vertex) ORVO_RUNTIME_ERROR("Coincident node is already defined. Corrupt mesh.");
        q = *it;
      } else if (other.type == TypeEnum::PLANE_ELEMENT && !has_normal) {
        normal = other.vec;
        has_normal = true;
      }
    }
    if (q == section_cut::null_vertex) continue;

    SCVertex target = section_cut::null_vertex, w = section_cut::null_vertex;
    ClassificationEnum near = ClassificationEnum::NONE;
    double best = orvo::pi;
    for (const SCVertex element : adjacent_vertices_of_type(graph, q, TypeEnum::PLANE_ELEMENT)) {
      const auto link = boost::edge(q, element, graph);
      if (!link.second) ORVO_RUNTIME_ERROR("connect_t_joint: Edge between node and element not found.");
      const ClassificationEnum location = graph[link.first].location;
      const std::vector<SCVertex> side = nodes(graph, element, location);
      SCVertex end_node = section_cut::null_vertex;
      if (!side.empty() && side.front() == q)
        end_node = side.back();
      else if (!side.empty() && side.back() == q)
        end_node = side.front();
      else
        ORVO_RUNTIME_ERROR("connect_t_joint: Node does not belong to the element.");
      const Vector3 d = graph[end_node].vec - graph[q].vec;
      if (!(d.dot(normal) > 0.0)) continue;
      const double a = std::abs(orvo::angle(normal, d));
      if (a < orvo::pi / 4.0 && a < best) {
        best = a;
        target = element;
        w = end_node;
        near = location;
      }
    }

    if (target == section_cut::null_vertex) {
      const auto to_t = boost::edge(q, t, graph);
      ORVO_ASSERT_TEXT(to_t.second, "tmp_found", "connect_t_joint: Edge between nodes not found.");
      const SCVertex other = adj_sector(graph, q, to_t.first);
      if (other != section_cut::null_vertex && !merge_nodes(graph, t, other, cut)) return aborted();
      continue;
    }

    const Vector3 x = orvo::intersect(orvo::plane(normal, graph[t].vec),
                                      orvo::straight3D::through(graph[q].vec, graph[w].vec));
    if ((graph[w].vec - x).norm() < 0.1 * tolerance) {
      if (!merge_nodes(graph, w, t, cut)) return aborted();
      continue;
    }
    const SectorPair sectors = graph[boost::edge(t, q, graph).first].sectors;
    std::vector<SCVertex> above;
    for (SCVertex v = next_vertex_of_sector(graph, t, sectors, TypeEnum::NODE); v != section_cut::null_vertex;
         v = next_vertex_of_sector(graph, v, sectors, TypeEnum::NODE))
      above.push_back(v);
    const Vector3 shift = x - graph[t].vec;
    const double r = (graph[q].vec - x).norm() / (graph[q].vec - graph[w].vec).norm();
    // The tolerance is a length, yet it enters this ratio test as a plain number.
    if (r > 1.0 - 0.1 * tolerance) {
      if (!merge_nodes(graph, w, t, cut)) return aborted();
      continue;
    }
    graph[t].vec = x;
    detail::split_column(graph, target, q, w, t, r, near, cut, max_node_id, max_element_id);
    for (const SCVertex v : above) graph[v].vec += shift;
  }

  std::vector<SCVertex> unlinked;
  for (SCVertex v = 0; v < boost::num_vertices(graph); ++v)
    if (graph[v].type == TypeEnum::NODE && adjacent_vertices_of_type(graph, v, TypeEnum::PLANE_ELEMENT).empty() &&
        adjacent_vertices_of_type(graph, v, TypeEnum::SHELL_ELEMENT).empty())
      unlinked.push_back(v);
  remove_vertices(graph, unlinked);
  ORVO_LOG(info) << "     FINISHED.";
  return true;
}

}  // namespace tamrel::csm::section_cut_graph
