#pragma once
/// Per-element relation objects: a ply on an element, an element in an
/// oriented selection set, an element in an interface layer.

#include <cstdint>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "orvo/structure_stamp.hpp"
#include "tamrel/csm/entity_base.hpp"

namespace tamrel::csm {

/// An analysis ply on one element (edge type 50). Indexes of the graph keep
/// the angle and thickness times factor flat, so their setters count on
/// `orvo::graph::value_stamp`; they keep the orientation flag with the
/// structure, so its setter and every assignment of the object count on
/// `orvo::graph::structure_stamp`.
class ElemWisePlyProperty : public edge_base {
public:
  /// Angles in degrees; `orientation` set: the ply stacks along the element
  /// normal; `index` the element-ply property index.
  ElemWisePlyProperty(const double& angle, const double& angle_1_correction,
                      const double& angle_2_correction, const double& thickness,
                      const double& thickness_factor, bool orientation, std::uint32_t index)
      : angle_(angle),
        angle_1_(angle_1_correction),
        angle_2_(angle_2_correction),
        thickness_(thickness),
        thickness_factor_(thickness_factor),
        orientation_(orientation),
        index_(index) {}
  static constexpr edge_base::id_type type() { return edge_base::ELEMENT_ANALYSIS_PLY; }
  static constexpr bool is(edge_base::id_type id) { return id == type(); }

  double angle() const { return angle_; }
  void angle(double v) {
    angle_ = v;
    orvo::graph::note_value_change();
  }
  /// Turn of the fibre direction by draping, degrees (0 without draping).
  double angle_1_draping_correction() const { return angle_1_; }
  void angle_1_draping_correction(double v) { angle_1_ = v; }
  /// Angle of the transverse direction from the design fibre, degrees (90
  /// without draping).
  double angle_2_draping_correction() const { return angle_2_; }
  /// Takes a correction of the transverse direction (a table value, 0 when
  /// undraped) and stores the angle 90 + v, so that a zero correction leaves
  /// the undraped pair (0, 90).
  void angle_2_draping_correction(double v) { angle_2_ = 90.0 + v; }
  /// The stored angles as they are: the draped angles and their negations
  /// go through these.
  double rel_draping_angle_1() const { return angle_1_; }
  void rel_draping_angle_1(double v) { angle_1_ = v; }
  double rel_draping_angle_2() const { return angle_2_; }
  void rel_draping_angle_2(double v) { angle_2_ = v; }
  /// Shear of the fabric by draping: how far the transverse direction is off
  /// perpendicular to the fibre, degrees.
  double shear_angle() const { return angle_2_ - angle_1_ - 90.0; }
  double thickness() const { return thickness_; }
  void thickness(double v) {
    thickness_ = v;
    orvo::graph::note_value_change();
  }
  /// Relative-thickness factor; the ply's thickness on the element is
  /// thickness() * thickness_factor().
  double thickness_factor() const { return thickness_factor_; }
  void thickness_factor(double v) {
    thickness_factor_ = v;
    orvo::graph::note_value_change();
  }
  /// Whether the ply stacks along the element normal. Indexes of the graph
  /// keep it beside the structure (it orders an element's plies), so
  /// changing it counts as a change of structure
  /// (`orvo::graph::structure_stamp`).
  bool orientation() const { return orientation_; }
  void orientation(bool v) {
    if (v == orientation_) return;
    orientation_ = v;
    orvo::graph::note_structure_change();
  }
  std::uint32_t index() const { return index_; }
  void index(std::uint32_t v) { index_ = v; }

  /// One thickness per node of the element, when thicknesses are node-wise.
  const std::vector<double>& node_thicknesses() const { return node_thicknesses_; }
  void node_thicknesses(const std::vector<double>& v) { node_thicknesses_ = v; }
  /// Thickness at node position `k`. Throws `orvo::runtime_error` when the
  /// property holds no thickness for that position.
  double node_thickness(std::size_t k) const;

private:
  double angle_;
  double angle_1_;
  double angle_2_;
  double thickness_;
  double thickness_factor_;
  bool orientation_;
  std::uint32_t index_;
  std::vector<double> node_thicknesses_;
  [[no_unique_address]] orvo::graph::StructureChangeMark structure_mark_;
};

/// An element in an oriented selection set (edge type 22).
class ElemWiseOssInformation : public edge_base {
public:
  using Vector3 = orvo::linalg::Vector3;
  ElemWiseOssInformation() = default;
  /// Oriented normal, reference direction without draping, the two relative
  /// draping angles (fibre, transverse; degrees) and the local reference angle.
  ElemWiseOssInformation(const Vector3& element_orientation, const Vector3& element_ref_direction,
                         double fiber_draping_angle, double transverse_draping_angle,
                         double local_element_ref_angle)
      : element_orientation_(element_orientation),
        element_ref_direction_(element_ref_direction),
        rel_draping_angles_{fiber_draping_angle, transverse_draping_angle},
        local_element_ref_angle_(local_element_ref_angle) {}
  static constexpr edge_base::id_type type() { return edge_base::OSS_ELEMENT; }
  static constexpr bool is(edge_base::id_type id) { return id == type(); }

  /// The element normal turned to the set's side.
  Vector3 element_orientation() const { return element_orientation_; }
  void element_orientation(const Vector3& v) { element_orientation_ = v; }
  /// The reference direction turned about the oriented normal by the fibre
  /// draping angle.
  Vector3 element_ref_direction() const;
  void element_ref_direction(const Vector3& v) { element_ref_direction_ = v; }
  Vector3 element_ref_direction_wo_draping() const { return element_ref_direction_; }
  /// The reference direction that the set's reference-direction map reads;
  /// the same as `element_ref_direction`.
  Vector3 element_ref_direction_1() const { return element_ref_direction(); }
  /// {fibre, transverse}, degrees.
  std::vector<double> rel_draping_angles() const {
    return {rel_draping_angles_[0], rel_draping_angles_[1]};
  }
  /// Takes the first two values; throws `orvo::runtime_error` for fewer.
  void rel_draping_angles(const std::vector<double>& v);
  /// Degrees.
  double local_element_ref_angle() const { return local_element_ref_angle_; }
  void local_element_ref_angle(double v) { local_element_ref_angle_ = v; }

private:
  Vector3 element_orientation_ = Vector3::UnitZ();
  Vector3 element_ref_direction_ = Vector3::UnitX();
  double rel_draping_angles_[2] = {0.0, 90.0};
  double local_element_ref_angle_ = 0.0;
};

/// An element in an interface layer (edge type 141).
class ElemWiseInterfaceProperty : public edge_base {
public:
  /// `orientation`: the element keeps its normal in the layer; `open`: it
  /// lies in the layer's open area.
  ElemWiseInterfaceProperty(bool orientation, bool open) : orientation_(orientation), open_(open) {}
  static constexpr edge_base::id_type type() { return edge_base::INTERFACE_LAYER_ELEMENT; }
  static constexpr bool is(edge_base::id_type id) { return id == type(); }
  bool orientation() const { return orientation_; }
  void orientation(bool v) { orientation_ = v; }
  bool open() const { return open_; }
  void open(bool v) { open_ = v; }

private:
  bool orientation_;
  bool open_;
};

}  // namespace tamrel::csm
