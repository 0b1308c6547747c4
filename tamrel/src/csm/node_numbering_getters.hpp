#pragma once
/// Getters that write element corners as consecutive node numbers, knowing
/// the element classes a plain node list misdraws: the quadratic interface
/// elements show their first quarter of nodes (one face of corners), the
/// polyhedron its face stream.

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/field.hpp"
#include "tamrel/csm/layered_polyhedron.hpp"
#include "tamrel/src/csm/element_nodes.hpp"
#include "tamrel/src/csm/graph_index.hpp"

namespace tamrel::csm::detail {

/// The connectivity both getters write; `counted` puts each cell's node
/// count first, as VTK's cell array wants it. The polyhedron's face stream
/// is the same in both.
template <typename Graph, typename T, typename NodeT, typename ElementT>
class ElementConnectivityGetter
    : public orvo::graph::detail::GetElementNodeIndices<Graph, T, NodeT, ElementT> {
  using Base = orvo::graph::detail::GetElementNodeIndices<Graph, T, NodeT, ElementT>;

  static constexpr bool indexed =
      has_graph_index<Graph> && std::is_same_v<NodeT, Node> && std::is_same_v<ElementT, Element>;

public:
  ElementConnectivityGetter(Graph* graph, const std::string& selection_set, std::vector<T>& output,
                            bool counted)
      : ElementConnectivityGetter(graph, selection_set, output, counted, std::bool_constant<indexed>()) {}

  /// By vertex, as `orvo::graph::detail::number_nodes` gives them.
  const std::vector<int>& node_numbers() const {
    if constexpr (indexed)
      return index_->node_numbers();
    else
      return this->node_numbers_;
  }

  int operator()() override {
    if constexpr (!indexed) {
      return Base::operator()();
    } else {
      this->template choose_walk<ElementT>([this](const auto& filter) {
        const bool all = this->selection_set() == "all";
        if (all && write_plain()) return;
        for_each_indexed_element<ElementT>(*index_, all, filter, [&](std::size_t i) { append_indexed(i); });
      });
      return 1;
    }
  }

protected:
  using typename Base::NodeFilter;

  void append_element(std::size_t el, const NodeFilter& nodes) override {
    const Graph& g = *this->graph_;
    const auto id = g[el].type();
    if (id == entity_base::INTERFACE_ELEMENT16N || id == entity_base::INTERFACE_ELEMENT12N) {
      const unsigned shown = g[el].template get_raw<ElementT>()->num_nodes() / 4;
      if (counted_) push(shown);
      this->append_numbers(el, nodes, shown);
    } else if (id == entity_base::LAYERED_POLYHEDRON) {
      const auto& faces = g[el].template get_raw<LayeredPolyhedron>()->polyhedron_faces();
      push(faces.size());
      element::all_nodes(g, el, elem_nodes_);
      for (const auto& face : faces) {
        push(face.nodes.size());
        for (auto nit = face.nodes.begin(); nit != face.nodes.end(); ++nit) {
          ORVO_ASSERT_TEXT(*nit < elem_nodes_.size(), "*nit < elem_nodes.size()",
                           "Invalid node index detected in face of polyhedron element.");
          push(this->node_numbers_[elem_nodes_[*nit]]);
        }
      }
    } else {
      if (counted_) push(g[el].template get_raw<ElementT>()->num_nodes());
      this->append_numbers(el, nodes);
    }
  }

private:
  ElementConnectivityGetter(Graph* graph, const std::string& selection_set, std::vector<T>& output, bool counted,
                            std::false_type)
      : Base(graph, selection_set, output), counted_(counted) {}
  ElementConnectivityGetter(Graph* graph, const std::string& selection_set, std::vector<T>& output, bool counted,
                            std::true_type)
      : Base(graph, selection_set, output, typename Base::numbers_elsewhere()),
        counted_(counted),
        index_(GraphIndex::of(*graph)) {}

  /// Every element at once when none needs more than its kind's node count
  /// and its node numbers: the array is sized once and copied into. False,
  /// with nothing written, otherwise.
  bool write_plain() {
    const GraphIndex& index = *index_;
    if (counted_) {
      if (!index.cells_plain()) return false;
      const auto& cells = index.plain_cells();
      this->output_->assign(cells.begin(), cells.end());
      return true;
    }
    const std::size_t n = index.num_elements();
    std::size_t size = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const auto id = index.element_type(i);
      if (id == entity_base::INTERFACE_ELEMENT16N || id == entity_base::INTERFACE_ELEMENT12N ||
          id == entity_base::LAYERED_POLYHEDRON || (counted_ && index.kind_nodes(i) == GraphIndex::from_object))
        return false;
      size += (counted_ ? 1 : 0) + static_cast<std::size_t>(index.element_nodes_end(i) - index.element_nodes_begin(i));
    }
    std::vector<T>& out = *this->output_;
    out.resize(size);
    T* o = out.data();
    for (std::size_t i = 0; i < n; ++i) {
      if (counted_) *o++ = static_cast<T>(index.kind_nodes(i));
      for (const int *p = index.element_nodes_begin(i), *end = index.element_nodes_end(i); p != end; ++p)
        *o++ = static_cast<T>(*p);
    }
    return true;
  }

  /// `append_element` of element number `i`, its node numbers read from
  /// the index; an element without object raises as the graph's path does.
  void append_indexed(std::size_t i) {
    const Graph& g = *this->graph_;
    const GraphIndex& index = *index_;
    const std::uint64_t el = index.elements()[i];
    const auto element = [&] {
      const Element* e = index.element_entity(i);
      return e ? e : g[el].template get_raw<ElementT>();
    };
    const int* first = index.element_nodes_begin(i);
    const int* last = index.element_nodes_end(i);
    const auto id = index.element_type(i);
    const auto num_nodes = [&] {
      const std::uint32_t kind = index.kind_nodes(i);
      return kind != GraphIndex::from_object ? kind : element()->num_nodes();
    };
    if (id == entity_base::INTERFACE_ELEMENT16N || id == entity_base::INTERFACE_ELEMENT12N) {
      const unsigned shown = num_nodes() / 4;
      if (counted_) push(shown);
      if (static_cast<std::size_t>(last - first) > shown) last = first + shown;
      for (; first != last; ++first) push(*first);
    } else if (id == entity_base::LAYERED_POLYHEDRON) {
      const auto& faces = g[el].template get_raw<LayeredPolyhedron>()->polyhedron_faces();
      push(faces.size());
      element::all_nodes(g, el, elem_nodes_);
      const auto& numbers = index.node_numbers();
      for (const auto& face : faces) {
        push(face.nodes.size());
        for (auto nit = face.nodes.begin(); nit != face.nodes.end(); ++nit) {
          ORVO_ASSERT_TEXT(*nit < elem_nodes_.size(), "*nit < elem_nodes.size()",
                           "Invalid node index detected in face of polyhedron element.");
          push(numbers[elem_nodes_[*nit]]);
        }
      }
    } else {
      if (counted_) push(num_nodes());
      for (; first != last; ++first) push(*first);
    }
  }

  template <typename N>
  void push(N n) {
    this->output_->push_back(static_cast<T>(n));
  }

  bool counted_;
  std::vector<std::uint64_t> elem_nodes_;
  /// The graph's index, taken with the getter as the node numbers were.
  std::shared_ptr<const GraphIndex> index_;
};

/// Node numbers per element without counts (the polyhedron still writes its
/// face stream).
template <typename Graph, typename T, typename NodeT, typename ElementT>
class GetElementNodeIndices : public ElementConnectivityGetter<Graph, T, NodeT, ElementT> {
public:
  GetElementNodeIndices(Graph* graph, const std::string& selection_set, std::vector<T>& output)
      : ElementConnectivityGetter<Graph, T, NodeT, ElementT>(graph, selection_set, output, false) {}
  GetElementNodeIndices(Graph* graph, orvo::graph::Field<T, std::uint64_t>& field)
      : GetElementNodeIndices(graph, field.selection_set, field.values) {}
};

/// VTK's cell array: every cell preceded by its count.
template <typename Graph, typename T, typename NodeT, typename ElementT>
class GetVTKElementData : public ElementConnectivityGetter<Graph, T, NodeT, ElementT> {
public:
  GetVTKElementData(Graph* graph, const std::string& selection_set, std::vector<T>& output)
      : ElementConnectivityGetter<Graph, T, NodeT, ElementT>(graph, selection_set, output, true) {}
  GetVTKElementData(Graph* graph, orvo::graph::Field<T, std::uint64_t>& field)
      : GetVTKElementData(graph, field.selection_set, field.values) {}
};

}  // namespace tamrel::csm::detail
