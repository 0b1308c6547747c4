#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "orvo/log/capture_sink.hpp"
#include "tamrel/src/csm/layered_element.hpp"
#include "tests/worker_tasks/task_test_support.hpp"
#include "vexa/common/testing/local_runner.hpp"
#include "vexa/cpp/kest/vexa/task_factory.hpp"

namespace kest::worker_tasks_test {
namespace {

using ::vexa::common::testing::LocalResult;
using ::vexa::common::testing::LocalRunner;

struct StressOutputs {
  std::vector<std::uint32_t> scope, pointers, layers;
  std::vector<Vec6> stress;
  std::uint32_t unit_system = 99;
};

StressOutputs outputs(const LocalResult& result) {
  StressOutputs o;
  const auto ia = result.archive();
  kest::vexa::read_unsigned_dataset(ia, "element_scope", o.scope);
  kest::vexa::read_double_dataset(ia, "stress", o.stress);
  kest::vexa::read_unsigned_dataset(ia, "element_data_pointer", o.pointers);
  kest::vexa::read_unsigned_dataset(ia, "element_num_layers", o.layers);
  kest::vexa::read_unsigned_dataset(ia, "unit_system", o.unit_system);
  return o;
}

Json::Value params(const Json::Value& components = Json::Value(),
                   const std::string& mode = "rst_file") {
  Json::Value p(Json::objectValue);
  if (!components.isNull()) p["components"] = components;
  p["stress_strain_eval_mode"] = mode;
  return p;
}

Json::Value names(std::initializer_list<const char*> list) {
  Json::Value a(Json::arrayValue);
  for (const char* n : list) a.append(n);
  return a;
}

/// A "rst_strain" archive of the plate's elements `elements`, every point
/// strained by `strain`, in the SI system's number.
std::map<std::string, std::string> strain_input(const SeededPlate& plate, const TempDir& dir,
                                                const std::string& tag,
                                                const std::vector<std::size_t>& elements,
                                                const Vec6& strain) {
  std::vector<std::uint32_t> labels;
  std::vector<ElementRecords> records;
  for (const auto k : elements) {
    labels.push_back(plate.labels[k]);
    records.push_back(plate.uniform(k, strain));
  }
  return {{"rst_strain", write_input(dir / (tag + ".h5"), "strain", labels, records, 0)}};
}

// A 0 degree ply strained along the fibres alone: s1 = E1 e1 / (1 - nu12 nu21).
TEST(StressTask, FibreStrainOfAZeroDegreePly) {
  SeededPlate plate(2, 1, {0.0});
  TempDir dir;
  const double e1 = 1e-3;
  const auto data = kest::fixtures::t300_5208_data();
  const double s1 = data.e1 * e1 / (1.0 - data.nu12 * data.nu12 * data.e2 / data.e1);
  const auto in = strain_input(plate, dir, "e1", {0, 1}, v6(e1));
  for (const Json::Value& components : {Json::Value(), names({"s1", "s12", "s12"})}) {
    SCOPED_TRACE(components.toStyledString());
    for (const char* method : {"kest_stress", "kest_strain"}) {
      const auto result = run_request(make_request("s1", method, params(components),
                                                   {{{plate.labels[0], plate.labels[1]}, "", in}}));
      ASSERT_TRUE(result.ok) << result.message;
      const auto o = outputs(result);
      EXPECT_EQ(o.scope, (std::vector<std::uint32_t>{plate.labels[0], plate.labels[1]}));
      EXPECT_EQ(o.layers, (std::vector<std::uint32_t>{1, 1}));
      EXPECT_EQ(o.pointers, (std::vector<std::uint32_t>{0, std::uint32_t(plate.points(0))}));
      ASSERT_EQ(o.stress.size(), plate.points(0) + plate.points(1));
      for (const Vec6& s : o.stress) {
        EXPECT_NEAR(s[0], s1, 1e-6 * s1);
        EXPECT_NEAR(s[3], 0.0, 1e-9);
      }
      // The strains came under SI's number; the stresses are the model's (MPa).
      EXPECT_EQ(o.unit_system, 6u);
    }
  }
}

/// The plate rolled about the y axis to `radius` (x becomes the arc length).
void roll(SeededPlate& plate, double radius) {
  for (const auto node : plate.nodes) {
    auto* entity = (*plate.graph)[node].get_raw<tamrel::csm::Node>();
    const auto x = entity->coordinates();
    const double phi = x[0] / radius;
    entity->coordinates(
        orvo::linalg::Vector3(radius * std::sin(phi), x[1], radius * (1.0 - std::cos(phi))));
  }
}

/// Largest |s3| over the rows of layer `layer` of every element.
double largest_s3(const StressOutputs& o, std::size_t layer) {
  double largest = 0.0;
  for (std::size_t e = 0; e < o.scope.size(); ++e) {
    const std::size_t end = e + 1 < o.pointers.size() ? o.pointers[e + 1] : o.stress.size();
    const std::size_t per_layer = (end - o.pointers[e]) / o.layers[e];
    for (std::size_t k = 0; k < per_layer; ++k)
      largest = std::max(largest, std::abs(o.stress[o.pointers[e] + layer * per_layer + k][2]));
  }
  return largest;
}

// Which components a request names chooses the stages that run, never the
// values: every subset of the six gives, for the components it names, the
// values of the full request row by row (out-of-plane alone used to give
// zeros, for s3 of the shells and for every out-of-plane component of the
// layered solids). On a plate of radius 10 strained along the fibres the
// full request's largest |s3| is 3.64 MPa; in a [0/90] plate a scope named
// after the 90 degree ply gives that ply 3.699 MPa in its own layer,
// exactly as the unnamed request does, and leaves the 0 degree ply's s3 at 0.
TEST(StressTask, EveryComponentSubsetGivesTheFullRequestsValues) {
  const struct {
    const char* what;
    std::vector<double> angles;
    int named;  // the scope is named after this ply; -1: unnamed
    bool solids;  // a flat plate with layered solids over its shells
    Vec6 strain;
    double largest_s3;  // in the (named) ply's layer; 0: not published
    double tolerance;
  } rows[] = {
      {"one ply, fibre strain", {0.0}, -1, false, v6(1e-3), 3.64, 0.005},
      {"[0/90], every component strained", {0.0, 90.0}, -1, false,
       v6(1e-3, 2e-4, 0, 3e-4, 1e-4, -2e-4), 0.0, 0.0},
      {"[0/90] named after the 90 degree ply", {0.0, 90.0}, 1, false, v6(1e-3), 3.699, 0.0005},
      {"[0/90] shells and layered solids", {0.0, 90.0}, -1, true,
       v6(1e-3, 2e-4, 1e-4, 3e-4, 1e-4, -2e-4), 0.0, 0.0},
  };
  const char* all[] = {"s1", "s2", "s3", "s12", "s13", "s23"};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    SeededPlate plate(row.solids ? 2 : 12, row.solids ? 1 : 2, row.angles, "MPA",
                      [&](kest::fixtures::PlateOptions& options) {
                        if (row.solids) options.solid = kest::fixtures::SolidLayout{};
                      });
    if (!row.solids) roll(plate, 10.0);
    TempDir dir;
    // Every layered element of the model, each strained at every point of
    // every ply.
    const auto& g = *plate.graph;
    std::vector<std::uint32_t> labels;
    std::vector<ElementRecords> records;
    std::size_t total_rows = 0;
    for (std::uint64_t v = 0; v < num_vertices(g); ++v) {
      if (!tamrel::csm::LayeredElement::is(g[v].type())) continue;
      const auto* element = g[v].get_raw<tamrel::csm::Element>();
      const std::size_t plies = tamrel::csm::layered_element::analysis_plies(g, v).size();
      labels.push_back(element->label());
      records.emplace_back(plies, std::vector<Vec6>(element->num_gauss_points(), row.strain));
      total_rows += plies * element->num_gauss_points();
    }
    ASSERT_EQ(labels.size(), row.solids ? 6u : 24u);
    const std::map<std::string, std::string> in = {
        {"rst_strain", write_input(dir / "strain.h5", "strain", labels, records, 0)}};
    const std::string name =
        row.named < 0 ? ""
                      : (*plate.graph)[plate.analysis_plies[static_cast<std::size_t>(row.named)]]
                            .get<tamrel::csm::AnalysisPly>()
                            ->id();
    auto request = [&](const Json::Value& components, const std::string& scope_name) {
      const auto result = run_request(
          make_request("c", "kest_stress", params(components), {{labels, scope_name, in}}));
      EXPECT_TRUE(result.ok) << result.message;
      return result.ok ? outputs(result) : StressOutputs{};
    };
    const StressOutputs full = request(Json::Value(), name);
    ASSERT_EQ(full.stress.size(), total_rows);
    const std::size_t layer = row.named < 0 ? 0 : static_cast<std::size_t>(row.named);
    if (row.largest_s3 > 0.0)
      EXPECT_NEAR(largest_s3(full, layer), row.largest_s3, row.tolerance);
    else
      EXPECT_GT(largest_s3(full, layer), 0.1);
    if (row.named >= 0) {
      // The named ply's s3 where the unnamed request puts it; the other
      // ply's s3 is not asked for and stays 0.
      const StressOutputs unnamed = request(Json::Value(), "");
      ASSERT_EQ(unnamed.stress.size(), full.stress.size());
      EXPECT_EQ(largest_s3(full, 1 - layer), 0.0);
      for (std::size_t e = 0; e < full.scope.size(); ++e) {
        const std::size_t per_layer = records[e][0].size();
        for (std::size_t k = 0; k < per_layer; ++k) {
          const std::size_t r = full.pointers[e] + layer * per_layer + k;
          ASSERT_EQ(full.stress[r][2], unnamed.stress[r][2]) << "element " << e << " row " << k;
        }
      }
    }

    for (unsigned mask = 1; mask < 64; ++mask) {
      Json::Value components(Json::arrayValue);
      std::string text;
      for (unsigned c = 0; c < 6; ++c)
        if (mask & (1u << c)) {
          components.append(all[c]);
          text += std::string(" ") + all[c];
        }
      SCOPED_TRACE("components" + text);
      const StressOutputs o = request(components, name);
      ASSERT_EQ(o.scope, full.scope);
      ASSERT_EQ(o.pointers, full.pointers);
      ASSERT_EQ(o.layers, full.layers);
      ASSERT_EQ(o.stress.size(), full.stress.size());
      for (std::size_t r = 0; r < o.stress.size(); ++r)
        for (unsigned c = 0; c < 6; ++c)
          if (mask & (1u << c)) {
            ASSERT_EQ(o.stress[r][c], full.stress[r][c]) << "row " << r;
          }
    }
  }
}

TEST(StressTask, EmptyComponentsGiveEntriesWithoutLayers) {
  SeededPlate plate(3, 1, {0.0});
  TempDir dir;
  const auto first = strain_input(plate, dir, "a", {0, 1, 2}, v6(1e-3));
  const auto second = strain_input(plate, dir, "b", {2, 0}, v6(1e-3));
  const std::vector<RequestScope> scopes = {
      {{plate.labels[0], plate.labels[1], plate.labels[2]}, "", first},
      {{plate.labels[2], plate.labels[0]}, "", second}};

  const auto none =
      run_request(make_request("s2", "kest_stress", params(Json::arrayValue), scopes));
  ASSERT_TRUE(none.ok) << none.message;
  const auto o = outputs(none);
  EXPECT_EQ(o.scope.size(), 5u);
  EXPECT_EQ(o.pointers, std::vector<std::uint32_t>(5, 0));
  EXPECT_EQ(o.layers, std::vector<std::uint32_t>(5, 0));
  EXPECT_TRUE(o.stress.empty());

  // Scopes of 3 and 2 elements: the second scope starts after the first's rows.
  const auto all = run_request(make_request("s3", "kest_stress", params(), scopes));
  ASSERT_TRUE(all.ok) << all.message;
  const auto a = outputs(all);
  const std::uint32_t p = static_cast<std::uint32_t>(plate.points(0));
  EXPECT_EQ(a.scope, (std::vector<std::uint32_t>{plate.labels[0], plate.labels[1], plate.labels[2],
                                                 plate.labels[2], plate.labels[0]}));
  EXPECT_EQ(a.pointers, (std::vector<std::uint32_t>{0, p, 2 * p, 3 * p, 4 * p}));
  EXPECT_EQ(a.stress.size(), 5u * p);
}

TEST(StressTask, ConstructorRefusals) {
  struct Row {
    Json::Value params;
    std::string message;
  };
  Json::Value no_mode(Json::objectValue);
  const Row rows[] = {
      {params(names({"s1", "s4"})),
       "Failed to evaluate stress values, component=s4 currently not supported."},
      {no_mode,
       "Failed to evaluate composite failure values, missing property: "
       "'stress_strain_eval_mode'"},
      {params(Json::Value(), "RST_FILE"), "Invalid stress_strain_eval_mode: 'RST_FILE'"},
      {params(Json::Value(), "kest_live"), "stress_strain_eval_mode not supported: kest_live"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    const auto result = run_request(make_request("s4", "kest_stress", row.params, {}));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.stage, "create");
    EXPECT_EQ(result.message, row.message);
  }
}

TEST(StressTask, WithoutScopesWritesEmptyDatasetsAndTheUnknownSystem) {
  const auto result = run_request(make_request("s5", "kest_stress", params(), {}));
  ASSERT_TRUE(result.ok) << result.message;
  const auto o = outputs(result);
  EXPECT_TRUE(o.scope.empty() && o.stress.empty() && o.pointers.empty() && o.layers.empty());
  EXPECT_EQ(o.unit_system, 0u);
}

TEST(StressTask, AnArchiveOfOtherLabelsIsRefusedByName) {
  SeededPlate plate(2, 1, {0.0});
  TempDir dir;
  const auto in = strain_input(plate, dir, "x", {0}, v6(1e-3));
  const auto result =
      run_request(make_request("s6", "kest_stress", params(), {{{plate.labels[1]}, "", in}}));
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.message.find("rst_strain"), std::string::npos) << result.message;
}

}  // namespace
}  // namespace kest::worker_tasks_test
