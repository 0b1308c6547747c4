// The section container: free slots, registration for saving, empty
// sections, path relativisation and the refusal of bad sections before the
// graph changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <set>

#include "orvo/io/h5/attributes.hpp"
#include "orvo/io/h5/datasets.hpp"
#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/io/h5/hdf5_helpers.hpp"
#include "section_helpers.hpp"
#include "tests/fixtures/model_file_fixture.hpp"

namespace {

using namespace kesth5_test;
using orvo::log::CaptureSink;

/// A graph of `n` materials whose vertices listed in `slots` are emptied.
void graph_with_slots(G& graph, std::size_t n, const std::set<std::uint64_t>& slots) {
  for (std::size_t i = 0; i < n; ++i)
    orvo::graph::add_vertex(graph, boost::make_shared<csm::OrthotropicMaterial>(), true);
  // Clearing empties the vertex but does not remove it, so the graph still counts n vertices and
  // the other descriptors stay valid.
  for (const auto s : slots) graph[s].clear();
  // The record has to name the same vertices that were cleared: a slot listed here is one that a
  // later load fills.
  orvo::graph::graph_property_traits<G>::get(graph).free_vertex_slots = slots;
}

/// A defining section of `n` materials named "m0", "m1", ...
void register_materials(Container& section, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    csm::OrthotropicMaterial material("m" + std::to_string(i));
    // Receives the position given to the vertex. It is not needed here, as materials added to an
    // empty section are numbered in order from its offset.
    std::uint32_t position = 0;
    section.add_vertex_object("Material", csm::OrthotropicMaterial::type(), material, position,
                              true);
  }
}

// Loaded vertices go into free slots in ascending order, then to the end of the graph. With 6
// vertices and slots 1, 3 and 4, five loaded ones land at 1, 3, 4, 6 and 7. With five slots and
// three loaded ones, 0, 2 and 4 are used and 5 and 7 stay free.
TEST(SectionFreeSlots, SmallestSlotsFirstThenAppended) {
  struct Row {
    std::size_t n_graph;
    std::set<std::uint64_t> slots;
    std::size_t n_section;
    std::vector<std::uint64_t> expected_descriptors;
    std::set<std::uint64_t> slots_left;
  };
  const Row rows[] = {
      {6, {4, 1, 3}, 5, {1, 3, 4, 6, 7}, {}},
      {8, {7, 0, 5, 2, 4}, 3, {0, 2, 4}, {5, 7}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.n_section);
    G graph;
    graph_with_slots(graph, row.n_graph, row.slots);
    Container section("", "Definition", true, 0);
    register_materials(section, row.n_section);
    H5::H5File file = memory_file();
    section.save(file.createGroup("Definition"));

    // A second container reads what the first one saved, so the names and types checked below have
    // passed through the file.
    Container loaded("", "Definition", true, 0);
    loaded.read(file.openGroup("Definition"));
    std::vector<std::uint64_t> descriptors;
    loaded.to_graph(graph, descriptors);

    EXPECT_EQ(descriptors, row.expected_descriptors);
    EXPECT_EQ(orvo::graph::graph_property_traits<G>::get(graph).free_vertex_slots, row.slots_left);
    // The descriptors are in the order of the section's positions: entry i is the graph vertex
    // made from the material registered as number i.
    for (std::size_t i = 0; i < descriptors.size(); ++i) {
      const auto& w = graph[descriptors[i]];
      ASSERT_TRUE(w.is<csm::OrthotropicMaterial>());
      EXPECT_TRUE(w.defining);
      EXPECT_EQ(w.get<csm::OrthotropicMaterial>()->name(), "m" + std::to_string(i));
    }
  }
}

// The first vertex takes the offset itself: with offset 7 the two get 7 and 8. `vertices` holds
// their type ids, while the index column of the type's accessor holds their positions.
TEST(SectionRegistration, VerticesTakePositionsFromTheOffset) {
  Container cache("", "Cache", false, 7);
  csm::OrthotropicMaterial material;
  std::uint32_t first = 0, second = 0;
  EXPECT_TRUE(cache.add_vertex_object("Material", 22, material, first, true));
  EXPECT_TRUE(cache.add_vertex_object("Material", 22, material, second, true));
  EXPECT_EQ(first, 7u);
  EXPECT_EQ(second, 8u);
  EXPECT_EQ(cache.vertices(), (std::vector<std::uint16_t>{22, 22}));
  // Column 0 is the index column. The cast is needed to reach its values, since the accessor hands
  // out its columns through their base class.
  const auto& rows = dynamic_cast<const tamrel::io::kesth5::UnsignedPropertyAccessor&>(
      cache.vertex_objects().at("Material")->property_accessors[0]);
  EXPECT_EQ(rows.values, (std::vector<unsigned>{7, 8}));
}

// A modeling ply has one vertex but a row in each section. The last argument tells the cases
// apart: true makes a new vertex and returns its position, false adds a row for the position
// passed in.
TEST(SectionRegistration, ModelingPlyRowsInBothSectionsShareThePosition) {
  Container definition("", "Definition", true, 0);
  Container cache("", "Cache", false, 0);
  register_materials(definition, 2);
  csm::ModelingPly ply;
  std::uint32_t p = 0;
  ASSERT_TRUE(definition.add_vertex_object("ModelingPly", 31, ply, p, true));
  EXPECT_EQ(p, 2u);
  // The cached section starts behind the three defining vertices. This has to come before it gets
  // vertices of its own, as the offset is then fixed.
  cache.set_index_offset(3);
  // The row refers to position 2, which lies below the offset 3 of this section and so belongs to
  // the defining one. No vertex is added here.
  ASSERT_TRUE(cache.add_vertex_object("ModelingPly", 31, ply, p, false));
  EXPECT_EQ(definition.vertices().size(), 3u);
  EXPECT_TRUE(cache.vertices().empty());
  for (const Container* section : {&definition, &cache}) {
    SCOPED_TRACE(section->name());
    const auto& accessor = *section->vertex_objects().at("ModelingPly");
    EXPECT_EQ(dynamic_cast<const tamrel::io::kesth5::UnsignedPropertyAccessor&>(
                  accessor.property_accessors[0])
                  .values,
              std::vector<unsigned>{2});
    // The defining columns and the up-to-date flags, one row each.
    EXPECT_EQ(accessor.property_accessors.size(), section->defining() ? 16u : 7u);
    // The 16 defining columns are the index, name, id and 13 of the ply; the 7 cached ones are the
    // index and six flags. All grow together, so that one row number means the same object in
    // every column.
    for (const auto& column : accessor.property_accessors) EXPECT_EQ(column.size(), 1u);
  }
}

// Edges are numbered from 0 within their section, although the vertex offset is 3. After four
// plain edges the edge with an object is number 4, and that is what its index column holds.
TEST(SectionRegistration, EdgeNumbersIgnoreTheOffset) {
  Container cache("", "Cache", false, 3);
  for (std::uint32_t j = 0; j < 4; ++j) EXPECT_EQ(cache.add_edge(j, j + 1, 33), j);
  csm::MaterialFieldProperty field("E1", "T");
  // The result tells success and not the edge number. The ends are stored as given: 9 is accepted
  // here although the section has no vertices, and ends are checked when a section is loaded.
  EXPECT_TRUE(cache.add_edge_object(1, 9, "MaterialFieldProperty", 105, field));
  EXPECT_EQ(cache.edge_sources().back(), 1u);
  EXPECT_EQ(cache.edge_targets().back(), 9u);
  EXPECT_EQ(cache.edge_types().back(), 105u);
  const auto& accessor = *cache.edge_objects().at("MaterialFieldProperty");
  EXPECT_EQ(dynamic_cast<const tamrel::io::kesth5::UnsignedPropertyAccessor&>(
                accessor.property_accessors[0])
                .values,
            std::vector<unsigned>{4});
}

// A name without an accessor in this section is refused with false and a debug message, and
// nothing is changed. AnalysisPly is known to the cached section only, so the defining one turns
// it away.
TEST(SectionRegistration, UnregisteredNamesChangeNothing) {
  CaptureSink sink;
  Container definition("", "Definition", true, 0);
  Container cache("", "Cache", false, 0);
  csm::OrthotropicMaterial material;
  std::uint32_t index = 41;
  EXPECT_FALSE(definition.add_vertex_object("AnalysisPly", 33, material, index, true));
  // The position keeps the 41 it had, so a caller that ignores the result would go on with a stale
  // value.
  EXPECT_EQ(index, 41u);
  EXPECT_TRUE(definition.vertices().empty());
  EXPECT_TRUE(sink.contains(orvo::log::debug,
                            "Failed to add vertex object of type AnalysisPly to Definition"));

  csm::MaterialFieldProperty field;
  EXPECT_FALSE(cache.add_edge_object(0, 1, "Nope", 105, field));
  // The arrays must not grow for a refused edge, or they would hold an edge whose properties were
  // never stored.
  EXPECT_TRUE(cache.edge_types().empty());
  EXPECT_TRUE(cache.edge_sources().empty());
  EXPECT_TRUE(sink.contains(orvo::log::debug, "Failed to add edge object of type Nope to Cache"));
}

// Vertices take their positions from the offset, so changing it later would make the positions
// already handed out wrong. The refused call leaves the 5 in place.
TEST(SectionRegistration, OffsetIsFixedOnceVerticesExist) {
  Container cache("", "Cache", false, 0);
  cache.set_index_offset(5);
  EXPECT_EQ(cache.index_offset(), 5u);
  register_materials(cache, 1);
  EXPECT_THROW(cache.set_index_offset(6), orvo::assertion_error);
  EXPECT_EQ(cache.index_offset(), 5u);
}

// 0xFFFFFFFE is still given out, while the next position, 0xFFFFFFFF, is refused. The check comes
// before any change, so neither the vertex list nor the caller's position moves.
TEST(SectionRegistration, PositionsBeyondThe32BitRangeAreRefused) {
  Container cache("", "Cache", false, 0xFFFFFFFEu);
  csm::OrthotropicMaterial material;
  std::uint32_t p = 0;
  ASSERT_TRUE(cache.add_vertex_object("Material", 22, material, p, true));
  EXPECT_EQ(p, 0xFFFFFFFEu);
  EXPECT_THROW(cache.add_vertex_object("Material", 22, material, p, true), orvo::runtime_error);
  EXPECT_EQ(cache.vertices().size(), 1u);
  EXPECT_EQ(p, 0xFFFFFFFEu);
}

// A section offers accessors for the types registered for it, and they are walked in byte-wise
// order of their names, whatever the order of the registry.
TEST(SectionRegistry, CachedOnlyTypesAndByteWiseOrder) {
  Container definition("", "Definition", true, 0);
  std::vector<std::string> names;
  for (const auto& [name, accessor] : definition.vertex_objects()) names.push_back(name);
  // Byte-wise order of the type names of both-section vertex rows.
  std::vector<std::string> expected;
  // Expected names are drawn from the registry itself, so a newly registered type needs no change
  // here.
  for (const auto& row : tamrel::io::kesth5::type_registry<G>())
    if (row.kind == tamrel::io::kesth5::ObjectKind::vertex &&
        row.sections == tamrel::io::kesth5::Sections::both)
      expected.push_back(row.type_name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(definition.vertex_objects().count("AnalysisPly"), 0u);
  EXPECT_EQ(definition.edge_objects().count("MaterialFieldProperty"), 1u);
  // Three rules for each registered type: the accessor carries the registered name, column 0 is
  // the index, and this column is disabled while the others are enabled. The inner loop starts at
  // 1 for that reason.
  for (const auto& row : tamrel::io::kesth5::type_registry<G>()) {
    SCOPED_TRACE(row.type_name);
    const auto accessor = row.make_accessor("", true);
    EXPECT_EQ(accessor->type_name, row.type_name);
    EXPECT_EQ(accessor->property_accessors[0].name,
              row.kind == tamrel::io::kesth5::ObjectKind::vertex ? "vertex_index" : "edge_index");
    EXPECT_FALSE(accessor->property_accessors[0].enabled);
    for (std::size_t i = 1; i < accessor->property_accessors.size(); ++i)
      EXPECT_TRUE(accessor->property_accessors[i].enabled);
  }
}

// Column name and type code (0 Bool, 10 Short, 20 Int, 21 Unsigned,
// 30 Float, 40 String, 42 Path, 50 Coords), in registration order.
TEST(SectionRegistry, ColumnsInTheirFixedOrder) {
  using Columns = std::vector<std::pair<std::string, int>>;
  // Follow the index column directly for types that have a name and an id.
  const Columns named = {{"name", 40}, {"id", 40}};
  // Puts a layout together as the index column, then name and id unless is_named is false, then
  // the columns of the type. For Material this gives vertex_index, name, id, ext_id, locked.
  const auto with = [&](const char* index, Columns own, bool is_named = true) {
    Columns all = {{index, 21}};
    if (is_named) all.insert(all.end(), named.begin(), named.end());
    all.insert(all.end(), own.begin(), own.end());
    return all;
  };
  struct Row {
    const char* type_name;
    bool defining;
    Columns expected;
  };
  // Order counts as well as content, since the lists are compared element by element. ModelingPly
  // appears twice because its defining columns and its cached flags share nothing but the index.
  const Row rows[] = {
      {"Material", true, with("vertex_index", {{"ext_id", 40}, {"locked", 0}})},
      {"LookUpTable1D", true,
       with("vertex_index", {{"active", 0}, {"origin", 50}, {"direction", 50}})},
      {"LookUpTable3D", true,
       with("vertex_index", {{"active", 0}, {"use_default_search_radius", 0},
                             {"search_radius", 30}, {"num_min_neighbors", 21}})},
      {"ModelingPly", true,
       with("vertex_index",
            {{"active", 0}, {"ply_angle", 30}, {"number_of_layers", 21}, {"ply_nr", 21},
             {"thickness", 30}, {"const_thickness", 0}, {"draping", 10},
             {"thickness_definition", 10}, {"draping_thickness_correction", 0},
             {"seed_point", 50}, {"draping_direction", 50}, {"auto_draping_direction", 0},
             {"draping_mesh_size", 30}})},
      {"ModelingPly", false,
       with("vertex_index",
            {{"modeling_ply_uptodate", 0}, {"draping_uptodate", 0},
             {"draping_calculation_uptodate", 0}, {"production_plies_uptodate", 0},
             {"sensors_uptodate", 0}, {"sequence_number_uptodate", 0}},
            false)},
      {"ReferenceSurface", true,
       with("vertex_index", {{"locked", 0}, {"path", 42}, {"format", 40}})},
      {"CADGeometry", true,
       with("vertex_index", {{"active", 0}, {"locked", 0}, {"internal_path", 42},
                             {"external_file_path", 42}, {"length_unit", 40},
                             {"scale_factor", 30}, {"precision", 30},
                             {"use_default_precision", 0}})},
      {"Solution", true,
       with("vertex_index", {{"active", 0}, {"set", 20}, {"path", 42}, {"path2", 42},
                             {"format", 40}, {"use_tamrel_to_compute_pp_results", 0},
                             {"recompute_iss_of_solids", 0}, {"use_solid_results", 0},
                             {"read_stresses_strains", 0}, {"ext_id", 40}})},
      {"MaterialFieldProperty", true,
       with("edge_index", {{"column_name", 40}, {"field_name", 40}}, false)},
      {"ProductionPly", false,
       with("vertex_index", {{"thickness", 30}, {"angle", 30}, {"pp_ply_nr", 22},
                             {"const_thickness", 0}, {"production_ply_uptodate", 0},
                             {"draping", 10}, {"draping_uptodate", 0},
                             {"sensors_uptodate", 0}})},
      {"AnalysisPly", false,
       with("vertex_index", {{"angle", 30}, {"thickness", 30}, {"num_ips", 21},
                             {"obj_index", 21}, {"ap_ply_nr", 22}, {"const_thickness", 0},
                             {"analysis_ply_uptodate", 0}, {"draping_uptodate", 0},
                             {"sensors_uptodate", 0}, {"active_in_post_mode", 0}})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.type_name) + (row.defining ? " Definition" : " Cache"));
    Container section("", row.defining ? "Definition" : "Cache", row.defining, 0);
    // Looked up among the vertex types first and then among the edge types, where at() throws for
    // a name that neither side knows.
    const auto vertex = section.vertex_objects().find(row.type_name);
    // The cast brings both branches to the common base class, as the vertex and edge accessors
    // have different types.
    const kesth5::Accessor<G>& accessor =
        vertex != section.vertex_objects().end()
            ? static_cast<const kesth5::Accessor<G>&>(*vertex->second)
            : *section.edge_objects().at(row.type_name);
    Columns actual;
    for (const auto& column : accessor.property_accessors)
      actual.emplace_back(column.name, column.type);
    EXPECT_EQ(actual, row.expected);
  }
}

// The two mistakes fail differently: an unknown name is an assertion error with a message, while a
// known name asked for as the wrong accessor class is a std::bad_cast.
TEST(SectionRegistry, UnknownOrMistypedAccessorLookUps) {
  Container definition("", "Definition", true, 0);
  try {
    definition.vertex_object_accessor<tamrel::io::kesth5::LookUpTable1DAccessor<G>>("Unknown");
    FAIL();
  } catch (const orvo::assertion_error& e) {
    // The text quotes the asserted expression, so renaming `oit` or `vertex_objects__` in the
    // container changes it.
    EXPECT_STREQ(e.what(),
                 "Assertion 'oit != vertex_objects__.end()' failed. Failed to find vertex object "
                 "of type Unknown in H5ObjectContainer instance.");
  }
  EXPECT_THROW(
      definition.vertex_object_accessor<tamrel::io::kesth5::LookUpTable1DAccessor<G>>("Material"),
      std::bad_cast);
}

// An empty section still writes its four datasets and both groups, because reading a section that
// lacks one of them is an error.
TEST(SectionEmpty, WritesEmptyDatasetsAndGroupsAndReadsBackEmpty) {
  Container empty("", "Definition", true, 0);
  H5::H5File file = memory_file();
  const H5::Group section = file.createGroup("Definition");
  empty.save(section);
  for (const char* name : {"vertices", "edge_sources", "edge_targets", "edge_types"}) {
    SCOPED_TRACE(name);
    // Filled with 9 so that a dimension that was not set cannot pass for the expected 0 or 1.
    hsize_t dims[2] = {9, 9};
    ASSERT_EQ(section.openDataSet(name).getSpace().getSimpleExtentDims(dims), 2);
    EXPECT_EQ(dims[0], 0u);
    EXPECT_EQ(dims[1], 1u);
  }
  // An offset of 0 is expressed by leaving the attribute out, and a type without rows gets no
  // group.
  EXPECT_FALSE(section.openDataSet("vertices").attrExists("index_offset"));
  EXPECT_EQ(section.openGroup("VertexProperties").getNumObjs(), 0u);
  EXPECT_EQ(section.openGroup("EdgeProperties").getNumObjs(), 0u);

  Container loaded("", "Definition", true, 0);
  loaded.read(section);
  EXPECT_TRUE(loaded.vertices().empty());
  EXPECT_TRUE(loaded.edge_types().empty());
  EXPECT_EQ(loaded.index_offset(), 0u);
  G graph;
  std::vector<std::uint64_t> descriptors;
  // Loading an empty section is no error and leaves both the graph and the descriptor list empty.
  loaded.to_graph(graph, descriptors);
  EXPECT_EQ(num_vertices(graph), 0u);
  EXPECT_TRUE(descriptors.empty());
}

TEST(SectionSave, OffsetAttributeOnlyWhenNotZero) {
  for (const std::uint32_t offset : {0u, 4u}) {
    SCOPED_TRACE(offset);
    Container cache("", "Cache", false, offset);
    H5::H5File file = memory_file();
    const H5::Group section = file.createGroup("Cache");
    cache.save(section);
    EXPECT_EQ(section.openDataSet("vertices").attrExists("index_offset"), offset != 0);
    // Starts at 99 to show that reading sets the offset even when the attribute is absent: the
    // file saved with offset 0 must give 0 and not keep the 99.
    Container loaded("", "Cache", false, 99);
    loaded.read(section);
    EXPECT_EQ(loaded.index_offset(), offset);
  }
}

TEST(SectionPaths, RelativeBelowTheModelDirectoryAndResolvedWhereTheFileMoved) {
  const auto original_dir = temp_dir();
  const auto moved_dir = temp_dir();
  kest::fixtures::ModelFileFixture model;
  kest::fixtures::build_model_file_fixture(model, original_dir);
  {
    // The file lives in a scope of its own, so that it is closed and complete before it is copied.
    H5::H5File file((original_dir / "model.h5").string(), H5F_ACC_TRUNC);
    // Given the model's directory, saving strips it from the paths below it:
    // original_dir/cad/skin.step is stored as cad/skin.step.
    save_graph(model.graph, file, original_dir);
    // Stored relative to the model's directory.
    std::vector<std::string> stored;
    bool found = false;
    orvo::io::h5::load_string_dataset_named(
        file.openGroup("Definition/VertexProperties/CADGeometry"), "external_file_path", stored,
        found);
    EXPECT_EQ(stored, std::vector<std::string>{"cad/skin.step"});
  }
  // Only the model file goes to the new directory, not the files it refers to. Resolving a path
  // needs the directory to exist, not the file at its end.
  boost::filesystem::copy_file(original_dir / "model.h5", moved_dir / "model.h5");

  G loaded;
  H5::H5File file((moved_dir / "model.h5").string(), H5F_ACC_RDONLY);
  // The directory passed here is the one relative paths are joined to. The result is indexed by
  // descriptors of the source graph, such as model.cad, and gives the vertices of the loaded one.
  const auto descriptors = load_graph(loaded, file, moved_dir);
  const auto cad = loaded[descriptors[model.cad]].get<csm::CADGeometry>();
  EXPECT_EQ(cad->external_file_path(), moved_dir / "cad/skin.step");
  EXPECT_EQ(cad->internal_path(), moved_dir / "cad/internal/skin.kcad");
  const auto surface = loaded[descriptors[model.surface]].get<csm::ReferenceSurface>();
  EXPECT_EQ(surface->path(), moved_dir / "mesh/shell.cdb");
  const auto solution = loaded[descriptors[model.solution]].get<csm::Solution>();
  EXPECT_EQ(solution->path(), moved_dir / "results/run.rst");
  EXPECT_EQ(solution->path2(), moved_dir / "results/run2.rst");
  // The source graph keeps its own paths.
  EXPECT_EQ(model.graph[model.cad].get<csm::CADGeometry>()->external_file_path(),
            original_dir / "cad" / "skin.step");

  boost::filesystem::remove_all(original_dir);
  boost::filesystem::remove_all(moved_dir);
}

// The counterpart to the moved file: saving without a directory stores the paths in full. The
// directory given on loading exists, so they stay unchanged only because they are absolute.
TEST(SectionPaths, AbsolutePathsSavedAsTheyAreStayOnLoad) {
  const auto dir = temp_dir();
  kest::fixtures::ModelFileFixture model;
  kest::fixtures::build_model_file_fixture(model, "/elsewhere");
  H5::H5File file = memory_file();
  save_graph(model.graph, file);
  G loaded;
  const auto descriptors = load_graph(loaded, file, dir);
  EXPECT_EQ(loaded[descriptors[model.cad]].get<csm::CADGeometry>()->external_file_path(),
            boost::filesystem::path("/elsewhere/cad/skin.step"));
  boost::filesystem::remove_all(dir);
}

// ---------------------------------------------------------------------------
// Bad sections

/// A hand-written section; `omit` names nodes left out.
struct SectionLayout {
  // The table of bad sections fills these fields by position, so reordering them would silently
  // change its cases. The entries are vertex type ids.
  std::vector<std::uint16_t> vertices;
  // Unset leaves the attribute out, which is not the same as writing a 0.
  std::optional<std::uint32_t> offset;
  // Vertex positions counted across sections, so in a section with an offset they include it.
  std::vector<std::uint32_t> sources, targets;
  std::vector<std::uint16_t> types;
  // Positions for the index column of the Material group; without entries the group is not
  // created.
  std::vector<std::uint32_t> material_rows;
  // Edge numbers within the section, for the MaterialFieldProperty group, which is likewise left
  // out when there are none.
  std::vector<std::uint32_t> field_rows;
  std::set<std::string> omit;
};

// Writes the datasets directly and not through the container, so that layouts the container would
// not produce reach the file as they are.
void write_section(const H5::Group& section, const SectionLayout& layout) {
  namespace h5 = orvo::io::h5;
  if (!layout.omit.count("vertices")) {
    const auto vertices = h5::create_column_dataset(section, "vertices", layout.vertices);
    // The offset sits on the vertices dataset, so a layout that omits "vertices" loses it too.
    if (layout.offset) h5::create_uint32_attribute(vertices, "index_offset", *layout.offset);
  }
  if (!layout.omit.count("edge_sources")) h5::create_column_dataset(section, "edge_sources", layout.sources);
  if (!layout.omit.count("edge_targets")) h5::create_column_dataset(section, "edge_targets", layout.targets);
  if (!layout.omit.count("edge_types")) h5::create_column_dataset(section, "edge_types", layout.types);
  if (!layout.omit.count("VertexProperties")) {
    const auto group = section.createGroup("VertexProperties");
    if (!layout.material_rows.empty()) {
      const auto material = group.createGroup("Material");
      h5::create_column_dataset(material, "vertex_index", layout.material_rows);
    }
  }
  if (!layout.omit.count("EdgeProperties")) {
    const auto group = section.createGroup("EdgeProperties");
    if (!layout.field_rows.empty()) {
      const auto field = group.createGroup("MaterialFieldProperty");
      h5::create_column_dataset(field, "edge_index", layout.field_rows);
    }
  }
}

// Each case holds one defect and compares the full message, which shows that the intended check
// refused it and not one that happens to come earlier or later.
TEST(SectionBadInput, RefusedBeforeTheGraphChanges) {
  const std::string prefix = "Failed to load KEST model from kesth5 file: ";
  // Assertion messages start with the failed condition; errors thrown with a text of their own
  // start directly with the prefix.
  const std::string found = "Assertion 'found' failed. " + prefix;
  struct Row {
    const char* what;
    bool cache;  // a "Cache" section loaded after a 3-vertex "Definition"
    // In a cached case three positions are already placed, so an offset of 3 continues directly
    // and 2 overlaps. An offset of 5 leaves 3 and 4 unused: an edge from 5 is valid, but its
    // target 4 names no vertex.
    SectionLayout layout;
    std::string message;
  };
  // Placed before each row: materials at positions 0 and 2, a modeling ply at 1.
  const std::vector<Row> rows = {
      {"no vertices", false, {{22}, {}, {}, {}, {}, {}, {}, {"vertices"}}, found + "Node `vertices` not found."},
      {"no edge types", false, {{22}, {}, {}, {}, {}, {}, {}, {"edge_types"}}, found + "Node `edge_types` not found."},
      {"no edge sources", false, {{22}, {}, {}, {}, {}, {}, {}, {"edge_sources"}}, found + "Node `edge_sources` not found."},
      {"no edge targets", false, {{22}, {}, {}, {}, {}, {}, {}, {"edge_targets"}}, found + "Node `edge_targets` not found."},
      {"no vertex group", false, {{22}, {}, {}, {}, {}, {}, {}, {"VertexProperties"}}, found + "Group node `VertexProperties` not found."},
      {"no edge group", false, {{22}, {}, {}, {}, {}, {}, {}, {"EdgeProperties"}}, found + "Group node `EdgeProperties` not found."},
      {"unequal edge arrays", false, {{22, 22}, {}, {0, 1}, {1}, {33, 33}, {}, {}, {}},
       "Assertion 'edge_types__.size() == edge_sources__.size() && edge_types__.size() == "
       "edge_targets__.size()' failed. Size of Edge arrays do not match."},
      {"edge source beyond the section", false, {{22, 22}, {}, {0, 9}, {1, 1}, {33, 33}, {}, {}, {}},
       "Invalid edge_sources 9 in Definition (row 1)"},
      {"edge target in a gap", true, {{22}, 5u, {5}, {4}, {33}, {}, {}, {}},
       "Invalid edge_targets 4 in Cache (row 0)"},
      {"overlapping offset", true, {{22}, 2u, {}, {}, {}, {}, {}, {}},
       prefix + "Cache section index_offset 2 overlaps the 3 positions already placed."},
      {"vertex_index beyond the section", false, {{22, 22}, {}, {}, {}, {}, {0, 9}, {}, {}},
       "Invalid vertex_index 9 in group Material of Definition (row 1)"},
      {"vertex_index of another type", true, {{22}, 3u, {}, {}, {}, {1}, {}, {}},
       "Assertion 'graph_[vd].template is<EntityT>()' failed. Type mismatch when loading "
       "vertices from kesth5"},
      {"edge_index beyond the edges", false, {{22, 22}, {}, {0}, {1}, {105}, {}, {1}, {}},
       "Invalid edge_index 1 in group MaterialFieldProperty of Definition (row 0)"},
      {"edge_index of another type", false, {{22, 22}, {}, {0}, {1}, {33}, {}, {0}, {}},
       "Assertion 'graph_[ed].template is<EntityT>()' failed. Type mismatch when loading edges "
       "from kesth5"},
      {"unknown vertex type id", false, {{22, 60000}, {}, {}, {}, {}, {}, {}, {}},
       prefix + "Definition section: vertices row 1 holds the type id 60000, which is not a "
       "known type."},
      {"unknown edge type id", true, {{22}, 3u, {0}, {3}, {65535}, {}, {}, {}},
       prefix + "Cache section: edge_types row 0 holds the type id 65535, which is not a known "
       "type."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The graph before: an earlier section at positions 0..2 and one free slot.
    G graph;
    // Four vertices with number 3 emptied, so a load that fails too late would show either in the
    // vertex count or in the used slot.
    graph_with_slots(graph, 4, {3});
    // Makes position 1 something other than a material. The case with vertex_index 1 in the
    // Material group is refused because of it.
    graph[1].reset(boost::make_shared<csm::ModelingPly>(), true);
    std::vector<std::uint64_t> descriptors;
    // Stands for a defining section loaded before, with positions 0 to 2 at the vertices of the
    // same numbers. Otherwise the list is empty and the section begins at 0.
    if (row.cache) descriptors = {0, 1, 2};

    H5::H5File file = memory_file();
    const auto section = file.createGroup("S");
    write_section(section, row.layout);
    // The section is named by the container and not by its group "S", which is why the messages
    // say Cache or Definition.
    Container container("", row.cache ? "Cache" : "Definition", !row.cache, 0);
    // Both calls are inside, as some defects show while reading and others only when the section
    // is compared with the graph.
    try {
      container.read(section);
      container.to_graph(graph, descriptors);
      ADD_FAILURE() << "no error";
    } catch (const orvo::runtime_error& e) {
      EXPECT_EQ(e.what(), row.message);
    }
    // Vertices, edges, free slots and descriptors are as before, so a caller can go on using the
    // graph after the error.
    EXPECT_EQ(num_vertices(graph), 4u);
    EXPECT_EQ(num_edges(graph), 0u);
    EXPECT_EQ(orvo::graph::graph_property_traits<G>::get(graph).free_vertex_slots,
              std::set<std::uint64_t>{3});
    EXPECT_EQ(descriptors.size(), row.cache ? 3u : 0u);
  }
}

TEST(SectionBadInput, TypeGroupsWithoutAccessorAreReportedOnce) {
  CaptureSink sink;
  H5::H5File file = memory_file();
  const auto section = file.createGroup("S");
  // The empty layout writes all required datasets and groups without rows, so the unknown group is
  // the one irregularity and reading does not throw.
  write_section(section, SectionLayout{});
  section.openGroup("VertexProperties").createGroup("Unknown");
  Container container("", "Definition", true, 0);
  container.read(section);
  int count = 0;
  // Counted and not just searched for, since a repeated message would pass a plain search.
  for (const auto& message : sink.messages())
    if (message == "- No accessor for type group Unknown") ++count;
  EXPECT_EQ(count, 1);
}

/// Replaces dataset `name` of `group` by a column of `values`.
template <typename T>
void replace_column(const H5::Group& group, const std::string& name, const std::vector<T>& values) {
  // HDF5 does not create a dataset under a name in use, so the old link goes first. The new column
  // should keep the row count unless a length mismatch is wanted, as the other columns of the
  // group stay.
  group.unlink(name);
  orvo::io::h5::create_column_dataset(group, name, values);
}

// A stored enumeration value out of range is refused with the section's
// checks; a table body that its table refuses only while the objects are
// made. Either way the graph is as before (vertices, edges, free slots,
// record) and the error names section, group, dataset and row.
TEST(SectionBadInput, RefusedValuesLeaveTheGraphAsItWas) {
  struct Row {
    const char* what;
    // Applied after a regular save, so the file is valid except for the one value that the case
    // changes.
    std::function<void(const H5::Group& definition)> damage;
    std::string message;
  };
  const std::string prefix = "Failed to load KEST model from kesth5 file: Definition section: ";
  const std::vector<Row> rows = {
      {"draping type out of range",
       [](const H5::Group& definition) {
         // Two rows for the two plies, so only the second is bad and the message has to name row
         // 1.
         replace_column(definition.openGroup("VertexProperties/ModelingPly"), "draping",
                        std::vector<std::int32_t>{0, -32768});
       },
       prefix + "dataset ModelingPly/draping row 1 holds -32768, which is not one of 0 to 2."},
      {"3-D table point that is not finite",
       [](const H5::Group& definition) {
         // Two points as in the saved table, so the size still fits and only the NaN in the second
         // one can be refused. The message counts from 0 and calls it point 1.
         const auto body = definition.openGroup("VertexProperties/LookUpTable3D/data/T");
         body.unlink("Location");
         orvo::io::h5::create_vector3_dataset(
             body, "Location",
             {orvo::linalg::Vector3(0, 0, 0),
              orvo::linalg::Vector3(std::numeric_limits<double>::quiet_NaN(), 0, 0)});
       },
       prefix + "group LookUpTable3D, dataset data (row 0): LookUpTable3D: point 1 has a "
                "coordinate that is not finite."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The plies become vertices 0 and 1, the table 2 and the material 3, so the table is row 0 of
    // its group and the edge below can name its ply as 0.
    G source;
    for (const char* name : {"P0", "P1"})
      orvo::graph::add_vertex(source, boost::make_shared<csm::ModelingPly>(name), true);
    auto table = boost::make_shared<csm::LookUpTable3D>("T");
    table->set_coordinates({orvo::linalg::Vector3(0, 0, 0), orvo::linalg::Vector3(1, 0, 0)});
    orvo::graph::add_vertex(source, table, true);
    const auto material =
        orvo::graph::add_vertex(source, boost::make_shared<csm::OrthotropicMaterial>("M"), true);
    // Gives the file an edge, so that a load that fails halfway could leave one behind in the
    // target graph.
    const auto edge = orvo::graph::add_edge(source, 0, material,
                                            csm::edge_base::MODELING_PLY_MATERIAL, false, false);
    source[edge].defining = true;
    H5::H5File file = memory_file();
    save_graph(source, file);
    row.damage(file.openGroup("Definition"));

    // The graph loaded into: two materials, one free slot, an edge and labels.
    G graph;
    // Four vertices are loaded here: the first would fill slot 1 and the others would be appended
    // as 3, 4 and 5. Restoring the graph therefore means both emptying a slot and removing
    // vertices.
    graph_with_slots(graph, 3, {1});
    orvo::graph::add_edge(graph, 0, 2, csm::edge_base::LINK, false, false);
    // A reference into the graph, so the checks after the failed load see its present state;
    // `before` is a copy that the load cannot touch.
    auto& record = orvo::graph::graph_property_traits<G>::get(graph);
    // Set to a value that a fresh record or a label count would not give by chance, so that a lost
    // or advanced label shows.
    record.max_node_label = 17;
    const auto before = record;
    try {
      load_graph(graph, file);
      ADD_FAILURE() << "no error";
    } catch (const orvo::runtime_error& e) {
      EXPECT_EQ(e.what(), row.message);
    }
    EXPECT_EQ(num_vertices(graph), 3u);
    EXPECT_EQ(num_edges(graph), 1u);
    // The count of 3 alone would not show a slot that was filled and left so, hence the look into
    // vertex 1 and the record.
    EXPECT_FALSE(graph[1].has_object());
    EXPECT_EQ(record.free_vertex_slots, std::set<std::uint64_t>{1});
    EXPECT_EQ(record.max_node_label, before.max_node_label);
  }
}

}  // namespace
