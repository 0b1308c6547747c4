#pragma once
/// Section-cut templates that `kest_vexa` instantiates once: the queries and
/// editing steps over the section-cut graph, and the steps over the model
/// graph. Include this beside the section-cut headers in code that links it.

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <set>
#include <vector>

#include "tamrel/csm/section_cut.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/section_cut_graph.hpp"
#include "tamrel/src/csm/section_cut_helpers.hpp"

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
  PREFIX ClassificationEnum node_type(const SCGraphT&, SCVertex, SCVertex);                               \
  PREFIX SCVertex last_node_of_sector(const SCGraphT&, SCVertex, SectorPair, TypeEnum);                   \
  PREFIX NodalSectors nodal_sectors(const SCGraphT&, SCVertex, const boost::shared_ptr<SectionCut>&);     \
  PREFIX std::vector<ElementEdge> element_edges(const SCGraphT&, const SCVertex&);                        \
  PREFIX SCVertex get_shell_element(const SCGraphT&, const SCVertex&);                                    \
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
                                      const boost::shared_ptr<SectionCut>&, bool);                        \
  PREFIX void check_and_reshape_elements(SCGraphT&, const boost::shared_ptr<SectionCut>&);                \
  }                                                                                                       \
  namespace tamrel::csm::section_cut::detail {                                                            \
  PREFIX void extract_named_selections(const ModelGraph&, std::uint64_t);                                 \
  }

KEST_SECTION_CUT_GRAPH_INSTANCES(extern template)
