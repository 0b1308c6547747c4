// The sample program's request files and result summaries.

#include <gtest/gtest.h>
#include <json/reader.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tamrel/csm/entity_base.hpp"
#include "tamrel/io/h5/mesh_file.hpp"
#include "tests/worker/worker_test_support.hpp"
#include "vexa/common/bulkdata/hdf5_oarchive.hpp"
#include "vexa/common/testing/child_process.hpp"
#include "vexa/cpp/kest/vexa/bulkdata_io.hpp"

namespace {
using namespace vexa::common::testing;
using namespace std::chrono_literals;
using kest::vexa::Vec6;

// Runs the sample program as a child process and checks what it prints and writes. One test builds
// a small mesh folder, runs "requests" on it and parses the JSON files that result; the other
// writes result archives by hand, runs "summary" and compares the printed line. Both go through
// run_sample, which sends the program's streams to files in the test's TempDir and hands back
// standard output, while the "err" file serves as the failure message.
const std::string sample_program = KEST_SAMPLE;

/// Runs the sample program in `dir`; returns its exit code, fills `out`.
int run_sample(const TempDir& dir, const std::vector<std::string>& args, std::string& out) {
  // An empty name makes dir.file return the folder itself, so the child works inside the temporary
  // folder.
  const pid_t pid = spawn_process(sample_program, args, dir.file("out"), dir.file("err"), dir.file(""));
  const auto code = wait_process(pid, 30s);
  out = read_text(dir.file("out"));
  // An empty result from wait_process becomes -1, so a run without an exit code fails the callers'
  // comparison with 0.
  return code ? *code : -1;
}

TEST(KestSample, RequestsNameTheSampleFilesAndEveryElement) {
  TempDir dir;
  const std::filesystem::path src = dir.file("src");
  std::filesystem::create_directories(src);
  tamrel::io::h5::MeshData mesh;
  // Labels start at 1 and the grid is three nodes wide. The division is an integer one: node 5
  // gets x = 4 % 3 = 1 and y = 4 / 3 = 1.
  for (std::uint32_t n = 1; n <= 6; ++n) {
    mesh.node_labels.push_back(n);
    mesh.node_coords.insert(mesh.node_coords.end(), {double((n - 1) % 3), double((n - 1) / 3), 0.0});
  }
  // Labels 7 and 9 differ from the positions 0 and 1, so a request listing indices instead of
  // labels would fail below.
  mesh.element_labels = {7, 9};
  mesh.element_types = {tamrel::csm::entity_base::LAYERED_SHELL4N, tamrel::csm::entity_base::LAYERED_SHELL4N};
  mesh.element_nodes = {1, 2, 5, 4, 2, 3, 6, 5};
  // Element i owns the nodes from offset i up to offset i + 1, so the list has one entry more than
  // there are elements. Element 9 takes entries 4 to 7, the nodes 2, 3, 6, 5, and shares the edge
  // 2-5 with element 7.
  mesh.element_node_offsets = {0, 4, 8};
  tamrel::io::h5::write_mesh((src / "plate_mesh.h5").string(), mesh);
  // The content is a placeholder, not a model; "requests" must succeed with it all the same. The
  // temporary stream closes at the end of the statement, so the file is complete before the
  // program starts.
  std::ofstream((src / "plate.kesth5").string()) << "model";

  std::string out;
  ASSERT_EQ(run_sample(dir, {"requests", src.string(), dir.file("requests")}, out), 0) << read_text(dir.file("err"));
  struct Row {
    std::string method;
    std::vector<std::string> inputs;
  };
  for (const Row& row : {Row{"kest_composite_failure", {"rst_strain", "rst_stress"}},
                         Row{"kest_stress", {"rst_strain"}}, Row{"kest_strain", {"rst_strain"}}}) {
    SCOPED_TRACE(row.method);
    const std::string path = dir.file("requests/request_" + row.method + ".json");
    EXPECT_NE(out.find(path), std::string::npos) << out;
    Json::Value r;
    // Extraction throws when the text is not JSON, so a request file that was not written ends the
    // test here.
    std::ifstream(path) >> r;
    EXPECT_EQ(r["method"].asString(), row.method);
    EXPECT_EQ(r["params"]["stress_strain_eval_mode"].asString(), "rst_file");
    // Sizes are asserted before indexing, because operator[] on a non-const Json::Value adds a
    // missing element instead of reporting it.
    ASSERT_EQ(r["scopes"].size(), 1u);
    const auto& scope = r["scopes"][0];
    ASSERT_EQ(scope["elements"].size(), 2u);
    EXPECT_EQ(scope["elements"][0].asUInt(), 7u);
    EXPECT_EQ(scope["elements"][1].asUInt(), 9u);
    EXPECT_EQ(scope["data_sources"]["kesth5_file"][0].asString(), "file://" + (src / "plate.kesth5").string());
    // JsonCpp returns member names in sorted order, so the expected lists are written
    // alphabetically. Comparing whole lists also catches an input too many.
    EXPECT_EQ(r["inputs"].getMemberNames(), row.inputs);
    for (const auto& name : row.inputs) {
      // The test writes neither archive; the requests are still expected to name them inside the
      // source folder.
      const std::string file = name == "rst_stress" ? "rst_stress.h5" : "rst_strain.h5";
      EXPECT_EQ(r["inputs"][name][0].asString(), "file://" + (src / file).string());
    }
    if (row.method == "kest_composite_failure") {
      EXPECT_EQ(r["params"]["measure"].asString(), "safety_factor");
      const auto& criteria = r["params"]["failure_criteria_definition"]["criteria"];
      EXPECT_EQ(criteria.getMemberNames(), (std::vector<std::string>{"max_stress", "tsai_hill", "tsai_wu"}));
    }
  }
}

// Writes "element_scope" first, since both kinds of result need it, and lets `fill` add the
// datasets of one kind. The archive is built in memory and reaches the disk as one binary write
// after finish().
void write_archive(const std::string& path, const std::vector<std::uint32_t>& scope,
                   const std::function<void(vexa::common::bulkdata::Hdf5OArchive&)>& fill) {
  vexa::common::bulkdata::Hdf5OArchive oa;
  kest::vexa::write_unsigned_dataset(oa, "element_scope", scope);
  fill(oa);
  const auto image = oa.finish();
  std::ofstream(path, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
}

TEST(KestSample, SummariesNameTheDecisiveElementAndLayer) {
  TempDir dir;
  write_archive(dir.file("failure.h5"), {21, 22, 23}, [](auto& oa) {
    // The smallest factor, 0.87, sits in the middle, so taking the first or last entry would be
    // noticed. Its index 1 selects element 22, mode 202 and layer 4 from the parallel arrays; 0.87
    // and 0.9 make the "2 below 1.0".
    kest::vexa::write_double_dataset(oa, "element_max_failure", std::vector<double>{1.5, 0.87, 0.9});
    kest::vexa::write_unsigned_dataset(oa, "element_max_failure_mode", std::vector<std::uint32_t>{201, 202, 400});
    kest::vexa::write_unsigned_dataset(oa, "element_max_failure_layer", std::vector<std::uint32_t>{1, 4, 2});
  });
  // Two elements of two layers, three points per layer; the largest |s1|
  // is a negative one on the second element's second layer.
  write_archive(dir.file("stress.h5"), {31, 32}, [](auto& oa) {
    // 2 elements x 2 layers x 3 points give the 12 rows. Row 10 belongs to element 32, whose rows
    // start at 6: (10 - 6) / 3 = 1, the second layer. A signed maximum would wrongly pick the 50
    // in row 2.
    std::vector<Vec6> rows(12, Vec6::Zero());
    rows[2][0] = 50.0;
    rows[10][0] = -80.0;
    kest::vexa::write_double_dataset(oa, "stress", rows);
    kest::vexa::write_unsigned_dataset(oa, "element_data_pointer", std::vector<std::uint32_t>{0, 6});
    kest::vexa::write_unsigned_dataset(oa, "element_num_layers", std::vector<std::uint32_t>{2, 2});
    kest::vexa::write_unsigned_dataset(oa, "unit_system", std::vector<std::uint32_t>{6});
  });
  struct Row {
    std::string file, expected;
  };
  for (const Row& row :
       {Row{"failure.h5", "3 elements, lowest reserve factor 0.87 at element 22, layer 4, mode 202 (max stress, transverse (s22)); 2 below 1.0\n"},
        Row{"stress.h5", "2 elements, 12 stress rows, largest |s1| 80 at element 32, layer 2; unit_system 6\n"}}) {
    SCOPED_TRACE(row.file);
    std::string out;
    EXPECT_EQ(run_sample(dir, {"summary", dir.file(row.file)}, out), 0) << read_text(dir.file("err"));
    // The whole output is compared, final newline included, so an additional line fails too.
    EXPECT_EQ(out, row.expected);
  }
}

}  // namespace
