#pragma once
/// Removing every edge of many vertices in one pass, and removing the
/// vertices themselves.

#include <algorithm>
#include <boost/graph/adjacency_list.hpp>
#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>
#include <set>
#include <vector>

#include "orvo_utils/src/graph/graph_property_traits.hpp"

namespace tamrel::csm::graph {

/// Removes every edge that touches a vertex of `vertices` (a vector, set or
/// unordered set of descriptors) and releases the edge objects. The
/// vertices and their wrappers stay. Each removed edge is erased from the
/// edge list once, each neighbour's adjacency list is compacted once, so
/// the cost is one pass over the edges plus one pass per neighbour list
/// instead of a scan of every neighbour list per removed edge.
///
/// Works on the adjacency-list internals of an undirected graph with
/// vector out-edge lists and a list of edges.
template <typename Container, typename Graph>
void clear_vertices(const Container& vertices, Graph& graph) {
  using VD = typename boost::graph_traits<Graph>::vertex_descriptor;
  // Per vertex, the listed vertices whose edges to it were removed.
  boost::unordered_map<VD, boost::unordered_set<VD>> removed;
  // An edge between two listed vertices, and a loop, appear in more than one
  // adjacency entry: edges are collected by their node in the edge list while
  // every entry is still valid, then each is erased once.
  boost::unordered_set<const void*> seen;
  std::vector<decltype(graph.out_edge_list(VD{}).begin()->get_iter())> doomed;

  for (const VD x : vertices) {
    for (auto& entry : graph.out_edge_list(x)) {
      removed[entry.get_target()].insert(x);
      if (seen.insert(&*entry.get_iter()).second) doomed.push_back(entry.get_iter());
    }
  }
  for (const auto& edge_it : doomed) graph.m_edges.erase(edge_it);
  for (const VD x : vertices) graph.out_edge_list(x).clear();

  for (auto& [t, gone] : removed) {
    auto& entries = graph.out_edge_list(t);
    if (entries.empty()) continue;
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&gone = gone](const auto& entry) {
                                   return gone.count(entry.get_target()) != 0;
                                 }),
                  entries.end());
  }
}

/// Removes the entities of `vertices` (a vector of distinct vertices, an
/// ordered or an unordered set): their edges go in one pass, their wrappers
/// are emptied and their slots freed for the next `add_vertex`; every other
/// vertex keeps its number. An empty container touches nothing. Returns
/// how many were given.
template <typename Graph, typename Container>
std::size_t remove_vertices(Graph& graph, const Container& vertices) {
  if (vertices.empty()) return 0;
  clear_vertices(vertices, graph);
  auto& slots = orvo::graph::graph_property_traits<Graph>::get(graph).free_vertex_slots;
  for (const auto v : vertices) {
    graph[v].clear();
    slots.insert(v);
  }
  return vertices.size();
}

}  // namespace tamrel::csm::graph

namespace orvo::graph {

/// Removes one entity: `tamrel::csm::graph::remove_vertices` on one vertex.
/// Its edges go, its wrapper is emptied (releasing the entity), its slot
/// joins the free slots that the next `add_vertex` fills; no other vertex
/// is renumbered. The caller checks that `vd` is a vertex of the graph.
template <typename Graph>
void remove_vertex(Graph& graph, typename boost::graph_traits<Graph>::vertex_descriptor vd) {
  tamrel::csm::graph::remove_vertices(graph, std::vector<typename boost::graph_traits<Graph>::vertex_descriptor>{vd});
}

}  // namespace orvo::graph
