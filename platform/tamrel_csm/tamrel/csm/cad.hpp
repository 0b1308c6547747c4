#pragma once
/// CAD links: imported CAD geometries, their shapes, references into them
/// and virtual geometries assembled from references.

#include <string>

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
  static constexpr entity_base::id_type type() { return entity_base::CAD_GEOMETRY; }
  static constexpr bool is(entity_base::id_type id) { return id == type(); }
  /// Offset of the geometry's surfaces along their normals, model length units.
  double offset() const { return offset_; }
  void offset(double v) { detail::store(*this, offset_, v); }
  bool cad_geometry_uptodate() const { return cad_geometry_uptodate_; }
  void cad_geometry_uptodate(bool v) { detail::store(*this, cad_geometry_uptodate_, v); }

private:
  double offset_ = 0.0;
  bool cad_geometry_uptodate_ = false;
};

class VirtualGeometry : public CADEntity<VirtualGeometry> {
public:
  explicit VirtualGeometry(const std::string& name = "VirtualGeometry")
      : CADEntity<VirtualGeometry>(name) {}
  static constexpr entity_base::id_type type() { return entity_base::VIRTUAL_GEOMETRY; }
  static constexpr bool is(entity_base::id_type id) { return id == type(); }
  bool virtual_geometry_uptodate() const { return virtual_geometry_uptodate_; }
  void virtual_geometry_uptodate(bool v) { detail::store(*this, virtual_geometry_uptodate_, v); }

private:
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

private:
  bool cad_reference_uptodate_ = false;
};

}  // namespace tamrel::csm
