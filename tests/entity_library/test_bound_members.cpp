// Every property column of the model file binds a getter and a setter of
// one entity or edge class. This file takes each pair as a member pointer of
// exactly the type the column classes hold (so a wrong signature fails to
// compile), then round-trips one value through each pair and checks that
// the setter marks the entity as changed where it should.

#include <gtest/gtest.h>

#include <boost/array.hpp>
#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bound_member_samples.hpp"
#include "tamrel/csm/edge_properties.hpp"
#include "tamrel/csm/element_selection_rule.hpp"
#include "tamrel/csm/element_set.hpp"
#include "tamrel/csm/look_up_table.hpp"
#include "tamrel/csm/modeling_group.hpp"
#include "tamrel/csm/oriented_selection_set.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/ply_material.hpp"
#include "tamrel/csm/reference_surface.hpp"
#include "tamrel/csm/rosette.hpp"
#include "tamrel/csm/sequence_entity.hpp"

namespace {

using namespace tamrel::csm;
using bound_members::by_ref;
using bound_members::by_value;
using bound_members::Mark;
using bound_members::Row;
using Vector3 = orvo::linalg::Vector3;

// Builds the table that the test below runs through. Getter and setter share one name, so an
// expression such as `&Fabric::thickness` names an overload set and nothing can be deduced from
// it. The explicit `<Fabric, double>` fixes the parameter types of the factory, and these pick the
// const getter for one argument and the setter for the other. Choose `by_value` when the setter
// takes its argument by value and `by_ref` when it takes a const reference; the wrong factory does
// not compile. Each class listed must also be default constructible, since a check creates its own
// object.
std::vector<Row> all_rows() {
  // The strings are labels for failure messages; the member pointers decide what is tested. Rows
  // with `short` bind accessors ending in `_int` and leave that ending out of the label.
  // `Mark::raised` demands the changed mark after the setter, `Mark::plain` demands that it stays
  // down, and `Mark::none` checks the value alone. Names, ids and the edge property classes use
  // none. The AnalysisPly up-to-date flags are plain, while those of Stackup, ModelingPly and
  // ProductionPly are raised, so do not copy a mark from a similar row of another class. Row order
  // affects only the order of reports.
  return {
      by_ref<OrthotropicMaterial, std::string>("OrthotropicMaterial", "name", &OrthotropicMaterial::name, &OrthotropicMaterial::name, Mark::none),
      by_ref<OrthotropicMaterial, std::string>("OrthotropicMaterial", "id", &OrthotropicMaterial::id, &OrthotropicMaterial::id, Mark::none),
      by_ref<OrthotropicMaterial, std::string>("OrthotropicMaterial", "ext_id", &OrthotropicMaterial::ext_id, &OrthotropicMaterial::ext_id, Mark::raised),
      by_value<OrthotropicMaterial, bool>("OrthotropicMaterial", "locked", &OrthotropicMaterial::locked, &OrthotropicMaterial::locked, Mark::raised),
      by_ref<Fabric, std::string>("Fabric", "name", &Fabric::name, &Fabric::name, Mark::none),
      by_ref<Fabric, std::string>("Fabric", "id", &Fabric::id, &Fabric::id, Mark::none),
      by_value<Fabric, bool>("Fabric", "active", &Fabric::active, &Fabric::active, Mark::raised),
      by_value<Fabric, double>("Fabric", "thickness", &Fabric::thickness, &Fabric::thickness, Mark::raised),
      by_value<Fabric, double>("Fabric", "draping0", &Fabric::draping0, &Fabric::draping0, Mark::raised),
      by_value<Fabric, double>("Fabric", "draping1", &Fabric::draping1, &Fabric::draping1, Mark::raised),
      by_value<Fabric, double>("Fabric", "draping2", &Fabric::draping2, &Fabric::draping2, Mark::raised),
      by_value<Fabric, double>("Fabric", "area_price", &Fabric::area_price, &Fabric::area_price, Mark::raised),
      by_value<Fabric, bool>("Fabric", "ignore_for_postprocessing", &Fabric::ignore_for_postprocessing, &Fabric::ignore_for_postprocessing, Mark::raised),
      by_value<Fabric, short>("Fabric", "drop_off_material_handling", &Fabric::drop_off_material_handling_int, &Fabric::drop_off_material_handling_int, Mark::raised),
      by_value<Fabric, short>("Fabric", "cut_off_material_handling", &Fabric::cut_off_material_handling_int, &Fabric::cut_off_material_handling_int, Mark::raised),
      by_ref<Stackup, std::string>("Stackup", "name", &Stackup::name, &Stackup::name, Mark::none),
      by_ref<Stackup, std::string>("Stackup", "id", &Stackup::id, &Stackup::id, Mark::none),
      by_value<Stackup, bool>("Stackup", "active", &Stackup::active, &Stackup::active, Mark::raised),
      by_value<Stackup, double>("Stackup", "draping0", &Stackup::draping0, &Stackup::draping0, Mark::raised),
      by_value<Stackup, double>("Stackup", "draping1", &Stackup::draping1, &Stackup::draping1, Mark::raised),
      by_value<Stackup, double>("Stackup", "draping2", &Stackup::draping2, &Stackup::draping2, Mark::raised),
      by_value<Stackup, double>("Stackup", "area_price", &Stackup::area_price, &Stackup::area_price, Mark::raised),
      by_value<Stackup, short>("Stackup", "symmetry", &Stackup::symmetry_int, &Stackup::symmetry_int, Mark::raised),
      by_value<Stackup, bool>("Stackup", "topdown", &Stackup::topdown, &Stackup::topdown, Mark::raised),
      by_value<Stackup, short>("Stackup", "drop_off_material_handling", &Stackup::drop_off_material_handling_int, &Stackup::drop_off_material_handling_int, Mark::raised),
      by_value<Stackup, short>("Stackup", "cut_off_material_handling", &Stackup::cut_off_material_handling_int, &Stackup::cut_off_material_handling_int, Mark::raised),
      by_value<Stackup, bool>("Stackup", "stackup_uptodate", &Stackup::stackup_uptodate, &Stackup::stackup_uptodate, Mark::raised),
      by_value<Stackup, bool>("Stackup", "draping_coefficients_uptodate", &Stackup::draping_coefficients_uptodate, &Stackup::draping_coefficients_uptodate, Mark::raised),
      by_value<Stackup, bool>("Stackup", "sensors_uptodate", &Stackup::sensors_uptodate, &Stackup::sensors_uptodate, Mark::raised),
      by_ref<SubLaminate, std::string>("SubLaminate", "name", &SubLaminate::name, &SubLaminate::name, Mark::none),
      by_ref<SubLaminate, std::string>("SubLaminate", "id", &SubLaminate::id, &SubLaminate::id, Mark::none),
      by_value<SubLaminate, bool>("SubLaminate", "active", &SubLaminate::active, &SubLaminate::active, Mark::raised),
      by_value<SubLaminate, short>("SubLaminate", "symmetry", &SubLaminate::symmetry_int, &SubLaminate::symmetry_int, Mark::raised),
      by_value<SubLaminate, bool>("SubLaminate", "topdown", &SubLaminate::topdown, &SubLaminate::topdown, Mark::raised),
      by_ref<LookUpTable1D, std::string>("LookUpTable1D", "name", &LookUpTable1D::name, &LookUpTable1D::name, Mark::none),
      by_ref<LookUpTable1D, std::string>("LookUpTable1D", "id", &LookUpTable1D::id, &LookUpTable1D::id, Mark::none),
      by_value<LookUpTable1D, bool>("LookUpTable1D", "active", &LookUpTable1D::active, &LookUpTable1D::active, Mark::raised),
      by_ref<LookUpTable1D, Vector3>("LookUpTable1D", "origin", &LookUpTable1D::origin, &LookUpTable1D::origin, Mark::raised),
      by_ref<LookUpTable1D, Vector3>("LookUpTable1D", "direction", &LookUpTable1D::direction, &LookUpTable1D::direction, Mark::raised),
      by_ref<LookUpTable3D, std::string>("LookUpTable3D", "name", &LookUpTable3D::name, &LookUpTable3D::name, Mark::none),
      by_ref<LookUpTable3D, std::string>("LookUpTable3D", "id", &LookUpTable3D::id, &LookUpTable3D::id, Mark::none),
      by_value<LookUpTable3D, bool>("LookUpTable3D", "active", &LookUpTable3D::active, &LookUpTable3D::active, Mark::raised),
      by_value<LookUpTable3D, bool>("LookUpTable3D", "use_default_search_radius", &LookUpTable3D::use_default_search_radius, &LookUpTable3D::use_default_search_radius, Mark::raised),
      by_value<LookUpTable3D, double>("LookUpTable3D", "search_radius", &LookUpTable3D::search_radius, &LookUpTable3D::search_radius, Mark::raised),
      by_value<LookUpTable3D, std::uint32_t>("LookUpTable3D", "num_min_neighbors", &LookUpTable3D::num_min_neighbors, &LookUpTable3D::num_min_neighbors, Mark::raised),
      by_ref<ModelingGroup, std::string>("ModelingGroup", "name", &ModelingGroup::name, &ModelingGroup::name, Mark::none),
      by_ref<ModelingGroup, std::string>("ModelingGroup", "id", &ModelingGroup::id, &ModelingGroup::id, Mark::none),
      by_ref<ModelingPly, std::string>("ModelingPly", "name", &ModelingPly::name, &ModelingPly::name, Mark::none),
      by_ref<ModelingPly, std::string>("ModelingPly", "id", &ModelingPly::id, &ModelingPly::id, Mark::none),
      by_value<ModelingPly, bool>("ModelingPly", "active", &ModelingPly::active, &ModelingPly::active, Mark::raised),
      by_value<ModelingPly, double>("ModelingPly", "ply_angle", &ModelingPly::ply_angle, &ModelingPly::ply_angle, Mark::raised),
      by_value<ModelingPly, std::uint32_t>("ModelingPly", "number_of_layers", &ModelingPly::number_of_layers, &ModelingPly::number_of_layers, Mark::raised),
      by_value<ModelingPly, std::uint32_t>("ModelingPly", "ply_nr", &ModelingPly::ply_nr, &ModelingPly::ply_nr, Mark::raised),
      by_value<ModelingPly, double>("ModelingPly", "thickness", &ModelingPly::thickness, &ModelingPly::thickness, Mark::raised),
      by_value<ModelingPly, bool>("ModelingPly", "const_thickness", &ModelingPly::const_thickness, &ModelingPly::const_thickness, Mark::raised),
      by_value<ModelingPly, short>("ModelingPly", "draping", &ModelingPly::draping_int, &ModelingPly::draping_int, Mark::raised),
      by_value<ModelingPly, short>("ModelingPly", "thickness_definition", &ModelingPly::thickness_definition_int, &ModelingPly::thickness_definition_int, Mark::raised),
      by_value<ModelingPly, bool>("ModelingPly", "draping_thickness_correction", &ModelingPly::draping_thickness_correction, &ModelingPly::draping_thickness_correction, Mark::raised),
      by_ref<ModelingPly, Vector3>("ModelingPly", "seed_point", &ModelingPly::seed_point, &ModelingPly::seed_point, Mark::raised),
      by_ref<ModelingPly, Vector3>("ModelingPly", "draping_direction", &ModelingPly::draping_direction, &ModelingPly::draping_direction, Mark::raised),
      by_value<ModelingPly, bool>("ModelingPly", "auto_draping_direction", &ModelingPly::auto_draping_direction, &ModelingPly::auto_draping_direction, Mark::raised),
      by_value<ModelingPly, double>("ModelingPly", "draping_mesh_size", &ModelingPly::draping_mesh_size, &ModelingPly::draping_mesh_size, Mark::raised),
      by_value<ModelingPly, bool>("ModelingPly", "modeling_ply_uptodate", &ModelingPly::modeling_ply_uptodate, &ModelingPly::modeling_ply_uptodate, Mark::raised),
      by_value<ModelingPly, bool>("ModelingPly", "draping_uptodate", &ModelingPly::draping_uptodate, &ModelingPly::draping_uptodate, Mark::raised),
      by_value<ModelingPly, bool>("ModelingPly", "draping_calculation_uptodate", &ModelingPly::draping_calculation_uptodate, &ModelingPly::draping_calculation_uptodate, Mark::raised),
      by_value<ModelingPly, bool>("ModelingPly", "production_plies_uptodate", &ModelingPly::production_plies_uptodate, &ModelingPly::production_plies_uptodate, Mark::raised),
      by_value<ModelingPly, bool>("ModelingPly", "sensors_uptodate", &ModelingPly::sensors_uptodate, &ModelingPly::sensors_uptodate, Mark::raised),
      by_value<ModelingPly, bool>("ModelingPly", "sequence_number_uptodate", &ModelingPly::sequence_number_uptodate, &ModelingPly::sequence_number_uptodate, Mark::raised),
      by_ref<InterfaceLayer, std::string>("InterfaceLayer", "name", &InterfaceLayer::name, &InterfaceLayer::name, Mark::none),
      by_ref<ButtJointSequence, std::string>("ButtJointSequence", "name", &ButtJointSequence::name, &ButtJointSequence::name, Mark::none),
      by_ref<InterfaceLayer, std::string>("InterfaceLayer", "id", &InterfaceLayer::id, &InterfaceLayer::id, Mark::none),
      by_ref<ButtJointSequence, std::string>("ButtJointSequence", "id", &ButtJointSequence::id, &ButtJointSequence::id, Mark::none),
      by_value<InterfaceLayer, bool>("InterfaceLayer", "active", &InterfaceLayer::active, &InterfaceLayer::active, Mark::raised),
      by_value<ButtJointSequence, bool>("ButtJointSequence", "active", &ButtJointSequence::active, &ButtJointSequence::active, Mark::raised),
      by_value<InterfaceLayer, std::uint32_t>("InterfaceLayer", "ply_nr", &InterfaceLayer::ply_nr, &InterfaceLayer::ply_nr, Mark::raised),
      by_value<ButtJointSequence, std::uint32_t>("ButtJointSequence", "ply_nr", &ButtJointSequence::ply_nr, &ButtJointSequence::ply_nr, Mark::raised),
      by_ref<ProductionPly, std::string>("ProductionPly", "name", &ProductionPly::name, &ProductionPly::name, Mark::none),
      by_ref<ProductionPly, std::string>("ProductionPly", "id", &ProductionPly::id, &ProductionPly::id, Mark::none),
      by_value<ProductionPly, double>("ProductionPly", "thickness", &ProductionPly::thickness, &ProductionPly::thickness, Mark::raised),
      by_value<ProductionPly, double>("ProductionPly", "angle", &ProductionPly::angle, &ProductionPly::angle, Mark::raised),
      by_value<ProductionPly, std::uint64_t>("ProductionPly", "pp_ply_nr", &ProductionPly::pp_ply_nr, &ProductionPly::pp_ply_nr, Mark::raised),
      by_value<ProductionPly, bool>("ProductionPly", "const_thickness", &ProductionPly::const_thickness, &ProductionPly::const_thickness, Mark::raised),
      by_value<ProductionPly, bool>("ProductionPly", "production_ply_uptodate", &ProductionPly::production_ply_uptodate, &ProductionPly::production_ply_uptodate, Mark::raised),
      by_value<ProductionPly, short>("ProductionPly", "draping", &ProductionPly::draping_int, &ProductionPly::draping_int, Mark::raised),
      by_value<ProductionPly, bool>("ProductionPly", "draping_uptodate", &ProductionPly::draping_uptodate, &ProductionPly::draping_uptodate, Mark::raised),
      by_value<ProductionPly, bool>("ProductionPly", "sensors_uptodate", &ProductionPly::sensors_uptodate, &ProductionPly::sensors_uptodate, Mark::raised),
      by_ref<AnalysisPly, std::string>("AnalysisPly", "name", &AnalysisPly::name, &AnalysisPly::name, Mark::none),
      by_ref<AnalysisPly, std::string>("AnalysisPly", "id", &AnalysisPly::id, &AnalysisPly::id, Mark::none),
      by_value<AnalysisPly, double>("AnalysisPly", "angle", &AnalysisPly::angle, &AnalysisPly::angle, Mark::raised),
      by_value<AnalysisPly, double>("AnalysisPly", "thickness", &AnalysisPly::thickness, &AnalysisPly::thickness, Mark::raised),
      by_value<AnalysisPly, std::uint32_t>("AnalysisPly", "num_ips", &AnalysisPly::num_ips, &AnalysisPly::num_ips, Mark::raised),
      by_value<AnalysisPly, std::uint32_t>("AnalysisPly", "obj_index", &AnalysisPly::obj_index, &AnalysisPly::obj_index, Mark::raised),
      by_value<AnalysisPly, std::uint64_t>("AnalysisPly", "ap_ply_nr", &AnalysisPly::ap_ply_nr, &AnalysisPly::ap_ply_nr, Mark::raised),
      by_value<AnalysisPly, bool>("AnalysisPly", "const_thickness", &AnalysisPly::const_thickness, &AnalysisPly::const_thickness, Mark::raised),
      by_value<AnalysisPly, bool>("AnalysisPly", "analysis_ply_uptodate", &AnalysisPly::analysis_ply_uptodate, &AnalysisPly::analysis_ply_uptodate, Mark::plain),
      by_value<AnalysisPly, bool>("AnalysisPly", "draping_uptodate", &AnalysisPly::draping_uptodate, &AnalysisPly::draping_uptodate, Mark::plain),
      by_value<AnalysisPly, bool>("AnalysisPly", "sensors_uptodate", &AnalysisPly::sensors_uptodate, &AnalysisPly::sensors_uptodate, Mark::plain),
      by_value<AnalysisPly, bool>("AnalysisPly", "active_in_post_mode", &AnalysisPly::active_in_post_mode, &AnalysisPly::active_in_post_mode, Mark::raised),
      by_value<StackupFabricAngle, double>("StackupFabricAngle", "angle", &StackupFabricAngle::angle, &StackupFabricAngle::angle, Mark::none),
      by_value<SublaminatePlymaterialAngle, double>("SublaminatePlymaterialAngle", "angle", &SublaminatePlymaterialAngle::angle, &SublaminatePlymaterialAngle::angle, Mark::none),
      by_ref<LookUpTableColumnProperty, std::string>("LookUpTableColumnProperty", "column_name", &LookUpTableColumnProperty::column_name, &LookUpTableColumnProperty::column_name, Mark::none),
      by_value<LookUpTableColumnProperty, bool>("LookUpTableColumnProperty", "is_scaling_factor", &LookUpTableColumnProperty::is_scaling_factor, &LookUpTableColumnProperty::is_scaling_factor, Mark::none),
      by_value<LookUpTableColumnProperty, short>("LookUpTableColumnProperty", "role", &LookUpTableColumnProperty::role_int, &LookUpTableColumnProperty::role_int, Mark::none),
      by_value<RuleProperty, bool>("RuleProperty", "template_rule", &RuleProperty::template_rule, &RuleProperty::template_rule, Mark::none),
      by_ref<RuleProperty, boost::array<double, 2>>("RuleProperty", "value_vec", &RuleProperty::value_vec, &RuleProperty::value_vec, Mark::none),
      by_value<TaperProperty, double>("TaperProperty", "taper_angle", &TaperProperty::taper_angle, &TaperProperty::taper_angle, Mark::none),
      by_value<TaperProperty, double>("TaperProperty", "taper_offset", &TaperProperty::taper_offset, &TaperProperty::taper_offset, Mark::none),
      by_value<SolutionSetEdgeProperty, int>("SolutionSetEdgeProperty", "solution_set", &SolutionSetEdgeProperty::solution_set, &SolutionSetEdgeProperty::solution_set, Mark::none),
      by_ref<MaterialFieldProperty, std::string>("MaterialFieldProperty", "column_name", &MaterialFieldProperty::column_name, &MaterialFieldProperty::column_name, Mark::none),
      by_ref<MaterialFieldProperty, std::string>("MaterialFieldProperty", "field_name", &MaterialFieldProperty::field_name, &MaterialFieldProperty::field_name, Mark::none),
      by_value<ButtJointEdgeProperty, std::uint32_t>("ButtJointEdgeProperty", "level", &ButtJointEdgeProperty::level, &ButtJointEdgeProperty::level, Mark::none),
      by_value<ButtJointEdgeProperty, short>("ButtJointEdgeProperty", "ply_type", &ButtJointEdgeProperty::ply_type_int, &ButtJointEdgeProperty::ply_type_int, Mark::none),
      by_ref<OrientedSelectionSet, std::string>("OrientedSelectionSet", "name", &OrientedSelectionSet::name, &OrientedSelectionSet::name, Mark::none),
      by_ref<OrientedSelectionSet, std::string>("OrientedSelectionSet", "id", &OrientedSelectionSet::id, &OrientedSelectionSet::id, Mark::none),
      by_value<OrientedSelectionSet, bool>("OrientedSelectionSet", "active", &OrientedSelectionSet::active, &OrientedSelectionSet::active, Mark::raised),
      by_ref<OrientedSelectionSet, Vector3>("OrientedSelectionSet", "orientation_point", &OrientedSelectionSet::orientation_point, &OrientedSelectionSet::orientation_point, Mark::raised),
      by_ref<OrientedSelectionSet, Vector3>("OrientedSelectionSet", "orientation_direction", &OrientedSelectionSet::orientation_direction, &OrientedSelectionSet::orientation_direction, Mark::raised),
      by_value<OrientedSelectionSet, short>("OrientedSelectionSet", "rosette_selection_method", &OrientedSelectionSet::rosette_selection_method_int, &OrientedSelectionSet::rosette_selection_method_int, Mark::raised),
      by_value<OrientedSelectionSet, bool>("OrientedSelectionSet", "draping", &OrientedSelectionSet::draping, &OrientedSelectionSet::draping, Mark::raised),
      by_value<OrientedSelectionSet, double>("OrientedSelectionSet", "draping_mesh_size", &OrientedSelectionSet::draping_mesh_size, &OrientedSelectionSet::draping_mesh_size, Mark::raised),
      by_value<OrientedSelectionSet, bool>("OrientedSelectionSet", "auto_draping_direction", &OrientedSelectionSet::auto_draping_direction, &OrientedSelectionSet::auto_draping_direction, Mark::raised),
      by_ref<OrientedSelectionSet, Vector3>("OrientedSelectionSet", "draping_direction", &OrientedSelectionSet::draping_direction, &OrientedSelectionSet::draping_direction, Mark::raised),
      by_ref<OrientedSelectionSet, Vector3>("OrientedSelectionSet", "seed_point", &OrientedSelectionSet::seed_point, &OrientedSelectionSet::seed_point, Mark::raised),
      by_ref<Rosette, std::string>("Rosette", "name", &Rosette::name, &Rosette::name, Mark::none),
      by_ref<Rosette, std::string>("Rosette", "id", &Rosette::id, &Rosette::id, Mark::none),
      by_value<Rosette, bool>("Rosette", "active", &Rosette::active, &Rosette::active, Mark::raised),
      by_value<Rosette, bool>("Rosette", "locked", &Rosette::locked, &Rosette::locked, Mark::raised),
      by_ref<Rosette, Vector3>("Rosette", "dir1", &Rosette::dir1, &Rosette::dir1, Mark::raised),
      by_ref<Rosette, Vector3>("Rosette", "dir2", &Rosette::dir2, &Rosette::dir2, Mark::raised),
      by_ref<Rosette, Vector3>("Rosette", "origin", &Rosette::origin, &Rosette::origin, Mark::raised),
      by_value<Rosette, short>("Rosette", "rosette_type", &Rosette::rosette_type_int, &Rosette::rosette_type_int, Mark::raised),
      by_ref<ElementSet, std::string>("ElementSet", "name", &ElementSet::name, &ElementSet::name, Mark::none),
      by_ref<ElementSet, std::string>("ElementSet", "id", &ElementSet::id, &ElementSet::id, Mark::none),
      by_value<ElementSet, bool>("ElementSet", "locked", &ElementSet::locked, &ElementSet::locked, Mark::raised),
      by_ref<ElementSet, std::vector<unsigned int>>("ElementSet", "element_labels", &ElementSet::element_labels, &ElementSet::element_labels, Mark::raised),
      by_ref<EdgeSet, std::string>("EdgeSet", "name", &EdgeSet::name, &EdgeSet::name, Mark::none),
      by_ref<EdgeSet, std::string>("EdgeSet", "id", &EdgeSet::id, &EdgeSet::id, Mark::none),
      by_value<EdgeSet, bool>("EdgeSet", "active", &EdgeSet::active, &EdgeSet::active, Mark::raised),
      by_value<EdgeSet, bool>("EdgeSet", "locked", &EdgeSet::locked, &EdgeSet::locked, Mark::raised),
      by_value<EdgeSet, short>("EdgeSet", "edge_set_type", &EdgeSet::edge_set_type_int, &EdgeSet::edge_set_type_int, Mark::raised),
      by_ref<EdgeSet, Vector3>("EdgeSet", "origin", &EdgeSet::origin, &EdgeSet::origin, Mark::raised),
      by_value<EdgeSet, double>("EdgeSet", "limit_angle", &EdgeSet::limit_angle, &EdgeSet::limit_angle, Mark::raised),
      by_value<EdgeSet, bool>("EdgeSet", "is_closed", &EdgeSet::is_closed, &EdgeSet::is_closed, Mark::raised),
      by_ref<EdgeSet, std::vector<unsigned int>>("EdgeSet", "node_labels", &EdgeSet::node_labels, &EdgeSet::node_labels, Mark::raised),
      by_ref<ParallelSelectionRule, std::string>("ParallelSelectionRule", "name", &ParallelSelectionRule::name, &ParallelSelectionRule::name, Mark::none),
      by_ref<ParallelSelectionRule, std::string>("ParallelSelectionRule", "id", &ParallelSelectionRule::id, &ParallelSelectionRule::id, Mark::none),
      by_value<ParallelSelectionRule, double>("ParallelSelectionRule", "extend", &ParallelSelectionRule::extend, &ParallelSelectionRule::extend, Mark::raised),
      by_value<ParallelSelectionRule, double>("ParallelSelectionRule", "pos_distance", &ParallelSelectionRule::pos_distance, &ParallelSelectionRule::pos_distance, Mark::raised),
      by_value<ParallelSelectionRule, double>("ParallelSelectionRule", "neg_distance", &ParallelSelectionRule::neg_distance, &ParallelSelectionRule::neg_distance, Mark::raised),
      by_ref<ParallelSelectionRule, Vector3>("ParallelSelectionRule", "filter_point", &ParallelSelectionRule::filter_point, &ParallelSelectionRule::filter_point, Mark::raised),
      by_ref<ParallelSelectionRule, Vector3>("ParallelSelectionRule", "filter_direction", &ParallelSelectionRule::filter_direction, &ParallelSelectionRule::filter_direction, Mark::raised),
      by_value<ParallelSelectionRule, bool>("ParallelSelectionRule", "relative_rule_type", &ParallelSelectionRule::relative_rule_type, &ParallelSelectionRule::relative_rule_type, Mark::raised),
      by_value<ParallelSelectionRule, bool>("ParallelSelectionRule", "include_rule_type", &ParallelSelectionRule::include_rule_type, &ParallelSelectionRule::include_rule_type, Mark::raised),
      by_ref<CylindricalSelectionRule, std::string>("CylindricalSelectionRule", "name", &CylindricalSelectionRule::name, &CylindricalSelectionRule::name, Mark::none),
      by_ref<CylindricalSelectionRule, std::string>("CylindricalSelectionRule", "id", &CylindricalSelectionRule::id, &CylindricalSelectionRule::id, Mark::none),
      by_value<CylindricalSelectionRule, double>("CylindricalSelectionRule", "extend", &CylindricalSelectionRule::extend, &CylindricalSelectionRule::extend, Mark::raised),
      by_value<CylindricalSelectionRule, double>("CylindricalSelectionRule", "radius", &CylindricalSelectionRule::radius, &CylindricalSelectionRule::radius, Mark::raised),
      by_ref<CylindricalSelectionRule, Vector3>("CylindricalSelectionRule", "filter_point", &CylindricalSelectionRule::filter_point, &CylindricalSelectionRule::filter_point, Mark::raised),
      by_ref<CylindricalSelectionRule, Vector3>("CylindricalSelectionRule", "filter_direction", &CylindricalSelectionRule::filter_direction, &CylindricalSelectionRule::filter_direction, Mark::raised),
      by_value<CylindricalSelectionRule, bool>("CylindricalSelectionRule", "relative_rule_type", &CylindricalSelectionRule::relative_rule_type, &CylindricalSelectionRule::relative_rule_type, Mark::raised),
      by_value<CylindricalSelectionRule, bool>("CylindricalSelectionRule", "include_rule_type", &CylindricalSelectionRule::include_rule_type, &CylindricalSelectionRule::include_rule_type, Mark::raised),
      by_ref<SphericalSelectionRule, std::string>("SphericalSelectionRule", "name", &SphericalSelectionRule::name, &SphericalSelectionRule::name, Mark::none),
      by_ref<SphericalSelectionRule, std::string>("SphericalSelectionRule", "id", &SphericalSelectionRule::id, &SphericalSelectionRule::id, Mark::none),
      by_value<SphericalSelectionRule, double>("SphericalSelectionRule", "extend", &SphericalSelectionRule::extend, &SphericalSelectionRule::extend, Mark::raised),
      by_value<SphericalSelectionRule, double>("SphericalSelectionRule", "radius", &SphericalSelectionRule::radius, &SphericalSelectionRule::radius, Mark::raised),
      by_ref<SphericalSelectionRule, Vector3>("SphericalSelectionRule", "filter_point", &SphericalSelectionRule::filter_point, &SphericalSelectionRule::filter_point, Mark::raised),
      by_value<SphericalSelectionRule, bool>("SphericalSelectionRule", "relative_rule_type", &SphericalSelectionRule::relative_rule_type, &SphericalSelectionRule::relative_rule_type, Mark::raised),
      by_value<SphericalSelectionRule, bool>("SphericalSelectionRule", "include_rule_type", &SphericalSelectionRule::include_rule_type, &SphericalSelectionRule::include_rule_type, Mark::raised),
      by_ref<TubeSelectionRule, std::string>("TubeSelectionRule", "name", &TubeSelectionRule::name, &TubeSelectionRule::name, Mark::none),
      by_ref<TubeSelectionRule, std::string>("TubeSelectionRule", "id", &TubeSelectionRule::id, &TubeSelectionRule::id, Mark::none),
      by_value<TubeSelectionRule, double>("TubeSelectionRule", "extend", &TubeSelectionRule::extend, &TubeSelectionRule::extend, Mark::raised),
      by_value<TubeSelectionRule, double>("TubeSelectionRule", "inner_radius", &TubeSelectionRule::inner_radius, &TubeSelectionRule::inner_radius, Mark::raised),
      by_value<TubeSelectionRule, double>("TubeSelectionRule", "outer_radius", &TubeSelectionRule::outer_radius, &TubeSelectionRule::outer_radius, Mark::raised),
      by_value<TubeSelectionRule, bool>("TubeSelectionRule", "relative_rule_type", &TubeSelectionRule::relative_rule_type, &TubeSelectionRule::relative_rule_type, Mark::raised),
      by_value<TubeSelectionRule, bool>("TubeSelectionRule", "include_rule_type", &TubeSelectionRule::include_rule_type, &TubeSelectionRule::include_rule_type, Mark::raised),
      by_ref<CutoffSelectionRule, std::string>("CutoffSelectionRule", "name", &CutoffSelectionRule::name, &CutoffSelectionRule::name, Mark::none),
      by_ref<CutoffSelectionRule, std::string>("CutoffSelectionRule", "id", &CutoffSelectionRule::id, &CutoffSelectionRule::id, Mark::none),
      by_value<CutoffSelectionRule, double>("CutoffSelectionRule", "extend", &CutoffSelectionRule::extend, &CutoffSelectionRule::extend, Mark::raised),
      by_value<CutoffSelectionRule, bool>("CutoffSelectionRule", "relative_rule_type", &CutoffSelectionRule::relative_rule_type, &CutoffSelectionRule::relative_rule_type, Mark::raised),
      by_value<CutoffSelectionRule, bool>("CutoffSelectionRule", "include_rule_type", &CutoffSelectionRule::include_rule_type, &CutoffSelectionRule::include_rule_type, Mark::raised),
      by_value<CutoffSelectionRule, short>("CutoffSelectionRule", "cutoff_rule_type", &CutoffSelectionRule::cutoff_rule_type_int, &CutoffSelectionRule::cutoff_rule_type_int, Mark::raised),
      by_ref<CutoffSelectionRule, Vector3>("CutoffSelectionRule", "face_orientation", &CutoffSelectionRule::face_orientation, &CutoffSelectionRule::face_orientation, Mark::raised),
      by_ref<CutoffSelectionRule, Vector3>("CutoffSelectionRule", "direction", &CutoffSelectionRule::direction, &CutoffSelectionRule::direction, Mark::raised),
      by_value<CutoffSelectionRule, double>("CutoffSelectionRule", "offset", &CutoffSelectionRule::offset, &CutoffSelectionRule::offset, Mark::raised),
      by_value<CutoffSelectionRule, double>("CutoffSelectionRule", "angle", &CutoffSelectionRule::angle, &CutoffSelectionRule::angle, Mark::raised),
      by_value<CutoffSelectionRule, short>("CutoffSelectionRule", "ply_cutoff_type", &CutoffSelectionRule::ply_cutoff_type_int, &CutoffSelectionRule::ply_cutoff_type_int, Mark::raised),
      by_value<CutoffSelectionRule, bool>("CutoffSelectionRule", "ply_tapering", &CutoffSelectionRule::ply_tapering, &CutoffSelectionRule::ply_tapering, Mark::raised),
      by_value<CutoffSelectionRule, short>("CutoffSelectionRule", "offset_method", &CutoffSelectionRule::offset_method_int, &CutoffSelectionRule::offset_method_int, Mark::raised),
      by_value<CutoffSelectionRule, short>("CutoffSelectionRule", "offset_type", &CutoffSelectionRule::offset_type_int, &CutoffSelectionRule::offset_type_int, Mark::raised),
      by_value<CutoffSelectionRule, short>("CutoffSelectionRule", "distance_type", &CutoffSelectionRule::distance_type_int, &CutoffSelectionRule::distance_type_int, Mark::raised),
      by_ref<VariableOffsetSelectionRule, std::string>("VariableOffsetSelectionRule", "name", &VariableOffsetSelectionRule::name, &VariableOffsetSelectionRule::name, Mark::none),
      by_ref<VariableOffsetSelectionRule, std::string>("VariableOffsetSelectionRule", "id", &VariableOffsetSelectionRule::id, &VariableOffsetSelectionRule::id, Mark::none),
      by_value<VariableOffsetSelectionRule, double>("VariableOffsetSelectionRule", "extend", &VariableOffsetSelectionRule::extend, &VariableOffsetSelectionRule::extend, Mark::raised),
      by_value<VariableOffsetSelectionRule, bool>("VariableOffsetSelectionRule", "relative_rule_type", &VariableOffsetSelectionRule::relative_rule_type, &VariableOffsetSelectionRule::relative_rule_type, Mark::raised),
      by_value<VariableOffsetSelectionRule, bool>("VariableOffsetSelectionRule", "include_rule_type", &VariableOffsetSelectionRule::include_rule_type, &VariableOffsetSelectionRule::include_rule_type, Mark::raised),
      by_ref<VariableOffsetSelectionRule, Vector3>("VariableOffsetSelectionRule", "origin", &VariableOffsetSelectionRule::origin, &VariableOffsetSelectionRule::origin, Mark::raised),
      by_ref<VariableOffsetSelectionRule, Vector3>("VariableOffsetSelectionRule", "direction", &VariableOffsetSelectionRule::direction, &VariableOffsetSelectionRule::direction, Mark::raised),
      by_value<VariableOffsetSelectionRule, double>("VariableOffsetSelectionRule", "height", &VariableOffsetSelectionRule::height, &VariableOffsetSelectionRule::height, Mark::raised),
      by_value<VariableOffsetSelectionRule, bool>("VariableOffsetSelectionRule", "use_offset_correction", &VariableOffsetSelectionRule::use_offset_correction, &VariableOffsetSelectionRule::use_offset_correction, Mark::raised),
      by_value<VariableOffsetSelectionRule, bool>("VariableOffsetSelectionRule", "distance_along_edge", &VariableOffsetSelectionRule::distance_along_edge, &VariableOffsetSelectionRule::distance_along_edge, Mark::raised),
      by_ref<CADSelectionRule, std::string>("CADSelectionRule", "name", &CADSelectionRule::name, &CADSelectionRule::name, Mark::none),
      by_ref<CADSelectionRule, std::string>("CADSelectionRule", "id", &CADSelectionRule::id, &CADSelectionRule::id, Mark::none),
      by_value<CADSelectionRule, bool>("CADSelectionRule", "use_defaults", &CADSelectionRule::use_defaults, &CADSelectionRule::use_defaults, Mark::raised),
      by_value<CADSelectionRule, double>("CADSelectionRule", "in_plane_capture_tolerance", &CADSelectionRule::in_plane_capture_tolerance, &CADSelectionRule::in_plane_capture_tolerance, Mark::raised),
      by_value<CADSelectionRule, double>("CADSelectionRule", "neg_capture_tolerance", &CADSelectionRule::neg_capture_tolerance, &CADSelectionRule::neg_capture_tolerance, Mark::raised),
      by_value<CADSelectionRule, double>("CADSelectionRule", "pos_capture_tolerance", &CADSelectionRule::pos_capture_tolerance, &CADSelectionRule::pos_capture_tolerance, Mark::raised),
      by_value<CADSelectionRule, bool>("CADSelectionRule", "use_projection_normal", &CADSelectionRule::use_projection_normal, &CADSelectionRule::use_projection_normal, Mark::raised),
      by_ref<CADSelectionRule, Vector3>("CADSelectionRule", "projection_normal", &CADSelectionRule::projection_normal, &CADSelectionRule::projection_normal, Mark::raised),
      by_value<CADSelectionRule, bool>("CADSelectionRule", "include_rule_type", &CADSelectionRule::include_rule_type, &CADSelectionRule::include_rule_type, Mark::raised),
      by_ref<ReferenceSurface, std::string>("ReferenceSurface", "name", &ReferenceSurface::name, &ReferenceSurface::name, Mark::none),
      by_ref<ReferenceSurface, std::string>("ReferenceSurface", "id", &ReferenceSurface::id, &ReferenceSurface::id, Mark::none),
      by_value<ReferenceSurface, bool>("ReferenceSurface", "locked", &ReferenceSurface::locked, &ReferenceSurface::locked, Mark::raised),
      by_ref<ReferenceSurface, boost::filesystem::path>("ReferenceSurface", "path", &ReferenceSurface::path, &ReferenceSurface::path, Mark::raised),
      by_ref<ReferenceSurface, std::string>("ReferenceSurface", "format", &ReferenceSurface::format, &ReferenceSurface::format, Mark::raised),
  };
}

// Runs each row on an object of its own, so no value or changed mark carries over to the next row.
// The checks use EXPECT macros, which record a failure and continue, so one run can report several
// broken columns. Values are compared exactly: a setter that clamps, rounds or normalises what it
// is given fails here. If a direction started at (1, 0, 0), the sample would be (2, 2, 3), and a
// setter that scaled it to unit length would not return it.
TEST(BoundMembers, EveryColumnRoundTripsOneValue) {
  // Building the table only stores labels and member pointers; no entity is created until a row's
  // `check` is called. A signature mismatch therefore shows up when this file is compiled, and a
  // wrong value or changed mark shows up in the loop. The pointers are captured by value, so the
  // rows stay valid after `all_rows` has returned.
  const std::vector<Row> rows = all_rows();
  // Guards against a row being lost unnoticed, since a deleted line would otherwise just mean one
  // check less. Adding or removing a row requires changing this number as well. It is an EXPECT
  // and not an ASSERT, so the rows still run when the count is off.
  EXPECT_EQ(rows.size(), 214u);
  // The sample values are chosen to expose particular losses. For the 64-bit ply numbers
  // 5000000002 is added, which exceeds 32 bits: starting from 0, storage cut to 32 bits would
  // return 705032706. The `int` sample subtracts 3, so a start of 0 tests a negative number. Label
  // vectors get 3, 1, 2, so a setter that sorts them fails. Doubles grow by 0.375, which binary
  // floating point holds exactly. A `short` becomes 2 if it was 1 and otherwise 1, so it always
  // changes.
  for (const Row& row : rows) {
    // The expectations sit in the shared `make_row` template, so different rows fail at the same
    // source lines. This trace adds a label such as "Fabric.thickness" to each failure and ends
    // with the loop body, so it has to stand before the check and in the same scope.
    SCOPED_TRACE(row.type_name + "." + row.column);
    // For Fabric thickness starting at 0.0, the check clears the changed mark, reads 0.0, sets
    // 0.375, expects 0.375 back and then expects the mark to be raised. Clearing comes first
    // because an object that is already marked when constructed would satisfy a raised row without
    // any help from the setter, and would fail a plain one. The getter runs again before the mark
    // is read, so in a plain row a getter that raised the mark would fail too. Classes without
    // `status_changed` skip both mark steps at compile time, whatever mark their row gives.
    row.check();
  }
}

}  // namespace
