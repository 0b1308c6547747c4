#pragma once
/// The solid plate of the solid-model cache target: decomposed, with an
/// interface and a dropped ply, a node set, an element set and a group;
/// its cache records, and the plate with its generated mesh cleared again.

#include <cstdint>

#include "tests/fixtures/model_builders.hpp"
#include "tests/fixtures/solid_model_cache_writer.hpp"

namespace kest_fuzz {

struct SolidPlate {
  kest::fixtures::Plate plate;
  std::uint64_t sm;
  kest::fixtures::SolidModelCache cache;
};

SolidPlate make_solid_plate();

}  // namespace kest_fuzz
