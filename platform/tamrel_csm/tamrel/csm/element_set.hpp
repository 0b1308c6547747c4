#pragma once
/// Named sets of mesh entities: element sets and edge sets (node chains).

#include <string>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "tamrel/csm/entity_base.hpp"
#include "tamrel/csm/entity_property.hpp"
#include "tamrel/src/named_entity.hpp"

namespace tamrel::csm {

class ElementSet : public tamrel::NamedEntity<entity_base, ElementSet> {
public:
  explicit ElementSet(const std::string& name = "ElementSet")
      : tamrel::NamedEntity<entity_base, ElementSet>(name, "", true) {}
  static constexpr entity_base::id_type type() { return entity_base::ELEMENT_SET; }
  static constexpr bool is(entity_base::id_type id) { return id == type(); }

  bool active() const { return get_active(); }
  void active(bool v) {
    set_active(v);
    status_changed(true);
  }
  /// A locked set keeps its members through updates.
  bool locked() const { return locked_; }
  void locked(bool v) { detail::store(*this, locked_, v); }
  std::vector<unsigned int> element_labels() const { return element_labels_; }
  void element_labels(const std::vector<unsigned int>& v) { detail::store(*this, element_labels_, v); }
  /// Empties the label list (a locked set is defined by its links alone).
  void clear_element_labels() { detail::store(*this, element_labels_, std::vector<unsigned int>{}); }
  /// The layered shells of the set take their offsets at their middle plane.
  bool middle_offset() const { return middle_offset_; }
  void middle_offset(bool v) { detail::store(*this, middle_offset_, v); }
  bool element_set_uptodate() const { return element_set_uptodate_; }
  void element_set_uptodate(bool v) { detail::store(*this, element_set_uptodate_, v); }

private:
  bool locked_ = false;
  std::vector<unsigned int> element_labels_;
  bool middle_offset_ = false;
  bool element_set_uptodate_ = false;
};

class EdgeSet : public tamrel::NamedEntity<entity_base, EdgeSet> {
public:
  /// How the set gets its nodes: from the boundary of its linked element set,
  /// or from its own node labels.
  enum edge_set_type_enum : int { by_reference = 1, by_nodes = 2 };

  explicit EdgeSet(const std::string& name = "EdgeSet")
      : tamrel::NamedEntity<entity_base, EdgeSet>(name, "", true) {}
  static constexpr entity_base::id_type type() { return entity_base::EDGE_SET; }
  static constexpr bool is(entity_base::id_type id) { return id == type(); }

  bool active() const { return get_active(); }
  void active(bool v) {
    set_active(v);
    status_changed(true);
  }
  bool locked() const { return locked_; }
  void locked(bool v) { detail::store(*this, locked_, v); }
  edge_set_type_enum edge_set_type() const { return edge_set_type_; }
  void edge_set_type(edge_set_type_enum v) { detail::store(*this, edge_set_type_, v); }
  short edge_set_type_int() const { return static_cast<short>(edge_set_type_); }
  void edge_set_type_int(short v) { edge_set_type(static_cast<edge_set_type_enum>(v)); }
  orvo::linalg::Vector3 origin() const { return origin_; }
  void origin(const orvo::linalg::Vector3& v) { detail::store(*this, origin_, v); }
  /// Degrees.
  double limit_angle() const { return limit_angle_; }
  void limit_angle(double v) { detail::store(*this, limit_angle_, v); }
  bool is_closed() const { return is_closed_; }
  void is_closed(bool v) { detail::store(*this, is_closed_, v); }
  std::vector<unsigned int> node_labels() const { return node_labels_; }
  void node_labels(const std::vector<unsigned int>& v) { detail::store(*this, node_labels_, v); }
  /// Empties the label list (a locked set is defined by its links alone).
  void clear_node_labels() { detail::store(*this, node_labels_, std::vector<unsigned int>{}); }
  bool edge_set_uptodate() const { return edge_set_uptodate_; }
  void edge_set_uptodate(bool v) { detail::store(*this, edge_set_uptodate_, v); }

private:
  bool locked_ = false;
  edge_set_type_enum edge_set_type_ = by_reference;
  orvo::linalg::Vector3 origin_ = orvo::linalg::Vector3::Zero();
  double limit_angle_ = 30.0;
  bool is_closed_ = false;
  std::vector<unsigned int> node_labels_;
  bool edge_set_uptodate_ = false;
};

}  // namespace tamrel::csm
