/*
 * Keeps one list of template signatures and declares them all as explicit instantiations, so that
 * including code refers to shared symbols at link time instead of generating its own copies. The
 * list fixes the graph type to ModelGraph and, for ply_element_offset_map, the label container to
 * either a boost unordered_set or a vector of 64-bit values. A call with another graph or
 * container type is not covered and is still instantiated where it is used.
 */
#pragma once
/// Ply and layered-shell offsets that `kest_vexa` instantiates once for the
/// model graph; include this beside their header in code that links it.

#include <boost/unordered_set.hpp>
#include <cstdint>
#include <vector>

#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/ply_geometries.hpp"

// Expanded twice: as `extern template` here and as the instantiations in
// ply_offset_instances.cpp.
#define KEST_PLY_OFFSET_INSTANCES(PREFIX)                                                          \
  namespace tamrel::csm {                                                                         \
  namespace ply_geometries {                                                                      \
  PREFIX std::uint64_t ply_nr(const ModelGraph&, std::uint64_t);                                  \
  PREFIX double initial_vintorax_offset(ModelGraph&, std::uint64_t, double);                      \
  PREFIX bool ply_offset_orientation(const ModelGraph&, const std::uint64_t&, const std::uint64_t&); \
  PREFIX PlyOffsetMap ply_element_offset_map(ModelGraph&, const boost::unordered_set<std::uint64_t>&, \
                                             const entity_base::ply_evaluation_type, const double,  \
                                             const entity_base::offset_type, const bool);          \
  PREFIX PlyOffsetMap ply_element_offset_map(ModelGraph&, const std::vector<std::uint64_t>&,      \
                                             const entity_base::ply_evaluation_type, const double,  \
                                             const entity_base::offset_type, const bool);          \
  PREFIX NodeOffsetMap node_offset_map(ModelGraph&, const std::uint64_t, const entity_base::offset_type); \
  PREFIX void set_layered_shell_offset(ModelGraph&);                                              \
  }                                                                                               \
  }

// The includes must come first, because an explicit instantiation needs its template already
// declared. Expand this at global scope: the macro opens namespace tamrel::csm itself, and inside
// another namespace it would open a nested one. The expansion ends with a closing brace, so no
// semicolon follows.
KEST_PLY_OFFSET_INSTANCES(extern template)
