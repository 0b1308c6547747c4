#pragma once
/// Element families. Concrete element classes derive from exactly one leaf
/// family, so a static cast from `entity_base` to any family they belong to
/// is valid. The families are the first polymorphic classes of the tree:
/// their geometry is asked through the family whatever the concrete kind.
///
/// Every geometric operation takes the element's node entities in node
/// order (corner nodes first, then mid-side nodes); an operation handed
/// fewer node entities than the element needs raises an assertion error
/// that names the element's type.

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Geometry>

#include "orvo/linalg/vector.hpp"
#include "tamrel/csm/element_kind.hpp"
#include "tamrel/csm/indexed_entity.hpp"
#include "tamrel/csm/type_set.hpp"

namespace tamrel::csm {

using Node = tamrel::node<entity_base, 3>;
using NodePointers = std::vector<boost::shared_ptr<Node>>;
class ElemWisePlyProperty;
/// An element's ply properties in stacking order.
using PlyProperties = std::vector<boost::shared_ptr<ElemWisePlyProperty>>;

class Element : public tamrel::IndexedEntity<entity_base> {
public:
  Element(std::uint32_t label, const ElementKind& kind)
      : tamrel::IndexedEntity<entity_base>(label), kind_(&kind) {}
  Element(const Element&) = default;
  Element& operator=(const Element&) = default;
  virtual ~Element() = default;

  static constexpr bool is(entity_base::id_type id) {
    return (id >= 123 && id <= 126) || id == 128 || (id >= 131 && id <= 134) ||
           (id >= 141 && id <= 144) || (id >= 161 && id <= 164) || (id >= 180 && id <= 183) ||
           id == 190;
  }
  static entity_type_set types();

  /// The class name of the kind, such as "LayeredShell4NQM6".
  const std::string& type_name() const { return kind_->name; }
  /// VTK's cell-type number where VTK has the cell.
  std::uint8_t cell_type() const { return kind_->cell_type; }
  virtual unsigned num_nodes() const { return kind_->num_nodes; }
  /// Degrees of freedom per node in the nodal solution: three translations;
  /// shells add three rotations.
  virtual unsigned num_dofs() const { return 3; }
  virtual unsigned num_corner_nodes() const { return kind_->num_corner_nodes; }
  virtual bool has_midside_nodes() const { return kind_->has_midside_nodes; }
  unsigned num_faces() const { return static_cast<unsigned>(faces().size()); }
  /// Faces as positions into the node list (see element_kind.hpp).
  virtual const FaceTable& faces() const { return kind_->faces; }
  /// Integration points of one through-thickness position.
  unsigned num_int_points() const { return kind_->num_int_points; }
  /// Integration points of one layer: all positions.
  unsigned num_gauss_points() const { return kind_->num_gauss_points(); }
  unsigned num_positions() const { return kind_->num_positions; }

  /// Position among all elements in per-element result containers.
  std::uint32_t obj_index() const { return obj_index_; }
  void obj_index(std::uint32_t value) { obj_index_ = value; }

  /// Mean of the corner nodes.
  virtual orvo::linalg::Vector3 center(const NodePointers& nodes) const;
  /// Mean length of the straight corner-to-corner edges.
  virtual double average_edge_length(const NodePointers& nodes) const;
  /// The `num_gauss_points()` integration points of one layer spanning the
  /// element, position by position from the bottom; shells place all
  /// positions on their reference surface.
  virtual std::vector<orvo::linalg::Vector3> integration_points(const NodePointers& nodes) const;

  const ElementKind& kind() const { return *kind_; }

protected:
  /// Raises the assertion error when fewer than `needed` node entities are given.
  void check_nodes(const NodePointers& nodes, unsigned needed) const;
  /// Coordinates of the nodes that feed the kind's reference shape.
  void geometry_points(const NodePointers& nodes, orvo::linalg::Vector3* out) const;

private:
  const ElementKind* kind_;
  std::uint32_t obj_index_ = 0;
};

class LayeredElement : public Element {
public:
  using Element::Element;
  static constexpr bool is(entity_base::id_type id) {
    return (id >= 123 && id <= 126) || id == 128 || (id >= 161 && id <= 164) || id == 190;
  }
  static entity_type_set types();

  /// Normal of the element, not of unit length: the diagonal cross product
  /// of a quadrilateral, the edge cross product of a triangle, bottom to top
  /// for solids. A degenerate element gives the zero vector.
  virtual orvo::linalg::Vector3 normal(const NodePointers& nodes) const = 0;
  /// Area of the element's reference (shells) or mid-surface (solids).
  virtual double area(const NodePointers& nodes) const = 0;
  /// Rows: the first axis (node 0 to node 1 projected into the element
  /// plane, normalised), the unit normal crossed with it, the unit normal.
  virtual orvo::linalg::Matrix3 coordinate_system(const NodePointers& nodes) const;
  /// Volume of ply `i` given the thickness (thickness x factor) of every
  /// ply of the element in stacking order. An index beyond the list raises
  /// the assertion error.
  virtual double ply_volume(const NodePointers& nodes, const std::vector<double>& ply_thicknesses,
                            unsigned i) const = 0;
  /// The same from the ply properties: each ply counts with its thickness
  /// times its thickness factor.
  double ply_volume(const NodePointers& nodes, const PlyProperties& plies, unsigned i) const {
    return ply_volume(nodes, ply_thicknesses(plies), i);
  }
  /// Thickness times factor of every ply.
  static std::vector<double> ply_thicknesses(const PlyProperties& plies);

protected:
  void check_ply_index(const std::vector<double>& ply_thicknesses, unsigned i) const;
};

class LayeredShell : public LayeredElement {
public:
  using LayeredElement::LayeredElement;
  static constexpr bool is(entity_base::id_type id) {
    return (id >= 123 && id <= 126) || id == 128;
  }
  static entity_type_set types();

  unsigned num_dofs() const override { return 6; }

  orvo::linalg::Vector3 normal(const NodePointers& nodes) const override;
  double area(const NodePointers& nodes) const override;
  /// area x thickness of ply `i`.
  double ply_volume(const NodePointers& nodes, const std::vector<double>& ply_thicknesses,
                    unsigned i) const override;
  using LayeredElement::ply_volume;

  /// Offset record: kind (`entity_base::offset_type`; 3 is an absolute
  /// value) and value in model length units.
  std::pair<std::int32_t, double> offset() const { return {offset_type_, offset_value_}; }
  void offset(std::int32_t type, double value) {
    offset_type_ = type;
    offset_value_ = value;
  }
  bool get_offset_is_always_middle() const { return offset_is_always_middle_; }
  void set_offset_is_always_middle(bool value) { offset_is_always_middle_ = value; }

private:
  std::int32_t offset_type_ = entity_base::NO_OFFSET;
  double offset_value_ = 0.0;
  bool offset_is_always_middle_ = false;
};

/// Result of a Jacobian test: the smallest det J met and whether every
/// checked det J is positive.
using JacobianTest = std::pair<double, bool>;

class LayeredNumIntElement : public LayeredElement {
public:
  using LayeredElement::LayeredElement;
  static constexpr bool is(entity_base::id_type id) {
    return (id >= 161 && id <= 164) || id == 190;
  }
  static entity_type_set types();

  /// Top face centre minus bottom face centre.
  orvo::linalg::Vector3 normal(const NodePointers& nodes) const override;
  /// Area of the mid-surface (zeta = 0).
  double area(const NodePointers& nodes) const override;
  /// Ply `i` as the slab of the element between the ply's relative heights:
  /// the plies divide the natural thickness coordinate in proportion to
  /// their thicknesses. Without any thickness the ply has no volume.
  double ply_volume(const NodePointers& nodes, const std::vector<double>& ply_thicknesses,
                    unsigned i) const override;
  using LayeredElement::ply_volume;
  /// Centre of gravity of the same slab; the element's centre for a ply
  /// without volume.
  virtual orvo::linalg::Vector3 ply_cog(const NodePointers& nodes,
                                        const std::vector<double>& ply_thicknesses,
                                        unsigned i) const;
  orvo::linalg::Vector3 ply_cog(const NodePointers& nodes, const PlyProperties& plies,
                                unsigned i) const {
    return ply_cog(nodes, ply_thicknesses(plies), i);
  }
  virtual double volume(const NodePointers& nodes) const;
  /// Distance of the bottom and top face centres along the unit normal.
  virtual double geometric_thickness(const NodePointers& nodes) const;
  /// det J at every integration point of the measure rule and at every corner.
  virtual JacobianTest jacobian_test(const NodePointers& nodes) const;

protected:
  /// Natural zeta bounds of ply `i`.
  std::pair<double, double> ply_zeta(const std::vector<double>& ply_thicknesses, unsigned i) const;
};

/// Homogeneous solid elements: one material, no laminate.
class NumIntElement : public Element {
public:
  using Element::Element;
  static constexpr bool is(entity_base::id_type id) {
    return (id >= 131 && id <= 134) || (id >= 141 && id <= 144);
  }
  static entity_type_set types();

  /// det J at every integration point of the measure rule and at every
  /// corner (the apex of a pyramid, collapsed by construction, is left out).
  virtual JacobianTest jacobian_test(const NodePointers& nodes) const;
};

class NumIntElement3D : public NumIntElement {
public:
  using NumIntElement::NumIntElement;
  static constexpr bool is(entity_base::id_type id) { return NumIntElement::is(id); }
  static entity_type_set types();

  /// Signed volume: a mirrored node order gives a negative value.
  virtual double volume(const NodePointers& nodes) const;
};

class InterfaceElement : public Element {
public:
  using Element::Element;
  static constexpr bool is(entity_base::id_type id) { return id >= 180 && id <= 183; }
  static entity_type_set types();
};

}  // namespace tamrel::csm
