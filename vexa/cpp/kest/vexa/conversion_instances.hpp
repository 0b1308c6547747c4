/*
 * Declares the stress, strain and temperature conversions, and the grouping of flat records into
 * layers, as instantiated elsewhere, so that including units skip generating them. Names are
 * written out in full instead of inside reopened namespaces. The inner macro lists two conversions
 * for one table type; the outer one applies it to the nested table and to `LayeredRecords`, giving
 * 2 x 2 = 4 entries.
 */
#pragma once
/// The solver data conversions that `kest_vexa` instantiates once for the
/// model graph; include this beside the conversion headers in code that
/// links it.

#include <cstdint>

#include "orvo/linalg/vector.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "vexa/cpp/kest/vexa/stress_strain_conversion.hpp"
#include "vexa/cpp/kest/vexa/temperature_conversion.hpp"

/// The conversions of one kind of table (nested or flat).
#define KEST_CONVERSION_TABLE_INSTANCES(PREFIX, TABLE)                                        \
  PREFIX void kest::vexa::StressStrainConversion<tamrel::csm::ModelGraph, orvo::linalg::Vector6>:: \
      convert_from_rst_to_kest_format(const std::vector<std::uint64_t>&, TABLE&) const;       \
  PREFIX void kest::vexa::StressStrainConversion<tamrel::csm::ModelGraph, orvo::linalg::Vector6>:: \
      convert_to_model_unit_system(const boost::shared_ptr<tamrel::csm::UnitSystem>&, TABLE&) const;

// Instantiating the `StressStrainConversion` class does not instantiate its member templates,
// hence the separate entries per table type. A table type handed to the inner macro must have no
// comma outside parentheses, or the preprocessor would split it into two arguments.
// `group_flat_records` is covered for `Vector6` into both table kinds, but for `double` into the
// nested one alone.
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
      std::vector<std::vector<std::vector<double>>>&);                                          \
  PREFIX void kest::vexa::detail::group_flat_records(                                         \
      const std::vector<std::uint32_t>&, const std::vector<std::uint32_t>&,                   \
      const kest::vexa::detail::FlatRecords<orvo::linalg::Vector6>&,                          \
      kest::vexa::LayeredRecords<orvo::linalg::Vector6>&);                                    \
  KEST_CONVERSION_TABLE_INSTANCES(PREFIX,                                                     \
                                  std::vector<std::vector<std::vector<orvo::linalg::Vector6>>>) \
  KEST_CONVERSION_TABLE_INSTANCES(PREFIX, kest::vexa::LayeredRecords<orvo::linalg::Vector6>)

// Belongs at global scope, which encloses the namespaces of the qualified names. `extern template`
// is two tokens but one macro argument, as only a comma would split it.
KEST_CONVERSION_INSTANCES(extern template)
