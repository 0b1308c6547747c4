#pragma once
/// Steps of the surface section cut that read the model graph and write the
/// cut's own section-cut graph.

#include <algorithm>
#include <boost/graph/adjacency_list.hpp>
#include <map>
#include <set>
#include <vector>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/element_set.hpp"
#include "tamrel/csm/section_cut.hpp"
#include "tamrel/src/csm/section_cut_graph_queries.hpp"

namespace tamrel::csm::section_cut::detail {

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
