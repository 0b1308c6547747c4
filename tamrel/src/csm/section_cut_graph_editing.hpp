#pragma once
/// Changes to the section-cut graph that several steps of the surface cut
/// share: the shape test of a plane element, merging one node into
/// another, collapsing too short shells, linking an element to its nodes
/// counter-clockwise, removing vertices, and healing or deleting plane
/// elements that lost their shape.

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "orvo/linalg/angle.hpp"
#include "orvo/linalg/vector.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/elements.hpp"
#include "tamrel/csm/section_cut.hpp"
#include "tamrel/src/csm/quad4_shape.hpp"
#include "tamrel/src/csm/section_cut_graph_queries.hpp"

namespace tamrel::csm::section_cut_graph {

using SCVertexSet = std::unordered_set<SCVertex>;
/// Node label (`id`) before a merge -> the label after it, for both nodes
/// of every merge (the kept node takes the smaller of the two labels).
using NodeRelabels = std::unordered_map<std::uint64_t, std::uint64_t>;

/// `label` after the merges recorded in `relabels`, followed to the end.
inline std::uint64_t relabelled(const NodeRelabels& relabels, std::uint64_t label) {
  for (auto next = relabels.find(label); next != relabels.end() && next->second != label;
       next = relabels.find(label))
    label = next->second;
  return label;
}

/// True when the triangle or quadrilateral `nodes` (in element order) has a
/// usable shape in the cut plane: a triangle turns counter-clockwise and
/// its angles at nodes 0 and 2 reach 0.01 degrees; a quadrilateral has no
/// negative Jacobian determinant at a corner (zero passes) and its angle
/// at node 0 between the diagonal and the first side lies within
/// [0.01, 179.99] degrees. Any other node count is rejected. Never raises.
template <typename Graph>
bool check_element_shape(const Graph& graph, const std::vector<SCVertex>& nodes,
                         const boost::shared_ptr<SectionCut>& cut) {
  using orvo::linalg::Vector3;
  constexpr double to_degrees = 180.0 / orvo::pi;
  if (nodes.size() == 3) {
    NodePointers corners;
    std::vector<Vector3> p;
    for (std::size_t i = 0; i < 3; ++i) {
      p.push_back(cut->from_global_to_local(graph[nodes[i]].vec));
      corners.push_back(boost::make_shared<Node>(static_cast<std::uint32_t>(i), p.back()));
    }
    if (LayeredShell3N(0).signed_area(corners) < 0.0) return false;
    const double a0 = orvo::angle(Vector3(p[2] - p[0]), Vector3(p[1] - p[0])) * to_degrees;
    const double a2 = orvo::angle(Vector3(p[2] - p[0]), Vector3(p[2] - p[1])) * to_degrees;
    return !(std::min(a0, a2) < 0.01);
  }
  if (nodes.size() == 4) {
    std::vector<boost::shared_ptr<Node2D>> corners;
    std::vector<Vector3> p;
    for (std::size_t i = 0; i < 4; ++i) {
      const Vector3 local = cut->from_global_to_local(graph[nodes[i]].vec);
      p.emplace_back(local.x(), local.y(), 0.0);
      corners.push_back(boost::make_shared<Node2D>(static_cast<std::uint32_t>(i),
                                                   Node2D::point_type(local.x(), local.y())));
    }
    const Quad4Shape shape;
    for (const auto& corner : shape.corner_points) {
      const auto j = eval_jacobian(shape, corner, corners);
      if (j[0] * j[3] - j[1] * j[2] < 0.0) return false;
    }
    const double t = orvo::angle(Vector3(p[2] - p[0]), Vector3(p[1] - p[0])) * to_degrees;
    return !(t < 0.01 || t > 179.99);
  }
  return false;
}

/// True when `nodes` turn counter-clockwise about the cut's normal, judged
/// at the first node (a straight run counts as counter-clockwise).
template <typename Graph>
bool is_counter_clockwise(const Graph& graph, const std::vector<SCVertex>& nodes,
                          const boost::shared_ptr<SectionCut>& cut) {
  using orvo::linalg::Vector3;
  // Too few nodes to turn at all; the shape test rejects such an element.
  if (nodes.size() < 2) return true;
  const Vector3 first = cut->from_global_to_local(graph[nodes.front()].vec);
  const Vector3 second = cut->from_global_to_local(graph[nodes.at(1)].vec);
  const Vector3 last = cut->from_global_to_local(graph[nodes.back()].vec);
  const Vector3 a = first - last;
  const Vector3 b = second - first;
  return a.cross(b).z() >= 0.0;
}

/// Links `element` to `nodes` with the matching `locations`, after turning
/// both lists round in place when the nodes run clockwise.
template <typename Graph>
void connect_element_nodes(Graph& graph, SCVertex element, std::vector<SCVertex>& nodes,
                           std::vector<ClassificationEnum>& locations,
                           const boost::shared_ptr<SectionCut>& cut) {
  if (!is_counter_clockwise(graph, nodes, cut)) {
    std::reverse(nodes.begin(), nodes.end());
    std::reverse(locations.begin(), locations.end());
  }
  for (std::size_t i = 0; i < nodes.size(); ++i)
    section_cut::add_edge(graph, element, nodes[i], section_cut::located_edge(locations.at(i)));
}

namespace detail {
template <typename Graph>
void remove_sorted_vertices(Graph& graph, const std::set<SCVertex>& doomed) {
  // From the top down, so the descriptors still to go keep their values.
  for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
    boost::clear_vertex(*it, graph);
    boost::remove_vertex(*it, graph);
  }
}
}  // namespace detail

/// Removes the listed vertices (a vertex named twice once) with their
/// edges; every vertex above a removed one moves down. Returns the length
/// of the list.
template <typename Graph>
std::size_t remove_vertices(Graph& graph, const std::vector<SCVertex>& vertices) {
  detail::remove_sorted_vertices(graph, std::set<SCVertex>(vertices.begin(), vertices.end()));
  return vertices.size();
}

template <typename Graph>
std::size_t remove_vertices(Graph& graph, const SCVertexSet& vertices) {
  detail::remove_sorted_vertices(graph, std::set<SCVertex>(vertices.begin(), vertices.end()));
  return vertices.size();
}

/// Merges node `drop` into node `keep` when every plane element at `drop`
/// keeps a usable shape; otherwise returns false and changes nothing.
/// `keep` takes over all other edges of `drop`, the smaller id of the two
/// and classification NONE; an element that had both nodes keeps one entry,
/// located BOTTOM_TOP where the two locations differed. `drop` stays as a
/// vertex without edges, so no descriptor moves.
template <typename Graph>
bool merge_nodes(Graph& graph, SCVertex keep, SCVertex drop,
                 const boost::shared_ptr<SectionCut>& cut) {
  std::vector<SCVertex> affected;
  std::vector<std::pair<SCVertex, section_cut::EdgeProperty>> remembered;
  for (auto [it, end] = boost::out_edges(drop, graph); it != end; ++it) {
    const SCVertex other = boost::target(*it, graph);
    if (graph[other].type == TypeEnum::PLANE_ELEMENT) {
      if (std::find(affected.begin(), affected.end(), other) == affected.end())
        affected.push_back(other);
    } else {
      remembered.emplace_back(other, graph[*it]);
    }
  }

  struct Relinked {
    SCVertex element;
    std::vector<SCVertex> nodes;
    std::vector<ClassificationEnum> locations;
  };
  std::vector<Relinked> relinked;
  for (const SCVertex element : affected) {
    Relinked entry{element, {}, {}};
    bool merged = false;
    for (const SCVertex node : element_nodes(graph, element)) {
      if (node != keep && node != drop) {
        entry.nodes.push_back(node);
        entry.locations.push_back(graph[boost::edge(element, node, graph).first].location);
        continue;
      }
      if (merged) continue;
      merged = true;
      const auto to_keep = boost::edge(element, keep, graph);
      const auto to_drop = boost::edge(element, drop, graph);
      ClassificationEnum location = graph[to_drop.first].location;
      if (to_keep.second) {
        const ClassificationEnum at_keep = graph[to_keep.first].location;
        location = at_keep == location ? at_keep : ClassificationEnum::BOTTOM_TOP;
      }
      entry.nodes.push_back(keep);
      entry.locations.push_back(location);
    }
    if (!check_element_shape(graph, entry.nodes, cut)) return false;
    relinked.push_back(std::move(entry));
  }

  for (const auto& [target, property] : remembered) section_cut::add_edge(graph, keep, target, property);
  std::sort(relinked.begin(), relinked.end(),
            [](const Relinked& a, const Relinked& b) { return a.element < b.element; });
  for (const Relinked& entry : relinked) {
    for (const SCVertex node : element_nodes(graph, entry.element))
      boost::remove_edge(entry.element, node, graph);
    for (std::size_t i = 0; i < entry.nodes.size(); ++i)
      section_cut::add_edge(graph, entry.element, entry.nodes[i],
                            section_cut::located_edge(entry.locations[i]));
  }
  graph[keep].id = std::min(graph[keep].id, graph[drop].id);
  graph[keep].classification = ClassificationEnum::NONE;
  boost::clear_vertex(drop, graph);
  return true;
}

/// Collapses, one at a time, every shell element strictly shorter than
/// `tolerance`: its last node is removed and its first node takes over the
/// other edges of that node (with default records); shells that change
/// direction get their normal made orthogonal to it again. Vertices above
/// each removed pair move down. Raises an assertion error for a shell
/// without exactly two nodes, keeping the merges done before.
template <typename Graph>
void merge_small_edges(Graph& graph, double tolerance) {
  using orvo::linalg::Vector3;
  ORVO_LOG(debug) << "  - Merge small edges: Tolerance = " << tolerance;
  for (;;) {
    SCVertex small = section_cut::null_vertex;
    std::vector<SCVertex> nodes;
    for (SCVertex v = 0; v < boost::num_vertices(graph); ++v) {
      if (graph[v].type != TypeEnum::SHELL_ELEMENT) continue;
      nodes = element_nodes(graph, v);
      ORVO_ASSERT(nodes.size() == 2, "merge_small_edges: Number of nodes mismatch.");
      if ((graph[nodes.back()].vec - graph[nodes.front()].vec).norm() < tolerance) {
        small = v;
        break;
      }
    }
    if (small == section_cut::null_vertex) return;

    ORVO_LOG(debug) << "    found small edge.";
    const SCVertex first = nodes.front();
    const SCVertex last = nodes.back();
    std::vector<SCVertex> neighbours;
    for (auto [it, end] = boost::adjacent_vertices(last, graph); it != end; ++it)
      if (*it != small) neighbours.push_back(*it);
    for (const SCVertex other : neighbours) {
      section_cut::add_edge(graph, first, other);
      boost::clear_vertex(last, graph);
      if (graph[other].type != TypeEnum::SHELL_ELEMENT) continue;
      const Vector3 d = eval_edge_vector(graph, element_nodes(graph, other).front(), other, true);
      const Vector3 a = d.cross(graph[other].vec);
      Vector3 n = a.cross(d);
      n /= n.norm();
      if (std::isfinite(n.sum())) graph[other].vec = n;
    }
    remove_vertices(graph, std::vector<SCVertex>{small, last});
  }
}

/// Tests the listed plane elements and repairs the failing ones: a
/// quadrilateral becomes a triangle by merging its two outer nodes (N1
/// into N2's place or the other way round, by the extrusion factors of the
/// sides N0-N1 and N2-N3), a triangle or a quadrilateral that cannot be
/// merged is deleted. A quadrilateral without those two extrusion edges
/// raises a runtime error, or is deleted when `delete_on_missing_edges`.
/// Deleted elements and dropped nodes go at the end, highest first; on an
/// error nothing of them has gone. Removing them moves every later vertex
/// down, so a caller that keeps nodes across the call keeps their labels,
/// and with `relabels` learns the label changes of the merges.
template <typename Graph>
void heal_or_delete_elements(Graph& graph, const std::vector<SCVertex>& elements,
                             const boost::shared_ptr<SectionCut>& cut,
                             bool delete_on_missing_edges, NodeRelabels* relabels = nullptr) {
  ORVO_LOG(debug) << "   - Heal or delete bad elements: Check " << elements.size() << " elements:";
  std::size_t healed = 0;
  SCVertexSet removal;
  SCVertexSet kept;
  // One merge; on refusal the element goes instead.
  auto merge = [&](SCVertex element, SCVertex keep, SCVertex drop) {
    const std::uint64_t keep_label = graph[keep].id, drop_label = graph[drop].id;
    if (merge_nodes(graph, keep, drop, cut)) {
      kept.insert(keep);
      removal.insert(drop);
      ++healed;
      if (relabels != nullptr) {
        (*relabels)[keep_label] = graph[keep].id;
        (*relabels)[drop_label] = graph[keep].id;
      }
    } else {
      removal.insert(element);
    }
  };
  for (const SCVertex element : elements) {
    const std::vector<SCVertex> enodes = element_nodes(graph, element);
    if (check_element_shape(graph, enodes, cut)) continue;
    ORVO_ASSERT(enodes.size() > 2,
                "Surface section cut cannot be generated because the mesh is highly distorted. "
                "Might changing the feature tolerance in the section cut settings helps to "
                "solve the issue.");
    if (enodes.size() == 3) {
      removal.insert(element);
      continue;
    }
    const auto side01 = boost::edge(enodes[0], enodes[1], graph);
    const auto side23 = boost::edge(enodes[2], enodes[3], graph);
    if (!side01.second || !side23.second) {
      if (!delete_on_missing_edges)
        ORVO_RUNTIME_ERROR("update surface section cut: Edges between adjacent nodes not found.");
      removal.insert(element);
      continue;
    }
    const double f01 = graph[side01.first].extrusion_factor;
    const double f23 = graph[side23.first].extrusion_factor;
    if (f01 > f23 && !kept.contains(enodes[2]))
      merge(element, enodes[1], enodes[2]);
    else if (kept.contains(enodes[1]))
      removal.insert(element);
    else
      merge(element, enodes[2], enodes[1]);
  }
  remove_vertices(graph, removal);
  ORVO_LOG(debug) << "     FINISHED: " << healed << " elements were healed and " << removal.size()
                  << " were deleted.";
}

/// Turns every clockwise plane element counter-clockwise (nodes and
/// locations reversed), then heals or deletes bad elements across the cut,
/// deleting those without their extrusion edges.
template <typename Graph>
void check_and_reshape_elements(Graph& graph, const boost::shared_ptr<SectionCut>& cut) {
  ORVO_LOG(debug) << "   - Check all elements and reshape if needed.";
  std::vector<SCVertex> all_elements;
  std::vector<SCVertex> clockwise;
  for (SCVertex v = 0; v < boost::num_vertices(graph); ++v) {
    if (graph[v].type != TypeEnum::PLANE_ELEMENT) continue;
    all_elements.push_back(v);
    if (!is_counter_clockwise(graph, element_nodes(graph, v), cut)) clockwise.push_back(v);
  }
  for (const SCVertex element : clockwise) {
    std::vector<SCVertex> nodes;
    std::vector<ClassificationEnum> locations;
    for (auto [it, end] = boost::out_edges(element, graph); it != end; ++it) {
      const SCVertex other = boost::target(*it, graph);
      if (graph[other].type != TypeEnum::NODE) continue;
      nodes.push_back(other);
      locations.push_back(graph[*it].location);
    }
    for (const SCVertex node : nodes) boost::remove_edge(element, node, graph);
    connect_element_nodes(graph, element, nodes, locations, cut);
  }
  heal_or_delete_elements(graph, all_elements, cut, true);
}

}  // namespace tamrel::csm::section_cut_graph
