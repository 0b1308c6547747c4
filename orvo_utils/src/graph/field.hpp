#pragma once
/// The query record (one question about the model and the vectors that
/// receive its answer) and the base of the getters that answer it.

#include <boost/shared_ptr.hpp>
#include <boost/unordered_map.hpp>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/walk_ahead.hpp"
#include "orvo_utils/src/graph/property_wrapper.hpp"
#include "orvo_utils/src/graph_filter.hpp"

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

/// Visits the vertices 0 ... N-1 in order and hands the ones `filter`
/// accepts to `visit`. Reads the graph only.
template <typename Graph, typename Filter, typename Visit>
void walk_vertices(const Graph& graph, const Filter& filter, Visit&& visit) {
  const std::size_t n = num_vertices(graph);
  for (std::size_t vd = 0; vd < n; ++vd)
    if (filter(vd)) visit(vd);
}

/// `walk_vertices`, and after each vertex `counter` grows by one when `counting`
/// accepts it: a visited vertex sees how many vertices of the counted kind
/// come before it in the whole graph, whatever the walk filter selects.
template <typename Graph, typename Filter, typename Counting, typename Visit>
void walk_vertices_counting(const Graph& graph, const Filter& filter, const Counting& counting,
                            std::uint32_t& counter, Visit&& visit) {
  const std::size_t n = num_vertices(graph);
  for (std::size_t vd = 0; vd < n; ++vd) {
    if (filter(vd)) visit(vd);
    if (counting(vd)) ++counter;
  }
}

/// Hands `visit` the first `limit` neighbours of `el` that `nodes` accepts,
/// in the order of the element's edge list.
template <typename Graph, typename NodeFilter, typename Visit>
void for_each_node_of(const Graph& graph, std::size_t el, const NodeFilter& nodes, Visit&& visit,
                      std::size_t limit = static_cast<std::size_t>(-1)) {
  std::size_t n = 0;
  for (auto [it, end] = adjacent_vertices(el, graph); it != end && n < limit; ++it)
    if (nodes(*it)) {
      visit(*it);
      ++n;
    }
}

/// What every result getter needs: the graph, the selection set and the
/// caller's output vector, which the getter fills.
template <typename Graph, typename T>
class QueryGetterBase {
public:
  /// `flag` non-zero: a getter that honours it only tells whether the query
  /// applies and appends nothing.
  QueryGetterBase(Graph* graph, const std::string& selection_set, std::vector<T>& output,
                  std::int32_t flag)
      : graph_(graph),
        selection_set_(selection_set.empty() ? std::string("sel0") : selection_set),
        output_(&output),
        flag_(flag) {
    output_->clear();
  }
  /// The Field's selection set, value vector and check-only flag.
  QueryGetterBase(Graph* graph, Field<T, std::uint64_t>& field)
      : QueryGetterBase(graph, field.selection_set, field.values, field.getter_flag ? 1 : 0) {}

  const std::string& selection_set() const { return selection_set_; }
  std::int32_t flag() const { return flag_; }
  bool check_only() const { return flag_ != 0; }

protected:
  /// The choice every call operator makes: "all" (exactly) walks every
  /// vertex of kind `Kind`, any other name the members (state 1) of the set
  /// it names. `walk` receives that filter, then one plain filter of each
  /// kind in `Second` on the same graph (a counting or a node filter), and
  /// returns the call operator's result. The name is converted before any
  /// vertex is read, so a bad name fails on an empty graph too.
  template <typename Kind, typename... Second, typename Walk>
  decltype(auto) choose_walk(Walk&& walk) const {
    using ConstGraph = const std::remove_const_t<Graph>;
    using Wrapper = std::remove_cvref_t<decltype((*graph_)[0])>;
    using Wanted = std::pair<typename Wrapper::selection_set_enum, typename Wrapper::selection_enum>;
    const orvo::EntityFilter<ConstGraph, Kind> entities(graph_);
    if (selection_set_ == "all") return walk(entities, orvo::EntityFilter<ConstGraph, Second>(graph_)...);
    const Wanted wanted(selection_set_enum<Wrapper>(selection_set_), Wrapper::selected);
    return walk(orvo::AND_filter<orvo::EntityFilter<ConstGraph, Kind>,
                                 orvo::property_filter<ConstGraph, Wanted>>(
                    entities, orvo::property_filter<ConstGraph, Wanted>(graph_, wanted)),
                orvo::EntityFilter<ConstGraph, Second>(graph_)...);
  }

  Graph* graph_;
  std::string selection_set_;
  std::vector<T>* output_;
  std::int32_t flag_;
};

/// The 0-based position of each visited vertex among all vertices of kind
/// `Kind` of the graph, also when a named set is walked.
template <typename Graph, typename T, typename Kind>
class GetKindIndices : public QueryGetterBase<Graph, T> {
public:
  using QueryGetterBase<Graph, T>::QueryGetterBase;

  virtual int operator()() {
    this->template choose_walk<Kind, Kind>(
        [this](const auto& filter, const auto& counting) { impl(filter, counting); });
    return 1;
  }

  template <typename Filter, typename Counting>
  void impl(const Filter& filter, const Counting& counting) {
    walk_vertices_counting(*this->graph_, filter, counting, counter_,
                           [this](std::size_t) { this->output_->push_back(static_cast<T>(counter_)); });
  }

protected:
  std::uint32_t counter_ = 0;
};

template <typename Graph, typename T, typename ElementT>
class GetElementIndices : public GetKindIndices<Graph, T, ElementT> {
public:
  using GetKindIndices<Graph, T, ElementT>::GetKindIndices;
};

template <typename Graph, typename T, typename NodeT>
class GetNodeIndices : public GetKindIndices<Graph, T, NodeT> {
public:
  using GetKindIndices<Graph, T, NodeT>::GetKindIndices;
};

/// Consecutive numbers of the node vertices (type id 1) in vertex order, so
/// element corners can be written as node numbers instead of descriptors;
/// indexed by vertex, -1 for the other vertices. A dense vector, not a hash
/// map: every element corner is looked up once per query.
/// `visit(vd)` sees each node vertex as it is numbered, so that a caller
/// reads what it needs of the nodes in the same pass.
template <typename Graph, typename Visit>
std::vector<int> number_nodes(const Graph& graph, Visit&& visit) {
  const std::size_t n = num_vertices(graph);
  std::vector<int> numbers(n, -1);
  int next = 0;
  for (std::size_t vd = 0; vd < n; ++vd)
    if (static_cast<int>(graph[vd].type()) == 1) {
      numbers[vd] = next++;
      visit(vd);
    }
  return numbers;
}
template <typename Graph>
std::vector<int> number_nodes(const Graph& graph) {
  return number_nodes(graph, [](std::size_t) {});
}

template <typename Graph, typename T, typename NodeT, typename ElementT>
class GetElementNodeIndices : public QueryGetterBase<Graph, T> {
public:
  GetElementNodeIndices(Graph* graph, const std::string& selection_set, std::vector<T>& output)
      : QueryGetterBase<Graph, T>(graph, selection_set, output, 0),
        node_numbers_(number_nodes(*graph)) {}

  GetElementNodeIndices(Graph* graph, Field<T, std::uint64_t>& field)
      : GetElementNodeIndices(graph, field.selection_set, field.values) {}
  virtual ~GetElementNodeIndices() = default;

  /// The numbers of the element's node neighbours in edge order, whatever
  /// the element class: no count, no face layout.
  virtual int operator()() {
    this->template choose_walk<ElementT, NodeT>(
        [this](const auto& filter, const auto& nodes) { impl(filter, nodes); });
    return 1;
  }

  using NodeFilter = orvo::EntityFilter<const std::remove_const_t<Graph>, NodeT>;

  template <typename Filter>
  void impl(const Filter& filter, const NodeFilter& nodes) {
    walk_vertices_ahead<VisitReads::object_and_edges>(*this->graph_, filter,
                                                      [&](std::size_t el) { append_element(el, nodes); });
  }

  const std::vector<int>& node_numbers() const { return node_numbers_; }

protected:
  /// For a getter that brings node numbers of its own: none are made here.
  struct numbers_elsewhere {};
  GetElementNodeIndices(Graph* graph, const std::string& selection_set, std::vector<T>& output, numbers_elsewhere)
      : QueryGetterBase<Graph, T>(graph, selection_set, output, 0) {}

  /// What one element writes; a getter that knows element classes with
  /// their own layout overrides it.
  virtual void append_element(std::size_t el, const NodeFilter& nodes) { append_numbers(el, nodes); }

  /// The numbers of the first `limit` node neighbours of `el`.
  void append_numbers(std::size_t el, const NodeFilter& nodes,
                      std::size_t limit = static_cast<std::size_t>(-1)) {
    for_each_node_of(
        *this->graph_, el, nodes,
        [this](std::size_t node) { this->output_->push_back(static_cast<T>(node_numbers_[node])); },
        limit);
  }

  std::vector<int> node_numbers_;
};

}  // namespace detail
}  // namespace orvo::graph
