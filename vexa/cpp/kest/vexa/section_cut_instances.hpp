/*
 * Declares the section-cut templates as explicit instantiations, so code that includes this links
 * to one compiled copy instead of building the large set again. Two graph types are involved: most
 * entries work on SCGraphT, others on ModelGraph, and create_surface_elements takes a const
 * ModelGraph together with an SCGraphT it may change. Container and iterator types are part of
 * each instantiation: intersecting_elements inserts into a hash set, while the elements query in
 * section_cut::detail inserts into an ordered set. A call with another container or output
 * iterator falls outside the list and is instantiated where it is used.
 */
#pragma once
/// Section-cut templates that `kest_vexa` instantiates once: the queries and
/// editing steps over the section-cut graph, the plane cut, the measures and
/// the sampling points over the model graph, and the look-ups only they
/// call. Include this beside the section-cut and sampling-point headers in
/// code that links it.

#include <boost/unordered_set.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

#include "tamrel/csm/section_cut.hpp"
#include "tamrel/src/csm/element_connectivity.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/sampling_point.hpp"
#include "tamrel/src/csm/section_cut.hpp"
#include "tamrel/src/csm/section_cut_graph.hpp"
#include "tamrel/src/csm/section_cut_helpers.hpp"

namespace kest::vexa::instances {
using VdHashSet = boost::unordered_set<std::uint64_t>;
using VdHashSetInserter = std::insert_iterator<VdHashSet>;
using IntersectingEdges = std::vector<tamrel::csm::section_cut::IntersectingEdge>;
using VdSet = std::set<std::uint64_t>;
using VdSetInserter = std::insert_iterator<VdSet>;
}  // namespace kest::vexa::instances

// The list is kept in one place and expanded twice: as `extern template`
// here and as the instantiations in section_cut_instances.cpp.
#define KEST_SECTION_CUT_GRAPH_INSTANCES(PREFIX)                                                          \
  namespace tamrel::csm::section_cut_graph {                                                              \
  PREFIX std::vector<SCVertex> adjacent_vertices_of_type(const SCGraphT&, SCVertex, TypeEnum);            \
  PREFIX std::vector<SCVertex> element_nodes(const SCGraphT&, SCVertex);                                  \
  PREFIX std::vector<SCVertex> elements(const SCGraphT&, SCVertex, SCVertex);                             \
  PREFIX std::set<SCVertex> ply_nodes(const SCGraphT&, SCVertex);                                         \
  PREFIX orvo::linalg::Vector3 eval_edge_vector(const SCGraphT&, SCVertex, SCVertex, bool);               \
  PREFIX bool orientation(const SCGraphT&, SCVertex, SCVertex);                                           \
  PREFIX double thickness(const SCGraphT&, SCVertex, SCVertex);                                           \
  PREFIX SCVertex get_butt_joint(const SCGraphT&, SCVertex);                                              \
  PREFIX void analyze_and_prepare_butt_joint(SCGraphT&, SCVertex, const std::vector<SCVertex>&,           \
                                            double);                                                      \
  PREFIX void activate_node_for_butt_joint(SCGraphT&, SCVertex, SCVertex);                                \
  PREFIX std::pair<SCVertex, bool> get_butt_joint_node_of_sector(const SCGraphT&, SCVertex, SCVertex,     \
                                                                 SectorPair, ButtJointNodeList&);         \
  PREFIX SCVertex last_ply_of_butt_joint(const SCGraphT&, SCVertex, SCVertex);                            \
  PREFIX ButtJointNodeList extrude_butt_joint_node(SCGraphT&, SectionCut::extrusion_method_enum,          \
                                                   SCVertex, SCVertex, SectorPair, orvo::plane,           \
                                                   SCVertex, const LookUpTable3D&, std::uint64_t&);       \
  PREFIX ClassificationEnum node_type(const SCGraphT&, SCVertex, SCVertex);                               \
  PREFIX SCVertex last_node_of_sector(const SCGraphT&, SCVertex, SectorPair, TypeEnum);                   \
  PREFIX NodalSectors nodal_sectors(const SCGraphT&, SCVertex, const boost::shared_ptr<SectionCut>&);     \
  PREFIX std::vector<ElementEdge> element_edges(const SCGraphT&, const SCVertex&);                        \
  PREFIX SCVertex get_shell_element(const SCGraphT&, const SCVertex&);                                    \
  PREFIX SCVertex next_vertex_of_sector(const SCGraphT&, SCVertex, SectorPair, TypeEnum);                \
  PREFIX std::vector<SCVertex> nodes(const SCGraphT&, SCVertex, ClassificationEnum);                     \
  PREFIX SCVertex adj_sector(const SCGraphT&, SCVertex, const SCEdge&);                                  \
  PREFIX void analyze_t_joints(SCGraphT&);                                                               \
  PREFIX bool connect_t_joint(SCGraphT&, const boost::shared_ptr<SectionCut>&);                          \
  PREFIX bool check_element_shape(const SCGraphT&, const std::vector<SCVertex>&,                          \
                                  const boost::shared_ptr<SectionCut>&);                                  \
  PREFIX bool is_counter_clockwise(const SCGraphT&, const std::vector<SCVertex>&,                         \
                                   const boost::shared_ptr<SectionCut>&);                                 \
  PREFIX void connect_element_nodes(SCGraphT&, SCVertex, std::vector<SCVertex>&,                          \
                                    std::vector<ClassificationEnum>&,                                     \
                                    const boost::shared_ptr<SectionCut>&);                                \
  PREFIX std::size_t remove_vertices(SCGraphT&, const std::vector<SCVertex>&);                            \
  PREFIX std::size_t remove_vertices(SCGraphT&, const SCVertexSet&);                                      \
  PREFIX bool merge_nodes(SCGraphT&, SCVertex, SCVertex, const boost::shared_ptr<SectionCut>&);           \
  PREFIX void merge_small_edges(SCGraphT&, double);                                                       \
  PREFIX void heal_or_delete_elements(SCGraphT&, const std::vector<SCVertex>&,                            \
                                      const boost::shared_ptr<SectionCut>&, bool, NodeRelabels*);         \
  PREFIX void check_and_reshape_elements(SCGraphT&, const boost::shared_ptr<SectionCut>&);                \
  PREFIX std::vector<orvo::linalg::Vector3> node_positions(const SCGraphT&, SCVertex);                    \
  PREFIX DirectionPair element_based_extrusion_direction(const SCGraphT&, SCVertex, SCVertex, bool);      \
  PREFIX void init_vector_field(const SCGraphT&, SCVertex, bool, double, int, LookUpTable3D&);            \
  PREFIX DirectionPair vector_field_direction(const SCGraphT&, SCVertex, SCVertex, SCVertex,              \
                                              const LookUpTable3D&, bool);                                \
  PREFIX SectorPair active_sector(const SCGraphT&, SCVertex, SCVertex, const NodalSectors&,               \
                                  const boost::shared_ptr<SectionCut>&);                                  \
  PREFIX std::pair<bool, ClassificationEnum> extrude_node(const SCGraphT&, SCVertex, SCVertex);           \
  PREFIX SCVertex extrude_ply_node(SCGraphT&, SectionCut::extrusion_method_enum, SCVertex, SCVertex,      \
                                   SectorPair, orvo::plane, SCVertex, const LookUpTable3D&,               \
                                   std::uint64_t&);                                                       \
  PREFIX void create_surface_elements(const ModelGraph&, SCGraphT&, SCVertex, const NodeChains&,          \
                                      const boost::shared_ptr<SectionCut>&, std::uint64_t&,               \
                                      NodeRelabels*);                                                     \
  }                                                                                                       \
  namespace tamrel::csm::section_cut::detail {                                                            \
  PREFIX void extract_named_selections(const ModelGraph&, std::uint64_t);                                 \
  PREFIX kest::vexa::instances::VdSetInserter elements(const ModelGraph&, std::uint64_t,                  \
                                                       kest::vexa::instances::VdSetInserter);             \
  PREFIX std::vector<std::uint64_t> ordered_plies(const ModelGraph&, std::uint64_t,                       \
                                                  const kest::vexa::instances::VdSet&);                   \
  PREFIX void init_section_cut_graph(const ModelGraph&, std::uint64_t, double);                           \
  }                                                                                                       \
  namespace tamrel::csm::section_cut {                                                                    \
  PREFIX std::uint64_t update_section_cut(ModelGraph&, std::uint64_t);                                    \
  PREFIX void update_section_cut_measures(ModelGraph&, std::uint64_t);                                    \
  PREFIX kest::vexa::instances::VdHashSetInserter intersecting_elements(                                  \
      const ModelGraph&, std::uint64_t, SideMap&, kest::vexa::instances::VdHashSetInserter);              \
  PREFIX std::vector<IntersectingEdge>& intersecting_element_edges(                                       \
      const ModelGraph&, std::uint64_t, const SideMap&, const mesh_utils::MeshEdgeGraph&,                 \
      std::vector<IntersectingEdge>&);                                                                    \
  PREFIX std::vector<orvo::linalg::Vector3>& intersection_points(                                         \
      const ModelGraph&, std::uint64_t, const mesh_utils::MeshEdgeGraph&,                                 \
      const kest::vexa::instances::IntersectingEdges&, std::vector<orvo::linalg::Vector3>&);              \
  PREFIX void element_analysis_plies(const ModelGraph&, const kest::vexa::instances::VdHashSet&,         \
                                     ElementPlies&);                                                      \
  }                                                                                                       \
  namespace tamrel::csm::mesh_utils {                                                                     \
  PREFIX void collect_element_edges(const ModelGraph&, const kest::vexa::instances::VdHashSet&,           \
                                    MeshEdgeGraph&, VertexMap&);                                          \
  }                                                                                                       \
  namespace tamrel::csm {                                                                                 \
  PREFIX std::uint64_t closest_layered_shell(const ModelGraph&, const orvo::linalg::Vector3&);            \
  }                                                                                                       \
  namespace tamrel::csm::sampling_point {                                                                 \
  PREFIX std::vector<PlyGroup> plies(const ModelGraph&, std::uint64_t);                                   \
  PREFIX void set_element(ModelGraph&, std::uint64_t, std::uint64_t);                                     \
  PREFIX orvo::linalg::Matrix3 set_reference_direction(ModelGraph&, std::uint64_t);                       \
  PREFIX void update_probe_location(ModelGraph&, std::uint64_t);                                          \
  }

// Each entry must match its template's declaration in return type, constness and references, or
// this line fails to compile; change both together. The expansion must stand at global scope
// because it reopens the tamrel namespaces, which is also what lets the entries write SCVertex or
// SectionCut unqualified, while the aliases above need their full kest::vexa::instances names. The
// two remove_vertices entries are separate instantiations, one for a vector and one for an
// SCVertexSet. Keep line comments out of the macro body: continued lines are joined before
// comments are removed, so one would swallow the rest of the list.
KEST_SECTION_CUT_GRAPH_INSTANCES(extern template)
