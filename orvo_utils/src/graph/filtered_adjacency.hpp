#pragma once
/// Adjacency ranges that skip the neighbours a predicate rejects.

#include <boost/graph/graph_traits.hpp>
#include <boost/iterator/filter_iterator.hpp>
#include <utility>

namespace orvo::graph {

template <typename Graph, typename Predicate>
using filtered_adjacency_iterator =
    boost::filter_iterator<Predicate, typename boost::graph_traits<Graph>::adjacency_iterator>;

/// The neighbours of `vd` that `predicate` accepts, in adjacency order. The
/// predicate runs lazily while the range is advanced.
template <typename Graph, typename Predicate>
std::pair<filtered_adjacency_iterator<Graph, Predicate>,
          filtered_adjacency_iterator<Graph, Predicate>>
filtered_adjacent_vertices(const Graph& graph,
                           typename boost::graph_traits<Graph>::vertex_descriptor vd,
                           const Predicate& predicate) {
  const auto [first, last] = adjacent_vertices(vd, graph);
  return {boost::make_filter_iterator(predicate, first, last),
          boost::make_filter_iterator(predicate, last, last)};
}

}  // namespace orvo::graph
