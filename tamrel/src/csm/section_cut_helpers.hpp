#pragma once
/// Steps of the surface section cut that read the model graph and write the
/// cut's own section-cut graph: building it from the shells the cut
/// crosses and their plies, and deriving node sets at the end.

#include <algorithm>
#include <boost/graph/adjacency_list.hpp>
#include <boost/unordered_set.hpp>
#include <cmath>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/element_set.hpp"
#include "tamrel/csm/section_cut.hpp"
#include "tamrel/src/csm/adjacent_elements.hpp"
#include "tamrel/src/csm/butt_joint_sequence.hpp"
#include "tamrel/src/csm/element_connectivity.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/oriented_selection_set.hpp"
#include "tamrel/src/csm/ply_chain.hpp"
#include "tamrel/src/csm/ply_geometries.hpp"
#include "tamrel/src/csm/ply_materials.hpp"
#include "tamrel/src/csm/ply_thicknesses.hpp"
#include "tamrel/src/csm/section_cut_graph_editing.hpp"
#include "tamrel/src/csm/section_cut_graph_queries.hpp"
#include "tamrel/src/csm/section_cut_measures.hpp"

namespace tamrel::csm::section_cut::detail {

/// Writes the layered elements of ply `ply_vd` through `out` (an insert
/// iterator into an ordered set) and returns it: the selected elements of a
/// modeling ply (also for a production ply, through its modeling ply), the
/// elements linked to an analysis ply. Other vertices raise the runtime
/// error "elements: Unknown type!".
template <typename Graph, typename OutputIterator>
OutputIterator elements(const Graph& graph_, std::uint64_t ply_vd, OutputIterator out) {
  switch (graph_[ply_vd].type()) {
    case entity_base::MODELING_PLY:
      oriented_selection_set::elements_attached_to_sequence_entity(graph_, ply_vd, out);
      return out;
    case entity_base::PRODUCTION_PLY:
      oriented_selection_set::elements_attached_to_sequence_entity(
          graph_, sequence_entity::get_modeling_ply_from_production_ply(graph_, ply_vd).first, out);
      return out;
    case entity_base::ANALYSIS_PLY:
      return graph::adjacent_layered_elements(graph_, ply_vd, out);
    default:
      ORVO_RUNTIME_ERROR("elements: Unknown type!");
  }
}

/// The plies of cut `sc_vd` on `cut_elements` in stacking order: the
/// analysis plies linked to those elements by ascending ply number, or, for
/// production and modeling plies, each such ply once at the place of its
/// first analysis ply. Analysis plies of one number keep ascending vertex
/// order, so the result does not depend on hashing.
template <typename Graph>
std::vector<std::uint64_t> ordered_plies(const Graph& graph_, std::uint64_t sc_vd,
                                         const std::set<std::uint64_t>& cut_elements) {
  ORVO_LOG(debug) << " - Get ordered plies of section cut";
  std::set<std::uint64_t> found;
  for (const std::uint64_t el : cut_elements)
    for (auto [it, end] = adjacent_vertices(el, graph_); it != end; ++it)
      if (graph_[*it].type() == entity_base::ANALYSIS_PLY) found.insert(*it);
  std::vector<std::uint64_t> analysis(found.begin(), found.end());
  std::stable_sort(analysis.begin(), analysis.end(), [&graph_](std::uint64_t a, std::uint64_t b) {
    return sequence_entity::ap_ply_nr(graph_, a) < sequence_entity::ap_ply_nr(graph_, b);
  });
  const auto type = graph_[sc_vd].template get_raw<SectionCut>()->section_cut_type();
  auto parents = [&](auto parent_of) {
    std::vector<std::uint64_t> result;
    std::set<std::uint64_t> seen;
    for (const std::uint64_t ap : analysis) {
      const std::uint64_t parent = parent_of(ap);
      if (seen.insert(parent).second) result.push_back(parent);
    }
    return result;
  };
  switch (type) {
    case entity_base::ANALYSIS_PLIES:
      return analysis;
    case entity_base::PRODUCTION_PLIES:
      return parents([&](std::uint64_t ap) {
        return sequence_entity::get_production_ply_from_analysis_ply(graph_, ap).first;
      });
    case entity_base::MODELING_PLIES:
      return parents([&](std::uint64_t ap) {
        return sequence_entity::get_modeling_ply_from_analysis_ply(graph_, ap).first;
      });
    default:
      ORVO_RUNTIME_ERROR("ordered_plies: unknown section cut type!");
  }
}

/// Rebuilds the section-cut graph of cut `sc_vd` from the shells its plane
/// crosses: BASE nodes 1..N at the crossing points, one SHELL_ELEMENT per
/// crossed shell joined to its two nodes (shells shorter than `tolerance`
/// merged away), the plies in stacking order joined to the shells they
/// cover with their scaled thickness and offset orientation, and one
/// BUTT_JOINT_SEQUENCE per active joint joined to its master and slave
/// plies. Shells, joints and joint plies are walked in ascending model
/// vertex index. On an error the graph keeps what was built.
template <typename Graph>
void init_section_cut_graph(const Graph& graph_, std::uint64_t sc_vd, double tolerance) {
  using orvo::linalg::Vector3;
  const auto cut = graph_[sc_vd].template get<SectionCut>();
  SCGraphT& g = cut->graph();
  g.clear();

  SideMap sides;
  boost::unordered_set<std::uint64_t> crossed;
  intersecting_elements(graph_, sc_vd, sides, std::inserter(crossed, crossed.end()));
  const std::map<std::uint64_t, int> ordered_sides(sides.begin(), sides.end());
  const std::set<std::uint64_t> ordered_elements(crossed.begin(), crossed.end());

  mesh_utils::MeshEdgeGraph local;
  mesh_utils::VertexMap local_of;
  mesh_utils::collect_element_edges(graph_, ordered_elements, local, local_of);

  std::vector<IntersectingEdge> edges;
  intersecting_element_edges(graph_, sc_vd, ordered_sides, local, edges);
  ORVO_LOG(debug) << "  - Intersection edges: " << edges.size();
  std::vector<Vector3> points;
  intersection_points(graph_, sc_vd, local, edges, points);
  ORVO_LOG(debug) << "  - Intersection points: " << points.size();

  ORVO_LOG(debug) << "    - Add to section cut graph";
  for (std::size_t i = 0; i < points.size(); ++i)
    add_vertex(g, VertexProperty(TypeEnum::NODE, ClassificationEnum::BASE, i + 1, null_vertex, points[i], ""));

  ORVO_LOG(debug) << " - Map intersection points to elements";
  std::map<std::uint64_t, std::vector<std::size_t>> element_map;
  for (std::size_t i = 0; i < edges.size(); ++i)
    for (const std::uint64_t el : std::get<2>(edges[i]).get()) element_map[el].push_back(i);
  ORVO_LOG(debug) << "  - Element_wise intersection idx: " << element_map.size();

  ORVO_LOG(debug) << "      - Add to section cut graph";
  std::uint64_t j = 0;
  for (const auto& [el, indices] : element_map) {
    ORVO_ASSERT_TEXT(indices.size() == 2, "el_it->second.size() == 2",
                     "init_section_cut_graph: Element has not two intersection points.");
    ORVO_ASSERT_TEXT(!graph_[el].template get<LayeredShell>()->get_offset_is_always_middle(),
                     "!graph_[el_it->first].get<LayeredShell>()->get_offset_is_always_middle()",
                     "Middle Offset is not supported for Surface Section Cut.");
    const SCVertex shell = add_vertex(
        g, VertexProperty(TypeEnum::SHELL_ELEMENT, ClassificationEnum::NONE, ++j, el, element::normal(graph_, el),
                          std::to_string(graph_[el].template get_raw<Element>()->label())));
    add_edge(g, shell, indices.front());
    add_edge(g, shell, indices.back());
  }

  section_cut_graph::merge_small_edges(g, tolerance);

  std::set<std::uint64_t> shell_elements;
  std::map<std::uint64_t, SCVertex> shell_of;
  for (SCVertex v = 0; v < boost::num_vertices(g); ++v) {
    if (g[v].type != TypeEnum::SHELL_ELEMENT) continue;
    shell_elements.insert(g[v].vd);
    shell_of[g[v].vd] = v;
  }

  const std::vector<std::uint64_t> plies = ordered_plies(graph_, sc_vd, shell_elements);
  ORVO_LOG(debug) << " - Loop over " << plies.size() << " plies and link with elements.";
  std::map<std::uint64_t, SCVertex> ply_map;
  std::set<std::uint64_t> active_joints;
  for (const std::uint64_t p : plies) {
    const std::string ply_id = sequence_entity::id(graph_, p);
    ORVO_LOG(debug) << "   - Ply " << ply_id;
    ClassificationEnum kind = ClassificationEnum::NONE;
    std::uint64_t level = 0;
    const auto [joint, has_joint] = butt_joint_sequence::butt_joint_sequence_from_ply(graph_, p);
    if (has_joint && graph_[joint].template get_raw<SequenceEntity>()->active()) {
      ORVO_LOG(debug) << "     - Ply belongs to a butt joint sequence.";
      active_joints.insert(joint);
      const auto [side, joint_level] = butt_joint_sequence::edge_type(graph_, joint, p);
      if (side == ButtJointEdgeProperty::master) {
        ORVO_LOG(debug) << "     - Ply type is MASTER";
        kind = ClassificationEnum::MASTER;
        level = joint_level;
      } else if (side == ButtJointEdgeProperty::slave) {
        ORVO_LOG(debug) << "     - Ply type is SLAVE";
        kind = ClassificationEnum::SLAVE;
        level = 1000000;
      }
    }
    const SCVertex ply = add_vertex(g, VertexProperty(TypeEnum::PLY, kind, level, p, Vector3::Zero(), ply_id));
    ply_map[p] = ply;

    std::set<std::uint64_t> ply_elements;
    elements(graph_, p, std::inserter(ply_elements, ply_elements.end()));
    std::vector<std::uint64_t> covered;
    std::set_intersection(ply_elements.begin(), ply_elements.end(), shell_elements.begin(), shell_elements.end(),
                          std::back_inserter(covered));
    for (const std::uint64_t el : covered) {
      const SCEdge edge = add_edge(g, ply, shell_of.at(el));
      const double t = thickness::ply_thickness(graph_, p, el, cut->core_scale_factor()) * cut->scale_factor();
      const bool along = ply_geometries::ply_offset_orientation(graph_, el, p);
      g[edge].orientation = t < 0.0 ? !along : along;
      g[edge].thickness = std::abs(t);
    }
  }

  ORVO_LOG(debug) << " - Link butt joint sequences:";
  const auto type = cut->section_cut_type();
  auto joint_plies = [&](std::uint64_t joint, ButtJointEdgeProperty::ply_type_enum side) {
    std::set<std::uint64_t> result;
    for (const auto& [mp, level] : butt_joint_sequence::get_modeling_plies(graph_, joint, side)) {
      if (type == entity_base::ANALYSIS_PLIES) {
        for (const std::uint64_t ap : modeling_ply::analysis_plies(graph_, mp)) result.insert(ap);
      } else if (type == entity_base::PRODUCTION_PLIES) {
        for (const std::uint64_t pp : modeling_ply::production_plies(graph_, mp)) result.insert(pp);
      } else {
        result.insert(mp);
      }
    }
    return result;
  };
  for (const std::uint64_t joint : active_joints) {
    const std::string joint_id = graph_[joint].template get_raw<SequenceEntity>()->id();
    ORVO_LOG(debug) << "   - Link plies of butt joint sequence: " << joint_id;
    const SCVertex joint_vertex = add_vertex(
        g, VertexProperty(TypeEnum::BUTT_JOINT_SEQUENCE, ClassificationEnum::NONE, 0, joint, Vector3::Zero(), joint_id));
    // Only plies of the cut are linked; each must carry its side's class.
    auto link = [&](ButtJointEdgeProperty::ply_type_enum side, ClassificationEnum kind, const char* expression,
                    const std::string& text) {
      for (const std::uint64_t x : joint_plies(joint, side)) {
        const auto found = ply_map.find(x);
        if (found == ply_map.end()) continue;
        ORVO_ASSERT_TEXT(g[found->second].classification == kind, expression, text + sequence_entity::id(graph_, x));
        add_edge(g, found->second, joint_vertex);
      }
    };
    link(ButtJointEdgeProperty::master, ClassificationEnum::MASTER,
         "sp_sc->graph()[ply_map[*m_it]].classification == ClassificationEnum::MASTER",
         "init_section_cut_graph: Ply type is not MASTER: ");
    link(ButtJointEdgeProperty::slave, ClassificationEnum::SLAVE,
         "sp_sc->graph()[ply_map[*s_it]].classification == ClassificationEnum::SLAVE",
         "init_section_cut_graph: Ply type is not SLAVE: ");
  }
}

/// Adds one NODE_SET vertex per element set (in ascending model vertex
/// index) that holds a cut shell element, and links it to the nodes on the
/// free edges of the plane-element stacks above that set's shells: TOP
/// links first, then BOTTOM links, per shell in ascending vertex order. A
/// free edge occurs in one plane element only and is no extrusion edge; it
/// is a bottom edge when either node is linked to its element as BOTTOM.
/// Raises an assertion error when the cut has no plane element, a runtime
/// error when a free edge's element lacks a link to one of its nodes;
/// node sets added before an error stay.
template <typename G>
void extract_named_selections(const G& model, std::uint64_t section_cut_vd) {
  using section_cut_graph::ElementEdge;
  const auto cut = model[section_cut_vd].template get<SectionCut>();
  SCGraphT& graph = cut->graph();

  ORVO_LOG(info) << "   - Derive node sets from element sets:";
  ORVO_LOG(debug) << "     - Extract all shell elements";
  std::map<std::uint64_t, SCVertex> shell_of_element;
  for (SCVertex v = 0; v < boost::num_vertices(graph); ++v)
    if (graph[v].type == TypeEnum::SHELL_ELEMENT) shell_of_element[graph[v].vd] = v;

  ORVO_LOG(debug) << "     - Get all element sets";
  std::map<SCVertex, std::vector<std::uint64_t>> sets_of_shell;
  std::set<std::uint64_t> element_sets;
  for (const auto& [element, shell] : shell_of_element) {
    std::vector<std::uint64_t>& sets = sets_of_shell[shell];
    for (auto [it, end] = boost::adjacent_vertices(element, model); it != end; ++it) {
      if (!model[*it].template is<ElementSet>()) continue;
      element_sets.insert(*it);
      sets.push_back(*it);
    }
  }
  ORVO_LOG(debug) << "       - Found " << element_sets.size() << " sets";

  ORVO_LOG(debug) << "     - Add node set vertices to graph";
  std::map<std::uint64_t, SCVertex> node_set_of;
  for (const std::uint64_t set : element_sets)
    node_set_of[set] = add_vertex(graph, VertexProperty(TypeEnum::NODE_SET, ClassificationEnum::NONE,
                                                        0, set, orvo::linalg::Vector3::Zero(), ""));

  ORVO_LOG(debug) << "     - Find all free edges.";
  std::vector<ElementEdge> e_edges;
  std::map<ElementEdge, SCVertex> owner;
  for (SCVertex v = 0; v < boost::num_vertices(graph); ++v) {
    if (graph[v].type != TypeEnum::PLANE_ELEMENT) continue;
    for (const ElementEdge& edge : section_cut_graph::element_edges(graph, v)) {
      e_edges.push_back(edge);
      owner[edge] = v;
    }
  }
  ORVO_ASSERT(e_edges.size() > 0, "extract_named_selections: No element edges found.");
  std::sort(e_edges.begin(), e_edges.end());

  std::map<SCVertex, std::vector<SCVertex>> bottom_nodes, top_nodes;
  for (auto it = e_edges.begin(); it != e_edges.end();) {
    const auto run_end = std::find_if(it, e_edges.end(), [&](const ElementEdge& e) { return e != *it; });
    const ElementEdge edge = *it;
    const bool once = run_end - it == 1;
    it = run_end;
    if (!once || boost::edge(edge.first, edge.second, graph).second) continue;

    const SCVertex plane_element = owner.at(edge);
    const auto to_a = boost::edge(plane_element, edge.first, graph);
    const auto to_b = boost::edge(plane_element, edge.second, graph);
    if (!to_a.second || !to_b.second)
      ORVO_RUNTIME_ERROR("extract_named_selections: At least one edge was not found.");
    const bool bottom = graph[to_a.first].location == ClassificationEnum::BOTTOM ||
                        graph[to_b.first].location == ClassificationEnum::BOTTOM;
    const SCVertex shell = section_cut_graph::get_shell_element(graph, plane_element);
    if (shell == null_vertex) continue;
    auto& nodes = bottom ? bottom_nodes[shell] : top_nodes[shell];
    nodes.push_back(edge.first);
    nodes.push_back(edge.second);
  }

  ORVO_LOG(debug) << "     - Add links between node sets and nodes";
  auto link = [&](SCVertex node_set, const std::map<SCVertex, std::vector<SCVertex>>& by_shell,
                  SCVertex shell, ClassificationEnum location) {
    const auto found = by_shell.find(shell);
    if (found == by_shell.end()) return;
    for (const SCVertex node : found->second) add_edge(graph, node_set, node, located_edge(location));
  };
  for (const auto& [shell, sets] : sets_of_shell) {
    for (const std::uint64_t set : sets) {
      link(node_set_of.at(set), top_nodes, shell, ClassificationEnum::TOP);
      link(node_set_of.at(set), bottom_nodes, shell, ClassificationEnum::BOTTOM);
    }
  }
  ORVO_LOG(info) << "     FINISHED";
}

}  // namespace tamrel::csm::section_cut::detail
