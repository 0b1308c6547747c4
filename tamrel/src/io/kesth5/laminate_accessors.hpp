/*
 * Describes which data members of each laminate type are stored as columns, and registers the
 * types as rows. An accessor consists of a constructor that hands its type name to
 * VertexObjectAccessor and then pairs column names with members of T, taking shared sets of
 * columns from helper templates. append_laminate_rows ties each accessor to a row with its type
 * names. The extern declarations at the end leave the ModelGraph code to laminate_instances.cpp,
 * so a new type needs an accessor, a row, and matching entries in both places.
 */
#pragma once
/// The stored laminate-definition types beyond materials, look-up tables and
/// plies: fabrics, stack-ups, sub-laminates, modeling groups, interface
/// layers and butt-joint sequences.

#include <boost/make_shared.hpp>

#include "tamrel/csm/modeling_group.hpp"
#include "tamrel/csm/ply_material.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/io/kesth5/accessors.hpp"

namespace tamrel::io::kesth5 {

/// Draping coefficients and price, shared by fabrics and stack-ups.
template <typename T, typename G>
void add_draping_columns(Accessor<G>& accessor) {
  // T comes first in the template list so that callers name it and let G be deduced from the
  // Accessor<G> base of `*this`. T must have all four members under these names. The quoted column
  // names are independent strings: renaming a member does not rename its column.
  add_column<FloatPropertyAccessor, T>(accessor, "draping0", &T::draping0, &T::draping0);
  add_column<FloatPropertyAccessor, T>(accessor, "draping1", &T::draping1, &T::draping1);
  add_column<FloatPropertyAccessor, T>(accessor, "draping2", &T::draping2, &T::draping2);
  add_column<FloatPropertyAccessor, T>(accessor, "area_price", &T::area_price, &T::area_price);
}

// The bound members carry an `_int` suffix that the column names drop:
// drop_off_material_handling_int goes under "drop_off_material_handling". The two settings use
// different enumerations, one passed with GLOBAL and CUSTOM, the other with COMPUTED and CUSTOM,
// so their constants must not be mixed.
template <typename T, typename G>
void add_material_handling_columns(Accessor<G>& accessor) {
  add_enum_column<T>(accessor, "drop_off_material_handling", &T::drop_off_material_handling_int,
                     &T::drop_off_material_handling_int, tamrel::csm::drop_off_material::GLOBAL,
                     tamrel::csm::drop_off_material::CUSTOM);
  add_enum_column<T>(accessor, "cut_off_material_handling", &T::cut_off_material_handling_int,
                     &T::cut_off_material_handling_int, tamrel::csm::cut_off_material::COMPUTED,
                     tamrel::csm::cut_off_material::CUSTOM);
}

// The default for T lets rows and instantiations write just FabricAccessor<G>; the other accessors
// for a single type follow the same pattern.
template <typename G, typename T = tamrel::csm::Fabric>
struct FabricAccessor : VertexObjectAccessor<G, T> {
  FabricAccessor() : VertexObjectAccessor<G, T>("Fabric") {
    add_named_active_columns<T>(*this);
    add_column<FloatPropertyAccessor, T>(*this, "thickness", &T::thickness, &T::thickness);
    add_draping_columns<T>(*this);
    add_column<BoolPropertyAccessor, T>(*this, "ignore_for_postprocessing",
                                        &T::ignore_for_postprocessing,
                                        &T::ignore_for_postprocessing);
    add_material_handling_columns<T>(*this);
  }
};

template <typename G, typename T = tamrel::csm::Stackup>
struct StackupAccessor : VertexObjectAccessor<G, T> {
  StackupAccessor() : VertexObjectAccessor<G, T>("Stackup") {
    add_named_active_columns<T>(*this);
    add_draping_columns<T>(*this);
    add_enum_column<T>(*this, "symmetry", &T::symmetry_int, &T::symmetry_int,
                       tamrel::csm::symmetry::NO_SYMMETRY, tamrel::csm::symmetry::ODD_SYMMETRY);
    add_column<BoolPropertyAccessor, T>(*this, "topdown", &T::topdown, &T::topdown);
    add_material_handling_columns<T>(*this);
    // The three up-to-date flags are columns like any other, so the state they record is stored
    // along with the stack-up's data.
    add_column<BoolPropertyAccessor, T>(*this, "stackup_uptodate", &T::stackup_uptodate,
                                        &T::stackup_uptodate);
    add_column<BoolPropertyAccessor, T>(*this, "draping_coefficients_uptodate",
                                        &T::draping_coefficients_uptodate,
                                        &T::draping_coefficients_uptodate);
    add_column<BoolPropertyAccessor, T>(*this, "sensors_uptodate", &T::sensors_uptodate,
                                        &T::sensors_uptodate);
  }
};

// Symmetry and topdown are bound exactly as for stack-ups, with the same pair of symmetry
// constants, so a change to that enumeration concerns both accessors. Draping and material
// handling columns are not added here.
template <typename G, typename T = tamrel::csm::SubLaminate>
struct SubLaminateAccessor : VertexObjectAccessor<G, T> {
  SubLaminateAccessor() : VertexObjectAccessor<G, T>("SubLaminate") {
    add_named_active_columns<T>(*this);
    add_enum_column<T>(*this, "symmetry", &T::symmetry_int, &T::symmetry_int,
                       tamrel::csm::symmetry::NO_SYMMETRY, tamrel::csm::symmetry::ODD_SYMMETRY);
    add_column<BoolPropertyAccessor, T>(*this, "topdown", &T::topdown, &T::topdown);
  }
};

template <typename G, typename T = tamrel::csm::ModelingGroup>
struct ModelingGroupAccessor : VertexObjectAccessor<G, T> {
  ModelingGroupAccessor() : VertexObjectAccessor<G, T>("ModelingGroup") {
    // Name and id are added one by one instead of through add_named_active_columns, so a column
    // added to that helper does not reach modeling groups.
    add_column<StringPropertyAccessor, T>(*this, "name", &T::name, &T::name);
    add_column<StringPropertyAccessor, T>(*this, "id", &T::id, &T::id);
  }
};

/// Interface layers and butt-joint sequences store the same four columns.
template <typename G, typename T>
struct SequenceAccessor : VertexObjectAccessor<G, T> {
  // The type name is a parameter because two types share this constructor; each derived accessor
  // passes its own. T has no default here and must provide ply_nr.
  explicit SequenceAccessor(const std::string& type_name) : VertexObjectAccessor<G, T>(type_name) {
    add_named_active_columns<T>(*this);
    add_column<UnsignedPropertyAccessor, T>(*this, "ply_nr", &T::ply_nr, &T::ply_nr);
  }
};

template <typename G, typename T = tamrel::csm::InterfaceLayer>
struct InterfaceLayerAccessor : SequenceAccessor<G, T> {
  InterfaceLayerAccessor() : SequenceAccessor<G, T>("InterfaceLayer") {}
};

template <typename G, typename T = tamrel::csm::ButtJointSequence>
struct ButtJointSequenceAccessor : SequenceAccessor<G, T> {
  ButtJointSequenceAccessor() : SequenceAccessor<G, T>("ButtJointSequence") {}
};

// Appends six rows and leaves those already in the vector alone, so calling it twice on one vector
// would register the types twice. The first string of each row equals the name its accessor's
// constructor passes to the base; the two are written separately and have to be changed together.
template <typename G>
void append_laminate_rows(std::vector<TypeRow<G>>& rows) {
  namespace csm = tamrel::csm;
  using detail::named_row;
  // Fabric is built from a name and five numbers, so its row gets a creator of its own, which
  // makes a new object on each call. The rows below pass named_row a single string instead.
  rows.push_back(detail::make_row<G, FabricAccessor<G>>(
      "Fabric", "tamrel::csm::Fabric", ObjectKind::vertex, Sections::both,
      [] { return boost::make_shared<csm::Fabric>("Fabric.1", 0.0, 1.0, 0.0, 0.0, 0.0); }));
  rows.push_back(named_row<G, StackupAccessor<G>>("Stackup", "tamrel::csm::Stackup", "Stackup.1"));
  rows.push_back(named_row<G, SubLaminateAccessor<G>>("SubLaminate", "tamrel::csm::SubLaminate",
                                                      "SubLaminate.1"));
  rows.push_back(named_row<G, ModelingGroupAccessor<G>>(
      "ModelingGroup", "tamrel::csm::ModelingGroup", "ModelingGroup"));
  rows.push_back(named_row<G, InterfaceLayerAccessor<G>>(
      "InterfaceLayer", "tamrel::csm::InterfaceLayer", "InterfaceLayer.1"));
  rows.push_back(named_row<G, ButtJointSequenceAccessor<G>>(
      "ButtJointSequence", "tamrel::csm::ButtJointSequence", "ButtJointSequence.1"));
}

// These declarations stop including units from implicitly instantiating the ModelGraph versions.
// Each one needs its definition in laminate_instances.cpp, or uses of it may fail at link time.
// Other graph types are still instantiated on demand, since the bodies are in this header.
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::Fabric>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::Stackup>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::SubLaminate>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::ModelingGroup>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::InterfaceLayer>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph,
                                            tamrel::csm::ButtJointSequence>;
extern template struct FabricAccessor<tamrel::csm::ModelGraph>;
extern template struct StackupAccessor<tamrel::csm::ModelGraph>;
extern template struct SubLaminateAccessor<tamrel::csm::ModelGraph>;
extern template struct ModelingGroupAccessor<tamrel::csm::ModelGraph>;
// SequenceAccessor has no entry of its own, so its constructor is instantiated implicitly where
// these two accessors are compiled.
extern template struct InterfaceLayerAccessor<tamrel::csm::ModelGraph>;
extern template struct ButtJointSequenceAccessor<tamrel::csm::ModelGraph>;
extern template void append_laminate_rows<tamrel::csm::ModelGraph>(
    std::vector<TypeRow<tamrel::csm::ModelGraph>>&);

}  // namespace tamrel::io::kesth5
