#pragma once
/// Section cut: a plane (or surface) through the laminate along which plies
/// are measured.

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "tamrel/csm/entity_base.hpp"
#include "tamrel/csm/entity_property.hpp"
#include "tamrel/src/csm/section_cut_graph_types.hpp"
#include "tamrel/src/named_entity.hpp"

namespace tamrel::csm {

class AnalysisPly;
class ElemWisePlyProperty;

class SectionCut : public tamrel::NamedEntity<entity_base, SectionCut> {
public:
  using Vector3 = orvo::linalg::Vector3;
  using Matrix3 = orvo::linalg::Matrix3;
  /// The two intersection-point indices that bound the cut through one element.
  using Coincidence = std::pair<std::uint64_t, std::uint64_t>;
  /// Coincidence index -> thickness of the ply in that element.
  using ThicknessMap = std::map<std::uint64_t, double>;
  /// Intersection-point index -> offset of the ply's middle from that point.
  using OffsetMap = std::map<std::uint64_t, Vector3>;
  /// One ply of the cut: id, thicknesses, angle (degrees), offsets.
  using PlyRecord = std::tuple<std::string, ThicknessMap, double, OffsetMap>;
  /// 0 cuts with the plane itself; the others extrude the cut surface.
  enum extrusion_method_enum : int {
    wire_frame = 0,
    surface_normal = 1,
    surface_sweep_based = 2,
    analysis_ply_wise = 3
  };
  /// What the cut plane is intersected with.
  enum intersection_type_enum : int { normal_to_surface = 0, in_plane = 1 };

  explicit SectionCut(const std::string& name = "SectionCut")
      : tamrel::NamedEntity<entity_base, SectionCut>(name, "", true) {}
  /// A cut through `plane_point` normal to `plane_direction`, its in-plane
  /// axes derived from `in_plane_reference_direction1`.
  SectionCut(const Vector3& plane_point, const Vector3& in_plane_reference_direction1,
             const Vector3& plane_direction)
      : tamrel::NamedEntity<entity_base, SectionCut>("SectionCut", "", true),
        plane_point_(plane_point),
        plane_direction_(plane_direction),
        reference_(in_plane_reference_direction1) {}
  static constexpr entity_base::id_type type() { return entity_base::SECTION_CUT; }
  static constexpr bool is(entity_base::id_type id) { return id == type(); }

  bool active() const { return get_active(); }
  void active(bool v) {
    set_active(v);
    status_changed(true);
  }
  bool locked() const { return locked_; }
  void locked(bool v) { detail::store(*this, locked_, v); }
  Vector3 plane_point() const { return plane_point_; }
  void plane_point(const Vector3& v) { detail::store(*this, plane_point_, v); }
  /// Normal of the cut plane.
  Vector3 plane_direction() const { return plane_direction_; }
  void plane_direction(const Vector3& v) { detail::store(*this, plane_direction_, v); }
  /// Direction from which the in-plane axes are derived.
  Vector3 in_plane_reference_direction1() const { return reference_; }
  void in_plane_reference_direction1(const Vector3& v) { detail::store(*this, reference_, v); }
  /// Which plies the cut is evaluated on.
  entity_base::ply_evaluation_type section_cut_type() const { return section_cut_type_; }
  void section_cut_type(entity_base::ply_evaluation_type v) {
    detail::store(*this, section_cut_type_, v);
  }
  short section_cut_type_int() const { return static_cast<short>(section_cut_type_); }
  void section_cut_type_int(short v) {
    section_cut_type(static_cast<entity_base::ply_evaluation_type>(v));
  }
  intersection_type_enum intersection_type() const { return intersection_type_; }
  void intersection_type(intersection_type_enum v) { detail::store(*this, intersection_type_, v); }
  short intersection_type_int() const { return static_cast<short>(intersection_type_); }
  void intersection_type_int(short v) {
    intersection_type(static_cast<intersection_type_enum>(v));
  }
  double scale_factor() const { return scale_factor_; }
  void scale_factor(double v) { detail::store(*this, scale_factor_, v); }
  double core_scale_factor() const { return core_scale_factor_; }
  void core_scale_factor(double v) { detail::store(*this, core_scale_factor_, v); }
  bool use_default_tolerance() const { return use_default_tolerance_; }
  void use_default_tolerance(bool v) { detail::store(*this, use_default_tolerance_, v); }
  double tolerance() const { return tolerance_; }
  void tolerance(double v) { detail::store(*this, tolerance_, v); }
  bool use_default_lut_settings() const { return use_default_lut_settings_; }
  void use_default_lut_settings(bool v) { detail::store(*this, use_default_lut_settings_, v); }
  double search_radius() const { return search_radius_; }
  void search_radius(double v) { detail::store(*this, search_radius_, v); }
  std::uint32_t number_of_interpolation_points() const { return number_of_interpolation_points_; }
  void number_of_interpolation_points(std::uint32_t v) {
    detail::store(*this, number_of_interpolation_points_, v);
  }
  extrusion_method_enum extrusion_method() const { return extrusion_method_; }
  void extrusion_method(extrusion_method_enum v) { detail::store(*this, extrusion_method_, v); }
  short extrusion_method_int() const { return static_cast<short>(extrusion_method_); }
  /// The same setting under the name the surface cut reads.
  extrusion_method_enum extrusion_type() const { return extrusion_method_; }
  void extrusion_method_int(short v) { extrusion_method(static_cast<extrusion_method_enum>(v)); }

  bool section_cut_uptodate() const { return section_cut_uptodate_; }
  void section_cut_uptodate(bool v) { detail::store(*this, section_cut_uptodate_, v); }
  bool directions_uptodate() const { return directions_uptodate_; }
  void directions_uptodate(bool v) { detail::store(*this, directions_uptodate_, v); }
  bool measures_uptodate() const { return measures_uptodate_; }
  void measures_uptodate(bool v) { detail::store(*this, measures_uptodate_, v); }

  /// In-plane axes of the cut, valid after `update_directions`.
  Vector3 x_direction() const { return x_direction_; }
  Vector3 y_direction() const { return y_direction_; }
  /// The second in-plane axis, the same as `y_direction`.
  Vector3 in_plane_reference_direction2() const { return y_direction_; }
  /// Coordinates of the global point `p` in the cut's frame: along x, y
  /// and the unit normal, measured from `plane_point`. The first two span
  /// the cut plane; the frame is right-handed about the normal. Valid after
  /// `update_directions`.
  Vector3 from_global_to_local(const Vector3& p) const;

  /// The normal at unit length, or zero for a zero normal.
  Vector3 unit_normal() const;
  /// Distance of `p` from the cut plane along the unit normal, positive on
  /// the side the normal points to; every distance is 0 for a zero normal.
  double signed_distance(const Vector3& p) const;
  /// The point where the cut plane meets the straight line through `a` and
  /// `b`: a + (b - a) d_a / (d_a - d_b) with their signed distances. Equal
  /// distances (a line parallel to the plane, or a = b) raise
  /// `orvo::runtime_error` naming the cut.
  Vector3 plane_intersect(const Vector3& a, const Vector3& b) const;

  /// Results of the plane cut: the points where the plane crosses element
  /// edges, per cut element the pair of point indices that bounds its cut,
  /// and the plies with their thicknesses and offsets. `reset` clears them.
  const std::vector<Vector3>& intersection_vec() const { return intersection_vec_; }
  void intersection_vec(const std::vector<Vector3>& v) { detail::store(*this, intersection_vec_, v); }
  const std::vector<Coincidence>& coincidence_vec() const { return coincidence_vec_; }
  void coincidence_vec(const std::vector<Coincidence>& v) { detail::store(*this, coincidence_vec_, v); }
  const std::vector<PlyRecord>& ply_vec() const { return ply_vec_; }
  void ply_vec(const std::vector<PlyRecord>& v) { detail::store(*this, ply_vec_, v); }

  /// Cross-sectional measures, accumulated quadrilateral by quadrilateral.
  /// Clears the accumulated area and first moments, in total and per ply.
  void reset_cross_sectional_measures();
  /// Adds the quadrilateral `p0` .. `p3` (corners in order around it, in
  /// the cut plane) of one ply in one element: its area, the absolute value
  /// of its shoelace area about the plane normal, and its first moment of
  /// area, to the totals and to those of the ply's id. The property and the
  /// element frame are accepted for measures that weigh plies by them.
  void accumulate_cross_sectional_measures(const Vector3& p0, const Vector3& p1, const Vector3& p2,
                                           const Vector3& p3, const boost::shared_ptr<AnalysisPly>& ply,
                                           const boost::shared_ptr<ElemWisePlyProperty>& property,
                                           const Matrix3& element_csys);
  /// Derives the centroid from the accumulated measures: first moment /
  /// area, or the plane point while the area is 0.
  void update_dependent_measures();
  double cross_sectional_area() const { return area_; }
  /// Valid after `update_dependent_measures`.
  Vector3 cross_sectional_centroid() const { return centroid_; }
  /// Ply id -> accumulated area of the ply's quadrilaterals.
  const std::map<std::string, double>& ply_areas() const { return ply_areas_; }
  /// Ply id -> accumulated first moment of area of the ply's quadrilaterals.
  const std::map<std::string, Vector3>& ply_first_moments() const { return ply_moments_; }

  /// The working graph of a surface cut. Held by value: a copy of the cut
  /// copies it, `reset` clears it.
  SCGraphT& graph() { return graph_; }
  const SCGraphT& graph() const { return graph_; }

  /// Drops the working graph, the results and the measures and marks the
  /// cut and its measures out of date; the axes and their flag stay.
  void reset();
  /// Derives the in-plane axes: x is the reference direction projected into
  /// the plane, y = n x x. Throws `orvo::runtime_error` naming the cut when
  /// the normal is zero or the reference direction is parallel to it.
  void update_directions();

private:
  Vector3 plane_point_ = Vector3::Zero();
  Vector3 plane_direction_ = Vector3::UnitZ();
  Vector3 reference_ = Vector3::UnitX();
  bool locked_ = false;
  entity_base::ply_evaluation_type section_cut_type_ = entity_base::MODELING_PLIES;
  intersection_type_enum intersection_type_ = normal_to_surface;
  double scale_factor_ = 1.0;
  double core_scale_factor_ = 1.0;
  bool use_default_tolerance_ = true;
  double tolerance_ = 0.0;
  bool use_default_lut_settings_ = true;
  double search_radius_ = 0.0;
  std::uint32_t number_of_interpolation_points_ = 1;
  extrusion_method_enum extrusion_method_ = wire_frame;
  bool section_cut_uptodate_ = false;
  bool directions_uptodate_ = false;
  bool measures_uptodate_ = false;
  Vector3 x_direction_ = Vector3::Zero();
  Vector3 y_direction_ = Vector3::Zero();
  SCGraphT graph_;
  std::vector<Vector3> intersection_vec_;
  std::vector<Coincidence> coincidence_vec_;
  std::vector<PlyRecord> ply_vec_;
  double area_ = 0.0;
  Vector3 first_moment_ = Vector3::Zero();
  Vector3 centroid_ = Vector3::Zero();
  std::map<std::string, double> ply_areas_;
  std::map<std::string, Vector3> ply_moments_;
};

}  // namespace tamrel::csm
