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
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Geometry>

#include "orvo/linalg/vector.hpp"
#include "orvo/structure_stamp.hpp"
#include "tamrel/csm/element_kind.hpp"
#include "tamrel/csm/indexed_entity.hpp"
#include "tamrel/csm/property_set.hpp"
#include "tamrel/csm/type_set.hpp"

namespace tamrel::csm {

using Node = tamrel::node<entity_base, 3>;
using NodePointers = std::vector<boost::shared_ptr<Node>>;
class ElemWisePlyProperty;
class AnalysisPly;
class OrthotropicMaterial;
/// An element's ply properties in stacking order.
using PlyProperties = std::vector<boost::shared_ptr<ElemWisePlyProperty>>;
/// An element's analysis plies in stacking order.
using AnalysisPlies = std::vector<boost::shared_ptr<AnalysisPly>>;
/// Node coordinates in node order. The result operations take coordinates
/// rather than node entities so that the evaluation loops can read nodes
/// without taking a share of entities that neighbouring elements share.
using NodeCoordinates = std::span<const orvo::linalg::Vector3>;
/// Per layer, one value per point of the layer. Points run position by
/// position (bottom, middle, top): index = position x in-plane points + point.
/// Components in the order 11, 22, 33, 12, 23, 13; shear strains are
/// engineering strains.
using LayerTensors = std::vector<std::vector<orvo::linalg::Vector6>>;
using LayerPrincipalValues = std::vector<std::vector<orvo::linalg::Vector3>>;
using LayerScalars = std::vector<std::vector<double>>;
/// One environment point per ply at which its stiffness is read; an empty
/// list reads every ply at its defaults.
using PlyEnvironments = std::vector<environment_data>;

class Element : public tamrel::IndexedEntity<entity_base> {
public:
  Element(std::uint32_t label, const ElementKind& kind)
      : tamrel::IndexedEntity<entity_base>(label), kind_(&kind) {}
  Element(const Element&) = default;
  /// The only way an element changes its kind after construction; indexes
  /// of the graph keep what the kind decides (node counts, cell type), so
  /// this counts as a change of structure (`orvo::graph::structure_stamp`).
  Element& operator=(const Element& other) {
    tamrel::IndexedEntity<entity_base>::operator=(other);
    kind_ = other.kind_;
    obj_index_ = other.obj_index_;
    orvo::graph::note_structure_change();
    return *this;
  }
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

  /// Position among all elements in per-element result containers. Indexes
  /// of the graph keep it beside the structure, so setting it counts as a
  /// change of structure (`orvo::graph::structure_stamp`).
  std::uint32_t obj_index() const { return obj_index_; }
  void obj_index(std::uint32_t value) {
    obj_index_ = value;
    orvo::graph::note_structure_change();
  }

  /// Mean of the corner nodes.
  virtual orvo::linalg::Vector3 center(const NodePointers& nodes) const;
  /// Mean length of the straight corner-to-corner edges.
  virtual double average_edge_length(const NodePointers& nodes) const;
  /// The `num_gauss_points()` integration points of one layer spanning the
  /// element, position by position from the bottom; shells place all
  /// positions on their reference surface.
  virtual std::vector<orvo::linalg::Vector3> integration_points(const NodePointers& nodes) const;

  const ElementKind& kind() const { return *kind_; }

  /// The value at the centroid from the `num_int_points()` values of one
  /// through-thickness station: their mean. Exact for the symmetric in-plane
  /// layouts every kind uses (2 x 2 Gauss points, one point, three points),
  /// whose points average to the centroid with equal weights. Another count
  /// of values raises `orvo::assertion_error`.
  double value_at_centroid(std::span<const double> values) const;
  orvo::linalg::Vector3 value_at_centroid(std::span<const orvo::linalg::Vector3> values) const;
  orvo::linalg::Vector6 value_at_centroid(std::span<const orvo::linalg::Vector6> values) const;

  // Moving the values of one station (its `num_int_points()` values) to
  // the centroid and to the nodes. Another count of values raises
  // `orvo::assertion_error`.

  /// `value_at_centroid`: the station mean.
  virtual double interpolate_to_centroid(std::span<const double> station) const;
  virtual orvo::linalg::Vector3 interpolate_to_centroid(
      std::span<const orvo::linalg::Vector3> station) const;
  virtual orvo::linalg::Vector6 interpolate_to_centroid(
      std::span<const orvo::linalg::Vector6> station) const;
  /// One value per node, in node order. Where the station is a Gauss layout
  /// with one point per corner, the corners take the linear (multilinear)
  /// corner-shape field through the points; otherwise every node takes the
  /// station mean. Mid-side nodes take the mean of their edge's corners;
  /// layered solids and interface elements give the bottom and top corner
  /// of a column the value of their in-plane corner.
  virtual void extrapolate_to_nodes(std::span<const double> station,
                                    std::vector<double>& out) const;
  virtual void extrapolate_to_nodes(std::span<const orvo::linalg::Vector3> station,
                                    std::vector<orvo::linalg::Vector3>& out) const;
  virtual void extrapolate_to_nodes(std::span<const orvo::linalg::Vector6> station,
                                    std::vector<orvo::linalg::Vector6>& out) const;
  /// Centroid temperatures of one layer's nodal temperatures, laid out as
  /// the element's kind reports them; a length that fits no layout of the
  /// kind empties `out`. Kinds without a layout always give an empty list.
  virtual void temperatures_to_centroid(const std::vector<double>& layer,
                                        std::vector<double>& out) const;
  /// Principal values, largest first, of one strain tensor (engineering
  /// shears halved) and of one stress tensor.
  virtual orvo::linalg::Vector3 principal_strains(const orvo::linalg::Vector6& strain) const;
  virtual orvo::linalg::Vector3 principal_stresses(const orvo::linalg::Vector6& stress) const;

  // Result operations. Kinds without an operation raise
  // `orvo::runtime_error` "Element operation not available for <type name>.".

  /// Strains of every ply in ply axes from the nodal values (`num_dofs()`
  /// per node, node order, model axes). Layered shells: Mindlin kinematics
  /// in `coordinate_system`, the plies stacked about the mid-surface,
  /// positions at the ply's bottom, middle and top. Layered solids: the
  /// small-strain gradient at the in-plane points on the ply's bottom and
  /// top faces (and middle for three positions).
  virtual void eval_layer_strains(NodeCoordinates nodes, const std::vector<double>& values,
                                  const AnalysisPlies& plies, const PlyProperties& properties,
                                  LayerTensors& strains) const;
  /// The same with the von Karman terms of the deflection added to the
  /// membrane strains: 1/2 w,x^2, 1/2 w,y^2 and w,x w,y.
  virtual void eval_nonlinear_layer_strains(NodeCoordinates nodes,
                                            const std::vector<double>& values,
                                            const AnalysisPlies& plies,
                                            const PlyProperties& properties,
                                            LayerTensors& strains) const;
  /// sigma = C eps at every point, C the ply material's stiffness (shells
  /// `shell_3d`, layered solids `solid_3d`) at the ply's environment point.
  virtual void eval_layer_stresses(const LayerTensors& strains, const AnalysisPlies& plies,
                                   const PlyEnvironments& environments,
                                   LayerTensors& stresses) const;

  /// Principal values, largest first, of the strain tensor (engineering
  /// shears halved) at every point.
  static void eval_principal_strains(const LayerTensors& strains, LayerPrincipalValues& out);
  /// Principal values, largest first, of the stress tensor at every point.
  static void eval_principal_stresses(const LayerTensors& stresses, LayerPrincipalValues& out);
  /// sqrt(1/2 sum (e_i - e_j)^2) / (1 + nu12) of the principal strains, nu12
  /// of layer i's material at its defaults; one material per layer.
  static void eval_elastic_von_mises_strains(const LayerPrincipalValues& principal_strains,
                                             const std::vector<const OrthotropicMaterial*>& materials,
                                             LayerScalars& out);
  /// The von Mises equivalent stress at every point.
  static void eval_von_mises_stresses(const LayerTensors& stresses, LayerScalars& out);

protected:
  [[noreturn]] void raise_operation_not_available() const;
  /// Raises the assertion error when fewer than `needed` coordinates are given.
  void check_coordinates(NodeCoordinates nodes, unsigned needed) const;
  /// Raises the assertion error when fewer than `needed` node entities are given.
  void check_nodes(const NodePointers& nodes, unsigned needed) const;
  /// Coordinates of the nodes that feed the kind's reference shape.
  void geometry_points(const NodePointers& nodes, orvo::linalg::Vector3* out) const;

private:
  // The index beside the label and the flag beside the offset type below:
  // no padding in the objects a mesh holds by the hundred thousand.
  std::uint32_t obj_index_ = 0;
  const ElementKind* kind_;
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
  /// The same rows from a normal (any length) and the first two nodes.
  static orvo::linalg::Matrix3 frame(const orvo::linalg::Vector3& normal,
                                     const orvo::linalg::Vector3& x0,
                                     const orvo::linalg::Vector3& x1);
  /// Rows: the ply's first and second axes and the normal, the first axis
  /// turned by `angle_degrees` about the normal from the frame's first row.
  static orvo::linalg::Matrix3 ply_frame(const orvo::linalg::Matrix3& frame, double angle_degrees);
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

  /// Three blocks of corner values (bottom, middle, top): their means.
  void temperatures_to_centroid(const std::vector<double>& layer,
                                std::vector<double>& out) const override;

  orvo::linalg::Vector3 normal(const NodePointers& nodes) const override;
  /// The normal of `normal(NodePointers)` from the coordinates.
  orvo::linalg::Vector3 normal(NodeCoordinates nodes) const;

  void eval_layer_strains(NodeCoordinates nodes, const std::vector<double>& values,
                          const AnalysisPlies& plies, const PlyProperties& properties,
                          LayerTensors& strains) const override;
  void eval_nonlinear_layer_strains(NodeCoordinates nodes, const std::vector<double>& values,
                                    const AnalysisPlies& plies, const PlyProperties& properties,
                                    LayerTensors& strains) const override;
  void eval_layer_stresses(const LayerTensors& strains, const AnalysisPlies& plies,
                           const PlyEnvironments& environments,
                           LayerTensors& stresses) const override;

  /// What a neighbour across one edge tells about the surface: its unit
  /// normal and centre (`found` false: no neighbour there).
  struct EdgeNeighbour {
    bool found = false;
    orvo::linalg::Vector3 normal = orvo::linalg::Vector3::Zero();
    orvo::linalg::Vector3 center = orvo::linalg::Vector3::Zero();
  };
  /// Curvature tensor of the surface in the element axes, its largest
  /// principal value by magnitude, and how many samples fitted it.
  struct Curvature {
    double kxx = 0.0, kyy = 0.0, kxy = 0.0, largest = 0.0, used = 0.0;
  };
  /// A shell with mid-side nodes measures its curvature on its own geometry
  /// and needs no neighbour records.
  bool needs_no_neighbour_records() const { return has_midside_nodes(); }
  /// Least-squares fit of dn = K d over the samples, K the symmetric 2x2
  /// curvature tensor, d the in-plane offset of a sample from the centre
  /// and dn the in-plane change of the unit normal. Samples: the found
  /// neighbours (centre and normal), or with mid-side nodes the element's
  /// own nodes (position and surface normal there). Fewer than two samples
  /// give zeros.
  Curvature curvature(NodeCoordinates nodes, const std::vector<EdgeNeighbour>& records) const;
  /// s3 of every ply at every point by through-thickness equilibrium:
  /// s3(z) = -int_bottom^z (kxx sx + kyy sy + 2 kxy txy) dz, the in-plane
  /// stresses turned from ply into element axes, integrated ply by ply with
  /// Simpson's rule over its bottom, middle and top values (trapezoid with
  /// two positions). Writes component 33 only. When laminate thickness x
  /// largest curvature exceeds 0.1 the theory does not hold: s3 is set to 0
  /// and false returned.
  /// Strains of every ply of the stack (ply axes, `num_gauss_points()` per
  /// layer, bottom ply first) from two layers of the outer plies: `bottom`
  /// a layer of the bottom ply, whose first station lies at the stack's
  /// bottom face (its middle with one station), and `top` a layer of the
  /// top ply, whose last station lies at the top face. Between the two the
  /// strains in element axes vary linearly through the thickness, as the
  /// shell kinematics make them. Layers without a whole number of stations
  /// raise the assertion error.
  void eval_stack_strains(const std::vector<orvo::linalg::Vector6>& bottom,
                          const std::vector<orvo::linalg::Vector6>& top,
                          const PlyProperties& properties, LayerTensors& strains) const;
  bool eval_interlaminar_normal_stresses(const Curvature& curvature,
                                         const PlyProperties& properties,
                                         LayerTensors& stresses) const;
  /// Transverse shear forces Qx, Qy from the transverse strains and each
  /// ply's G31 and G23 (mid-ply values, averaged over the in-plane points),
  /// then the shear stresses 23 and 13 recovered by equilibrium through the
  /// laminate with three samples per ply (components 23 and 13 of every
  /// point; the other components stay).
  void eval_interlaminar_shear_stresses(const LayerTensors& strains, const AnalysisPlies& plies,
                                        const PlyProperties& properties,
                                        const PlyEnvironments& environments,
                                        LayerTensors& stresses) const;

private:
  void shell_strains(NodeCoordinates nodes, const std::vector<double>& values,
                     const PlyProperties& properties, bool nonlinear, LayerTensors& strains) const;

public:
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
  bool offset_is_always_middle_ = false;
  double offset_value_ = 0.0;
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
  orvo::linalg::Vector3 normal(NodeCoordinates nodes) const;

  /// One value per corner: the bottom-face mean, the mean, the top-face mean.
  void temperatures_to_centroid(const std::vector<double>& layer,
                                std::vector<double>& out) const override;

  void eval_layer_strains(NodeCoordinates nodes, const std::vector<double>& values,
                          const AnalysisPlies& plies, const PlyProperties& properties,
                          LayerTensors& strains) const override;
  void eval_layer_stresses(const LayerTensors& strains, const AnalysisPlies& plies,
                           const PlyEnvironments& environments,
                           LayerTensors& stresses) const override;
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

  /// One value per corner: their mean.
  void temperatures_to_centroid(const std::vector<double>& layer,
                                std::vector<double>& out) const override;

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
