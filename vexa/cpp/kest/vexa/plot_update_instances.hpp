#pragma once
/// The plot update over the model graph, instantiated once in `kest_vexa`;
/// include this beside plot_data.hpp in code that links it.

#include <cstdint>

#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/plot_data_interface.hpp"

// Expanded twice: as `extern template` here and as the instantiations in
// plot_update_instances.cpp.
#define KEST_PLOT_UPDATE_INSTANCES(PREFIX)                                                           \
  namespace tamrel::csm::plot_data_interface {                                                       \
  PREFIX void update(tamrel::csm::ModelGraph&, std::uint64_t);                                       \
  }

KEST_PLOT_UPDATE_INSTANCES(extern template)
