/*
 * Maps vertex objects for geometry, probes and solid models to named storage columns, and lists
 * them as rows in the same kind of table the edge types use. Each accessor constructor first
 * builds VertexObjectAccessor with the type name, then registers columns that reach the object
 * through its overloaded getters and setters. append_geometry_rows pairs each accessor with its
 * names and a way to create an object: either named_row with a name string, or make_row with an
 * explicit factory where the constructor needs other arguments. The accessors keep no object
 * values themselves. The extern declarations at the end hand the ModelGraph instances to a
 * separate source file, so the lists there must agree.
 */
#pragma once
/// The stored geometry, probe and solid-model types: CAD references, virtual
/// geometries, section cuts, sensors, sampling points, solid models and the
/// solid model's guide geometries.

#include <boost/make_shared.hpp>

#include "tamrel/csm/cad.hpp"
#include "tamrel/csm/section_cut.hpp"
#include "tamrel/csm/sensor.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/solid_model/guide_geometries.hpp"
#include "tamrel/src/csm/solid_model/solid_model_entities.hpp"
#include "tamrel/src/io/kesth5/accessors.hpp"

namespace tamrel::io::kesth5 {

/// "path" is the shape's place in the CAD tree, kept as the plain text it is.
template <typename G, typename T = tamrel::csm::CADReference>
struct CADReferenceAccessor : VertexObjectAccessor<G, T> {
  // T is a template parameter with a default, so the &T:: names are looked up on instantiation.
  // Another type with the same member functions could be put in its place without touching the
  // column list.
  CADReferenceAccessor() : VertexObjectAccessor<G, T>("CADReference") {
    add_named_active_columns<T>(*this);
    add_column<StringPropertyAccessor, T>(*this, "path", &T::path, &T::path);
    add_column<CoordsPropertyAccessor, T>(*this, "cog", &T::cog, &T::cog);
    // The box is stored as two corner points in separate columns. Each is read and set on its own,
    // and nothing in this constructor compares the two, so code relying on min being below max
    // must look elsewhere for that rule.
    add_column<CoordsPropertyAccessor, T>(*this, "bounding_box_min", &T::bounding_box_min,
                                          &T::bounding_box_min);
    add_column<CoordsPropertyAccessor, T>(*this, "bounding_box_max", &T::bounding_box_max,
                                          &T::bounding_box_max);
    add_column<FloatPropertyAccessor, T>(*this, "size", &T::size, &T::size);
    add_column<UnsignedPropertyAccessor, T>(*this, "dimension", &T::dimension, &T::dimension);
  }
};

template <typename G, typename T = tamrel::csm::VirtualGeometry>
struct VirtualGeometryAccessor : VertexObjectAccessor<G, T> {
  // This type adds nothing to the shared columns. The accessor still exists as a separate type
  // because its row needs one carrying this type name and this T.
  VirtualGeometryAccessor() : VertexObjectAccessor<G, T>("VirtualGeometry") {
    add_named_active_columns<T>(*this);
  }
};

template <typename G, typename T = tamrel::csm::SectionCut>
struct SectionCutAccessor : VertexObjectAccessor<G, T> {
  // Name and id are registered singly instead of through add_named_active_columns, and there is no
  // active column in this list. Switching to the shared helper could therefore change which
  // columns a section cut has.
  SectionCutAccessor() : VertexObjectAccessor<G, T>("SectionCut") {
    add_column<StringPropertyAccessor, T>(*this, "name", &T::name, &T::name);
    add_column<StringPropertyAccessor, T>(*this, "id", &T::id, &T::id);
    add_column<BoolPropertyAccessor, T>(*this, "locked", &T::locked, &T::locked);
    // An unknown cut type is kept: the ply ordering reports it where it is used.
    add_column<ShortPropertyAccessor, T>(*this, "section_cut_type", &T::section_cut_type_int,
                                         &T::section_cut_type_int);
    // Unlike the cut type above, this column is registered with two enumerators, normal_to_surface
    // and in_plane. An intersection type added outside that pair has to be considered here as
    // well, whereas a new cut type needs no change to its column.
    add_enum_column<T>(*this, "intersection_type", &T::intersection_type_int,
                       &T::intersection_type_int, T::normal_to_surface, T::in_plane);
    add_column<CoordsPropertyAccessor, T>(*this, "plane_point", &T::plane_point, &T::plane_point);
    add_column<CoordsPropertyAccessor, T>(*this, "plane_direction", &T::plane_direction,
                                          &T::plane_direction);
    // The column name and the member name both end in 1. The string is the stored name, so it must
    // stay as it is even if the member is renamed.
    add_column<CoordsPropertyAccessor, T>(*this, "in_plane_reference_direction1",
                                          &T::in_plane_reference_direction1,
                                          &T::in_plane_reference_direction1);
    add_column<FloatPropertyAccessor, T>(*this, "scale_factor", &T::scale_factor,
                                         &T::scale_factor);
    add_column<FloatPropertyAccessor, T>(*this, "core_scale_factor", &T::core_scale_factor,
                                         &T::core_scale_factor);
    // Here the stored name and the member differ: the column is extrusion_type, but the value
    // passes through extrusion_method_int. Aligning the string with the member would rename the
    // column, and data stored under the present name would no longer match it. The enumerators
    // wire_frame and analysis_ply_wise are passed along as for the intersection type.
    add_enum_column<T>(*this, "extrusion_type", &T::extrusion_method_int, &T::extrusion_method_int,
                       T::wire_frame, T::analysis_ply_wise);
    // The flag and the tolerance are independent columns. A cut with the flag set and a tolerance
    // of 0.5 has both registered, so the 0.5 is not dropped from the columns merely because the
    // default is in use.
    add_column<BoolPropertyAccessor, T>(*this, "use_default_tolerance", &T::use_default_tolerance,
                                        &T::use_default_tolerance);
    add_column<FloatPropertyAccessor, T>(*this, "tolerance", &T::tolerance, &T::tolerance);
    // One flag stands beside two values here, the search radius and the number of interpolation
    // points. They too are registered whatever the flag says.
    add_column<BoolPropertyAccessor, T>(*this, "use_default_lut_settings",
                                        &T::use_default_lut_settings,
                                        &T::use_default_lut_settings);
    add_column<FloatPropertyAccessor, T>(*this, "search_radius", &T::search_radius,
                                         &T::search_radius);
    add_column<UnsignedPropertyAccessor, T>(*this, "number_of_interpolation_points",
                                            &T::number_of_interpolation_points,
                                            &T::number_of_interpolation_points);
  }
};

template <typename G, typename T = tamrel::csm::Sensor>
struct SensorAccessor : VertexObjectAccessor<G, T> {
  // The common columns are written out one by one, with locked placed between id and active. That
  // is the difference from the accessors that call add_named_active_columns and add locked
  // afterwards.
  SensorAccessor() : VertexObjectAccessor<G, T>("Sensor") {
    add_column<StringPropertyAccessor, T>(*this, "name", &T::name, &T::name);
    add_column<StringPropertyAccessor, T>(*this, "id", &T::id, &T::id);
    add_column<BoolPropertyAccessor, T>(*this, "locked", &T::locked, &T::locked);
    add_column<BoolPropertyAccessor, T>(*this, "active", &T::active, &T::active);
    // An unknown sensor type is kept: the sensor update reports it.
    add_column<ShortPropertyAccessor, T>(*this, "sensor_type", &T::sensor_type_int,
                                         &T::sensor_type_int);
  }
};

template <typename G, typename T = tamrel::csm::SamplingPoint>
struct SamplingPointAccessor : VertexObjectAccessor<G, T> {
  // The shared columns come first and locked is added separately, because the helper is also used
  // for types such as CADReference that register no locked column of their own.
  SamplingPointAccessor() : VertexObjectAccessor<G, T>("SamplingPoint") {
    add_named_active_columns<T>(*this);
    add_column<BoolPropertyAccessor, T>(*this, "locked", &T::locked, &T::locked);
    add_column<BoolPropertyAccessor, T>(*this, "use_default_reference_direction",
                                        &T::use_default_reference_direction,
                                        &T::use_default_reference_direction);
    add_column<BoolPropertyAccessor, T>(*this, "offset_is_middle", &T::offset_is_middle,
                                        &T::offset_is_middle);
    add_column<BoolPropertyAccessor, T>(*this, "consider_coupling_effect",
                                        &T::consider_coupling_effect,
                                        &T::consider_coupling_effect);
    // The point and the direction are both coordinate columns with similar names, so a mix-up of
    // the two members would still compile. Check the string against the member when editing these
    // lines.
    add_column<CoordsPropertyAccessor, T>(*this, "sampling_point", &T::sampling_point,
                                          &T::sampling_point);
    add_column<CoordsPropertyAccessor, T>(*this, "sampling_direction", &T::sampling_direction,
                                          &T::sampling_direction);
  }
};

template <typename G, typename T = tamrel::csm::solid_model::SolidModel>
struct SolidModelAccessor : VertexObjectAccessor<G, T> {
  SolidModelAccessor() : VertexObjectAccessor<G, T>("SolidModel") {
    add_named_active_columns<T>(*this);
    add_column<BoolPropertyAccessor, T>(*this, "locked", &T::locked, &T::locked);
    // These three settings go through the integer forms of their members and, unlike the enum
    // columns of the section cut, are registered without any enumerators. No range is stated here,
    // so a number outside the known values is not ruled out by this registration.
    add_column<ShortPropertyAccessor, T>(*this, "offset", &T::offset_int, &T::offset_int);
    add_column<ShortPropertyAccessor, T>(*this, "extrusion", &T::extrusion_int,
                                         &T::extrusion_int);
    add_column<ShortPropertyAccessor, T>(*this, "drop_off", &T::drop_off_int, &T::drop_off_int);
    // Five index columns follow, for elements, nodes, sections, materials and coordinate systems.
    // Each has a matching use_default flag further down. An element index of 1000 with its flag
    // set is still registered as 1000, next to a true flag. A new index should be added in both
    // groups if it is to have a default switch too.
    add_column<UnsignedPropertyAccessor, T>(*this, "element_index", &T::element_index,
                                            &T::element_index);
    add_column<UnsignedPropertyAccessor, T>(*this, "node_index", &T::node_index, &T::node_index);
    add_column<UnsignedPropertyAccessor, T>(*this, "section_index", &T::section_index,
                                            &T::section_index);
    add_column<UnsignedPropertyAccessor, T>(*this, "material_index", &T::material_index,
                                            &T::material_index);
    add_column<UnsignedPropertyAccessor, T>(*this, "coordinate_system_index",
                                            &T::coordinate_system_index,
                                            &T::coordinate_system_index);
    add_column<BoolPropertyAccessor, T>(*this, "use_default_element_index",
                                        &T::use_default_element_index,
                                        &T::use_default_element_index);
    add_column<BoolPropertyAccessor, T>(*this, "use_default_node_index",
                                        &T::use_default_node_index, &T::use_default_node_index);
    add_column<BoolPropertyAccessor, T>(*this, "use_default_section_index",
                                        &T::use_default_section_index,
                                        &T::use_default_section_index);
    add_column<BoolPropertyAccessor, T>(*this, "use_default_material_index",
                                        &T::use_default_material_index,
                                        &T::use_default_material_index);
    add_column<BoolPropertyAccessor, T>(*this, "use_default_coordinate_system_index",
                                        &T::use_default_coordinate_system_index,
                                        &T::use_default_coordinate_system_index);
    // The remaining columns are mostly independent switches, with two plain float limits among
    // them, max_thickness and warping_limit. Bottom and top drop-offs have separate flags, so one
    // side can be disabled while the other stays enabled.
    add_column<FloatPropertyAccessor, T>(*this, "max_thickness", &T::max_thickness,
                                         &T::max_thickness);
    add_column<BoolPropertyAccessor, T>(*this, "connect_butt_joined_plies",
                                        &T::connect_butt_joined_plies,
                                        &T::connect_butt_joined_plies);
    add_column<BoolPropertyAccessor, T>(*this, "write_degenerated_elements",
                                        &T::write_degenerated_elements,
                                        &T::write_degenerated_elements);
    add_column<BoolPropertyAccessor, T>(*this, "use_solsh_elements", &T::use_solsh_elements,
                                        &T::use_solsh_elements);
    add_column<BoolPropertyAccessor, T>(*this, "use_solid_model_prefix",
                                        &T::use_solid_model_prefix, &T::use_solid_model_prefix);
    add_column<BoolPropertyAccessor, T>(*this, "disable_dropoffs_on_bottom",
                                        &T::disable_dropoffs_on_bottom,
                                        &T::disable_dropoffs_on_bottom);
    add_column<BoolPropertyAccessor, T>(*this, "disable_dropoffs_on_top",
                                        &T::disable_dropoffs_on_top, &T::disable_dropoffs_on_top);
    add_column<BoolPropertyAccessor, T>(*this, "disable_numbering_updates",
                                        &T::disable_numbering_updates,
                                        &T::disable_numbering_updates);
    add_column<BoolPropertyAccessor, T>(*this, "disable_skin_components",
                                        &T::disable_skin_components, &T::disable_skin_components);
    add_column<BoolPropertyAccessor, T>(*this, "delete_bad_elements", &T::delete_bad_elements,
                                        &T::delete_bad_elements);
    add_column<BoolPropertyAccessor, T>(*this, "drop_hanging_nodes", &T::drop_hanging_nodes,
                                        &T::drop_hanging_nodes);
    add_column<BoolPropertyAccessor, T>(*this, "transfer_all_sets", &T::transfer_all_sets,
                                        &T::transfer_all_sets);
    add_column<FloatPropertyAccessor, T>(*this, "warping_limit", &T::warping_limit,
                                         &T::warping_limit);
  }
};

template <typename G, typename T = tamrel::csm::solid_model::ExtrusionGuide>
struct ExtrusionGuideAccessor : VertexObjectAccessor<G, T> {
  // The columns are filled through setters after the factory has made the object, so the
  // constructor arguments used in append_geometry_rows act only as starting values for anything
  // that is then loaded.
  ExtrusionGuideAccessor() : VertexObjectAccessor<G, T>("ExtrusionGuide") {
    add_named_active_columns<T>(*this);
    add_column<CoordsPropertyAccessor, T>(*this, "direction", &T::direction, &T::direction);
    add_column<BoolPropertyAccessor, T>(*this, "use_curvature_correction",
                                        &T::use_curvature_correction,
                                        &T::use_curvature_correction);
    add_column<FloatPropertyAccessor, T>(*this, "depth", &T::depth, &T::depth);
    add_column<FloatPropertyAccessor, T>(*this, "radius", &T::radius, &T::radius);
  }
};

template <typename G, typename T = tamrel::csm::solid_model::SnapToGeometry>
struct SnapToGeometryAccessor : VertexObjectAccessor<G, T> {
  SnapToGeometryAccessor() : VertexObjectAccessor<G, T>("SnapToGeometry") {
    add_named_active_columns<T>(*this);
    // The stored name is orientation, while the value passes through orientation_int as a short.
    // No enumerators are given, so this column states no limits.
    add_column<ShortPropertyAccessor, T>(*this, "orientation", &T::orientation_int,
                                         &T::orientation_int);
  }
};

template <typename G, typename T = tamrel::csm::solid_model::CutOffGeometry>
struct CutOffGeometryAccessor : VertexObjectAccessor<G, T> {
  CutOffGeometryAccessor() : VertexObjectAccessor<G, T>("CutOffGeometry") {
    add_named_active_columns<T>(*this);
    // The tolerance is a column of this type alone; the orientation below it is registered in the
    // same way as for SnapToGeometry, but on this type's own member. A change to one orientation
    // column does not carry over to the other.
    add_column<FloatPropertyAccessor, T>(*this, "rel_merge_tolerance", &T::rel_merge_tolerance,
                                         &T::rel_merge_tolerance);
    add_column<ShortPropertyAccessor, T>(*this, "orientation", &T::orientation_int,
                                         &T::orientation_int);
  }
};

// Appends nine rows in the order written and does not clear the vector first, so calling it twice
// on one vector would duplicate them. Six types use named_row; the three built through make_row
// need constructor arguments beyond a name, or none at all for the name. A new type needs its
// accessor, a row here and the matching instantiation lines.
template <typename G>
void append_geometry_rows(std::vector<TypeRow<G>>& rows) {
  namespace csm = tamrel::csm;
  namespace sm = tamrel::csm::solid_model;
  using detail::make_row;
  using detail::named_row;
  using Vector3 = orvo::linalg::Vector3;
  // Only the make_row calls take the object kind and the sections; named_row is called without
  // either.
  const auto vertex = ObjectKind::vertex;
  const auto both = Sections::both;
  // The last string is not simply the type name again: this row and the next carry a suffix, as in
  // CADReference.1, while SamplingPoint, SolidModel and the remaining named rows repeat the type
  // name exactly. Keep the difference when adding or reordering rows.
  rows.push_back(named_row<G, CADReferenceAccessor<G>>("CADReference", "tamrel::csm::CADReference",
                                                       "CADReference.1"));
  rows.push_back(named_row<G, VirtualGeometryAccessor<G>>(
      "VirtualGeometry", "tamrel::csm::VirtualGeometry", "VirtualGeometry.1"));
  rows.push_back(make_row<G, SectionCutAccessor<G>>(
      "SectionCut", "tamrel::csm::SectionCut", vertex, both, [] {
        // The section cut is built from three vectors. The last two, (1, 0, 0) and (0, 0, 1), both
        // have length 1 and are perpendicular, since 1*0 + 0*0 + 0*1 = 0. All three arguments
        // share one type, so the compiler would accept them in the wrong order.
        return boost::make_shared<csm::SectionCut>(Vector3(0.0, 0.0, 0.0), Vector3(1.0, 0.0, 0.0),
                                                   Vector3(0.0, 0.0, 1.0));
      }));
  rows.push_back(make_row<G, SensorAccessor<G>>("Sensor", "tamrel::csm::Sensor", vertex, both, [] {
    // The type starts as number 0 instead of a named enumerator. Initialising an enum from an
    // integer in braces compiles only if the enum has a fixed underlying type, so that has to stay
    // true of sensor_type_enum.
    return boost::make_shared<csm::Sensor>("Sensor", csm::Sensor::sensor_type_enum{0});
  }));
  rows.push_back(named_row<G, SamplingPointAccessor<G>>(
      "SamplingPoint", "tamrel::csm::SamplingPoint", "SamplingPoint"));
  rows.push_back(named_row<G, SolidModelAccessor<G>>(
      "SolidModel", "tamrel::csm::solid_model::SolidModel", "SolidModel"));
  rows.push_back(make_row<G, ExtrusionGuideAccessor<G>>(
      "ExtrusionGuide", "tamrel::csm::solid_model::ExtrusionGuide", vertex, both, [] {
        // The two numbers after the vector, 0.0 and 1.0, are adjacent and written alike, so
        // swapping them would compile unnoticed. make_shared creates a new guide for each call, so
        // loaded guides do not share one object.
        return boost::make_shared<sm::ExtrusionGuide>("", Vector3(0.0, 0.0, 0.0), 0.0, 1.0,
                                                      false);
      }));
  rows.push_back(named_row<G, SnapToGeometryAccessor<G>>(
      "SnapToGeometry", "tamrel::csm::solid_model::SnapToGeometry", "SnapToGeometry"));
  rows.push_back(named_row<G, CutOffGeometryAccessor<G>>(
      "CutOffGeometry", "tamrel::csm::solid_model::CutOffGeometry", "CutOffGeometry"));
}

// These lines stop including files from emitting their own copies of the bases. Each needs a
// matching explicit instantiation in a source file, and a type added here without one can leave
// unresolved symbols at link time.
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::CADReference>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::VirtualGeometry>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::SectionCut>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::Sensor>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::SamplingPoint>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph,
                                            tamrel::csm::solid_model::SolidModel>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph,
                                            tamrel::csm::solid_model::ExtrusionGuide>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph,
                                            tamrel::csm::solid_model::SnapToGeometry>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph,
                                            tamrel::csm::solid_model::CutOffGeometry>;
// The accessors are listed apart from their bases, as explicit instantiation does not extend to a
// base class. T is left at its default throughout.
extern template struct CADReferenceAccessor<tamrel::csm::ModelGraph>;
extern template struct VirtualGeometryAccessor<tamrel::csm::ModelGraph>;
extern template struct SectionCutAccessor<tamrel::csm::ModelGraph>;
extern template struct SensorAccessor<tamrel::csm::ModelGraph>;
extern template struct SamplingPointAccessor<tamrel::csm::ModelGraph>;
extern template struct SolidModelAccessor<tamrel::csm::ModelGraph>;
extern template struct ExtrusionGuideAccessor<tamrel::csm::ModelGraph>;
extern template struct SnapToGeometryAccessor<tamrel::csm::ModelGraph>;
extern template struct CutOffGeometryAccessor<tamrel::csm::ModelGraph>;
// The row function is declared for ModelGraph only; with any other graph type it is instantiated
// implicitly from the definition above.
extern template void append_geometry_rows<tamrel::csm::ModelGraph>(
    std::vector<TypeRow<tamrel::csm::ModelGraph>>&);

}  // namespace tamrel::io::kesth5
