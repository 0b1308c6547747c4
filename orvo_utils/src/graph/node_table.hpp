#pragma once
/// The node vertices of a graph numbered consecutively in vertex order, and
/// their coordinates by number, read once at the start of one query. A walk
/// over elements then finds each corner in two dense arrays instead of the
/// node's own heap block, and a node that four elements share is read from
/// the graph once. Built by the call that uses it and dropped with it, so it
/// never outlives a change of the graph.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "orvo_utils/src/graph/field.hpp"
#include "orvo_utils/src/graph/prefetch.hpp"

namespace orvo::graph {

/// `NodeT` is the entity class of the node vertices (type id 1).
template <typename NodeT>
class NodeTable {
public:
  template <typename Graph>
  explicit NodeTable(const Graph& graph)
      : numbers_(detail::number_nodes(graph, [&](std::size_t vd) {
          const std::size_t n = num_vertices(graph), ahead = vd + prefetch_distance;
          if (ahead < n && static_cast<int>(graph[ahead].type()) == 1) prefetch_object(graph, ahead, n);
          const auto& wrapper = graph[vd];
          if (!wrapper.has_object()) {
            // Left to the caller's own path, which raises for the node an
            // element reads, and only then.
            complete_ = false;
            coordinates_.emplace_back(orvo::linalg::Vector3::Zero());
            return;
          }
          coordinates_.push_back(wrapper.template get_raw<NodeT>()->coordinates());
        })) {}

  /// False when a node vertex holds no entity: its coordinates here are
  /// not its own, and a caller takes the graph's path.
  bool complete() const { return complete_; }

  /// The node's number, -1 for a vertex that is no node.
  int number(std::size_t vd) const { return numbers_[vd]; }
  /// By vertex, as `detail::number_nodes` gives them.
  const std::vector<int>& numbers() const { return numbers_; }

  /// The coordinates of vertex `vd`; none when it is no node.
  const orvo::linalg::Vector3* coordinates(std::size_t vd) const {
    const int number = numbers_[vd];
    return number < 0 ? nullptr : &coordinates_[static_cast<std::size_t>(number)];
  }

private:
  // Declared before the numbers, whose initialiser fills them.
  std::vector<orvo::linalg::Vector3> coordinates_;
  bool complete_ = true;
  std::vector<int> numbers_;
};

}  // namespace orvo::graph
