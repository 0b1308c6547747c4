// Every hostile input is refused by its reader with its own message and
// leaves the graph it was read into as it was; the seeds saved under
// tests/data/hostile/ are the same inputs, one file per input.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/filesystem/fstream.hpp>
#include <boost/make_shared.hpp>

#include <iterator>
#include <set>

#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/graph_property_traits.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/cad.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/unit_system.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/io/kesth5/load_kest_graph.hpp"
#include "tamrel/src/io/mat_ledger/mat_ledger.hpp"
#include "tests/hostile/hostile_inputs.hpp"
#include "vexa/common/worker/request.hpp"
#include "vexa/cpp/kest/vexa/bulkdata_io.hpp"

namespace {

namespace fs = boost::filesystem;
namespace csm = tamrel::csm;
using G = csm::ModelGraph;
using kest_hostile::HostileInput;
using kest_hostile::Reader;

/// What a refused read must leave as it was.
struct Snapshot {
  explicit Snapshot(const G& g) {
    const auto& record = orvo::graph::graph_property_traits<G>::get(g);
    n_edges = num_edges(g);
    for (std::size_t v = 0; v < num_vertices(g); ++v) types.push_back(g[v].type());
    free_slots = record.free_vertex_slots;
  }
  bool operator==(const Snapshot&) const = default;

  std::size_t n_edges;
  std::vector<int> types;
  std::set<std::uint64_t> free_slots;
};

/// A model in MPA with two materials and the emptied slot between them,
/// which a load would fill first.
G graph_read_into() {
  G g;
  orvo::graph::graph_property_traits<G>::get(g).unit_system =
      boost::make_shared<csm::UnitSystem>(csm::make_unit_system("MPA"));
  for (const char* name : {"A", "gone", "B"})
    orvo::graph::add_vertex(g, boost::make_shared<csm::OrthotropicMaterial>(name), true);
  g[1].clear();
  orvo::graph::graph_property_traits<G>::get(g).free_vertex_slots.insert(1);
  return g;
}

std::vector<char> bytes_of(const fs::path& path) {
  fs::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Reads the input saved at `path` with its reader: the refusal's text, or
/// "" when it was read. A graph read into must be unchanged by a refusal.
std::string read(Reader reader, const fs::path& path) {
  G graph = graph_read_into();
  const Snapshot before(graph);
  std::string refusal;
  try {
    switch (reader) {
      case Reader::model_file: {
        std::string name, matfile;
        tamrel::io::kesth5::load_graph_kesth5(graph, path, name, matfile);
        break;
      }
      case Reader::material_document:
        tamrel::io::mat_ledger::load_materials(path, graph);
        break;
      case Reader::worker_request: {
        namespace worker = vexa::common::worker;
        const std::vector<char> frame = bytes_of(path);
        try {
          worker::parse_request(worker::parse_json_object(frame.data(), frame.size()));
        } catch (const worker::MessageError& e) {
          refusal = e.info().stage + "/" + e.info().kind + ": " + e.info().message;
        }
        break;
      }
      case Reader::archive: {
        const kest::vexa::Hdf5IArchive archive(bytes_of(path));
        std::vector<double> values;
        kest::vexa::read_double_dataset(archive, "values", values);
        break;
      }
      case Reader::cad_file: {
        // The geometry's update, as the model update runs it: a refusal
        // leaves the document it had.
        tamrel::csm::CADGeometry geometry("geo");
        geometry.external_file_path(path);
        geometry.update();
        break;
      }
    }
  } catch (const std::exception& e) {
    refusal = e.what();
  }
  if (!refusal.empty()) {
    EXPECT_TRUE(Snapshot(graph) == before) << "the graph changed";
  }
  return refusal;
}

fs::path fresh_dir() {
  const fs::path dir = fs::temp_directory_path() / fs::unique_path("hostile-test-%%%%-%%%%-%%%%");
  fs::create_directories(dir);
  return dir;
}

const fs::path seeds = fs::path(KEST_HOSTILE_SEEDS_DIR);

TEST(HostileInputs, EachIsRefusedWithItsMessageAndTheGraphKept) {
  const fs::path dir = fresh_dir();
  kest_hostile::write_hostile_inputs(dir);
  for (const HostileInput& input : kest_hostile::hostile_inputs()) {
    SCOPED_TRACE(input.name);
    const fs::path path = dir / kest_hostile::folder_of(input.reader) / input.name;
    EXPECT_EQ(read(input.reader, path), input.refusal(path));
  }
  fs::remove_all(dir);
}

// The saved seeds are refused alike (readers and writers change; a seed that
// no longer shows its damage is worthless), and every seed file is one of
// the inputs, so none goes stale unnoticed.
TEST(HostileInputs, SavedSeedsAreTheInputsAndRefusedAlike) {
  std::set<std::string> expected;
  for (const HostileInput& input : kest_hostile::hostile_inputs()) {
    SCOPED_TRACE(input.name);
    const std::string relative = std::string(kest_hostile::folder_of(input.reader)) + "/" + input.name;
    expected.insert(relative);
    const fs::path path = seeds / relative;
    ASSERT_TRUE(fs::exists(path)) << "missing seed; run make_hostile_inputs " << seeds;
    EXPECT_EQ(read(input.reader, path), input.refusal(path));
  }
  std::set<std::string> saved;
  for (const auto& entry : fs::recursive_directory_iterator(seeds))
    if (fs::is_regular_file(entry.path()))
      saved.insert(entry.path().parent_path().filename().string() + "/" +
                   entry.path().filename().string());
  EXPECT_EQ(saved, expected);
}

}  // namespace
