#pragma once
/// Whole-graph helpers: colour marks and typed neighbours.

#include <cstdint>
#include <string>

#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/filtered_adjacency.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/src/graph_filter_predicates.hpp"

namespace tamrel::csm {

/// Predicate accepting the layered shells of `graph`.
template <typename Graph>
entity_container_filter_predicate<const Graph> layered_shell_filter(const Graph& graph) {
  return entity_container_filter_predicate<const Graph>(&graph, LayeredShell::types());
}

namespace graph {

/// Sets the colour mark of every vertex to `color` (0 to 8); selection states
/// stay. A larger colour would spill into the selection digits, so it is
/// refused before any vertex changes.
template <typename Graph>
void set_vertex_colors(Graph& graph, int color) {
  ORVO_ASSERT(color >= 0 && color <= 8,
              "set_vertex_colors: colour " + std::to_string(color) + " is not between 0 and 8.");
  const std::size_t n = num_vertices(graph);
  for (std::size_t vd = 0; vd < n; ++vd) graph[vd].color(static_cast<unsigned>(color));
}

/// Writes the neighbours of `vd` whose type is in `types`, in adjacency order.
template <typename Graph, typename OutputIterator>
OutputIterator adjacent_vertices_of_types(const Graph& graph,
                                          typename boost::graph_traits<Graph>::vertex_descriptor vd,
                                          OutputIterator out,
                                          boost::unordered_set<entity_base::id_type> types) {
  const entity_container_filter_predicate<const Graph> predicate(&graph, types);
  for (auto [it, end] = adjacent_vertices(vd, graph); it != end; ++it)
    if (predicate(*it)) *out++ = *it;
  return out;
}

}  // namespace graph
}  // namespace tamrel::csm
