#pragma once
/// Outline of a set of elements: the element edges no other element of the
/// set shares, chained into closed loops.

#include <boost/unordered_map.hpp>
#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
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

/// Appends to `once` the edges of the sorted range that occur exactly once.
template <typename Iterator, typename ToEdge>
void append_single(Iterator first, Iterator last, ToEdge to_edge, std::vector<BoundaryEdge>& once) {
  while (first != last) {
    Iterator run = std::next(first);
    while (run != last && *run == *first) ++run;
    if (run == std::next(first)) once.push_back(to_edge(*first));
    first = run;
  }
}

/// The edges, given as keys (smaller node << 32 | larger node), that occur
/// exactly once, ascending. Descriptors are vertex numbers and a set's nodes
/// mostly lie close together: the keys are then bucketed by their smaller
/// node in one counting and one scatter pass, and only each node's handful
/// of edges is sorted. Comparison-sorting all of them took most of an
/// outline's time; a node range much wider than the edge count takes that
/// sort still.
inline std::vector<BoundaryEdge> single_edges(std::vector<std::uint64_t>& keys) {
  std::vector<BoundaryEdge> once;
  auto to_edge = [](std::uint64_t key) { return BoundaryEdge{key >> 32, key & 0xffffffffu}; };
  std::uint64_t lo = ~std::uint64_t{0}, hi = 0;
  for (const auto key : keys) {
    lo = std::min(lo, key >> 32);
    hi = std::max(hi, key >> 32);
  }
  if (keys.size() >= 0xffffffffu || hi - lo > 8 * keys.size() + 4096) {
    std::sort(keys.begin(), keys.end());
    append_single(keys.begin(), keys.end(), to_edge, once);
    return once;
  }
  // end[f - lo] ends the bucket of node f once the scatter has run; the
  // bucket begins where the one before it ends.
  std::vector<std::uint32_t> end(hi - lo + 1, 0);
  for (const auto key : keys) ++end[(key >> 32) - lo];
  std::uint32_t sum = 0;
  for (auto& count : end) {
    sum += count;
    count = sum - count;
  }
  std::vector<std::uint32_t> seconds(keys.size());
  for (const auto key : keys) seconds[end[(key >> 32) - lo]++] = static_cast<std::uint32_t>(key);
  std::uint32_t begin = 0;
  for (std::uint64_t f = lo; f <= hi; ++f) {
    const std::uint32_t stop = end[f - lo];
    if (stop - begin == 1) {
      once.emplace_back(f, seconds[begin]);
    } else if (stop > begin) {
      std::sort(seconds.begin() + begin, seconds.begin() + stop);
      append_single(seconds.begin() + begin, seconds.begin() + stop,
                    [f](std::uint32_t second) { return BoundaryEdge{f, second}; }, once);
    }
    begin = stop;
  }
  return once;
}

/// The same for edges as pairs, for graphs too large for 32-bit keys.
inline std::vector<BoundaryEdge> single_edges(std::vector<BoundaryEdge>& edges) {
  std::sort(edges.begin(), edges.end());
  std::vector<BoundaryEdge> once;
  append_single(edges.begin(), edges.end(), [](const BoundaryEdge& e) { return e; }, once);
  return once;
}

/// Calls `emit(a, b)` with a < b for every element side; quadratic elements
/// give two per side, through the mid-side node.
template <typename Graph, typename Iterator, typename Emit>
void for_each_side(const Graph& graph_, Iterator first, Iterator last, Emit emit) {
  std::vector<std::uint64_t> nodes;
  auto ordered = [&](std::uint64_t a, std::uint64_t b) { emit(std::min(a, b), std::max(a, b)); };
  for (; first != last; ++first) {
    all_nodes(graph_, *first, nodes);
    const std::size_t n = nodes.size();
    if (n > 4) {
      const std::size_t f = n / 2;
      for (std::size_t i = 0; i < f; ++i) ordered(nodes[i], nodes[f + i]);
      for (std::size_t g = 1; g <= f; ++g) ordered(nodes[f + g - 1], nodes[g % f]);
    } else {
      for (std::size_t i = 1; i <= n; ++i) ordered(nodes[i - 1], nodes[i % n]);
    }
  }
}

}  // namespace detail

/// The edges of the elements in [first, last) that exactly one of them has,
/// sorted. Quadratic elements give two edges per side, through the mid-side
/// node.
template <typename Graph, typename Iterator>
std::vector<BoundaryEdge> boundary_edges(const Graph& graph_, Iterator first, Iterator last) {
  // Edges as one 64-bit key each take half the memory of pairs; at millions
  // of edges, touching fresh memory costs as much as the bucketing.
  auto run = [&](auto& edges, auto make) {
    if constexpr (std::random_access_iterator<Iterator>) edges.reserve(4 * static_cast<std::size_t>(last - first));
    detail::for_each_side(graph_, first, last, [&](std::uint64_t a, std::uint64_t b) { edges.push_back(make(a, b)); });
    if (edges.empty()) ORVO_RUNTIME_ERROR("Ply provided for export does not have a boundary!");
    return detail::single_edges(edges);
  };
  if (num_vertices(graph_) <= 0xffffffffu) {
    std::vector<std::uint64_t> keys;
    return run(keys, [](std::uint64_t a, std::uint64_t b) { return a << 32 | b; });
  }
  std::vector<BoundaryEdge> edges;
  return run(edges, [](std::uint64_t a, std::uint64_t b) { return BoundaryEdge{a, b}; });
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
