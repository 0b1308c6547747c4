#pragma once
// Requests for the evaluation tasks run in process: a T300/5208 plate seeded
// into the model cache, solver archives written by the test, and the
// request JSON that names them.

#include <gtest/gtest.h>
#include <json/value.h>

#include <boost/make_shared.hpp>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tamrel/csm/element.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/unit_system.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tests/fixtures/material_builders.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/worker_tasks/model_test_support.hpp"
#include "vexa/common/bulkdata/hdf5_oarchive.hpp"
#include "vexa/common/testing/local_runner.hpp"
#include "vexa/cpp/kest/vexa/bulkdata_io.hpp"
#include "vexa/cpp/kest/vexa/model_cache.hpp"
#include "vexa/cpp/kest/vexa/task_factory.hpp"

namespace kest::worker_tasks_test {

using Vec6 = kest::vexa::Vec6;
using ElementRecords = std::vector<std::vector<Vec6>>;  // per layer, per point

inline Vec6 v6(double a, double b = 0, double c = 0, double d = 0, double e = 0, double f = 0) {
  Vec6 v;
  v << a, b, c, d, e, f;
  return v;
}

inline const std::string model_uri = "file:///models/plate.kesth5";

/// An nx x ny plate of 4-node shells with one T300/5208 ply per angle, in
/// `unit_system`, seeded into the emptied model cache under `model_uri`.
struct SeededPlate {
  std::shared_ptr<tamrel::csm::ModelGraph> graph;
  std::vector<std::uint32_t> labels;  ///< element labels, cell by cell
  std::vector<std::uint64_t> elements;
  std::vector<std::uint64_t> analysis_plies;
  std::vector<std::uint64_t> nodes;
  ReaderScope caches{nullptr};

  /// `adjust` may change the plate's options further (a curved surface,
  /// layered solids) before the plate is built.
  SeededPlate(std::size_t nx, std::size_t ny, const std::vector<double>& angles = {0.0},
              const char* unit_system = "MPA",
              const std::function<void(kest::fixtures::PlateOptions&)>& adjust = {}) {
    kest::fixtures::PlateOptions options;
    options.nx = nx;
    options.ny = ny;
    options.derived_plies = true;
    options.plies.clear();
    for (const double a : angles) options.plies.push_back(kest::fixtures::PlyLayout{a, 0});
    if (adjust) adjust(options);
    auto plate = kest::fixtures::make_plate(options);
    const auto material = kest::fixtures::t300_5208();
    for (const auto ap : plate.analysis_plies)
      plate.graph[ap].get<tamrel::csm::AnalysisPly>()->material(material);
    orvo::graph::graph_property_traits<tamrel::csm::ModelGraph>::get(plate.graph).unit_system =
        boost::make_shared<tamrel::csm::UnitSystem>(tamrel::csm::make_unit_system(unit_system));
    kest::fixtures::number_objects(plate.graph);
    elements = plate.elements;
    nodes = plate.nodes;
    analysis_plies = plate.analysis_plies;
    for (const auto e : plate.elements)
      labels.push_back(plate.graph[e].get_raw<tamrel::csm::Element>()->label());
    graph = std::make_shared<tamrel::csm::ModelGraph>(std::move(plate.graph));
    kest::vexa::testing::seed_model_cache(kest::vexa::Uri(model_uri), graph);
  }

  std::size_t points(std::size_t k) const {
    return (*graph)[elements.at(k)].get_raw<tamrel::csm::Element>()->num_gauss_points();
  }
  /// `layers` layers of every point holding `value`, for element `k`.
  ElementRecords uniform(std::size_t k, const Vec6& value, std::size_t layers = 1) const {
    return ElementRecords(layers, std::vector<Vec6>(points(k), value));
  }
};

/// Writes an archive file of `dataset` (records per element, layer after
/// layer) under the labels `labels` and returns its file URI.
inline std::string write_input(const fs::path& file, const std::string& dataset,
                               const std::vector<std::uint32_t>& labels,
                               const std::vector<ElementRecords>& elements,
                               std::uint32_t unit_system, bool drop_last_pointer = false) {
  std::vector<std::uint32_t> pointers, layers;
  std::vector<Vec6> records;
  for (const auto& element : elements) {
    pointers.push_back(static_cast<std::uint32_t>(records.size()));
    layers.push_back(static_cast<std::uint32_t>(element.size()));
    for (const auto& layer : element) records.insert(records.end(), layer.begin(), layer.end());
  }
  if (drop_last_pointer) pointers.pop_back();
  ::vexa::common::bulkdata::Hdf5OArchive oa;
  kest::vexa::write_unsigned_dataset(oa, "element_scope", labels);
  kest::vexa::write_unsigned_dataset(oa, "element_data_pointer", pointers);
  kest::vexa::write_unsigned_dataset(oa, "element_num_layers", layers);
  if (dataset == "temperature") {
    std::vector<double> values;
    for (const auto& r : records) values.push_back(r[0]);
    const hsize_t dims[2] = {values.size(), 1};
    kest::vexa::write_double_dataset(oa, dataset, 2, dims, values.data());
  } else {
    kest::vexa::write_double_dataset(oa, dataset, records);
  }
  const hsize_t one = 1;
  kest::vexa::write_unsigned_dataset(oa, "unit_system", 1, &one, &unit_system);
  const std::vector<char> image = oa.finish();
  std::ofstream(file.string(), std::ios::binary).write(image.data(), image.size());
  return "file://" + file.string();
}

/// One scope of a request: its labels, optional name and input URIs.
struct RequestScope {
  std::vector<std::uint32_t> elements;
  std::string name;
  std::map<std::string, std::string> inputs;
};

inline Json::Value make_request(const std::string& id, const std::string& method,
                                const Json::Value& params,
                                const std::vector<RequestScope>& scopes) {
  Json::Value r(Json::objectValue);
  r["id"] = id;
  r["method"] = method;
  r["params"] = params;
  r["scopes"] = Json::Value(Json::arrayValue);
  std::set<std::string> names;
  for (const auto& s : scopes)
    for (const auto& [name, uri] : s.inputs) names.insert(name);
  for (std::size_t k = 0; k < scopes.size(); ++k) {
    Json::Value scope(Json::objectValue);
    scope["elements"] = Json::Value(Json::arrayValue);
    for (const auto label : scopes[k].elements) scope["elements"].append(label);
    if (!scopes[k].name.empty()) scope["name"] = scopes[k].name;
    scope["data_sources"]["kesth5_file"].append(model_uri);
    r["scopes"].append(scope);
    for (const auto& name : names) {
      const auto it = scopes[k].inputs.find(name);
      r["inputs"][name].append(it == scopes[k].inputs.end() ? Json::Value()
                                                            : Json::Value(it->second));
    }
  }
  return r;
}

/// Runs `request` in process through `factory` (the task factory unless
/// given) and returns its result, an empty failure on a timeout.
inline ::vexa::common::testing::LocalResult run_request(
    const Json::Value& request,
    ::vexa::common::worker::TaskFactory factory = kest::vexa::TaskFactory{}) {
  ::vexa::common::testing::LocalRunner runner(std::move(factory));
  auto result = runner.run(request);
  EXPECT_TRUE(result.has_value());
  return result.value_or(::vexa::common::testing::LocalResult{});
}

}  // namespace kest::worker_tasks_test
