/*
 * Binds the settings of envelope solutions and result-data classes to named columns, so that the
 * generic section code can store them without knowing the classes. Each accessor is a vertex
 * accessor whose constructor hands its type name to the base and then registers its columns, the
 * result-data ones starting with a shared set of four. append_result_rows ties each accessor to a
 * registry row, and through such rows collect() finds how to save a vertex. The extern
 * declarations at the end leave the ModelGraph code to result_instances.cpp, so a new type needs
 * an accessor, a row, and entries in both lists.
 */
#pragma once
/// The stored solution and result-data types beside the solution itself:
/// envelope solutions and the settings of the eleven result-data classes
/// (their computed values are not stored).

#include <boost/make_shared.hpp>

#include "tamrel/csm/plot_data.hpp"
#include "tamrel/csm/solution.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/io/kesth5/accessors.hpp"

namespace tamrel::io::kesth5 {

// Does not use add_plot_data_columns: an envelope solution gets only a name and an id, with no
// "locked" or "active" column. The result class is a defaulted template parameter, so the rest of
// the code can name the accessor by its graph type alone.
template <typename G, typename T = tamrel::csm::EnvelopeSolution>
struct EnvelopeSolutionAccessor : VertexObjectAccessor<G, T> {
  EnvelopeSolutionAccessor() : VertexObjectAccessor<G, T>("EnvelopeSolution") {
    // The member is named twice, once for reading and once for writing. T is given explicitly
    // because the address of an overloaded or inherited member would not let the compiler deduce
    // it. The column is known by the string, so renaming the C++ member leaves the column name as
    // it is.
    add_column<StringPropertyAccessor, T>(*this, "name", &T::name, &T::name);
    add_column<StringPropertyAccessor, T>(*this, "id", &T::id, &T::id);
  }
};

/// Every result-data type starts with these four; "active" goes through the
/// virtual setter, so a class that follows its plot being switched sees it.
template <typename T, typename G>
void add_plot_data_columns(Accessor<G>& accessor) {
  // T stands first in the template parameter list so that callers write only
  // add_plot_data_columns<T>(*this); G is deduced from the Accessor<G> base of the accessor passed
  // in.
  add_column<StringPropertyAccessor, T>(accessor, "name", &T::name, &T::name);
  add_column<StringPropertyAccessor, T>(accessor, "id", &T::id, &T::id);
  add_column<BoolPropertyAccessor, T>(accessor, "locked", &T::locked, &T::locked);
  add_column<BoolPropertyAccessor, T>(accessor, "active", &T::active, &T::active);
}

// Adds two settings of its own behind the shared four, six columns in all. The shared call comes
// first in the constructor, which keeps those four at the front of the column order for every
// result-data type.
template <typename G, typename T = tamrel::csm::AngleData>
struct AngleDataAccessor : VertexObjectAccessor<G, T> {
  AngleDataAccessor() : VertexObjectAccessor<G, T>("AngleData") {
    add_plot_data_columns<T>(*this);
    add_column<BoolPropertyAccessor, T>(*this, "show_on_solids", &T::show_on_solids,
                                        &T::show_on_solids);
    add_column<StringPropertyAccessor, T>(*this, "component", &T::component, &T::component);
  }
};

// Has the same column set as AngleDataAccessor, but binds it to another class and passes another
// type name to the base, so the two types stay distinct.
template <typename G, typename T = tamrel::csm::DeformationContourData>
struct DeformationContourDataAccessor : VertexObjectAccessor<G, T> {
  DeformationContourDataAccessor() : VertexObjectAccessor<G, T>("DeformationContourData") {
    add_plot_data_columns<T>(*this);
    add_column<BoolPropertyAccessor, T>(*this, "show_on_solids", &T::show_on_solids,
                                        &T::show_on_solids);
    add_column<StringPropertyAccessor, T>(*this, "component", &T::component, &T::component);
  }
};

// Registers the shared four columns and nothing else; a setting added to the class is not stored
// until it gets a column here.
template <typename G, typename T = tamrel::csm::DrapingData>
struct DrapingDataAccessor : VertexObjectAccessor<G, T> {
  DrapingDataAccessor() : VertexObjectAccessor<G, T>("DrapingData") {
    add_plot_data_columns<T>(*this);
  }
};

// Stores both display switches, the component and a threshold. The threshold goes through the
// float accessor, the only column here that is neither text nor a switch.
template <typename G, typename T = tamrel::csm::FailureData>
struct FailureDataAccessor : VertexObjectAccessor<G, T> {
  FailureDataAccessor() : VertexObjectAccessor<G, T>("FailureData") {
    add_plot_data_columns<T>(*this);
    add_column<BoolPropertyAccessor, T>(*this, "show_on_solids", &T::show_on_solids,
                                        &T::show_on_solids);
    add_column<BoolPropertyAccessor, T>(*this, "ply_wise", &T::ply_wise, &T::ply_wise);
    add_column<StringPropertyAccessor, T>(*this, "component", &T::component, &T::component);
    add_column<FloatPropertyAccessor, T>(*this, "text_threshold", &T::text_threshold,
                                         &T::text_threshold);
  }
};

// Matches FailureDataAccessor but for "text_threshold", which has no column here.
template <typename G, typename T = tamrel::csm::ProgressiveDamageData>
struct ProgressiveDamageDataAccessor : VertexObjectAccessor<G, T> {
  ProgressiveDamageDataAccessor() : VertexObjectAccessor<G, T>("ProgressiveDamageData") {
    add_plot_data_columns<T>(*this);
    add_column<BoolPropertyAccessor, T>(*this, "show_on_solids", &T::show_on_solids,
                                        &T::show_on_solids);
    add_column<BoolPropertyAccessor, T>(*this, "ply_wise", &T::ply_wise, &T::ply_wise);
    add_column<StringPropertyAccessor, T>(*this, "component", &T::component, &T::component);
  }
};

// Has "show_on_solids" as its only column beyond the shared four; there is neither a component nor
// a ply-wise switch.
template <typename G, typename T = tamrel::csm::ScalarFieldData>
struct ScalarFieldDataAccessor : VertexObjectAccessor<G, T> {
  ScalarFieldDataAccessor() : VertexObjectAccessor<G, T>("ScalarFieldData") {
    add_plot_data_columns<T>(*this);
    add_column<BoolPropertyAccessor, T>(*this, "show_on_solids", &T::show_on_solids,
                                        &T::show_on_solids);
  }
};

// Adds "spot" to the solid, ply-wise and component settings. It is registered as text, as
// "component" is.
template <typename G, typename T = tamrel::csm::StrainData>
struct StrainDataAccessor : VertexObjectAccessor<G, T> {
  StrainDataAccessor() : VertexObjectAccessor<G, T>("StrainData") {
    add_plot_data_columns<T>(*this);
    add_column<BoolPropertyAccessor, T>(*this, "show_on_solids", &T::show_on_solids,
                                        &T::show_on_solids);
    add_column<BoolPropertyAccessor, T>(*this, "ply_wise", &T::ply_wise, &T::ply_wise);
    add_column<StringPropertyAccessor, T>(*this, "component", &T::component, &T::component);
    add_column<StringPropertyAccessor, T>(*this, "spot", &T::spot, &T::spot);
  }
};

// Repeats the columns of StrainDataAccessor in the same order and appends one more switch, so a
// setting meant for both strain and stress has to be added in both constructors.
template <typename G, typename T = tamrel::csm::StressData>
struct StressDataAccessor : VertexObjectAccessor<G, T> {
  StressDataAccessor() : VertexObjectAccessor<G, T>("StressData") {
    add_plot_data_columns<T>(*this);
    add_column<BoolPropertyAccessor, T>(*this, "show_on_solids", &T::show_on_solids,
                                        &T::show_on_solids);
    add_column<BoolPropertyAccessor, T>(*this, "ply_wise", &T::ply_wise, &T::ply_wise);
    add_column<StringPropertyAccessor, T>(*this, "component", &T::component, &T::component);
    add_column<StringPropertyAccessor, T>(*this, "spot", &T::spot, &T::spot);
    // The one column that stress has and strain lacks.
    add_column<BoolPropertyAccessor, T>(*this, "interlaminar_normal_stresses",
                                        &T::interlaminar_normal_stresses,
                                        &T::interlaminar_normal_stresses);
  }
};

// Stores "ply_wise" and "spot" but no "show_on_solids"; among the result-data accessors only this
// one and DrapingDataAccessor leave that column out.
template <typename G, typename T = tamrel::csm::TemperatureData>
struct TemperatureDataAccessor : VertexObjectAccessor<G, T> {
  TemperatureDataAccessor() : VertexObjectAccessor<G, T>("TemperatureData") {
    add_plot_data_columns<T>(*this);
    add_column<BoolPropertyAccessor, T>(*this, "ply_wise", &T::ply_wise, &T::ply_wise);
    add_column<StringPropertyAccessor, T>(*this, "spot", &T::spot, &T::spot);
  }
};

// Registers "ply_wise" ahead of "show_on_solids", the reverse of the order used for failure,
// strain and stress, so do not rely on one common column order behind the shared four.
template <typename G, typename T = tamrel::csm::ThicknessData>
struct ThicknessDataAccessor : VertexObjectAccessor<G, T> {
  ThicknessDataAccessor() : VertexObjectAccessor<G, T>("ThicknessData") {
    add_plot_data_columns<T>(*this);
    add_column<BoolPropertyAccessor, T>(*this, "ply_wise", &T::ply_wise, &T::ply_wise);
    add_column<BoolPropertyAccessor, T>(*this, "show_on_solids", &T::show_on_solids,
                                        &T::show_on_solids);
  }
};

// Has the same columns as ScalarFieldDataAccessor, bound to a class and type name of its own.
template <typename G, typename T = tamrel::csm::UserDefinedData>
struct UserDefinedDataAccessor : VertexObjectAccessor<G, T> {
  UserDefinedDataAccessor() : VertexObjectAccessor<G, T>("UserDefinedData") {
    add_plot_data_columns<T>(*this);
    add_column<BoolPropertyAccessor, T>(*this, "show_on_solids", &T::show_on_solids,
                                        &T::show_on_solids);
  }
};

// Appends one row per accessor above and leaves rows already in the vector untouched. A type left
// out here would have no row from this function; collect() does not store a vertex whose type has
// no row, and warns only if that vertex is flagged as defining.
template <typename G>
void append_result_rows(std::vector<TypeRow<G>>& rows) {
  using detail::named_row;
  // Each row names the type, its qualified C++ class and a third string. The accessor is a
  // template argument, so nothing but care keeps it in step with the strings beside it.
  rows.push_back(named_row<G, EnvelopeSolutionAccessor<G>>(
      "EnvelopeSolution", "tamrel::csm::EnvelopeSolution", "EnvelopeSolution"));
  rows.push_back(
      named_row<G, AngleDataAccessor<G>>("AngleData", "tamrel::csm::AngleData", "Angle.1"));
  rows.push_back(named_row<G, DeformationContourDataAccessor<G>>(
      "DeformationContourData", "tamrel::csm::DeformationContourData", "Deformation.1"));
  rows.push_back(named_row<G, DrapingDataAccessor<G>>("DrapingData", "tamrel::csm::DrapingData",
                                                      "DrapingMesh.1"));
  rows.push_back(
      named_row<G, FailureDataAccessor<G>>("FailureData", "tamrel::csm::FailureData", "Failure.1"));
  rows.push_back(named_row<G, ProgressiveDamageDataAccessor<G>>(
      "ProgressiveDamageData", "tamrel::csm::ProgressiveDamageData", "ProgressiveDamage.1"));
  // The third string cannot be worked out from the type name: ScalarFieldData goes with
  // "ScalarLookUpTable.1", and DrapingData above with "DrapingMesh.1". It has to be spelled out
  // for each row.
  rows.push_back(named_row<G, ScalarFieldDataAccessor<G>>(
      "ScalarFieldData", "tamrel::csm::ScalarFieldData", "ScalarLookUpTable.1"));
  rows.push_back(
      named_row<G, StrainDataAccessor<G>>("StrainData", "tamrel::csm::StrainData", "Strain.1"));
  rows.push_back(
      named_row<G, StressDataAccessor<G>>("StressData", "tamrel::csm::StressData", "Stress.1"));
  rows.push_back(named_row<G, TemperatureDataAccessor<G>>(
      "TemperatureData", "tamrel::csm::TemperatureData", "Temperature.1"));
  rows.push_back(named_row<G, ThicknessDataAccessor<G>>(
      "ThicknessData", "tamrel::csm::ThicknessData", "Thickness.1"));
  rows.push_back(named_row<G, UserDefinedDataAccessor<G>>(
      "UserDefinedData", "tamrel::csm::UserDefinedData", "UserDefined.1"));
}

// These keep every including source from generating its own copy. The bases are listed apart from
// the accessors because explicitly instantiating a class does not do the same for the members it
// inherits.
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::EnvelopeSolution>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::AngleData>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph,
                                            tamrel::csm::DeformationContourData>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::DrapingData>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::FailureData>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph,
                                            tamrel::csm::ProgressiveDamageData>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::ScalarFieldData>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::StrainData>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::StressData>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::TemperatureData>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::ThicknessData>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::UserDefinedData>;
// Only the graph is named; the default argument supplies the result class, so this is the same
// specialization that append_result_rows uses.
extern template struct EnvelopeSolutionAccessor<tamrel::csm::ModelGraph>;
extern template struct AngleDataAccessor<tamrel::csm::ModelGraph>;
extern template struct DeformationContourDataAccessor<tamrel::csm::ModelGraph>;
extern template struct DrapingDataAccessor<tamrel::csm::ModelGraph>;
extern template struct FailureDataAccessor<tamrel::csm::ModelGraph>;
extern template struct ProgressiveDamageDataAccessor<tamrel::csm::ModelGraph>;
extern template struct ScalarFieldDataAccessor<tamrel::csm::ModelGraph>;
extern template struct StrainDataAccessor<tamrel::csm::ModelGraph>;
extern template struct StressDataAccessor<tamrel::csm::ModelGraph>;
extern template struct TemperatureDataAccessor<tamrel::csm::ModelGraph>;
extern template struct ThicknessDataAccessor<tamrel::csm::ModelGraph>;
extern template struct UserDefinedDataAccessor<tamrel::csm::ModelGraph>;
// A function template needs its own declaration, with a parameter list matching the definition
// above.
extern template void append_result_rows<tamrel::csm::ModelGraph>(
    std::vector<TypeRow<tamrel::csm::ModelGraph>>&);

}  // namespace tamrel::io::kesth5
