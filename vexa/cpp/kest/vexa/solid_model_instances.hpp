#pragma once
/// The solid-model queries that `kest_vexa` instantiates once for the model
/// graph; include this beside solid_model_base.hpp in code that links it.

#include <boost/unordered_set.hpp>
#include <cstdint>
#include <set>
#include <vector>

#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/solid_model/solid_model_base.hpp"

// The list is kept in one place and expanded twice: as `extern template`
// here and as the instantiations in solid_model_instances.cpp.
#define KEST_SOLID_MODEL_INSTANCES(PREFIX)                                                         \
  namespace tamrel::csm {                                                                          \
  namespace solid_model {                                                                          \
  PREFIX std::uint64_t shell_element(const ModelGraph&, const std::uint64_t&);                     \
  PREFIX std::vector<std::uint64_t> get_extrusion_ply_group_pointers(const ModelGraph&, std::uint64_t); \
  namespace base {                                                                                 \
  PREFIX std::vector<std::uint64_t> element_sets(const ModelGraph&, std::uint64_t);               \
  PREFIX std::vector<std::uint64_t> shell_elements(const ModelGraph&, const std::uint64_t&);      \
  PREFIX std::vector<std::uint64_t> solid_elements(const ModelGraph&, const std::uint64_t&, bool, bool); \
  PREFIX std::vector<std::uint64_t> plies(const ModelGraph&, std::uint64_t);                      \
  PREFIX std::vector<std::uint64_t> get_transferred_sets(const ModelGraph&, std::uint64_t, int);  \
  PREFIX std::vector<std::uint64_t> sets_to_transfer(const ModelGraph&, std::uint64_t, int);      \
  PREFIX void clear_generated_data(ModelGraph&, std::uint64_t);                                    \
  PREFIX void update_shell_elements(ModelGraph&, std::uint64_t);                                   \
  }                                                                                                \
  }                                                                                                \
  namespace element {                                                                              \
  PREFIX void collect_nodes(const ModelGraph&, std::uint64_t, std::set<std::uint64_t>&);           \
  }                                                                                                \
  namespace graph {                                                                                \
  PREFIX std::size_t remove_vertices(ModelGraph&, const boost::unordered_set<std::uint64_t>&);     \
  }                                                                                                \
  }

KEST_SOLID_MODEL_INSTANCES(extern template)
