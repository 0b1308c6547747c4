#pragma once
/// Element selection rules: geometric and CAD-based filters that narrow the
/// elements a ply or an oriented selection set takes.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "orvo/linalg/plane.hpp"
#include "orvo/linalg/vector.hpp"
#include "tamrel/csm/entity_property.hpp"
#include "tamrel/csm/type_set.hpp"
#include "tamrel/src/named_entity.hpp"

namespace tamrel::csm {

class ElementSelectionRule : public tamrel::NamedEntity<entity_base, ElementSelectionRule> {
public:
  using Vector3 = orvo::linalg::Vector3;
  explicit ElementSelectionRule(const std::string& name)
      : tamrel::NamedEntity<entity_base, ElementSelectionRule>(name, "", true) {}
  static constexpr bool is(entity_base::id_type id) {
    return (id >= 501 && id <= 505) || id == 507 || id == 508;
  }
  static entity_type_set types();

  bool active() const { return get_active(); }
  void active(bool v) {
    set_active(v);
    status_changed(true);
  }
  /// Extension of the rule's region beyond its nominal limits.
  double extend() const { return extend_; }
  void extend(double v) { detail::store(*this, extend_, v); }
  /// Distances are relative to the rule's size instead of absolute.
  bool relative_rule_type() const { return relative_rule_type_; }
  void relative_rule_type(bool v) { detail::store(*this, relative_rule_type_, v); }
  /// The rule keeps the elements inside (true) or outside its region.
  bool include_rule_type() const { return include_rule_type_; }
  void include_rule_type(bool v) { detail::store(*this, include_rule_type_, v); }
  bool rule_uptodate() const { return rule_uptodate_; }
  void rule_uptodate(bool v) { detail::store(*this, rule_uptodate_, v); }

private:
  double extend_ = 0.0;
  bool relative_rule_type_ = false;
  bool include_rule_type_ = true;
  bool rule_uptodate_ = false;
};

class ParallelSelectionRule : public ElementSelectionRule {
public:
  explicit ParallelSelectionRule(const std::string& name = "ParallelSelectionRule")
      : ElementSelectionRule(name) {}
  static constexpr entity_base::id_type type() { return entity_base::PARALLEL_SELECTION_RULE; }
  static constexpr bool is(entity_base::id_type id) { return id == type(); }
  double pos_distance() const { return pos_distance_; }
  void pos_distance(double v) { detail::store(*this, pos_distance_, v); }
  double neg_distance() const { return neg_distance_; }
  void neg_distance(double v) { detail::store(*this, neg_distance_, v); }
  Vector3 filter_point() const { return filter_point_; }
  void filter_point(const Vector3& v) { detail::store(*this, filter_point_, v); }
  Vector3 filter_direction() const { return filter_direction_; }
  void filter_direction(const Vector3& v) { detail::store(*this, filter_direction_, v); }

  /// Rebuilds the cutting plane: through `filter_point`, normal to
  /// `filter_direction`. The plane is derived data and changes no flag.
  void update() { plane_.make_plane(filter_direction_, filter_point_); }
  const orvo::plane& plane() const { return plane_; }

  /// Keep the element: its centre's signed distance d from the plane with
  /// f * lower < d < f * upper (a negative f: the stored `extend`), or the
  /// opposite for an exclude rule. Defined with the selection code over the
  /// model graph.
  template <typename Graph>
  bool evaluate_rule(const Graph& graph, std::uint64_t el, double upper, double lower, double f) const;

private:
  double pos_distance_ = 0.0;
  double neg_distance_ = 0.0;
  Vector3 filter_point_ = Vector3::Zero();
  Vector3 filter_direction_ = Vector3::UnitX();
  orvo::plane plane_{Vector3::UnitX(), Vector3::Zero()};
};

class CylindricalSelectionRule : public ElementSelectionRule {
public:
  explicit CylindricalSelectionRule(const std::string& name = "CylindricalSelectionRule")
      : ElementSelectionRule(name) {}
  static constexpr entity_base::id_type type() { return entity_base::CYLINDRICAL_SELECTION_RULE; }
  static constexpr bool is(entity_base::id_type id) { return id == type(); }
  double radius() const { return radius_; }
  void radius(double v) { detail::store(*this, radius_, v); }
  Vector3 filter_point() const { return filter_point_; }
  void filter_point(const Vector3& v) { detail::store(*this, filter_point_, v); }
  Vector3 filter_direction() const { return filter_direction_; }
  void filter_direction(const Vector3& v) { detail::store(*this, filter_direction_, v); }

  /// Keep the element: its centre lies closer than f * radius to the axis.
  template <typename Graph>
  bool evaluate_rule(const Graph& graph, std::uint64_t el, double radius, double f) const;

private:
  double radius_ = 0.0;
  Vector3 filter_point_ = Vector3::Zero();
  Vector3 filter_direction_ = Vector3::UnitZ();
};

class SphericalSelectionRule : public ElementSelectionRule {
public:
  explicit SphericalSelectionRule(const std::string& name = "SphericalSelectionRule")
      : ElementSelectionRule(name) {}
  static constexpr entity_base::id_type type() { return entity_base::SPHERICAL_SELECTION_RULE; }
  static constexpr bool is(entity_base::id_type id) { return id == type(); }
  double radius() const { return radius_; }
  void radius(double v) { detail::store(*this, radius_, v); }
  Vector3 filter_point() const { return filter_point_; }
  void filter_point(const Vector3& v) { detail::store(*this, filter_point_, v); }

  /// Keep the element: its centre lies closer than f * radius to the centre.
  template <typename Graph>
  bool evaluate_rule(const Graph& graph, std::uint64_t el, double radius, double f) const;

private:
  double radius_ = 0.0;
  Vector3 filter_point_ = Vector3::Zero();
};

class TubeSelectionRule : public ElementSelectionRule {
public:
  explicit TubeSelectionRule(const std::string& name = "TubeSelectionRule")
      : ElementSelectionRule(name) {}
  static constexpr entity_base::id_type type() { return entity_base::TUBE_SELECTION_RULE; }
  static constexpr bool is(entity_base::id_type id) { return id == type(); }
  double inner_radius() const { return inner_radius_; }
  void inner_radius(double v) { detail::store(*this, inner_radius_, v); }
  double outer_radius() const { return outer_radius_; }
  void outer_radius(double v) { detail::store(*this, outer_radius_, v); }

  /// (inside the outer tube, inside the inner tube) of the segment from
  /// `start` to `end`, closed by half-spheres where a cap is asked for.
  template <typename Graph>
  std::pair<bool, bool> evaluate_rule(const Graph& graph, std::uint64_t el, double outer, double inner,
                                      const Vector3& start, bool cap_start, const Vector3& end, bool cap_end,
                                      double f) const;
  /// The same with the link values (outer, inner) of a template link, or
  /// the rule's own radii.
  template <typename Graph>
  std::pair<bool, bool> operator()(const Graph& graph, std::uint64_t el, bool template_rule, double value_0,
                                   double value_1, const Vector3& start, bool cap_start, const Vector3& end,
                                   bool cap_end, double f) const;

private:
  double inner_radius_ = 0.0;
  double outer_radius_ = 0.0;
};

/// Cuts plies off at a geometry or tapers them. Its `offset` is a distance.
class CutoffSelectionRule : public ElementSelectionRule {
public:
  enum ply_cutoff_type_enum : int { production_ply_cutoff = 1, analysis_ply_cutoff = 2 };
  enum offset_method_enum : int { laminate_stack = 1, attached_plies = 2 };
  enum offset_type_enum : int { in_plane = 1, out_of_plane = 2 };
  enum distance_type_enum : int { along_direction = 1, along_edge = 2 };

  explicit CutoffSelectionRule(const std::string& name = "CutoffSelectionRule")
      : ElementSelectionRule(name) {}
  static constexpr entity_base::id_type type() { return entity_base::CUTOFF_SELECTION_RULE; }
  static constexpr bool is(entity_base::id_type id) { return id == type(); }

  entity_base::cutoff_rule_type cutoff_rule_type() const { return cutoff_rule_type_; }
  void cutoff_rule_type(entity_base::cutoff_rule_type v) { detail::store(*this, cutoff_rule_type_, v); }
  short cutoff_rule_type_int() const { return static_cast<short>(cutoff_rule_type_); }
  void cutoff_rule_type_int(short v) { cutoff_rule_type(static_cast<entity_base::cutoff_rule_type>(v)); }
  Vector3 face_orientation() const { return face_orientation_; }
  void face_orientation(const Vector3& v) { detail::store(*this, face_orientation_, v); }
  Vector3 direction() const { return direction_; }
  void direction(const Vector3& v) { detail::store(*this, direction_, v); }
  /// Where distances along the rule start (variable tapers); not stored in
  /// model files, so it is zero for a loaded rule.
  Vector3 origin() const { return origin_; }
  void origin(const Vector3& v) { detail::store(*this, origin_, v); }
  double offset() const { return offset_; }
  void offset(double v) { detail::store(*this, offset_, v); }
  /// Taper angle, degrees.
  double angle() const { return angle_; }
  void angle(double v) { detail::store(*this, angle_, v); }
  ply_cutoff_type_enum ply_cutoff_type() const { return ply_cutoff_type_; }
  void ply_cutoff_type(ply_cutoff_type_enum v) { detail::store(*this, ply_cutoff_type_, v); }
  short ply_cutoff_type_int() const { return static_cast<short>(ply_cutoff_type_); }
  void ply_cutoff_type_int(short v) { ply_cutoff_type(static_cast<ply_cutoff_type_enum>(v)); }
  bool ply_tapering() const { return ply_tapering_; }
  void ply_tapering(bool v) { detail::store(*this, ply_tapering_, v); }
  offset_method_enum offset_method() const { return offset_method_; }
  void offset_method(offset_method_enum v) { detail::store(*this, offset_method_, v); }
  short offset_method_int() const { return static_cast<short>(offset_method_); }
  void offset_method_int(short v) { offset_method(static_cast<offset_method_enum>(v)); }
  offset_type_enum offset_type() const { return offset_type_; }
  void offset_type(offset_type_enum v) { detail::store(*this, offset_type_, v); }
  short offset_type_int() const { return static_cast<short>(offset_type_); }
  void offset_type_int(short v) { offset_type(static_cast<offset_type_enum>(v)); }
  distance_type_enum distance_type() const { return distance_type_; }
  void distance_type(distance_type_enum v) { detail::store(*this, distance_type_, v); }
  short distance_type_int() const { return static_cast<short>(distance_type_); }
  void distance_type_int(short v) { distance_type(static_cast<distance_type_enum>(v)); }

private:
  entity_base::cutoff_rule_type cutoff_rule_type_ = entity_base::GEOMETRY;
  Vector3 face_orientation_ = Vector3::UnitZ();
  Vector3 direction_ = Vector3::UnitX();
  Vector3 origin_ = Vector3::Zero();
  double offset_ = 0.0;
  double angle_ = 0.0;
  ply_cutoff_type_enum ply_cutoff_type_ = production_ply_cutoff;
  bool ply_tapering_ = false;
  offset_method_enum offset_method_ = laminate_stack;
  offset_type_enum offset_type_ = in_plane;
  distance_type_enum distance_type_ = along_direction;
};

class VariableOffsetSelectionRule : public ElementSelectionRule {
public:
  explicit VariableOffsetSelectionRule(const std::string& name = "VariableOffsetSelectionRule")
      : ElementSelectionRule(name) {}
  static constexpr entity_base::id_type type() {
    return entity_base::VARIABLE_OFFSET_SELECTION_RULE;
  }
  static constexpr bool is(entity_base::id_type id) { return id == type(); }
  Vector3 origin() const { return origin_; }
  void origin(const Vector3& v) { detail::store(*this, origin_, v); }
  Vector3 direction() const { return direction_; }
  void direction(const Vector3& v) { detail::store(*this, direction_, v); }
  double height() const { return height_; }
  void height(double v) { detail::store(*this, height_, v); }
  bool use_offset_correction() const { return use_offset_correction_; }
  void use_offset_correction(bool v) { detail::store(*this, use_offset_correction_, v); }
  bool distance_along_edge() const { return distance_along_edge_; }
  void distance_along_edge(bool v) { detail::store(*this, distance_along_edge_, v); }

  /// Prepared bands, written as a whole by the rule's preparation: band k
  /// is the slab between planes k and k + 1 together with the sphere of
  /// radius offsets[k] about mid_points[k]. Derived data: no flag changes.
  const std::vector<orvo::plane>& planes() const { return planes_; }
  void planes(const std::vector<orvo::plane>& v) { planes_ = v; }
  const std::vector<Vector3>& mid_points() const { return mid_points_; }
  void mid_points(const std::vector<Vector3>& v) { mid_points_ = v; }
  const std::vector<double>& offsets() const { return offsets_; }
  void offsets(const std::vector<double>& v) { offsets_ = v; }

  /// Keep the element: some band contains its centre (or none, for an
  /// exclude rule).
  template <typename Graph>
  bool operator()(const Graph& graph, std::uint64_t el) const;

private:
  std::vector<orvo::plane> planes_;
  std::vector<Vector3> mid_points_;
  std::vector<double> offsets_;
  Vector3 origin_ = Vector3::Zero();
  Vector3 direction_ = Vector3::UnitX();
  double height_ = 0.0;
  bool use_offset_correction_ = false;
  bool distance_along_edge_ = false;
};

class CADSelectionRule : public ElementSelectionRule {
public:
  explicit CADSelectionRule(const std::string& name = "CADSelectionRule")
      : ElementSelectionRule(name) {}
  static constexpr entity_base::id_type type() { return entity_base::CAD_SELECTION_RULE; }
  static constexpr bool is(entity_base::id_type id) { return id == type(); }
  bool use_defaults() const { return use_defaults_; }
  void use_defaults(bool v) { detail::store(*this, use_defaults_, v); }
  double in_plane_capture_tolerance() const { return in_plane_capture_tolerance_; }
  void in_plane_capture_tolerance(double v) { detail::store(*this, in_plane_capture_tolerance_, v); }
  double neg_capture_tolerance() const { return neg_capture_tolerance_; }
  void neg_capture_tolerance(double v) { detail::store(*this, neg_capture_tolerance_, v); }
  double pos_capture_tolerance() const { return pos_capture_tolerance_; }
  void pos_capture_tolerance(double v) { detail::store(*this, pos_capture_tolerance_, v); }
  bool use_projection_normal() const { return use_projection_normal_; }
  void use_projection_normal(bool v) { detail::store(*this, use_projection_normal_, v); }
  Vector3 projection_normal() const { return projection_normal_; }
  void projection_normal(const Vector3& v) { detail::store(*this, projection_normal_, v); }

  /// Keep flags from coverage flags: an include rule keeps the covered
  /// points, an exclude rule the others (keep = covered == include).
  std::vector<bool> analyse_include_rule_type(const std::vector<bool>& coverage) const {
    std::vector<bool> keep(coverage.size());
    for (std::size_t i = 0; i < coverage.size(); ++i) keep[i] = coverage[i] == include_rule_type();
    return keep;
  }

  /// One keep flag per listed element, from the coverage of the element
  /// centres by the virtual geometry `vg`.
  template <typename Graph>
  std::vector<bool> operator()(const Graph& graph, std::uint64_t vg, bool template_rule, double value_0,
                               double value_1, std::vector<std::uint64_t> elements) const;

private:
  bool use_defaults_ = true;
  double in_plane_capture_tolerance_ = 0.0;
  double neg_capture_tolerance_ = 0.0;
  double pos_capture_tolerance_ = 0.0;
  bool use_projection_normal_ = false;
  Vector3 projection_normal_ = Vector3::UnitZ();
};

}  // namespace tamrel::csm
