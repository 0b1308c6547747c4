#pragma once
/// Counting vertices through a filter and setting selection states, over the
/// whole graph or over the neighbours of one vertex.

#include <boost/graph/graph_traits.hpp>
#include <cstdint>
#include <utility>

#include "orvo_utils/src/graph/property_wrapper.hpp"

namespace orvo::graph {

template <typename Graph, typename Filter>
std::uint32_t count_vertices(const Graph& graph, const Filter& filter) {
  std::uint32_t count = 0;
  const std::size_t n = num_vertices(graph);
  for (std::size_t vd = 0; vd < n; ++vd)
    if (filter(vd)) ++count;
  return count;
}

/// Counts adjacency entries, so a neighbour over parallel edges counts once per edge.
template <typename Graph, typename Predicate>
std::uint32_t count_adjacent_vertices(
    const Graph& graph, const typename boost::graph_traits<Graph>::vertex_descriptor& vd,
    const Predicate& predicate) {
  std::uint32_t count = 0;
  for (auto [it, end] = adjacent_vertices(vd, graph); it != end; ++it)
    if (predicate(*it)) ++count;
  return count;
}

template <typename Graph, typename Filter, typename SetEnum, typename StateEnum>
std::uint32_t set_selection(Graph& graph, const Filter& filter,
                            const std::pair<SetEnum, StateEnum>& selection) {
  std::uint32_t count = 0;
  const std::size_t n = num_vertices(graph);
  for (std::size_t vd = 0; vd < n; ++vd) {
    if (!filter(vd)) continue;
    graph[vd].selection_state(static_cast<unsigned>(selection.first),
                              static_cast<unsigned>(selection.second));
    ++count;
  }
  return count;
}

/// Puts every vertex into `state` in set `set`; returns the vertex count.
template <typename Graph>
std::uint32_t set_selection_of_all(Graph& graph, unsigned set, unsigned state) {
  const std::size_t n = num_vertices(graph);
  for (std::size_t vd = 0; vd < n; ++vd) graph[vd].selection_state(set, state);
  return static_cast<std::uint32_t>(n);
}

/// Every vertex in state `from` of set `from_set` gets state `to` in set
/// `to_set`; returns how many it set.
template <typename Graph>
std::uint32_t move_selection_state(Graph& graph, unsigned from_set, unsigned from, unsigned to_set,
                                   unsigned to) {
  std::uint32_t count = 0;
  const std::size_t n = num_vertices(graph);
  for (std::size_t vd = 0; vd < n; ++vd) {
    if (graph[vd].selection_state(from_set) != from) continue;
    graph[vd].selection_state(to_set, to);
    ++count;
  }
  return count;
}

/// A neighbour over two parallel edges is set and counted twice.
template <typename Graph, typename Filter, typename SetEnum, typename StateEnum>
std::uint32_t set_adjacent_selection(
    Graph& graph, const typename boost::graph_traits<Graph>::vertex_descriptor& vd,
    const Filter& filter, const std::pair<SetEnum, StateEnum>& selection) {
  std::uint32_t count = 0;
  for (auto [it, end] = adjacent_vertices(vd, graph); it != end; ++it) {
    if (!filter(*it)) continue;
    graph[*it].selection_state(static_cast<unsigned>(selection.first),
                               static_cast<unsigned>(selection.second));
    ++count;
  }
  return count;
}

}  // namespace orvo::graph
