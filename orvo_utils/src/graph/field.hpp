#pragma once
/// The query record (one question about the model and the vectors that
/// receive its answer) and the base of the getters that answer it.

#include <boost/shared_ptr.hpp>
#include <boost/unordered_map.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "orvo_utils/src/assertion.hpp"

namespace orvo::graph {

template <typename V, typename I>
class Field {
public:
  Field(const std::string& quantity, const std::string& position, const std::string& selection_set,
        const std::string& component, const std::string& spot)
      : quantity(quantity),
        position(position),
        selection_set(selection_set),
        component(component),
        spot(spot) {}

  /// The entity the question is restricted to; asserts that one was set.
  I entity() const {
    ORVO_ASSERT(has_entity__ == true, "Index of entity associated to queried field not set.");
    return entity_index;
  }
  void entity(I index) {
    entity_index = index;
    has_entity__ = true;
  }

  std::string quantity;       ///< "coordinates", "strain", "stress", ...
  std::string position;       ///< "nodal", "centroid", "element_nodal", ...
  std::string selection_set;  ///< "all" or sel0 ... sel28
  std::string component;      ///< "usum", "von_mises", "irf", "all", ...
  std::string spot;           ///< "bot", "mid" or "top"
  int option = 0;
  std::vector<V> values;
  std::vector<I> indices;
  bool getter_flag = false;
  boost::shared_ptr<void> payload;
  I entity_index = 0;
  bool has_entity__ = false;
  std::int64_t extra_integer = 0;
  double extra_values[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  bool extra_flag = false;
};

namespace detail {

/// What every result getter needs: the graph, the selection set and the
/// caller's output vector, which the getter fills.
template <typename Graph, typename T>
class QueryGetterBase {
public:
  QueryGetterBase(Graph* graph, const std::string& selection_set, std::vector<T>& output,
                  std::int32_t flag)
      : graph_(graph),
        selection_set_(selection_set.empty() ? std::string("sel0") : selection_set),
        output_(&output),
        flag_(flag) {
    output_->clear();
  }

  const std::string& selection_set() const { return selection_set_; }
  std::int32_t flag() const { return flag_; }

protected:
  Graph* graph_;
  std::string selection_set_;
  std::vector<T>* output_;
  std::int32_t flag_;
};

/// Consecutive numbers of the node vertices (type id 1) in vertex order, so
/// element corners can be written as node numbers instead of descriptors.
template <typename Graph>
boost::unordered_map<std::uint64_t, int> number_nodes(const Graph& graph) {
  boost::unordered_map<std::uint64_t, int> numbers;
  int next = 0;
  const std::size_t n = num_vertices(graph);
  for (std::size_t vd = 0; vd < n; ++vd)
    if (static_cast<int>(graph[vd].type()) == 1) numbers[vd] = next++;
  return numbers;
}

template <typename Graph, typename T, typename NodeT, typename ElementT>
class GetElementNodeIndices : public QueryGetterBase<Graph, T> {
public:
  GetElementNodeIndices(Graph* graph, const std::string& selection_set, std::vector<T>& output)
      : QueryGetterBase<Graph, T>(graph, selection_set, output, 0),
        node_numbers_(number_nodes(*graph)) {}

  const boost::unordered_map<std::uint64_t, int>& node_numbers() const { return node_numbers_; }

protected:
  boost::unordered_map<std::uint64_t, int> node_numbers_;
};

}  // namespace detail
}  // namespace orvo::graph
