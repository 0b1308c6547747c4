/*
 * Shares one compiled copy of the draping setup, the draping calculation and the per-ply fibre
 * data maps among the units that include it. The signatures show which calls may change the model:
 * `setup_draping`, `initialize_draping`, `calculate_draping` and the `add_` functions take
 * `ModelGraph&`, whereas the lookups and the map builders take `const ModelGraph&`.
 * `setup_draping` and `initialize_draping` exist for modelling plies and for oriented selection
 * sets as separate templates with equal parameter lists, so the surrounding namespace alone tells
 * their entries apart. Moving an entry to another namespace block therefore selects a different
 * template or none.
 */
#pragma once
/// Draping operations and fibre data maps that `kest_vexa` instantiates once
/// for the model graph; include this beside their headers in code that
/// links it.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tamrel/src/csm/draping.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/ply_fiber_data.hpp"

// Expanded twice: as `extern template` here and as the instantiations in
// draping_instances.cpp.
#define KEST_DRAPING_INSTANCES(PREFIX)                                                                         \
  namespace tamrel::csm {                                                                                      \
  namespace production_ply {                                                                                   \
  PREFIX EdgeDesc add_draping(ModelGraph&, std::uint64_t, std::uint64_t);                                      \
  }                                                                                                            \
  namespace draping {                                                                                          \
  PREFIX EdgeDesc add_draping_material(ModelGraph&, std::uint64_t, std::uint64_t);                             \
  PREFIX void assign_name(ModelGraph&, std::uint64_t, const std::string&);                                     \
  PREFIX std::string create_draping_input_data(const ModelGraph&, std::uint64_t, std::string,                  \
                                               const std::string);                                             \
  PREFIX bool calculate_draping(ModelGraph&, std::uint64_t);                                                   \
  }                                                                                                            \
  namespace modeling_ply {                                                                                     \
  PREFIX std::pair<std::size_t, double> seed_element(const ModelGraph&, std::uint64_t);                        \
  PREFIX orvo::linalg::Vector3 draping_direction_at_seed(const ModelGraph&, std::uint64_t, std::uint64_t,      \
                                                         double);                                              \
  PREFIX void setup_draping(ModelGraph&, std::uint64_t, std::uint64_t);                                        \
  PREFIX void initialize_draping(ModelGraph&, std::uint64_t, std::uint64_t);                                   \
  PREFIX std::uint64_t oriented_selection_set_of_element(const ModelGraph&, std::uint64_t, std::uint64_t);     \
  PREFIX DrapedData draped_element_fiber_data(const ModelGraph&, std::uint64_t, std::uint64_t, const EdgeDesc&, \
                                              double);                                                         \
  PREFIX DrapedData draped_element_fiber_data(const ModelGraph&, std::uint64_t, std::uint64_t, std::uint64_t,  \
                                              double);                                                         \
  PREFIX double seed_draping_angle(const ModelGraph&, std::uint64_t, std::uint64_t, double);                   \
  }                                                                                                            \
  namespace oriented_selection_set {                                                                           \
  PREFIX void setup_draping(ModelGraph&, std::uint64_t, std::uint64_t);                                        \
  PREFIX void initialize_draping(ModelGraph&, std::uint64_t, std::uint64_t);                                   \
  PREFIX double draping_direction_angle(const ModelGraph&, std::uint64_t, double);                             \
  }                                                                                                            \
  namespace ply {                                                                                              \
  PREFIX std::vector<orvo::linalg::Vector3> draped_fiber_directions(const ModelGraph&, std::uint64_t,          \
                                                                    std::uint64_t, std::uint64_t, double);     \
  PREFIX ElementFiberDataMap draped_element_fiber_data_map(const ModelGraph&, std::uint64_t);                  \
  PREFIX ElementFiberDataMap get_tabular_fiber_correction_map(const ModelGraph&, std::uint64_t);               \
  PREFIX ElementFiberDataMap tabular_element_fiber_data_map(const ModelGraph&, std::uint64_t);                 \
  PREFIX ElementFiberDataMap element_fiber_data_map(const ModelGraph&, std::uint64_t);                         \
  }                                                                                                            \
  namespace graph {                                                                                            \
  PREFIX std::pair<std::uint64_t, std::string> lookup_table_column(const ModelGraph&, std::uint64_t, int);     \
  }                                                                                                            \
  }

// A new function needs one entry in the list and its header among the includes;
// draping_instances.cpp picks it up unchanged. Overloads count one by one:
// `draped_element_fiber_data` has two entries that differ in the fourth parameter, `const
// EdgeDesc&` against `std::uint64_t`, and dropping one would leave its callers to instantiate that
// overload themselves. References and their constness must agree with the template, but `const` on
// a by-value parameter is not part of a function's type, so the last `const std::string` of
// `create_draping_input_data` matches a plain `std::string` as well.
KEST_DRAPING_INSTANCES(extern template)
