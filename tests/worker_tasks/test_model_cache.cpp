/*
 * Runs model loading, the model update and the model and mapping caches against small files in
 * temporary folders. Tests on the LoadModel fixture install a reader through ReaderScope, which
 * fills the graph in place of the model-file library; load_model then reads the first reference
 * surface's mesh, loads materials and readies the graph, and model_cache keeps the result by URI.
 * Where no ReaderScope is installed, the library itself reads the file. The caches and the
 * application's cancel flag are shared across the process, so the mapping tests clear their cache
 * first and the cancel test ends with the flag cleared.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <optional>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/application.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/io/h5/mesh_mapping.hpp"
#include <boost/make_shared.hpp>

#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/unit_system.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tamrel/src/csm/model.hpp"
#include "tamrel/src/io/kesth5/save_kest_graph.hpp"
#include "tests/support/thrown_text.hpp"
#include "tests/worker_tasks/model_test_support.hpp"
#include "vexa/common/worker/file_uri.hpp"
#include "vexa/cpp/kest/vexa/update_instances.hpp"

namespace {

using namespace kest::worker_tasks_test;
using kest::test_support::thrown_text;
using kest::vexa::Uri;
using tamrel::csm::ModelGraph;

Uri file_uri(const fs::path& path) {
  return Uri(vexa::common::worker::path_to_file_uri(path.string()));
}

// Visits vertices by index, 0 to num_vertices - 1, which serve as the graph's descriptors.
int count_materials(const ModelGraph& g) {
  int n = 0;
  for (std::size_t vd = 0; vd < num_vertices(g); ++vd)
    if (g[vd].is<tamrel::csm::OrthotropicMaterial>()) ++n;
  return n;
}

/// A folder with the plate mesh, a broken mesh, a material document and an
/// empty sub-folder.
class LoadModel : public ::testing::Test {
protected:
  void SetUp() override {
    tamrel::io::h5::write_mesh(dir / "plate.h5", plate_mesh());
    // Plain text under a mesh name, so an attempt to read it as a mesh fails. Tests make it the
    // first or the second surface's mesh to tell which of the two is read.
    std::ofstream((dir / "broken.h5").string()) << "not a mesh";
    fs::copy_file(fs::path(MAT_LEDGER_DATA_DIR) / "orthotropic.xml", dir / "mat.xml");
    fs::create_directories(dir / "sub");
  }
  TempDir dir;
};

TEST_F(LoadModel, ReadiesTheModelForEvaluation) {
  // Only the first reference surface's mesh is read: the second one's is broken.
  ReaderScope reader(model_reader(dir / "plate.h5", dir / "broken.h5", "mat.xml"));
  orvo::log::CaptureSink sink;
  const auto model = kest::vexa::detail::model_cache().get(file_uri(dir / "m.kesth5"));
  const ModelGraph& g = *model;

  EXPECT_TRUE(sink.contains(orvo::log::debug, "Update reference Surface"));
  // Node vertices must be numbered 0, 1, 2 and so on in vertex order without gaps; other vertices
  // are passed over, so next ends as the node count.
  std::uint32_t next = 0;
  for (std::size_t vd = 0; vd < num_vertices(g); ++vd) {
    if (g[vd].type() == tamrel::csm::entity_base::NODE) {
      EXPECT_EQ(g[vd].get<tamrel::csm::Node>()->global_index(), next++);
    }
  }
  EXPECT_EQ(next, 9u);
  const auto& record = orvo::graph::graph_property_traits<ModelGraph>::get(g);
  EXPECT_TRUE(record.global_indices_uptodate);
  // With indices 0 to 8 handed out, the stored 9 is one past the largest index in use, not the
  // largest itself.
  EXPECT_EQ(record.max_global_node_index, 9u);
  EXPECT_EQ(record.loaded_max_node_label, 19u);
  EXPECT_EQ(record.loaded_max_element_label, 204u);
  EXPECT_DOUBLE_EQ(record.average_element_size, 2.0);
  EXPECT_EQ(count_materials(g), 1);
  EXPECT_FALSE(orvo::Application<tamrel::Application>::instance().cancel());
}

TEST_F(LoadModel, LabelMaximaAreTheLargerOfTheModelFilesAndTheMeshs) {
  // The plate mesh's largest node label is 19, its largest element label 204.
  struct Row {
    // The file_ values are the maxima the model file claims; node and element are the maxima
    // expected after loading.
    std::uint32_t file_node, file_element;
    std::uint32_t node, element;
  };
  // Each label kind is compared on its own: with 500 and 100 from the file, 500 beats the mesh's
  // 19 while the mesh's 204 beats 100. The third row turns this round and the last has ties.
  for (const Row& r : {Row{0, 0, 19, 204}, Row{500, 100, 500, 204}, Row{10, 900, 19, 900},
                       Row{19, 204, 19, 204}}) {
    SCOPED_TRACE(std::to_string(r.file_node) + " " + std::to_string(r.file_element));
    const auto plain = model_reader(dir / "plate.h5", dir / "broken.h5", "mat.xml");
    // Wraps the plain reader and sets the maxima after it has filled the graph, so they are in
    // place, as if read from the model file, before load_model brings in the mesh's.
    ReaderScope reader([&](ModelGraph& graph, const fs::path& path, std::string& name,
                           std::string& material_file) {
      const bool read = plain(graph, path, name, material_file);
      auto& record = orvo::graph::graph_property_traits<ModelGraph>::get(graph);
      record.max_node_label = r.file_node;
      record.max_element_label = r.file_element;
      return read;
    });
    // Called directly, not through the cache: the rows share one URI, and each must run its own
    // reader.
    const auto model = kest::vexa::load_model(file_uri(dir / "m.kesth5"));
    const auto& record = orvo::graph::graph_property_traits<ModelGraph>::get(*model);
    EXPECT_EQ(record.loaded_max_node_label, r.node);
    EXPECT_EQ(record.loaded_max_element_label, r.element);
    // The merged values go back into the plain maxima too, not just into the loaded_ ones.
    EXPECT_EQ(record.max_node_label, r.node);
    EXPECT_EQ(record.max_element_label, r.element);
  }
}

TEST_F(LoadModel, LoadsMaterialsOnlyFromARegularFile) {
  struct Row {
    std::string name;
    int materials;
  };
  // A folder or a missing file yields a model without materials rather than an error. A relative
  // name is found in the folder of the model's URI, and an absolute one is taken as it is.
  for (const Row& r : {Row{"", 0}, Row{"sub", 0}, Row{"missing.xml", 0}, Row{"mat.xml", 1},
                       Row{(dir / "mat.xml").string(), 1}}) {
    SCOPED_TRACE(r.name);
    ReaderScope reader(model_reader(dir / "plate.h5", dir / "broken.h5", r.name));
    EXPECT_EQ(count_materials(*kest::vexa::load_model(file_uri(dir / "m.kesth5"))), r.materials);
  }
}

TEST_F(LoadModel, FailuresPassAndNothingIsCached) {
  const Uri uri = file_uri(dir / "m.kesth5");
  {
    // The broken mesh now belongs to the first surface, the one that is read, so loading must
    // fail.
    ReaderScope reader(model_reader(dir / "broken.h5", dir / "plate.h5", "mat.xml"));
    const std::string text =
        thrown_text<orvo::runtime_error>([&] { kest::vexa::detail::model_cache().get(uri); });
    // Just the path is pinned here, not the wording around it.
    EXPECT_NE(text.find((dir / "broken.h5").string()), std::string::npos) << text;
    // A failed load must leave no entry, or the next request for this URI would be answered from
    // the cache instead of loading again.
    EXPECT_FALSE(kest::vexa::detail::model_cache().contains(uri));
  }
  {
    // A reader's own exception must come through with its text unchanged, with nothing put before
    // it.
    ReaderScope reader([](ModelGraph&, const fs::path&, std::string&, std::string&) -> bool {
      throw orvo::runtime_error("unreadable model");
    });
    EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { kest::vexa::detail::model_cache().get(uri); }),
              "unreadable model");
    EXPECT_FALSE(kest::vexa::detail::model_cache().contains(uri));
  }
}

TEST(LoadModelFromFile, ReadsASavedModelFileThroughTheModelFileLibrary) {
  TempDir dir;
  ModelGraph saved;
  // The unit system is a property of the graph, not a vertex, so it covers a different part of the
  // saved file than the material below.
  tamrel::csm::GraphPropertyFunc<ModelGraph>(saved).unit_system(
      boost::make_shared<tamrel::csm::UnitSystem>(5));
  orvo::graph::add_vertex(saved, boost::make_shared<tamrel::csm::OrthotropicMaterial>("Carbon UD"),
                          true);
  tamrel::io::kesth5::save_graph_kesth5(saved, dir / "saved.kesth5", "saved", false, {});

  const auto loaded = kest::vexa::load_model(file_uri(dir / "saved.kesth5"));
  EXPECT_EQ(count_materials(*loaded), 1);
  const auto units = tamrel::csm::GraphPropertyFunc<ModelGraph>(*loaded).unit_system();
  // Stops here on a null pointer, which the next line would dereference.
  ASSERT_TRUE(units);
  EXPECT_EQ(static_cast<int>(units->type()), 5);
}

TEST(LoadModelFromFile, AMissingFileIsAModelFileError) {
  const std::string text = thrown_text<orvo::runtime_error>(
      [] { kest::vexa::load_model(Uri("file:///nowhere/m.kesth5")); });
  // rfind with position 0 matches just at the start of the text, so this tests the prefix and
  // leaves the library's own ending open.
  EXPECT_EQ(text.rfind("Failed to load KEST model from kesth5 file: Error: ", 0), 0u) << text;
}

/// A FIFO, a socket, a device and a folder beside the plate mesh and a
/// material document: files no reader may open.
class NotRegularFiles : public LoadModel {
protected:
  void SetUp() override {
    // The override replaces the base's SetUp, which writes plate.h5, mat.xml and the folder sub;
    // the cases need these as the sound parts of a model.
    LoadModel::SetUp();
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0) << std::strerror(errno);
    socket_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = (dir / "socket").string();
    // sun_path must also hold the terminating zero, so the length has to be strictly smaller; the
    // strcpy below has no bound of its own.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socket_path.c_str());
    // Binding is what creates the socket's entry in the folder; nobody has to listen on it.
    ASSERT_EQ(::bind(socket_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }
  // Runs even when SetUp stopped at an assertion; socket_fd may then still be -1, and close merely
  // fails.
  void TearDown() override { ::close(socket_fd); }

  /// What `load` throws. A reader that opens the FIFO blocks there until a
  /// writer comes: after the bound the test fails and plays the writer, so
  /// that the reader and the test end.
  template <typename Load>
  std::string refusal(Load load) {
    // The lambda holds load by reference, which works because get() below waits for the thread
    // before refusal returns.
    auto done = std::async(std::launch::async, [&] { return thrown_text<std::exception>(load); });
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
      ADD_FAILURE() << "the reader is blocked in the FIFO";
      // Opening a FIFO for writing with O_NONBLOCK fails at once when nobody has it open for
      // reading, so the test cannot block in turn. When it succeeds, the reader's open returns,
      // and the close gives it end of file.
      const int fd = ::open((dir / "fifo").c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    return done.get();
  }

  int socket_fd = -1;
};

TEST_F(NotRegularFiles, AreRefusedBeforeAnyOpenWhereverTheModelNamesThem) {
  enum Role { model, mesh, material, mapping };
  struct Row {
    Role role;
    const char* what;
  };
  const Row roles[] = {{model, "model file"}, {mesh, "mesh file"},
                       {material, "material document"}, {mapping, "mapping file"}};
  // Four roles times four paths, less the material folder skipped below, make 15 cases.
  const std::vector<fs::path> specials{dir / "fifo", dir / "socket", "/dev/null", dir / "sub"};
  for (const Row& r : roles) {
    for (const fs::path& special : specials) {
      SCOPED_TRACE(std::string(r.what) + " " + special.string());
      // A folder as the material document leaves the model without
      // materials (see LoadsMaterialsOnlyFromARegularFile).
      if (r.role == material && special == dir / "sub") continue;
      // The cache outlives each case, and an entry left in it could answer without touching the
      // file.
      kest::vexa::detail::mapping_cache().clear();
      // For the model role the special file is the model itself; in the mesh and material roles
      // m.kesth5 is just a name, since the installed reader supplies the graph.
      const Uri model_uri = file_uri(r.role == model ? special : dir / "m.kesth5");
      const std::string text = refusal([&] {
        if (r.role == mapping) {
          kest::vexa::detail::mapping_cache().get(file_uri(special));
          return;
        }
        // The model file case reads through the model-file library.
        std::optional<ReaderScope> reader;
        // The optional keeps the installed reader alive until the get below has run. In the mesh
        // role the special file is the first surface's mesh, the one that is read.
        if (r.role != model)
          reader.emplace(model_reader(r.role == mesh ? special : dir / "plate.h5", dir / "broken.h5",
                                      r.role == material ? special.string() : "mat.xml"));
        kest::vexa::detail::model_cache().get(model_uri);
      });
      // The text is compared whole, so each role must name itself and the path in the same form.
      EXPECT_EQ(text, std::string(r.what) + " \"" + special.string() + "\" is not a regular file");
      EXPECT_FALSE(kest::vexa::detail::model_cache().contains(model_uri));
      EXPECT_FALSE(kest::vexa::detail::mapping_cache().contains(file_uri(special)));
    }
  }
}

TEST(ModelUpdate, ClearsTheCancelFlagFirst) {
  auto& app = orvo::Application<tamrel::Application>::instance();
  auto mesh = plate_mesh();
  TempDir dir;
  tamrel::io::h5::write_mesh(dir / "plate.h5", mesh);
  ModelGraph g;
  const auto surface = add_reference_surface(g, dir / "plate.h5");
  tamrel::io::h5::reload_mesh(dir / "plate.h5", g, surface);
  auto& record = orvo::graph::graph_property_traits<ModelGraph>::get(g);

  // A set flag stops entity updates only: the run returns normally, the
  // numbering (a graph-level step) is still done, and the flag stays set.
  app.cancel(true);
  // update_impl is called directly because update would clear the flag that this half of the test
  // needs set.
  tamrel::csm::model::update_impl(g, {tamrel::csm::null_vertex}, false, false);
  EXPECT_TRUE(app.cancel());
  EXPECT_TRUE(record.global_indices_uptodate);
  // Reset by hand, so that the true expected below has to come from the second run.
  record.global_indices_uptodate = false;

  tamrel::csm::model::update(g);
  EXPECT_FALSE(app.cancel());
  EXPECT_TRUE(record.global_indices_uptodate);
  EXPECT_EQ(record.max_global_node_index, 9u);
  EXPECT_EQ(record.max_global_element_index, 4u);
}

TEST(AssemblyMappings, LoadThroughTheMappingCache) {
  TempDir dir;
  // The first list pairs element labels and the second node labels, each as key and mapped value:
  // 202 leads to 1202, 11 to 1011.
  tamrel::io::h5::write_mesh_mapping(dir / "map.h5", {{201, 1201}, {202, 1202}}, {{11, 1011}});
  kest::vexa::detail::mapping_cache().clear();
  const auto mapping = kest::vexa::detail::mapping_cache().get(file_uri(dir / "map.h5"));
  EXPECT_EQ(mapping->element.at(202), 1202u);
  EXPECT_EQ(mapping->node.at(11), 1011u);
  EXPECT_EQ(mapping->element.size(), 2u);
}

TEST(AssemblyMappings, AnUnreadableFileFailsAndIsNotCached) {
  TempDir dir;
  const Uri uri = file_uri(dir / "missing&\"map.h5");
  kest::vexa::detail::mapping_cache().clear();
  // The message prints the path in Boost.Filesystem's quoted form, where & escapes both itself and
  // the quote: the name's & becomes && and its " becomes &", which gives missing&&&"map.h5.
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { kest::vexa::detail::mapping_cache().get(uri); }),
            "Failed to load assembly mapping file \"" + (dir.path() / "missing&&&\"map.h5").string() +
                "\"");
  EXPECT_FALSE(kest::vexa::detail::mapping_cache().contains(uri));
}

}  // namespace
