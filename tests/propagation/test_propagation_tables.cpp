// The neighbour walks of the dependency propagation, one generated table:
// per operation every combination of its own flags on a star of one
// neighbour per listed type plus one unlisted type; the neighbours' flags,
// their changed marks and the exact warning lines are compared with the
// expectations below.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>
#include "tests/propagation/propagation_test_support.hpp"


namespace {

using namespace kest::propagation_test;

using Operation = void (*)(ModelGraph&, std::uint64_t);

/// A neighbour and what the operation does to it: each clear names the own
/// flag that must be false for it ("" always) and the neighbour's flag.
struct Expect {
  E::id_type type;
  // Several pairs may name the same neighbour flag. The test collects the flags in a set, so a
  // flag counts as cleared as soon as one of the own flags named for it is stale.
  std::vector<std::pair<std::string, std::string>> clears;
  // Independent of clears: a neighbour can lose flags and still be reported. The warning is
  // expected when the walk runs, whichever own flag started it.
  bool warned = false;
  edge_base::id_type edge = edge_base::LINK;
};

struct OpCase {
  std::string name;
  E::id_type centre;
  Operation op;
  // Flag i of this list is bit i of the test's mask, so n flags give 2^n runs: one flag gives 2,
  // the five flags of the fabric row give 32.
  std::vector<std::string> own;        ///< own flags varied, all combinations
  std::vector<std::string> walk_when;  ///< the walk runs when one of these is false; empty: always
  std::vector<Expect> leaves;
  // Start of the expected warning; the test appends the neighbour's type as a number and, if
  // line_end is set, a newline. The whole line is compared exactly.
  std::string text;
  bool line_end;
};

Expect skip(E::id_type t) { return Expect{t, {}, false}; }
Expect warn(E::id_type t) { return Expect{t, {}, true}; }
// Ties all the given flags to one own flag. Rows whose neighbour reacts to different own flags
// write the pairs out in an Expect instead, or add to clears afterwards.
Expect clear(E::id_type t, const std::string& own, std::vector<std::string> flags) {
  Expect e{t, {}, false};
  for (auto& f : flags) e.clears.emplace_back(own, f);
  return e;
}

// The name is the one found in the message, which need not be the operation's: the virtual
// geometry row passes update_cad_geometry_dependencies and the solid model row passes solid_model.
std::string warning(const std::string& op) { return op + " does not update link to entity_type: "; }

// Within a row the order of the leaves counts, because the expected warnings are collected in leaf
// order and compared as a sequence. The order of the rows has no effect on the result, but the
// last block edits the row it has just added through all.back().
std::vector<OpCase> cases() {
  using namespace csm;
  const std::string rs = "reference_surface_uptodate";
  std::vector<OpCase> all;
  {
    // The same neighbour type appears twice in this row: through this edge type it is passed over
    // in silence, through the default LINK edge it is reported.
    Expect lut105 = skip(E::LOOKUP_TABLE1D);
    lut105.edge = edge_base::REFERENCE_SURFACE_MATERIAL_FIELD;
    all.push_back({"reference_surface", E::REFERENCE_SURFACE, update_reference_surface_dependencies<ModelGraph>, {rs}, {rs},
                   {clear(E::ELEMENT_SET, rs, {"element_set_uptodate"}), clear(E::EDGE_SET, rs, {"edge_set_uptodate"}),
                    clear(E::ANALYSIS_MESH, rs, {"analysis_mesh_uptodate"}), lut105, warn(E::LOOKUP_TABLE1D),
                    skip(E::LAYERED_SHELL4N), skip(E::id_type(101)), skip(E::id_type(111)), skip(E::id_type(301)),
                    warn(E::ENVELOPE_SOLUTION)},
                   warning("update_reference_surface_dependencies"), false});
  }
  const std::string ru = "rule_uptodate";
  all.push_back({"rule", E::CUTOFF_SELECTION_RULE, update_rule_dependencies<ModelGraph>, {ru}, {ru},
                 {clear(E::ORIENTED_SELECTION_SET, ru, {"elements_uptodate"}), clear(E::MODELING_PLY, ru, {"modeling_ply_uptodate"}),
                  clear(E::INTERFACE_LAYER, ru, {"interface_layer_uptodate"}), skip(E::VIRTUAL_GEOMETRY),
                  skip(E::ELEMENT_SET), skip(E::EDGE_SET), skip(E::LOOKUP_TABLE1D), warn(E::LOOKUP_TABLE3D),
                  warn(E::ENVELOPE_SOLUTION)},
                 warning("update_rule_dependencies"), true});
  const std::string ro = "rosette_uptodate";
  all.push_back({"rosette", E::ROSETTE, update_rosette_dependencies<ModelGraph>, {ro}, {ro},
                 {clear(E::ORIENTED_SELECTION_SET, ro, {"orientations_uptodate"}), clear(E::SOLID_MODEL, ro, {"solids_uptodate"}),
                  clear(E::SAMPLING_POINT, ro, {"sampling_point_uptodate"}), skip(E::EDGE_SET), warn(E::ENVELOPE_SOLUTION)},
                 warning("update_rosette_dependencies"), true});
  const std::string es = "edge_set_uptodate";
  // The modeling ply loses production_plies_uptodate here, not modeling_ply_uptodate as in the
  // rule row. CUT_OFF_GEOMETRY is reported, although the two geometry rows below clear it.
  all.push_back({"edge_set", E::EDGE_SET, update_edge_set_dependencies<ModelGraph>, {es}, {es},
                 {clear(E::ROSETTE, es, {"rosette_uptodate"}), clear(E::PARALLEL_SELECTION_RULE, es, {"rule_uptodate"}),
                  clear(E::MODELING_PLY, es, {"production_plies_uptodate"}), clear(E::SOLID_MODEL, es, {"solids_uptodate"}),
                  clear(E::EXTRUSION_GUIDE, es, {"extrusion_guide_uptodate"}),
                  clear(E::SNAP_TO_GEOMETRY, es, {"snap_to_geometry_uptodate"}), warn(E::CUT_OFF_GEOMETRY), skip(E::NODE),
                  skip(E::ELEMENT_SET), skip(E::REFERENCE_SURFACE), warn(E::ENVELOPE_SOLUTION)},
                 warning("update_edge_set_dependencies"), true});
  {
    const std::string el = "element_set_uptodate";
    // Section cut and sampling point are both cleared and reported, so warned is set on top of the
    // clears entry. A stale element set gives four warnings in this order: cutoff rule, section
    // cut, sampling point, envelope solution.
    Expect cut = clear(E::SECTION_CUT, el, {"section_cut_uptodate"});
    cut.warned = true;
    Expect point = clear(E::SAMPLING_POINT, el, {"sampling_point_uptodate"});
    point.warned = true;
    // One stale flag takes three flags from the oriented selection set and two from the solid
    // model. The rule types part here: VARIABLE_OFFSET_SELECTION_RULE is cleared,
    // CUTOFF_SELECTION_RULE is reported.
    all.push_back({"element_set", E::ELEMENT_SET, update_element_set_dependencies<ModelGraph>, {el}, {el},
                   {clear(E::EDGE_SET, el, {"edge_set_uptodate"}), clear(E::VARIABLE_OFFSET_SELECTION_RULE, el, {"rule_uptodate"}),
                    warn(E::CUTOFF_SELECTION_RULE),
                    clear(E::ORIENTED_SELECTION_SET, el, {"elements_uptodate", "orientations_uptodate", "sensors_uptodate"}),
                    clear(E::SOLID_MODEL, el, {"elements_uptodate", "solids_uptodate"}), clear(E::SENSOR, el, {"sensor_uptodate"}),
                    clear(E::INTERFACE_LAYER, el, {"interface_layer_uptodate"}), clear(E::THICKNESS_DATA, el, {"plot_uptodate"}),
                    skip(E::LAYERED_SHELL4N), skip(E::HEXA8N), skip(E::id_type(101)), skip(E::id_type(111)),
                    skip(E::REFERENCE_SURFACE), cut, point, warn(E::ENVELOPE_SOLUTION)},
                   warning("update_element_set_dependencies"), true});
  }
  const std::string cg = "cad_geometry_uptodate";
  {
    std::vector<Expect> leaves = {clear(E::MODELING_PLY, cg, {"modeling_ply_uptodate"}),
                                  clear(E::CUTOFF_SELECTION_RULE, cg, {"rule_uptodate"}), warn(E::CAD_SELECTION_RULE),
                                  clear(E::SOLID_MODEL, cg, {"solids_uptodate"}),
                                  clear(E::EXTRUSION_GUIDE, cg, {"extrusion_guide_uptodate"}),
                                  clear(E::SNAP_TO_GEOMETRY, cg, {"snap_to_geometry_uptodate"}),
                                  clear(E::CUT_OFF_GEOMETRY, cg, {"cut_off_geometry_uptodate"}),
                                  clear(E::CAD_REFERENCE, cg, {"cad_reference_uptodate"}), warn(E::ENVELOPE_SOLUTION)};
    // Takes in both ends of the range and each id between them, so a type numbered between
    // CAD_COMPOUND and CAD_VERTEX gets a leaf here without being named.
    for (int t = E::CAD_COMPOUND; t <= E::CAD_VERTEX; ++t) leaves.push_back(clear(E::id_type(t), cg, {"cad_uptodate"}));
    all.push_back({"cad_geometry", E::CAD_GEOMETRY, update_cad_geometry_dependencies<ModelGraph>, {cg}, {cg}, leaves,
                   warning("update_cad_geometry_dependencies"), true});
  }
  const std::string vg = "virtual_geometry_uptodate";
  {
    // Unlike the CAD geometry row, CAD_SELECTION_RULE is cleared here and the oriented selection
    // set loses elements_uptodate; the reported rule type is PARALLEL_SELECTION_RULE.
    std::vector<Expect> leaves = {clear(E::MODELING_PLY, vg, {"modeling_ply_uptodate"}),
                                  clear(E::ORIENTED_SELECTION_SET, vg, {"elements_uptodate"}),
                                  clear(E::CUTOFF_SELECTION_RULE, vg, {"rule_uptodate"}),
                                  clear(E::CAD_SELECTION_RULE, vg, {"rule_uptodate"}), warn(E::PARALLEL_SELECTION_RULE),
                                  clear(E::SOLID_MODEL, vg, {"solids_uptodate"}),
                                  clear(E::EXTRUSION_GUIDE, vg, {"extrusion_guide_uptodate"}),
                                  clear(E::SNAP_TO_GEOMETRY, vg, {"snap_to_geometry_uptodate"}),
                                  clear(E::CUT_OFF_GEOMETRY, vg, {"cut_off_geometry_uptodate"}),
                                  clear(E::CAD_REFERENCE, vg, {"cad_reference_uptodate"}), warn(E::ENVELOPE_SOLUTION)};
    // The same shapes that a stale CAD geometry clears are left alone here, and without a warning.
    for (int t = E::CAD_COMPOUND; t <= E::CAD_VERTEX; ++t) leaves.push_back(skip(E::id_type(t)));
    // The expected text carries the name of the CAD geometry operation but has no newline at its
    // end, so for the same neighbour type the lines of the two operations differ in that newline
    // alone.
    all.push_back({"virtual_geometry", E::VIRTUAL_GEOMETRY, update_synthetic_shape_dependencies<ModelGraph>, {vg}, {vg},
                   leaves, warning("update_cad_geometry_dependencies"), false});
  }
  all.push_back({"section_cut", E::SECTION_CUT, update_section_cut_dependencies<ModelGraph>, {"section_cut_uptodate"},
                 {"section_cut_uptodate"}, {warn(E::MODELING_PLY), warn(E::ELEMENT_SET), warn(E::ENVELOPE_SOLUTION)},
                 warning("update_section_cut_dependencies"), false});
  all.push_back({"sensor", E::SENSOR, delete_sensor<ModelGraph>, {"sensor_uptodate"}, {"sensor_uptodate"},
                 {skip(E::MODELING_PLY), skip(E::FABRIC), skip(E::STACKUP), skip(E::SUB_LAMINATE), skip(E::ELEMENT_SET),
                  skip(E::ORIENTED_SELECTION_SET), skip(E::SOLID_MODEL), warn(E::ENVELOPE_SOLUTION)},
                 warning("delete_sensor"), true});
  all.push_back({"analysis_mesh", E::ANALYSIS_MESH, update_analysis_mesh_dependencies<ModelGraph>, {"analysis_mesh_uptodate"},
                 {"analysis_mesh_uptodate"}, {skip(E::REFERENCE_SURFACE), warn(E::ENVELOPE_SOLUTION)},
                 warning("update_analysis_mesh_dependencies"), true});
  // The empty walk_when makes the envelope solution's warning due in both runs, even with
  // interface_layer_uptodate true.
  all.push_back({"interface_layer", E::INTERFACE_LAYER, update_interface_dependencies<ModelGraph>, {"interface_layer_uptodate"}, {},
                 {skip(E::ORIENTED_SELECTION_SET), skip(E::LAYERED_SHELL3N), skip(E::ELEMENT_SET), skip(E::MODELING_GROUP),
                  warn(E::ENVELOPE_SOLUTION)},
                 warning("update_interface_dependencies"), true});
  // The envelope solution, a reported leaf in the other rows, is the centre here, so SENSOR takes
  // its place as the type to be reported.
  all.push_back({"envelope_solution", E::ENVELOPE_SOLUTION, envelope_solution::update_dependencies<ModelGraph>,
                 {"envelope_solution_uptodate"}, {"envelope_solution_uptodate"},
                 {clear(E::FAILURE_DATA, "envelope_solution_uptodate", {"plot_uptodate"}), skip(E::SOLUTION), warn(E::SENSOR)},
                 "envelope_solution::update_dependencies does not update link to entity_type: ", false});
  all.push_back({"failure_criterion", E::FAILURE_CRITERION, update_failure_criterion_dependencies<ModelGraph>,
                 {"failure_criterion_uptodate"}, {"failure_criterion_uptodate"},
                 {clear(E::FAILURE_DATA, "failure_criterion_uptodate", {"plot_uptodate"}), warn(E::USER_DEFINED_DATA),
                  warn(E::ENVELOPE_SOLUTION)},
                 warning("update_failure_criterion_dependencies"), true});
  {
    const std::string t = "sublaminate_uptodate", k = "draping_coefficients_uptodate", s = "sensors_uptodate";
    // Each own flag has its own counterpart on the ply. With mask 5, that is sublaminate_uptodate
    // and sensors_uptodate stale, the ply loses modeling_ply_uptodate and sensors_uptodate and
    // keeps draping_uptodate.
    Expect ply{E::MODELING_PLY, {{t, "modeling_ply_uptodate"}, {k, "draping_uptodate"}, {s, "sensors_uptodate"}}};
    all.push_back({"sub_laminate", E::SUB_LAMINATE, update_sub_laminate_dependencies<ModelGraph>, {t, k, s}, {t, k, s},
                   {clear(E::SENSOR, s, {"sensor_uptodate"}), ply, skip(E::FABRIC), skip(E::STACKUP), warn(E::ENVELOPE_SOLUTION)},
                   warning("update_sub_laminate_dependencies"), true});
  }
  {
    // The seven CAD shapes: the kinds each clears and skips.
    struct Shape {
      std::string name;
      E::id_type type;
      Operation op;
      // Type ids as plain numbers, cast to E::id_type when the leaves are built. The cleared
      // neighbours lose cad_uptodate, the same flag whose staleness starts the walk at the centre.
      std::vector<int> cleared, skipped;
      int unlisted;
    };
    // Apart from the compound and the vertex, each shape clears a single other kind and reports
    // one more. CAD_SOLID, for example, clears 1203, skips 901 and 1201, and reports 1204.
    const std::vector<Shape> shapes = {
        {"update_cad_compound_dependencies", E::CAD_COMPOUND, update_cad_compound_dependencies<ModelGraph>,
         {1202, 1203, 1204, 1205, 1206, 1207}, {901}, 1210},
        {"update_cad_solid_dependencies", E::CAD_SOLID, update_cad_solid_dependencies<ModelGraph>, {1203}, {901, 1201}, 1204},
        {"update_cad_shell_dependencies", E::CAD_SHELL, update_cad_shell_dependencies<ModelGraph>, {1204}, {901, 1201, 1202}, 1205},
        {"update_cad_face_dependencies", E::CAD_FACE, update_cad_face_dependencies<ModelGraph>, {1205}, {901, 1201, 1203}, 1202},
        {"update_cad_wire_dependencies", E::CAD_WIRE, update_cad_wire_dependencies<ModelGraph>, {1206}, {901, 1201, 1204}, 1207},
        {"update_cad_edge_dependencies", E::CAD_EDGE, update_cad_edge_dependencies<ModelGraph>, {1207}, {901, 1201, 1205}, 1206},
        {"update_cad_vertex_dependencies", E::CAD_VERTEX, update_cad_vertex_dependencies<ModelGraph>, {}, {901, 1201, 1206}, 1205},
    };
    for (const Shape& shape : shapes) {
      std::vector<Expect> leaves = {clear(E::VIRTUAL_GEOMETRY, "cad_uptodate", {vg})};
      for (int t : shape.cleared) leaves.push_back(clear(E::id_type(t), "cad_uptodate", {"cad_uptodate"}));
      for (int t : shape.skipped) leaves.push_back(skip(E::id_type(t)));
      leaves.push_back(warn(E::id_type(shape.unlisted)));
      leaves.push_back(warn(E::ENVELOPE_SOLUTION));
      all.push_back({shape.name, shape.type, shape.op, {"cad_uptodate"}, {"cad_uptodate"}, leaves, warning(shape.name), true});
    }
  }
  {
    const std::string ec = "engineering_constants_uptodate", fc = "failure_criteria_parameters_uptodate";
    Expect solid{E::SOLID_MODEL, {{ec, "export_uptodate"}, {ec, "solids_uptodate"}, {fc, "solids_uptodate"}}};
    Expect solution{E::SOLUTION, {{ec, "fem_uptodate"}, {ec, "post_uptodate"}, {fc, "post_uptodate"}}, true};
    Expect point{E::SAMPLING_POINT, {{ec, "sampling_point_uptodate"}, {fc, "sampling_point_uptodate"}}, true};
    Expect cut{E::SECTION_CUT, {{ec, "section_cut_uptodate"}, {fc, "section_cut_uptodate"}}, true};
    // Both flags are varied, but just the first starts the reporting walk. With mask 2, only
    // failure_criteria_parameters_uptodate stale, the solid model, solution, sampling point and
    // section cut still lose flags while no warning is expected. With mask 1 five are due:
    // solution, sampling point, section cut, sensor, envelope solution.
    all.push_back({"orthotropic_material", E::ORTHOTROPIC_MATERIAL, update_orhotropic_material_dependencies<ModelGraph>,
                   {ec, fc}, {ec},
                   {clear(E::FABRIC, ec, {"fabric_uptodate", "sensors_uptodate"}),
                    clear(E::STACKUP, ec, {"stackup_uptodate", "sensors_uptodate"}), skip(E::ANALYSIS_PLY),
                    skip(E::LAYERED_HEXA8N), solid, solution, point, cut, warn(E::SENSOR), warn(E::ENVELOPE_SOLUTION)},
                   warning("update_orhotropic_material_dependencies"), true});
  }
  {
    const std::string f = "fabric_uptodate", k = "draping_coefficients_uptodate", s = "sensors_uptodate",
                      m = "solid_model_uptodate", p = "post_uptodate";
    // solid_model_uptodate and post_uptodate clear flags without starting the reporting walk. With
    // mask 24, these two stale and the rest true, the solid model loses solids_uptodate and the
    // analysis ply analysis_ply_uptodate, and no warning is due. A mask with one of the lowest
    // three bits set expects the envelope solution's line.
    all.push_back({"fabric", E::FABRIC, update_fabric_dependencies<ModelGraph>, {f, k, s, m, p}, {f, k, s},
                   {skip(E::ORTHOTROPIC_MATERIAL),
                    Expect{E::STACKUP, {{f, "stackup_uptodate"}, {s, "sensors_uptodate"}}},
                    Expect{E::SUB_LAMINATE, {{f, "sublaminate_uptodate"}, {k, "draping_coefficients_uptodate"}, {s, "sensors_uptodate"}}},
                    clear(E::SENSOR, s, {"sensor_uptodate"}),
                    Expect{E::MODELING_PLY, {{f, "modeling_ply_uptodate"}, {k, "draping_uptodate"}, {s, "sensors_uptodate"}}},
                    clear(E::PRODUCTION_PLY, f, {"production_ply_uptodate"}),
                    Expect{E::ANALYSIS_PLY, {{f, "analysis_ply_uptodate"}, {p, "analysis_ply_uptodate"}}},
                    clear(E::DRAPING, f, {"draping_uptodate"}),
                    Expect{E::ORIENTED_SELECTION_SET, {{f, "draping_uptodate"}, {s, "sensors_uptodate"}}},
                    clear(E::SOLID_MODEL, m, {"solids_uptodate"}), warn(E::ENVELOPE_SOLUTION)},
                   warning("update_fabric_dependencies"), true});
  }
  {
    const std::string t = "stackup_uptodate", k = "draping_coefficients_uptodate", s = "sensors_uptodate",
                      m = "solid_model_uptodate";
    // Clearing and reporting hang on different own flags here. Mask 8, only solid_model_uptodate
    // stale, clears solids_uptodate in silence; mask 1, only stackup_uptodate stale, leaves
    // solids_uptodate alone and reports the solid model.
    Expect solid = clear(E::SOLID_MODEL, m, {"solids_uptodate"});
    solid.warned = true;
    all.push_back({"stackup", E::STACKUP, update_stackup_dependencies<ModelGraph>, {t, k, s, m}, {t, k, s},
                   {Expect{E::SUB_LAMINATE, {{t, "sublaminate_uptodate"}, {k, "draping_coefficients_uptodate"}, {s, "sensors_uptodate"}}},
                    clear(E::SENSOR, s, {"sensor_uptodate"}),
                    Expect{E::MODELING_PLY, {{t, "modeling_ply_uptodate"}, {k, "draping_uptodate"}, {s, "sensors_uptodate"}}},
                    clear(E::PRODUCTION_PLY, t, {"production_ply_uptodate"}), clear(E::ORIENTED_SELECTION_SET, k, {"draping_uptodate"}),
                    clear(E::DRAPING, k, {"draping_uptodate"}), skip(E::FABRIC), skip(E::ORTHOTROPIC_MATERIAL), solid,
                    warn(E::ENVELOPE_SOLUTION)},
                   warning("update_stackup_dependencies"), true});
  }
  {
    const std::string m = "modeling_ply_uptodate", d = "draping_uptodate", p = "production_plies_uptodate",
                      s = "sensors_uptodate";
    // With walk_when empty and "" as the own flag, the sensor and the butt joint sequence are
    // cleared in all 16 runs, mask 0 included, and the warnings for CAD_FACE, INTERFACE_LAYER and
    // ENVELOPE_SOLUTION are due each time. The production ply's production_ply_uptodate falls with
    // modeling_ply_uptodate or production_plies_uptodate.
    all.push_back({"modeling_ply", E::MODELING_PLY, update_modeling_ply_dependencies<ModelGraph>, {m, d, p, s}, {},
                   {Expect{E::PRODUCTION_PLY, {{m, "production_ply_uptodate"}, {p, "production_ply_uptodate"},
                                               {d, "draping_uptodate"}, {s, "sensors_uptodate"}}},
                    clear(E::SENSOR, "", {"sensor_uptodate"}), skip(E::ORIENTED_SELECTION_SET), skip(E::CAD_GEOMETRY),
                    skip(E::EDGE_SET), skip(E::TUBE_SELECTION_RULE), skip(E::FABRIC), skip(E::STACKUP), skip(E::SUB_LAMINATE),
                    skip(E::MODELING_GROUP), skip(E::VIRTUAL_GEOMETRY), skip(E::LOOKUP_TABLE1D), skip(E::LOOKUP_TABLE3D),
                    skip(E::CAD_SOLID), warn(E::CAD_FACE), skip(E::DRAPING_DATA),
                    clear(E::BUTT_JOINT_SEQUENCE, "", {"butt_joint_sequence_uptodate"}), skip(E::SOLID_MODEL),
                    warn(E::INTERFACE_LAYER), warn(E::ENVELOPE_SOLUTION)},
                   warning("update_modeling_ply_dependencies"), true});
  }
  {
    const std::string el = "elements_uptodate", so = "solids_uptodate", nu = "numbering_uptodate";
    Expect solution{E::SOLUTION, {{el, "fem_uptodate"}, {so, "fem_uptodate"}, {nu, "fem_uptodate"}}, true};
    Expect plot{E::THICKNESS_DATA, {{el, "plot_uptodate"}, {so, "plot_uptodate"}, {nu, "plot_uptodate"}}, true};
    // Mask 0 is the one run of eight without effect; the other seven expect four warnings: HEXA8N,
    // solution, thickness data, envelope solution. SENSOR has to stay the first leaf, as the lines
    // below reach it through leaves.front().
    all.push_back({"solid_model", E::SOLID_MODEL, csm::solid_model::update_dependencies<ModelGraph>, {el, so, nu}, {el, so, nu},
                   {clear(E::SENSOR, el, {"sensor_uptodate"}), skip(E::ELEMENT_SET), skip(E::ORIENTED_SELECTION_SET),
                    skip(E::LAYERED_HEXA8N), skip(E::LAYERED_SHELL4N), skip(E::CAD_GEOMETRY), skip(E::EDGE_SET), skip(E::ROSETTE),
                    skip(E::EXTRUSION_GUIDE), skip(E::SNAP_TO_GEOMETRY), skip(E::CUT_OFF_GEOMETRY),
                    skip(E::ORTHOTROPIC_MATERIAL), skip(E::INTERFACE_ELEMENT8N), skip(E::INTERFACE_LAYER), skip(E::MODELING_PLY),
                    warn(E::HEXA8N), solution, plot, warn(E::ENVELOPE_SOLUTION)},
                   warning("solid_model"), true});
    // A sensor is cleared by any of the three flags.
    auto& sensor = all.back().leaves.front().clears;
    sensor.emplace_back(so, "sensor_uptodate");
    sensor.emplace_back(nu, "sensor_uptodate");
  }
  return all;
}

// One leaf per entry, in the same order. The test pairs star.leaves[i] with c.leaves[i], so
// dropping or sorting entries here would check vertices against the wrong expectations.
std::vector<fx::Leaf> leaves_of(const OpCase& c) {
  std::vector<fx::Leaf> leaves;
  for (const Expect& e : c.leaves) leaves.push_back({e.type, e.edge});
  return leaves;
}

TEST(PropagationTables, EveryOwnFlagCombinationClearsTheListedFlagsAndReportsTheRest) {
  for (const OpCase& c : cases()) {
    const std::size_t combos = std::size_t(1) << c.own.size();
    for (std::size_t mask = 0; mask < combos; ++mask) {
      // Mask 0 makes nothing stale; it checks that an operation on an up-to-date centre clears and
      // reports nothing, save for the rows with an empty walk_when.
      std::set<std::string> stale;
      for (std::size_t i = 0; i < c.own.size(); ++i)
        if (mask & (std::size_t(1) << i)) stale.insert(c.own[i]);
      SCOPED_TRACE(c.name + " stale mask " + std::to_string(mask));
      // Built anew for each mask, since the operation changes flags in the graph and a second run
      // on it would start from the first one's result.
      fx::Star star = fx::make_star(c.centre, leaves_of(c));
      ModelGraph& g = star.graph;
      // A reference linked to the geometry belongs to a virtual geometry,
      // which the geometry's step looks up.
      if (c.centre == E::CAD_GEOMETRY)
        for (std::size_t i = 0; i < c.leaves.size(); ++i)
          if (c.leaves[i].type == E::CAD_REFERENCE)
            orvo::graph::add_edge(g, fx::add_entity(g, E::VIRTUAL_GEOMETRY), star.leaves[i],
                                  tamrel::csm::edge_base::VIRTUAL_GEOMETRY_CAD_REFERENCE, false, false);
      // Touches the centre alone. The comparisons below need the leaves' flags to be true before
      // the call, as a flag not listed for clearing must read true afterwards.
      fx::set_flags(g, star.centre, stale, false);
      // One stale flag of walk_when is enough. This decides the warnings alone; the clears are
      // judged pair by pair from the own flag each one names.
      const bool walks = c.walk_when.empty() ||
                         std::any_of(c.walk_when.begin(), c.walk_when.end(), [&](const std::string& f) { return stale.count(f); });

      orvo::log::CaptureSink sink;
      c.op(g, star.centre);

      std::vector<std::string> expected_warnings;
      for (std::size_t i = 0; i < c.leaves.size(); ++i) {
        const Expect& e = c.leaves[i];
        const Vd leaf = star.leaves[i];
        SCOPED_TRACE("leaf type " + std::to_string(static_cast<int>(e.type)));
        std::set<std::string> cleared;
        for (const auto& [own, flag] : e.clears)
          if (own.empty() || stale.count(own)) cleared.insert(flag);
        // Goes over all flags the leaf has, so a flag cleared beyond those listed fails as well.
        for (const auto& [name, value] : fx::flags(g, leaf)) EXPECT_EQ(value, cleared.count(name) == 0) << name;
        // Analysis plies and sensors are expected unmarked even when a flag of theirs is cleared;
        // for the other types the mark must be set exactly when at least one flag was cleared.
        const bool plain = e.type == E::ANALYSIS_PLY || e.type == E::SENSOR;
        EXPECT_EQ(fx::status_changed(g, leaf), !cleared.empty() && !plain);
        if (e.warned && walks)
          expected_warnings.push_back(c.text + std::to_string(static_cast<int>(e.type)) + (c.line_end ? "\n" : ""));
      }
      std::vector<std::string> warnings;
      // Records of other levels are dropped; the rest must agree in number, order and text,
      // including the trailing newline.
      for (const auto& [level, text] : sink.records())
        if (level == orvo::log::warning) warnings.push_back(text);
      EXPECT_EQ(warnings, expected_warnings);
    }
  }
}

}  // namespace
