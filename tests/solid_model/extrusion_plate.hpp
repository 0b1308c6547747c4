#pragma once
/// Plates and look-ups shared by the extrusion tests: a plate with a solid
/// model over flat plies of one fabric, and the nodes of generated elements.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tamrel/src/csm/element_nodes.hpp"
#include "tamrel/src/csm/solid_model/solid_model_entities.hpp"
#include "tests/fixtures/model_builders.hpp"

namespace kest::extrusion_test {

using kest::fixtures::Plate;
using kest::fixtures::PlateOptions;
using kest::fixtures::PlyLayout;
using kest::fixtures::Vector3;

/// An nx x ny plate of `plies` plies of one fabric of `thickness`, derived
/// plies present, in a solid model.
inline PlateOptions plate_options(std::size_t nx, std::size_t ny, std::size_t plies, double thickness = 0.2) {
  PlateOptions options;
  options.nx = nx;
  options.ny = ny;
  options.plies.assign(plies, PlyLayout{});
  options.fabric_thickness = thickness;
  options.derived_plies = true;
  options.solid_model = true;
  return options;
}

inline tamrel::csm::solid_model::SolidModel& model(Plate& plate) {
  return *plate.graph[plate.solid_model].get_raw<tamrel::csm::solid_model::SolidModel>();
}

inline Vector3 at(const tamrel::csm::ModelGraph& g, std::uint64_t node) {
  return g[node].get_raw<tamrel::csm::Node>()->coordinates();
}

inline std::vector<std::uint64_t> nodes_of(const tamrel::csm::ModelGraph& g, std::uint64_t el) {
  std::vector<std::uint64_t> out;
  tamrel::csm::element::all_nodes(g, el, out);
  return out;
}

}  // namespace kest::extrusion_test
