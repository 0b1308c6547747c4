// Restoring a solid model from the update-results file: the graph is either
// restored completely or left exactly as it was.

#include <gtest/gtest.h>

#include <H5Cpp.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

#include "orvo/log/capture_sink.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/fixtures/solid_model_cache_writer.hpp"
#include "vexa/cpp/kest/vexa/solid_model_cache_instances.hpp"
#include "vexa/cpp/kest/vexa/solid_model_instances.hpp"

namespace {

namespace fx = kest::fixtures;
namespace csm = tamrel::csm;
namespace rec = tamrel::io::h5;
using csm::ModelGraph;
using orvo::log::CaptureSink;
using orvo::log::severity_level;

// Starts the log line of a file that cannot be used as well as the text of the exception for
// records that do not fit, so both kinds of test build their expected message from it.
const std::string prefix = "Unable to process solid model from H5 cache file: ";

/// A file name of its own per test, removed at the end.
struct TempPath {
  // The counter keeps the plates of one process apart, and the process id keeps test programs
  // running at the same time from writing to each other's file.
  TempPath() {
    static int count = 0;
    path = (std::filesystem::temp_directory_path() /
            ("solid_model_cache_" + std::to_string(::getpid()) + "_" + std::to_string(count++) + ".h5"))
               .string();
  }
  // Some tests never write the file and one puts a folder in its place; remove_all copes with both
  // and does not complain when nothing is there.
  ~TempPath() { std::filesystem::remove_all(path); }
  std::string path;
};

/// The solid plate (decomposed, an interface, a dropped ply) with a node
/// set, an element set and a group, its cache, and the plate with its
/// generated mesh cleared again, pointing at the cache file.
struct CachedPlate {
  // The order of the steps matters: the sets are added before the cache is taken so that they are
  // stored, and cache and dump are taken before the mesh they describe is cleared. The file itself
  // is not written here, so that a test can first change the cache and then call write().
  CachedPlate() {
    fx::SolidLayout layout;
    // Chosen so that the cache has records of each kind: the ply that ends at column 2 gives
    // polyhedra, the interface after ply 0 gives interface elements and their edges, and the round
    // trip checks that none of these is empty.
    layout.decompose = true;
    layout.interface_after = 0;
    layout.drop_plies = {2};
    layout.drop_column = 2;
    fx::PlateOptions options;
    options.nx = 3;
    options.ny = 2;
    options.second_fabric = true;
    options.plies = {fx::PlyLayout{}, fx::PlyLayout{.angle = 90.0, .fabric = 1}, fx::PlyLayout{}};
    options.solid = layout;
    plate = fx::make_plate(options);
    sm = plate.solid_model;
    auto model = g()[sm].get<csm::solid_model::SolidModel>();
    const std::vector<std::uint64_t> top = {plate.node(0, 0, 3), plate.node(1, 0, 3)};
    model->add_to_node_set("TopNodes", top.begin(), top.end());
    const std::vector<std::uint64_t> bottom = {plate.node(0, 0, 0)};
    model->add_to_node_set("BottomNodes", bottom.begin(), bottom.end());
    const std::vector<std::uint64_t> solids = {plate.solid(0, 0, 0), plate.interface_element(1, 1)};
    model->add_to_element_set("Solids", solids.begin(), solids.end());
    model->add_node_set_group("Faces", {"TopNodes", "BottomNodes"});
    cache = fx::cache_from_solid_model(g(), sm);
    original = fx::dump_solid_model(g(), sm);
    // Clears the generated mesh from the same graph the cache was taken from. The shells, plies
    // and materials stay, and the load has to find them again and link the restored elements to
    // them.
    csm::solid_model::base::clear_generated_data(g(), sm);
    csm::GraphPropertyFunc<ModelGraph>(g()).h5_cache_path(file.path);
  }
  ModelGraph& g() { return plate.graph; }
  bool load() { return rec::load_solid_model_update_results_t(g(), sm); }
  // Writes this one model as it is in the cache at the moment of the call, so changes to the cache
  // have to be made before.
  void write(const fx::CacheWriteOptions& options = {}) { fx::write_solid_model_cache(file.path, {cache}, options); }

  fx::Plate plate;
  std::uint64_t sm = 0;
  fx::SolidModelCache cache;
  std::string original;
  TempPath file;
};

/// What a failed load must leave as it was.
struct Snapshot {
  // Records the counts, the free vertex slots and a dump of the solid model. The slots are
  // included because a load that adds vertices and removes them again could restore the counts and
  // still leave the slot list changed.
  explicit Snapshot(CachedPlate& p)
      : vertices(num_vertices(p.g())),
        edges(num_edges(p.g())),
        slots(orvo::graph::graph_property_traits<ModelGraph>::get(p.g()).free_vertex_slots),
        sets(fx::dump_solid_model(p.g(), p.sm)) {}
  // The defaulted comparison covers each member of the struct, so a value added to the snapshot is
  // compared without further code.
  bool operator==(const Snapshot&) const = default;
  std::size_t vertices, edges;
  std::set<std::uint64_t> slots;
  std::string sets;
};

std::size_t edges_between(const ModelGraph& g, std::uint64_t u, std::uint64_t v, int type) {
  std::size_t n = 0;
  for (auto [it, end] = out_edges(u, g); it != end; ++it)
    if (target(*it, g) == v && g[*it].type() == type) ++n;
  return n;
}

TEST(SolidModelCache, RoundTripRestoresTheMeshLinksAndSets) {
  CachedPlate p;
  p.write();
  // Makes sure that the mesh is really gone before the load; otherwise the comparison after it
  // would hold even if nothing were restored.
  ASSERT_NE(fx::dump_solid_model(p.g(), p.sm), p.original);
  CaptureSink sink;
  ASSERT_TRUE(p.load());
  EXPECT_EQ(fx::dump_solid_model(p.g(), p.sm), p.original);
  const auto n = [](std::size_t count) { return std::to_string(count); };
  // The expected counts come from the cache that was written, so the lines stay right when the
  // fixture's layout changes. The sets are the two node sets, two element sets' worth of named
  // records and one group of the restored model.
  for (const std::string& line :
       {"- Added " + n(p.cache.nodes.size()) + " nodes to graph.",
        "- Added " + n(p.cache.solid_elements.size()) + " solid/interface elements to graph.",
        "- Added " + n(p.cache.polyhedrons.size()) + " layered polyhedrons elements to graph.",
        "- Added " + n(p.cache.edges.size()) + " edges to graph.",
        "- Added " + n(p.cache.typed_edges.size()) + " typed edges to graph.",
        "- Added " + n(p.cache.ply_edges.size()) + " element2analysis_ply edges to graph.",
        "- Added " + n(p.cache.interface_edges.size()) + " interface_element2analysis_ply edges to graph.",
        std::string("- Added 2 element sets, 2 node sets and 1 node set groups to solid model.")})
    EXPECT_TRUE(sink.contains(severity_level::debug, line)) << line;
  // With an empty list the lines above would be satisfied by a count of 0, and that kind of record
  // would go untested.
  EXPECT_FALSE(p.cache.polyhedrons.empty());
  EXPECT_FALSE(p.cache.typed_edges.empty());
  EXPECT_FALSE(p.cache.interface_edges.empty());
  const auto messages = sink.messages();
  // The last message ends in a time that differs from run to run, so only its beginning is
  // compared; rfind with position 0 tests for a prefix.
  EXPECT_EQ(messages.back().rfind("Finished loading solid model after ", 0), 0u) << messages.back();
}

TEST(SolidModelCache, EveryDatasetEmptyLoadsNothing) {
  CachedPlate p;
  // Title and checksum are kept so that the model is found and accepted. The emptiness of the
  // datasets is then the one thing under test, and it counts as a successful load.
  fx::SolidModelCache empty;
  empty.title = p.cache.title;
  empty.checksum = p.cache.checksum;
  fx::write_solid_model_cache(p.file.path, {empty});
  const Snapshot before(p);
  CaptureSink sink;
  ASSERT_TRUE(p.load());
  EXPECT_TRUE(Snapshot(p) == before);
  for (const char* what : {"nodes", "solid/interface elements", "layered polyhedrons elements", "edges", "typed edges",
                           "element2analysis_ply edges", "interface_element2analysis_ply edges"})
    EXPECT_TRUE(sink.contains(severity_level::debug, std::string("- Added 0 ") + what + " to graph.")) << what;
  // The line about sets is left out altogether when there are none, unlike the lines for vertices
  // and edges, which report 0.
  for (const auto& m : sink.messages()) EXPECT_EQ(m.find("sets"), std::string::npos) << m;
}

// Each row returns false after its line, with the graph as it was.
TEST(SolidModelCache, UnusableFilesReturnFalseAndChangeNothing) {
  struct Row {
    const char* name;
    std::function<void(CachedPlate&)> prepare;
    std::string line;  // after the prefix
  };
  // Makes a prepare step that writes the complete cache except for one dataset, so that the
  // missing dataset is the only reason to refuse the file.
  auto leave_out = [](const char* dataset) {
    return [dataset](CachedPlate& p) { p.write({.left_out = {dataset}}); };
  };
  // The file closes when the step ends, before the load opens it. With or without the KEST group
  // it holds no solid model, and the two cases stop at different levels of the search.
  auto bare_file = [](bool with_kest) {
    return [with_kest](CachedPlate& p) {
      H5::H5File file(p.file.path, H5F_ACC_TRUNC);
      if (with_kest) file.createGroup("KEST");
    };
  };
  std::vector<Row> rows = {
      {"empty path", [](CachedPlate& p) { csm::GraphPropertyFunc<ModelGraph>(p.g()).h5_cache_path(""); },
       "File does not exist."},
      {"missing file", [](CachedPlate&) {}, "File does not exist."},
      {"no KEST", bare_file(false), "H5 Group KEST not found."},
      {"no SolidModels", bare_file(true), "H5 Group SolidModels not found."},
      {"no title match",
       [](CachedPlate& p) {
         // One group has no title and the other a different one. Both have to be passed over
         // without an error, and the line names the model that was looked for.
         auto untitled = p.cache, other = p.cache;
         untitled.group = "A";
         untitled.title.reset();
         other.group = "B";
         other.title = "Other";
         fx::write_solid_model_cache(p.file.path, {untitled, other});
       },
       "Solid model SolidModel.1 not found in file."},
      {"no checksum", [](CachedPlate& p) { p.cache.checksum.reset(), p.write(); },
       "Failed to read checksum of solid model."},
      {"wrong checksum", [](CachedPlate& p) { *p.cache.checksum += 1, p.write(); },
       "Checksums do not match, input data and/or properties of the solid model have changed."},
      {"unknown analysis ply", [](CachedPlate& p) { p.cache.analysis_plies[0].id = "Gone", p.write(); },
       "Identified 1 analysis plies in H5 file which do not exist in the current model.\n"},
      {"unknown material", [](CachedPlate& p) { p.cache.materials[0].id = "Gone", p.write(); },
       "Identified 1 materials in H5 file which do not exist in the current model.\n"},
      {"interface layers without their edges", leave_out("InterfaceElement2AnalysisPlyEdges"),
       "Failed to load interface element to analysis ply edges."},
  };
  // For these datasets absence alone is enough to refuse the file, so each gets a row named after
  // it. The edges of interface layers are listed above instead, since they may be missing when
  // there are no such layers.
  for (const auto& [dataset, line] : std::vector<std::pair<const char*, const char*>>{
           {"Nodes", "Failed to load nodes."},
           {"SolidElements", "Failed to load solid elements."},
           {"Polyhedrons", "Failed to load polyhedrons."},
           {"Faces", "Failed to load faces."},
           {"ShellElements", "Failed to load shell elements."},
           {"AnalysisPlies", "Failed to load analysis plies."},
           {"Materials", "Failed to load materials."},
           {"Edges", "Failed to load edges."},
           {"TypedEdges", "Failed to load typed edges."},
           {"Element2AnalysisPlyEdges", "Failed to load layered element to analysis ply edges."},
           {"NamedSets", "Failed to load NamedSets."},
           {"NamedSet2EntityEdges", "Failed to load NamedSet2EntityEdges."}})
    rows.push_back({dataset, leave_out(dataset), line});

  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets a plate and a file of its own, so what one row spoils cannot reach the next.
    CachedPlate p;
    row.prepare(p);
    // Taken after the preparation, since just the load itself is required to change nothing.
    const Snapshot before(p);
    CaptureSink sink;
    EXPECT_FALSE(p.load());
    EXPECT_TRUE(Snapshot(p) == before);
    EXPECT_TRUE(sink.contains(severity_level::info, prefix + row.line)) << sink.messages().back();
    if (std::string(row.name) == "wrong checksum") {
      char hex[40];
      // The row has raised the stored checksum by 1, so the current one is the cached value minus
      // 1 and comes first in the line. Two values of up to 8 hex digits, the equals signs and the
      // end mark need 19 characters, which fit the buffer.
      std::snprintf(hex, sizeof hex, "%X==%X", *p.cache.checksum - 1, *p.cache.checksum);
      EXPECT_TRUE(sink.contains(severity_level::debug, std::string("- Comparing checksums (current == stored): ") + hex));
    }
  }
}

TEST(SolidModelCache, WithoutInterfaceLayersTheirEdgesMayBeMissing) {
  CachedPlate p;
  // Here the layers are left out together with their edges, so no edge record refers to a layer
  // that cannot be found. Leaving out the edges alone is refused, as the rows of unusable files
  // show.
  p.cache.interface_edges.clear();
  p.write({.left_out = {"InterfaceLayers", "InterfaceElement2AnalysisPlyEdges"}});
  CaptureSink sink;
  EXPECT_TRUE(p.load());
  EXPECT_TRUE(sink.contains(severity_level::debug, " - Solid model without interface layers."));
}

// The reader takes the same records from every stored layout it must accept.
TEST(SolidModelCache, StoredLayoutsReadTheSameRecords) {
  struct Row {
    const char* name;
    fx::CacheWriteOptions options;
  };
  // Each row but the first changes one thing in how the records are stored: a member the reader
  // does not know, another order of members, wider labels or narrower coordinates. The values read
  // must stay the same, apart from the rounding of floats.
  const std::vector<Row> rows = {{"plain", {}},
                                 {"extra member", {.extra_member = true}},
                                 {"reversed members", {.reversed_members = true}},
                                 {"u64 labels", {.u64_labels = true}},
                                 {"float coordinates", {.float_coordinates = true}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CachedPlate p;
    p.write(row.options);
    // The datasets are read directly, without a load into the graph, so a difference can be traced
    // to a single record and member.
    H5::H5File file(p.file.path, H5F_ACC_RDONLY);
    const H5::Group vertices = file.openGroup("KEST/SolidModels/SolidModel/Vertices");
    const H5::Group edges = file.openGroup("KEST/SolidModels/SolidModel/Edges");
    std::vector<rec::NodeRecord> nodes;
    std::vector<rec::ElementRecord> solids;
    std::vector<rec::Face> faces;
    std::vector<rec::EntityId> named_sets;
    std::vector<rec::PlyEdgeRecord> ply_edges;
    ASSERT_TRUE(rec::read_records(vertices, "Nodes", nodes));
    ASSERT_TRUE(rec::read_records(vertices, "SolidElements", solids));
    ASSERT_TRUE(rec::read_records(vertices, "Faces", faces));
    ASSERT_TRUE(rec::read_records(vertices, "NamedSets", named_sets));
    ASSERT_TRUE(rec::read_records(edges, "Element2AnalysisPlyEdges", ply_edges));
    ASSERT_EQ(nodes.size(), p.cache.nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const auto& want = p.cache.nodes[i];
      // A coordinate stored as float comes back rounded: 0.2 returns as about 0.200000003. The
      // expected value takes the same way through float, so the comparison can stay exact.
      const double z = row.options.float_coordinates ? static_cast<float>(want.coords2) : want.coords2;
      EXPECT_EQ(nodes[i].vertex_descriptor, want.vertex_descriptor);
      EXPECT_EQ(nodes[i].label, want.label);
      EXPECT_EQ(nodes[i].coords2, z);
    }
    ASSERT_EQ(solids.size(), p.cache.solid_elements.size());
    for (std::size_t i = 0; i < solids.size(); ++i) {
      EXPECT_EQ(solids[i].type_id, p.cache.solid_elements[i].type_id);
      EXPECT_EQ(solids[i].label, p.cache.solid_elements[i].label);
    }
    ASSERT_EQ(faces.size(), p.cache.faces.size());
    for (std::size_t i = 0; i < faces.size(); ++i) EXPECT_EQ(faces[i].nodes, p.cache.faces[i].nodes);
    ASSERT_EQ(named_sets.size(), p.cache.named_sets.size());
    for (std::size_t i = 0; i < named_sets.size(); ++i) {
      EXPECT_EQ(named_sets[i].id, p.cache.named_sets[i].id);
      EXPECT_EQ(named_sets[i].type_id, p.cache.named_sets[i].type_id);
    }
    ASSERT_EQ(ply_edges.size(), p.cache.ply_edges.size());
    EXPECT_EQ(ply_edges[0].design_thickness, p.cache.ply_edges[0].design_thickness);
    EXPECT_EQ(ply_edges[0].element_normal, p.cache.ply_edges[0].element_normal);
    EXPECT_EQ(ply_edges[0].obj_index, p.cache.ply_edges[0].obj_index);
    // A missing dataset is reported by the return value, not by an exception, and the nodes read
    // before must still be in the vector afterwards.
    EXPECT_FALSE(rec::read_records(vertices, "Missing", nodes));
    EXPECT_EQ(nodes.size(), p.cache.nodes.size());
  }
}

TEST(SolidModelCache, TitleStoredEitherWayAndTheFirstMatchingGroupWins) {
  // The title may be stored as a string of fixed or of variable length, and the model has to be
  // found by it in both forms.
  for (const bool variable : {false, true}) {
    CachedPlate p;
    p.write({.variable_length_title = variable});
    EXPECT_TRUE(p.load()) << variable;
  }
  CachedPlate p;
  // Both groups carry the right title, but the stale one has a wrong checksum. Were it chosen, the
  // load would return false, so a successful load proves that the other group was taken.
  auto stale = p.cache;
  stale.group = "a";
  *stale.checksum += 1;
  // Upper-case letters come before lower-case ones in byte order. The stale group is written
  // first, so the result also shows that the names decide and not the order of writing.
  p.cache.group = "B";  // sorts before "a"
  fx::write_solid_model_cache(p.file.path, {stale, p.cache});
  EXPECT_TRUE(p.load());
}

// Cases of the stored sets and edges, each checked on the restored graph
// against a load of the unchanged cache.
TEST(SolidModelCache, RepeatedRecordsAndSetKinds) {
  struct Row {
    const char* name;
    std::function<void(CachedPlate&)> change;
    std::size_t extra_edges;
    std::function<void(const csm::solid_model::SolidModel&)> check;
  };
  // Gives 0 for an unknown name, which could be mistaken for a real descriptor, so ask only for
  // sets that CachedPlate has added.
  const auto set_vd = [](CachedPlate& p, const std::string& name) {
    for (const auto& s : p.cache.named_sets)
      if (s.id == name) return s.vertex_descriptor;
    return std::uint64_t{0};
  };
  const auto no_check = [](const csm::solid_model::SolidModel&) {};
  // A typed edge may exist once between two vertices, so its repeat is dropped, while plain edges
  // may be parallel and a repeat adds one. The rows about sets expect no extra edge, as membership
  // is kept in the solid model and not in the graph's edges.
  const std::vector<Row> rows = {
      {"a typed edge twice gives one", [](CachedPlate& p) { p.cache.typed_edges.push_back(p.cache.typed_edges[0]); },
       0, no_check},
      {"a plain edge twice gives two", [](CachedPlate& p) { p.cache.edges.push_back(p.cache.edges[0]); }, 1,
       no_check},
      {"element sets of one name merge",
       [](CachedPlate& p) {
         // A new set needs a descriptor no other record has, so it takes the one after the last
         // named set.
         const auto more = p.cache.named_sets.back().vertex_descriptor + 1;
         p.cache.named_sets.push_back({more, 302, "Solids"});
         p.cache.set_edges.push_back({more, p.cache.solid_elements.back().vertex_descriptor});
         // This solid is already in the stored set of the same name. The two members of the first
         // set and the one new element of the second make 3, which shows that a repeated member is
         // counted once.
         p.cache.set_edges.push_back({more, p.plate.solid(0, 0, 0)});
       },
       0, [](const auto& sm) { EXPECT_EQ(sm.element_sets().at("Solids").size(), 3u); }},
      {"the later group of one name wins",
       [&](CachedPlate& p) {
         // Unlike element sets, groups of one name are not merged: the first Faces has two
         // members, and after the load the later record with BottomNodes alone has replaced it.
         const auto more = p.cache.named_sets.back().vertex_descriptor + 1;
         p.cache.named_sets.push_back({more, 351, "Faces"});
         p.cache.set_edges.push_back({more, set_vd(p, "BottomNodes")});
       },
       0,
       [](const auto& sm) {
         EXPECT_EQ(sm.node_set_groups().at("Faces"), std::vector<std::string>{"BottomNodes"});
       }},
      {"other kinds and sets without members are not created",
       [](CachedPlate& p) {
         // One record has a kind the reader does not create, although it has a member; the other
         // has a known kind but no member. Both are skipped without failing the load, and the two
         // node sets of the fixture remain.
         const auto more = p.cache.named_sets.back().vertex_descriptor + 1;
         p.cache.named_sets.push_back({more, 999, "Odd"});
         p.cache.set_edges.push_back({more, p.cache.nodes[0].vertex_descriptor});
         p.cache.named_sets.push_back({more + 1, 301, "Empty"});
       },
       0,
       [](const auto& sm) {
         EXPECT_EQ(sm.node_sets().count("Empty"), 0u);
         EXPECT_EQ(sm.element_sets().count("Odd"), 0u);
         EXPECT_EQ(sm.node_sets().count("Odd"), 0u);
         EXPECT_EQ(sm.node_sets().size(), 2u);
       }},
  };
  // The plates are built alike, so the number of edges after loading the unchanged cache is the
  // measure for each row.
  CachedPlate baseline;
  baseline.write();
  ASSERT_TRUE(baseline.load());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CachedPlate p;
    row.change(p);
    p.write();
    ASSERT_TRUE(p.load());
    EXPECT_EQ(num_edges(p.g()), num_edges(baseline.g()) + row.extra_edges);
    row.check(*p.g()[p.sm].get<csm::solid_model::SolidModel>());
  }
}

TEST(SolidModelCache, TwoShellsWithOneLabelLinkTheHigherDescriptor) {
  CachedPlate p;
  p.write();
  const std::uint64_t shell = p.plate.elements[0];
  const auto label = p.g()[shell].get_raw<csm::Element>()->label();
  // The twin is created after the file was written, so the file knows nothing of it. Stored shells
  // are found again by their label, and now two shells have the same one.
  const auto twin = csm::create_element(p.g(), p.g()[shell].type(), label);
  // Clearing the mesh has freed vertex slots that a new vertex may take, so its higher descriptor
  // is checked and not assumed.
  ASSERT_GT(twin, shell);
  ASSERT_TRUE(p.load());
  std::size_t links = 0;
  // Counts the stored plain edges that end at the shell; each comparison adds 0 or 1.
  for (const auto& e : p.cache.edges) links += e.target == shell;
  ASSERT_GT(links, 0u);
  // The twin starts without any edge, so its degree after the load is the number of links it has
  // received, and it must have received all of them.
  EXPECT_EQ(out_degree(twin, p.g()), links);
  std::size_t solids_at_shell = 0;
  for (auto [it, end] = adjacent_vertices(shell, p.g()); it != end; ++it)
    solids_at_shell += p.g()[*it].is<csm::LayeredNumIntElement>();
  // The links must not be split between the two or made twice: the shell with the lower descriptor
  // is left without layered solids.
  EXPECT_EQ(solids_at_shell, 0u);
}

// A file that holds the solid model but does not fit it throws, with the
// graph and the sets as they were.
TEST(SolidModelCache, RecordsThatDoNotFitThrowAndChangeNothing) {
  struct Row {
    const char* name;
    std::function<void(CachedPlate&)> prepare;
    std::string text;  // after the prefix; empty: any
  };
  // Makes a prepare step that changes the cache and then writes it. Change and options are
  // captured by value, because the step is called long after the arguments of this call are gone.
  const auto write = [](std::function<void(fx::SolidModelCache&)> change, fx::CacheWriteOptions options = {}) {
    return [change, options](CachedPlate& p) {
      change(p.cache);
      p.write(options);
    };
  };
  const auto nothing = [](fx::SolidModelCache&) {};
  // The rows go from links that lead nowhere, through wrong types and stored forms, to files that
  // are no HDF5 file. A label of 2^32 = 4294967296 is one more than 32 bits can hold and can only
  // be stored with the wide labels switched on.
  const std::vector<Row> rows = {
      {"edge to an unmatched interface layer", write([](auto& c) { c.interface_layers[0].id = "Gone"; }),
       "Unable to find key in unordered_map."},
      {"member in no dataset", write([](auto& c) { c.set_edges.push_back({c.named_sets[0].vertex_descriptor, 987654321}); }),
       "Unable to find key in unordered_map."},
      {"unknown element type", write([](auto& c) { c.solid_elements[1].type_id = 9999; }),
       "Failed to create new element in graph, unknown type specified: 9999"},
      {"polyhedron of another type", write([](auto& c) { c.polyhedrons[0].type_id = 143; }),
       "Polyhedron record 0 has entity type id 143, expected 190."},
      {"face owner no polyhedron", write([](auto& c) { c.faces[0].vertex_descriptor = c.nodes[0].vertex_descriptor; }),
       ""},
      {"group member no node set",
       write([](auto& c) {
         // Adds a plain node as a member of the group, which may list nothing but sets; the node
         // is a valid record, yet it is not found among the sets.
         for (const auto& s : c.named_sets)
           if (s.type_id == 351) c.set_edges.push_back({s.vertex_descriptor, c.nodes[0].vertex_descriptor});
       }),
       "Unable to find key in unordered_map."},
      {"null id", write(nothing, {.null_id_dataset = "AnalysisPlies"}), "Dataset AnalysisPlies record 0 has no id."},
      {"rank 2", write(nothing, {.rank2_dataset = "Nodes"}), "Dataset Nodes has rank 2, expected 1."},
      {"label of 2^32", write(nothing, {.u64_labels = true, .first_node_label = std::uint64_t{1} << 32}),
       "Dataset Nodes holds a value out of range."},
      {"duplicate stored descriptor",
       write([](auto& c) { c.solid_elements[0].vertex_descriptor = c.nodes[0].vertex_descriptor; }), ""},
      {"dataset among the solid-model groups", write(nothing, {.dataset_in_solid_models = true}), ""},
      {"not an HDF5 file", [](CachedPlate& p) { std::ofstream(p.file.path) << "not a model\n"; }, ""},
      {"a folder", [](CachedPlate& p) { std::filesystem::create_directory(p.file.path); }, ""},
      {"a failure after the plain edges",
       [](CachedPlate& p) {
         p.write();
         // The hook runs once the plain edges are in the graph, so this failure comes in the
         // middle of the load. Vertices and edges already added then have to be taken out again
         // for the snapshots to agree.
         rec::detail::after_edges_hook() = [] { throw std::runtime_error("stopped"); };
       },
       "stopped"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CachedPlate p;
    row.prepare(p);
    const Snapshot before(p);
    // A plain try block is used because the text is checked as well. Only orvo::runtime_error is
    // caught: errors from other sources, such as the std::runtime_error of the hook, have to
    // arrive as this type and with the prefix.
    try {
      p.load();
      ADD_FAILURE() << "no exception";
    } catch (const orvo::runtime_error& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.rfind(prefix, 0), 0u) << what;
      if (!row.text.empty()) EXPECT_EQ(what, prefix + row.text);
    }
    // The hook outlives the plate, so it is reset after each row; otherwise the next load that
    // gets as far as the edges would stop there too.
    rec::detail::after_edges_hook() = nullptr;
    EXPECT_TRUE(Snapshot(p) == before);
  }
}

TEST(SolidModelCache, WrongVertexTypeIsAnAssertion) {
  CachedPlate p;
  p.write();
  try {
    // Passes the descriptor of a shell in place of the solid model. That is an error of the caller
    // and not of the file, so it has an exception type of its own and lacks the prefix.
    rec::load_solid_model_update_results_t(p.g(), p.plate.elements[0]);
    ADD_FAILURE() << "no exception";
  } catch (const orvo::assertion_error& e) {
    // The text repeats the asserted expression word for word, so renaming a member used in it
    // inside the loader makes this test fail.
    EXPECT_STREQ(e.what(),
                 "Assertion 'graph_[vd_sm_].template is<csm::solid_model::SolidModel>()' failed. Wrong vertex "
                 "type in load_solid_model_t function.");
  }
}

TEST(SolidModelCache, AChangedDefinitionDoesNotMatch) {
  CachedPlate p;
  auto model = p.g()[p.sm].get<csm::solid_model::SolidModel>();
  model->warping_limit(0.4);
  // The checksum taken by CachedPlate belongs to the earlier warping limit, so it is computed anew
  // for 0.4. The file then fits the model until the limit is changed to 0.5 below.
  p.cache.checksum = csm::solid_model::checksum::solid_model_definition(std::as_const(p.g()), p.sm, false);
  p.write();
  // Changed after writing, so the stored checksum stands for a definition the model no longer has.
  // No shell or ply differs; a single property of the solid model is enough to refuse the file.
  model->warping_limit(0.5);
  CaptureSink sink;
  EXPECT_FALSE(p.load());
  EXPECT_TRUE(sink.contains(severity_level::info,
                            prefix + "Checksums do not match, input data and/or properties of the solid model have changed."));
}

}  // namespace
