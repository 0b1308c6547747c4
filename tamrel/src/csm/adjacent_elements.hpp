#pragma once
/// Collectors of the element neighbours of a vertex by element family, in
/// adjacency order. Family membership and the family's id set agree, so
/// each collector tests the family's `is`.

#include <boost/unordered_set.hpp>
#include <cstdint>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

#include "tamrel/csm/element.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::graph {

namespace detail {
template <typename Family, typename Graph, typename OutputIterator>
OutputIterator copy_adjacent(const Graph& graph, std::uint64_t vd, OutputIterator out) {
  for (auto [it, end] = adjacent_vertices(vd, graph); it != end; ++it)
    if (graph[*it].template is<Family>()) *out++ = *it;
  return out;
}
}  // namespace detail

/// (true, first layered-element neighbour), or (false, null vertex).
template <typename Graph>
std::pair<bool, std::uint64_t> first_layered_element(const Graph& graph, std::uint64_t vd) {
  for (auto [it, end] = adjacent_vertices(vd, graph); it != end; ++it)
    if (graph[*it].template is<LayeredElement>()) return {true, *it};
  return {false, null_vertex};
}

/// Neighbours that are layered shells (a neighbour over two edges counts twice).
template <typename Graph>
std::uint32_t shell_element_count(const Graph& graph, std::uint64_t vd) {
  std::uint32_t count = 0;
  for (auto [it, end] = adjacent_vertices(vd, graph); it != end; ++it)
    if (graph[*it].template is<LayeredShell>()) ++count;
  return count;
}

/// Clears `out`, then appends the element neighbours.
template <typename Graph>
void adjacent_elements(const Graph& graph, std::uint64_t vd, std::vector<std::uint64_t>& out) {
  out.clear();
  detail::copy_adjacent<Element>(graph, vd, std::back_inserter(out));
}

/// Appends the layered-element neighbours; `out` keeps what it held.
template <typename Graph>
void adjacent_layered_elements(const Graph& graph, std::uint64_t vd, std::vector<std::uint64_t>& out) {
  detail::copy_adjacent<LayeredElement>(graph, vd, std::back_inserter(out));
}

/// Writes the layered-element neighbours through an output or insert
/// iterator (into an ordered or hash set); returns the advanced iterator.
template <typename Graph, typename OutputIterator>
OutputIterator adjacent_layered_elements(const Graph& graph, std::uint64_t vd, OutputIterator out) {
  return detail::copy_adjacent<LayeredElement>(graph, vd, out);
}

/// Clears `out`, fills it with the layered-element neighbours, returns its size.
template <typename Graph>
std::size_t adjacent_layered_elements(const Graph& graph, std::uint64_t vd,
                                      boost::unordered_set<std::uint64_t>& out) {
  out.clear();
  detail::copy_adjacent<LayeredElement>(graph, vd, std::inserter(out, out.end()));
  return out.size();
}

/// Clears `out`, fills it with the layered-shell neighbours, returns its size.
template <typename Graph>
std::size_t adjacent_layered_shells(const Graph& graph, std::uint64_t vd,
                                    boost::unordered_set<std::uint64_t>& out) {
  out.clear();
  detail::copy_adjacent<LayeredShell>(graph, vd, std::inserter(out, out.end()));
  return out.size();
}

/// Inserts the layered-shell neighbours into `out`.
template <typename Graph>
void adjacent_layered_shells(const Graph& graph, std::uint64_t vd, std::set<std::uint64_t>& out) {
  detail::copy_adjacent<LayeredShell>(graph, vd, std::inserter(out, out.end()));
}

/// Writes the layered-shell neighbours through an insert iterator; returns it advanced.
template <typename Graph, typename OutputIterator>
OutputIterator adjacent_layered_shells(const Graph& graph, std::uint64_t vd, OutputIterator out) {
  return detail::copy_adjacent<LayeredShell>(graph, vd, out);
}

template <typename Graph>
void adjacent_layered_num_int_elements(const Graph& graph, std::uint64_t vd,
                                       std::set<std::uint64_t>& out) {
  detail::copy_adjacent<LayeredNumIntElement>(graph, vd, std::inserter(out, out.end()));
}

template <typename Graph, typename OutputIterator>
OutputIterator adjacent_layered_num_int_elements(const Graph& graph, std::uint64_t vd,
                                                 OutputIterator out) {
  return detail::copy_adjacent<LayeredNumIntElement>(graph, vd, out);
}

}  // namespace tamrel::csm::graph
