#pragma once
/// The solver data conversions that `kest_vexa` instantiates once for the
/// model graph; include this beside the conversion headers in code that
/// links it.

#include <cstdint>

#include "orvo/linalg/vector.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "vexa/cpp/kest/vexa/stress_strain_conversion.hpp"
#include "vexa/cpp/kest/vexa/temperature_conversion.hpp"

#define KEST_CONVERSION_INSTANCES(PREFIX)                                                     \
  PREFIX class kest::vexa::StressStrainConversion<tamrel::csm::ModelGraph,                    \
                                                  orvo::linalg::Vector6>;                     \
  PREFIX class kest::vexa::TemperatureConversion<tamrel::csm::ModelGraph>;                    \
  PREFIX bool kest::vexa::is_postprocessable(const tamrel::csm::ModelGraph&, std::uint64_t);  \
  PREFIX void kest::vexa::detail::group_flat_records(                                         \
      const std::vector<std::uint32_t>&, const std::vector<std::uint32_t>&,                   \
      const kest::vexa::detail::FlatRecords<orvo::linalg::Vector6>&,                          \
      std::vector<std::vector<std::vector<orvo::linalg::Vector6>>>&);                         \
  PREFIX void kest::vexa::detail::group_flat_records(                                         \
      const std::vector<std::uint32_t>&, const std::vector<std::uint32_t>&,                   \
      const kest::vexa::detail::FlatRecords<double>&,                                         \
      std::vector<std::vector<std::vector<double>>>&);

KEST_CONVERSION_INSTANCES(extern template)
