#pragma once
/// Getters of the mesh arrays a view draws from: node coordinates and
/// labels, element labels, cell codes and centres. They read the entities
/// only, never the query's entity, and always answer.

#include <cstdint>
#include <string>
#include <vector>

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
    walk_vertices(*this->graph_, filter,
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
      for (auto [it, end] = adjacent_vertices(el, g); it != end; ++it)
        if (nodes(*it)) entities.push_back(g[*it].template get<NodeT>());
      const auto c = g[el].template get_raw<ElementT>()->center(entities);
      for (int i = 0; i < 3; ++i) this->output_->push_back(static_cast<T>(c[i]));
    });
  }
};

}  // namespace orvo::graph::detail
