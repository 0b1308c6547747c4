#pragma once
/// Entities identified by a label instead of a name: mesh nodes and elements.

#include <cstdint>
#include <Eigen/Core>

#include "orvo/structure_stamp.hpp"
#include "tamrel/csm/entity_base.hpp"

namespace tamrel {

template <typename B>
class IndexedEntity : public B {
public:
  explicit IndexedEntity(std::uint32_t label = 0) : label_(label) {}
  std::uint32_t label() const { return label_; }
  void label(std::uint32_t value) { label_ = value; }

private:
  std::uint32_t label_;
};

/// Mesh node in N dimensions: label, coordinates and the global index the
/// model update numbers nodes with. Type id 1 in every dimension.
/// Indexes of the graph keep the coordinates flat, so their setter and
/// every assignment of a node count on `orvo::graph::value_stamp`.
template <typename B, int N>
class node : public IndexedEntity<B> {
public:
  using point_type = Eigen::Matrix<double, N, 1>;

  explicit node(std::uint32_t label = 0, const point_type& coordinates = point_type::Zero())
      : IndexedEntity<B>(label), coordinates_(coordinates) {}

  static constexpr typename B::id_type type() { return B::NODE; }
  static constexpr bool is(typename B::id_type id) { return id == B::NODE; }

  const point_type& coordinates() const { return coordinates_; }
  void coordinates(const point_type& value) {
    coordinates_ = value;
    orvo::graph::note_value_change();
  }
  std::uint32_t global_index() const { return global_index_; }
  void global_index(std::uint32_t value) { global_index_ = value; }

private:
  // Beside the label, in what would be the coordinates' padding: a mesh
  // holds its nodes by the hundred thousand.
  std::uint32_t global_index_ = 0;
  point_type coordinates_;
  [[no_unique_address]] orvo::graph::ValueChangeMark value_mark_;
};

}  // namespace tamrel
