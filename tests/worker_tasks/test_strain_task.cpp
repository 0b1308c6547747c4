/*
 * Runs the strain task through the local runner on small seeded plates. stretch builds a nodal
 * deformation whose strain along x is known, deformation_input writes it as an archive with its
 * unit number, run sends a request to the task and outputs reads the result datasets back. One
 * test compares the same deformation given in millimetres and in metres. The other checks
 * refusals: bad parameters stop the task at creation, and a deformation of five columns instead of
 * six makes the request fail.
 */
#include <gtest/gtest.h>

#include "tests/worker_tasks/task_test_support.hpp"
#include "vexa/common/testing/local_runner.hpp"
#include "vexa/cpp/kest/vexa/strain_task.hpp"

namespace kest::worker_tasks_test {
namespace {

using ::vexa::common::testing::LocalResult;
using ::vexa::common::testing::LocalRunner;

struct StrainOutputs {
  std::vector<std::uint32_t> pointers, layers;
  std::vector<Vec6> strain;
  // Starts at 99 so that a field left unread is not mistaken for 0, which is a valid unit number
  // here.
  std::uint32_t unit_system = 99;
};

/// Runs `request` through a factory that builds the strain task, which the
/// task factory never does.
LocalResult run(const Json::Value& request) {
  return run_request(
      request,
      [](auto scheduler, auto proxy) -> std::shared_ptr<::vexa::common::worker::Transform> {
        return std::make_shared<kest::vexa::StrainTask>(scheduler, proxy, false);
      });
}

StrainOutputs outputs(const LocalResult& result) {
  StrainOutputs o;
  const auto ia = result.archive();
  kest::vexa::read_double_dataset(ia, "strain", o.strain);
  kest::vexa::read_unsigned_dataset(ia, "element_data_pointer", o.pointers);
  kest::vexa::read_unsigned_dataset(ia, "element_num_layers", o.layers);
  kest::vexa::read_unsigned_dataset(ia, "unit_system", o.unit_system);
  return o;
}

Json::Value params(const std::string& mode = "rst_file") {
  Json::Value p(Json::objectValue);
  p["stress_strain_eval_mode"] = mode;
  return p;
}

/// A "rst_deformation" archive of `columns` columns per node.
std::string deformation_input(const fs::path& file, const std::vector<std::uint32_t>& labels,
                              const std::vector<double>& values, std::size_t columns,
                              std::uint32_t unit_system) {
  ::vexa::common::bulkdata::Hdf5OArchive oa;
  kest::vexa::write_unsigned_dataset(oa, "node_scope", labels);
  // Values lie row by row, one row per label, so their count must be a multiple of columns: 10
  // values in 5 columns give 2 rows.
  const hsize_t dims[2] = {values.size() / columns, columns};
  kest::vexa::write_double_dataset(oa, "deformation", 2, dims, values.data());
  const hsize_t one = 1;
  kest::vexa::write_unsigned_dataset(oa, "unit_system", 1, &one, &unit_system);
  const std::vector<char> image = oa.finish();
  std::ofstream(file.string(), std::ios::binary).write(image.data(), image.size());
  return "file://" + file.string();
}

/// A stretch along x of `strain` with a small rotation about x at every
/// node of the plate, lengths scaled by `length` (1 in the model's mm), plus
/// an unknown node label with a wild deformation.
std::string stretch(const SeededPlate& plate, const fs::path& file, double strain, double length,
                    std::uint32_t unit_system) {
  std::vector<std::uint32_t> labels;
  std::vector<double> values;
  for (const auto n : plate.nodes) {
    const auto* node = (*plate.graph)[n].get_raw<tamrel::csm::Node>();
    labels.push_back(node->label());
    const double x = node->coordinates().x();
    // The x translation is strain times x, so its slope along x is the strain itself. length
    // scales the translation alone: the fourth value is a rotation, an angle, and stays the same
    // in whatever length unit.
    values.insert(values.end(), {strain * x * length, 0.0, 0.0, 0.002 * x, 0.0, 0.0});
  }
  // The row of this unknown label must be skipped; applied to a node, values of 1e6 would swamp a
  // strain of 1e-3.
  labels.push_back(987654);
  values.insert(values.end(), {1e6, 1e6, 1e6, 1e6, 1e6, 1e6});
  return deformation_input(file, labels, values, 6, unit_system);
}

TEST(StrainTask, TranslationsAreScaledIntoTheModelsLengthUnit) {
  SeededPlate plate(2, 1, {0.0}, "MPA");
  TempDir dir;
  // An unknown element label between two real ones: it must keep its place in the output, with no
  // layers and no rows.
  const std::vector<std::uint32_t> scope = {plate.labels[0], 424242, plate.labels[1]};
  // The same field in the model's millimetres (number 6) and in metres (SI, 0).
  const auto mm = run(make_request(
      "d1", "kest_strain", params(),
      {{scope, "", {{"rst_deformation", stretch(plate, dir / "mm.h5", 1e-3, 1.0, 6)}}}}));
  // The translations are 1000 times smaller and the unit number says metres, so the task has to
  // scale them by 1000 to reach the first result.
  const auto m = run(make_request(
      "d2", "kest_strain", params("zorta_live"),
      {{scope, "", {{"rst_deformation", stretch(plate, dir / "m.h5", 1e-3, 1e-3, 0)}}}}));
  ASSERT_TRUE(mm.ok) << mm.message;
  ASSERT_TRUE(m.ok) << m.message;
  const auto a = outputs(mm), b = outputs(m);
  // Two of the three elements have rows, in equal number, so half the total is where the last
  // one's begin. The unknown element adds none, hence p twice in the pointers.
  const std::uint32_t p = static_cast<std::uint32_t>(a.strain.size() / 2);
  EXPECT_EQ(a.layers, (std::vector<std::uint32_t>{1, 0, 1}));
  EXPECT_EQ(a.pointers, (std::vector<std::uint32_t>{0, p, p}));
  EXPECT_EQ(a.unit_system, 6u);
  EXPECT_EQ(b.unit_system, 6u);
  ASSERT_EQ(a.strain.size(), b.strain.size());
  // Without rows the loop below would pass without checking anything.
  ASSERT_FALSE(a.strain.empty());
  for (std::size_t k = 0; k < a.strain.size(); ++k) {
    // Within 0.1 percent of 1e-3, that is 1e-6; the two runs must agree far more closely, to 1e-12
    // per component.
    EXPECT_NEAR(a.strain[k][0], 1e-3, 1e-3 * 1e-3) << k;
    for (int c = 0; c < 6; ++c) EXPECT_NEAR(a.strain[k][c], b.strain[k][c], 1e-12) << k << c;
  }
}

TEST(StrainTask, RefusesBadParametersAndAFiveColumnDeformation) {
  SeededPlate plate(1, 1, {0.0});
  TempDir dir;
  struct Row {
    Json::Value params;
    std::string message;
  };
  Json::Value bad_component = params();
  // append turns the member, still null at this point, into an array holding the one name.
  bad_component["components"].append("e1");
  // kest_live is recognised as a mode but not supported here, while live is no valid mode, and
  // each has its own message.
  const Row rows[] = {
      {params("kest_live"), "stress_strain_eval_mode not supported: kest_live"},
      {params("live"), "Invalid stress_strain_eval_mode: 'live'"},
      {bad_component, "Failed to evaluate strain values, component=e1 currently not supported."},
  };
  for (const Row& row : rows) {
    // No scopes are given, so the refusal has to come from the parameters alone.
    const auto result = run(make_request("d3", "kest_strain", row.params, {}));
    EXPECT_EQ(result.stage, "create");
    EXPECT_EQ(result.message, row.message);
  }
  // Ten zeros in five columns make one row for each of the two labels, so the column count is what
  // is wrong with the shape.
  const auto five = deformation_input(dir / "five.h5", {1, 2}, std::vector<double>(10, 0.0), 5, 6);
  const auto result = run(make_request("d4", "kest_strain", params(),
                                       {{{plate.labels[0]}, "", {{"rst_deformation", five}}}}));
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.message.find("deformation"), std::string::npos) << result.message;
}

}  // namespace
}  // namespace kest::worker_tasks_test
