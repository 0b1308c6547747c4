#pragma once
/// Edge sets: ordered chains of mesh nodes, either walked along the boundary
/// of a linked element set or given by node labels, and their segments.

#include <boost/functional/hash.hpp>
#include <boost/unordered_set.hpp>
#include <cmath>
#include <cstdint>
#include <deque>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/element_set.hpp"
#include "tamrel/src/csm/element_connectivity.hpp"
#include "tamrel/src/csm/element_set.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::edge_set {

using NodeChain = std::vector<std::uint64_t>;
using Segments = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

/// Removes the set's node links (by descriptor, so repeated nodes go once
/// per link) and returns how many; when any went, the set is out of date.
template <typename Graph>
unsigned remove_node_edges(Graph& graph_, std::uint64_t es_vd_) {
  std::vector<typename boost::graph_traits<Graph>::edge_descriptor> doomed;
  for (auto [it, end] = out_edges(es_vd_, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::EDGE_SET_NODE) doomed.push_back(*it);
  for (const auto& e : doomed) boost::remove_edge(e, graph_);
  if (!doomed.empty()) graph_[es_vd_].template get_raw<EdgeSet>()->edge_set_uptodate(false);
  return static_cast<unsigned>(doomed.size());
}

/// Links the nodes in chain order, one new link per entry (repeats give
/// parallel links); `mark` sets the links' wrapper flag.
template <typename Graph>
void add_nodes(Graph& graph_, std::uint64_t es_vd_, NodeChain nodes, bool mark) {
  for (const auto node : nodes) {
    const auto e = orvo::graph::add_edge(graph_, es_vd_, node, edge_base::EDGE_SET_NODE, false, false);
    if (mark) graph_[e].defining = true;
  }
  NodeChain().swap(nodes);
}

/// Replaces the chain by the nodes of `labels` in list order; labels without
/// a node are named in one warning.
template <typename Graph>
void link_nodes_by_labels(Graph& graph_, std::uint64_t es_vd_, const std::vector<unsigned int>& labels) {
  std::vector<unsigned int> invalid;
  NodeChain chain = element_set::detail::vertices_of_labels<Node>(
      graph_, [](const auto& wrapper) { return wrapper.type() == entity_base::NODE; }, labels, invalid);
  remove_node_edges(graph_, es_vd_);
  add_nodes(graph_, es_vd_, std::move(chain), false);
  if (!invalid.empty())
    ORVO_LOG(warning) << "Nodes with labels: " << element_set::detail::joined_labels(invalid)
                      << " are not valid.";
}

/// Consecutive node pairs of the chain, in link order; reversed, the pairs
/// are swapped and listed from the end. No pair closes the chain.
template <typename Graph>
Segments edges(const Graph& graph_, std::uint64_t es_vd_, bool reverse) {
  NodeChain chain;
  for (auto [it, end] = out_edges(es_vd_, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::EDGE_SET_NODE) chain.push_back(target(*it, graph_));
  Segments out;
  if (chain.size() < 2) return out;
  out.reserve(chain.size() - 1);
  if (reverse)
    for (std::size_t i = chain.size() - 1; i > 0; --i) out.emplace_back(chain[i], chain[i - 1]);
  else
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) out.emplace_back(chain[i], chain[i + 1]);
  return out;
}

/// The name the ply code uses for `edges`.
template <typename Graph>
Segments segments(const Graph& graph_, std::uint64_t es_vd_, bool reverse) {
  return edges(graph_, es_vd_, reverse);
}

namespace detail {

/// One boundary walk over the mesh-edge graph of an element set.
class BoundaryWalk {
public:
  using Vector3 = orvo::linalg::Vector3;
  using Local = std::size_t;

  BoundaryWalk(const mesh_utils::MeshEdgeGraph& edges, std::vector<Vector3> positions, const Vector3& origin,
               double limit_angle)
      : edges_(edges), positions_(std::move(positions)), origin_(origin), limit_angle_(limit_angle) {}

  /// The walked chain of local vertices and the closed flag; false `found`
  /// when no edge of the graph is a boundary edge.
  bool run(std::deque<Local>& chain, bool& closed) {
    Local start = 0;
    if (!start_node(start)) return false;
    Local next = start;
    double best = -1.0;
    for (auto [it, end] = out_edges(start, edges_); it != end; ++it) {
      if (!boundary(*it)) continue;
      const Local v = target(*it, edges_);
      const double d = distance(v);
      if (best < 0.0 || d < best) {
        best = d;
        next = v;
      }
    }
    visited_.insert(key(start, next));
    chain = {start, next};
    closed = false;
    extend(chain, true, closed);
    extend(chain, false, closed);
    return true;
  }

private:
  using Key = std::pair<Local, Local>;
  static Key key(Local a, Local b) { return a < b ? Key{a, b} : Key{b, a}; }
  bool boundary(const mesh_utils::MeshEdgeGraph::edge_descriptor& e) const { return edges_[e].size() == 1; }
  double distance(Local v) const { return (positions_[v] - origin_).norm(); }

  bool start_node(Local& start) const {
    bool found = false;
    double best = 0.0;
    auto consider = [&](Local v) {
      const double d = distance(v);
      if (d < best) {
        best = d;
        start = v;
      }
    };
    for (auto [it, end] = boost::edges(edges_); it != end; ++it) {
      if (!boundary(*it)) continue;
      if (!found) {
        found = true;
        start = source(*it, edges_);
        best = distance(start);
        continue;
      }
      consider(source(*it, edges_));
      consider(target(*it, edges_));
    }
    return found;
  }

  void extend(std::deque<Local>& chain, bool front, bool& closed) {
    Local a = front ? chain.front() : chain.back();
    const double limit = -std::cos(limit_angle_ / 180.0 * std::numbers::pi);
    for (;;) {
      unsigned seen = 0;
      bool has_next = false;
      Local b = a;
      Vector3 u1 = Vector3::Zero(), u2 = Vector3::Zero();
      for (auto [it, end] = out_edges(a, edges_); it != end; ++it) {
        if (!boundary(*it)) continue;
        const Local v = target(*it, edges_);
        if (visited_.insert(key(a, v)).second) {
          has_next = true;
          b = v;
          u2 = (positions_[a] - positions_[v]).normalized();
        } else {
          ++seen;
          u1 = (positions_[a] - positions_[v]).normalized();
        }
      }
      if (seen > 2) ORVO_RUNTIME_ERROR("Inconsistent edge-walk!");
      if (seen == 2) {
        closed = true;
        return;
      }
      // A node with a single boundary edge (a mesh edge shared by three or
      // more elements beside it) ends the walk at this end.
      if (!has_next) return;
      if (limit_angle_ >= 0.0 && !(u1.dot(u2) < limit)) return;
      if (front)
        chain.push_front(b);
      else
        chain.push_back(b);
      a = b;
    }
  }

  const mesh_utils::MeshEdgeGraph& edges_;
  std::vector<Vector3> positions_;
  Vector3 origin_;
  double limit_angle_;
  boost::unordered_set<Key, boost::hash<Key>> visited_;
};

}  // namespace detail

/// The boundary chain of the element set's layered shells from the boundary
/// node nearest to `origin`, first towards its boundary neighbour nearer to
/// `origin`, extended at both ends until a turn reaches `limit_angle`
/// (degrees; negative: no limit) or the boundary closes. Returns the node
/// chain and the closed flag; an empty set gives an empty open chain.
template <typename Graph>
std::pair<NodeChain, bool> get_edge_from_element_set(const Graph& graph_, std::uint64_t set_vd_,
                                                     const orvo::linalg::Vector3& origin, double limit_angle) {
  if (graph_[set_vd_].type() != entity_base::ELEMENT_SET)
    ORVO_RUNTIME_ERROR("Vertex provided is not an element-set!");
  std::vector<std::uint64_t> elements;
  element_set::layered_elements(graph_, set_vd_, elements);
  if (elements.empty()) return {{}, false};

  mesh_utils::MeshEdgeGraph mesh_edges;
  mesh_utils::VertexMap node_map;
  mesh_utils::collect_element_edges(graph_, elements, mesh_edges, node_map);
  std::vector<orvo::linalg::Vector3> positions(num_vertices(mesh_edges));
  for (std::size_t v = 0; v < positions.size(); ++v)
    positions[v] = graph_[mesh_edges[v]].template get_raw<Node>()->coordinates();

  std::deque<std::size_t> walked;
  bool closed = false;
  detail::BoundaryWalk walk(mesh_edges, std::move(positions), origin, limit_angle);
  if (!walk.run(walked, closed))
    ORVO_RUNTIME_ERROR("Edge-set walk: element-set " + graph_[set_vd_].template get_raw<ElementSet>()->id() +
                       " has no boundary edge.");
  NodeChain chain;
  chain.reserve(walked.size());
  for (const auto v : walked) chain.push_back(mesh_edges[v]);
  return {std::move(chain), closed};
}

/// Rebuilds an out-of-date active edge set: the boundary walk of its element
/// set (type 1) or its node labels (type 2); an inactive one is only marked
/// up to date. A failing walk changes nothing and leaves the set out of date.
template <typename Graph>
void update_edge_set(Graph& graph_, std::uint64_t es_vd_) {
  if (graph_[es_vd_].type() != entity_base::EDGE_SET) ORVO_RUNTIME_ERROR("Vertex provided is not an edge-set!");
  const auto es = graph_[es_vd_].template get<EdgeSet>();
  if (es->edge_set_uptodate()) return;
  if (!es->active()) {
    es->edge_set_uptodate(true);
    return;
  }
  if (es->edge_set_type() == EdgeSet::by_reference) {
    std::uint64_t set_vd = null_vertex;
    for (auto [it, end] = out_edges(es_vd_, graph_); it != end; ++it)
      if (graph_[*it].type() == edge_base::EDGE_SET_ELEMENT_SET) {
        set_vd = target(*it, graph_);
        break;
      }
    if (set_vd == null_vertex) ORVO_RUNTIME_ERROR("No element-set linked to the edge-set!");
    auto [chain, closed] = get_edge_from_element_set(graph_, set_vd, es->origin(), es->limit_angle());
    if (chain.empty())
      ORVO_LOG(warning) << "Edge-set " << es->name()
                        << " is empty since referred element-set does not contain any elements!";
    remove_node_edges(graph_, es_vd_);
    add_nodes(graph_, es_vd_, std::move(chain), false);
    es->is_closed(closed);
  } else if (es->edge_set_type() == EdgeSet::by_nodes) {
    if (es->locked())
      es->clear_node_labels();
    else
      link_nodes_by_labels(graph_, es_vd_, es->node_labels());
  }
  es->edge_set_uptodate(true);
}

}  // namespace tamrel::csm::edge_set
