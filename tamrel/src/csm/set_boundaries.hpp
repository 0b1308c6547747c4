#pragma once
/// Outline of a set of elements: the element edges no other element of the
/// set shares, chained into closed loops.

#include <boost/unordered_map.hpp>
#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/src/csm/element_nodes.hpp"

namespace tamrel::csm {

/// A node pair (smaller descriptor, larger descriptor).
using BoundaryEdge = std::pair<std::uint64_t, std::uint64_t>;
/// Segments as pairs of point indices.
using BoundaryLoop = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
using NodeOffsets = boost::unordered_map<std::uint64_t, orvo::linalg::Vector3>;

namespace element {

namespace detail {

/// Ascending by (first, second). Most of an outline's time goes here: while
/// every descriptor fits in 32 bits an edge sorts as one 64-bit key, about
/// twice as fast as the pair.
inline void sort_edges(std::vector<BoundaryEdge>& edges) {
  std::uint64_t largest = 0;
  for (const auto& e : edges) largest = std::max(largest, e.second);
  if (largest > 0xffffffffu) {
    std::sort(edges.begin(), edges.end());
    return;
  }
  std::vector<std::uint64_t> keys(edges.size());
  for (std::size_t i = 0; i < edges.size(); ++i) keys[i] = edges[i].first << 32 | edges[i].second;
  std::sort(keys.begin(), keys.end());
  for (std::size_t i = 0; i < keys.size(); ++i) edges[i] = {keys[i] >> 32, keys[i] & 0xffffffffu};
}

}  // namespace detail

/// The edges of the elements in [first, last) that exactly one of them has,
/// sorted. Quadratic elements give two edges per side, through the mid-side
/// node.
template <typename Graph, typename Iterator>
std::vector<BoundaryEdge> boundary_edges(const Graph& graph_, Iterator first, Iterator last) {
  std::vector<BoundaryEdge> edges;
  std::vector<std::uint64_t> nodes;
  auto emit = [&](std::uint64_t a, std::uint64_t b) { edges.emplace_back(std::min(a, b), std::max(a, b)); };
  for (; first != last; ++first) {
    all_nodes(graph_, *first, nodes);
    const std::size_t n = nodes.size();
    if (n > 4) {
      const std::size_t f = n / 2;
      for (std::size_t i = 0; i < f; ++i) emit(nodes[i], nodes[f + i]);
      for (std::size_t g = 1; g <= f; ++g) emit(nodes[f + g - 1], nodes[g % f]);
    } else {
      for (std::size_t i = 1; i <= n; ++i) emit(nodes[i - 1], nodes[i % n]);
    }
  }
  if (edges.empty()) ORVO_RUNTIME_ERROR("Ply provided for export does not have a boundary!");
  detail::sort_edges(edges);
  std::vector<BoundaryEdge> once;
  once.reserve(edges.size());
  for (std::size_t i = 0; i < edges.size();) {
    std::size_t j = i + 1;
    while (j < edges.size() && edges[j] == edges[i]) ++j;
    if (j == i + 1) once.push_back(edges[i]);
    i = j;
  }
  return once;
}

}  // namespace element

namespace graph {

/// (points, loops) of the elements' outline: one point per boundary node,
/// moved by its entry in `offsets` unless that map is empty; every loop
/// closed. Loops and point numbers follow the node table's hash order.
template <typename Graph>
std::pair<std::vector<orvo::linalg::Vector3>, std::vector<BoundaryLoop>> boundaries(
    const Graph& graph_, const std::vector<std::uint64_t>& elements, const NodeOffsets& offsets) {
  ORVO_LOG(debug) << "  Extract boundaries from graph.";
  const std::vector<BoundaryEdge> edges = element::boundary_edges(graph_, elements.begin(), elements.end());

  struct BoundaryNode {
    std::array<std::uint64_t, 2> neighbours{};
    std::size_t count = 0;
    std::uint64_t index = 0;
    bool visited = false;
  };
  boost::unordered_map<std::uint64_t, BoundaryNode> table;
  table.reserve(edges.size());
  auto link = [&](std::uint64_t from, std::uint64_t to) {
    BoundaryNode& node = table[from];
    if (node.count < 2) node.neighbours[node.count] = to;
    ++node.count;
  };
  for (const auto& [a, b] : edges) {
    link(a, b);
    link(b, a);
  }
  for (const auto& entry : table)
    if (entry.second.count != 2) ORVO_RUNTIME_ERROR("Boundary of surface is not unitary!");

  std::vector<orvo::linalg::Vector3> points;
  points.reserve(table.size());
  for (auto& [vd, node] : table) {
    node.index = points.size();
    orvo::linalg::Vector3 x = graph_[vd].template get_raw<Node>()->coordinates();
    if (!offsets.empty()) {
      const auto offset = offsets.find(vd);
      if (offset == offsets.end()) ORVO_RUNTIME_ERROR("No offset-value available for node provided!");
      x += offset->second;
    }
    points.push_back(x);
  }

  std::vector<BoundaryLoop> loops;
  for (auto& [vd, start] : table) {
    if (start.visited) continue;
    start.visited = true;
    BoundaryLoop loop;
    loop.emplace_back(table.at(start.neighbours[0]).index, start.index);
    loop.emplace_back(start.index, table.at(start.neighbours[1]).index);
    BoundaryNode* current = &table.at(start.neighbours[1]);
    for (;;) {
      current->visited = true;
      BoundaryNode* next = nullptr;
      for (const auto candidate : current->neighbours) {
        BoundaryNode& node = table.at(candidate);
        if (!node.visited) {
          next = &node;
          break;
        }
      }
      if (next == nullptr) break;
      loop.emplace_back(current->index, next->index);
      current = next;
    }
    loops.push_back(std::move(loop));
  }
  ORVO_LOG(debug) << "  Finished extracting boundaries from graph.";
  return {std::move(points), std::move(loops)};
}

}  // namespace graph

}  // namespace tamrel::csm
