#pragma once
/// Removing every edge of many vertices in one pass, and removing the
/// vertices themselves.

#include <algorithm>
#include <iterator>
#include <boost/graph/adjacency_list.hpp>
#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>
#include <set>
#include <vector>

#include "orvo_utils/src/graph/graph_property_traits.hpp"

namespace tamrel::csm::graph {

/// From this many distinct vertices on, `clear_vertices` marks them in a
/// flag per vertex of the graph instead of searching a sorted list.
inline constexpr std::size_t clear_vertices_flag_threshold = 256;

/// Removes every edge that touches a vertex of `vertices` (a vector, set or
/// unordered set of descriptors) and releases the edge objects. The
/// vertices and their wrappers stay. Each removed edge is erased from the
/// edge list once, each neighbour's adjacency list is compacted once, so
/// the cost is one pass over the edges plus one pass per neighbour list
/// instead of a scan of every neighbour list per removed edge. Only flat
/// vectors are built on the way: a hashed set per edge or per neighbour
/// costs more in allocations than the whole removal.
///
/// Works on the adjacency-list internals of an undirected graph with
/// vector out-edge lists and a list of edges.
template <typename Container, typename Graph>
void clear_vertices(const Container& vertices, Graph& graph) {
  using VD = typename boost::graph_traits<Graph>::vertex_descriptor;
  std::vector<VD> listed(vertices.begin(), vertices.end());
  std::sort(listed.begin(), listed.end());
  listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
  // Many vertices at once (a cut through a mesh) have neighbours whose
  // lists span most of the mesh, such as plies and materials: there a flag
  // per vertex answers every test in one step where a search takes twenty,
  // and it also tells a neighbour already met. Few vertices keep the search,
  // which allocates nothing in proportion to the graph.
  constexpr char listed_flag = 1, neighbour_flag = 2;
  std::vector<char> flags;
  if (listed.size() >= clear_vertices_flag_threshold) {
    flags.assign(num_vertices(graph), 0);
    for (const VD x : listed) flags[x] = listed_flag;
  }
  const auto is_listed = [&listed, &flags](VD v) {
    return flags.empty() ? std::binary_search(listed.begin(), listed.end(), v) : flags[v] == listed_flag;
  };

  // An edge between two listed vertices sits in both their lists and is
  // taken from the lower one's; a loop sits twice in its vertex's list.
  using EdgeIter = decltype(graph.out_edge_list(VD{}).begin()->get_iter());
  std::vector<EdgeIter> doomed, loops;
  std::vector<VD> neighbours;
  for (const VD x : listed)
    for (auto& entry : graph.out_edge_list(x)) {
      const VD t = entry.get_target();
      if (t == x) {
        loops.push_back(entry.get_iter());
      } else if (!is_listed(t)) {
        doomed.push_back(entry.get_iter());
        if (flags.empty()) {
          neighbours.push_back(t);
        } else if (flags[t] != neighbour_flag) {
          flags[t] = neighbour_flag;
          neighbours.push_back(t);
        }
      } else if (x < t) {
        doomed.push_back(entry.get_iter());
      }
    }
  const auto by_node = [](const EdgeIter& a, const EdgeIter& b) { return &*a < &*b; };
  const auto same_node = [](const EdgeIter& a, const EdgeIter& b) { return &*a == &*b; };
  std::sort(loops.begin(), loops.end(), by_node);
  loops.erase(std::unique(loops.begin(), loops.end(), same_node), loops.end());
  for (const auto& edge_it : doomed) graph.m_edges.erase(edge_it);
  for (const auto& edge_it : loops) graph.m_edges.erase(edge_it);
  for (const VD x : listed) graph.out_edge_list(x).clear();

  if (flags.empty()) {
    std::sort(neighbours.begin(), neighbours.end());
    neighbours.erase(std::unique(neighbours.begin(), neighbours.end()), neighbours.end());
  }
  for (const VD t : neighbours) {
    auto& entries = graph.out_edge_list(t);
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&is_listed](const auto& entry) { return is_listed(entry.get_target()); }),
                  entries.end());
  }
}

/// Removes every edge between `u` and a neighbour that `doomed(neighbour)`
/// admits (loops at `u` are never offered) and returns how many went. What
/// stays is what removing each such edge by descriptor leaves: every list
/// keeps the order of its other entries. Removing by descriptor scans and
/// shifts `u`'s whole list per edge, which on a set of many elements costs
/// the square of its size; here `u`'s list is compacted once and each
/// neighbour's list once per edge to it.
///
/// Works on the adjacency-list internals of an undirected graph with
/// vector out-edge lists and a list of edges.
template <typename Graph, typename Doomed>
std::size_t remove_edges_to(Graph& graph, typename boost::graph_traits<Graph>::vertex_descriptor u,
                            Doomed&& doomed) {
  using VD = typename boost::graph_traits<Graph>::vertex_descriptor;
  using EdgeIter = decltype(graph.out_edge_list(VD{}).begin()->get_iter());
  std::vector<EdgeIter> gone;
  std::vector<VD> ends;
  auto& entries = graph.out_edge_list(u);
  const auto kept_end = std::remove_if(entries.begin(), entries.end(), [&](const auto& entry) {
    const VD t = entry.get_target();
    if (t == u || !doomed(t)) return false;
    gone.push_back(entry.get_iter());
    ends.push_back(t);
    return true;
  });
  entries.erase(kept_end, entries.end());
  for (std::size_t i = 0; i < ends.size(); ++i) {
    // Parallel edges to one neighbour all go: its list is compacted at the
    // first and holds none of them at the next.
    if (i != 0 && ends[i] == ends[i - 1]) continue;
    auto& theirs = graph.out_edge_list(ends[i]);
    theirs.erase(std::remove_if(theirs.begin(), theirs.end(),
                                [u](const auto& entry) { return entry.get_target() == u; }),
                 theirs.end());
  }
  for (const auto& edge_it : gone) graph.m_edges.erase(edge_it);
  return gone.size();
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
  // Removals mostly come in ascending order: each slot is offered the place
  // after the one before it, which spares a descent of the tree per slot.
  auto hint = slots.end();
  for (const auto v : vertices) {
    graph[v].clear();
    hint = std::next(slots.insert(hint, v));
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
