#pragma once
/// The reference surface (the mesh file the model refers to) and analysis
/// meshes derived from it.

#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <string>

#include "orvo/linalg/box.hpp"
#include "tamrel/csm/entity_base.hpp"
#include "tamrel/csm/entity_property.hpp"
#include "tamrel/src/named_entity.hpp"

namespace tamrel::csm {

class ReferenceSurface : public tamrel::NamedEntity<entity_base, ReferenceSurface> {
public:
  explicit ReferenceSurface(const std::string& name = "ReferenceSurface")
      : tamrel::NamedEntity<entity_base, ReferenceSurface>(name, "", true) {}
  static constexpr entity_base::id_type type() { return entity_base::REFERENCE_SURFACE; }
  static constexpr bool is(entity_base::id_type id) { return id == type(); }

  bool active() const { return get_active(); }
  void active(bool v) {
    set_active(v);
    status_changed(true);
  }
  bool locked() const { return locked_; }
  void locked(bool v) { detail::store(*this, locked_, v); }
  /// The mesh file.
  boost::filesystem::path path() const { return path_; }
  void path(const boost::filesystem::path& v) { detail::store(*this, path_, v); }
  /// Format of the mesh file.
  std::string format() const { return format_; }
  void format(const std::string& v) { detail::store(*this, format_, v); }
  bool reference_surface_uptodate() const { return reference_surface_uptodate_; }
  void reference_surface_uptodate(bool v) { detail::store(*this, reference_surface_uptodate_, v); }
  /// Axis-aligned box of the surface's nodes; the default box without nodes.
  orvo::Box bounding_box() const { return bounding_box_; }
  void bounding_box(const orvo::Box& v) { detail::store(*this, bounding_box_, v); }

private:
  bool locked_ = false;
  orvo::Box bounding_box_;
  boost::filesystem::path path_;
  std::string format_;
  bool reference_surface_uptodate_ = false;
};

class AnalysisMesh : public tamrel::NamedEntity<entity_base, AnalysisMesh> {
public:
  /// How the mesh takes its layup; only the first two are computed.
  enum analysis_mesh_type { MAP_LAYUP = 0, SHELL = 1, SOLID = 2 };

  explicit AnalysisMesh(const std::string& name = "AnalysisMesh")
      : tamrel::NamedEntity<entity_base, AnalysisMesh>(name, "", true) {}
  static constexpr entity_base::id_type type() { return entity_base::ANALYSIS_MESH; }
  static constexpr bool is(entity_base::id_type id) { return id == type(); }

  bool active() const { return get_active(); }
  void active(bool v) {
    set_active(v);
    status_changed(true);
  }
  std::int32_t kind() const { return kind_; }
  void kind(std::int32_t v) { detail::store(*this, kind_, v); }
  bool analysis_mesh_uptodate() const { return analysis_mesh_uptodate_; }
  void analysis_mesh_uptodate(bool v) { detail::store(*this, analysis_mesh_uptodate_, v); }
  /// Whether the mesh follows its reference surface; only a linked mesh is
  /// recomputed from it.
  bool is_linked() const { return linked_; }
  void is_linked(bool v) { detail::store(*this, linked_, v); }

private:
  std::int32_t kind_ = SHELL;
  bool analysis_mesh_uptodate_ = false;
  bool linked_ = false;
};

}  // namespace tamrel::csm
