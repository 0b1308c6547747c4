#pragma once
/// The solid-model cache loader that `kest_vexa` instantiates once for the
/// model graph; include this beside its header in code that links it.

#include <cstdint>

#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/io/h5/load_update_results.hpp"

#define KEST_SOLID_MODEL_CACHE_INSTANCES(PREFIX)                                                  \
  namespace tamrel::io::h5 {                                                                    \
  PREFIX bool load_solid_model_update_results_t(tamrel::csm::ModelGraph&, const std::uint64_t); \
  PREFIX bool load_solid_model_update_results_opened(tamrel::csm::ModelGraph&, const std::uint64_t, \
                                                     const H5::H5File&);                        \
  }

KEST_SOLID_MODEL_CACHE_INSTANCES(extern template)
