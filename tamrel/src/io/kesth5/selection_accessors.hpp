/*
 * Binds eleven composite-model selection classes to named, typed columns and lists them in a table
 * of type rows. Each accessor struct does its work in its constructor: the VertexObjectAccessor
 * base is built first with the type name, then free helper functions add one column per member to
 * that base. Three small helpers add the columns that several selection rules share.
 * append_selection_rows then adds one row per type, each naming its accessor and a way to create
 * an object. The extern declarations at the end pair with one set of instantiations for
 * ModelGraph, so a new type needs an accessor, a row and entries in both lists.
 */
#pragma once
/// The stored selection types: oriented selection sets, rosettes, element
/// and edge sets and the seven kinds of selection rule.

#include <boost/make_shared.hpp>

#include "tamrel/csm/element_selection_rule.hpp"
#include "tamrel/csm/element_set.hpp"
#include "tamrel/csm/oriented_selection_set.hpp"
#include "tamrel/csm/rosette.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/io/kesth5/accessors.hpp"

namespace tamrel::io::kesth5 {

// The constructor sees no selection set; it only hands over column names and member pointers, so
// no value is read or checked at this point. The helpers are free functions that take *this, which
// spares the qualified calls a dependent base class would otherwise need. T is a parameter with a
// default, so callers normally name the graph type alone.
template <typename G, typename T = tamrel::csm::OrientedSelectionSet>
struct OrientedSelectionSetAccessor : VertexObjectAccessor<G, T> {
  // Each column takes its name from the string and its data from the member named twice after it.
  // The two are separate, so a member can be renamed in C++ while its column keeps the old name.
  OrientedSelectionSetAccessor() : VertexObjectAccessor<G, T>("OrientedSelectionSet") {
    add_column<StringPropertyAccessor, T>(*this, "name", &T::name, &T::name);
    add_column<StringPropertyAccessor, T>(*this, "id", &T::id, &T::id);
    add_column<BoolPropertyAccessor, T>(*this, "active", &T::active, &T::active);
    add_column<CoordsPropertyAccessor, T>(*this, "orientation_point", &T::orientation_point,
                                          &T::orientation_point);
    add_column<CoordsPropertyAccessor, T>(*this, "orientation_direction",
                                          &T::orientation_direction, &T::orientation_direction);
    // The column is called rosette_selection_method but is bound to the member ending in _int, so
    // the enumeration travels as an integer. Two enumerators go along as the last arguments; look
    // at this pair again whenever the enumeration gains or loses values.
    add_enum_column<T>(*this, "rosette_selection_method", &T::rosette_selection_method_int,
                       &T::rosette_selection_method_int, T::minimum_angle, T::tabular_values);
    // The draping settings are registered whether or not draping is switched on, since no object
    // is at hand here to ask. Code using them has to combine the flags and values itself.
    add_column<BoolPropertyAccessor, T>(*this, "draping", &T::draping, &T::draping);
    add_column<FloatPropertyAccessor, T>(*this, "draping_mesh_size", &T::draping_mesh_size,
                                         &T::draping_mesh_size);
    add_column<BoolPropertyAccessor, T>(*this, "auto_draping_direction",
                                        &T::auto_draping_direction, &T::auto_draping_direction);
    add_column<CoordsPropertyAccessor, T>(*this, "draping_direction", &T::draping_direction,
                                          &T::draping_direction);
    add_column<CoordsPropertyAccessor, T>(*this, "seed_point", &T::seed_point, &T::seed_point);
  }
};

// Works like the selection set accessor. The three coordinate columns have the same accessor type,
// so exchanging dir1, dir2 or origin between two lines would still compile and would quietly bind
// a vector to the wrong name.
template <typename G, typename T = tamrel::csm::Rosette>
struct RosetteAccessor : VertexObjectAccessor<G, T> {
  RosetteAccessor() : VertexObjectAccessor<G, T>("Rosette") {
    add_column<StringPropertyAccessor, T>(*this, "name", &T::name, &T::name);
    add_column<StringPropertyAccessor, T>(*this, "id", &T::id, &T::id);
    add_column<BoolPropertyAccessor, T>(*this, "active", &T::active, &T::active);
    add_column<BoolPropertyAccessor, T>(*this, "locked", &T::locked, &T::locked);
    add_column<CoordsPropertyAccessor, T>(*this, "dir1", &T::dir1, &T::dir1);
    add_column<CoordsPropertyAccessor, T>(*this, "dir2", &T::dir2, &T::dir2);
    add_column<CoordsPropertyAccessor, T>(*this, "origin", &T::origin, &T::origin);
    // Passes the integer form of the enumeration, with parallel and edge_wise as the two
    // accompanying enumerators.
    add_enum_column<T>(*this, "rosette_type", &T::rosette_type_int, &T::rosette_type_int,
                       T::parallel, T::edge_wise);
  }
};

// Unlike the rosette and the edge set, this type gets no active column, only locked. The labels
// form one list-valued column, so a set of any size still takes a single column.
template <typename G, typename T = tamrel::csm::ElementSet>
struct ElementSetAccessor : VertexObjectAccessor<G, T> {
  ElementSetAccessor() : VertexObjectAccessor<G, T>("ElementSet") {
    add_column<StringPropertyAccessor, T>(*this, "name", &T::name, &T::name);
    add_column<StringPropertyAccessor, T>(*this, "id", &T::id, &T::id);
    add_column<BoolPropertyAccessor, T>(*this, "locked", &T::locked, &T::locked);
    add_column<UnsignedVecPropertyAccessor, T>(*this, "element_labels", &T::element_labels,
                                               &T::element_labels);
  }
};

// Carries both the reference data (origin, limit_angle) and the node_labels list, whichever
// edge_set_type applies. The constructor cannot choose between them because the type is a value of
// each object, not of the class.
template <typename G, typename T = tamrel::csm::EdgeSet>
struct EdgeSetAccessor : VertexObjectAccessor<G, T> {
  EdgeSetAccessor() : VertexObjectAccessor<G, T>("EdgeSet") {
    add_column<StringPropertyAccessor, T>(*this, "name", &T::name, &T::name);
    add_column<StringPropertyAccessor, T>(*this, "id", &T::id, &T::id);
    add_column<BoolPropertyAccessor, T>(*this, "active", &T::active, &T::active);
    add_column<BoolPropertyAccessor, T>(*this, "locked", &T::locked, &T::locked);
    add_enum_column<T>(*this, "edge_set_type", &T::edge_set_type_int, &T::edge_set_type_int,
                       T::by_reference, T::by_nodes);
    add_column<CoordsPropertyAccessor, T>(*this, "origin", &T::origin, &T::origin);
    add_column<FloatPropertyAccessor, T>(*this, "limit_angle", &T::limit_angle, &T::limit_angle);
    add_column<BoolPropertyAccessor, T>(*this, "is_closed", &T::is_closed, &T::is_closed);
    add_column<UnsignedVecPropertyAccessor, T>(*this, "node_labels", &T::node_labels,
                                               &T::node_labels);
  }
};

/// The members every rule declares in its base, bound on the concrete rule.
template <typename T, typename G>
void add_rule_name_columns(Accessor<G>& accessor) {
  // T has to be given explicitly because it appears nowhere in the parameter list, while G is
  // deduced from the Accessor<G> base of the argument. Taking &T::name on the concrete rule also
  // fixes the class that the column is bound to.
  add_column<StringPropertyAccessor, T>(accessor, "name", &T::name, &T::name);
  add_column<StringPropertyAccessor, T>(accessor, "id", &T::id, &T::id);
}
// Kept apart from the name columns because not every rule wants it: the CAD rule calls
// add_rule_name_columns but not this helper.
template <typename T, typename G>
void add_rule_extend_column(Accessor<G>& accessor) {
  add_column<FloatPropertyAccessor, T>(accessor, "extend", &T::extend, &T::extend);
}
// Adds two flags together. A rule that needs just one of them has to add that column itself, as
// the CAD rule does with include_rule_type.
template <typename T, typename G>
void add_rule_type_columns(Accessor<G>& accessor) {
  add_column<BoolPropertyAccessor, T>(accessor, "relative_rule_type", &T::relative_rule_type,
                                      &T::relative_rule_type);
  add_column<BoolPropertyAccessor, T>(accessor, "include_rule_type", &T::include_rule_type,
                                      &T::include_rule_type);
}

// Nine columns result: two from the name helper, one for extend, four of its own and two type
// flags. Calls run in the order written, so that is also the order in which the columns are
// registered.
template <typename G, typename T = tamrel::csm::ParallelSelectionRule>
struct ParallelSelectionRuleAccessor : VertexObjectAccessor<G, T> {
  ParallelSelectionRuleAccessor() : VertexObjectAccessor<G, T>("ParallelSelectionRule") {
    add_rule_name_columns<T>(*this);
    add_rule_extend_column<T>(*this);
    // pos_distance and neg_distance are separate float columns with the same accessor type. The
    // compiler cannot notice if their names and members are crossed, so check both lines together
    // when editing.
    add_column<FloatPropertyAccessor, T>(*this, "pos_distance", &T::pos_distance,
                                         &T::pos_distance);
    add_column<FloatPropertyAccessor, T>(*this, "neg_distance", &T::neg_distance,
                                         &T::neg_distance);
    add_column<CoordsPropertyAccessor, T>(*this, "filter_point", &T::filter_point,
                                          &T::filter_point);
    add_column<CoordsPropertyAccessor, T>(*this, "filter_direction", &T::filter_direction,
                                          &T::filter_direction);
    add_rule_type_columns<T>(*this);
  }
};

// Has the parallel rule's point and direction, but one radius in place of the two distances, which
// gives eight columns.
template <typename G, typename T = tamrel::csm::CylindricalSelectionRule>
struct CylindricalSelectionRuleAccessor : VertexObjectAccessor<G, T> {
  CylindricalSelectionRuleAccessor() : VertexObjectAccessor<G, T>("CylindricalSelectionRule") {
    add_rule_name_columns<T>(*this);
    add_rule_extend_column<T>(*this);
    add_column<FloatPropertyAccessor, T>(*this, "radius", &T::radius, &T::radius);
    add_column<CoordsPropertyAccessor, T>(*this, "filter_point", &T::filter_point,
                                          &T::filter_point);
    add_column<CoordsPropertyAccessor, T>(*this, "filter_direction", &T::filter_direction,
                                          &T::filter_direction);
    add_rule_type_columns<T>(*this);
  }
};

// Takes a point and a radius but no filter_direction, so copying the cylindrical block here would
// add a column that this rule does not register.
template <typename G, typename T = tamrel::csm::SphericalSelectionRule>
struct SphericalSelectionRuleAccessor : VertexObjectAccessor<G, T> {
  SphericalSelectionRuleAccessor() : VertexObjectAccessor<G, T>("SphericalSelectionRule") {
    add_rule_name_columns<T>(*this);
    add_rule_extend_column<T>(*this);
    add_column<FloatPropertyAccessor, T>(*this, "radius", &T::radius, &T::radius);
    add_column<CoordsPropertyAccessor, T>(*this, "filter_point", &T::filter_point,
                                          &T::filter_point);
    add_rule_type_columns<T>(*this);
  }
};

// Registers two radii and neither a point nor a direction. Nothing here compares inner_radius with
// outer_radius; the columns are bound independently of each other.
template <typename G, typename T = tamrel::csm::TubeSelectionRule>
struct TubeSelectionRuleAccessor : VertexObjectAccessor<G, T> {
  TubeSelectionRuleAccessor() : VertexObjectAccessor<G, T>("TubeSelectionRule") {
    add_rule_name_columns<T>(*this);
    add_rule_extend_column<T>(*this);
    add_column<FloatPropertyAccessor, T>(*this, "inner_radius", &T::inner_radius,
                                         &T::inner_radius);
    add_column<FloatPropertyAccessor, T>(*this, "outer_radius", &T::outer_radius,
                                         &T::outer_radius);
    add_rule_type_columns<T>(*this);
  }
};

// The widest rule, with fifteen columns: five from the shared helpers and ten of its own, half of
// which are enumerations. The type flags are added before the rule's own columns here, whereas the
// parallel, cylindrical, spherical and tube rules add them last.
template <typename G, typename T = tamrel::csm::CutoffSelectionRule>
struct CutoffSelectionRuleAccessor : VertexObjectAccessor<G, T> {
  CutoffSelectionRuleAccessor() : VertexObjectAccessor<G, T>("CutoffSelectionRule") {
    add_rule_name_columns<T>(*this);
    add_rule_extend_column<T>(*this);
    add_rule_type_columns<T>(*this);
    // These two enumerators come from entity_base, while the other enumeration columns of this
    // rule take theirs from T. They therefore change with the entity_base definitions and not with
    // the rule class.
    add_enum_column<T>(*this, "cutoff_rule_type", &T::cutoff_rule_type_int,
                       &T::cutoff_rule_type_int, tamrel::csm::entity_base::GEOMETRY,
                       tamrel::csm::entity_base::VARIABLE_TAPER);
    add_column<CoordsPropertyAccessor, T>(*this, "face_orientation", &T::face_orientation,
                                          &T::face_orientation);
    add_column<CoordsPropertyAccessor, T>(*this, "direction", &T::direction, &T::direction);
    add_column<FloatPropertyAccessor, T>(*this, "offset", &T::offset, &T::offset);
    add_column<FloatPropertyAccessor, T>(*this, "angle", &T::angle, &T::angle);
    add_enum_column<T>(*this, "ply_cutoff_type", &T::ply_cutoff_type_int, &T::ply_cutoff_type_int,
                       T::production_ply_cutoff, T::analysis_ply_cutoff);
    add_column<BoolPropertyAccessor, T>(*this, "ply_tapering", &T::ply_tapering,
                                        &T::ply_tapering);
    // offset_method, offset_type and distance_type are three separate enumerations that all travel
    // as integers. Each needs the enumerator pair of its own enumeration, because a pair taken
    // from a neighbouring line would describe the wrong set of values.
    add_enum_column<T>(*this, "offset_method", &T::offset_method_int, &T::offset_method_int,
                       T::laminate_stack, T::attached_plies);
    add_enum_column<T>(*this, "offset_type", &T::offset_type_int, &T::offset_type_int, T::in_plane,
                       T::out_of_plane);
    add_enum_column<T>(*this, "distance_type", &T::distance_type_int, &T::distance_type_int,
                       T::along_direction, T::along_edge);
  }
};

// Adds the five shared columns first and then five of its own. origin and direction are columns of
// the rule itself, under names that differ from the filter_point and filter_direction of the
// parallel and cylindrical rules.
template <typename G, typename T = tamrel::csm::VariableOffsetSelectionRule>
struct VariableOffsetSelectionRuleAccessor : VertexObjectAccessor<G, T> {
  VariableOffsetSelectionRuleAccessor()
      : VertexObjectAccessor<G, T>("VariableOffsetSelectionRule") {
    add_rule_name_columns<T>(*this);
    add_rule_extend_column<T>(*this);
    add_rule_type_columns<T>(*this);
    add_column<CoordsPropertyAccessor, T>(*this, "origin", &T::origin, &T::origin);
    add_column<CoordsPropertyAccessor, T>(*this, "direction", &T::direction, &T::direction);
    add_column<FloatPropertyAccessor, T>(*this, "height", &T::height, &T::height);
    add_column<BoolPropertyAccessor, T>(*this, "use_offset_correction", &T::use_offset_correction,
                                        &T::use_offset_correction);
    add_column<BoolPropertyAccessor, T>(*this, "distance_along_edge", &T::distance_along_edge,
                                        &T::distance_along_edge);
  }
};

/// The CAD rule keeps only the include flag of the base's three columns.
template <typename G, typename T = tamrel::csm::CADSelectionRule>
struct CADSelectionRuleAccessor : VertexObjectAccessor<G, T> {
  // Calls only the name helper; a call to add_rule_extend_column would add an extend column that
  // this accessor leaves out.
  CADSelectionRuleAccessor() : VertexObjectAccessor<G, T>("CADSelectionRule") {
    add_rule_name_columns<T>(*this);
    add_column<BoolPropertyAccessor, T>(*this, "use_defaults", &T::use_defaults,
                                        &T::use_defaults);
    // The three tolerances are registered regardless of use_defaults, just as projection_normal is
    // registered regardless of use_projection_normal. The flags are ordinary columns and do not
    // switch other columns on or off here.
    add_column<FloatPropertyAccessor, T>(*this, "in_plane_capture_tolerance",
                                         &T::in_plane_capture_tolerance,
                                         &T::in_plane_capture_tolerance);
    add_column<FloatPropertyAccessor, T>(*this, "neg_capture_tolerance",
                                         &T::neg_capture_tolerance, &T::neg_capture_tolerance);
    add_column<FloatPropertyAccessor, T>(*this, "pos_capture_tolerance",
                                         &T::pos_capture_tolerance, &T::pos_capture_tolerance);
    add_column<BoolPropertyAccessor, T>(*this, "use_projection_normal", &T::use_projection_normal,
                                        &T::use_projection_normal);
    add_column<CoordsPropertyAccessor, T>(*this, "projection_normal", &T::projection_normal,
                                          &T::projection_normal);
    // Added by hand because add_rule_type_columns would bring relative_rule_type along with it.
    add_column<BoolPropertyAccessor, T>(*this, "include_rule_type", &T::include_rule_type,
                                        &T::include_rule_type);
  }
};

// Appends to whatever the vector already holds and never clears it, so a second call on the same
// vector would leave every selection type listed twice. The first string of each row repeats the
// type name given in the accessor's constructor; the two are written separately and have to be
// changed together.
template <typename G>
void append_selection_rows(std::vector<TypeRow<G>>& rows) {
  namespace csm = tamrel::csm;
  using detail::named_row;
  // This row is built with make_row and its own factory, since the object is constructed from more
  // than a name. The other ten rows use the shorter named_row.
  rows.push_back(detail::make_row<G, OrientedSelectionSetAccessor<G>>(
      "OrientedSelectionSet", "tamrel::csm::OrientedSelectionSet", ObjectKind::vertex,
      Sections::both, [] {
        // Each call creates a fresh object with a zero first vector, (0, 0, 1) as the second and
        // the enumeration value numbered 0. Braces are needed for that last argument because an
        // integer does not convert to an enumeration implicitly.
        return boost::make_shared<csm::OrientedSelectionSet>(
            "OrientedSelectionSet", orvo::linalg::Vector3(0.0, 0.0, 0.0),
            orvo::linalg::Vector3(0.0, 0.0, 1.0),
            csm::OrientedSelectionSet::rosette_selection_method_enum{0});
      }));
  // The only named_row call whose third string differs from the type name: it passes Rosette.1,
  // while the others repeat the type name.
  rows.push_back(named_row<G, RosetteAccessor<G>>("Rosette", "tamrel::csm::Rosette", "Rosette.1"));
  rows.push_back(
      named_row<G, ElementSetAccessor<G>>("ElementSet", "tamrel::csm::ElementSet", "ElementSet"));
  rows.push_back(named_row<G, EdgeSetAccessor<G>>("EdgeSet", "tamrel::csm::EdgeSet", "EdgeSet"));
  rows.push_back(named_row<G, ParallelSelectionRuleAccessor<G>>(
      "ParallelSelectionRule", "tamrel::csm::ParallelSelectionRule", "ParallelSelectionRule"));
  rows.push_back(named_row<G, CylindricalSelectionRuleAccessor<G>>(
      "CylindricalSelectionRule", "tamrel::csm::CylindricalSelectionRule",
      "CylindricalSelectionRule"));
  rows.push_back(named_row<G, SphericalSelectionRuleAccessor<G>>(
      "SphericalSelectionRule", "tamrel::csm::SphericalSelectionRule", "SphericalSelectionRule"));
  rows.push_back(named_row<G, TubeSelectionRuleAccessor<G>>(
      "TubeSelectionRule", "tamrel::csm::TubeSelectionRule", "TubeSelectionRule"));
  rows.push_back(named_row<G, CutoffSelectionRuleAccessor<G>>(
      "CutoffSelectionRule", "tamrel::csm::CutoffSelectionRule", "CutoffSelectionRule"));
  rows.push_back(named_row<G, VariableOffsetSelectionRuleAccessor<G>>(
      "VariableOffsetSelectionRule", "tamrel::csm::VariableOffsetSelectionRule",
      "VariableOffsetSelectionRule"));
  rows.push_back(named_row<G, CADSelectionRuleAccessor<G>>(
      "CADSelectionRule", "tamrel::csm::CADSelectionRule", "CADSelectionRule"));
}

// These declarations tell including units to rely on instantiations made elsewhere instead of
// emitting their own. Each one needs a matching definition in the program, otherwise uses of the
// type may fail to link.
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph,
                                            tamrel::csm::OrientedSelectionSet>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::Rosette>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::ElementSet>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::EdgeSet>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph,
                                            tamrel::csm::ParallelSelectionRule>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph,
                                            tamrel::csm::CylindricalSelectionRule>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph,
                                            tamrel::csm::SphericalSelectionRule>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph,
                                            tamrel::csm::TubeSelectionRule>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph,
                                            tamrel::csm::CutoffSelectionRule>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph,
                                            tamrel::csm::VariableOffsetSelectionRule>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::CADSelectionRule>;
// Only the graph type is written, so the default T applies and each line means the accessor for
// its usual class. An accessor used with another T is not covered and is instantiated where it is
// used.
extern template struct OrientedSelectionSetAccessor<tamrel::csm::ModelGraph>;
extern template struct RosetteAccessor<tamrel::csm::ModelGraph>;
extern template struct ElementSetAccessor<tamrel::csm::ModelGraph>;
extern template struct EdgeSetAccessor<tamrel::csm::ModelGraph>;
extern template struct ParallelSelectionRuleAccessor<tamrel::csm::ModelGraph>;
extern template struct CylindricalSelectionRuleAccessor<tamrel::csm::ModelGraph>;
extern template struct SphericalSelectionRuleAccessor<tamrel::csm::ModelGraph>;
extern template struct TubeSelectionRuleAccessor<tamrel::csm::ModelGraph>;
extern template struct CutoffSelectionRuleAccessor<tamrel::csm::ModelGraph>;
extern template struct VariableOffsetSelectionRuleAccessor<tamrel::csm::ModelGraph>;
extern template struct CADSelectionRuleAccessor<tamrel::csm::ModelGraph>;
// Being a non-inline function template, this one is not instantiated implicitly for ModelGraph
// once declared here, so callers depend on the single definition.
extern template void append_selection_rows<tamrel::csm::ModelGraph>(
    std::vector<TypeRow<tamrel::csm::ModelGraph>>&);

}  // namespace tamrel::io::kesth5
