#pragma once
/// Neighbours of an element across its edges and through shared nodes, and
/// the orientation agreement of two neighbouring shells.

#include <algorithm>
#include <boost/unordered_set.hpp>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/element_nodes.hpp"

namespace tamrel::csm::element {

namespace detail {

/// Vertices of a type in `types` adjacent to a node of `nodes`, `el` left
/// out; hash-set order, so callers must not rely on it.
template <typename Graph>
boost::unordered_set<std::uint64_t> node_sharing_candidates(
    const Graph& graph, std::uint64_t el, const std::vector<std::uint64_t>& nodes,
    const boost::unordered_set<entity_base::id_type>& types) {
  boost::unordered_set<std::uint64_t> candidates;
  for (const auto node : nodes)
    for (auto [it, end] = adjacent_vertices(node, graph); it != end; ++it)
      if (*it != el && types.count(graph[*it].type()) != 0) candidates.insert(*it);
  return candidates;
}

template <typename Graph>
std::vector<std::uint64_t> sorted_nodes(const Graph& graph, std::uint64_t vd) {
  std::vector<std::uint64_t> nodes;
  adjacent_nodes(graph, vd, nodes);
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

inline std::vector<std::uint64_t> intersection(const std::vector<std::uint64_t>& a,
                                               const std::vector<std::uint64_t>& b) {
  std::vector<std::uint64_t> out;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

inline bool holds(const std::vector<std::uint64_t>& sorted, std::uint64_t vd) {
  return std::binary_search(sorted.begin(), sorted.end(), vd);
}

/// The size of the intersection of two ascending lists, as
/// `std::set_intersection` would give it, without building it.
inline std::size_t common_count(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) {
  std::size_t n = 0;
  auto i = a.begin();
  auto j = b.begin();
  while (i != a.end() && j != b.end()) {
    if (*i < *j) {
      ++i;
    } else if (*j < *i) {
      ++j;
    } else {
      ++n;
      ++i;
      ++j;
    }
  }
  return n;
}

/// `node_neighbors` with the type set lent, not copied: the form for walks
/// that ask for every element of a mesh. Finds the same neighbours in the
/// same order; its node lists are reused from call to call on each thread.
template <typename Graph>
std::vector<std::uint64_t>& append_node_neighbors(const Graph& graph, std::uint64_t el,
                                                  std::vector<std::uint64_t>& out,
                                                  const boost::unordered_set<entity_base::id_type>& types) {
  thread_local std::vector<std::uint64_t> nodes, sorted, other;
  nodes.clear();
  adjacent_nodes(graph, el, nodes);
  sorted.assign(nodes.begin(), nodes.end());
  std::sort(sorted.begin(), sorted.end());
  for (const auto g : node_sharing_candidates(graph, el, nodes, types)) {
    other.clear();
    adjacent_nodes(graph, g, other);
    std::sort(other.begin(), other.end());
    if (common_count(sorted, other) >= 2) out.push_back(g);
  }
  return out;
}

/// `nodes_geometrical_order` into `out`, with `scratch` for the stored
/// order of an element with mid-side nodes; both keep their storage.
template <typename Graph>
void nodes_geometrical_order(const Graph& graph, std::uint64_t el, std::vector<std::uint64_t>& out,
                             std::vector<std::uint64_t>& scratch) {
  ORVO_ASSERT_TEXT(graph[el].template is<LayeredShell>(), "graph_[el_vd_].template is<LayeredShell>()",
                   "nodes_geometrical_order: This function is implemented only for layered shell "
                   "elements.");
  if (!graph[el].template get_raw<Element>()->has_midside_nodes()) {
    all_nodes(graph, el, out);
    return;
  }
  all_nodes(graph, el, scratch);
  const std::size_t h = scratch.size() / 2;
  out.resize(scratch.size());
  for (std::size_t k = 0; k < h; ++k) {
    out[2 * k] = scratch[k];
    out[2 * k + 1] = scratch[h + k];
  }
}

}  // namespace detail

/// One slot per element edge (3 for triangles, 4 for quadrilaterals: slot i
/// is the edge from node i to node i+1); an empty slot is (false, 0). A
/// linear element's slot shared by several candidates takes the one whose
/// normal is most nearly parallel to the element's (first met on a tie);
/// a quadratic element's slot keeps the first candidate met. Candidates are
/// met in hash-set order. Normals are compared only between layered elements.
template <typename Graph>
std::vector<std::pair<bool, std::uint64_t>> edge_neighbors(
    const Graph& graph, const std::uint64_t& el, boost::unordered_set<entity_base::id_type> types) {
  std::vector<std::uint64_t> nodes;
  adjacent_nodes(graph, el, nodes);
  const std::size_t n = nodes.size();
  std::vector<std::uint64_t> sorted = nodes;
  std::sort(sorted.begin(), sorted.end());

  const std::size_t slots = n % 3 == 0 ? 3 : (n % 4 == 0 ? 4 : 0);
  std::vector<std::pair<bool, std::uint64_t>> out(slots, {false, 0});
  if (slots == 0) return out;

  const bool layered = graph[el].template is<LayeredElement>();
  orvo::linalg::Vector3 own_normal = orvo::linalg::Vector3::Zero();
  if (layered && n <= 4) own_normal = normal(graph, el);
  auto alignment = [&](std::uint64_t other) {
    return std::abs(normal(graph, other).dot(own_normal));
  };

  for (const auto g : detail::node_sharing_candidates(graph, el, nodes, types)) {
    const auto shared = detail::intersection(sorted, detail::sorted_nodes(graph, g));
    if (shared.size() == 2 && n <= 4) {
      for (std::size_t i = 0; i < slots; ++i) {
        if (!detail::holds(shared, nodes[i]) || !detail::holds(shared, nodes[(i + 1) % n])) continue;
        if (!out[i].first) {
          out[i] = {true, g};
        } else if (layered && graph[g].template is<LayeredElement>() &&
                   graph[out[i].second].template is<LayeredElement>() &&
                   alignment(g) > alignment(out[i].second)) {
          out[i].second = g;
        }
      }
    } else if (shared.size() == 3 && n >= 6) {
      for (std::size_t i = 0; i < slots; ++i)
        if (!out[i].first && detail::holds(shared, nodes[i]) &&
            detail::holds(shared, nodes[(i + 1) % (n / 2)]))
          out[i] = {true, g};
    }
  }
  return out;
}

/// Elements of a type in `types` that share at least two nodes with `el`,
/// appended in hash-set order.
template <typename Graph>
std::vector<std::uint64_t>& node_neighbors(const Graph& graph, const std::uint64_t& el,
                                           std::vector<std::uint64_t>& out,
                                           boost::unordered_set<entity_base::id_type> types) {
  return detail::append_node_neighbors(graph, el, out, types);
}

/// The same, inserted into an ordered set.
template <typename Graph>
std::set<std::uint64_t>& node_neighbors(const Graph& graph, const std::uint64_t& el,
                                        std::set<std::uint64_t>& out,
                                        boost::unordered_set<entity_base::id_type> types) {
  std::vector<std::uint64_t> found;
  node_neighbors(graph, el, found, std::move(types));
  out.insert(found.begin(), found.end());
  return out;
}

namespace detail {

/// The scan behind `is_neighbor_equal_oriented` over two node cycles, `s`
/// the step along `p`: at the first common node whose next and previous
/// nodes tell, 1 when the cycles run through the common edge in opposite
/// directions and 0 when in the same; -1 when no common node tells.
/// `matches` grows by the common nodes met. Nodes are compared for
/// equality only: any numbering of them that keeps distinct nodes distinct
/// (vertices, or a table's own indices) scans alike.
template <typename Id>
int edge_direction_scan(const Id* p, std::size_t np, const Id* q, std::size_t nq, std::size_t s,
                        std::size_t& matches) {
  for (std::size_t j = 0; j < np; ++j)
    for (std::size_t k = 0; k < nq; ++k) {
      if (p[j] != q[k]) continue;
      ++matches;
      const Id p_next = p[(j + s) % np];
      const Id p_prev = p[(j + np - s % np) % np];
      const Id q_next = q[(k + 1) % nq];
      const Id q_prev = q[(k + nq - 1) % nq];
      if (p_next == q_next) return 0;
      if (p_next == q_prev) return 1;
      if (q_next == p_prev) return 1;
    }
  return -1;
}

/// `edge_direction_scan` of two cycles of known lengths with step 1: the
/// same scan, the wrap-arounds without a division.
template <std::size_t np, std::size_t nq, typename Id>
int edge_direction_scan_of(const Id* p, const Id* q, std::size_t& matches) {
  for (std::size_t j = 0; j < np; ++j)
    for (std::size_t k = 0; k < nq; ++k) {
      if (p[j] != q[k]) continue;
      ++matches;
      const Id p_next = p[(j + 1) % np];
      const Id p_prev = p[(j + np - 1) % np];
      const Id q_next = q[(k + 1) % nq];
      const Id q_prev = q[(k + nq - 1) % nq];
      if (p_next == q_next) return 0;
      if (p_next == q_prev) return 1;
      if (q_next == p_prev) return 1;
    }
  return -1;
}

/// Whether a quadratic shell meets a linear one: the quadratic one's cycle
/// is scanned first, stepping over its mid-side nodes.
inline bool mixed_orders(std::size_t na, std::size_t nb) { return (na > 5 && nb < 5) || (na < 5 && nb > 5); }

/// The first scan of `is_neighbor_equal_oriented` on the boundary cycles
/// (`nodes_geometrical_order`) of shells a and b, numbered as for
/// `edge_direction_scan`.
template <typename Id>
int boundary_direction(const Id* a, std::size_t na, const Id* b, std::size_t nb, std::size_t& matches) {
  // Linear triangles and quadrilaterals, nearly every pair of a mesh.
  if (na == 4 && nb == 4) return edge_direction_scan_of<4, 4>(a, b, matches);
  if (na == 3 && nb == 3) return edge_direction_scan_of<3, 3>(a, b, matches);
  if (na == 4 && nb == 3) return edge_direction_scan_of<4, 3>(a, b, matches);
  if (na == 3 && nb == 4) return edge_direction_scan_of<3, 4>(a, b, matches);
  const bool mixed = mixed_orders(na, nb);
  if (mixed && na < nb) return edge_direction_scan(b, nb, a, na, 2, matches);
  return edge_direction_scan(a, na, b, nb, mixed ? 2 : 1, matches);
}

/// `edge_direction_scan` with step 1 of two cycles of distinct nodes, at
/// least three each, that share exactly two nodes, told by where those sit:
/// x at `xp` in p and `xq` in q, y at `yp` and `yq`, x met first along p
/// (`xp < yp`). A common node's next or previous node equals the other
/// cycle's only when it is the other common node, so the positions alone
/// decide each comparison of the scan, in the scan's order.
inline int two_common_direction(std::size_t xp, std::size_t yp, std::size_t np, std::size_t xq, std::size_t yq,
                                std::size_t nq) {
  const bool p_next_y = (xp + 1) % np == yp, p_prev_y = (xp + np - 1) % np == yp;
  const bool q_next_y = (xq + 1) % nq == yq, q_prev_y = (xq + nq - 1) % nq == yq;
  // At x, then at y, whose neighbour on each cycle can only be x.
  if (p_next_y && q_next_y) return 0;
  if (p_next_y && q_prev_y) return 1;
  if (q_next_y && p_prev_y) return 1;
  const bool p_next_x = (yp + 1) % np == xp, p_prev_x = (yp + np - 1) % np == xp;
  const bool q_next_x = (yq + 1) % nq == xq, q_prev_x = (yq + nq - 1) % nq == xq;
  if (p_next_x && q_next_x) return 0;
  if (p_next_x && q_prev_x) return 1;
  if (q_next_x && p_prev_x) return 1;
  return -1;
}

}  // namespace detail

/// True when shells a and b run through their common edge in opposite
/// directions, that is, their normals agree.
template <typename Graph>
bool is_neighbor_equal_oriented(const Graph& graph, std::uint64_t a, std::uint64_t b) {
  // Asked once per pair of neighbours of a whole mesh: the lists keep their
  // storage from call to call on each thread.
  thread_local std::vector<std::uint64_t> first, second, scratch;
  detail::nodes_geometrical_order(graph, a, first, scratch);
  detail::nodes_geometrical_order(graph, b, second, scratch);
  const bool mixed = detail::mixed_orders(first.size(), second.size());
  const bool swapped = mixed && first.size() < second.size();
  // A quadratic shell beside a linear one steps over its mid-side nodes.
  const std::size_t s = mixed ? 2 : 1;

  std::size_t matches = 0;
  int decision = detail::boundary_direction(first.data(), first.size(), second.data(), second.size(), matches);
  if (decision < 0 && matches == 2) {
    all_nodes(graph, swapped ? b : a, first);
    all_nodes(graph, swapped ? a : b, second);
    decision = detail::edge_direction_scan(first.data(), first.size(), second.data(), second.size(), s, matches);
  }
  if (decision >= 0) return decision == 1;
  if (matches == 0) ORVO_RUNTIME_ERROR("Elements have no common nodes!");
  if (matches == 1) ORVO_RUNTIME_ERROR("Elements have one common node but no common edge!");
  ORVO_RUNTIME_ERROR("Elements have several common nodes but no common edge. Check mesh!");
}

}  // namespace tamrel::csm::element
