// The stored types as a whole: the column layout of every type group in a
// saved file (one golden table), construction defaults of loaded objects,
// and named values through the members they belong to.

#include <gtest/gtest.h>

#include <H5Cpp.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "model_file_helpers.hpp"
#include "tests/fixtures/registry_model_builder.hpp"

namespace {

using namespace kesth5_test;
using kest::fixtures::RegistryModel;

// Column classes by the short names of the layout table.
const std::map<std::string, int> class_codes = {
    {"Bool", 0},   {"Short", 10},  {"Int", 20},    {"Unsigned", 21},     {"Unsigned64", 22},
    {"Float", 30}, {"String", 40}, {"Path", 42},   {"Coords", 50},       {"FloatArray2", 60},
    {"UnsignedVec", 200}};

// One expected type group. The golden test walks an array of these and checks each entry twice,
// against the accessors the registry row builds and against the datasets in a saved file.
struct Layout {
  // Looked up in the type registry by row_named and also used unchanged as the last part of the
  // group path, so it has to match both spellings exactly.
  const char* type_name;
  // Goes into the group path as written, and its comparison with "Definition" gives the flag
  // passed to make_accessor. Any other text selects the cached variant there.
  const char* section;  // "Definition" or "Cache"
  // The index column is not listed, because the test adds it itself. Order matters: token k is
  // compared with accessor k + 1. Each class has to be a key of class_codes and a case in
  // expect_raw_dataset.
  const char* columns;  // "name:Class" tokens in registration order
};

// Each both-section type appears once with "Definition": its cached group
// has the same columns. The modeling ply has a row for each section; the
// derived plies exist in the cached section only.
const Layout layouts[] = {
    {"Material", "Definition", "name:String id:String ext_id:String locked:Bool"},
    {"Fabric", "Definition",
     "name:String id:String active:Bool thickness:Float draping0:Float draping1:Float "
     "draping2:Float area_price:Float ignore_for_postprocessing:Bool "
     "drop_off_material_handling:Short cut_off_material_handling:Short"},
    {"Stackup", "Definition",
     "name:String id:String active:Bool draping0:Float draping1:Float draping2:Float "
     "area_price:Float symmetry:Short topdown:Bool drop_off_material_handling:Short "
     "cut_off_material_handling:Short stackup_uptodate:Bool draping_coefficients_uptodate:Bool "
     "sensors_uptodate:Bool"},
    {"SubLaminate", "Definition", "name:String id:String active:Bool symmetry:Short topdown:Bool"},
    {"LookUpTable1D", "Definition",
     "name:String id:String active:Bool origin:Coords direction:Coords"},
    {"LookUpTable3D", "Definition",
     "name:String id:String active:Bool use_default_search_radius:Bool search_radius:Float "
     "num_min_neighbors:Unsigned"},
    {"ModelingGroup", "Definition", "name:String id:String"},
    {"ModelingPly", "Definition",
     "name:String id:String active:Bool ply_angle:Float number_of_layers:Unsigned "
     "ply_nr:Unsigned thickness:Float const_thickness:Bool draping:Short "
     "thickness_definition:Short draping_thickness_correction:Bool seed_point:Coords "
     "draping_direction:Coords auto_draping_direction:Bool draping_mesh_size:Float"},
    {"ModelingPly", "Cache",
     "modeling_ply_uptodate:Bool draping_uptodate:Bool draping_calculation_uptodate:Bool "
     "production_plies_uptodate:Bool sensors_uptodate:Bool sequence_number_uptodate:Bool"},
    {"InterfaceLayer", "Definition", "name:String id:String active:Bool ply_nr:Unsigned"},
    {"ButtJointSequence", "Definition", "name:String id:String active:Bool ply_nr:Unsigned"},
    {"ProductionPly", "Cache",
     "name:String id:String thickness:Float angle:Float pp_ply_nr:Unsigned64 "
     "const_thickness:Bool production_ply_uptodate:Bool draping:Short draping_uptodate:Bool "
     "sensors_uptodate:Bool"},
    {"AnalysisPly", "Cache",
     "name:String id:String angle:Float thickness:Float num_ips:Unsigned obj_index:Unsigned "
     "ap_ply_nr:Unsigned64 const_thickness:Bool analysis_ply_uptodate:Bool "
     "draping_uptodate:Bool sensors_uptodate:Bool active_in_post_mode:Bool"},
    {"StackupFabricAngle", "Definition", "angle:Float"},
    {"SublaminatePlymaterialAngle", "Definition", "angle:Float"},
    {"LookUpTableColumnProperty", "Definition",
     "column_name:String is_scaling_factor:Bool role:Short"},
    {"RuleProperty", "Definition", "template_rule:Bool value_vec:FloatArray2"},
    {"TaperProperty", "Definition", "taper_angle:Float taper_offset:Float"},
    {"SolutionSetEdgeProperty", "Definition", "solution_set:Int"},
    {"MaterialFieldProperty", "Definition", "column_name:String field_name:String"},
    {"ButtJointEdgeProperty", "Definition", "level:Unsigned ply_type:Short"},
    {"OrientedSelectionSet", "Definition",
     "name:String id:String active:Bool orientation_point:Coords orientation_direction:Coords "
     "rosette_selection_method:Short draping:Bool draping_mesh_size:Float "
     "auto_draping_direction:Bool draping_direction:Coords seed_point:Coords"},
    {"Rosette", "Definition",
     "name:String id:String active:Bool locked:Bool dir1:Coords dir2:Coords origin:Coords "
     "rosette_type:Short"},
    {"ElementSet", "Definition", "name:String id:String locked:Bool element_labels:UnsignedVec"},
    {"EdgeSet", "Definition",
     "name:String id:String active:Bool locked:Bool edge_set_type:Short origin:Coords "
     "limit_angle:Float is_closed:Bool node_labels:UnsignedVec"},
    {"ParallelSelectionRule", "Definition",
     "name:String id:String extend:Float pos_distance:Float neg_distance:Float "
     "filter_point:Coords filter_direction:Coords relative_rule_type:Bool "
     "include_rule_type:Bool"},
    {"CylindricalSelectionRule", "Definition",
     "name:String id:String extend:Float radius:Float filter_point:Coords "
     "filter_direction:Coords relative_rule_type:Bool include_rule_type:Bool"},
    {"SphericalSelectionRule", "Definition",
     "name:String id:String extend:Float radius:Float filter_point:Coords "
     "relative_rule_type:Bool include_rule_type:Bool"},
    {"TubeSelectionRule", "Definition",
     "name:String id:String extend:Float inner_radius:Float outer_radius:Float "
     "relative_rule_type:Bool include_rule_type:Bool"},
    {"CutoffSelectionRule", "Definition",
     "name:String id:String extend:Float relative_rule_type:Bool include_rule_type:Bool "
     "cutoff_rule_type:Short face_orientation:Coords direction:Coords offset:Float angle:Float "
     "ply_cutoff_type:Short ply_tapering:Bool offset_method:Short offset_type:Short "
     "distance_type:Short"},
    {"VariableOffsetSelectionRule", "Definition",
     "name:String id:String extend:Float relative_rule_type:Bool include_rule_type:Bool "
     "origin:Coords direction:Coords height:Float use_offset_correction:Bool "
     "distance_along_edge:Bool"},
    {"CADSelectionRule", "Definition",
     "name:String id:String use_defaults:Bool in_plane_capture_tolerance:Float "
     "neg_capture_tolerance:Float pos_capture_tolerance:Float use_projection_normal:Bool "
     "projection_normal:Coords include_rule_type:Bool"},
    {"ReferenceSurface", "Definition",
     "name:String id:String locked:Bool path:Path format:String"},
    {"CADGeometry", "Definition",
     "name:String id:String active:Bool locked:Bool internal_path:Path "
     "external_file_path:Path length_unit:String scale_factor:Float precision:Float "
     "use_default_precision:Bool"},
    {"CADReference", "Definition",
     "name:String id:String active:Bool path:String cog:Coords bounding_box_min:Coords "
     "bounding_box_max:Coords size:Float dimension:Unsigned"},
    {"VirtualGeometry", "Definition", "name:String id:String active:Bool"},
    {"SectionCut", "Definition",
     "name:String id:String locked:Bool section_cut_type:Short intersection_type:Short "
     "plane_point:Coords plane_direction:Coords in_plane_reference_direction1:Coords "
     "scale_factor:Float core_scale_factor:Float extrusion_type:Short "
     "use_default_tolerance:Bool tolerance:Float use_default_lut_settings:Bool "
     "search_radius:Float number_of_interpolation_points:Unsigned"},
    {"Sensor", "Definition", "name:String id:String locked:Bool active:Bool sensor_type:Short"},
    {"SamplingPoint", "Definition",
     "name:String id:String active:Bool locked:Bool use_default_reference_direction:Bool "
     "offset_is_middle:Bool consider_coupling_effect:Bool sampling_point:Coords "
     "sampling_direction:Coords"},
    {"SolidModel", "Definition",
     "name:String id:String active:Bool locked:Bool offset:Short extrusion:Short "
     "drop_off:Short element_index:Unsigned node_index:Unsigned section_index:Unsigned "
     "material_index:Unsigned coordinate_system_index:Unsigned "
     "use_default_element_index:Bool use_default_node_index:Bool "
     "use_default_section_index:Bool use_default_material_index:Bool "
     "use_default_coordinate_system_index:Bool max_thickness:Float "
     "connect_butt_joined_plies:Bool write_degenerated_elements:Bool use_solsh_elements:Bool "
     "use_solid_model_prefix:Bool disable_dropoffs_on_bottom:Bool disable_dropoffs_on_top:Bool "
     "disable_numbering_updates:Bool disable_skin_components:Bool delete_bad_elements:Bool "
     "drop_hanging_nodes:Bool transfer_all_sets:Bool warping_limit:Float"},
    {"ExtrusionGuide", "Definition",
     "name:String id:String active:Bool direction:Coords use_curvature_correction:Bool "
     "depth:Float radius:Float"},
    {"SnapToGeometry", "Definition", "name:String id:String active:Bool orientation:Short"},
    {"CutOffGeometry", "Definition",
     "name:String id:String active:Bool rel_merge_tolerance:Float orientation:Short"},
    {"Solution", "Definition",
     "name:String id:String active:Bool set:Int path:Path path2:Path format:String "
     "use_tamrel_to_compute_pp_results:Bool recompute_iss_of_solids:Bool "
     "use_solid_results:Bool read_stresses_strains:Bool ext_id:String"},
    {"EnvelopeSolution", "Definition", "name:String id:String"},
    {"AngleData", "Definition",
     "name:String id:String locked:Bool active:Bool show_on_solids:Bool component:String"},
    {"DeformationContourData", "Definition",
     "name:String id:String locked:Bool active:Bool show_on_solids:Bool component:String"},
    {"DrapingData", "Definition", "name:String id:String locked:Bool active:Bool"},
    {"FailureData", "Definition",
     "name:String id:String locked:Bool active:Bool show_on_solids:Bool ply_wise:Bool "
     "component:String text_threshold:Float"},
    {"ProgressiveDamageData", "Definition",
     "name:String id:String locked:Bool active:Bool show_on_solids:Bool ply_wise:Bool "
     "component:String"},
    {"ScalarFieldData", "Definition",
     "name:String id:String locked:Bool active:Bool show_on_solids:Bool"},
    {"StrainData", "Definition",
     "name:String id:String locked:Bool active:Bool show_on_solids:Bool ply_wise:Bool "
     "component:String spot:String"},
    {"StressData", "Definition",
     "name:String id:String locked:Bool active:Bool show_on_solids:Bool ply_wise:Bool "
     "component:String spot:String interlaminar_normal_stresses:Bool"},
    {"TemperatureData", "Definition",
     "name:String id:String locked:Bool active:Bool ply_wise:Bool spot:String"},
    {"ThicknessData", "Definition",
     "name:String id:String locked:Bool active:Bool ply_wise:Bool show_on_solids:Bool"},
    {"UserDefinedData", "Definition",
     "name:String id:String locked:Bool active:Bool show_on_solids:Bool"},
};

// Splits a column list into (name, class) pairs and keeps their order. "name:String id:String"
// gives {name, String}, {id, String}. Tokens are separated by whitespace only, so a list spread
// over several adjacent literals needs the space at the end of each piece, or two tokens fuse into
// one.
std::vector<std::pair<std::string, std::string>> parse(const char* columns) {
  std::vector<std::pair<std::string, std::string>> result;
  std::istringstream in(columns);
  for (std::string token; in >> token;) {
    // Without a colon, find returns npos, and npos + 1 wraps to 0. Both halves are then the whole
    // token, and the later class_codes.at lookup throws for it.
    const auto colon = token.find(':');
    result.emplace_back(token.substr(0, colon), token.substr(colon + 1));
  }
  return result;
}

// Searches the registry linearly and returns a reference into it, so the result is only usable
// while the container behind type_registry lives. Copying the row is not needed for the uses
// below.
const kesth5::TypeRow<G>& row_named(const std::string& type_name) {
  for (const auto& row : kesth5::type_registry<G>())
    if (row.type_name == type_name) return row;
  // A misspelled table entry ends the running test with the name in the message, instead of going
  // on with a wrong row.
  throw std::runtime_error("no row " + type_name);
}

/// The raw storage a column class leaves: element class and size, and the
/// number of values per row.
void expect_raw_dataset(const H5::DataSet& dataset, const std::string& column_class) {
  // This is the type as stored in the file, not the in-memory type used for reading, so the checks
  // below see the real width on disk.
  const H5::DataType type = dataset.getDataType();
  hsize_t dims[2] = {0, 0};
  const int rank = dataset.getSpace().getSimpleExtentDims(dims);
  // ASSERT in a helper returns from the helper only. The caller goes on with its next column, and
  // the checks below may rely on both dimensions being filled.
  ASSERT_EQ(rank, 2);
  // One row, because the registry model saves a single object for each group in the table.
  EXPECT_EQ(dims[0], 1u);
  // Checks element class, element size and values per row. A size of 0 switches the size check
  // off, which the string classes use. The width is the second dimension, for example 3 for Coords
  // and 2 for FloatArray2.
  const auto expect = [&](H5T_class_t cls, std::size_t size, hsize_t width) {
    EXPECT_EQ(type.getClass(), cls);
    if (size) {
      EXPECT_EQ(type.getSize(), size);
    }
    EXPECT_EQ(dims[1], width);
  };
  // String and Path are stored alike, so this chain cannot tell them apart. Only the accessor
  // codes 40 and 42 in the golden test do. For UnsignedVec just the class is checked, since the
  // length of each cell belongs to its value and not to the dataset's shape.
  if (column_class == "Bool") expect(H5T_INTEGER, 1, 1);
  else if (column_class == "Short") expect(H5T_INTEGER, 2, 1);
  else if (column_class == "Int" || column_class == "Unsigned") expect(H5T_INTEGER, 4, 1);
  else if (column_class == "Unsigned64") expect(H5T_INTEGER, 8, 1);
  else if (column_class == "Float") expect(H5T_FLOAT, 8, 1);
  else if (column_class == "String" || column_class == "Path") expect(H5T_STRING, 0, 1);
  else if (column_class == "Coords") expect(H5T_FLOAT, 8, 3);
  else if (column_class == "FloatArray2") expect(H5T_FLOAT, 8, 2);
  else if (column_class == "UnsignedVec") EXPECT_EQ(type.getClass(), H5T_VLEN);
  else ADD_FAILURE() << "unknown class " << column_class;
  // Int and Unsigned pass the same class and size check above, four-byte integers both. The sign
  // is what separates them: two's complement here, none for Unsigned below.
  if (column_class == "Int") {
    EXPECT_EQ(H5::IntType(dataset).getSign(), H5T_SGN_2);
  }
  if (column_class == "Unsigned") {
    EXPECT_EQ(H5::IntType(dataset).getSign(), H5T_SGN_NONE);
  }
}

/// The names of the datasets (or, with `groups`, of the groups) in `group`.
std::vector<std::string> dataset_names(const H5::Group& group, bool groups = false) {
  std::vector<std::string> names;
  // With groups false this takes every child that is not a group. Subgroups are neither listed nor
  // entered, so a nested group has to be opened and passed in separately.
  for (hsize_t i = 0; i < group.getNumObjs(); ++i)
    if ((group.childObjType(i) == H5O_TYPE_GROUP) == groups)
      names.push_back(group.getObjnameByIdx(i));
  // Sorted so that a comparison does not depend on the order in which the file lists its links.
  // Expected lists have to be sorted as well.
  std::sort(names.begin(), names.end());
  return names;
}

// Compares three levels for each table entry: the accessors in registration order, the exact set
// of dataset names in the saved group, and the raw storage of each dataset. The totals at the end
// then guard the table itself against accidental edits.
TEST(ModelFileTypes, GoldenLayoutOfEverySavedTypeGroup) {
  const fs::path dir = temp_dir();
  RegistryModel model;
  kest::fixtures::build_registry_model(model, dir, 0);
  // The flag true writes the cached section too. The entries marked "Cache" would find no group
  // without it.
  kesth5::save_graph_kesth5(model.graph, dir / "m.kesth5", "m", true, {});
  H5::H5File raw = open_raw(dir / "m.kesth5");

  // Counts columns over all entries, so ModelingPly adds its "Definition" columns and its "Cache"
  // columns.
  std::map<std::string, int> totals;
  // A set, so the two ModelingPly entries count once here.
  std::set<std::string> covered;
  for (const Layout& layout : layouts) {
    // The type name alone would not say which of the two ModelingPly entries failed, so the trace
    // names the section as well.
    SCOPED_TRACE(std::string(layout.type_name) + " in " + layout.section);
    const auto& row = row_named(layout.type_name);
    covered.insert(layout.type_name);
    const auto expected = parse(layout.columns);
    for (const auto& [name, column_class] : expected) ++totals[column_class];

    // The object kind decides two things that must agree: the name of the index column and the
    // subgroup of the path, EdgeProperties or VertexProperties.
    const bool edge = row.kind == kesth5::ObjectKind::edge;
    const std::string index = edge ? "edge_index" : "vertex_index";
    // Registration order and class, from the accessor the section builds.
    const auto accessor = row.make_accessor(dir, std::string(layout.section) == "Definition");
    // The extra one is the index column at position 0. This has to be an ASSERT, because the loop
    // below indexes property_accessors up to expected.size().
    ASSERT_EQ(accessor->property_accessors.size(), expected.size() + 1);
    EXPECT_EQ(accessor->property_accessors[0].name, index);
    // The shift by one skips the index column. For Material, "locked" is token 3 and therefore
    // accessor 4.
    for (std::size_t k = 0; k < expected.size(); ++k) {
      EXPECT_EQ(accessor->property_accessors[k + 1].name, expected[k].first);
      EXPECT_EQ(accessor->property_accessors[k + 1].type, class_codes.at(expected[k].second))
          << expected[k].first;
    }

    // The saved group: exactly these datasets, stored as their class stores.
    const std::string group_path = std::string("KEST/") + layout.section +
                                   (edge ? "/EdgeProperties/" : "/VertexProperties/") +
                                   layout.type_name;
    // Stops here with a plain failure, since openGroup throws when the group is not there.
    ASSERT_TRUE(raw.nameExists(group_path));
    const H5::Group group = raw.openGroup(group_path);
    // The index column is part of the saved group, so it joins the expected names. Sorting both
    // sides makes this a comparison of sets: a missing and a surplus dataset both fail. The order
    // was already checked through the accessors.
    std::vector<std::string> names{index};
    for (const auto& column : expected) names.push_back(column.first);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(dataset_names(group), names);
    for (const auto& [name, column_class] : expected) {
      SCOPED_TRACE(name);
      // openDataSet throws for a missing column and ends the test, but the name comparison above
      // has reported the difference by then.
      expect_raw_dataset(group.openDataSet(name), column_class);
    }
  }
  // The table's totals per class: 396 property columns, both modeling-ply
  // variants counted.
  EXPECT_EQ(totals, (std::map<std::string, int>{{"Bool", 144},
                                                {"String", 112},
                                                {"Float", 54},
                                                {"Coords", 31},
                                                {"Short", 28},
                                                {"Unsigned", 15},
                                                {"Path", 5},
                                                {"Unsigned64", 2},
                                                {"Int", 2},
                                                {"UnsignedVec", 2},
                                                {"FloatArray2", 1}}));
  // The table has 56 entries for 55 names, as only ModelingPly appears twice. The loop below
  // covers the other direction: a newly registered type fails until it gets a layout.
  EXPECT_EQ(covered.size(), 55u);
  // Every registered type has its layout here.
  for (const auto& row : kesth5::type_registry<G>()) EXPECT_EQ(covered.count(row.type_name), 1u)
      << row.type_name;
  fs::remove_all(dir);
}


// ---------------------------------------------------------------------------
// Named values through a save and a load

/// Saves `graph` with its cached section and loads the file into a new graph.
G saved_and_loaded(G& graph) {
  const fs::path dir = temp_dir();
  kesth5::save_graph_kesth5(graph, dir / "m.kesth5", "m", true, {});
  G loaded;
  load(loaded, dir / "m.kesth5");
  // The directory goes away before the graph is returned, so callers can only check values that
  // the load has already put into the graph.
  fs::remove_all(dir);
  return loaded;
}

// Returns the object of type T through the type-to-vertex lookup. It throws std::out_of_range when
// the graph has no such vertex. The tests here put one vertex of each type they ask for into the
// graph, so the result is unambiguous.
template <typename T>
boost::shared_ptr<T> only(const G& graph) {
  const auto by_type = vertices_by_type(graph);
  // The shared pointer keeps the object alive on its own, so it may be held after the expression
  // that fetched it.
  return graph[by_type.at(T::type())].template get<T>();
}

// Scans the edges and returns the first object whose type id equals that of T, or an empty pointer
// when there is none. The ids are compared for equality, so asking for a base type does not find
// objects that carry another id.
template <typename T>
boost::shared_ptr<T> edge_object(const G& graph) {
  for (auto [it, end] = edges(graph); it != end; ++it)
    if (graph[*it].type() == T::type()) return graph[*it].template get<T>();
  return {};
}

// Puts an object on a new edge from u to v. The edge property of the graph is a wrapper, so the
// object has to be wrapped first.
template <typename T>
void add_edge_object(G& graph, csm::VertexDesc u, csm::VertexDesc v,
                     const boost::shared_ptr<T>& object) {
  csm::ModelEdgeWrapper wrapper;
  // Has to come before add_edge, which copies the wrapper into the graph. A later reset of this
  // local wrapper would not reach the edge.
  wrapper.reset(object, true);
  boost::add_edge(u, v, wrapper, graph);
}

// Sets values through the typed members, saves, loads and reads them back through the same
// members. The second half also reads the stored numbers directly from the file, which a round
// trip alone cannot check.
TEST(ModelFileTypes, NamedValuesComeBackThroughTheirMembers) {
  G graph;
  auto solution = boost::make_shared<csm::Solution>("S");
  // A negative value only survives if the column is signed. The -7 on the edge below does the same
  // for the edge property.
  solution->set(-1);
  auto analysis = boost::make_shared<csm::AnalysisPly>();
  // The value is 4294967313. Cut to 32 bits it would come back as 17, so this fails if any step on
  // the way is narrower than 64 bits.
  analysis->ap_ply_nr((std::uint64_t{1} << 32) + 17);
  auto empty_edges = boost::make_shared<csm::EdgeSet>("Empty");
  // An empty list is a value of its own: the row still exists, with a cell of length zero, and has
  // to load as an empty list.
  empty_edges->node_labels({});
  const auto a = orvo::graph::add_vertex(graph, solution, true);
  const auto b = orvo::graph::add_vertex(graph, empty_edges, true);
  // Added with false, unlike the other vertices here. AnalysisPly has a layout in the cached
  // section only.
  orvo::graph::add_vertex(graph, analysis, false);
  auto rule = boost::make_shared<csm::RuleProperty>();
  rule->template_rule(false);
  // 0.5 and 2.0 are exact in binary, so the loaded values can be compared with == and need no
  // tolerance.
  rule->value_vec({{0.5, 2.0}});
  add_edge_object(graph, a, b, rule);
  auto solution_set = boost::make_shared<csm::SolutionSetEdgeProperty>(-7);
  add_edge_object(graph, b, a, solution_set);

  // The checks below look only at the loaded graph. They find objects by type, so they do not
  // depend on the order in which vertices and edges were loaded.
  const G loaded = saved_and_loaded(graph);
  EXPECT_EQ(only<csm::Solution>(loaded)->set(), -1);
  EXPECT_EQ(only<csm::AnalysisPly>(loaded)->ap_ply_nr(), (std::uint64_t{1} << 32) + 17);
  EXPECT_TRUE(only<csm::EdgeSet>(loaded)->node_labels().empty());
  const auto loaded_rule = edge_object<csm::RuleProperty>(loaded);
  // edge_object gives an empty pointer when the edge was lost. Stopping here keeps the lines below
  // from dereferencing it.
  ASSERT_TRUE(loaded_rule);
  EXPECT_FALSE(loaded_rule->template_rule());
  EXPECT_EQ(loaded_rule->value_vec()[0], 0.5);
  EXPECT_EQ(loaded_rule->value_vec()[1], 2.0);
  ASSERT_TRUE(edge_object<csm::SolutionSetEdgeProperty>(loaded));
  EXPECT_EQ(edge_object<csm::SolutionSetEdgeProperty>(loaded)->solution_set(), -7);

  // Three labels, and the selection enumerations as the laminate logic reads them.
  G second;
  auto edge_set = boost::make_shared<csm::EdgeSet>("Three");
  // The labels are deliberately unsorted, so a reordering would show. 2147483647 is 2^31 - 1, the
  // largest value a signed 32-bit integer can hold, and 0 is the smallest label possible.
  edge_set->node_labels({4u, 0u, 2147483647u});
  auto cutoff = boost::make_shared<csm::CutoffSelectionRule>();
  cutoff->offset_method(csm::CutoffSelectionRule::attached_plies);
  cutoff->offset_type(csm::CutoffSelectionRule::in_plane);
  cutoff->extend(2.75);
  auto oss = boost::make_shared<csm::OrientedSelectionSet>();
  oss->rosette_selection_method(csm::OrientedSelectionSet::tabular_values);
  orvo::graph::add_vertex(second, edge_set, true);
  orvo::graph::add_vertex(second, cutoff, true);
  orvo::graph::add_vertex(second, oss, true);
  // This does the steps of saved_and_loaded by hand, because the file is needed between the save
  // and the load.
  const fs::path dir = temp_dir();
  kesth5::save_graph_kesth5(second, dir / "m.kesth5", "m", true, {});
  {
    // The enclosing block closes the file before load opens it again and before the directory is
    // removed.
    H5::H5File raw = open_raw(dir / "m.kesth5");
    const auto short_value = [&](const char* group, const char* column) {
      const H5::DataSet dataset =
          raw.openDataSet(std::string("KEST/Definition/VertexProperties/") + group + "/" + column);
      // Returned unchanged when the dataset does not hold exactly one value. None of the expected
      // numbers is -100, so that case fails the comparison, and a longer dataset is never read
      // into this single short.
      short value = -100;
      if (dataset.getSpace().getSimpleExtentNpoints() == 1)
        dataset.read(&value, H5::PredType::NATIVE_SHORT);
      return value;
    };
    // Pins the stored numbers themselves. If the enumerators were renumbered, writing and reading
    // would still agree with each other and the comparison by enumerator further down would pass,
    // while existing files would change their meaning.
    EXPECT_EQ(short_value("CutoffSelectionRule", "offset_method"), 2);
    EXPECT_EQ(short_value("CutoffSelectionRule", "offset_type"), 1);
    EXPECT_EQ(short_value("OrientedSelectionSet", "rosette_selection_method"), 7);
  }
  G loaded_second;
  load(loaded_second, dir / "m.kesth5");
  fs::remove_all(dir);
  EXPECT_EQ(only<csm::EdgeSet>(loaded_second)->node_labels(),
            (std::vector<unsigned>{4u, 0u, 2147483647u}));
  // "extend" lives in the rules' base and reaches it both ways.
  const auto loaded_cutoff = only<csm::CutoffSelectionRule>(loaded_second);
  // The cast makes name lookup start in the base class, so the value is read there and not through
  // a member the derived class might declare.
  EXPECT_EQ(static_cast<const csm::ElementSelectionRule&>(*loaded_cutoff).extend(), 2.75);
  EXPECT_EQ(loaded_cutoff->offset_method(), csm::CutoffSelectionRule::attached_plies);
}

// One value for each of several vertex types, followed by the case of a state flag that must not
// travel through the file.
TEST(ModelFileTypes, GeometryProbeAndSolidModelValues) {
  G graph;
  auto reference = boost::make_shared<csm::CADReference>("R");
  // The table lists this column as String and not as Path, and the text is expected back
  // unchanged.
  reference->path("/a/b");
  auto guide = boost::make_shared<csm::solid_model::ExtrusionGuide>("G");
  guide->depth(3.5);
  auto solid = boost::make_shared<csm::solid_model::SolidModel>("M");
  solid->warping_limit(0.125);
  // Values outside the enumerators are kept for the consumers to report.
  auto cut = boost::make_shared<csm::SectionCut>("C");
  // The integer setter is used because the value has no enumerator. It has to come back as 9,
  // neither rejected nor clamped.
  cut->section_cut_type_int(9);
  auto sensor = boost::make_shared<csm::Sensor>("S");
  sensor->sensor_type_int(4);
  auto point = boost::make_shared<csm::SamplingPoint>("P");
  point->sampling_point_uptodate(true);
  orvo::graph::add_vertex(graph, reference, true);
  orvo::graph::add_vertex(graph, guide, true);
  orvo::graph::add_vertex(graph, solid, true);
  orvo::graph::add_vertex(graph, cut, true);
  orvo::graph::add_vertex(graph, sensor, true);
  orvo::graph::add_vertex(graph, point, true);
  // These two calls come last before the save and leave the source with status_changed false and
  // sampling_point_uptodate true. The loaded object must show the opposite of both. Neither flag
  // has a column in the SamplingPoint layout, so the loaded values cannot be copies of the source.
  point->status_changed(false);
  point->sampling_point_uptodate(true);

  const G loaded = saved_and_loaded(graph);
  EXPECT_EQ(only<csm::CADReference>(loaded)->path(), "/a/b");
  EXPECT_EQ(only<csm::solid_model::ExtrusionGuide>(loaded)->depth(), 3.5);
  EXPECT_EQ(only<csm::solid_model::SolidModel>(loaded)->warping_limit(), 0.125);
  EXPECT_EQ(only<csm::SectionCut>(loaded)->section_cut_type_int(), 9);
  EXPECT_EQ(only<csm::Sensor>(loaded)->sensor_type_int(), 4);
  const auto loaded_point = only<csm::SamplingPoint>(loaded);
  EXPECT_TRUE(loaded_point->status_changed());
  EXPECT_FALSE(loaded_point->sampling_point_uptodate());
}

/// Follows its plot being switched, as a result class may.
class WatchedStress : public csm::StressData {
public:
  using csm::StressData::StressData;
  using csm::StressData::active;
  // Records the value and then forwards it, so the base state still changes. Declaring this
  // override would hide the other overloads of active, among them the getter, which is why the
  // using-declaration above is needed.
  void active(bool v) override {
    seen.push_back(v);
    csm::StressData::active(v);
  }
  // The values in call order. Comparing the whole vector also checks the number of calls.
  std::vector<bool> seen;
};

// Fills one object from generated columns without a file. The setter has to go through the virtual
// member; writing the state directly would leave the record in WatchedStress empty.
TEST(ModelFileTypes, StressActiveGoesThroughTheVirtualSetter) {
  const auto& row = row_named("StressData");
  // Bool column k takes bit 0 of k in run 0: "active" (column 4) is false.
  const auto values =
      kest::fixtures::registry_detail::generated_values(row, true, 0, 1, 0, temp_dir());
  // Guards the expectation below. In the StressData layout the index, name, id and locked come
  // first, so active is column 4, and 4 has bit 0 clear. After a change of order the value false
  // would belong to another column.
  ASSERT_EQ(values->property_accessors[4].name, "active");
  auto watched = boost::make_shared<WatchedStress>("W");
  // The list holds pointers to the base type, so the property setter knows nothing of
  // WatchedStress. Only virtual dispatch can reach the override. Both pointers share one object,
  // so the effects are visible through watched.
  std::vector<boost::shared_ptr<csm::StressData>> objects{watched};
  kesth5::object_properties_setter(objects, *values);
  // Exactly one call is expected, with the generated value.
  EXPECT_EQ(watched->seen, std::vector<bool>{false});
  EXPECT_FALSE(watched->active());
  // Shows that an ordinary column reached the same object too.
  EXPECT_EQ(watched->name(), "r1.name");
}

// ---------------------------------------------------------------------------
// Construction of loaded objects

/// A saved model whose type groups are then stripped to their index
/// columns: every loaded object keeps what its construction gave it.
class ConstructionDefaults : public ::testing::Test {
protected:
  // Each type group and its index column stay, so the load still creates the objects but has no
  // property values to give them. Whatever the tests then read was set by construction.
  void SetUp() override {
    dir = temp_dir();
    RegistryModel model;
    kest::fixtures::build_registry_model(model, dir, 0);
    // Saved without the cached section, as the stripping below walks KEST/Definition only.
    kesth5::save_graph_kesth5(model.graph, dir / "m.kesth5", "m", false, {});
    {
      // Write access is needed for unlink. The enclosing block closes the file, so the load below
      // opens it with the changes complete.
      H5::H5File raw = open_raw(dir / "m.kesth5", H5F_ACC_RDWR);
      for (const char* kind : {"VertexProperties", "EdgeProperties"}) {
        const H5::Group properties = raw.openGroup(std::string("KEST/Definition/") + kind);
        // Passing true lists the subgroups, one for each type, in place of datasets.
        for (const auto& type_name : dataset_names(properties, true)) {
          H5::Group group = properties.openGroup(type_name);
          // The names are collected before the first unlink. Removing links while walking the
          // group by position would shift the remaining ones and skip some.
          for (const auto& name : dataset_names(group))
            if (name != "vertex_index" && name != "edge_index") group.unlink(name);
        }
      }
    }
    load(loaded, dir / "m.kesth5");
  }
  // Runs after a failed assertion in the test body as well, so the directory does not outlive the
  // test.
  void TearDown() override { fs::remove_all(dir); }

  // Shared by SetUp and TearDown. Each test gets its own fixture object and so its own directory
  // and graph.
  fs::path dir;
  G loaded;
};

// First makes sure that the types to be looked at were loaded at all, then checks names and
// constructor arguments type by type.
TEST_F(ConstructionDefaults, EachTypeCarriesItsConstructionNameAndArguments) {
  for (const auto& row : kesth5::type_registry<G>()) {
    // Edge types have no vertex to look up. Types that are not in both sections, such as the
    // derived plies, are left out too.
    if (row.kind != kesth5::ObjectKind::vertex || row.sections != kesth5::Sections::both) continue;
    SCOPED_TRACE(row.type_name);
    // The lookup has one entry for each type id, so this says that the type is present, not that
    // it occurs once.
    ASSERT_EQ(vertices_by_type(loaded).count(row.type_id), 1u);
  }
  const auto fabric = only<csm::Fabric>(loaded);
  // The name column was removed from the file, so this text can only come from construction. Some
  // defaults end in ".1" and others are the bare type name. There is no common rule, which is why
  // each is spelled out.
  EXPECT_EQ(fabric->name(), "Fabric.1");
  EXPECT_EQ(fabric->thickness(), 0.0);
  // The draping defaults are 1, 0, 0 and not all zero, so a zero-filled object would fail here.
  EXPECT_EQ(fabric->draping0(), 1.0);
  EXPECT_EQ(fabric->draping1(), 0.0);
  EXPECT_EQ(fabric->draping2(), 0.0);
  EXPECT_EQ(fabric->area_price(), 0.0);
  EXPECT_EQ(only<csm::Stackup>(loaded)->name(), "Stackup.1");
  EXPECT_EQ(only<csm::SubLaminate>(loaded)->name(), "SubLaminate.1");
  EXPECT_EQ(only<csm::ModelingGroup>(loaded)->name(), "ModelingGroup");
  EXPECT_EQ(only<csm::InterfaceLayer>(loaded)->name(), "InterfaceLayer.1");
  EXPECT_EQ(only<csm::ButtJointSequence>(loaded)->name(), "ButtJointSequence.1");
  const auto oss = only<csm::OrientedSelectionSet>(loaded);
  EXPECT_EQ(oss->name(), "OrientedSelectionSet");
  EXPECT_EQ(oss->orientation_point(), orvo::linalg::Vector3(0, 0, 0));
  EXPECT_EQ(oss->orientation_direction(), orvo::linalg::Vector3(0, 0, 1));
  // Compares the raw number, so the check does not depend on which enumerator stands for 0.
  EXPECT_EQ(oss->rosette_selection_method_int(), 0);
  EXPECT_EQ(only<csm::Rosette>(loaded)->name(), "Rosette.1");
  EXPECT_EQ(only<csm::CutoffSelectionRule>(loaded)->name(), "CutoffSelectionRule");
  EXPECT_EQ(only<csm::CADSelectionRule>(loaded)->name(), "CADSelectionRule");
  const auto sensor = only<csm::Sensor>(loaded);
  EXPECT_EQ(sensor->name(), "Sensor");
  EXPECT_EQ(sensor->sensor_type_int(), 0);
  // Neither the measures nor the up-to-date flag is a column of the Sensor layout. They start like
  // this for every loaded sensor, stripped file or not.
  EXPECT_TRUE(sensor->measures().empty());
  EXPECT_FALSE(sensor->sensor_uptodate());
  const auto cut = only<csm::SectionCut>(loaded);
  // The two directions differ, (1, 0, 0) in the plane and (0, 0, 1) for the plane, so swapped
  // constructor arguments would show.
  EXPECT_EQ(cut->plane_point(), orvo::linalg::Vector3(0, 0, 0));
  EXPECT_EQ(cut->in_plane_reference_direction1(), orvo::linalg::Vector3(1, 0, 0));
  EXPECT_EQ(cut->plane_direction(), orvo::linalg::Vector3(0, 0, 1));
  const auto guide = only<csm::solid_model::ExtrusionGuide>(loaded);
  EXPECT_EQ(guide->name(), "");
  EXPECT_EQ(guide->depth(), 1.0);
  EXPECT_EQ(guide->radius(), 0.0);
  EXPECT_FALSE(guide->use_curvature_correction());
  const auto point = only<csm::SamplingPoint>(loaded);
  EXPECT_EQ(point->name(), "SamplingPoint");
  EXPECT_TRUE(point->use_default_reference_direction());
  EXPECT_TRUE(point->offset_is_middle());
  EXPECT_TRUE(point->consider_coupling_effect());
  EXPECT_EQ(point->sampling_direction(), orvo::linalg::Vector3(0, 0, 1));
  EXPECT_EQ(only<csm::CADReference>(loaded)->name(), "CADReference.1");
  EXPECT_EQ(only<csm::VirtualGeometry>(loaded)->name(), "VirtualGeometry.1");
  EXPECT_EQ(only<csm::solid_model::SolidModel>(loaded)->name(), "SolidModel");
  EXPECT_EQ(only<csm::solid_model::SnapToGeometry>(loaded)->name(), "SnapToGeometry");
  EXPECT_EQ(only<csm::solid_model::CutOffGeometry>(loaded)->name(), "CutOffGeometry");
  EXPECT_EQ(only<csm::EnvelopeSolution>(loaded)->name(), "EnvelopeSolution");
  // Several names do not follow the class: DrapingData gives "DrapingMesh.1" and ScalarFieldData
  // gives "ScalarLookUpTable.1". Each is therefore paired with its type id and not derived from
  // the type name.
  const std::pair<int, const char*> result_names[] = {
      {csm::AngleData::type(), "Angle.1"},
      {csm::DeformationContourData::type(), "Deformation.1"},
      {csm::DrapingData::type(), "DrapingMesh.1"},
      {csm::FailureData::type(), "Failure.1"},
      {csm::ProgressiveDamageData::type(), "ProgressiveDamage.1"},
      {csm::ScalarFieldData::type(), "ScalarLookUpTable.1"},
      {csm::StrainData::type(), "Strain.1"},
      {csm::StressData::type(), "Stress.1"},
      {csm::TemperatureData::type(), "Temperature.1"},
      {csm::ThicknessData::type(), "Thickness.1"},
      {csm::UserDefinedData::type(), "UserDefined.1"}};
  // Fetched once for the loop, which reads each name through the common base PlotData and so needs
  // no template call for each class.
  const auto by_type = vertices_by_type(loaded);
  for (const auto& [type, name] : result_names)
    EXPECT_EQ(loaded[by_type.at(type)].get<csm::PlotData>()->name(), name);
}

// The counterpart for edge objects: with their columns gone, numbers are 0, flags false and
// enumerations hold the raw value 0.
TEST_F(ConstructionDefaults, EdgesGetTheirZeroObjects) {
  const auto rule = edge_object<csm::RuleProperty>(loaded);
  ASSERT_TRUE(rule);
  EXPECT_FALSE(rule->template_rule());
  EXPECT_EQ(rule->value_vec()[0], 0.0);
  EXPECT_EQ(rule->value_vec()[1], 0.0);
  EXPECT_EQ(edge_object<csm::StackupFabricAngle>(loaded)->angle(), 0.0);
  EXPECT_EQ(edge_object<csm::SublaminatePlymaterialAngle>(loaded)->angle(), 0.0);
  EXPECT_EQ(edge_object<csm::TaperProperty>(loaded)->taper_angle(), 0.0);
  EXPECT_EQ(edge_object<csm::TaperProperty>(loaded)->taper_offset(), 0.0);
  const auto column = edge_object<csm::LookUpTableColumnProperty>(loaded);
  EXPECT_EQ(column->column_name(), "");
  EXPECT_EQ(column->role_int(), 0);
  EXPECT_FALSE(column->is_scaling_factor());
  EXPECT_EQ(edge_object<csm::SolutionSetEdgeProperty>(loaded)->solution_set(), 0);
  EXPECT_EQ(edge_object<csm::ButtJointEdgeProperty>(loaded)->level(), 0u);
  EXPECT_EQ(edge_object<csm::ButtJointEdgeProperty>(loaded)->ply_type_int(), 0);
}

// ---------------------------------------------------------------------------
// Collection of several objects of one type

TEST(ModelFileTypes, ThreeFabricsGiveTheirPositionsAndThreeRowsPerColumn) {
  // Works on a section in memory. The test calls neither save nor load and reads the collected
  // columns directly.
  Container section("", "Definition", true, 0);
  const csm::Fabric fabrics[] = {csm::Fabric("A"), csm::Fabric("B"), csm::Fabric("C")};
  // The gap between 1 and 5 matters: a running row count would give 0, 1, 2 and fail, so the index
  // column has to hold the position passed in.
  std::uint32_t positions[] = {0, 1, 5};
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(section.add_vertex_object("Fabric", csm::Fabric::type(), fabrics[i], positions[i],
                                          false));
  // A reference into the section, valid as long as section lives.
  const auto& accessor = *section.vertex_objects().at("Fabric");
  // A dynamic_cast to a reference throws std::bad_cast on a mismatch, so this also checks that the
  // index column is of the unsigned kind.
  EXPECT_EQ(dynamic_cast<const kesth5::UnsignedPropertyAccessor&>(accessor.property_accessors[0])
                .values,
            (std::vector<unsigned>{0, 1, 5}));
  // Includes the index column. The rows of a group are matched by position, so a column that
  // skipped one object would shift its later values onto the wrong fabric.
  for (const auto& column : accessor.property_accessors) {
    SCOPED_TRACE(column.name);
    EXPECT_EQ(column.size(), 3u);
  }
  // Accessor 1 is the name, the first column after the index. The order A, B, C has to match the
  // positions 0, 1, 5 above.
  EXPECT_EQ(dynamic_cast<const kesth5::StringPropertyAccessor&>(accessor.property_accessors[1])
                .values,
            (std::vector<std::string>{"A", "B", "C"}));
}

}  // namespace
