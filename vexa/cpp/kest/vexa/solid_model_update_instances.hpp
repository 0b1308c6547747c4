#pragma once
/// The solids stage of the solid-model update and its validations that
/// `kest_vexa` instantiates once for the model graph; include this beside
/// their header in code that links it.

#include <cstdint>

#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/solid_model/update_solids.hpp"
#include "vexa/cpp/kest/vexa/solid_model_instances.hpp"

#define KEST_SOLID_MODEL_UPDATE_INSTANCES(PREFIX)                                            \
  namespace tamrel::csm::solid_model {                                                      \
  PREFIX void validate_component_sets(ModelGraph&, const std::uint64_t&, bool);             \
  PREFIX void validate_interface_elements(ModelGraph&, const std::uint64_t&);               \
  namespace detail {                                                                         \
  PREFIX void update_solids(ModelGraph&, std::uint64_t);                                     \
  }                                                                                          \
  }

KEST_SOLID_MODEL_UPDATE_INSTANCES(extern template)
