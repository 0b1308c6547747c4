#pragma once
/// Cross-sectional measures of a section cut: for every layered shell the
/// cut plane crosses and every analysis ply on it, the quadrilateral of the
/// ply's cross-section in the cut plane goes to the cut, which accumulates
/// area and first moments. The side marking, the crossed mesh edges and
/// their intersection points are separate steps that the construction of
/// the section-cut graph also calls with its own containers.
///
/// Unlike the plane cut these steps keep their side marks in a map of their
/// own and leave the colour marks of the graph alone.

#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "orvo/linalg/intersect.hpp"
#include "orvo/linalg/vector.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/section_cut.hpp"
#include "tamrel/src/csm/element_connectivity.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/plane_section_cut.hpp"
#include "tamrel/src/csm/ply_geometries.hpp"
#include "tamrel/src/csm/ply_thicknesses.hpp"

namespace tamrel::csm::section_cut {

/// Vertex -> side mark (`side_mark`).
using SideMap = boost::unordered_map<std::uint64_t, int>;
/// The elements that share one mesh edge.
using EdgeElements = boost::unordered_set<std::uint64_t>;
/// A mesh edge whose nodes lie on different sides: its two local vertices
/// and the elements that have it (held by the local edge graph).
using IntersectingEdge = std::tuple<mesh_utils::MeshEdgeGraph::vertex_descriptor,
                                    mesh_utils::MeshEdgeGraph::vertex_descriptor, std::reference_wrapper<const EdgeElements>>;
/// Element -> its analysis plies in ascending ply number.
using ElementPlies = boost::unordered_map<std::uint64_t, std::vector<std::uint64_t>>;

/// Marks every vertex in `side_map` (nodes 4 or 7 by their side of the
/// plane, other vertices 1), then marks 8 and writes to `out`, in ascending
/// vertex index, every layered shell with nodes on both sides. Returns `out`
/// after the last element written.
template <typename Graph, typename OutputIterator>
OutputIterator intersecting_elements(const Graph& graph_, std::uint64_t sc_vd_, SideMap& side_map, OutputIterator out) {
  const auto* cut = graph_[sc_vd_].template get_raw<SectionCut>();
  ORVO_LOG(debug) << " - computing intersecting elements for " << cut->id();
  std::vector<std::uint8_t> marks;
  std::vector<std::uint64_t> crossed;
  detail::mark_and_find_crossed_shells(graph_, *cut, marks, crossed,
                                       [&side_map](std::uint64_t vd, int mark) { side_map[vd] = mark; });
  for (const std::uint64_t el : crossed) {
    side_map[el] = side_mark::cut;
    *out++ = el;
  }
  return out;
}

/// Appends to `edges`, in the local graph's edge order, every local edge
/// whose two model nodes have different sides in `side_map` (the hash map
/// above or an ordered map of the same content). Returns `edges`.
template <typename Graph, typename Sides>
std::vector<IntersectingEdge>& intersecting_element_edges(const Graph& graph_, std::uint64_t sc_vd_,
                                                          const Sides& side_map,
                                                          const mesh_utils::MeshEdgeGraph& local,
                                                          std::vector<IntersectingEdge>& edges) {
  ORVO_LOG(debug) << " - computing intersecting element edges for "
                  << graph_[sc_vd_].template get_raw<SectionCut>()->id();
  for (auto [it, end] = boost::edges(local); it != end; ++it) {
    const auto s = source(*it, local), t = target(*it, local);
    if (side_map.at(local[s]) != side_map.at(local[t])) edges.emplace_back(s, t, std::cref(local[*it]));
  }
  return edges;
}

/// Appends to `points`, one per intersecting edge in order, the point where
/// the cut plane meets the line from the edge's source node to its target
/// node. Returns `points`.
template <typename Graph, typename EdgeRange>
std::vector<orvo::linalg::Vector3>& intersection_points(const Graph& graph_, std::uint64_t sc_vd_,
                                                        const mesh_utils::MeshEdgeGraph& local,
                                                        const EdgeRange& intersecting_edges,
                                                        std::vector<orvo::linalg::Vector3>& points) {
  const auto* cut = graph_[sc_vd_].template get_raw<SectionCut>();
  ORVO_LOG(debug) << " - computing intersection points for " << cut->id();
  auto position = [&](std::size_t local_vd) { return graph_[local[local_vd]].template get_raw<Node>()->coordinates(); };
  for (const auto& edge : intersecting_edges)
    points.push_back(cut->plane_intersect(position(std::get<0>(edge)), position(std::get<1>(edge))));
  return points;
}

/// For each element of `elements`, its analysis plies in ascending ply
/// number, replacing what `plies` held for it. Of two plies of one number
/// the later in the element's adjacency stays.
template <typename Graph, typename ElementRange>
void element_analysis_plies(const Graph& graph_, const ElementRange& elements, ElementPlies& plies) {
  for (const std::uint64_t el : elements) {
    std::map<std::uint64_t, std::uint64_t> by_number;
    for (auto [it, end] = adjacent_vertices(el, graph_); it != end; ++it)
      if (graph_[*it].type() == entity_base::ANALYSIS_PLY) by_number[ply_geometries::ply_nr(graph_, *it)] = *it;
    std::vector<std::uint64_t>& list = plies[el];
    list.clear();
    for (const auto& entry : by_number) list.push_back(entry.second);
  }
}

/// Recomputes the cross-sectional measures of the section cut `sc_vd_`
/// unless they are up to date, and marks them up to date. The plies stack
/// from the element's reference surface (its offset is not applied): along
/// the normal for plies that follow it, downwards for the others. Each
/// quadrilateral's corners are moved perpendicular to the element normal,
/// in the plane of the element normal and the cut normal, into the cut plane.
/// Raises the runtime error when the cut itself is out of date (nothing
/// changes) and when a crossed shell has other than two crossed edges (the
/// measures accumulated so far stay, the flag stays false). A vertex that is
/// not a section cut raises the assertion error.
template <typename Graph>
void update_section_cut_measures(Graph& graph_, std::uint64_t sc_vd_) {
  using orvo::linalg::Vector3;
  ORVO_ASSERT_TEXT(graph_[sc_vd_].template is<SectionCut>(), "graph_[vd].template is<SectionCut>()",
                   "update_section_cut_measures: Vertex is not of type SectionCut.");
  const auto cut = graph_[sc_vd_].template get<SectionCut>();
  if (cut->measures_uptodate()) return;
  if (!cut->section_cut_uptodate())
    ORVO_RUNTIME_ERROR("Update section cut measures: Section cut " + cut->id() + " is not up-to-date.");
  ORVO_LOG(debug) << "Updating section cut measures of " << cut->id();
  ORVO_LOG(trace) << "section_cut::update_section_cut_measures " << cut->id();

  SideMap sides;
  boost::unordered_set<std::uint64_t> elements;
  intersecting_elements(graph_, sc_vd_, sides, std::inserter(elements, elements.end()));
  mesh_utils::MeshEdgeGraph local;
  mesh_utils::VertexMap node_map;
  mesh_utils::collect_element_edges(graph_, elements, local, node_map);
  std::vector<IntersectingEdge> edges;
  intersecting_element_edges(graph_, sc_vd_, sides, local, edges);
  std::vector<Vector3> points;
  intersection_points(graph_, sc_vd_, local, edges, points);

  boost::unordered_map<std::uint64_t, std::vector<std::size_t>> crossings;
  for (std::size_t i = 0; i < edges.size(); ++i)
    for (const std::uint64_t el : std::get<2>(edges[i]).get()) crossings[el].push_back(i);
  boost::unordered_map<std::uint64_t, Vector3> normals;
  for (const std::uint64_t el : elements) normals[el] = element::normal(graph_, el);
  ElementPlies plies;
  element_analysis_plies(graph_, elements, plies);

  // Per element and ply: (start, end) offsets along the normal.
  boost::unordered_map<std::uint64_t, boost::unordered_map<std::uint64_t, std::pair<double, double>>> stacks;
  for (const std::uint64_t el : elements) {
    double up = 0.0, down = 0.0;
    auto& stack = stacks[el];
    for (const std::uint64_t ply : plies[el]) {
      const double t = thickness::ap_thickness(graph_, ply, el, 1.0);
      if (ply_geometries::ply_offset_orientation(graph_, el, ply)) {
        stack[ply] = {up, up + t};
        up += t;
      } else {
        stack[ply] = {down, down - t};
        down -= t;
      }
    }
  }

  cut->reset_cross_sectional_measures();
  const orvo::plane cut_plane(cut->plane_direction(), cut->plane_point());
  for (const std::uint64_t el : elements) {
    const std::vector<std::size_t>& indices = crossings[el];
    if (indices.size() != 2)
      ORVO_RUNTIME_ERROR("Update section cut measures: not implemented for anything else than 2 intersection points.");
    const Vector3& a = points[indices[0]];
    const Vector3& b = points[indices[1]];
    const Vector3& n = normals.at(el);
    const Vector3 w = n.cross(n.cross(cut_plane.normal()));
    auto in_plane = [&](const Vector3& corner) {
      return orvo::intersect(cut_plane, orvo::straight3D::through(corner, corner + w));
    };
    const orvo::linalg::Matrix3 csys = element::coordinate_system(graph_, el);
    for (const std::uint64_t ply : plies[el]) {
      const auto [s, u] = stacks[el].at(ply);
      const Vector3 p0 = in_plane(a + s * n), p1 = in_plane(b + s * n);
      const Vector3 p2 = in_plane(b + u * n), p3 = in_plane(a + u * n);
      bool found = false;
      typename boost::graph_traits<Graph>::edge_descriptor ply_edge{};
      for (auto [it, end] = out_edges(el, graph_); it != end && !found; ++it)
        if (target(*it, graph_) == ply) {
          ply_edge = *it;
          found = true;
        }
      ORVO_ASSERT(found, "no edge between ply an element");
      cut->accumulate_cross_sectional_measures(p0, p1, p2, p3, graph_[ply].template get<AnalysisPly>(),
                                               graph_[ply_edge].template get<ElemWisePlyProperty>(), csys);
    }
  }
  cut->update_dependent_measures();
  cut->measures_uptodate(true);
}

}  // namespace tamrel::csm::section_cut
