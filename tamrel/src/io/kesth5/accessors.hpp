/*
 * Binds members of the model classes to named file columns and collects, for each stored type, the
 * functions needed to save and rebuild its objects. An accessor's constructor adds the columns in
 * order. make_row then derives the type id, the type test and the matching save function from the
 * accessor class and hides the concrete types behind std::function, so a section can work with any
 * row without knowing the object's class. On save, a row takes the typed object out of a graph
 * wrapper and hands it to the section; for loading, the accessor carries a factory for new
 * objects. type_registry joins these rows with those of the other families once per graph type.
 */
#pragma once
/// The type accessors of the model file (one per stored entity or edge
/// class, with its columns in their fixed order) and the type registry that
/// a section walks to build them.
///
/// A type that the file learns to store is one more accessor class and one
/// more row of `type_registry`; nothing else changes.

#include <boost/filesystem/path.hpp>
#include <boost/graph/adjacency_list.hpp>
#include <boost/make_shared.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "tamrel/csm/cad.hpp"
#include "tamrel/csm/edge_properties.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/reference_surface.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/csm/solution.hpp"
#include "tamrel/src/io/kesth5/lookup_table.hpp"
#include "tamrel/src/io/kesth5/object_helpers.hpp"

namespace tamrel::io::kesth5 {

// The constructor takes no argument, so the accessor cannot tell the sections apart and adds the
// same four columns in both.
template <typename G, typename T = tamrel::csm::OrthotropicMaterial>
struct MaterialAccessor : VertexObjectAccessor<G, T> {
  MaterialAccessor() : VertexObjectAccessor<G, T>("Material") {
    add_column<StringPropertyAccessor, T>(*this, "name", &T::name, &T::name);
    add_column<StringPropertyAccessor, T>(*this, "id", &T::id, &T::id);
    add_column<StringPropertyAccessor, T>(*this, "ext_id", &T::ext_id, &T::ext_id);
    add_column<BoolPropertyAccessor, T>(*this, "locked", &T::locked, &T::locked);
  }
};

/// The defining properties in the defining section, the up-to-date flags in
/// the cached one, so one ply has a row in each under the same position.
template <typename G, typename T = tamrel::csm::ModelingPly>
struct ModelingPlyAccessor : VertexObjectAccessor<G, T> {
  // The flag is the only constructor argument, and construct_accessor relies on that: it finds
  // this constructor by testing whether the class can be built from a bool.
  explicit ModelingPlyAccessor(bool definition_section)
      : VertexObjectAccessor<G, T>("ModelingPly") {
    // The two branches share no column. In particular, name and id are written only in the
    // defining section, so a cached row can be tied to its ply by position but not by its own
    // contents. A new property belongs in one branch, depending on whether it defines the ply or
    // records the state of derived data.
    if (definition_section) {
      add_column<StringPropertyAccessor, T>(*this, "name", &T::name, &T::name);
      add_column<StringPropertyAccessor, T>(*this, "id", &T::id, &T::id);
      add_column<BoolPropertyAccessor, T>(*this, "active", &T::active, &T::active);
      add_column<FloatPropertyAccessor, T>(*this, "ply_angle", &T::ply_angle, &T::ply_angle);
      add_column<UnsignedPropertyAccessor, T>(*this, "number_of_layers", &T::number_of_layers,
                                              &T::number_of_layers);
      add_column<UnsignedPropertyAccessor, T>(*this, "ply_nr", &T::ply_nr, &T::ply_nr);
      add_column<FloatPropertyAccessor, T>(*this, "thickness", &T::thickness, &T::thickness);
      add_column<BoolPropertyAccessor, T>(*this, "const_thickness", &T::const_thickness,
                                          &T::const_thickness);
      // The column name is independent of the C++ name: the file says "draping" while the member
      // is draping_int. Members can be renamed without touching the file, whereas changing the
      // string changes the stored layout.
      add_enum_column<T>(*this, "draping", &T::draping_int, &T::draping_int,
                         tamrel::csm::entity_base::NO_DRAPING,
                         tamrel::csm::entity_base::TABULAR_DRAPING);
      add_enum_column<T>(*this, "thickness_definition", &T::thickness_definition_int,
                         &T::thickness_definition_int, tamrel::csm::entity_base::NOMINAL,
                         tamrel::csm::entity_base::FROM_TABLE);
      add_column<BoolPropertyAccessor, T>(*this, "draping_thickness_correction",
                                          &T::draping_thickness_correction,
                                          &T::draping_thickness_correction);
      add_column<CoordsPropertyAccessor, T>(*this, "seed_point", &T::seed_point, &T::seed_point);
      add_column<CoordsPropertyAccessor, T>(*this, "draping_direction", &T::draping_direction,
                                            &T::draping_direction);
      add_column<BoolPropertyAccessor, T>(*this, "auto_draping_direction",
                                          &T::auto_draping_direction, &T::auto_draping_direction);
      add_column<FloatPropertyAccessor, T>(*this, "draping_mesh_size", &T::draping_mesh_size,
                                           &T::draping_mesh_size);
    } else {
      // These six flags are the whole cached row. They describe whether derived data still matches
      // the ply, which is why they are kept apart from the properties above.
      add_column<BoolPropertyAccessor, T>(*this, "modeling_ply_uptodate",
                                          &T::modeling_ply_uptodate, &T::modeling_ply_uptodate);
      add_column<BoolPropertyAccessor, T>(*this, "draping_uptodate", &T::draping_uptodate,
                                          &T::draping_uptodate);
      add_column<BoolPropertyAccessor, T>(*this, "draping_calculation_uptodate",
                                          &T::draping_calculation_uptodate,
                                          &T::draping_calculation_uptodate);
      add_column<BoolPropertyAccessor, T>(*this, "production_plies_uptodate",
                                          &T::production_plies_uptodate,
                                          &T::production_plies_uptodate);
      add_column<BoolPropertyAccessor, T>(*this, "sensors_uptodate", &T::sensors_uptodate,
                                          &T::sensors_uptodate);
      add_column<BoolPropertyAccessor, T>(*this, "sequence_number_uptodate",
                                          &T::sequence_number_uptodate,
                                          &T::sequence_number_uptodate);
    }
  }
};

/// Derived plies live in the cached section alone; in the defining one the
/// group holds the index column only.
template <typename G, typename T = tamrel::csm::ProductionPly>
struct ProductionPlyAccessor : VertexObjectAccessor<G, T> {
  explicit ProductionPlyAccessor(bool definition_section)
      : VertexObjectAccessor<G, T>("ProductionPly") {
    // The registry lists this type for the cached section alone, but the accessor can still be
    // built with the defining flag set. It then simply has no property columns; returning early is
    // not an error.
    if (definition_section) return;
    add_column<StringPropertyAccessor, T>(*this, "name", &T::name, &T::name);
    add_column<StringPropertyAccessor, T>(*this, "id", &T::id, &T::id);
    add_column<FloatPropertyAccessor, T>(*this, "thickness", &T::thickness, &T::thickness);
    add_column<FloatPropertyAccessor, T>(*this, "angle", &T::angle, &T::angle);
    // Uses the 64-bit column type, unlike ply_nr of ModelingPly, which uses the plain unsigned
    // one. The two are different column types and cannot be swapped without changing what is
    // stored.
    add_column<Unsigned64PropertyAccessor, T>(*this, "pp_ply_nr", &T::pp_ply_nr, &T::pp_ply_nr);
    add_column<BoolPropertyAccessor, T>(*this, "const_thickness", &T::const_thickness,
                                        &T::const_thickness);
    // The up-to-date flags share a row with the properties here, since there is no second section
    // to split them into as ModelingPly does.
    add_column<BoolPropertyAccessor, T>(*this, "production_ply_uptodate",
                                        &T::production_ply_uptodate, &T::production_ply_uptodate);
    add_enum_column<T>(*this, "draping", &T::draping_int, &T::draping_int,
                       tamrel::csm::entity_base::NO_DRAPING,
                       tamrel::csm::entity_base::TABULAR_DRAPING);
    add_column<BoolPropertyAccessor, T>(*this, "draping_uptodate", &T::draping_uptodate,
                                        &T::draping_uptodate);
    add_column<BoolPropertyAccessor, T>(*this, "sensors_uptodate", &T::sensors_uptodate,
                                        &T::sensors_uptodate);
  }
};

// Follows the same pattern as ProductionPlyAccessor: twelve property columns in the cached section
// and none in the defining one, chosen by the flag that construct_accessor passes in.
template <typename G, typename T = tamrel::csm::AnalysisPly>
struct AnalysisPlyAccessor : VertexObjectAccessor<G, T> {
  explicit AnalysisPlyAccessor(bool definition_section)
      : VertexObjectAccessor<G, T>("AnalysisPly") {
    if (definition_section) return;
    add_column<StringPropertyAccessor, T>(*this, "name", &T::name, &T::name);
    add_column<StringPropertyAccessor, T>(*this, "id", &T::id, &T::id);
    add_column<FloatPropertyAccessor, T>(*this, "angle", &T::angle, &T::angle);
    add_column<FloatPropertyAccessor, T>(*this, "thickness", &T::thickness, &T::thickness);
    add_column<UnsignedPropertyAccessor, T>(*this, "num_ips", &T::num_ips, &T::num_ips);
    add_column<UnsignedPropertyAccessor, T>(*this, "obj_index", &T::obj_index, &T::obj_index);
    add_column<Unsigned64PropertyAccessor, T>(*this, "ap_ply_nr", &T::ap_ply_nr, &T::ap_ply_nr);
    add_column<BoolPropertyAccessor, T>(*this, "const_thickness", &T::const_thickness,
                                        &T::const_thickness);
    add_column<BoolPropertyAccessor, T>(*this, "analysis_ply_uptodate",
                                        &T::analysis_ply_uptodate, &T::analysis_ply_uptodate);
    add_column<BoolPropertyAccessor, T>(*this, "draping_uptodate", &T::draping_uptodate,
                                        &T::draping_uptodate);
    add_column<BoolPropertyAccessor, T>(*this, "sensors_uptodate", &T::sensors_uptodate,
                                        &T::sensors_uptodate);
    add_column<BoolPropertyAccessor, T>(*this, "active_in_post_mode", &T::active_in_post_mode,
                                        &T::active_in_post_mode);
  }
};

/// `directory` resolves the relative mesh path on read; the columns copy it.
template <typename G, typename T = tamrel::csm::ReferenceSurface>
struct ReferenceSurfaceAccessor : VertexObjectAccessor<G, T> {
  // Taking a path makes construct_accessor choose its first branch and pass the section directory.
  // The defining flag is not passed on, so both sections get the same columns.
  explicit ReferenceSurfaceAccessor(const boost::filesystem::path& directory)
      : VertexObjectAccessor<G, T>("ReferenceSurface") {
    add_column<StringPropertyAccessor, T>(*this, "name", &T::name, &T::name);
    add_column<StringPropertyAccessor, T>(*this, "id", &T::id, &T::id);
    add_column<BoolPropertyAccessor, T>(*this, "locked", &T::locked, &T::locked);
    // A path needs its own kind of column because its meaning depends on the directory; "format"
    // below is ordinary text and does not.
    add_path_column<T>(*this, "path", &T::path, &T::path, directory);
    add_column<StringPropertyAccessor, T>(*this, "format", &T::format, &T::format);
  }
};

template <typename G, typename T = tamrel::csm::CADGeometry>
struct CADGeometryAccessor : VertexObjectAccessor<G, T> {
  explicit CADGeometryAccessor(const boost::filesystem::path& directory)
      : VertexObjectAccessor<G, T>("CADGeometry") {
    add_column<StringPropertyAccessor, T>(*this, "name", &T::name, &T::name);
    add_column<StringPropertyAccessor, T>(*this, "id", &T::id, &T::id);
    add_column<BoolPropertyAccessor, T>(*this, "active", &T::active, &T::active);
    add_column<BoolPropertyAccessor, T>(*this, "locked", &T::locked, &T::locked);
    // Both file references get the same directory, so a relative path in either column is resolved
    // against the same place.
    add_path_column<T>(*this, "internal_path", &T::internal_path, &T::internal_path, directory);
    add_path_column<T>(*this, "external_file_path", &T::external_file_path,
                       &T::external_file_path, directory);
    add_column<StringPropertyAccessor, T>(*this, "length_unit", &T::length_unit, &T::length_unit);
    add_column<FloatPropertyAccessor, T>(*this, "scale_factor", &T::scale_factor,
                                         &T::scale_factor);
    // The number and the switch are stored independently, so a precision value is kept in the file
    // even while use_default_precision is set.
    add_column<FloatPropertyAccessor, T>(*this, "precision", &T::precision, &T::precision);
    add_column<BoolPropertyAccessor, T>(*this, "use_default_precision",
                                        &T::use_default_precision, &T::use_default_precision);
  }
};

template <typename G, typename T = tamrel::csm::Solution>
struct SolutionAccessor : VertexObjectAccessor<G, T> {
  explicit SolutionAccessor(const boost::filesystem::path& directory)
      : VertexObjectAccessor<G, T>("Solution") {
    add_column<StringPropertyAccessor, T>(*this, "name", &T::name, &T::name);
    add_column<StringPropertyAccessor, T>(*this, "id", &T::id, &T::id);
    add_column<BoolPropertyAccessor, T>(*this, "active", &T::active, &T::active);
    // A signed column, in contrast to the unsigned ply numbers above, so a negative value can be
    // represented.
    add_column<IntPropertyAccessor, T>(*this, "set", &T::set, &T::set);
    // Both paths go through the path column with the section's directory; storing one of them as a
    // plain string would lose the resolution on read.
    add_path_column<T>(*this, "path", &T::path, &T::path, directory);
    add_path_column<T>(*this, "path2", &T::path2, &T::path2, directory);
    add_column<StringPropertyAccessor, T>(*this, "format", &T::format, &T::format);
    add_column<BoolPropertyAccessor, T>(*this, "use_tamrel_to_compute_pp_results",
                                        &T::use_tamrel_to_compute_pp_results,
                                        &T::use_tamrel_to_compute_pp_results);
    add_column<BoolPropertyAccessor, T>(*this, "recompute_iss_of_solids",
                                        &T::recompute_iss_of_solids, &T::recompute_iss_of_solids);
    add_column<BoolPropertyAccessor, T>(*this, "use_solid_results", &T::use_solid_results,
                                        &T::use_solid_results);
    add_column<BoolPropertyAccessor, T>(*this, "read_stresses_strains", &T::read_stresses_strains,
                                        &T::read_stresses_strains);
    add_column<StringPropertyAccessor, T>(*this, "ext_id", &T::ext_id, &T::ext_id);
  }
};

/// Name, id and active: the first columns of most stored entity types.
template <typename T, typename G>
void add_named_active_columns(Accessor<G>& accessor) {
  // T comes first in the template list because it cannot be deduced: a caller names the class and
  // lets G follow from the accessor. The columns are added in the order of the calls, so an
  // accessor whose file layout starts with these three has to call this before adding its own.
  add_column<StringPropertyAccessor, T>(accessor, "name", &T::name, &T::name);
  add_column<StringPropertyAccessor, T>(accessor, "id", &T::id, &T::id);
  add_column<BoolPropertyAccessor, T>(accessor, "active", &T::active, &T::active);
}

// Deriving from the edge base is what gives this type its edge behaviour: make_row looks at the
// base class to decide whether to fill save_edge or save_vertex.
template <typename G, typename T = tamrel::csm::MaterialFieldProperty>
struct MaterialFieldPropertyAccessor : EdgeObjectAccessor<G, T> {
  MaterialFieldPropertyAccessor() : EdgeObjectAccessor<G, T>("MaterialFieldProperty") {
    add_column<StringPropertyAccessor, T>(*this, "column_name", &T::column_name, &T::column_name);
    add_column<StringPropertyAccessor, T>(*this, "field_name", &T::field_name, &T::field_name);
  }
};

// ---------------------------------------------------------------------------
// Type registry

template <typename G>
class H5ObjectContainer;

// The kind is passed to make_row by hand, while the save function is chosen from the accessor's
// base class. The two must agree, or a row would announce one kind and carry the save function of
// the other.
enum class ObjectKind { vertex, edge };
/// Which sections register a type: both, or the cached section alone.
enum class Sections { both, cache_only };

/// One stored type: its group name, class, type id, kind, sections, and the
/// factory of its accessor, which also carries how a new object of a loaded
/// row is constructed.
template <typename G>
struct TypeRow {
  using vertex_wrapper = typename boost::vertex_bundle_type<G>::type;
  using edge_wrapper = typename boost::edge_bundle_type<G>::type;

  // The fields are filled by position in make_row, so inserting or reordering one here means
  // changing that initializer as well. This name is also the key by which the save functions
  // address the type's accessor in a section.
  std::string type_name;
  std::string class_name;
  // The id of the class, taken from its static type(). When saving, the id written comes from the
  // vertex or edge wrapper instead.
  std::uint16_t type_id;
  ObjectKind kind;
  Sections sections;
  /// Builds the accessor given the section directory and defining flag.
  std::function<std::unique_ptr<Accessor<G>>(const boost::filesystem::path& directory,
                                              bool defining)>
      make_accessor;
  /// Vertex rows: registers the vertex's object (its own type id) in a
  /// section, with `register_vertex` as `add_vertex_object` takes it; a
  /// look-up table also hands its body to the section. Empty for edge rows.
  std::function<bool(H5ObjectContainer<G>& section, const vertex_wrapper& vertex,
                     std::uint32_t& position, bool register_vertex)>
      save_vertex;
  /// Edge rows: appends the edge with its object. Empty for vertex rows.
  std::function<bool(H5ObjectContainer<G>& section, const edge_wrapper& edge,
                     std::uint32_t source, std::uint32_t target)>
      save_edge;
  /// The class's own type test; true for `type_id` alone, which lets a
  /// look-up by id stand for a walk over the class tests.
  bool (*is_type)(int id) = nullptr;
};

namespace detail {
// Builds an accessor from whichever arguments its constructor accepts, decided at compile time. It
// returns the concrete type rather than the base, because make_row still has to set make_object on
// it.
template <typename AccessorT>
std::unique_ptr<AccessorT> construct_accessor(const boost::filesystem::path& directory,
                                              bool defining) {
  // The path is tried first, then the flag, then no argument. A constructor that needs both the
  // directory and the flag matches none of these and fails to compile, so such an accessor would
  // need a branch of its own.
  if constexpr (std::is_constructible_v<AccessorT, const boost::filesystem::path&>)
    return std::make_unique<AccessorT>(directory);
  else if constexpr (std::is_constructible_v<AccessorT, bool>)
    return std::make_unique<AccessorT>(defining);
  else
    return std::make_unique<AccessorT>();
}

// Having a nested data_type is the whole test. Adding an alias of that name to another accessor
// would send its objects through the table code in save_vertex too.
template <typename AccessorT>
concept table_accessor = requires { typename AccessorT::data_type; };

// Turns an accessor class into a registry row. Everything that depends on the object's class is
// captured in lambdas here: building the accessor, extracting the typed object from a wrapper, and
// testing a type id. `construct` supplies a fresh object for each loaded row.
template <typename G, typename AccessorT>
TypeRow<G> make_row(const char* type_name, const char* class_name, ObjectKind kind,
                    Sections sections,
                    object_factory<typename AccessorT::object_type> construct) {
  using T = typename AccessorT::object_type;
  using Row = TypeRow<G>;
  // The id is narrowed to 16 bits, so a class's type value must fit: 65537 would be stored as 1.
  // The two empty functions are placeholders, one of which is assigned below; the other stays
  // empty and must not be called.
  Row row{type_name, class_name, static_cast<std::uint16_t>(T::type()), kind, sections,
          [construct](const boost::filesystem::path& directory, bool defining) {
            // The factory is captured by copy, so one row can build a separate accessor for each
            // section that asks, every one with the same way of creating objects.
            auto accessor = construct_accessor<AccessorT>(directory, defining);
            // Has to be set while the concrete type is still known; the next line reduces the
            // pointer to the common base.
            accessor->make_object = construct;
            return std::unique_ptr<Accessor<G>>(std::move(accessor));
          },
          {}, {},
          [](int id) { return T::is(static_cast<decltype(T::type())>(id)); }};
  // An owned copy for the save lambdas, which live as long as the row and so must not depend on
  // the lifetime of the caller's character pointer.
  const std::string name = type_name;
  // Decided by the accessor's base, not by `kind`. Only the chosen branch is instantiated, so an
  // edge class does not need what the vertex branch asks of it.
  if constexpr (std::is_base_of_v<VertexObjectAccessorBase<G>, AccessorT>) {
    // The section class is only declared in this header. The calls on it depend on G, so its full
    // definition is needed where a row is instantiated, not where this template is read.
    row.save_vertex = [name](H5ObjectContainer<G>& section, const typename Row::vertex_wrapper& vertex,
                             std::uint32_t& position, bool register_vertex) {
      // The object is dereferenced right below, so the vertex must hold a T. Picking the row whose
      // type matches the vertex is up to the caller.
      const boost::shared_ptr<T> object = vertex.template get<T>();
      // Passing vertex.type() keeps the object's own id in the file. A false result leaves at
      // once, before any table data is added, so a refused object does not leave a body behind.
      if (!section.add_vertex_object(name, static_cast<std::uint16_t>(vertex.type()), *object,
                                     position, register_vertex))
        return false;
      // Runs for table types whenever the call above returned true, whatever register_vertex was.
      // The body is created under the object's id, filled from the object, and queued on the
      // accessor that the section keeps under the same type name.
      if constexpr (table_accessor<AccessorT>) {
        auto body = std::make_shared<typename AccessorT::data_type>(object->id());
        body->data_from_object(*object);
        section.template vertex_object_accessor<AccessorT>(name).append_table_data(body);
      }
      return true;
    };
  } else {
    // The ends of the edge are given as 32-bit numbers rather than as vertices, so the caller must
    // already have worked them out. The section's answer is returned as it is, and there is no
    // table step for edges.
    row.save_edge = [name](H5ObjectContainer<G>& section, const typename Row::edge_wrapper& edge,
                           std::uint32_t source, std::uint32_t target) {
      return section.add_edge_object(source, target, name,
                                     static_cast<std::uint16_t>(edge.type()),
                                     *edge.template get<T>());
    };
  }
  return row;
}

/// A row whose object is the class built with its name alone.
template <typename G, typename AccessorT>
TypeRow<G> named_row(const char* type_name, const char* class_name, const char* object_name) {
  using T = typename AccessorT::object_type;
  // Copied into a string that the factory keeps, since the factory runs long after this call. The
  // object name may differ from the type name, as with "ModelingPly.1" for ModelingPly below. Kind
  // and sections are fixed to vertex and both; an edge or a cache-only type has to use make_row
  // directly.
  const std::string name = object_name;
  return make_row<G, AccessorT>(type_name, class_name, ObjectKind::vertex, Sections::both,
                                [name] { return boost::make_shared<T>(name); });
}
}  // namespace detail

// The rows of the other stored types, each family in a header of its own
// beside this one and instantiated in a source of its own.
template <typename G>
void append_laminate_rows(std::vector<TypeRow<G>>& rows);
template <typename G>
void append_edge_property_rows(std::vector<TypeRow<G>>& rows);
template <typename G>
void append_selection_rows(std::vector<TypeRow<G>>& rows);
template <typename G>
void append_geometry_rows(std::vector<TypeRow<G>>& rows);
template <typename G>
void append_result_rows(std::vector<TypeRow<G>>& rows);

/// Every stored type, in no particular order: sections visit them by name.
template <typename G>
const std::vector<TypeRow<G>>& type_registry() {
  namespace csm = tamrel::csm;
  using detail::make_row;
  // Built on the first call for each G and kept until the program ends; the language makes this
  // initialization safe against concurrent first calls. Nothing that runs while the table is being
  // filled may call type_registry for the same G, because re-entering the initialization of a
  // static is undefined.
  static const std::vector<TypeRow<G>> rows = [] {
    // The factories are stored here, not run: no model object is created until an accessor uses
    // its make_object. Each entry pairs an accessor with a factory for that accessor's own object
    // class.
    std::vector<TypeRow<G>> all = {
      make_row<G, MaterialAccessor<G>>("Material", "tamrel::csm::OrthotropicMaterial",
                                       ObjectKind::vertex, Sections::both,
                                       [] { return boost::make_shared<csm::OrthotropicMaterial>(); }),
      make_row<G, LookUpTable1DAccessor<G>>(
          "LookUpTable1D", "tamrel::csm::LookUpTable1D", ObjectKind::vertex, Sections::both,
          [] { return boost::make_shared<csm::LookUpTable1D>("LookUpTable1D"); }),
      make_row<G, LookUpTable3DAccessor<G>>(
          "LookUpTable3D", "tamrel::csm::LookUpTable3D", ObjectKind::vertex, Sections::both,
          [] { return boost::make_shared<csm::LookUpTable3D>("LookUpTable3D"); }),
      make_row<G, ModelingPlyAccessor<G>>(
          "ModelingPly", "tamrel::csm::ModelingPly", ObjectKind::vertex, Sections::both,
          [] { return boost::make_shared<csm::ModelingPly>("ModelingPly.1"); }),
      make_row<G, ProductionPlyAccessor<G>>(
          "ProductionPly", "tamrel::csm::ProductionPly", ObjectKind::vertex, Sections::cache_only,
          [] { return boost::make_shared<csm::ProductionPly>(); }),
      make_row<G, AnalysisPlyAccessor<G>>(
          "AnalysisPly", "tamrel::csm::AnalysisPly", ObjectKind::vertex, Sections::cache_only,
          [] { return boost::make_shared<csm::AnalysisPly>(); }),
      make_row<G, ReferenceSurfaceAccessor<G>>(
          "ReferenceSurface", "tamrel::csm::ReferenceSurface", ObjectKind::vertex, Sections::both,
          [] { return boost::make_shared<csm::ReferenceSurface>("ReferenceSurface"); }),
      make_row<G, CADGeometryAccessor<G>>(
          "CADGeometry", "tamrel::csm::CADGeometry", ObjectKind::vertex, Sections::both, [] {
            // The constructor takes a path and a number besides the name, so named_row could not
            // build this type. The path starts out empty; the file locations have columns of their
            // own in the accessor.
            return boost::make_shared<csm::CADGeometry>("CADGeometry.1", boost::filesystem::path(),
                                                        1.0);
          }),
      make_row<G, SolutionAccessor<G>>("Solution", "tamrel::csm::Solution", ObjectKind::vertex,
                                       Sections::both,
                                       [] { return boost::make_shared<csm::Solution>("Solution"); }),
      make_row<G, MaterialFieldPropertyAccessor<G>>(
          "MaterialFieldProperty", "tamrel::csm::MaterialFieldProperty", ObjectKind::edge,
          Sections::both, [] { return boost::make_shared<csm::MaterialFieldProperty>(); }),
    };
    // Each family adds its rows to the same vector. A new family needs its call here, since a type
    // without a row is unknown to whoever walks the registry.
    append_laminate_rows<G>(all);
    append_edge_property_rows<G>(all);
    append_selection_rows<G>(all);
    append_geometry_rows<G>(all);
    append_result_rows<G>(all);
    return all;
  }();
  // Returned by reference to the one const table, so callers may keep pointers to its rows but
  // cannot add or change any.
  return rows;
}

}  // namespace tamrel::io::kesth5
