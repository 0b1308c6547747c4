/*
 * Lets code that asks for element orientations, reference directions and fibre directions link to
 * shared instances instead of compiling the templates again. The same function name recurs across
 * namespaces: `element_orientation` is listed for `oriented_selection_set` and `modeling_ply`,
 * `orientation_map` for `modeling_ply` and `interface_layer`. These are separate templates, so a
 * changed signature in one needs its own entry changed. Functions are matched on their full
 * parameter list, so the trailing `bool` of `element_ref_direction` has to be spelled out whether
 * or not a call could omit it.
 */
#pragma once
/// Element direction maps, set-element accessors and the interim set
/// membership that `kest_vexa` instantiates once for the model graph;
/// include this beside their headers in code that links it.

#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>
#include <cstdint>
#include <utility>
#include <vector>

#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/oriented_selection_set.hpp"
#include "tamrel/src/csm/ply_direction_maps.hpp"
#include "tamrel/src/csm/ply_directions.hpp"
#include "vexa/cpp/kest/vexa/selection_rules_instances.hpp"
#include "vexa/cpp/kest/vexa/selection_sets_instances.hpp"

// Expanded twice: as `extern template` here and as the instantiations in
// direction_map_instances.cpp.
#define KEST_DIRECTION_MAP_INSTANCES(PREFIX)                                                              \
  namespace tamrel::csm {                                                                                 \
  namespace oriented_selection_set {                                                                      \
  PREFIX void element_edges_of_sequence_entity(const ModelGraph&, std::uint64_t, std::vector<EdgeDesc>&); \
  PREFIX std::size_t elements_attached_to_sequence_entity_uset(const ModelGraph&, std::uint64_t,          \
                                                               boost::unordered_set<std::size_t>&);       \
  PREFIX std::pair<EdgeDesc, bool> element_edge(const ModelGraph&, std::uint64_t, std::uint64_t);         \
  PREFIX bool is_element_in_set(const ModelGraph&, std::uint64_t, std::uint64_t);                         \
  PREFIX std::uint64_t reference_element(const ModelGraph&, std::uint64_t, const orvo::linalg::Vector3&); \
  PREFIX orvo::linalg::Vector3 element_orientation(const ModelGraph&, std::uint64_t, std::uint64_t);      \
  PREFIX orvo::linalg::Vector3 element_ref_direction(const ModelGraph&, std::uint64_t, std::uint64_t,     \
                                                     bool);                                               \
  PREFIX orvo::linalg::Vector3 element_fiber_direction(const ModelGraph&, std::uint64_t, std::uint64_t,   \
                                                       double);                                           \
  }                                                                                                       \
  namespace modeling_ply {                                                                                \
  PREFIX orvo::linalg::Vector3 element_orientation(const ModelGraph&, std::uint64_t, std::uint64_t);      \
  PREFIX orvo::linalg::Vector3 element_fiber_direction(const ModelGraph&, std::uint64_t, std::uint64_t);  \
  PREFIX ElementDirectionMap orientation_map(const ModelGraph&, std::uint64_t);                           \
  PREFIX boost::unordered_map<std::size_t, orvo::linalg::Vector3> nodal_orientation_map(                 \
      const ModelGraph&, std::uint64_t, const std::vector<std::size_t>&, const std::vector<std::size_t>&); \
  }                                                                                                       \
  namespace interface_layer {                                                                             \
  PREFIX ElementDirectionMap orientation_map(const ModelGraph&, std::uint64_t);                           \
  }                                                                                                       \
  namespace graph {                                                                                       \
  PREFIX bool oriented_selection_set_overlap_check(const ModelGraph&, std::uint64_t, bool);               \
  }                                                                                                       \
  namespace ply {                                                                                         \
  PREFIX ElementDirectionMap element_fiber_direction_map(const ModelGraph&, std::uint64_t);               \
  PREFIX ElementDirectionMap transvers_element_fiber_direction_map(const ModelGraph&, std::uint64_t);     \
  PREFIX ElementDirectionMap element_orientation_map(const ModelGraph&, std::uint64_t);                   \
  PREFIX ElementDirectionMap element_reference_direction_map(const ModelGraph&, std::uint64_t);           \
  }                                                                                                       \
  }

// Suppresses implicit instantiation of the listed non-inline functions, so a unit that calls one
// fails to link unless the object of direction_map_instances.cpp is linked in. It follows the
// includes because the entries need the templates and their types to be declared;
// `ElementDirectionMap` and `EdgeDesc` are looked up from inside `tamrel::csm`, while `orvo` and
// `boost` types carry their own namespaces. Return types take part in the match: if the template
// of `reference_element` stopped returning `std::uint64_t`, the entry would match nothing and each
// unit including this header would stop compiling.
KEST_DIRECTION_MAP_INSTANCES(extern template)
