#pragma once
/// Getters of the mesh arrays a view draws from: node coordinates and
/// labels, element labels, cell codes and centres. They read the entities
/// only, never the query's entity, and always answer.

#include <cstdint>
#include <string>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "orvo_utils/src/graph/field.hpp"

namespace orvo::graph::detail {

/// Base of the getters that append a fixed set of values per visited vertex
/// of kind `Kind`; `Derived::append(v)` writes them.
template <typename Derived, typename Graph, typename T, typename Kind>
class PerVertexGetter : public QueryGetterBase<Graph, T> {
public:
  PerVertexGetter(Graph* graph, const std::string& selection_set, std::vector<T>& output)
      : QueryGetterBase<Graph, T>(graph, selection_set, output, 0) {}
  PerVertexGetter(Graph* graph, Field<T, std::uint64_t>& field)
      : PerVertexGetter(graph, field.selection_set, field.values) {}
  virtual ~PerVertexGetter() = default;

  virtual int operator()() {
    this->template choose_walk<Kind>([this](const auto& filter) { impl(filter); });
    return 1;
  }

  template <typename Filter>
  void impl(const Filter& filter) {
    walk_vertices_ahead<VisitReads::object>(*this->graph_, filter,
                                            [this](std::size_t v) { static_cast<Derived*>(this)->append(v); });
  }
};

/// x, y and z of each node.
template <typename Graph, typename T, typename NodeT>
class GetNodeCoordinates
    : public PerVertexGetter<GetNodeCoordinates<Graph, T, NodeT>, Graph, T, NodeT> {
public:
  using PerVertexGetter<GetNodeCoordinates, Graph, T, NodeT>::PerVertexGetter;

  void append(std::size_t v) {
    const auto& x = (*this->graph_)[v].template get_raw<NodeT>()->coordinates();
    for (int i = 0; i < 3; ++i) this->output_->push_back(static_cast<T>(x[i]));
  }
};

/// The entity's label; labels past the int range wrap, as the int array holds them.
template <typename Derived, typename Graph, typename T, typename Kind>
class GetLabels : public PerVertexGetter<Derived, Graph, T, Kind> {
public:
  using PerVertexGetter<Derived, Graph, T, Kind>::PerVertexGetter;

  void append(std::size_t v) {
    this->output_->push_back(static_cast<T>((*this->graph_)[v].template get_raw<Kind>()->label()));
  }
};

template <typename Graph, typename T, typename NodeT>
class GetNodeLabels : public GetLabels<GetNodeLabels<Graph, T, NodeT>, Graph, T, NodeT> {
public:
  using GetLabels<GetNodeLabels, Graph, T, NodeT>::GetLabels;
};

template <typename Graph, typename T, typename ElementT>
class GetElementLabels : public GetLabels<GetElementLabels<Graph, T, ElementT>, Graph, T, ElementT> {
public:
  using GetLabels<GetElementLabels, Graph, T, ElementT>::GetLabels;
};

/// The one-byte cell code of each element's class.
template <typename Graph, typename T, typename ElementT>
class GetElementTypes
    : public PerVertexGetter<GetElementTypes<Graph, T, ElementT>, Graph, T, ElementT> {
public:
  using PerVertexGetter<GetElementTypes, Graph, T, ElementT>::PerVertexGetter;

  void append(std::size_t v) {
    this->output_->push_back(static_cast<T>((*this->graph_)[v].template get_raw<ElementT>()->cell_type()));
  }
};

/// Each element's centre by its own class, from its node neighbours in edge
/// order (every node neighbour, so the class decides which ones count).
template <typename Graph, typename T, typename NodeT, typename ElementT>
class GetElementCentersCoordinates : public QueryGetterBase<Graph, T> {
public:
  GetElementCentersCoordinates(Graph* graph, const std::string& selection_set, std::vector<T>& output)
      : QueryGetterBase<Graph, T>(graph, selection_set, output, 0) {}
  GetElementCentersCoordinates(Graph* graph, Field<T, std::uint64_t>& field)
      : GetElementCentersCoordinates(graph, field.selection_set, field.values) {}
  virtual ~GetElementCentersCoordinates() = default;

  virtual int operator()() {
    this->template choose_walk<ElementT, NodeT>(
        [this](const auto& filter, const auto& nodes) { impl(filter, nodes); });
    return 1;
  }

  template <typename Filter, typename NodeFilter>
  void impl(const Filter& filter, const NodeFilter& nodes) {
    const Graph& g = *this->graph_;
    std::vector<decltype(g[0].template get<NodeT>())> entities;
    walk_vertices(g, filter, [&](std::size_t el) {
      entities.clear();
      for_each_node_of(g, el, nodes,
                       [&](std::size_t node) { entities.push_back(g[node].template get<NodeT>()); });
      const auto c = g[el].template get_raw<ElementT>()->center(entities);
      for (int i = 0; i < 3; ++i) this->output_->push_back(static_cast<T>(c[i]));
    });
  }
};

}  // namespace orvo::graph::detail

namespace orvo::graph {

/// Answers the mesh questions of a query record: picks the getter by
/// quantity and position, runs it once and returns its result. A request it
/// does not know returns 0 and leaves the record's values alone (only a
/// getter empties them). The model's own query extends it by overriding.
template <typename Graph, typename NodeT, typename ElementT>
class MeshQuery {
public:
  explicit MeshQuery(Graph* graph) : graph_(graph) {}
  virtual ~MeshQuery() = default;

  /// No vector quantity is known at this level.
  virtual int query(Field<orvo::linalg::Vector3, std::uint64_t>&) { return 0; }

  virtual int query(Field<double, std::uint64_t>& field) {
    if (field.quantity == "coordinates") {
      if (field.position == "nodal") return run<detail::GetNodeCoordinates<Graph, double, NodeT>>(field);
      if (field.position == "centroid")
        return run<detail::GetElementCentersCoordinates<Graph, double, NodeT, ElementT>>(field);
    }
    return 0;
  }

  virtual int query(Field<unsigned char, std::uint64_t>& field) {
    if (field.quantity == "etypes" && field.position == "centroid")
      return run<detail::GetElementTypes<Graph, unsigned char, ElementT>>(field);
    return 0;
  }

  virtual int query(Field<int, std::uint64_t>& field) {
    if (field.quantity == "labels") {
      if (field.position == "nodal") return run<detail::GetNodeLabels<Graph, int, NodeT>>(field);
      if (field.position == "centroid") return run<detail::GetElementLabels<Graph, int, ElementT>>(field);
    } else if (field.quantity == "indices") {
      if (field.position == "element_nodal")
        return run<detail::GetElementNodeIndices<Graph, int, NodeT, ElementT>>(field);
      if (field.position == "centroid") return run_counting<detail::GetElementIndices<Graph, int, ElementT>>(field);
      if (field.position == "nodal") return run_counting<detail::GetNodeIndices<Graph, int, NodeT>>(field);
    }
    return 0;
  }

protected:
  /// Builds `Getter` from the graph and the record, runs it once.
  template <typename Getter, typename T>
  int run(Field<T, std::uint64_t>& field) {
    Getter getter(graph_, field.selection_set, field.values);
    return getter();
  }
  template <typename Getter, typename T>
  int run_counting(Field<T, std::uint64_t>& field) {
    Getter getter(graph_, field.selection_set, field.values, 0);
    return getter();
  }

  Graph* graph_;
};

}  // namespace orvo::graph
