#pragma once
/// Scopes for the evaluator tests: plates and solid stacks from the shared
/// fixtures, with nested inputs shaped as the tasks hand them over.

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tamrel/csm/element.hpp"
#include "tamrel/csm/ply.hpp"
#include "tests/fixtures/material_builders.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/evaluator_instances.hpp"
#include "vexa/cpp/kest/vexa/failure_evaluator.hpp"
#include "vexa/cpp/kest/vexa/failure_evaluator_instances.hpp"
#include "vexa/cpp/kest/vexa/parallel_loop.hpp"

namespace kest::evaluator_tests {

using tamrel::csm::ModelGraph;
using Vector6 = orvo::linalg::Vector6;
using Vector3 = orvo::linalg::Vector3;
using Nested = std::vector<std::vector<std::vector<Vector6>>>;
using Temperatures = std::vector<std::vector<std::vector<double>>>;
using Evaluator = kest::vexa::FailureEvaluator<ModelGraph>;
using kest::test_support::thrown_text;
constexpr std::uint64_t marker = kest::vexa::not_found_vertex;

/// The evaluators keep the graph by shared pointer; the fixtures own theirs.
inline boost::shared_ptr<ModelGraph> share(ModelGraph& graph) {
  return boost::shared_ptr<ModelGraph>(&graph, [](ModelGraph*) {});
}

/// Six components in the archives' order s1, s2, s3, s12, s13, s23.
inline Vector6 v6(double a, double b = 0, double c = 0, double d = 0, double e = 0, double f = 0) {
  Vector6 v;
  v << a, b, c, d, e, f;
  return v;
}

/// nx x ny 4-node shells, one analysis ply per angle, all of `material`.
inline fixtures::Plate plate_of(const boost::shared_ptr<tamrel::csm::OrthotropicMaterial>& material,
                                const std::vector<double>& angles = {0.0}, std::size_t nx = 1,
                                std::size_t ny = 1) {
  fixtures::PlateOptions options;
  options.nx = nx;
  options.ny = ny;
  options.derived_plies = true;
  options.plies.clear();
  for (const double a : angles) options.plies.push_back(fixtures::PlyLayout{a, 0});
  fixtures::Plate plate = fixtures::make_plate(options);
  for (const auto ap : plate.analysis_plies)
    plate.graph[ap].get<tamrel::csm::AnalysisPly>()->material(material);
  return plate;
}

/// The solid stack with T300/5208 (which has strengths) as its material,
/// for the plies and the solver elements alike.
inline fixtures::SolidStack strong_solid_stack(bool solid_model = false) {
  fixtures::SolidStackOptions options;
  options.solid_model = solid_model;
  fixtures::SolidStack stack = fixtures::make_solid_stack(options);
  const auto material = fixtures::t300_5208();
  stack.graph[stack.material].reset<tamrel::csm::OrthotropicMaterial>(material, true);
  for (const auto ap : stack.plies)
    stack.graph[ap].get<tamrel::csm::AnalysisPly>()->material(material);
  return stack;
}

inline std::string ply_id(const ModelGraph& g, std::uint64_t ap) {
  return g[ap].get<tamrel::csm::AnalysisPly>()->id();
}

inline std::size_t points_of(const ModelGraph& g, std::uint64_t v) {
  return g[v].get_raw<tamrel::csm::Element>()->num_gauss_points();
}

/// The inputs and outputs of one failure evaluation.
struct Scope {
  std::vector<std::uint64_t> vds;
  Nested strains, stresses;
  Temperatures temperatures;
  std::vector<double> values;
  std::vector<std::uint32_t> modes, layers;

  /// Appends `v` with one layer per entry of `layers`, every point of
  /// layer k holding `layers[k]` as strain and stress.
  void add(const ModelGraph& g, std::uint64_t v, const std::vector<Vector6>& layer_values) {
    vds.push_back(v);
    const std::size_t n =
        v != marker && g[v].is<tamrel::csm::Element>() ? points_of(g, v) : 0;
    std::vector<std::vector<Vector6>> table;
    for (const Vector6& x : layer_values) table.emplace_back(n, x);
    strains.push_back(table);
    stresses.push_back(table);
    temperatures.emplace_back();
  }
  void eval(const Evaluator& ev, std::function<bool()> cancelled = [] { return false; }) {
    ev.eval(vds, strains, stresses, temperatures, values, modes, layers, std::move(cancelled));
  }
  void eval(const Evaluator& ev, std::vector<std::string> plies,
            std::function<bool()> cancelled = [] { return false; }) {
    ev.eval(vds, strains, stresses, temperatures, std::move(plies), values, modes, layers,
            std::move(cancelled));
  }
};

inline std::string criteria(const std::string& body) { return R"({"criteria": {)" + body + "}}"; }

}  // namespace kest::evaluator_tests
