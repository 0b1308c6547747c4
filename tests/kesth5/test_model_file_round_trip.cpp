// Saving a model graph to a model file and loading it back: every stored
// column of every registered type, the sections' layout on disk, the root
// attributes and the material reference.

#include <gtest/gtest.h>

#include <set>

#include "model_file_helpers.hpp"
#include "orvo/io/h5/attributes.hpp"
#include "orvo/log/capture_sink.hpp"
#include "tests/fixtures/model_file_fixture.hpp"
#include "tests/fixtures/registry_model_builder.hpp"

namespace {

using namespace kesth5_test;
using orvo::log::CaptureSink;
using kest::fixtures::RegistryModel;

// The dynamic_cast on references throws std::bad_cast if either accessor is not a Column, so
// callers must compare the type codes first. Values are compared with plain ==, so floating-point
// columns must come back exactly, with no tolerance.
template <typename Column>
bool same_values(const kesth5::PropertyAccessor& a, const kesth5::PropertyAccessor& b) {
  return dynamic_cast<const Column&>(a).values == dynamic_cast<const Column&>(b).values;
}

/// Paths are compared below their directories: the model moved.
bool same_paths(const kesth5::PropertyAccessor& expected, const kesth5::PropertyAccessor& actual,
                const fs::path& expected_dir, const fs::path& actual_dir) {
  const auto& e = dynamic_cast<const kesth5::PathPropertyAccessor&>(expected).values;
  const auto& a = dynamic_cast<const kesth5::PathPropertyAccessor&>(actual).values;
  // Guards the indexing of `a` below; without it a shorter actual column would be read past its
  // end.
  if (e.size() != a.size()) return false;
  // Each expected path is cut down to its part below expected_dir and put under actual_dir. With
  // expected_dir /a and actual_dir /b, /a/results/run.rst must have become /b/results/run.rst.
  for (std::size_t i = 0; i < e.size(); ++i)
    if (actual_dir / e[i].lexically_relative(expected_dir) != a[i]) return false;
  return true;
}

bool same_column(const kesth5::PropertyAccessor& expected, const kesth5::PropertyAccessor& actual,
                 const fs::path& expected_dir, const fs::path& actual_dir) {
  // Comparing the codes first turns a type mismatch into a plain false. Past this line both
  // accessors share one code, which the casts in same_values and same_paths rely on.
  if (expected.type != actual.type) return false;
  switch (expected.type) {
    case kesth5::BoolPropertyAccessor::type_code:
      return same_values<kesth5::BoolPropertyAccessor>(expected, actual);
    case kesth5::ShortPropertyAccessor::type_code:
      return same_values<kesth5::ShortPropertyAccessor>(expected, actual);
    case kesth5::IntPropertyAccessor::type_code:
      return same_values<kesth5::IntPropertyAccessor>(expected, actual);
    case kesth5::UnsignedPropertyAccessor::type_code:
      return same_values<kesth5::UnsignedPropertyAccessor>(expected, actual);
    case kesth5::Unsigned64PropertyAccessor::type_code:
      return same_values<kesth5::Unsigned64PropertyAccessor>(expected, actual);
    case kesth5::FloatPropertyAccessor::type_code:
      return same_values<kesth5::FloatPropertyAccessor>(expected, actual);
    case kesth5::StringPropertyAccessor::type_code:
      return same_values<kesth5::StringPropertyAccessor>(expected, actual);
    // Paths need their own comparison because the model file is loaded from another directory than
    // the one it was saved in, so equal columns hold different absolute paths.
    case kesth5::PathPropertyAccessor::type_code:
      return same_paths(expected, actual, expected_dir, actual_dir);
    case kesth5::CoordsPropertyAccessor::type_code:
      return same_values<kesth5::CoordsPropertyAccessor>(expected, actual);
    case kesth5::FloatArray2PropertyAccessor::type_code:
      return same_values<kesth5::FloatArray2PropertyAccessor>(expected, actual);
    case kesth5::UnsignedVecPropertyAccessor::type_code:
      return same_values<kesth5::UnsignedVecPropertyAccessor>(expected, actual);
    // A type code without a case counts as different, so a newly introduced accessor type makes
    // the round trip fail until it is listed here.
    default: return false;
  }
}

/// Every column of `expected` but the index against the values that the
/// loaded object's getters give, collected as a section would collect them.
void expect_columns(const kesth5::Accessor<G>& expected, const kesth5::Accessor<G>& actual,
                    const fs::path& expected_dir, const fs::path& actual_dir) {
  // A failed ASSERT returns from this helper only; the calling test goes on with its next entry.
  // Equal sizes are required here because the loop indexes both lists with the same k.
  ASSERT_EQ(expected.property_accessors.size(), actual.property_accessors.size());
  // Starts at 1 because column 0 is the index. The objects are collected again one at a time with
  // made-up positions, so their index need not agree with the expected one.
  for (std::size_t k = 1; k < expected.property_accessors.size(); ++k) {
    SCOPED_TRACE(expected.property_accessors[k].name);
    EXPECT_TRUE(same_column(expected.property_accessors[k], actual.property_accessors[k],
                            expected_dir, actual_dir));
  }
}

// The parameter says whether the model is saved with its cached data.
class ModelFileRoundTrip : public ::testing::TestWithParam<bool> {};

TEST_P(ModelFileRoundTrip, EveryColumnOfEveryTypeThroughTheGettersAfterAMove) {
  const bool cache = GetParam();
  // The run number is handed to the model builder, so each pass saves and checks the model built
  // for that number, in fresh directories.
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE(run);
    const fs::path original_dir = temp_dir();
    const fs::path moved_dir = temp_dir();
    RegistryModel model;
    kest::fixtures::build_registry_model(model, original_dir, run);
    kesth5::save_graph_kesth5(model.graph, original_dir / "model.kesth5", "Registry", cache, {});
    // Only the model file moves. The original directory is then deleted before the load, so paths
    // that come back have to be built from the new location and the stored relative parts.
    fs::copy_file(original_dir / "model.kesth5", moved_dir / "model.kesth5");
    fs::remove_all(original_dir);

    G loaded;
    EXPECT_EQ(load(loaded, moved_dir / "model.kesth5").first, "Registry");
    const auto by_type = vertices_by_type(loaded);
    // Keyed by type id, so one edge per type is kept, and the count check further down tells
    // whether an edge of that type was loaded at all.
    std::map<int, kesth5_test::csm::EdgeDesc> edges_by_type;
    for (auto [it, end] = edges(loaded); it != end; ++it) edges_by_type[loaded[*it].type()] = *it;

    for (const auto& entry : model.entries) {
      const auto& row = *entry.row;
      SCOPED_TRACE(row.type_name);
      // New containers for each entry keep the collected columns down to this one object, so they
      // can be compared directly with the expected values recorded for it.
      Container definition(moved_dir, "Definition", true, 0);
      Container cached(moved_dir, "Cache", false, 0);
      if (row.kind == kesth5::ObjectKind::edge) {
        ASSERT_EQ(edges_by_type.count(row.type_id), 1u);
        const auto& wrapper = loaded[edges_by_type[row.type_id]];
        EXPECT_TRUE(wrapper.defining);
        // The registry row's own save function reads the loaded object's getters into the
        // container. The check thus runs the saver's collecting code on the loaded object instead
        // of reading the file's datasets.
        row.save_edge(definition, wrapper, 0, 1);
        expect_columns(*entry.defining_values, *definition.edge_objects().at(row.type_name),
                       original_dir, moved_dir);
        continue;
      }
      // Objects of a cache-only type exist in the file only when the cache was saved. Without it
      // the loaded graph must hold no vertex of that type, and there is nothing further to
      // compare.
      const bool cache_only = row.sections == kesth5::Sections::cache_only;
      if (cache_only && !cache) {
        EXPECT_EQ(by_type.count(row.type_id), 0u);
        continue;
      }
      ASSERT_EQ(by_type.count(row.type_id), 1u);
      const auto& wrapper = loaded[by_type.at(row.type_id)];
      // A cache-only type must come back with its defining flag clear, and a type that has a
      // defining section with the flag set.
      EXPECT_EQ(wrapper.defining, !cache_only);
      std::uint32_t position = 0;
      // A type may have defining values, cached values or both. Each set is collected into its own
      // container and compared separately, so a type with both goes through both blocks.
      if (entry.defining_values) {
        row.save_vertex(definition, wrapper, position, true);
        expect_columns(*entry.defining_values, *definition.vertex_objects().at(row.type_name),
                       original_dir, moved_dir);
      }
      if (entry.cached_values && cache) {
        // The last argument is true for a cache-only type and false for a type that also has a
        // defining section, whereas the defining call above passes true.
        row.save_vertex(cached, wrapper, position, cache_only);
        expect_columns(*entry.cached_values, *cached.vertex_objects().at(row.type_name),
                       original_dir, moved_dir);
      }
    }
    fs::remove_all(moved_dir);
  }
}

// Bool() runs the test with false and true. The instantiated suite carries the prefix
// WithAndWithoutCache/, so the plain TESTs below that use the same suite name form a suite of
// their own and do not clash with the fixture class.
INSTANTIATE_TEST_SUITE_P(WithAndWithoutCache, ModelFileRoundTrip, ::testing::Bool());

/// The landed fixture: table bodies, both modeling-ply rows, the plain
/// cached edge, and paths stored relative to the model's folder.
TEST(ModelFileRoundTrip, FixtureKeepsBodiesEdgesAndStoresRelativePaths) {
  const fs::path dir = temp_dir();
  kest::fixtures::ModelFileFixture model;
  kest::fixtures::build_model_file_fixture(model, dir);
  // Wraps a graph in the accessor for its graph-wide settings, so the same call can write to the
  // saved graph and read from the loaded one.
  const auto settings = [](G& g) { return csm::GraphPropertyFunc<G>(g); };
  settings(model.graph).h5_cache_path((dir / "results" / "update.h5").string());
  kesth5::save_graph_kesth5(model.graph, dir / "model.kesth5", "Fixture", true,
                            dir / "materials" / "ledger.xml");
  {
    // Opened in a block of its own so that this handle is closed before load opens the same file.
    H5::H5File raw = open_raw(dir / "model.kesth5");
    std::vector<std::string> stored;
    bool found = false;
    orvo::io::h5::load_string_dataset_named(
        raw.openGroup("KEST/Definition/VertexProperties/Solution"), "path", stored, found);
    // The solution's path was absolute under `dir`; the file keeps just the part below the model's
    // folder, so dir/results/run.rst is stored as results/run.rst.
    EXPECT_EQ(stored, std::vector<std::string>{"results/run.rst"});
    const H5::Group root = raw.openGroup("KEST");
    EXPECT_EQ(orvo::io::h5::get_std_str_attribute(root, "Update Results Path", found, true),
              "results/update.h5");
    EXPECT_EQ(orvo::io::h5::get_std_str_attribute(raw.openGroup("KEST/ExternalData/MaterialLedger"),
                                                  "path", found, true),
              "materials/ledger.xml");
  }

  G loaded;
  const auto [name, matfile] = load(loaded, dir / "model.kesth5");
  EXPECT_EQ(name, "Fixture");
  // The material reference comes back as stored, still relative, while the update results path
  // checked next has been joined to the model's folder again.
  EXPECT_EQ(matfile, "materials/ledger.xml");
  EXPECT_EQ(settings(loaded).h5_cache_path(), (dir / "results" / "update.h5").string());
  ASSERT_EQ(num_vertices(loaded), num_vertices(model.graph));
  // Types and flags must agree vertex by vertex. The checks below depend on this order, since they
  // use descriptors of the original graph, such as model.lut1d, to index the loaded one.
  for (std::size_t v = 0; v < num_vertices(loaded); ++v) {
    EXPECT_EQ(loaded[v].type(), model.graph[v].type());
    EXPECT_EQ(loaded[v].defining, model.graph[v].defining);
  }
  const auto t1 = loaded[model.lut1d].get<csm::LookUpTable1D>();
  EXPECT_EQ(t1->coordinates(), (std::vector<double>{0.0, 1.0, 2.5}));
  EXPECT_EQ(t1->scalar_column("thickness"), (std::vector<double>{0.5, 0.75, 1.25}));
  const auto t3 = loaded[model.lut3d].get<csm::LookUpTable3D>();
  EXPECT_EQ(t3->column_dimension("fibre"), csm::units::ANGLE);
  const auto ply_a = loaded[model.ply_a].get<csm::ModelingPly>();
  EXPECT_DOUBLE_EQ(ply_a->ply_angle(), 45.0);
  // The two flags hold opposite values, so a loader that mixed them up or set both alike would
  // fail here.
  EXPECT_TRUE(ply_a->modeling_ply_uptodate());
  EXPECT_FALSE(ply_a->draping_uptodate());
  EXPECT_EQ(loaded[model.solution].get<csm::Solution>()->path(), dir / "results" / "run.rst");

  ASSERT_EQ(num_edges(loaded), 2u);
  bool plain_seen = false;
  for (auto [it, end] = edges(loaded); it != end; ++it) {
    // One of the two edges is the plain one of this type, with its defining flag clear. plain_seen
    // makes the test fail if the loop never meets it.
    if (loaded[*it].type() != csm::edge_base::MODELING_PLY_MATERIAL) continue;
    plain_seen = true;
    EXPECT_FALSE(loaded[*it].defining);
    // Ends are compared as smaller and larger descriptor, so the check does not depend on which
    // end source() returns.
    EXPECT_EQ(std::min(source(*it, loaded), target(*it, loaded)), model.material);
    EXPECT_EQ(std::max(source(*it, loaded), target(*it, loaded)), model.ply_a);
  }
  EXPECT_TRUE(plain_seen);
  fs::remove_all(dir);
}

/// A solid model's set links (drop-offs disabled on the bottom and on the
/// top, transferred edge and element sets, ply groups) are stored and read
/// back as their own types, not refused as unknown ids.
TEST(ModelFileRoundTrip, SolidModelSetLinksKeepTheirTypes) {
  const fs::path dir = temp_dir();
  kest::fixtures::ModelFileFixture model;
  kest::fixtures::build_model_file_fixture(model, dir);
  using E = csm::edge_base;
  const std::vector<E::id_type> types{E::SOLID_MODEL_DROP_OFF_DELETION, E::SOLID_MODEL_DROP_OFF_DELETION_TOP,
                                      E::SOLID_MODEL_TRANSFERRED_EDGE_SET, E::SOLID_MODEL_TRANSFERRED_ELEMENT_SET,
                                      E::SOLID_MODEL_EXTRUSION_PLY_GROUP};
  // The numbers are written out to pin the enumerators: type ids go into the file, so renumbering
  // one would change the meaning of files already saved.
  const std::vector<int> ids{113, 114, 115, 116, 117};
  for (std::size_t k = 0; k < types.size(); ++k) {
    EXPECT_EQ(static_cast<int>(types[k]), ids[k]);
    // All five edges join the same two vertices as parallel edges, so nothing but the type tells
    // them apart. They are created first and marked as defining afterwards, through the edge's
    // wrapper.
    const auto e = orvo::graph::add_edge(model.graph, model.ply_b, model.lut1d, types[k], false, false);
    model.graph[e].defining = true;
  }
  kesth5::save_graph_kesth5(model.graph, dir / "model.kesth5", "Fixture", true, dir / "ledger.xml");

  G loaded;
  load(loaded, dir / "model.kesth5");
  // A multiset keeps duplicates, so the final comparison fails if a link is lost, stored twice or
  // read back under another type.
  std::multiset<int> found;
  for (auto [it, end] = edges(loaded); it != end; ++it)
    if (std::min(source(*it, loaded), target(*it, loaded)) == std::min(model.ply_b, model.lut1d) &&
        std::max(source(*it, loaded), target(*it, loaded)) == std::max(model.ply_b, model.lut1d))
      found.insert(static_cast<int>(loaded[*it].type()));
  EXPECT_EQ(found, std::multiset<int>(ids.begin(), ids.end()));
  fs::remove_all(dir);
}

/// A solution whose second path is empty keeps it empty after a load.
TEST(ModelFileRoundTrip, EmptyPathStaysEmpty) {
  const fs::path dir = temp_dir();
  G graph;
  auto solution = boost::make_shared<csm::Solution>("Run");
  // Only the first path is set. Joining the empty second one to the model's folder on load would
  // yield the folder itself, which the last check would catch.
  solution->path(dir / "run.rst");
  const auto vd = orvo::graph::add_vertex(graph, solution, true);
  kesth5::save_graph_kesth5(graph, dir / "model.kesth5", "m", false, {});
  G loaded;
  load(loaded, dir / "model.kesth5");
  EXPECT_EQ(loaded[vd].get<csm::Solution>()->path(), dir / "run.rst");
  EXPECT_TRUE(loaded[vd].get<csm::Solution>()->path2().empty());
  fs::remove_all(dir);
}

/// The saver finds a vertex's or edge's row by type id; that equals taking
/// the first row whose class test matches because each class test holds
/// for its own id alone (over every id the type enumerations can hold).
TEST(ModelFileDispatch, EachRowsClassTestHoldsForItsOwnIdOnly) {
  for (const auto& row : kesth5::type_registry<G>()) {
    SCOPED_TRACE(row.type_name);
    // For a row with type_id 113, is_type must be true at 113 and false at the other 2047 ids. Two
    // rows matching the same id would make lookup by id and lookup by class test disagree.
    for (int id = 0; id < 2048; ++id)
      if (row.is_type(id) != (id == row.type_id)) ADD_FAILURE() << "id " << id;
    // A row has the save function for its own kind and leaves the other one empty, so callers must
    // check the kind before calling either.
    EXPECT_EQ(static_cast<bool>(row.save_vertex), row.kind == kesth5::ObjectKind::vertex);
    EXPECT_EQ(static_cast<bool>(row.save_edge), row.kind == kesth5::ObjectKind::edge);
  }
}

// ---------------------------------------------------------------------------
// Layout on disk

class ModelFileLayout : public ::testing::Test {
protected:
  // The graph must be built before its vertices are looked up by type, and the two extra edges
  // need the descriptors found there. Both edges have a clear defining flag and touch a derived
  // ply.
  void SetUp() override {
    dir = temp_dir();
    kest::fixtures::build_registry_model(model, dir, 0);
    const auto by_type = vertices_by_type(model.graph);
    ply = by_type.at(csm::ModelingPly::type());
    production = by_type.at(csm::ProductionPly::type());
    analysis = by_type.at(csm::AnalysisPly::type());
    add_plain_edge(ply, production, 40);
    add_plain_edge(production, analysis, 41);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Adds a bare wrapper that has just a type and a clear defining flag, with no edge object behind
  // it.
  void add_plain_edge(csm::VertexDesc a, csm::VertexDesc b, int type) {
    csm::ModelEdgeWrapper wrapper;
    wrapper.reset_type(static_cast<csm::edge_base::id_type>(type), false);
    boost::add_edge(a, b, wrapper, model.graph);
  }

  // Reads a type column as 16-bit numbers. The found flag is not passed on, so callers see the
  // values alone.
  std::vector<std::uint16_t> column(const H5::Group& section, const char* name) {
    std::vector<std::uint16_t> values;
    bool found = false;
    orvo::io::h5::load_column_dataset(section, name, values, found);
    return values;
  }

  fs::path dir;
  RegistryModel model;
  csm::VertexDesc ply = 0, production = 0, analysis = 0;
};

TEST_F(ModelFileLayout, WithoutCacheNoCachedSectionNorItsPliesAndEdges) {
  kesth5::save_graph_kesth5(model.graph, dir / "m.kesth5", "m", false, {});
  H5::H5File raw = open_raw(dir / "m.kesth5");
  // Without the cache the whole group is absent, not merely empty.
  EXPECT_FALSE(raw.nameExists("KEST/Cache"));
  const H5::Group definition = raw.openGroup("KEST/Definition");
  EXPECT_FALSE(definition.nameExists("VertexProperties/ProductionPly"));
  EXPECT_FALSE(definition.nameExists("VertexProperties/AnalysisPly"));
  // The derived plies must not slip into the defining section instead: neither their property
  // groups nor their ids in the vertex column may appear there, and the same holds for edges 40
  // and 41.
  for (const auto type : column(definition, "vertices")) {
    EXPECT_NE(type, csm::ProductionPly::type());
    EXPECT_NE(type, csm::AnalysisPly::type());
  }
  for (const auto type : column(definition, "edge_types")) {
    EXPECT_NE(type, 40);
    EXPECT_NE(type, 41);
  }
  // An empty material path still leaves an ExternalData group in the file, but with nothing inside
  // it.
  EXPECT_EQ(raw.openGroup("KEST/ExternalData").getNumObjs(), 0u);
}

TEST_F(ModelFileLayout, WithCacheTheDerivedPliesFollowTheDefiningPositions) {
  std::size_t d = 0;
  // Adds each defining flag as 0 or 1, so d ends up as the number of defining vertices.
  for (std::size_t v = 0; v < num_vertices(model.graph); ++v) d += model.graph[v].defining;
  kesth5::save_graph_kesth5(model.graph, dir / "m.kesth5", "m", true, {});
  H5::H5File raw = open_raw(dir / "m.kesth5");
  const H5::Group cache = raw.openGroup("KEST/Cache");
  // The cached vertex column lists just the vertices that the defining section lacks. Their
  // positions continue after the defining ones: with d = 10, the ProductionPly would be at 10 and
  // the AnalysisPly at 11.
  EXPECT_EQ(column(cache, "vertices"),
            (std::vector<std::uint16_t>{csm::ProductionPly::type(), csm::AnalysisPly::type()}));
  bool found = false;
  EXPECT_EQ(orvo::io::h5::get_uint32_attribute(cache.openDataSet("vertices"), "index_offset",
                                               found, false),
            d);
  EXPECT_TRUE(found);
  // Defining positions start at zero, so that section carries no offset.
  EXPECT_FALSE(raw.openGroup("KEST/Definition").openDataSet("vertices").attrExists("index_offset"));
  EXPECT_EQ(column(cache, "edge_types"), (std::vector<std::uint16_t>{40, 41}));
  // A ModelingPly has cached properties although it is not in the cached vertex column above; its
  // vertex belongs to the defining section.
  EXPECT_TRUE(cache.nameExists("VertexProperties/ModelingPly"));
}

TEST(ModelFileLayoutOffset, CachedSectionWithoutDefiningVerticesHasNoOffset) {
  const fs::path dir = temp_dir();
  G graph;
  // The only vertex is not defining, so the offset would be 0, and in that case the attribute is
  // left out.
  orvo::graph::add_vertex(graph, boost::make_shared<csm::AnalysisPly>(), false);
  kesth5::save_graph_kesth5(graph, dir / "m.kesth5", "m", true, {});
  H5::H5File raw = open_raw(dir / "m.kesth5");
  EXPECT_FALSE(raw.openGroup("KEST/Cache").openDataSet("vertices").attrExists("index_offset"));
  fs::remove_all(dir);
}

TEST_F(ModelFileLayout, UnstoredTypesWarnOnlyWhenDefiningAndOutsideTheDirectionData) {
  // Sets up the silent and the loud cases side by side: type 35 is defining and must warn, types
  // 1018 to 1024 are defining but must stay silent, and the node is not defining and must stay
  // silent too.
  const auto draping = boost::add_vertex(model.graph);
  model.graph[draping].reset_type(static_cast<csm::entity_base::id_type>(35), true);
  for (int type = 1018; type <= 1024; ++type)
    model.graph[boost::add_vertex(model.graph)].reset_type(
        static_cast<csm::entity_base::id_type>(type), true);
  model.graph[boost::add_vertex(model.graph)].reset_type(csm::entity_base::NODE, false);
  // One end of this edge is the vertex of type 35, which is not stored, so the edge must appear in
  // neither section.
  add_plain_edge(draping, ply, 42);
  CaptureSink sink;
  kesth5::save_graph_kesth5(model.graph, dir / "m.kesth5", "m", true, {});
  std::vector<std::string> warnings;
  // rfind with position 0 tests for a prefix. Other log lines are ignored, and the full list is
  // compared so that a second serialization warning would also fail.
  for (const auto& [level, text] : sink.records())
    if (text.rfind("Serialization", 0) == 0) warnings.push_back(text);
  EXPECT_EQ(warnings, std::vector<std::string>{"Serialization for defining vertex " +
                                               std::to_string(draping) +
                                               " of type 35 not implemented."});
  // The list above dropped the log level, so this checks that the text was logged as a warning.
  EXPECT_TRUE(sink.contains(orvo::log::warning, warnings.at(0)));
  H5::H5File raw = open_raw(dir / "m.kesth5");
  for (const char* section : {"KEST/Definition", "KEST/Cache"})
    for (const auto type : column(raw.openGroup(section), "edge_types")) EXPECT_NE(type, 42);
}

TEST(ModelFileLayoutTables, TwoTablesGiveTwoBodiesInVertexOrder) {
  const fs::path dir = temp_dir();
  G graph;
  // Vertex order is "second", then "first", the reverse of name order, and the last coordinate
  // differs (2.0 and 1.0). Bodies sorted by name would therefore end up at the wrong vertices and
  // be noticed.
  for (const char* id : {"second", "first"}) {
    auto table = boost::make_shared<csm::LookUpTable1D>(std::string("table ") + id);
    table->id(id);
    table->set_coordinates({0.0, id[0] == 's' ? 2.0 : 1.0});
    orvo::graph::add_vertex(graph, table, true);
  }
  // The saver's rows hand the bodies over in vertex order.
  Container definition(dir, "Definition", true, 0);
  const auto& row = *std::find_if(
      kesth5::type_registry<G>().begin(), kesth5::type_registry<G>().end(),
      [](const auto& r) { return r.type_name == "LookUpTable1D"; });
  // One position counter is carried across both calls, as the two tables go into the same section.
  for (std::uint32_t v = 0, p = 0; v < 2; ++v) row.save_vertex(definition, graph[v], p, true);
  const auto& bodies =
      definition.vertex_object_accessor<kesth5::LookUpTable1DAccessor<G>>("LookUpTable1D")
          .table_data;
  // Must stop the test on failure, because the next lines index both bodies.
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0]->type_name, "second");
  EXPECT_EQ(bodies[1]->type_name, "first");

  kesth5::save_graph_kesth5(graph, dir / "m.kesth5", "m", false, {});
  {
    H5::H5File raw = open_raw(dir / "m.kesth5");
    const H5::Group data = raw.openGroup("KEST/Definition/VertexProperties/LookUpTable1D/data");
    // The data group holds one child for each table.
    EXPECT_EQ(data.getNumObjs(), 2u);
  }
  G loaded;
  load(loaded, dir / "m.kesth5");
  // Vertex 0 is the table "second", so it must get the body ending in 2.0 even though "first"
  // sorts ahead of it.
  EXPECT_EQ(loaded[0].get<csm::LookUpTable1D>()->coordinates(), (std::vector<double>{0.0, 2.0}));
  EXPECT_EQ(loaded[1].get<csm::LookUpTable1D>()->coordinates(), (std::vector<double>{0.0, 1.0}));
  fs::remove_all(dir);
}

// ---------------------------------------------------------------------------
// Root attributes and log lines

TEST(ModelFileRoot, AttributesOutAndBackAndTheLogLines) {
  // Neither the version nor the revision is passed to the saver; both must turn up in the root
  // attributes read further down.
  ApplicationVersion version("18.0");
  ApplicationVersion::application().revision("r42");
  // The folder name contains quotes, an ampersand and spaces, so the log lines have something to
  // escape and the save and load have to cope with such a path.
  const fs::path dir = temp_dir() / "a \"quoted\" & dir";
  fs::create_directories(dir);
  G graph;
  csm::GraphPropertyFunc<G> settings(graph);
  settings.post_processing_model(true);
  settings.angle_tolerance(2.5);
  settings.relative_thickness_tolerance(0.125);
  settings.use_default_section_tolerances(false);
  settings.minimum_analysis_ply_thickness(0.002);
  settings.use_nodal_thicknesses(true);
  settings.unit_system(boost::make_shared<csm::UnitSystem>(3));
  {
    CaptureSink sink;
    kesth5::save_graph_kesth5(graph, dir / "m.kesth5", "Wing", true, {});
    // Quotes and ampersands inside a path get an ampersand before them.
    const auto quoted = [](const std::string& text) {
      // Mirrors how Boost.Filesystem streams a path: a folder named a "b" & c is logged as "a
      // &"b&" && c".
      std::string result = "\"";
      for (const char c : text) {
        if (c == '"' || c == '&') result += '&';
        result += c;
      }
      return result + "\"";
    };
    EXPECT_TRUE(sink.contains(orvo::log::info,
                              "Save KEST Model Wing to " + quoted((dir / "m.kesth5").string())));
    EXPECT_TRUE(sink.contains(orvo::log::info, "- Save cache data"));
    EXPECT_TRUE(
        sink.contains(orvo::log::info, "- Directory for relative paths: " + quoted(dir.string())));
    EXPECT_TRUE(sink.contains(orvo::log::info, "- Number of vertices in model: 0 (0 defining)"));
    EXPECT_TRUE(sink.contains(orvo::log::info, "- Number of edges in model: 0 (0 defining)"));
  }
  {
    H5::H5File raw = open_raw(dir / "m.kesth5");
    const H5::Group root = raw.openGroup("KEST");
    bool found = false;
    EXPECT_EQ(orvo::io::h5::get_std_str_attribute(root, "Version", found, true), "18.0");
    EXPECT_EQ(orvo::io::h5::get_std_str_attribute(root, "Revision", found, true), "r42");
    // The unit system's name is stored next to its type number and must match what a fresh
    // UnitSystem of type 3 reports.
    EXPECT_EQ(orvo::io::h5::get_std_str_attribute(root, "Unit System Name", found, true),
              csm::UnitSystem(3).sonel_type_str());
  }
  G loaded;
  // A second sink, created after the first one has gone, so the lines checked below come from the
  // load and not from the save.
  CaptureSink sink;
  EXPECT_EQ(load(loaded, dir / "m.kesth5").first, "Wing");
  csm::GraphPropertyFunc<G> back(loaded);
  EXPECT_TRUE(back.post_processing_model());
  EXPECT_DOUBLE_EQ(back.angle_tolerance(), 2.5);
  EXPECT_DOUBLE_EQ(back.relative_thickness_tolerance(), 0.125);
  EXPECT_FALSE(back.use_default_section_tolerances());
  EXPECT_DOUBLE_EQ(back.minimum_analysis_ply_thickness(), 0.002);
  EXPECT_TRUE(back.use_nodal_thicknesses());
  EXPECT_EQ(back.unit_system()->type(), 3);
  EXPECT_TRUE(sink.contains(orvo::log::info, "- File version: 18.0"));
  EXPECT_TRUE(sink.contains(orvo::log::info, "- Load defining data"));
  // Logged even though the graph is empty, since the file was saved with the cache switched on.
  EXPECT_TRUE(sink.contains(orvo::log::info, "- Load cached data"));
  EXPECT_TRUE(sink.contains(orvo::log::debug, "Read ExternalData node"));
  // `dir` is a subfolder of the temporary directory, so its parent has to be removed to leave
  // nothing behind.
  fs::remove_all(dir.parent_path());
}

/// Rewrites one root attribute of a saved file (or removes it with an
/// empty optional), then loads the file into `graph`.
class ModelFileRootEdits : public ::testing::Test {
protected:
  // Each test starts from the file of an empty graph with untouched settings and then edits single
  // attributes in it.
  void SetUp() override {
    dir = temp_dir();
    G saved;
    kesth5::save_graph_kesth5(saved, dir / "m.kesth5", "m", false, {});
  }
  void TearDown() override { fs::remove_all(dir); }

  H5::Group root(H5::H5File& file) { return file.openGroup("KEST"); }

  // The attribute must exist, as HDF5 raises an error when asked to delete a missing one. The file
  // handle closes on return, so callers can open the file again.
  void remove_attribute(const char* name) {
    H5::H5File raw = open_raw(dir / "m.kesth5", H5F_ACC_RDWR);
    root(raw).removeAttr(name);
  }
  void set_double(const char* name, double value) {
    // HDF5 refuses to create an attribute under a name that is already taken, so the old one goes
    // first. This also lets a test call the setter repeatedly on the same file.
    remove_attribute(name);
    H5::H5File raw = open_raw(dir / "m.kesth5", H5F_ACC_RDWR);
    orvo::io::h5::create_double_attribute(root(raw), name, value);
  }
  void set_string(const char* name, const std::string& value) {
    remove_attribute(name);
    H5::H5File raw = open_raw(dir / "m.kesth5", H5F_ACC_RDWR);
    orvo::io::h5::create_vl_str_attribute(root(raw), name, value);
  }

  fs::path dir;
};

TEST_F(ModelFileRootEdits, NoUnitSystemTypeKeepsTheGraphsUnitSystem) {
  remove_attribute("Unit System Type");
  G graph;
  // Set to 5 before the load; a file without the type attribute must not replace it with a
  // default.
  csm::GraphPropertyFunc<G>(graph).unit_system(boost::make_shared<csm::UnitSystem>(5));
  load(graph, dir / "m.kesth5");
  EXPECT_EQ(csm::GraphPropertyFunc<G>(graph).unit_system()->type(), 5);
}

TEST_F(ModelFileRootEdits, MinimumPlyThicknessMarksThePliesOnlyWhenItChanges) {
  // 0.5 equals the value the graph already has, so the ply must stay as it was. 0.25 differs, so
  // the load must clear modeling_ply_uptodate and set status_changed.
  for (const double stored : {0.5, 0.25}) {
    SCOPED_TRACE(stored);
    set_double("Minimum Analysis Ply Thickness", stored);
    G graph;
    auto ply = boost::make_shared<csm::ModelingPly>("P");
    ply->modeling_ply_uptodate(true);
    ply->status_changed(false);
    orvo::graph::add_vertex(graph, ply, true);
    csm::GraphPropertyFunc<G>(graph).minimum_analysis_ply_thickness(0.5);
    // The flags are put back after the setting was changed, so that whatever they show after the
    // load was caused by the load itself.
    ply->modeling_ply_uptodate(true);
    ply->status_changed(false);
    load(graph, dir / "m.kesth5");
    EXPECT_DOUBLE_EQ(csm::GraphPropertyFunc<G>(graph).minimum_analysis_ply_thickness(), stored);
    EXPECT_EQ(ply->modeling_ply_uptodate(), stored == 0.5);
    EXPECT_EQ(ply->status_changed(), stored != 0.5);
  }
}

TEST_F(ModelFileRootEdits, UpdateResultsPathEmptyRelativeAndAbsolute) {
  struct Row {
    std::string stored;
    std::string expected;
  };
  // An empty stored path keeps the one the graph had, a relative path is joined to the folder of
  // the model file, and an absolute path is taken as it is.
  const Row rows[] = {
      {"", "/kept/before.h5"},
      {"results/update.h5", (dir / "results/update.h5").string()},
      {"/abs/update.h5", "/abs/update.h5"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stored);
    set_string("Update Results Path", row.stored);
    G graph;
    csm::GraphPropertyFunc<G>(graph).h5_cache_path("/kept/before.h5");
    load(graph, dir / "m.kesth5");
    EXPECT_EQ(csm::GraphPropertyFunc<G>(graph).h5_cache_path(), row.expected);
  }
}

TEST_F(ModelFileRootEdits, MissingExternalDataLeavesTheMaterialPath) {
  {
    // The block closes the file, and with it completes the removal, before the load opens it.
    H5::H5File raw = open_raw(dir / "m.kesth5", H5F_ACC_RDWR);
    raw.unlink("KEST/ExternalData");
  }
  G graph;
  // Calls the loader directly so that both output strings start with known values: the name must
  // be overwritten, while the material path must keep the caller's text.
  std::string name = "before", matfile = "caller's";
  kesth5::load_graph_kesth5(graph, dir / "m.kesth5", name, matfile);
  EXPECT_EQ(name, "m");
  EXPECT_EQ(matfile, "caller's");
}

// ---------------------------------------------------------------------------
// Positions of a graph whose flags disagree with the types

TEST(ModelFileOffset, ClearFlaggedModelingPlyKeepsItsEdgeToAProductionPly) {
  const fs::path dir = temp_dir();
  G graph;
  orvo::graph::add_vertex(graph, boost::make_shared<csm::OrthotropicMaterial>("M"), true);
  // The ply's flag is clear although its type belongs to the defining section, so counting flags
  // gives one defining vertex where the types give two.
  const auto ply = orvo::graph::add_vertex(graph, boost::make_shared<csm::ModelingPly>("P"), false);
  const auto production =
      orvo::graph::add_vertex(graph, boost::make_shared<csm::ProductionPly>("PP"), false);
  csm::ModelEdgeWrapper wrapper;
  wrapper.reset_type(static_cast<csm::edge_base::id_type>(40), false);
  boost::add_edge(ply, production, wrapper, graph);
  kesth5::save_graph_kesth5(graph, dir / "m.kesth5", "m", true, {});

  G loaded;
  load(loaded, dir / "m.kesth5");
  ASSERT_EQ(num_vertices(loaded), 3u);
  ASSERT_EQ(num_edges(loaded), 1u);
  // Dereferencing the first edge is valid only because the ASSERT above has made sure there is
  // one.
  const auto e = *edges(loaded).first;
  // A position that is off by one would attach the edge to the material or to the wrong ply, and
  // the set of end types would change. Using a set leaves the order of the ends open.
  std::set<int> end_types = {loaded[source(e, loaded)].type(), loaded[target(e, loaded)].type()};
  EXPECT_EQ(end_types, (std::set<int>{csm::ModelingPly::type(), csm::ProductionPly::type()}));
  fs::remove_all(dir);
}

TEST(ModelFileLabels, LoadedLabelMaximaFollowTheRecord) {
  const fs::path dir = temp_dir();
  G saved;
  kesth5::save_graph_kesth5(saved, dir / "m.kesth5", "m", false, {});
  G graph;
  // A reference to the graph's own record, so the checks after the load see what the loader wrote
  // into it.
  auto& record = orvo::graph::graph_property_traits<G>::get(graph);
  // The file holds an empty graph, so 17 and 23 can only come from the record. They differ from
  // each other so that swapped node and element labels would show.
  record.max_node_label = 17;
  record.max_element_label = 23;
  load(graph, dir / "m.kesth5");
  EXPECT_EQ(record.loaded_max_node_label, 17u);
  EXPECT_EQ(record.loaded_max_element_label, 23u);
  fs::remove_all(dir);
}

}  // namespace
