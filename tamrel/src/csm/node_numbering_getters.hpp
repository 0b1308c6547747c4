#pragma once
/// Getters that write element corners as consecutive node numbers, knowing
/// the element classes a plain node list misdraws: the quadratic interface
/// elements show their first quarter of nodes (one face of corners), the
/// polyhedron its face stream.

#include <cstdint>
#include <string>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/field.hpp"
#include "tamrel/csm/layered_polyhedron.hpp"
#include "tamrel/src/csm/element_nodes.hpp"

namespace tamrel::csm::detail {

/// The connectivity both getters write; `counted` puts each cell's node
/// count first, as VTK's cell array wants it. The polyhedron's face stream
/// is the same in both.
template <typename Graph, typename T, typename NodeT, typename ElementT>
class ElementConnectivityGetter
    : public orvo::graph::detail::GetElementNodeIndices<Graph, T, NodeT, ElementT> {
  using Base = orvo::graph::detail::GetElementNodeIndices<Graph, T, NodeT, ElementT>;

public:
  ElementConnectivityGetter(Graph* graph, const std::string& selection_set, std::vector<T>& output,
                            bool counted)
      : Base(graph, selection_set, output), counted_(counted) {}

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
  template <typename N>
  void push(N n) {
    this->output_->push_back(static_cast<T>(n));
  }

  bool counted_;
  std::vector<std::uint64_t> elem_nodes_;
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
