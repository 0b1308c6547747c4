#pragma once
/// Local graphs over a group of layered shells: the mesh edges with the
/// elements that have them, and the elements joined across shared edges.
/// Both are built per call and number their vertices in order of first sight.

#include <boost/functional/hash.hpp>
#include <boost/graph/adjacency_list.hpp>
#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>
#include <cstdint>
#include <utility>
#include <vector>

#include "tamrel/src/csm/element_nodes.hpp"

namespace tamrel::csm::mesh_utils {

using NodePair = std::pair<std::uint64_t, std::uint64_t>;

/// Vertices hold model node vertices, edges the elements that have the edge.
/// Out-edges in ordered sets, so a vertex lists its edges by neighbour number.
using MeshEdgeGraph =
    boost::adjacency_list<boost::setS, boost::vecS, boost::undirectedS, std::uint64_t,
                          boost::unordered_set<std::uint64_t>, boost::no_property, boost::listS>;

struct ElementConnection {
  /// The mesh edges the two elements share, as (first, second) node of the
  /// mesh edge as first added.
  boost::unordered_set<NodePair, boost::hash<NodePair>> nodes;
  /// False when some shared edge also belongs to a third element.
  bool manifold = true;
};

/// Vertices hold model element vertices.
using ElementConnectivityGraph =
    boost::adjacency_list<boost::setS, boost::vecS, boost::undirectedS, std::uint64_t,
                          ElementConnection, boost::no_property, boost::listS>;

using VertexMap = boost::unordered_map<std::uint64_t, std::size_t>;

/// The mesh edges of the shells of `elements`, in range order: each shell's
/// corner cycle from `nodes_geometrical_order`, closing edge (last, first)
/// first. A new node pair adds an edge from the earlier to the later node of
/// the cycle; a known pair adds the element to the edge's set. Clears both
/// outputs first. Elements other than layered shells raise the assertion
/// error of `nodes_geometrical_order`.
template <typename Graph, typename Range>
void collect_element_edges(const Graph& graph_, const Range& elements, MeshEdgeGraph& edges,
                           VertexMap& node_map) {
  edges.clear();
  node_map.clear();
  auto local = [&](std::uint64_t node) {
    const auto [it, added] = node_map.emplace(node, num_vertices(edges));
    if (added) add_vertex(node, edges);
    return it->second;
  };
  for (const std::uint64_t el : elements) {
    const std::vector<std::uint64_t> nodes = element::nodes_geometrical_order(graph_, el);
    const std::size_t n = nodes.size();
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t u = local(nodes[(i + n - 1) % n]);
      const std::size_t v = local(nodes[i]);
      const auto [e, known] = boost::edge(u, v, edges);
      if (known)
        edges[e].insert(el);
      else
        add_edge(u, v, boost::unordered_set<std::uint64_t>{el}, edges);
    }
  }
}

/// The shells of `elements` joined wherever they share a mesh edge; elements
/// get their local vertex in range order. A pair of shells is not manifold
/// when every shared edge found first is held by three or more shells; a
/// later shared edge of two shells only makes it manifold.
template <typename Graph, typename Range>
void collect_element_connectivity(const Graph& graph_, const Range& elements,
                                  ElementConnectivityGraph& connectivity, VertexMap& element_map) {
  MeshEdgeGraph mesh_edges;
  VertexMap node_map;
  collect_element_edges(graph_, elements, mesh_edges, node_map);
  connectivity.clear();
  element_map.clear();
  for (const std::uint64_t el : elements)
    if (element_map.emplace(el, num_vertices(connectivity)).second) add_vertex(el, connectivity);

  for (auto [it, end] = boost::edges(mesh_edges); it != end; ++it) {
    const std::vector<std::uint64_t> members(mesh_edges[*it].begin(), mesh_edges[*it].end());
    const NodePair pair{mesh_edges[source(*it, mesh_edges)], mesh_edges[target(*it, mesh_edges)]};
    const std::size_t m = members.size();
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = 0; j < i; ++j) {
        const std::size_t a = element_map.at(members[i]);
        const std::size_t b = element_map.at(members[j]);
        const auto [e, joined] = boost::edge(a, b, connectivity);
        if (!joined) {
          ElementConnection c;
          c.nodes.insert(pair);
          c.manifold = m < 3;
          add_edge(a, b, std::move(c), connectivity);
        } else {
          connectivity[e].nodes.insert(pair);
          connectivity[e].manifold = connectivity[e].manifold || m <= 2;
        }
      }
  }
}

}  // namespace tamrel::csm::mesh_utils
