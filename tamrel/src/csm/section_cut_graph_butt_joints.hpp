#pragma once
/// Butt joints in the surface section cut. Where master plies end on one
/// shell and slave plies start on the next, the two stacks share one node
/// column at the base node between them. Preparing a joint checks it for
/// what the column cannot represent, then links each such node to the joint
/// (inactive) and to every joint ply with its step in the merged stack;
/// the extrusion builds the column once, the first time a joint ply reaches
/// the node, and the other plies of the joint reuse it.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "orvo/linalg/format.hpp"
#include "orvo/linalg/plane.hpp"
#include "orvo/linalg/vector.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/look_up_table.hpp"
#include "tamrel/csm/section_cut.hpp"
#include "tamrel/src/csm/section_cut_graph_extrusion.hpp"
#include "tamrel/src/csm/section_cut_graph_queries.hpp"

namespace tamrel::csm::section_cut_graph {

/// The node column of a butt joint at one base node: (ply or null vertex,
/// node) from the bottom up, the first entry (null, the column's start).
using ButtJointNodeList = std::vector<std::pair<SCVertex, SCVertex>>;

namespace detail {

/// Where the plies of one joint end. Ordered containers throughout, so
/// every walk over them (and so the report and the choice of the master
/// side) follows ascending vertex index rather than hashing.
struct JointBoundaries {
  /// Base node -> the shells at which some ply of the joint ends there.
  std::map<SCVertex, std::set<SCVertex>> node_elements;
  /// Shell -> the plies of the joint that end at it (at any of its nodes).
  std::map<SCVertex, std::set<SCVertex>> element_plies;
  /// Ply -> its level in the joint.
  std::map<SCVertex, std::uint64_t> ply_level;
};

/// A ply ends at node N on shell E when E is the only shell at N it covers.
template <typename Graph>
JointBoundaries joint_boundaries(const Graph& graph, SCVertex joint) {
  JointBoundaries b;
  for (const SCVertex ply : adjacent_vertices_of_type(graph, joint, TypeEnum::PLY)) {
    for (const SCVertex node : ply_nodes(graph, ply)) {
      const std::vector<SCVertex> covered = elements(graph, node, ply);
      if (covered.size() != 1) continue;
      b.node_elements[node].insert(covered.front());
      b.element_plies[covered.front()].insert(ply);
      b.ply_level[ply] = graph[ply].id;
    }
  }
  return b;
}

/// The report lines of the situations a shared column cannot represent:
/// joint plies ending on three or more shells at a node, plies of both
/// orientations ending at one shell, the two sides' plies not following
/// one surface direction, and plies of different levels at one shell.
/// Drops the nodes where only one shell is involved (no joint there).
template <typename Graph>
std::string joint_conflicts(const Graph& graph, JointBoundaries& b) {
  std::string report;
  const auto position = [&](SCVertex node) { return orvo::linalg::format_vector(graph[node].vec); };
  std::vector<SCVertex> open_ends;
  for (const auto& [node, shells] : b.node_elements) {
    if (shells.size() >= 3) {
      report += " - Ambiguous butt joint at node (coords)" + position(node) +
                ". Butt joints are not supported for t-joints.\n";
    } else if (shells.size() == 2) {
      const SCVertex v = *shells.begin(), w = *shells.rbegin();
      std::set<bool> v_orientations, w_orientations;
      for (const SCVertex ply : b.element_plies.at(v)) v_orientations.insert(orientation(graph, v, ply));
      for (const SCVertex ply : b.element_plies.at(w)) w_orientations.insert(orientation(graph, w, ply));
      for (const auto& [shell, kinds] : {std::pair{v, &v_orientations}, std::pair{w, &w_orientations}})
        if (kinds->size() > 1)
          report += " - Ambiguous butt joint at element " + graph[shell].name +
                    ". There are positive and negative oriented plies. Please define one butt joint sequence for "
                    "each.\n";
      const orvo::linalg::Vector3 a = eval_edge_vector(graph, node, w, true).cross(graph[w].vec);
      const orvo::linalg::Vector3 c = eval_edge_vector(graph, node, v, true).cross(graph[v].vec);
      const bool o_v = *v_orientations.begin(), o_w = *w_orientations.begin();
      // Shells continuing the surface on opposite sides of the node turn
      // their in-plane normals against each other; aligned plies then share
      // their orientation flag, folded-back shells need opposite flags.
      const bool misaligned = a.dot(c) < 0.0 ? o_v != o_w : o_v == o_w;
      if (misaligned)
        report += " - Ambiguous butt joint at node (coords)" + position(node) +
                  ". The plies of the adjacent elements are not aligned.\n";
    } else {
      open_ends.push_back(node);
    }
  }
  for (const SCVertex node : open_ends) b.node_elements.erase(node);

  for (const auto& [shell, plies] : b.element_plies) {
    std::set<std::uint64_t> levels;
    for (const SCVertex ply : plies) levels.insert(b.ply_level.at(ply));
    if (levels.size() <= 1) continue;
    report += " - Found plies of different levels at the element " + graph[shell].name + "\n  - ";
    for (const SCVertex ply : plies) report += " " + graph[ply].name + ", ";
    report += "\n";
  }
  return report;
}

/// The smallest level of the plies ending at `shell`.
inline std::uint64_t element_level(const JointBoundaries& b, SCVertex shell) {
  std::uint64_t level = UINT64_MAX;
  for (const SCVertex ply : b.element_plies.at(shell)) level = std::min(level, b.ply_level.at(ply));
  return level;
}

/// (ply, cumulative thickness) from the bottom of one side's stack up.
using Stacking = std::vector<std::pair<SCVertex, double>>;

/// Links the joint's plies to `node` with their steps in the merged stack,
/// bottom to top: the slave stack is scaled to the master total, a slave
/// top within `tolerance` of a master top adds no step of its own (-1).
template <typename Graph>
void merge_stackings(Graph& graph, SCVertex node, const Stacking& master, const Stacking& slave, double scale,
                     double tolerance) {
  const auto step = [&](SCVertex ply, ClassificationEnum side, double thickness) {
    section_cut::EdgeProperty edge = section_cut::located_edge(side);
    edge.thickness = thickness;
    section_cut::add_edge(graph, ply, node, edge);
  };
  double stacked = 0.0;
  auto ma_it = master.begin();
  auto sl_it = slave.begin();
  while (ma_it != master.end() && sl_it != slave.end()) {
    const double m = ma_it->second;
    const double s = scale * sl_it->second;
    if (std::abs(m - s) < tolerance) {
      step(ma_it->first, ClassificationEnum::MASTER, m - stacked);
      step(sl_it->first, ClassificationEnum::SLAVE, -1.0);
      stacked = m;
      ++ma_it;
      ++sl_it;
    } else if (m < s + tolerance) {
      step(ma_it->first, ClassificationEnum::MASTER, m - stacked);
      stacked = m;
      ++ma_it;
    } else {
      step(sl_it->first, ClassificationEnum::SLAVE, s - stacked);
      stacked = s;
      ++sl_it;
    }
  }
  ORVO_ASSERT_TEXT(ma_it == master.end() && sl_it == slave.end(),
                   "ma_it == master_stacking.end() && sl_it == slave_stacking.end()",
                   "Butt Joint: Merging of plies failed!");
}

}  // namespace detail

/// Checks butt joint `joint` and prepares its base nodes for the shared
/// node column: each node where the joint's plies end on exactly two shells
/// gets an inactive edge to the joint and one edge per joint ply (in the
/// order of `plies`, the cut's stacking order) carrying its side and its
/// step in the merged stack. The master side is the shell whose ending
/// plies have the smaller level (the smaller vertex on a tie); a node whose
/// first ply on that side is not a master ply is left alone. The slave
/// stack is scaled to the master total; tops closer than `tolerance` merge.
/// Raises the whole conflict report before anything is added; a ply ending
/// on both sides and a merge that does not use up both stacks raise after
/// the edges added so far.
template <typename Graph>
void analyze_and_prepare_butt_joint(Graph& graph, SCVertex joint, const std::vector<SCVertex>& plies,
                                    double tolerance) {
  const std::string& name = graph[joint].name;
  ORVO_LOG(debug) << "  - Analyze butt joint " << name << " for the surface section cut";
  detail::JointBoundaries b = detail::joint_boundaries(graph, joint);
  const std::string conflicts = detail::joint_conflicts(graph, b);
  if (!conflicts.empty()) ORVO_RUNTIME_ERROR("Butt Joint " + name + " contains conflicts:\n" + conflicts);

  ORVO_LOG(debug) << "  - Prepare butt joint " << name << " for the surface section cut.";
  ORVO_LOG(debug) << "    - Found " << b.node_elements.size() << " potential butt joint nodes";
  for (const auto& [node, shells] : b.node_elements) {
    if (shells.size() == 1) continue;
    if (shells.size() >= 3) ORVO_RUNTIME_ERROR("Prepare butt joint sources: Node with 3 adjacent elements found!");
    SCVertex master_side = *shells.begin(), slave_side = *shells.rbegin();
    if (detail::element_level(b, slave_side) < detail::element_level(b, master_side))
      std::swap(master_side, slave_side);
    const std::set<SCVertex>& master_plies = b.element_plies.at(master_side);
    const std::set<SCVertex>& slave_plies = b.element_plies.at(slave_side);
    if (graph[*master_plies.begin()].classification != ClassificationEnum::MASTER) continue;

    detail::Stacking master, slave;
    double master_total = 0.0, slave_total = 0.0;
    for (const SCVertex ply : plies) {
      const bool on_master = master_plies.count(ply) > 0, on_slave = slave_plies.count(ply) > 0;
      if (on_master && on_slave)
        ORVO_RUNTIME_ERROR("Prepare butt joint: Ply " + graph[ply].name + " does not belong to this butt joint.");
      if (on_master) {
        master_total += thickness(graph, master_side, ply);
        master.emplace_back(ply, master_total);
      } else if (on_slave) {
        slave_total += thickness(graph, slave_side, ply);
        slave.emplace_back(ply, slave_total);
      }
    }
    section_cut::add_edge(graph, joint, node);
    detail::merge_stackings(graph, node, master, slave, master_total / slave_total, tolerance);
  }
}

/// Marks the column of `joint` at base node `node` as in use. Raises a
/// runtime error when the node was not prepared for the joint, or when
/// another joint's column is in use there.
template <typename Graph>
void activate_node_for_butt_joint(Graph& graph, SCVertex joint, SCVertex node) {
  const auto [found, edge] = detail::edge_from(graph, joint, node);
  if (!found) ORVO_RUNTIME_ERROR("activate_node_for_butt_joint: Edge between butt joint and base node not found!");
  for (auto [it, end] = boost::out_edges(node, graph); it != end; ++it) {
    const SCVertex other = boost::target(*it, graph);
    if (graph[other].type == TypeEnum::BUTT_JOINT_SEQUENCE && other != joint && graph[*it].active)
      ORVO_RUNTIME_ERROR("Butt joints " + graph[joint].name + " and " + graph[other].name + " intersect at node" +
                         orvo::linalg::format_vector(graph[node].vec));
  }
  graph[edge].active = true;
}

/// Where the extrusion of joint ply `ply` starts at base node `node` in
/// sector pair `sectors`, and whether its joint's column `column` exists
/// there yet. Before the column exists: the top of the node's stack in the
/// sector. After: the node of the last other ply on the same side of the
/// joint, or, at a node of three or more shells where the ply is alone on
/// its side, the stack's top, which then also replaces the column's start
/// when the column was built in another sector.
template <typename Graph>
std::pair<SCVertex, bool> get_butt_joint_node_of_sector(const Graph& graph, SCVertex node, SCVertex ply,
                                                        SectorPair sectors, ButtJointNodeList& column) {
  const SCVertex joint = get_butt_joint(graph, ply);
  const auto [joint_found, joint_edge] = detail::edge_from(graph, joint, node);
  if (!joint_found)
    ORVO_RUNTIME_ERROR("get_butt_joint_node_of_sector: Edge between butt joint and base node not found!");
  SCVertex start = last_node_of_sector(graph, node, sectors, TypeEnum::NODE);
  const auto [ply_found, ply_edge] = detail::edge_from(graph, ply, node);
  if (!ply_found) ORVO_RUNTIME_ERROR("get_butt_joint_node_of_sector(1): Edge between ply and base node not found!");
  const ClassificationEnum side = graph[ply_edge].location;
  if (!graph[joint_edge].active) return {start, false};

  bool exists = false;
  std::size_t same_side = 0;
  for (const auto& [other, other_node] : column) {
    if (other == ply) {
      exists = true;
      continue;
    }
    if (other == section_cut::null_vertex) continue;
    const auto [found, edge] = detail::edge_from(graph, other, node);
    if (!found) ORVO_RUNTIME_ERROR("get_butt_joint_node_of_sector(2): Edge between ply and base node not found!");
    exists = true;
    if (graph[edge].location == side) {
      ++same_side;
      start = other_node;
    }
  }
  if (same_side == 0 && adjacent_vertices_of_type(graph, node, TypeEnum::SHELL_ELEMENT).size() >= 3 &&
      column.size() >= 2) {
    const auto [found, edge] = detail::edge_from(graph, column[0].second, column[1].second);
    exists = found;
    if (found && (graph[edge].sectors.first != sectors.first || graph[edge].sectors.second != sectors.second))
      column[0].second = start;
  }
  return {start, exists};
}

/// The topmost ply of `joint` at base node `node`: the one of largest
/// vertex index, plies being added in stacking order. Raises an assertion
/// error when no ply of the joint is linked to the node.
template <typename Graph>
SCVertex last_ply_of_butt_joint(const Graph& graph, SCVertex joint, SCVertex node) {
  std::set<SCVertex> sorted_plies;
  for (const SCVertex ply : adjacent_vertices_of_type(graph, node, TypeEnum::PLY))
    if (get_butt_joint(graph, ply) == joint) sorted_plies.insert(ply);
  ORVO_ASSERT_TEXT(sorted_plies.size() > 0, "sorted_plies.size() > 0",
                   "last_ply_of_butt_joint: There are no butt joint plies.");
  return *sorted_plies.rbegin();
}

/// Builds the column of `joint` at base node `node` from `start` up and
/// marks it in use: one node per joint ply with a step of its own (in the
/// order of the node's ply edges, bottom to top), each moved into `plane`
/// and joined to the node below it with `sectors`; a ply without a step
/// shares the node below it. Node ids continue from `counter`. Returns the
/// column. Raises when another joint holds the node, and an assertion error
/// when the first ply has no step of its own.
template <typename Graph>
ButtJointNodeList extrude_butt_joint_node(Graph& graph, SectionCut::extrusion_method_enum method, SCVertex joint,
                                          SCVertex node, SectorPair sectors, orvo::plane plane, SCVertex start,
                                          const LookUpTable3D& table, std::uint64_t& counter) {
  ORVO_LOG(debug) << "    - Extrude butt joint node of butt joint " << graph[joint].name;
  activate_node_for_butt_joint(graph, joint, node);
  ButtJointNodeList column{{section_cut::null_vertex, start}};
  std::size_t created = 0;
  SCVertex new_node = section_cut::null_vertex;
  for (const SCVertex ply : adjacent_vertices_of_type(graph, node, TypeEnum::PLY)) {
    if (get_butt_joint(graph, ply) != joint) continue;
    const auto [d, f] = method == SectionCut::surface_sweep_based
                            ? vector_field_direction(graph, node, start, ply, table, true)
                            : element_based_extrusion_direction(graph, node, ply, true);
    if (d.norm() > 0.0) {
      const orvo::linalg::Vector3 x = into_plane(plane, orvo::linalg::Vector3(graph[column.back().second].vec + d));
      ++counter;
      const ClassificationEnum kind = extrude_node(graph, node, ply).second;
      new_node = section_cut::add_vertex(
          graph, section_cut::VertexProperty(TypeEnum::NODE, kind, counter, section_cut::null_vertex, x, ""));
      section_cut::add_edge(graph, column.back().second, new_node,
                            section_cut::EdgeProperty(sectors, 0.0, 0.0, f, ClassificationEnum::NONE));
      ++created;
    }
    ORVO_ASSERT_TEXT(new_node != section_cut::null_vertex,
                     "new_node != boost::graph_traits<SCGraphT>::null_vertex()",
                     "extrude_butt_joint_node: Node with null vertex found!");
    column.emplace_back(ply, new_node);
  }
  ORVO_LOG(debug) << "      - #nodes created: " << created;
  return column;
}

}  // namespace tamrel::csm::section_cut_graph
