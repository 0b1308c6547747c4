#pragma once
/// Walking a given distance from a mesh edge across the layered shells.

#include <boost/unordered_map.hpp>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "orvo/linalg/plane.hpp"
#include "orvo/linalg/vector.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/src/csm/mesh_elements.hpp"

namespace tamrel::csm::mesh_utils {

/// For every layered shell at the edge p-q (restricted to `elements` unless
/// empty), the point reached by walking from the edge's mid-point across
/// that shell and its neighbours along a cutting plane until the path is
/// `offset` long: the plane through the mid-point normal to the edge with
/// `own_plane`, a copy of `cut_plane` otherwise. A walk that reaches the
/// mesh boundary, or an edge it has crossed before, continues along its last
/// segment; a walk that has not moved returns the mid-point. With offset 0
/// every point is the mid-point.
///
/// Raises the runtime error when a crossed edge has more than one further
/// shell, or when a walk crosses more shells than there are; a negative
/// offset raises the assertion error.
template <typename Graph>
std::vector<orvo::linalg::Vector3> offseted_points_from_edge(
    const Graph& graph, const std::uint64_t& p, const std::uint64_t& q,
    const std::vector<std::uint64_t>& elements, const double& offset, const orvo::plane& cut_plane,
    bool own_plane) {
  using orvo::linalg::Vector3;
  ORVO_ASSERT_TEXT(offset >= 0.0, "offset >= 0",
                   "offseted_points_from_edge: Offset must not be negative, got " +
                       std::to_string(offset) + ".");
  const std::set<std::uint64_t> restriction(elements.begin(), elements.end());
  auto coordinates = [&graph](std::uint64_t node) -> const Vector3& {
    return graph[node].template get<Node>()->coordinates();
  };
  const Vector3 P = coordinates(p);
  const Vector3 Q = coordinates(q);
  const Vector3 M = (P + Q) / 2.0;
  const orvo::plane plane = own_plane ? orvo::plane(Q - P, M) : cut_plane;
  const Vector3& N = plane.normal();

  boost::unordered_map<std::uint64_t, int> side;
  boost::unordered_map<std::uint64_t, int> visited;
  auto side_of = [&](std::uint64_t node) {
    auto it = side.find(node);
    if (it == side.end()) it = side.emplace(node, plane.signed_distance(coordinates(node)) > 0.0 ? 4 : 7).first;
    return it->second;
  };
  auto is_visited = [&visited](std::uint64_t node) { return visited.count(node) != 0; };

  std::vector<std::uint64_t> starts;
  elements_of_edge(graph, {p, q}, restriction, starts);
  visited[p] = 1;
  visited[q] = 1;

  // A walk crosses each shell at most once; more steps than shells means it
  // runs in circles. The graph is counted only if a walk gets that far.
  std::size_t step_limit = restriction.empty() ? 64 : restriction.size();
  bool limit_is_exact = !restriction.empty();

  std::vector<Vector3> result;
  for (const auto start : starts) {
    Vector3 z = M;
    Vector3 y = M;
    double walked = 0.0;
    std::size_t steps = 0;
    std::uint64_t current = start;
    while (offset > 0.0) {
      if (++steps > step_limit && !limit_is_exact) {
        step_limit = 0;
        for (std::uint64_t vd = 0; vd < num_vertices(graph); ++vd)
          if (graph[vd].template is<LayeredShell>()) ++step_limit;
        limit_is_exact = true;
      }
      if (steps > step_limit)
        ORVO_RUNTIME_ERROR("Error in creating path on surface. The walk crossed more than " +
                           std::to_string(step_limit) + " elements.");

      std::vector<std::uint64_t> cycle;
      element::adjacent_nodes(graph, current, cycle);
      if (cycle.size() % 3 == 0) cycle.resize(3);
      else if (cycle.size() % 4 == 0) cycle.resize(4);
      if (cycle.empty()) break;
      cycle.push_back(cycle.front());

      // The crossing edge: sides differ and not both ends crossed before.
      // None qualifies at the boundary of what the walk may still cross.
      std::size_t crossing = cycle.size();
      for (std::size_t i = 0; i + 1 < cycle.size(); ++i) {
        const auto u = cycle[i], v = cycle[i + 1];
        if (side_of(u) != side_of(v) && !(is_visited(u) && is_visited(v))) {
          crossing = i;
          break;
        }
      }
      if (crossing == cycle.size()) break;
      const auto u = cycle[crossing], v = cycle[crossing + 1];
      const Vector3 U = coordinates(u);
      const Vector3 V = coordinates(v);
      const double denominator = (V - U).dot(N);
      if (denominator == 0.0) break;
      const double t = plane.signed_distance(U) / denominator;
      y = z;
      z = U - t * (V - U);
      walked += (z - y).norm();

      std::vector<std::uint64_t> across;
      elements_of_edge(graph, {u, v}, restriction, across);
      std::erase(across, current);
      if (across.size() > 1)
        ORVO_RUNTIME_ERROR("Error in creating path on surface. Neighbor element cannot be identified.");
      if (across.empty()) break;
      current = across.front();
      visited[u] = 1;
      visited[v] = 1;
      if (!(offset > walked)) break;
    }
    const double segment = (z - y).norm();
    if (offset != 0.0 && segment > 0.0) z = z - (z - y) / segment * (walked - offset);
    result.push_back(z);
  }
  return result;
}

}  // namespace tamrel::csm::mesh_utils
