// Bad files leave the graph as it was; failed saves leave the previous file
// as it was and nothing beside it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>

#include "model_file_helpers.hpp"
#include "orvo/io/h5/attributes.hpp"
#include "orvo/log/capture_sink.hpp"
#include "tests/fixtures/registry_model_builder.hpp"
#include "tests/support/concurrent_saves.hpp"
#include "tests/support/thrown_text.hpp"

namespace {

using namespace kesth5_test;
using kest::test_support::thrown_text;
using orvo::log::CaptureSink;

// Many expectations below compare whole messages, so a change of wording in the load or save has
// to be repeated here. The two prefixes are not alike: the save one already ends in "Error: ",
// while for the load that word is added only where the message has it.
const std::string load_prefix = "Failed to load KEST model from kesth5 file: ";
const std::string save_prefix = "Failed to save KEST model to kesth5 file. Error: ";

/// What a failed load must leave as it was.
struct Snapshot {
  explicit Snapshot(const G& g) {
    const auto& record = orvo::graph::graph_property_traits<G>::get(g);
    n_vertices = num_vertices(g);
    n_edges = num_edges(g);
    // Reads the slots by number, so the emptied slot is recorded too, and a load that filled it
    // would change the list. Only the type numbers are kept; the contents of the objects are not
    // compared.
    for (std::size_t v = 0; v < n_vertices; ++v) types.push_back(g[v].type());
    free_slots = record.free_vertex_slots;
    // The address is kept for comparison and never followed. A load that put an equal unit system
    // in place of the old one would therefore count as a change.
    unit_system = record.unit_system.get();
    angle_tolerance = record.angle_tolerance;
    update_results_path = record.update_results_path;
    post_processing_model = record.post_processing_model;
  }
  // Compares member by member, so a property added to this struct and filled in the constructor is
  // checked without further code.
  bool operator==(const Snapshot&) const = default;

  std::size_t n_vertices, n_edges;
  std::vector<int> types;
  std::set<std::uint64_t> free_slots;
  const void* unit_system;
  double angle_tolerance;
  std::string update_results_path;
  bool post_processing_model;
};

/// Two materials with an edge between them and an emptied slot between
/// them, so that a load would first fill the slot.
void two_vertices_one_free_slot(G& g) {
  const auto a = orvo::graph::add_vertex(g, boost::make_shared<csm::OrthotropicMaterial>("A"), true);
  orvo::graph::add_vertex(g, boost::make_shared<csm::OrthotropicMaterial>("gone"), true);
  const auto b = orvo::graph::add_vertex(g, boost::make_shared<csm::OrthotropicMaterial>("B"), true);
  csm::ModelEdgeWrapper plain;
  plain.reset_type(static_cast<csm::edge_base::id_type>(40), true);
  boost::add_edge(a, b, plain, g);
  // Clearing empties the wrapper but leaves the vertex in the graph, so the count stays at 3. The
  // slot is known as free only through the entry in free_vertex_slots, which has to be made
  // separately.
  g[1].clear();
  orvo::graph::graph_property_traits<G>::get(g).free_vertex_slots.insert(1);
}

// Each test starts from a graph that already has content and loads a bad file into it. failed_load
// checks that nothing changed, which leaves the test to prepare the file and to state the expected
// message.
class ModelFileLoadFailures : public ::testing::Test {
protected:
  void SetUp() override {
    dir = temp_dir();
    two_vertices_one_free_slot(graph);
  }
  void TearDown() override { fs::remove_all(dir); }

  /// A valid file of the registry model with both sections.
  fs::path valid_file() {
    // Each call saves to the same path again, so a test that loops gets an undamaged file every
    // time.
    kest::fixtures::RegistryModel model;
    kest::fixtures::build_registry_model(model, dir, 0);
    kesth5::save_graph_kesth5(model.graph, dir / "m.kesth5", "m", true, {});
    return dir / "m.kesth5";
  }

  /// The load's error text; the graph must be as before.
  std::string failed_load(const fs::path& file) {
    const Snapshot before(graph);
    // The output strings start with values that no file here holds, so a load that filled them in
    // before it failed would be noticed.
    std::string name = "name before", matfile = "mat before";
    const std::string text = thrown_text<orvo::runtime_error>(
        [&] { kesth5::load_graph_kesth5(graph, file, name, matfile); }, "no throw");
    EXPECT_TRUE(Snapshot(graph) == before);
    EXPECT_EQ(name, "name before");
    EXPECT_EQ(matfile, "mat before");
    return text;
  }

  fs::path dir;
  G graph;
};

TEST_F(ModelFileLoadFailures, FilesTheLibraryCannotOpen) {
  {
    // The inner block closes the stream, so the text is in the file before the load tries to open
    // it.
    std::ofstream text((dir / "text.kesth5").string());
    text << "not an HDF5 file\n";
  }
  for (const fs::path& file : {dir / "missing.kesth5", dir / "text.kesth5"}) {
    SCOPED_TRACE(file.string());
    const std::string text = failed_load(file);
    // Only the start of the message is fixed; what follows "Error: " may vary.
    EXPECT_EQ(text.rfind(load_prefix + "Error: ", 0), 0u) << text;
  }
}

TEST_F(ModelFileLoadFailures, FilesThatAreNotRegularAreNeverOpened) {
  const fs::path fifo = dir / "fifo.kesth5";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  for (const fs::path& file : {fifo, dir, fs::path("/dev/null")}) {
    SCOPED_TRACE(file.string());
    // Opened, the FIFO would block the load until a writer comes: after the
    // bound the test fails and plays the writer, so that the load ends.
    auto text = std::async(std::launch::async, [&] { return failed_load(file); });
    if (text.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
      ADD_FAILURE() << "the load is blocked in the FIFO";
      // With O_NONBLOCK this open succeeds if a reader is waiting in the FIFO and otherwise fails
      // at once, so the test cannot get stuck here itself. Closing the descriptor then gives the
      // reader its end of file.
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    // get() waits for the load to end, which is why a blocked one must be released first. The
    // message comes without the load prefix.
    EXPECT_EQ(text.get(), "model file \"" + file.string() + "\" is not a regular file");
  }
}

TEST_F(ModelFileLoadFailures, MissingRootOrDefinition) {
  {
    // The braces close the raw handle before the load opens the same file; the other tests that
    // edit a file do the same.
    H5::H5File other = open_raw(dir / "other.kesth5", H5F_ACC_TRUNC);
    other.createGroup("Other");
  }
  EXPECT_EQ(failed_load(dir / "other.kesth5"),
            "Assertion 'found' failed. " + load_prefix + "Root node `KEST` not found.");
  const fs::path file = valid_file();
  {
    H5::H5File raw = open_raw(file, H5F_ACC_RDWR);
    raw.unlink("KEST/Definition");
  }
  EXPECT_EQ(failed_load(file),
            "Assertion 'found' failed. " + load_prefix + "Group node `Definition` not found.");
}

TEST_F(ModelFileLoadFailures, UnknownUnitSystemTypeUndoesTheAppliedAttributes) {
  const fs::path file = valid_file();
  {
    H5::H5File raw = open_raw(file, H5F_ACC_RDWR);
    H5::Group root = raw.openGroup("KEST");
    // HDF5 does not create an attribute under a name in use, so the old one is removed before the
    // new one is written.
    root.removeAttr("Unit System Type");
    orvo::io::h5::create_uint32_attribute(root, "Unit System Type", 99);
    root.removeAttr("Angle Tolerance");
    // 33.0 is a readable value that the load may apply before it meets the unknown type 99. The
    // snapshot includes the angle tolerance, so a 33.0 left behind in the graph would fail the
    // test.
    orvo::io::h5::create_double_attribute(root, "Angle Tolerance", 33.0);
  }
  // The expected text is taken from the constructor itself: the load must pass that message on
  // without adding a prefix.
  const std::string expected =
      thrown_text<orvo::runtime_error>([] { csm::UnitSystem unknown(99); }, "no throw");
  EXPECT_EQ(failed_load(file), expected);
}

TEST_F(ModelFileLoadFailures, AttributeOfAnotherClassKeepsItsReadersText) {
  const fs::path file = valid_file();
  std::string expected;
  {
    H5::H5File raw = open_raw(file, H5F_ACC_RDWR);
    H5::Group root = raw.openGroup("KEST");
    root.removeAttr("Relative Thickness Tolerance");
    orvo::io::h5::create_str_attribute(root, "Relative Thickness Tolerance", "tight");
    // Calls the reader directly on the altered attribute to learn its message, so the test holds
    // whatever the wording is.
    expected = thrown_text<orvo::runtime_error>([&] {
      bool found = false;
      orvo::io::h5::get_double_attribute(root, "Relative Thickness Tolerance", found, true);
    });
  }
  // An empty text would mean that the reader accepted the string, and the comparison below would
  // prove nothing.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(failed_load(file), expected);
}

TEST_F(ModelFileLoadFailures, CorruptCachedSectionUndoesTheDefiningOne) {
  const fs::path file = valid_file();
  {
    H5::H5File raw = open_raw(file, H5F_ACC_RDWR);
    H5::Group cache = raw.openGroup("KEST/Cache");
    std::vector<std::uint32_t> sources;
    bool found = false;
    orvo::io::h5::load_column_dataset(cache, "edge_sources", sources, found);
    cache.unlink("edge_sources");
    cache.unlink("edge_targets");
    cache.unlink("edge_types");
    // One edge from vertex 0 to vertex 999, which the file does not have. All three columns are
    // replaced together so that each has one row; otherwise the load could stop at unequal lengths
    // instead of at the target. The defining section stays intact, so the fault lies in Cache
    // alone.
    orvo::io::h5::create_column_dataset(cache, "edge_sources", std::vector<std::uint32_t>{0});
    orvo::io::h5::create_column_dataset(cache, "edge_targets", std::vector<std::uint32_t>{999});
    orvo::io::h5::create_column_dataset(cache, "edge_types", std::vector<std::uint16_t>{40});
  }
  EXPECT_EQ(failed_load(file), "Invalid edge_targets 999 in Cache (row 0)");
}

TEST_F(ModelFileLoadFailures, VertexOfATypeWithoutObjectsUndoesBothSections) {
  // A known type whose row is missing fails after placement; an unknown id
  // is refused before anything is placed.
  for (const std::uint16_t type : {std::uint16_t{22}, std::uint16_t{9999}}) {
    SCOPED_TRACE(type);
    const fs::path file = valid_file();
    std::size_t n_definition = 0;
    {
      H5::H5File raw = open_raw(file, H5F_ACC_RDWR);
      H5::Group definition = raw.openGroup("KEST/Definition");
      std::vector<std::uint16_t> types;
      bool found = false;
      orvo::io::h5::load_column_dataset(definition, "vertices", types, found);
      // Rows count from 0, so the number of types before the append is the position of the added
      // one: after n stored rows it is row n, and the message must name that number.
      n_definition = types.size();
      types.push_back(type);
      definition.unlink("vertices");
      orvo::io::h5::create_column_dataset(definition, "vertices", types);
      raw.unlink("KEST/Cache");
    }
    const std::string position = std::to_string(n_definition);
    EXPECT_EQ(failed_load(file),
              type == 22 ? load_prefix + "vertex at position " + position + " of type 22 has no object."
                         : load_prefix + "Definition section: vertices row " + position +
                               " holds the type id 9999, which is not a known type.");
  }
}

TEST_F(ModelFileLoadFailures, QuotedPathInTheOpeningLine) {
  CaptureSink sink;
  failed_load(dir / "a\"b&c.kesth5");
  // The path is logged in quotes with & as the escape sign, so a"b&c becomes a&"b&&c: one & before
  // the quote and one before the & itself. The file does not exist, so the line has to be logged
  // before the load fails.
  EXPECT_TRUE(sink.contains(orvo::log::info,
                            "Load KEST model from \"" + dir.string() + "/a&\"b&&c.kesth5\""));
}

// ---------------------------------------------------------------------------
// Saving

TEST(ModelFileSize, LimitsOfTheThirtyTwoBitNumbers) {
  // The condition asks for the maximum to be greater than the count, so 4294967295 itself is
  // refused and 4294967294 is the largest count accepted. Vertices and edges reach the limit one
  // at a time, which tests both halves of the condition. The check takes plain numbers, so no
  // graph of that size is needed.
  const std::string refused =
      "Assertion 'std::numeric_limits<unsigned>::max() > num_vertices && "
      "std::numeric_limits<unsigned>::max() > num_edges' failed. Cannot store KESTH5 because the "
      "model is to big.";
  EXPECT_EQ(thrown_text<orvo::assertion_error>([] { kesth5::check_model_size(4294967295u, 0); }),
            refused);
  EXPECT_EQ(thrown_text<orvo::assertion_error>([] { kesth5::check_model_size(0, 4294967295u); }),
            refused);
  EXPECT_NO_THROW(kesth5::check_model_size(4294967294u, 4294967294u));
}

// Each test starts with a valid older file at the target path and a different model to save over
// it. The save must fail, and the older file must come through unchanged.
class ModelFileSaveFailures : public ::testing::Test {
protected:
  void SetUp() override {
    dir = temp_dir();
    G previous;
    orvo::graph::add_vertex(previous, boost::make_shared<csm::OrthotropicMaterial>("Old"), true);
    kesth5::save_graph_kesth5(previous, dir / "m.kesth5", "old", false, {});
    // Taken once the first save has finished; failed_save compares the file with these bytes after
    // each failure.
    old_bytes = file_bytes(dir / "m.kesth5");
    kest::fixtures::build_registry_model(model, dir, 1);
  }
  void TearDown() override { fs::remove_all(dir); }

  /// The save's error text; the previous file must be untouched and alone.
  template <typename E = std::exception>
  std::string failed_save(const kesth5::SectionWrittenHook& hook = {}) {
    // Goes through the function that accepts a hook, which is called with a section's name and
    // lets a test stop the save at that point. E is the exception type the test expects.
    const std::string text = thrown_text<E>(
        [&] { kesth5::save_kest_graph_t(model.graph, dir / "m.kesth5", "new", true, {}, hook); },
        "no throw");
    EXPECT_EQ(file_bytes(dir / "m.kesth5"), old_bytes);
    // The directory may hold nothing but the old file, so a temporary left behind by the failed
    // save is caught here.
    EXPECT_EQ(listing(dir), std::set<std::string>{"m.kesth5"});
    return text;
  }

  fs::path dir;
  std::string old_bytes;
  kest::fixtures::RegistryModel model;
};

TEST_F(ModelFileSaveFailures, AVertexOfAStoredTypeWithoutObject) {
  // boost::add_vertex makes a vertex without an object, and reset_type gives it a type alone. The
  // save then asks for the object of a type it stores and finds none.
  model.graph[boost::add_vertex(model.graph)].reset_type(csm::OrthotropicMaterial::type(), true);
  EXPECT_EQ(failed_save<orvo::assertion_error>().rfind(
                "Assertion 'sp__ !=0' failed. Empty pointer in PropertyWrapperBase::get<T>()", 0),
            0u);
}

TEST_F(ModelFileSaveFailures, NoUnitSystem) {
  csm::GraphPropertyFunc<G>(model.graph).unit_system(nullptr);
  EXPECT_EQ(failed_save<orvo::runtime_error>(),
            "Cannot store KESTH5 because the model has no unit system.");
}

TEST_F(ModelFileSaveFailures, AFailureAfterTheDefiningSectionIsWritten) {
  // The hook's logic_error has to reach the caller with its type and text unchanged, without the
  // save prefix.
  const std::string text = failed_save<std::logic_error>([](const std::string& section) {
    if (section == "Definition") throw std::logic_error("stopped after " + section);
  });
  EXPECT_EQ(text, "stopped after Definition");
}

TEST_F(ModelFileSaveFailures, ATableIdThatCannotNameItsBody) {
  auto table = boost::make_shared<csm::LookUpTable1D>("No id");
  table->id("");
  orvo::graph::add_vertex(model.graph, table, true);
  EXPECT_EQ(failed_save<orvo::runtime_error>(),
            "LookupTableData.data_from_object: LookUpTable1D No id has the id \"\", which cannot "
            "name its data group (empty, \".\" or holding \"/\").");
}

TEST_F(ModelFileSaveFailures, AnHdf5FailureWhileWriting) {
  const std::string text = failed_save<orvo::runtime_error>([](const std::string& section) {
    // H5 exceptions do not derive from std::exception, so a caller that catches that type would
    // miss this one. The save has to turn it into a runtime_error that carries the detail text "no
    // space left" behind the save prefix.
    if (section == "Cache") throw H5::FileIException("write", "no space left");
  });
  EXPECT_EQ(text, save_prefix + "no space left");
}

TEST(ModelFileSaveRename, ATargetThatCannotBeReplaced) {
  const fs::path dir = temp_dir();
  // A directory stands where the file should go, and a rename cannot put a file in the place of a
  // directory.
  fs::create_directories(dir / "m.kesth5" / "inside");
  G graph;
  const std::string text = thrown_text<orvo::runtime_error>(
      [&] { kesth5::save_graph_kesth5(graph, dir / "m.kesth5", "m", false, {}); });
  EXPECT_EQ(text.rfind(save_prefix, 0), 0u) << text;
  EXPECT_EQ(listing(dir), std::set<std::string>{"m.kesth5"});
  fs::remove_all(dir);
}

// The save replaces the file a link names, keeps its permission bits and
// removes the temporary a killed save left behind.
TEST(ModelFileSaveReplacement, KeepsPermissionsWritesThroughLinksAndTakesAStaleTemporary) {
  const fs::path dir = temp_dir();
  fs::create_directories(dir / "real");
  G graph;
  kesth5::save_graph_kesth5(graph, dir / "real" / "m.kesth5", "old", false, {});
  fs::permissions(dir / "real" / "m.kesth5", fs::owner_read | fs::owner_write);
  // The relative target is resolved from the directory of the link, so it leads to the file in
  // real.
  fs::create_symlink("real/m.kesth5", dir / "link.kesth5");
  // The stream is a temporary object, closed at the end of this statement, so the leftover is
  // complete before the save begins. It lies beside the real file, not beside the link.
  std::ofstream((dir / "real" / ".m.kesth5.saving").string()) << "left by a killed save";

  kesth5::save_graph_kesth5(graph, dir / "link.kesth5", "new", false, {});
  // symlink_status looks at the link itself, where status would follow it. A save that replaced
  // the link by a regular file would fail here.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "link.kesth5")));
  EXPECT_EQ(fs::status(dir / "real" / "m.kesth5").permissions(), fs::owner_read | fs::owner_write);
  EXPECT_EQ(listing(dir / "real"), std::set<std::string>{"m.kesth5"});
  std::string name;
  std::string matfile;
  G loaded;
  kesth5::load_graph_kesth5(loaded, dir / "link.kesth5", name, matfile);
  // Reading the new name through the link shows that the save reached the file behind it.
  EXPECT_EQ(name, "new");
  fs::remove_all(dir);
}

TEST(ModelFileSaveUnitSystem, TypeZeroIsWrittenAndReadBack) {
  const fs::path dir = temp_dir();
  G graph;
  kesth5::save_graph_kesth5(graph, dir / "m.kesth5", "m", false, {});
  G loaded;
  // The receiving graph starts with type 4, so the 0 found after the load must have come from the
  // file. If a save left out type 0, the 4 would remain.
  csm::GraphPropertyFunc<G>(loaded).unit_system(boost::make_shared<csm::UnitSystem>(4));
  load(loaded, dir / "m.kesth5");
  EXPECT_EQ(csm::GraphPropertyFunc<G>(loaded).unit_system()->type(), 0);
  fs::remove_all(dir);
}

// Two threads and two processes save one model file at once: each save
// has a temporary of its own, so none fails, a load in between always
// finds a complete file of one of them, and no temporary stays behind.
TEST(ModelFileSaveReplacement, ConcurrentSavesNeverShareATemporary) {
  const fs::path dir = temp_dir();
  const fs::path file = dir / "m.kesth5";
  G graph;
  // Saved before the others start, so that even the earliest load finds a file; this is why
  // "first" is among the accepted names.
  kesth5::save_graph_kesth5(graph, file, "first", false, {});
  const std::set<std::string> savers{"first", "process 1", "process 2", "thread 1", "thread 2"};
  const auto report = kest::test_support::save_concurrently(
      [&](const std::string& who) {
        G copy;
        // The saver's name is stored as the model name, which lets a load tell whose file it has
        // read. Each save uses a graph of its own, so the savers share nothing but the path.
        kesth5::save_graph_kesth5(copy, file, who, false, {});
      },
      [&] {
        G loaded;
        const std::string name = load(loaded, file).first;
        if (!savers.count(name)) throw std::runtime_error("loaded the model name \"" + name + "\"");
      },
      std::chrono::milliseconds(3000), 11);
  EXPECT_EQ(report.failures, std::vector<std::string>{});
  // The lower bounds keep the test from passing when hardly any saves or loads took place.
  EXPECT_GT(report.saves_by_threads, 10u);
  EXPECT_GT(report.loads, 10u);
  EXPECT_EQ(listing(dir), std::set<std::string>{"m.kesth5"});
  fs::remove_all(dir);
}

}  // namespace
