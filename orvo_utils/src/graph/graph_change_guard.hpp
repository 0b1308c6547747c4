#pragma once
/// Undoes a failed fill of a graph: readers that add vertices (into free
/// slots first, then appended), edges and objects keep this guard while
/// they work, so a failure half-way leaves the graph as it was on entry.
///
/// What is restored: the vertex count, the graph-level record (free slots
/// included), refilled slots emptied, every edge at a vertex placed since
/// entry removed, and every edge added since entry between two vertices
/// that existed before removed. The graph's edge list must keep insertion
/// order (a list), which is how the later edges are told apart.

#include <boost/graph/adjacency_list.hpp>

#include <cstddef>
#include <iterator>
#include <set>
#include <vector>

#include "orvo_utils/src/graph/graph_property_traits.hpp"

namespace orvo::graph {

template <typename G>
class GraphChangeGuard {
public:
  using traits = graph_property_traits<G>;
  using record_type = std::remove_reference_t<decltype(traits::get(std::declval<G&>()))>;

  explicit GraphChangeGuard(G& graph)
      : graph_(graph),
        record_(traits::get(graph)),
        n_vertices_(num_vertices(graph)),
        n_edges_(num_edges(graph)) {}
  GraphChangeGuard(const GraphChangeGuard&) = delete;
  GraphChangeGuard& operator=(const GraphChangeGuard&) = delete;

  ~GraphChangeGuard() {
    if (committed_) return;
    try {
      rollback();
    } catch (...) {
      // A destructor must not throw; the original failure is what the caller sees.
    }
  }

  /// Keeps the changes.
  void commit() { committed_ = true; }

  /// Restores the state on entry now; the guard then does nothing more.
  void rollback() {
    committed_ = true;
    auto& slots = traits::get(graph_).free_vertex_slots;
    for (const auto slot : record_.free_vertex_slots) {
      if (slots.count(slot) != 0 || slot >= num_vertices(graph_)) continue;
      boost::clear_vertex(slot, graph_);
      graph_[slot].clear();
    }
    // From the back, so that no vertex index shifts before it is removed.
    while (num_vertices(graph_) > n_vertices_) {
      const auto last = num_vertices(graph_) - 1;
      boost::clear_vertex(last, graph_);
      boost::remove_vertex(last, graph_);
    }
    // Only edges between older vertices are left beyond the count on entry,
    // and they follow the older edges in the edge list.
    if (num_edges(graph_) > n_edges_) {
      std::vector<typename boost::graph_traits<G>::edge_descriptor> later;
      auto [it, end] = edges(graph_);
      std::advance(it, n_edges_);
      for (; it != end; ++it) later.push_back(*it);
      for (const auto& e : later) boost::remove_edge(e, graph_);
    }
    traits::get(graph_) = record_;
  }

private:
  G& graph_;
  record_type record_;
  std::size_t n_vertices_;
  std::size_t n_edges_;
  bool committed_ = false;
};

}  // namespace orvo::graph
