/*
 * Keeps includers from generating their own copies of these templates: an `extern template` line
 * suppresses the implicit instantiation of a non-inline function, so a call becomes a reference
 * that the linker resolves against the one definition. One macro names free functions inside their
 * namespaces, the other names two class templates. Because declarations and definitions expand
 * from the same text, a signature edited in a list changes on both sides at once.
 */
#pragma once
/// The graph library's and the model's mesh queries over the model graph,
/// and the laminate look-ups only they call, instantiated once in
/// `kest_vexa`; include this beside csm_mesh_query.hpp in code that links it.

#include <cstdint>
#include <utility>

#include "orvo/linalg/vector.hpp"
#include "tamrel/src/csm/csm_mesh_query.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "vexa/cpp/kest/vexa/direction_map_instances.hpp"
#include "vexa/cpp/kest/vexa/draping_instances.hpp"
#include "vexa/cpp/kest/vexa/laminate_instances.hpp"
#include "vexa/cpp/kest/vexa/mesh_instances.hpp"
#include "vexa/cpp/kest/vexa/ply_offset_instances.hpp"

// Expanded twice: as `extern template` here and as the instantiations in
// mesh_query_instances.cpp.
#define KEST_MESH_QUERY_LOOKUP_INSTANCES(PREFIX)                                                       \
  namespace tamrel::csm {                                                                              \
  namespace ply_data {                                                                                 \
  PREFIX double volume(const ModelGraph&, const std::uint64_t&, const std::uint64_t&);                 \
  PREFIX double weight(const ModelGraph&, const std::uint64_t&, const std::uint64_t&);                 \
  PREFIX double offset(const ModelGraph&, const std::uint64_t&, const std::uint64_t&);                 \
  PREFIX double price(const ModelGraph&, const std::uint64_t&, const std::uint64_t&);                  \
  PREFIX orvo::linalg::Vector3 cog(const ModelGraph&, const std::uint64_t&, const std::uint64_t&);     \
  }                                                                                                    \
  namespace layered_element {                                                                          \
  PREFIX std::pair<orvo::linalg::Vector3, double> cog_weight(const ModelGraph&, std::uint64_t);        \
  PREFIX double area_price(const ModelGraph&, std::uint64_t);                                          \
  PREFIX orvo::linalg::Vector3 ply_direction(const ModelGraph&, std::uint64_t, std::uint64_t);         \
  }                                                                                                    \
  }

// Instantiating a class this way also instantiates its non-template members, so those members must
// compile for these arguments even if nothing calls them. The names are fully qualified because no
// namespace is opened here.
#define KEST_MESH_QUERY_INSTANCES(PREFIX)                                                        \
  PREFIX class orvo::graph::MeshQuery<tamrel::csm::ModelGraph, tamrel::csm::Node,                 \
                                      tamrel::csm::Element>;                                      \
  PREFIX class tamrel::csm::mesh_query<tamrel::csm::ModelGraph>;

// `extern template` is two tokens but one macro argument. The .cpp includes this header before it
// expands the lists with `template`, which gives the order the language requires when both forms
// meet in one translation unit: declaration first, definition after.
KEST_MESH_QUERY_LOOKUP_INSTANCES(extern template)
KEST_MESH_QUERY_INSTANCES(extern template)
