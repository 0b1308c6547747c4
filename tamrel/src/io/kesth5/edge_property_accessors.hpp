/*
 * Describes each edge property type to the storage layer as a set of named columns, then lists
 * those types as rows in a table. Each accessor passes its type name to EdgeObjectAccessor and,
 * with that base built, attaches columns pairing a stored name with a getter and a setter.
 * append_edge_property_rows ties each accessor to a type name, a qualified C++ name, the edge kind
 * and a factory that makes a fresh object to load into. The accessors hold no values of their own:
 * data passes through the member functions of the property object. The extern declarations at the
 * end leave the ModelGraph instances to one source file.
 */
#pragma once
/// The stored edge types that carry a property object of their own beside
/// the material field links: angles, rule and taper parameters, table column
/// links, solution-set links and butt-joint links.

#include <boost/make_shared.hpp>

#include "tamrel/csm/edge_properties.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/io/kesth5/accessors.hpp"

namespace tamrel::io::kesth5 {

/// Stack-up fabric angles and sub-laminate ply-material angles share their
/// one column.
template <typename G, typename T>
struct AngleEdgeAccessor : EdgeObjectAccessor<G, T> {
  // The type name comes in as an argument because both angle types share this constructor and
  // differ only in name and T. Passing &T::angle twice is deliberate: angle is overloaded, and the
  // parameter types of add_column select the reading overload first and the writing one second.
  explicit AngleEdgeAccessor(const std::string& type_name) : EdgeObjectAccessor<G, T>(type_name) {
    add_column<FloatPropertyAccessor, T>(*this, "angle", &T::angle, &T::angle);
  }
};

template <typename G, typename T = tamrel::csm::StackupFabricAngle>
struct StackupFabricAngleAccessor : AngleEdgeAccessor<G, T> {
  StackupFabricAngleAccessor() : AngleEdgeAccessor<G, T>("StackupFabricAngle") {}
};

template <typename G, typename T = tamrel::csm::SublaminatePlymaterialAngle>
struct SublaminatePlymaterialAngleAccessor : AngleEdgeAccessor<G, T> {
  SublaminatePlymaterialAngleAccessor() : AngleEdgeAccessor<G, T>("SublaminatePlymaterialAngle") {}
};

template <typename G, typename T = tamrel::csm::LookUpTableColumnProperty>
struct LookUpTableColumnPropertyAccessor : EdgeObjectAccessor<G, T> {
  LookUpTableColumnPropertyAccessor() : EdgeObjectAccessor<G, T>("LookUpTableColumnProperty") {
    add_column<StringPropertyAccessor, T>(*this, "column_name", &T::column_name, &T::column_name);
    add_column<BoolPropertyAccessor, T>(*this, "is_scaling_factor", &T::is_scaling_factor,
                                        &T::is_scaling_factor);
    // The column is called role but goes through role_int, the integer form of the enum. Two
    // enumerators are handed over with it, so a role value added outside REFERENCE_DIRECTION to
    // SCALAR_FIELD means looking at this call too.
    add_enum_column<T>(*this, "role", &T::role_int, &T::role_int, T::REFERENCE_DIRECTION,
                       T::SCALAR_FIELD);
  }
};

template <typename G, typename T = tamrel::csm::RuleProperty>
struct RulePropertyAccessor : EdgeObjectAccessor<G, T> {
  RulePropertyAccessor() : EdgeObjectAccessor<G, T>("RuleProperty") {
    add_column<BoolPropertyAccessor, T>(*this, "template_rule", &T::template_rule,
                                        &T::template_rule);
    // Both numbers of the rule sit in one two-element column, so they are read and written
    // together. The factory below supplies a matching pair.
    add_column<FloatArray2PropertyAccessor, T>(*this, "value_vec", &T::value_vec, &T::value_vec);
  }
};

template <typename G, typename T = tamrel::csm::TaperProperty>
struct TaperPropertyAccessor : EdgeObjectAccessor<G, T> {
  TaperPropertyAccessor() : EdgeObjectAccessor<G, T>("TaperProperty") {
    add_column<FloatPropertyAccessor, T>(*this, "taper_angle", &T::taper_angle, &T::taper_angle);
    add_column<FloatPropertyAccessor, T>(*this, "taper_offset", &T::taper_offset,
                                         &T::taper_offset);
  }
};

template <typename G, typename T = tamrel::csm::SolutionSetEdgeProperty>
struct SolutionSetEdgePropertyAccessor : EdgeObjectAccessor<G, T> {
  SolutionSetEdgePropertyAccessor() : EdgeObjectAccessor<G, T>("SolutionSetEdgeProperty") {
    add_column<IntPropertyAccessor, T>(*this, "solution_set", &T::solution_set, &T::solution_set);
  }
};

template <typename G, typename T = tamrel::csm::ButtJointEdgeProperty>
struct ButtJointEdgePropertyAccessor : EdgeObjectAccessor<G, T> {
  ButtJointEdgePropertyAccessor() : EdgeObjectAccessor<G, T>("ButtJointEdgeProperty") {
    add_column<UnsignedPropertyAccessor, T>(*this, "level", &T::level, &T::level);
    // As with the look-up role, the integer form is registered together with the enumerators
    // master and slave, while level is a plain unsigned column.
    add_enum_column<T>(*this, "ply_type", &T::ply_type_int, &T::ply_type_int, T::master, T::slave);
  }
};

// Appends seven rows and leaves those already in the vector alone, so a second call on the same
// vector would add the seven again. Each short name is spelled here and in the accessor's
// constructor; nothing in this function ties the two spellings together, so rename both.
template <typename G>
void append_edge_property_rows(std::vector<TypeRow<G>>& rows) {
  namespace csm = tamrel::csm;
  using detail::make_row;
  const auto edge = ObjectKind::edge;
  const auto both = Sections::both;
  rows.push_back(make_row<G, StackupFabricAngleAccessor<G>>(
      "StackupFabricAngle", "tamrel::csm::StackupFabricAngle", edge, both,
      [] { return boost::make_shared<csm::StackupFabricAngle>(); }));
  rows.push_back(make_row<G, SublaminatePlymaterialAngleAccessor<G>>(
      "SublaminatePlymaterialAngle", "tamrel::csm::SublaminatePlymaterialAngle", edge, both,
      [] { return boost::make_shared<csm::SublaminatePlymaterialAngle>(); }));
  rows.push_back(make_row<G, LookUpTableColumnPropertyAccessor<G>>(
      "LookUpTableColumnProperty", "tamrel::csm::LookUpTableColumnProperty", edge, both, [] {
        // This type is built from explicit arguments: an empty column name, role number 0 and a
        // cleared scaling flag. They are starting values for the columns registered above.
        return boost::make_shared<csm::LookUpTableColumnProperty>(
            "", csm::LookUpTableColumnProperty::role_type{0}, false);
      }));
  // A loaded rule parameter starts all zero, template flag included.
  rows.push_back(make_row<G, RulePropertyAccessor<G>>(
      "RuleProperty", "tamrel::csm::RuleProperty", edge, both, [] {
        // The setters are called explicitly so that the start values do not depend on what the
        // default constructor chooses. The inner braces hold the two array elements, giving 0.0
        // and 0.0.
        auto rule = boost::make_shared<csm::RuleProperty>();
        rule->template_rule(false);
        rule->value_vec({{0.0, 0.0}});
        return rule;
      }));
  rows.push_back(make_row<G, TaperPropertyAccessor<G>>(
      "TaperProperty", "tamrel::csm::TaperProperty", edge, both,
      [] { return boost::make_shared<csm::TaperProperty>(); }));
  rows.push_back(make_row<G, SolutionSetEdgePropertyAccessor<G>>(
      "SolutionSetEdgeProperty", "tamrel::csm::SolutionSetEdgeProperty", edge, both,
      [] { return boost::make_shared<csm::SolutionSetEdgeProperty>(); }));
  rows.push_back(make_row<G, ButtJointEdgePropertyAccessor<G>>(
      "ButtJointEdgeProperty", "tamrel::csm::ButtJointEdgeProperty", edge, both, [] {
        return boost::make_shared<csm::ButtJointEdgeProperty>(
            csm::ButtJointEdgeProperty::ply_type_enum{0}, 0u);
      }));
}

// These declarations keep including files from emitting their own copies, so each needs a matching
// definition in edge_property_instances.cpp or linking can fail. The bases are listed separately
// because explicitly instantiating a derived class does not explicitly instantiate its base.
extern template struct EdgeObjectAccessor<tamrel::csm::ModelGraph,
                                          tamrel::csm::StackupFabricAngle>;
extern template struct EdgeObjectAccessor<tamrel::csm::ModelGraph,
                                          tamrel::csm::SublaminatePlymaterialAngle>;
extern template struct EdgeObjectAccessor<tamrel::csm::ModelGraph,
                                          tamrel::csm::LookUpTableColumnProperty>;
extern template struct EdgeObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::RuleProperty>;
extern template struct EdgeObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::TaperProperty>;
extern template struct EdgeObjectAccessor<tamrel::csm::ModelGraph,
                                          tamrel::csm::SolutionSetEdgeProperty>;
extern template struct EdgeObjectAccessor<tamrel::csm::ModelGraph,
                                          tamrel::csm::ButtJointEdgeProperty>;
// Only G is given, so T takes its default; an accessor used with another T is not covered by these
// lines.
extern template struct StackupFabricAngleAccessor<tamrel::csm::ModelGraph>;
extern template struct SublaminatePlymaterialAngleAccessor<tamrel::csm::ModelGraph>;
extern template struct LookUpTableColumnPropertyAccessor<tamrel::csm::ModelGraph>;
extern template struct RulePropertyAccessor<tamrel::csm::ModelGraph>;
extern template struct TaperPropertyAccessor<tamrel::csm::ModelGraph>;
extern template struct SolutionSetEdgePropertyAccessor<tamrel::csm::ModelGraph>;
extern template struct ButtJointEdgePropertyAccessor<tamrel::csm::ModelGraph>;
extern template void append_edge_property_rows<tamrel::csm::ModelGraph>(
    std::vector<TypeRow<tamrel::csm::ModelGraph>>&);

}  // namespace tamrel::io::kesth5
