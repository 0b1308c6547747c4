/*
 * Keeps the mesh templates for `ModelGraph` from being compiled anew in the units that use them.
 * One macro holds signatures for building elements and edges, walking nodes and neighbours,
 * computing geometry, and clearing vertices; its expansion here declares those specialisations as
 * instantiated elsewhere, and callers then link to the single set of definitions. The aliases in
 * `kest::vexa::instances` shorten the container types in the list and are written fully qualified
 * there, because the macro body opens `orvo::graph` and `tamrel::csm`, where the short names would
 * not be found. The aliases and the mesh headers must therefore precede the expansion.
 */
#pragma once
/// Mesh templates (element factory, topology, geometry, mutation) that
/// `kest_vexa` instantiates once for the model graph; include this beside
/// the mesh headers in code that links it.

#include <boost/unordered_set.hpp>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/src/csm/adjacent_elements.hpp"
#include "tamrel/src/csm/clear_vertices.hpp"
#include "tamrel/src/csm/element_faces.hpp"
#include "tamrel/src/csm/element_factory.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/element_material.hpp"
#include "tamrel/src/csm/element_neighbors.hpp"
#include "tamrel/src/csm/element_nodes.hpp"
#include "tamrel/src/csm/element_volume.hpp"
#include "tamrel/src/csm/mesh_elements.hpp"
#include "tamrel/src/csm/mesh_walk.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/ply_chain.hpp"
#include "tamrel/src/csm/solver_element.hpp"

namespace kest::vexa::instances {
using VdVector = std::vector<std::uint64_t>;
using VdSet = std::set<std::uint64_t>;
using VdHashSet = boost::unordered_set<std::uint64_t>;
using TypeIdSet = boost::unordered_set<tamrel::csm::entity_base::id_type>;
using Slots = std::vector<std::pair<bool, std::uint64_t>>;
}  // namespace kest::vexa::instances

// The list is kept in one place and expanded twice: as `extern template`
// here and as the instantiations in mesh_instances.cpp.
#define KEST_MESH_INSTANCES(PREFIX)                                                               \
  namespace orvo::graph {                                                                         \
  PREFIX std::uint64_t add_vertex(tamrel::csm::ModelGraph&,                                       \
                                  const boost::shared_ptr<tamrel::csm::Node>&, bool);              \
  PREFIX tamrel::csm::EdgeDesc add_edge(tamrel::csm::ModelGraph&, std::uint64_t, std::uint64_t,   \
                                        tamrel::csm::edge_base::id_type, bool, bool);              \
  PREFIX void remove_out_edges_of_type(tamrel::csm::ModelGraph&, std::uint64_t,                    \
                                       tamrel::csm::edge_base::id_type);                           \
  PREFIX tamrel::csm::EdgeDesc add_edge(tamrel::csm::ModelGraph&, std::uint64_t, std::uint64_t,   \
                                        tamrel::csm::ElemWiseOssInformation*, bool, bool);         \
  PREFIX tamrel::csm::EdgeDesc add_edge(tamrel::csm::ModelGraph&, std::uint64_t, std::uint64_t,   \
                                        tamrel::csm::ElemWiseInterfaceProperty*, bool, bool);      \
  }                                                                                               \
  namespace tamrel::csm {                                                                         \
  PREFIX std::uint64_t create_element(ModelGraph&, entity_base::id_type, std::uint32_t);          \
  namespace graph {                                                                               \
  PREFIX void clear_vertices(const kest::vexa::instances::VdVector&, ModelGraph&);                \
  PREFIX void clear_vertices(const kest::vexa::instances::VdSet&, ModelGraph&);                   \
  PREFIX void clear_vertices(const kest::vexa::instances::VdHashSet&, ModelGraph&);               \
  PREFIX double average_edge_length(const ModelGraph&, std::uint64_t);                            \
  PREFIX double update_average_element_size(ModelGraph&);                                         \
  PREFIX orvo::Box nodes_bounding_box(const ModelGraph&, const kest::vexa::instances::VdHashSet&); \
  PREFIX std::pair<bool, std::uint64_t> first_layered_element(const ModelGraph&, std::uint64_t);  \
  PREFIX std::uint32_t shell_element_count(const ModelGraph&, std::uint64_t);                      \
  PREFIX void adjacent_elements(const ModelGraph&, std::uint64_t, kest::vexa::instances::VdVector&); \
  }                                                                                               \
  namespace element {                                                                             \
  PREFIX void all_nodes(const ModelGraph&, std::uint64_t, kest::vexa::instances::VdVector&);      \
  PREFIX void corner_nodes(const ModelGraph&, std::uint64_t, kest::vexa::instances::VdVector&);   \
  PREFIX std::uint32_t node_index(const ModelGraph&, const std::uint64_t&, const std::uint64_t&); \
  PREFIX kest::vexa::instances::VdVector nodes_geometrical_order(const ModelGraph&,               \
                                                                 const std::uint64_t&);           \
  PREFIX NodePointers node_pointers(const ModelGraph&, std::uint64_t);                            \
  PREFIX void adjacent_nodes(const ModelGraph&, std::uint64_t, kest::vexa::instances::VdVector&); \
  PREFIX std::vector<kest::vexa::instances::VdVector> faces(const ModelGraph&, std::uint64_t);    \
  PREFIX FaceOrientationEnum::type face_orientation(const ModelGraph&, const std::uint64_t&,      \
                                                    std::uint32_t);                               \
  PREFIX void skin_nodes(const ModelGraph&, std::uint64_t, kest::vexa::instances::VdVector&,      \
                         kest::vexa::instances::VdVector&);                                       \
  PREFIX kest::vexa::instances::Slots edge_neighbors(const ModelGraph&, const std::uint64_t&,     \
                                                     kest::vexa::instances::TypeIdSet);           \
  PREFIX kest::vexa::instances::VdVector& node_neighbors(                                          \
      const ModelGraph&, const std::uint64_t&, kest::vexa::instances::VdVector&,                  \
      kest::vexa::instances::TypeIdSet);                                                          \
  PREFIX kest::vexa::instances::VdSet& node_neighbors(const ModelGraph&, const std::uint64_t&,    \
                                                      kest::vexa::instances::VdSet&,               \
                                                      kest::vexa::instances::TypeIdSet);          \
  PREFIX bool is_neighbor_equal_oriented(const ModelGraph&, std::uint64_t, std::uint64_t);        \
  PREFIX orvo::linalg::Vector3 center(const ModelGraph&, std::uint64_t);                          \
  PREFIX orvo::linalg::Vector3 normal(const ModelGraph&, std::uint64_t);                          \
  PREFIX orvo::linalg::Matrix3 coordinate_system(const ModelGraph&, std::uint64_t);               \
  PREFIX orvo::linalg::Vector3 fiber_direction(const ModelGraph&, std::uint64_t);                 \
  PREFIX double volume(const ModelGraph&, std::uint64_t);                                         \
  PREFIX std::pair<std::uint64_t, bool> get_material(const ModelGraph&, const std::uint64_t&);    \
  PREFIX void set_material(ModelGraph&, const std::uint64_t&, const std::uint64_t&);              \
  }                                                                                               \
  namespace layered_element {                                                                     \
  PREFIX double area(const ModelGraph&, std::uint64_t);                                           \
  }                                                                                               \
  namespace mesh_utils {                                                                          \
  PREFIX kest::vexa::instances::VdVector elements_from_node(const ModelGraph&, std::uint64_t);    \
  PREFIX kest::vexa::instances::VdVector elements_from_node(const ModelGraph&, std::uint64_t,     \
                                                            std::uint64_t);                       \
  PREFIX void elements_of_edge(const ModelGraph&, const std::pair<std::uint64_t, std::uint64_t>&, \
                               const kest::vexa::instances::VdSet&,                               \
                               kest::vexa::instances::VdVector&);                                 \
  PREFIX std::uint64_t nearest_element(const ModelGraph&, const kest::vexa::instances::VdVector&, \
                                       const orvo::linalg::Vector3&);                             \
  PREFIX std::vector<orvo::linalg::Vector3> offseted_points_from_edge(                            \
      const ModelGraph&, const std::uint64_t&, const std::uint64_t&,                              \
      const kest::vexa::instances::VdVector&, const double&, const orvo::plane&, bool);           \
  }                                                                                               \
  namespace solver_element {                                                                      \
  PREFIX kest::vexa::instances::VdVector get_solver_elements(const ModelGraph&, std::uint64_t);   \
  PREFIX std::pair<std::uint64_t, bool> get_parent_element(const ModelGraph&, std::uint64_t);     \
  }                                                                                               \
  namespace sequence_entity {                                                                     \
  PREFIX std::pair<std::uint64_t, bool> get_modeling_ply_from_production_ply(const ModelGraph&,   \
                                                                             std::uint64_t);      \
  }                                                                                               \
  }

// An alias is the same type as what it names, so `clear_vertices` with `VdSet` covers callers
// passing a plain `std::set<std::uint64_t>`. The three `clear_vertices` entries are separate
// specialisations, and a container with another comparator, hash or allocator matches none of them
// and is instantiated in the calling unit. The `add_edge` entries likewise differ only in their
// fourth parameter: an edge type id or one of two property pointers. To add a function, put one
// line in the list inside its template's namespace; both expansions pick it up. Keep `//` comments
// out of the macro body, since the joined lines would turn everything after them into comment.
KEST_MESH_INSTANCES(extern template)
