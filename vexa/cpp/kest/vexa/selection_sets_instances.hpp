/*
 * Shares one compiled copy of the templates that build and query element sets, edge sets,
 * rosettes, reference surfaces and orientations on the `ModelGraph`. Callers that include it see
 * `extern template` declarations and leave the function bodies to the library, while the .cpp
 * expands the same macro as definitions. Template arguments are deduced from the parameter types
 * written in the list, so each signature has to match its template exactly. The selection-rule
 * instances include this header, and both add aliases to `kest::vexa::instances`, so a name used
 * in both must mean the same type.
 */
#pragma once
/// Element sets, edge sets, rosettes, reference surfaces, element
/// orientations and element connectivity, instantiated once in `kest_vexa`
/// for the model graph; include this beside their headers in code that
/// links it.

#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>
#include <cstdint>
#include <list>
#include <utility>
#include <vector>

#include "tamrel/src/csm/coordinate_index.hpp"
#include "tamrel/src/csm/edge_set.hpp"
#include "tamrel/src/csm/element_connectivity.hpp"
#include "tamrel/src/csm/element_orientations.hpp"
#include "tamrel/src/csm/element_set.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/reference_surface.hpp"
#include "tamrel/src/csm/rosette.hpp"
#include "vexa/cpp/kest/vexa/mesh_instances.hpp"

namespace kest::vexa::instances {
using VdList = std::list<std::uint64_t>;
using Labels = std::vector<unsigned int>;
using FlagMap = boost::unordered_map<std::uint64_t, bool>;
using NodalMap = boost::unordered_map<std::size_t, orvo::linalg::Vector3>;
using SizeVector = std::vector<std::size_t>;
}  // namespace kest::vexa::instances

// The list is kept in one place and expanded twice: as `extern template`
// here and as the instantiations in selection_sets_instances.cpp.
#define KEST_SELECTION_SETS_INSTANCES(PREFIX)                                                     \
  namespace tamrel::csm {                                                                         \
  namespace element_set {                                                                         \
  PREFIX unsigned remove_element_edges(ModelGraph&, const std::uint64_t&);                        \
  PREFIX void layered_elements(const ModelGraph&, std::uint64_t, kest::vexa::instances::VdVector&); \
  PREFIX void link_elements_by_labels(ModelGraph&, std::uint64_t, const kest::vexa::instances::Labels&); \
  PREFIX void update(ModelGraph&, std::uint64_t);                                                 \
  }                                                                                               \
  namespace edge_set {                                                                            \
  PREFIX unsigned remove_node_edges(ModelGraph&, std::uint64_t);                                  \
  PREFIX void add_nodes(ModelGraph&, std::uint64_t, NodeChain, bool);                             \
  PREFIX void link_nodes_by_labels(ModelGraph&, std::uint64_t, const kest::vexa::instances::Labels&); \
  PREFIX Segments edges(const ModelGraph&, std::uint64_t, bool);                                  \
  PREFIX Segments segments(const ModelGraph&, std::uint64_t, bool);                               \
  PREFIX std::pair<NodeChain, bool> get_edge_from_element_set(const ModelGraph&, std::uint64_t,   \
                                                              const orvo::linalg::Vector3&, double); \
  PREFIX void update_edge_set(ModelGraph&, std::uint64_t);                                        \
  }                                                                                               \
  namespace rosette {                                                                             \
  PREFIX std::pair<std::uint64_t, bool> get_edge_set(const ModelGraph&, std::uint64_t);           \
  PREFIX void update(ModelGraph&, std::uint64_t);                                                 \
  }                                                                                               \
  namespace reference_surface {                                                                   \
  PREFIX void update(ModelGraph&, std::uint64_t);                                                 \
  }                                                                                               \
  namespace mesh_utils {                                                                          \
  PREFIX void collect_element_edges(const ModelGraph&, const kest::vexa::instances::VdVector&,    \
                                    MeshEdgeGraph&, VertexMap&);                                  \
  PREFIX void collect_element_edges(const ModelGraph&, const kest::vexa::instances::VdList&,      \
                                    MeshEdgeGraph&, VertexMap&);                                  \
  PREFIX void collect_element_connectivity(const ModelGraph&, const kest::vexa::instances::VdVector&, \
                                           ElementConnectivityGraph&, VertexMap&);                \
  PREFIX void collect_element_connectivity(const ModelGraph&, const kest::vexa::instances::VdList&, \
                                           ElementConnectivityGraph&, VertexMap&);                \
  }                                                                                               \
  namespace oriented_selection_set {                                                              \
  PREFIX std::pair<SignMap, int> calculate_orientations(const ModelGraph&, ColorMap&,             \
                                                        const orvo::linalg::Vector3&,             \
                                                        const orvo::linalg::Vector3&);            \
  PREFIX bool analyze_orientations(const ModelGraph&, kest::vexa::instances::VdHashSet,           \
                                   const kest::vexa::instances::FlagMap&);                        \
  PREFIX bool check_orientations(const ModelGraph&, std::uint64_t, std::uint64_t);                \
  PREFIX kest::vexa::instances::NodalMap nodal_orientation_map(                                   \
      const ModelGraph&, kest::vexa::instances::SizeVector, const kest::vexa::instances::SizeVector&, \
      const kest::vexa::instances::SizeVector&);                                                  \
  }                                                                                               \
  }

// Matching is by exact function type: `remove_element_edges` takes its vertex as `const
// std::uint64_t&`, while `remove_node_edges` takes it by value, and swapping the two forms leaves
// no template to match and stops the build. When a template's signature changes, its line in the
// list has to change with it. The `mesh_utils` collectors appear once for `VdVector` and once for
// `VdList`, since each container type is a separate instantiation; passing a third container would
// compile the body in the calling file unless it gets its own entry.
KEST_SELECTION_SETS_INSTANCES(extern template)
