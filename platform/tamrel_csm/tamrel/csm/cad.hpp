#pragma once
/// CAD links: imported CAD geometries, their shapes, references into them
/// and virtual geometries assembled from references.

#include <boost/filesystem/path.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "orvo/linalg/straight3d.hpp"
#include "orvo/linalg/vector.hpp"

#include "tamrel/csm/entity_property.hpp"
#include "tamrel/csm/type_set.hpp"
#include "tamrel/src/named_entity.hpp"

namespace tamrel::csm {

/// A triangle of a geometry's surface, corners in model coordinates.
using CADTriangle = std::array<orvo::linalg::Vector3, 3>;

/// Per line the distance from its first to its last crossing of the
/// triangles (lengths along the unit direction of the line), 0 where the
/// line crosses fewer than two. The geometry kernel is not part of this
/// library: the geometries answer from a triangle list set on them.
std::vector<double> thickness_sampling(const std::vector<CADTriangle>& triangles,
                                       const std::vector<orvo::straight3D>& lines);

/// Per line every point where the infinite line meets a triangle, ascending
/// along the line's direction; a crossing on an edge or corner shared by
/// several triangles is listed once. A line with a zero direction meets
/// nothing.
std::vector<std::vector<orvo::linalg::Vector3>> intersect(const std::vector<CADTriangle>& triangles,
                                                          const std::vector<orvo::straight3D>& lines);

/// One flag per point, in point order: whether the triangles cover the
/// point within the capture tolerances. The signed distance d of a point is
/// taken along `normal` when it is not zero (any triangle whose plane the
/// line crosses may cover the point), else along the normal of the nearest
/// triangle (only that one decides; the first on equal distance). A point
/// is covered when -neg <= d <= pos and the foot of the distance lies
/// within `in_plane` of the triangle. A degenerate triangle covers nothing.
std::vector<bool> evaluate_coverage(const std::vector<CADTriangle>& triangles,
                                    const std::vector<orvo::linalg::Vector3>& points, double in_plane,
                                    double neg, double pos, const orvo::linalg::Vector3& normal);

/// Base of the CAD classes: the active flag; `T` is the class whose static
/// `is` recognises the entity.
template <typename T>
class CADEntity : public tamrel::NamedEntity<entity_base, T> {
public:
  explicit CADEntity(const std::string& name) : tamrel::NamedEntity<entity_base, T>(name, "", true) {}
  bool active() const { return this->get_active(); }
  void active(bool v) {
    this->set_active(v);
    this->status_changed(true);
  }
};

class CADGeometry : public CADEntity<CADGeometry> {
public:
  explicit CADGeometry(const std::string& name = "CADGeometry") : CADEntity<CADGeometry>(name) {}
  /// A geometry read from `external_file_path`, its lengths multiplied by `scale_factor`.
  CADGeometry(const std::string& name, const boost::filesystem::path& external_file_path,
              double scale_factor)
      : CADEntity<CADGeometry>(name),
        external_file_path_(external_file_path),
        scale_factor_(scale_factor) {}
  static constexpr entity_base::id_type type() { return entity_base::CAD_GEOMETRY; }
  static constexpr bool is(entity_base::id_type id) { return id == type(); }
  bool locked() const { return locked_; }
  void locked(bool v) { detail::store(*this, locked_, v); }
  /// The copy of the geometry that the model keeps beside its own file.
  boost::filesystem::path internal_path() const { return internal_path_; }
  void internal_path(const boost::filesystem::path& v) { detail::store(*this, internal_path_, v); }
  /// The file the geometry was imported from.
  boost::filesystem::path external_file_path() const { return external_file_path_; }
  void external_file_path(const boost::filesystem::path& v) {
    detail::store(*this, external_file_path_, v);
  }
  /// Name of the length unit of the file, as the file states it.
  std::string length_unit() const { return length_unit_; }
  void length_unit(const std::string& v) { detail::store(*this, length_unit_, v); }
  double scale_factor() const { return scale_factor_; }
  void scale_factor(double v) { detail::store(*this, scale_factor_, v); }
  /// Tolerance of geometric queries, model length units.
  double precision() const { return precision_; }
  void precision(double v) { detail::store(*this, precision_, v); }
  bool use_default_precision() const { return use_default_precision_; }
  void use_default_precision(bool v) { detail::store(*this, use_default_precision_, v); }
  /// Offset of the geometry's surfaces along their normals, model length units.
  double offset() const { return offset_; }
  void offset(double v) { detail::store(*this, offset_, v); }
  bool cad_geometry_uptodate() const { return cad_geometry_uptodate_; }
  void cad_geometry_uptodate(bool v) { detail::store(*this, cad_geometry_uptodate_, v); }
  /// The geometry's surface as triangles.
  const std::vector<CADTriangle>& triangles() const { return triangles_; }
  void triangles(const std::vector<CADTriangle>& v) { detail::store(*this, triangles_, v); }
  /// The geometry's thickness along each line (see the free function); the
  /// flag asks for the solid's full thickness and is kept for callers.
  std::vector<double> thickness_sampling(const std::vector<orvo::straight3D>& lines, const bool&) const {
    return tamrel::csm::thickness_sampling(triangles_, lines);
  }
  /// The crossings of each line with the geometry (see the free function).
  std::vector<std::vector<orvo::linalg::Vector3>> intersect(const std::vector<orvo::straight3D>& lines) const {
    return tamrel::csm::intersect(triangles_, lines);
  }

private:
  std::vector<CADTriangle> triangles_;
  double offset_ = 0.0;
  bool cad_geometry_uptodate_ = false;
  bool locked_ = false;
  boost::filesystem::path internal_path_;
  boost::filesystem::path external_file_path_;
  std::string length_unit_;
  double scale_factor_ = 1.0;
  double precision_ = 0.0;
  bool use_default_precision_ = true;
};

class VirtualGeometry : public CADEntity<VirtualGeometry> {
public:
  explicit VirtualGeometry(const std::string& name = "VirtualGeometry")
      : CADEntity<VirtualGeometry>(name) {}
  static constexpr entity_base::id_type type() { return entity_base::VIRTUAL_GEOMETRY; }
  static constexpr bool is(entity_base::id_type id) { return id == type(); }
  bool virtual_geometry_uptodate() const { return virtual_geometry_uptodate_; }
  void virtual_geometry_uptodate(bool v) { detail::store(*this, virtual_geometry_uptodate_, v); }
  const std::vector<CADTriangle>& triangles() const { return triangles_; }
  void triangles(const std::vector<CADTriangle>& v) { detail::store(*this, triangles_, v); }
  std::vector<double> thickness_sampling(const std::vector<orvo::straight3D>& lines, const bool&) const {
    return tamrel::csm::thickness_sampling(triangles_, lines);
  }
  std::vector<std::vector<orvo::linalg::Vector3>> intersect(const std::vector<orvo::straight3D>& lines) const {
    return tamrel::csm::intersect(triangles_, lines);
  }
  /// Coverage of the points by the geometry's triangles (see the free function).
  std::vector<bool> evaluate_coverage(const std::vector<orvo::linalg::Vector3>& points, double in_plane,
                                      double neg, double pos, const orvo::linalg::Vector3& normal) const {
    return tamrel::csm::evaluate_coverage(triangles_, points, in_plane, neg, pos, normal);
  }

private:
  std::vector<CADTriangle> triangles_;
  bool virtual_geometry_uptodate_ = false;
};

/// The shapes of a CAD geometry's tree, from compound (1201) to vertex (1207).
class CADComponent : public CADEntity<CADComponent> {
public:
  explicit CADComponent(const std::string& name) : CADEntity<CADComponent>(name) {}
  static constexpr bool is(entity_base::id_type id) { return id >= 1201 && id <= 1207; }
  static entity_type_set types();
  bool cad_uptodate() const { return cad_uptodate_; }
  void cad_uptodate(bool v) { detail::store(*this, cad_uptodate_, v); }

private:
  bool cad_uptodate_ = false;
};

/// One shape kind; `Id` is its type id.
template <entity_base::id_type Id>
class CADShape : public CADComponent {
public:
  explicit CADShape(const std::string& name) : CADComponent(name) {}
  static constexpr entity_base::id_type type() { return Id; }
  static constexpr bool is(entity_base::id_type id) { return id == Id; }
};

class CADCompound : public CADShape<entity_base::CAD_COMPOUND> {
public:
  explicit CADCompound(const std::string& name = "CADCompound") : CADShape(name) {}
};
class CADSolid : public CADShape<entity_base::CAD_SOLID> {
public:
  explicit CADSolid(const std::string& name = "CADSolid") : CADShape(name) {}
};
class CADShell : public CADShape<entity_base::CAD_SHELL> {
public:
  explicit CADShell(const std::string& name = "CADShell") : CADShape(name) {}
};
class CADFace : public CADShape<entity_base::CAD_FACE> {
public:
  explicit CADFace(const std::string& name = "CADFace") : CADShape(name) {}
};
class CADWire : public CADShape<entity_base::CAD_WIRE> {
public:
  explicit CADWire(const std::string& name = "CADWire") : CADShape(name) {}
};
class CADEdge : public CADShape<entity_base::CAD_EDGE> {
public:
  explicit CADEdge(const std::string& name = "CADEdge") : CADShape(name) {}
};
class CADVertex : public CADShape<entity_base::CAD_VERTEX> {
public:
  explicit CADVertex(const std::string& name = "CADVertex") : CADShape(name) {}
};

class CADReference : public CADEntity<CADReference> {
public:
  explicit CADReference(const std::string& name = "CADReference") : CADEntity<CADReference>(name) {}
  static constexpr entity_base::id_type type() { return entity_base::CAD_REFERENCE; }
  static constexpr bool is(entity_base::id_type id) { return id == type(); }
  bool cad_reference_uptodate() const { return cad_reference_uptodate_; }
  void cad_reference_uptodate(bool v) { detail::store(*this, cad_reference_uptodate_, v); }
  /// "/"-separated path of the referenced shape in its geometry's CAD tree.
  std::string path() const { return path_; }
  void path(const std::string& v) { detail::store(*this, path_, v); }
  /// Centre of gravity of the shape.
  orvo::linalg::Vector3 cog() const { return cog_; }
  void cog(const orvo::linalg::Vector3& v) { detail::store(*this, cog_, v); }
  orvo::linalg::Vector3 bounding_box_min() const { return bounding_box_min_; }
  void bounding_box_min(const orvo::linalg::Vector3& v) { detail::store(*this, bounding_box_min_, v); }
  orvo::linalg::Vector3 bounding_box_max() const { return bounding_box_max_; }
  void bounding_box_max(const orvo::linalg::Vector3& v) { detail::store(*this, bounding_box_max_, v); }
  /// Length, area or volume of the shape, after its dimension.
  double size() const { return size_; }
  void size(double v) { detail::store(*this, size_, v); }
  /// 0 vertex, 1 edge, 2 face, 3 solid.
  std::uint32_t dimension() const { return dimension_; }
  void dimension(std::uint32_t v) { detail::store(*this, dimension_, v); }

private:
  bool cad_reference_uptodate_ = false;
  std::string path_;
  orvo::linalg::Vector3 cog_ = orvo::linalg::Vector3::Zero();
  orvo::linalg::Vector3 bounding_box_min_ = orvo::linalg::Vector3::Zero();
  orvo::linalg::Vector3 bounding_box_max_ = orvo::linalg::Vector3::Zero();
  double size_ = 0.0;
  std::uint32_t dimension_ = 0;
};

}  // namespace tamrel::csm
