#pragma once
/// The sensor update and its measures that `kest_vexa` instantiates once for
/// the model graph (with OpenMP, so their loops run in parallel); include
/// this beside their headers in code that links it.

#include <cstdint>
#include <vector>

#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/sensor.hpp"
#include "vexa/cpp/kest/vexa/laminate_instances.hpp"
#include "vexa/cpp/kest/vexa/mesh_instances.hpp"
#include "vexa/cpp/kest/vexa/oss_update_instances.hpp"
#include "vexa/cpp/kest/vexa/solid_model_instances.hpp"

// Expanded twice: as `extern template` here and as the instantiations in
// sensor_instances.cpp.
#define KEST_SENSOR_INSTANCES(PREFIX)                                                                   \
  namespace tamrel::csm::sensor {                                                                       \
  PREFIX void update(ModelGraph&, std::uint64_t);                                                       \
  PREFIX MeasureMap measure(ModelGraph&, std::uint64_t);                                                \
  PREFIX MeasureMap measure_by_area(ModelGraph&, std::vector<std::uint64_t>);                           \
  PREFIX MeasureMap measure_by_materials(ModelGraph&, std::vector<std::uint64_t>);                      \
  PREFIX MeasureMap measure_by_plies(ModelGraph&, std::vector<std::uint64_t>);                          \
  PREFIX MeasureMap measure_by_solid_model(ModelGraph&, std::vector<std::uint64_t>);                    \
  PREFIX void measure_shell_element(const ModelGraph&, std::uint64_t, ElementRecord&, const VertexMap&, \
                                    const VertexMap&, const VertexMap&, const DensityMap&);             \
  PREFIX void measure_shell_element_plies(const ModelGraph&, std::uint64_t, ElementRecord&,             \
                                          const VertexSet&, const VertexMap&, const VertexMap&,         \
                                          const VertexMap&, const DensityMap&);                         \
  PREFIX void measure_solid_element(ModelGraph&, const std::uint64_t&, ElementRecord&);                 \
  }

KEST_SENSOR_INSTANCES(extern template)
