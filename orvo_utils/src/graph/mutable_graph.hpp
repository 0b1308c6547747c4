#pragma once
/// Structural changes to the model graph: adding entities into stable vertex
/// slots, adding typed edges with optional reuse, removing the edges of one
/// type at a vertex. Vertices are never erased: a removed entity leaves an
/// empty slot that `add_vertex` refills, so descriptors held anywhere stay valid.

#include <algorithm>
#include <iterator>
#include <boost/graph/adjacency_list.hpp>
#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "orvo/fresh_memory.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/graph_property_traits.hpp"

namespace orvo::graph {

/// Room for `count` vertices in all, so that adding up to that many moves
/// no vertex: growth by doubling copies every vertex's edge list and wrapper
/// once more each time. Graphs whose storage offers no such room are left
/// as they are.
template <typename Graph>
void reserve_vertices(Graph& graph, std::size_t count) {
  if constexpr (requires { graph.m_vertices.reserve(count); }) graph.m_vertices.reserve(count);
}

/// Room for `count` edges in all in the edge list of vertex `vd`, for the
/// same reason; a no-op where the storage offers no such room.
template <typename Graph>
void reserve_out_edges(Graph& graph, typename boost::graph_traits<Graph>::vertex_descriptor vd,
                       std::size_t count) {
  if constexpr (requires { graph.m_vertices[vd].m_out_edges.reserve(count); })
    graph.m_vertices[vd].m_out_edges.reserve(count);
}

/// `reserve_out_edges`, the room up to `count` edges then mapped ahead of
/// its first write (`orvo::map_for_writing`): for a vertex whose edges are
/// about to be added by the hundred thousand, whose list is megabytes of
/// fresh memory that would otherwise be mapped a page per write.
template <typename Graph>
void reserve_out_edges_mapped(Graph& graph, typename boost::graph_traits<Graph>::vertex_descriptor vd,
                              std::size_t count) {
  if constexpr (requires { graph.m_vertices[vd].m_out_edges.reserve(count); }) {
    auto& list = graph.m_vertices[vd].m_out_edges;
    list.reserve(count);
    // Below a few pages the request costs more than the traps it spares,
    // and a ply adding its edges one at a time asks for one edge each time.
    constexpr std::size_t least_mapped = std::size_t{64} << 10;
    const std::size_t room = count > list.size() ? (count - list.size()) * sizeof(*list.data()) : 0;
    if (room >= least_mapped) orvo::map_for_writing(list.data() + list.size(), room);
  }
}

/// Adds `entity` in the smallest free vertex slot, or appends a vertex when
/// none is free; the wrapper gets T's type id and `defining`. The caller
/// keeps its share of the entity. An empty pointer raises the assertion
/// error before any slot is taken.
template <typename T, typename Graph>
typename boost::graph_traits<Graph>::vertex_descriptor add_vertex(
    Graph& graph, const boost::shared_ptr<T>& entity, bool defining) {
  return add_vertex(graph, boost::shared_ptr<T>(entity), defining);
}

/// The same, taking over the caller's share: a mesh's entities are made and
/// added by the hundred thousand, and each share copied and dropped on the
/// way is an atomic count changed twice.
template <typename T, typename Graph>
typename boost::graph_traits<Graph>::vertex_descriptor add_vertex(
    Graph& graph, boost::shared_ptr<T>&& entity, bool defining) {
  ORVO_ASSERT_TEXT(entity.get() != nullptr, "sp_ != 0",
                   "Can not initialize VertexPropertyWrapper from empty shared_ptr.");
  auto& slots = graph_property_traits<Graph>::get(graph).free_vertex_slots;
  if (!slots.empty()) {
    const auto slot = *slots.begin();
    slots.erase(slots.begin());
    graph[slot].reset(std::move(entity), defining);
    return slot;
  }
  // An empty vertex made in place and then filled ends as a vertex made
  // from a filled wrapper would, without copying the wrapper twice.
  const auto vd = boost::add_vertex(graph);
  graph[vd].reset(std::move(entity), defining);
  return vd;
}

namespace detail {

/// BGL grows the vertex list to cover an out-of-range end, and the null
/// vertex would wrap that growth around to nothing: both ends are checked
/// before the graph is touched.
template <typename Graph>
void check_edge_ends(const Graph& graph, typename boost::graph_traits<Graph>::vertex_descriptor u,
                     typename boost::graph_traits<Graph>::vertex_descriptor v) {
  const auto n = num_vertices(graph);
  ORVO_ASSERT_TEXT(u < n && v < n, "u < num_vertices(graph) && v < num_vertices(graph)",
                   "add_edge: vertex " + std::to_string(u) + " or " + std::to_string(v) +
                       " beyond the " + std::to_string(n) + " vertices of the graph.");
}

/// The reuse/unique walk over the edges of `u`: returns (edge to reuse,
/// found). With `unique` and no edge to reuse, removes every edge of the type at `u`.
template <typename Graph, typename IdType>
std::pair<typename boost::graph_traits<Graph>::edge_descriptor, bool> find_reusable_edge(
    Graph& graph, typename boost::graph_traits<Graph>::vertex_descriptor u,
    typename boost::graph_traits<Graph>::vertex_descriptor v, IdType type, bool unique);

}  // namespace detail

/// Removes every edge of type `type` at `u` (both adjacency lists and the
/// edge list), releasing their objects in `u`'s adjacency order. Every list
/// keeps the order of the entries that stay, as removing the edges one by
/// one leaves it.
template <typename Graph, typename IdType>
void remove_out_edges_of_type(Graph& graph,
                              typename boost::graph_traits<Graph>::vertex_descriptor u,
                              IdType type) {
  using VD = typename boost::graph_traits<Graph>::vertex_descriptor;
  using ED = typename boost::graph_traits<Graph>::edge_descriptor;
  if constexpr (requires {
                  graph.out_edge_list(u).begin()->get_iter();
                  graph.m_edges.erase(graph.out_edge_list(u).begin()->get_iter());
                }) {
    // Removing by descriptor scans and shifts both lists per edge: a set
    // dropping many edges of one type paid the square of its degree. Here
    // each list touched is compacted once.
    using EdgeIter = decltype(graph.out_edge_list(u).begin()->get_iter());
    const auto of_type = [&graph, type](VD from, const auto& entry) {
      return graph[ED(from, entry.get_target(), &entry.get_property())].type() == type;
    };
    std::vector<EdgeIter> gone;
    std::vector<VD> ends;
    auto& entries = graph.out_edge_list(u);
    const auto kept_end = std::remove_if(entries.begin(), entries.end(), [&](const auto& entry) {
      if (!of_type(u, entry)) return false;
      const VD t = entry.get_target();
      if (t != u) {
        ends.push_back(t);
      } else {
        // A loop appears twice in its vertex's list; it goes only once.
        for (const auto& g : gone)
          if (g == entry.get_iter()) return true;
      }
      gone.push_back(entry.get_iter());
      return true;
    });
    entries.erase(kept_end, entries.end());
    std::sort(ends.begin(), ends.end());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    // In a neighbour's list the entries back to `u` of the type are exactly
    // the edges removed at `u`.
    for (const VD t : ends) {
      auto& theirs = graph.out_edge_list(t);
      theirs.erase(std::remove_if(theirs.begin(), theirs.end(),
                                  [&](const auto& entry) { return entry.get_target() == u && of_type(t, entry); }),
                   theirs.end());
    }
    for (const auto& edge_it : gone) graph.m_edges.erase(edge_it);
  } else {
    std::vector<ED> doomed;
    // A loop appears twice in its vertex's list; it may be removed only once.
    std::unordered_set<const void*> seen;
    for (auto [it, end] = out_edges(u, graph); it != end; ++it)
      if (graph[*it].type() == type && seen.insert(&graph[*it]).second) doomed.push_back(*it);
    for (const auto& e : doomed) boost::remove_edge(e, graph);
  }
}

template <typename Graph, typename IdType>
std::pair<typename boost::graph_traits<Graph>::edge_descriptor, bool> detail::find_reusable_edge(
    Graph& graph, typename boost::graph_traits<Graph>::vertex_descriptor u,
    typename boost::graph_traits<Graph>::vertex_descriptor v, IdType type, bool unique) {
  typename boost::graph_traits<Graph>::edge_descriptor to_v{};
  bool found = false;
  unsigned count = 0;
  for (auto [it, end] = out_edges(u, graph); it != end; ++it) {
    if (graph[*it].type() != type) continue;
    ++count;
    if (target(*it, graph) == v) {
      to_v = *it;
      found = true;
    }
  }
  if (found && (!unique || count == 1)) return {to_v, true};
  if (unique && count != 0) remove_out_edges_of_type(graph, u, type);
  return {to_v, false};
}

/// Adds a relation edge of `type` without an object (`defining` false).
/// With `reuse` an existing edge of the type from `u` to `v` (the last one)
/// is taken instead and reset to a plain relation; with `unique` at most one
/// edge of the type stays at `u` (see the model graph's documentation of
/// reuse and unique). Ends beyond the graph raise the assertion error and
/// change nothing.
template <typename Graph>
typename boost::graph_traits<Graph>::edge_descriptor add_edge(
    Graph& graph, typename boost::graph_traits<Graph>::vertex_descriptor u,
    typename boost::graph_traits<Graph>::vertex_descriptor v,
    typename boost::edge_bundle_type<Graph>::type::id_type type, bool reuse, bool unique) {
  using Wrapper = typename boost::edge_bundle_type<Graph>::type;
  detail::check_edge_ends(graph, u, v);
  if (reuse || unique) {
    const auto [e, found] = detail::find_reusable_edge(graph, u, v, type, unique);
    if (found) {
      graph[e].reset_type(type, false);
      return e;
    }
  }
  Wrapper wrapper;
  wrapper.reset_type(type, false);
  const auto [e, success] = boost::add_edge(u, v, wrapper, graph);
  ORVO_ASSERT(success, "Failed to create edge in graph.");
  return e;
}

/// The same with an edge object of class T shared with the caller, so that
/// edges created by the hundred thousand can hold objects made with their
/// count in one allocation (`boost::make_shared`). A null object raises the
/// assertion error and changes nothing.
template <typename T, typename Graph>
typename boost::graph_traits<Graph>::edge_descriptor add_edge(
    Graph& graph, typename boost::graph_traits<Graph>::vertex_descriptor u,
    typename boost::graph_traits<Graph>::vertex_descriptor v, const boost::shared_ptr<T>& object, bool reuse,
    bool unique) {
  using Wrapper = typename boost::edge_bundle_type<Graph>::type;
  ORVO_ASSERT_TEXT(object.get() != nullptr, "ptr_!=0",
                   "Can not initialize VertexPropertyWrapper from null pointer.");
  detail::check_edge_ends(graph, u, v);
  if (reuse || unique) {
    const auto [e, found] = detail::find_reusable_edge(graph, u, v, T::type(), unique);
    if (found) {
      graph[e].reset(object, false);
      return e;
    }
  }
  const auto [e, success] = boost::add_edge(u, v, Wrapper(object, false), graph);
  ORVO_ASSERT(success, "Failed to create edge in graph.");
  return e;
}

/// The same with an edge object of class T; the graph takes ownership of
/// `object` (also when the call raises). A null object raises the
/// assertion error and changes nothing.
template <typename T, typename Graph>
typename boost::graph_traits<Graph>::edge_descriptor add_edge(
    Graph& graph, typename boost::graph_traits<Graph>::vertex_descriptor u,
    typename boost::graph_traits<Graph>::vertex_descriptor v, T* object, bool reuse, bool unique) {
  ORVO_ASSERT_TEXT(object != nullptr, "ptr_!=0",
                   "Can not initialize VertexPropertyWrapper from null pointer.");
  const boost::shared_ptr<T> owned(object);
  return add_edge(graph, u, v, owned, reuse, unique);
}

/// Adds the edge `u`-`v` with the steps `boost::add_edge` takes for a list
/// of edges and vectors of out-edges, its wrapper set in place by
/// `set_wrapper(wrapper)` rather than made, copied in and dropped (each of
/// which counts a change of structure); other graph types take
/// `boost::add_edge`. Checks neither end: callers check them first.
/// `set_wrapper` must not raise, or the edge is left half made.
template <typename Graph, typename SetWrapper>
void place_edge(Graph& graph, typename boost::graph_traits<Graph>::vertex_descriptor u,
                typename boost::graph_traits<Graph>::vertex_descriptor v, SetWrapper&& set_wrapper) {
  if constexpr (requires {
                  graph.m_edges.emplace_back().m_source;
                  graph.out_edge_list(u).emplace_back(v, graph.m_edges.begin());
                }) {
    auto& edge = graph.m_edges.emplace_back();
    edge.m_source = u;
    edge.m_target = v;
    set_wrapper(edge.get_property());
    const auto at = std::prev(graph.m_edges.end());
    graph.out_edge_list(u).emplace_back(v, at);
    graph.out_edge_list(v).emplace_back(u, at);
  } else {
    typename boost::edge_bundle_type<Graph>::type wrapper;
    set_wrapper(wrapper);
    boost::add_edge(u, v, std::move(wrapper), graph);
  }
}

/// Adds the edge `u`-`v` holding `wrapper`, moved into the edge, not
/// copied, so its object's count is not touched; the edge lists end as
/// `boost::add_edge` leaves them. For a loop that adds one vertex's edges one
/// at a time (and reserves its room itself). Checks both ends as `add_edge`
/// does, before anything changes.
template <typename Graph>
void add_edge_holding(Graph& graph, typename boost::graph_traits<Graph>::vertex_descriptor u,
                      typename boost::graph_traits<Graph>::vertex_descriptor v,
                      typename boost::edge_bundle_type<Graph>::type&& wrapper) {
  detail::check_edge_ends(graph, u, v);
  place_edge(graph, u, v, [&](auto& in_edge) { in_edge = std::move(wrapper); });
}

/// Adds an edge from `u` to each of `targets` in order, the i-th holding the
/// wrapper `wrapper_of(i)` returns: the edge list and every vertex's edge
/// list end as adding the edges one by one with `boost::add_edge` leaves
/// them. For the many edges of one vertex (a ply's or a set's elements):
/// `u`'s edge list is reserved once, and each wrapper is moved into its
/// edge, not copied, so its object's count is not touched. Each end is
/// checked as `add_edge` checks it, just before its edge is added: an end
/// beyond the graph raises the assertion error with the edges before it in
/// place.
template <typename Graph, typename WrapperOf>
void add_edges(Graph& graph, typename boost::graph_traits<Graph>::vertex_descriptor u,
               const std::vector<typename boost::graph_traits<Graph>::vertex_descriptor>& targets,
               WrapperOf&& wrapper_of) {
  if (targets.empty()) return;
  detail::check_edge_ends(graph, u, targets.front());
  // Only a long run of edges is worth a request to map its room.
  constexpr std::size_t mapped_least = 4096;
  if (targets.size() >= mapped_least)
    reserve_out_edges_mapped(graph, u, out_degree(u, graph) + targets.size());
  else
    reserve_out_edges(graph, u, out_degree(u, graph) + targets.size());
  const auto n = num_vertices(graph);
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const auto v = targets[i];
    if (v >= n) detail::check_edge_ends(graph, u, v);
    // Made before its edge: a wrapper that raises leaves no edge half made.
    auto wrapper = wrapper_of(i);
    place_edge(graph, u, v, [&](auto& in_edge) { in_edge = std::move(wrapper); });
  }
}

}  // namespace orvo::graph
