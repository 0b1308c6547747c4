#pragma once
/// The model's mesh query: the graph library's mesh arrays plus what only
/// the model knows (connectivity of interface elements and polyhedra,
/// laminate geometry). Unknown names of the graph library's value types go
/// to its query.

#include <cstdint>
#include <string>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "orvo_utils/src/graph/field.hpp"
#include "orvo_utils/src/graph/mesh_query.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/node_numbering_getters.hpp"

namespace tamrel::csm::detail {

/// The unit normal of each layered element.
template <typename Graph, typename T>
class GetElementNormals : public orvo::graph::detail::QueryGetterBase<Graph, T> {
public:
  using orvo::graph::detail::QueryGetterBase<Graph, T>::QueryGetterBase;
  virtual ~GetElementNormals() = default;

  virtual int operator()() {
    if (this->check_only()) return 1;
    this->template choose_walk<LayeredElement>([this](const auto& filter) { impl(filter); });
    return 1;
  }

  template <typename Filter>
  void impl(const Filter& filter) {
    orvo::graph::detail::walk_vertices(*this->graph_, filter, [this](std::size_t el) {
      this->output_->push_back(element::normal(*this->graph_, el));
    });
  }
};

}  // namespace tamrel::csm::detail

namespace tamrel::csm {

template <typename Graph>
class mesh_query : public orvo::graph::MeshQuery<Graph, Node, Element> {
  using Base = orvo::graph::MeshQuery<Graph, Node, Element>;

public:
  using Base::Base;

  int query(orvo::graph::Field<orvo::linalg::Vector3, std::uint64_t>& field) override {
    if (field.quantity == "normals") {
      if (field.position != "centroid") return 0;
      detail::GetElementNormals<Graph, orvo::linalg::Vector3> getter(this->graph_, field);
      return getter();
    }
    return 0;
  }

  int query(orvo::graph::Field<double, std::uint64_t>& field) override { return Base::query(field); }

  int query(orvo::graph::Field<unsigned char, std::uint64_t>& field) override {
    return Base::query(field);
  }

  int query(orvo::graph::Field<int, std::uint64_t>& field) override {
    if (field.quantity == "indices") {
      if (field.position == "element_nodal")
        return this->template run<detail::GetElementNodeIndices<Graph, int, Node, Element>>(field);
      if (field.position == "vtk_element_data")
        return this->template run<detail::GetVTKElementData<Graph, int, Node, Element>>(field);
    }
    return Base::query(field);
  }
};

}  // namespace tamrel::csm
