#pragma once
/// CAD links: imported CAD geometries, their shapes, references into them
/// and virtual geometries assembled from references.

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "orvo/linalg/straight3d.hpp"
#include "orvo/linalg/vector.hpp"
#include "orvo_occ/cad_document.hpp"

#include "tamrel/csm/entity_property.hpp"
#include "tamrel/csm/type_set.hpp"
#include "tamrel/src/named_entity.hpp"

namespace tamrel::csm {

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
  /// A length, model units: the default of the three capture tolerances of
  /// the CAD rules that use this geometry (0.1 times the average element
  /// size unless the user sets it). No offset surface is built from it.
  double offset() const { return offset_; }
  void offset(double v) { detail::store(*this, offset_, v); }
  bool cad_geometry_uptodate() const { return cad_geometry_uptodate_; }
  void cad_geometry_uptodate(bool v) { detail::store(*this, cad_geometry_uptodate_, v); }
  /// Whether the update derives the offset from the mesh; not stored in the model file.
  bool use_default_offset() const { return use_default_offset_; }
  void use_default_offset(bool v) { detail::store(*this, use_default_offset_, v); }

  /// The imported shapes. A geometry without an external file keeps the
  /// document it was given.
  const orvo_occ::CadDocument& document() const { return document_; }
  void document(orvo_occ::CadDocument v);
  /// Re-reads `external_file_path` (STEP, IGES or BREP) when it is set,
  /// lengths in the file's unit times the scale factor, and takes the
  /// file's length unit; without a file the document in memory is kept. A
  /// file that cannot be read raises "CAD Geometry <id>: cannot read CAD
  /// document <path>: <reason>" and changes nothing.
  void update();
  /// Closes the kernel's document (names, colours); shapes, maps and
  /// labels stay, since references are mapped and measured after the tree
  /// is rebuilt.
  void reset_xcaf_doc() { document_.reset_xcaf_doc(); }

  void get_subshapes(orvo_occ::CompoundMap& compounds, orvo_occ::ShapeMap& solids, orvo_occ::ShapeMap& shells,
                     orvo_occ::ShapeMap& faces, orvo_occ::ShapeMap& wires, orvo_occ::ShapeMap& edges) const {
    document_.get_subshapes(compounds, solids, shells, faces, wires, edges);
  }
  orvo_occ::LabelName get_label_of_shape(int type, int index) const {
    return document_.get_label_of_shape(type, index);
  }
  /// Size, centre of gravity, bounding box and dimension of a shape (see
  /// `orvo_occ::CadDocument::properties`); an unknown shape raises.
  orvo_occ::GlobalProperties properties(int type, int index, const std::string& label) const;
  /// Hands `interface` the chosen shapes' faces: every face when
  /// `whole`, else the faces below each named compound and below each
  /// (shape type, index) of solids, shells and faces; wires, edges and
  /// vertices bring none. An unknown shape raises and hands nothing.
  void build_virtual_occ_shape(bool whole, const orvo_occ::NameSet& names, const orvo_occ::IndexMap& indices,
                               orvo_occ::OCCCADInterface& interface) const;

  /// Per point the nearest point of the faces, with the outward normal there.
  std::vector<orvo_occ::NearestPoint> nearest(const std::vector<orvo::linalg::Vector3>& points) const {
    return document_.nearest(points);
  }
  /// Per line the distance from its first to its last crossing of the faces,
  /// 0 with fewer than two; the flag is kept for callers and not used.
  std::vector<double> thickness_sampling(const std::vector<orvo::straight3D>& lines, const bool&) const {
    return document_.thickness_sampling(lines, precision_);
  }
  /// Per line every point where it meets a face, ascending along its
  /// direction, crossings within the precision merged.
  std::vector<std::vector<orvo::linalg::Vector3>> intersect(const std::vector<orvo::straight3D>& lines) const {
    return document_.intersect(lines, precision_);
  }

private:
  orvo_occ::CadDocument document_;
  bool use_default_offset_ = true;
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
  /// Copied from the CAD geometry by the update.
  std::string length_unit() const { return length_unit_; }
  void length_unit(const std::string& v) { detail::store(*this, length_unit_, v); }
  double scale_factor() const { return scale_factor_; }
  void scale_factor(double v) { detail::store(*this, scale_factor_, v); }
  double precision() const { return precision_; }
  void precision(double v) { detail::store(*this, precision_, v); }
  /// Receives the combined shape from `CADGeometry::build_virtual_occ_shape`.
  orvo_occ::OCCCADInterface& occ_cad_interface() { return interface_; }
  const orvo_occ::OCCCADInterface& occ_cad_interface() const { return interface_; }
  /// Nothing left to do: the interface indexes the faces as it receives them.
  void update() {}
  /// Turns every received face over (its normal flips), keeping the choice of shapes.
  void reverse() { interface_.reverse(); }
  entity_base::status_type status() const {
    return virtual_geometry_uptodate_ ? entity_base::UPTODATE : entity_base::NOT_UPTODATE;
  }
  /// The number of received faces.
  int face_count() const { return interface_.face_count(); }
  std::vector<double> thickness_sampling(const std::vector<orvo::straight3D>& lines, const bool&) const {
    return interface_.thickness_sampling(lines, precision_);
  }
  std::vector<std::vector<orvo::linalg::Vector3>> intersect(const std::vector<orvo::straight3D>& lines) const {
    return interface_.intersect(lines, precision_);
  }
  std::vector<orvo_occ::NearestPoint> nearest(const std::vector<orvo::linalg::Vector3>& points) const {
    return interface_.nearest(points);
  }
  /// One flag per point, in point order: whether the received faces cover
  /// the point within the capture tolerances. The signed distance d of a
  /// point is taken along `normal` when it is not zero (any face whose
  /// surface the line through the point meets may cover it), else along the
  /// normal of the nearest face at its nearest point (only that face
  /// decides; the first on equal distance). d is a root of the line on the
  /// face's surface, the foot the point there; a point is covered when
  /// -neg <= d <= pos and the foot lies within `in_plane` of the closed face.
  std::vector<bool> evaluate_coverage(const std::vector<orvo::linalg::Vector3>& points, double in_plane,
                                      double neg, double pos, const orvo::linalg::Vector3& normal) const {
    return interface_.evaluate_coverage(points, in_plane, neg, pos, normal);
  }

private:
  orvo_occ::OCCCADInterface interface_;
  std::string length_unit_;
  double scale_factor_ = 1.0;
  double precision_ = 0.0;
  bool virtual_geometry_uptodate_ = false;
};

/// The shapes of a CAD geometry's tree, from compound (1201) to vertex (1207).
/// Components are not stored in the model file: the geometry update
/// rebuilds them from the imported shapes.
class CADComponent : public CADEntity<CADComponent> {
public:
  /// `index` is the shape's index in the document (a compound's build
  /// position); `locked` marks a component confirmed by the current build.
  explicit CADComponent(const std::string& name, int index = 0, bool locked = false)
      : CADEntity<CADComponent>(name), map_index_(index), locked_(locked) {}
  static constexpr bool is(entity_base::id_type id) { return id >= 1201 && id <= 1207; }
  static entity_type_set types();
  bool cad_uptodate() const { return cad_uptodate_; }
  void cad_uptodate(bool v) { detail::store(*this, cad_uptodate_, v); }
  entity_base::status_type status() const {
    return cad_uptodate_ ? entity_base::UPTODATE : entity_base::NOT_UPTODATE;
  }
  /// Linked directly below the CAD geometry.
  bool free() const { return free_; }
  void free(bool v) { detail::store(*this, free_, v); }
  bool locked() const { return locked_; }
  void locked(bool v) { detail::store(*this, locked_, v); }
  int map_index() const { return map_index_; }
  void map_index(int v) { detail::store(*this, map_index_, v); }
  /// The imported shape's label; empty when the document gives none.
  std::string label() const { return label_; }
  void label(const std::string& v) { detail::store(*this, label_, v); }

private:
  int map_index_ = 0;
  bool locked_ = false;
  bool free_ = false;
  bool cad_uptodate_ = false;
  std::string label_;
};

namespace detail {
constexpr const char* cad_type_str(entity_base::id_type id) {
  switch (id) {
    case entity_base::CAD_COMPOUND: return "Compound";
    case entity_base::CAD_SOLID: return "Solid";
    case entity_base::CAD_SHELL: return "Shell";
    case entity_base::CAD_FACE: return "Face";
    case entity_base::CAD_WIRE: return "Wire";
    case entity_base::CAD_EDGE: return "Edge";
    default: return "Vertex";
  }
}
}  // namespace detail

/// One shape kind; `Id` is its type id.
template <entity_base::id_type Id>
class CADShape : public CADComponent {
public:
  explicit CADShape(const std::string& name, int index = 0, bool locked = false) : CADComponent(name, index, locked) {}
  static constexpr entity_base::id_type type() { return Id; }
  static constexpr bool is(entity_base::id_type id) { return id == Id; }
  /// The kind in messages and generated names.
  static std::string type_str() { return detail::cad_type_str(Id); }
};

class CADCompound : public CADShape<entity_base::CAD_COMPOUND> {
public:
  explicit CADCompound(const std::string& name = "CADCompound", int index = 0, bool locked = false)
      : CADShape(name, index, locked) {}
};
class CADSolid : public CADShape<entity_base::CAD_SOLID> {
public:
  explicit CADSolid(const std::string& name = "CADSolid", int index = 0, bool locked = false)
      : CADShape(name, index, locked) {}
};
class CADShell : public CADShape<entity_base::CAD_SHELL> {
public:
  explicit CADShell(const std::string& name = "CADShell", int index = 0, bool locked = false)
      : CADShape(name, index, locked) {}
};
class CADFace : public CADShape<entity_base::CAD_FACE> {
public:
  explicit CADFace(const std::string& name = "CADFace", int index = 0, bool locked = false)
      : CADShape(name, index, locked) {}
};
class CADWire : public CADShape<entity_base::CAD_WIRE> {
public:
  explicit CADWire(const std::string& name = "CADWire", int index = 0, bool locked = false)
      : CADShape(name, index, locked) {}
};
class CADEdge : public CADShape<entity_base::CAD_EDGE> {
public:
  explicit CADEdge(const std::string& name = "CADEdge", int index = 0, bool locked = false)
      : CADShape(name, index, locked) {}
};
class CADVertex : public CADShape<entity_base::CAD_VERTEX> {
public:
  explicit CADVertex(const std::string& name = "CADVertex", int index = 0, bool locked = false)
      : CADShape(name, index, locked) {}
};

class CADReference : public CADEntity<CADReference> {
public:
  explicit CADReference(const std::string& name = "CADReference") : CADEntity<CADReference>(name) {}
  static constexpr entity_base::id_type type() { return entity_base::CAD_REFERENCE; }
  static constexpr bool is(entity_base::id_type id) { return id == type(); }
  bool cad_reference_uptodate() const { return cad_reference_uptodate_; }
  void cad_reference_uptodate(bool v) { detail::store(*this, cad_reference_uptodate_, v); }
  entity_base::status_type status() const {
    return cad_reference_uptodate_ ? entity_base::UPTODATE : entity_base::NOT_UPTODATE;
  }
  /// Zeroes the copied shape properties.
  void reset_properties() {
    const orvo::linalg::Vector3 zero = orvo::linalg::Vector3::Zero();
    size(0.0);
    cog(zero);
    bounding_box_min(zero);
    bounding_box_max(zero);
    dimension(0);
  }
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

namespace cad {
/// The document's shape-type value of a component kind: 1201 → 0, 1202 → 2
/// … 1207 → 7; another id raises.
int shape_type(entity_base::id_type id);
}  // namespace cad

}  // namespace tamrel::csm
