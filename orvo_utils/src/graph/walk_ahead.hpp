#pragma once
/// Graph walks that ask for what their visits will read some steps ahead.
/// A vertex holds its entity object and its out-edge list in separate heap
/// blocks, and an edge its record in a list node and its object in another
/// block; a walk that waits for each block in turn runs at memory latency,
/// while asking early lets those waits overlap. Results are those of the
/// plain walks: prefetches read nothing a visit depends on.

#include <cstddef>

#include "orvo_utils/src/graph/prefetch.hpp"

namespace orvo::graph::detail {

/// What a visit reads beyond the vertex record: nothing, the entity
/// object, also the out-edge list, or also each out-edge's record and
/// property object.
enum class VisitReads { nothing, object, object_and_edges, object_edges_and_edge_objects };

/// Asks for the entity object of `vd` and, from `object_and_edges` on,
/// every cache line of its out-edge list.
template <VisitReads Reads, typename Graph>
void prefetch_visit(const Graph& graph, std::size_t vd) {
  if constexpr (Reads != VisitReads::nothing && requires { graph[vd].has_object(); }) {
    if (graph[vd].has_object()) prefetch(graph[vd].template get_raw<const void>());
  }
  if constexpr (Reads >= VisitReads::object_and_edges && requires { graph.out_edge_list(vd).data(); }) {
    const auto& edges = graph.out_edge_list(vd);
    const char* const begin = reinterpret_cast<const char*>(edges.data());
    const char* const end = reinterpret_cast<const char*>(edges.data() + edges.size());
    for (const char* line = begin; line < end; line += 64) prefetch(line);
  }
}

/// Asks for the list node of each out-edge of `vd` (its list, asked for
/// earlier, is read here).
template <typename Graph>
void prefetch_edge_records(const Graph& graph, std::size_t vd) {
  if constexpr (requires { graph.out_edge_list(vd)[0].get_property(); })
    for (const auto& entry : graph.out_edge_list(vd)) prefetch(&entry.get_property());
}

/// Asks for the property object of each out-edge of `vd` (its list nodes,
/// asked for earlier, are read here).
template <typename Graph>
void prefetch_edge_objects(const Graph& graph, std::size_t vd) {
  if constexpr (requires { graph.out_edge_list(vd)[0].get_property().has_object(); })
    for (const auto& entry : graph.out_edge_list(vd)) {
      const auto& wrapper = entry.get_property();
      if (wrapper.has_object()) prefetch(wrapper.template get_raw<const void>());
    }
}

/// Visits the vertices 0 ... N-1 in order and hands the ones `filter`
/// accepts to `visit`, which reads what `Reads` names. Each vertex is
/// filtered once, `prefetch_distance` vertices before its visit (the
/// filter reads only the vertex record, which a visit never changes), and
/// only accepted vertices are asked for: a named set's other members cost
/// no memory traffic. The blocks that hang off other blocks are asked for
/// in stages, each once the one before is likely there.
template <VisitReads Reads, typename Graph, typename Filter, typename Visit>
void walk_vertices_ahead(const Graph& graph, const Filter& filter, Visit&& visit) {
  constexpr std::size_t ahead = prefetch_distance, ring = 2 * prefetch_distance;
  static_assert((ring & (ring - 1)) == 0, "the ring of filter results is indexed by a mask");
  bool accepted[ring];
  const std::size_t n = num_vertices(graph);
  for (std::size_t vd = 0; vd < n && vd < ahead; ++vd) accepted[vd] = filter(vd);
  for (std::size_t vd = 0; vd < n; ++vd) {
    if (const std::size_t a = vd + ahead; a < n && (accepted[a & (ring - 1)] = filter(a)))
      prefetch_visit<Reads>(graph, a);
    if constexpr (Reads == VisitReads::object_edges_and_edge_objects) {
      if (const std::size_t b = vd + ahead / 2; b < n && accepted[b & (ring - 1)]) prefetch_edge_records(graph, b);
      if (const std::size_t c = vd + ahead / 4; c < n && accepted[c & (ring - 1)]) prefetch_edge_objects(graph, c);
    }
    if (accepted[vd & (ring - 1)]) visit(vd);
  }
}

/// Calls `visit(edge)` for each out-edge of `vd` in edge order, asking for
/// each edge's list node, then its property object once the node is likely
/// there, and what a visit of the edge's target reads (`Targets`). For
/// vertices with many edges: a ply's edges to its elements.
template <VisitReads Targets = VisitReads::nothing, typename Graph, typename Visit>
void for_each_out_edge_ahead(const Graph& graph, std::size_t vd, Visit&& visit) {
  if constexpr (requires { graph.out_edge_list(vd)[0].get_iter(); }) {
    const auto& entries = graph.out_edge_list(vd);
    const std::size_t n = entries.size();
    auto [it, end] = out_edges(vd, graph);
    for (std::size_t i = 0; it != end; ++it, ++i) {
      if (i + 2 * prefetch_distance < n) prefetch(&entries[i + 2 * prefetch_distance].get_property());
      if (i + prefetch_distance < n) {
        const auto& entry = entries[i + prefetch_distance];
        const auto& wrapper = entry.get_property();
        if (wrapper.has_object()) prefetch(wrapper.template get_raw<const void>());
        prefetch_visit<Targets>(graph, entry.get_target());
      }
      visit(*it);
    }
  } else {
    for (auto [it, end] = out_edges(vd, graph); it != end; ++it) visit(*it);
  }
}

}  // namespace orvo::graph::detail
