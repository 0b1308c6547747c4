#pragma once
/// The solid-model update, its solids stage and the stage's validations
/// that `kest_vexa` instantiates once for the model graph; include this
/// beside their headers in code that links it. The model update reaches
/// `update` through its declaration alone.

#include <cstdint>

#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/solid_model/solid_model_update.hpp"
#include "tamrel/src/csm/solid_model/update_solids.hpp"
#include "vexa/cpp/kest/vexa/solid_model_cache_instances.hpp"
#include "vexa/cpp/kest/vexa/solid_model_instances.hpp"

#define KEST_SOLID_MODEL_UPDATE_INSTANCES(PREFIX)                                            \
  namespace tamrel::csm::solid_model {                                                      \
  PREFIX void update(ModelGraph&, std::uint64_t);                                            \
  PREFIX void validate_component_sets(ModelGraph&, const std::uint64_t&, bool);             \
  PREFIX void validate_interface_elements(ModelGraph&, const std::uint64_t&);               \
  namespace detail {                                                                         \
  PREFIX void update_solids(ModelGraph&, std::uint64_t);                                     \
  }                                                                                          \
  }

KEST_SOLID_MODEL_UPDATE_INSTANCES(extern template)
