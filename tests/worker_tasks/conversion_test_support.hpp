#pragma once
/// A model holding elements of the kinds the solver data conversions treat,
/// and records that encode where they came from, so that a mapping error
/// shows in the value: component c of point p of layer l holds
/// 1000 l + 10 p + c.

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "tamrel/src/csm/element_material.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "vexa/cpp/kest/vexa/conversion_instances.hpp"
#include "vexa/cpp/kest/vexa/mesh_instances.hpp"

namespace kest::conversion_tests {

using tamrel::csm::ModelGraph;
using E = tamrel::csm::entity_base;
using orvo::linalg::Vector6;
using Layer = std::vector<Vector6>;
using Nested = std::vector<std::vector<Layer>>;
using Conversion = kest::vexa::StressStrainConversion<ModelGraph, Vector6>;
using Temperatures = kest::vexa::TemperatureConversion<ModelGraph>;

/// A 1 x 1 plate of two 3-node shells with one derived ply (elements 1 and
/// 2), to which the tests add elements of other kinds.
struct ConversionModel {
  boost::shared_ptr<ModelGraph> graph;
  std::uint64_t material, analysis_ply;
  std::vector<std::uint64_t> shells;
  std::uint32_t next_label = 100;

  ConversionModel() {
    kest::fixtures::PlateOptions options;
    options.nx = options.ny = 1;
    options.shell_type = E::LAYERED_SHELL3N;
    options.derived_plies = true;
    auto plate = kest::fixtures::make_plate(options);
    graph = boost::make_shared<ModelGraph>(std::move(plate.graph));
    material = plate.material;
    analysis_ply = plate.analysis_plies.at(0);
    shells = plate.elements;
  }

  /// A layered element of `type` with the plate's analysis ply.
  std::uint64_t layered(E::id_type type) {
    const auto vd = bare(type);
    boost::add_edge(vd, analysis_ply, *graph);
    return vd;
  }
  /// A homogeneous solver element of `type` linked to the plate's material.
  std::uint64_t solver(E::id_type type) {
    const auto vd = bare(type);
    tamrel::csm::element::set_material(*graph, vd, material);
    return vd;
  }
  /// An element of `type` without plies or material.
  std::uint64_t bare(E::id_type type) {
    return kest::fixtures::add_element(*graph, type, next_label++, {});
  }
};

/// The record of point `p` of layer `l`.
inline Vector6 record(int l, int p) {
  Vector6 r;
  for (int c = 0; c < 6; ++c) r[c] = 1000.0 * l + 10.0 * p + c;
  return r;
}

/// Layer `l` of `f` records in order.
inline Layer layer_of(int l, int f) {
  Layer out;
  for (int p = 0; p < f; ++p) out.push_back(record(l, p));
  return out;
}

/// The records of layer `l` at the old positions `points`.
inline Layer picked(int l, std::initializer_list<int> points) {
  Layer out;
  for (const int p : points) out.push_back(record(l, p));
  return out;
}

}  // namespace kest::conversion_tests
