#pragma once
/// The section-cut operations the model update drives: computing a cut by
/// its extrusion method (the plane cut for method 0, the surface cut for
/// the others) and its measures.

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orvo/linalg/format.hpp"
#include "orvo/linalg/plane.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/look_up_table.hpp"
#include "tamrel/csm/section_cut.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/plane_section_cut.hpp"
#include "tamrel/src/csm/section_cut_graph.hpp"
#include "tamrel/src/csm/section_cut_helpers.hpp"
#include "tamrel/src/csm/section_cut_measures.hpp"

namespace tamrel::csm::section_cut {

/// A butt joint's node column at one base node by node label: (ply or the
/// null vertex, label of its node).
using LabelledColumn = std::vector<std::pair<SCVertex, std::uint64_t>>;

namespace detail {

inline LabelledColumn labelled_column(const SCGraphT& g, const section_cut_graph::ButtJointNodeList& list) {
  LabelledColumn column;
  column.reserve(list.size());
  for (const auto& [ply, node] : list) column.emplace_back(ply, g[node].id);
  return column;
}

/// The column with its labels turned into the descriptors of `node_of_label`
/// (the null vertex for a label that several nodes carry). A label without
/// one node (which no healing should leave) is refused rather than extruded
/// from a wrong node.
inline section_cut_graph::ButtJointNodeList resolve_column(
    const SCGraphT& g, SCVertex joint, SCVertex base, const LabelledColumn& column,
    const std::unordered_map<std::uint64_t, SCVertex>& node_of_label) {
  section_cut_graph::ButtJointNodeList list;
  list.reserve(column.size());
  for (const auto& [ply, label] : column) {
    const auto node = node_of_label.find(label);
    if (node == node_of_label.end() || node->second == null_vertex)
      ORVO_RUNTIME_ERROR("update surface section cut: Node " + std::to_string(label) + " of butt joint " +
                         g[joint].name + " at node (coords) " + orvo::linalg::format_vector(g[base].vec) +
                         " is not one node of the section-cut graph.");
    list.emplace_back(ply, node->second);
  }
  return list;
}

}  // namespace detail

/// Builds the surface cut of section cut `sc_vd_` (any extrusion method but
/// 0): its section-cut graph from the crossed shells, then ply by ply in
/// stacking order a node chain per covered base node and the plane elements
/// between them, then reshaping and the node sets of the element sets. The
/// default tolerance (a thousandth of the average element size) and, for
/// the sweep with default look-up settings, the last ply's search radius
/// and neighbour count are written back into the cut. A cut without plane
/// elements (it crosses no shell, or no ply) derives no node sets and is
/// up to date empty. On an error the graph keeps what was built and the
/// cut stays out of date.
template <typename Graph>
void update_surface_section_cut(Graph& graph_, const std::uint64_t sc_vd_) {
  namespace scg = section_cut_graph;
  const auto cut = graph_[sc_vd_].template get<SectionCut>();
  ORVO_LOG(info) << "- Updating surface section cut " << cut->id();
  ORVO_LOG(trace) << "section_cut::update_surface_section_cut " << cut->id();
  ORVO_ASSERT_TEXT(cut->directions_uptodate(), "graph_[sc_vd_].get<SectionCut>()->directions_uptodate()",
                   "Updating surface section cut: Directions of section cut " + cut->id() + " are not up-to-date.");

  const auto& record = orvo::graph::graph_property_traits<Graph>::get(graph_);
  double average_size = record.average_element_size;
  if (average_size < 0.0) average_size = graph::update_average_element_size(graph_);
  if (cut->use_default_tolerance()) {
    cut->tolerance(average_size * 0.001);
    ORVO_LOG(debug) << "  - Default tolerance is " << cut->tolerance();
  }
  const double tolerance = cut->tolerance();
  if (tolerance > average_size * 0.1)
    ORVO_LOG(warning) << "Surface section cut update: The tolerance is greater than 10% of the average element "
                         "size. This can cause issues in the extrusion algorithms.";
  ORVO_ASSERT_TEXT(tolerance > 0., "tolerance > 0.", "Feature tolerance of the surface section cut is negative!");

  detail::init_section_cut_graph(graph_, sc_vd_, tolerance);
  SCGraphT& g = cut->graph();
  scg::analyze_t_joints(g);

  ORVO_LOG(debug) << "  - Collect inputs (elements, plies, nodes and butt joints)";
  std::uint64_t max_node_id = 0, max_element_id = 0;
  std::unordered_map<SCVertex, scg::NodalSectors> sectors;
  std::vector<SCVertex> plies, joints;
  for (SCVertex v = 0; v < boost::num_vertices(g); ++v) {
    switch (g[v].type) {
      case TypeEnum::SHELL_ELEMENT:
        max_element_id = std::max(max_element_id, g[v].id);
        break;
      case TypeEnum::NODE:
        sectors[v] = scg::nodal_sectors(g, v, cut);
        max_node_id = std::max(max_node_id, g[v].id);
        break;
      case TypeEnum::PLY:
        plies.push_back(v);
        break;
      case TypeEnum::BUTT_JOINT_SEQUENCE:
        joints.push_back(v);
        break;
      default:
        break;
    }
  }

  ORVO_LOG(debug) << "  - Prepare butt joints:";
  const double joint_tolerance = record.minimum_analysis_ply_thickness / 10.0;
  // Butt joint -> base node -> its node column. The column's nodes are kept
  // by label: the healing at the end of each ply removes vertices, and every
  // vertex above a removed one moves down, so a descriptor kept for a later
  // ply of the joint would name another vertex. Plies, joints and base
  // nodes come from the construction and lie below every removed vertex.
  std::map<SCVertex, std::map<SCVertex, LabelledColumn>> joint_columns;
  for (const SCVertex joint : joints) {
    scg::analyze_and_prepare_butt_joint(g, joint, plies, joint_tolerance);
    auto& columns = joint_columns[joint];
    for (const SCVertex node : scg::adjacent_vertices_of_type(g, joint, TypeEnum::NODE)) columns[node].clear();
  }

  const SectionCut::extrusion_method_enum method = cut->extrusion_type();
  const bool sweep = method == SectionCut::surface_sweep_based;
  if (sweep) ORVO_LOG(debug) << " - Sweep based extrusion method is selected.";
  ORVO_LOG(debug) << " - Create surface elements for " << plies.size() << " plies:";
  const orvo::plane plane(cut->plane_direction(), cut->plane_point());

  for (const SCVertex ply : plies) {
    // Node label -> descriptor as this ply starts; until its elements are
    // healed the ply only adds vertices.
    std::unordered_map<std::uint64_t, SCVertex> node_of_label;
    if (!joint_columns.empty())
      for (SCVertex v = 0; v < boost::num_vertices(g); ++v)
        if (g[v].type == TypeEnum::NODE) {
          const auto [entry, fresh] = node_of_label.emplace(g[v].id, v);
          if (!fresh) entry->second = null_vertex;
        }
    LookUpTable3D table("LookUpTable3D");
    if (sweep) {
      scg::init_vector_field(g, ply, cut->use_default_lut_settings(), cut->search_radius(),
                             static_cast<int>(cut->number_of_interpolation_points()), table);
      if (cut->use_default_lut_settings()) {
        cut->search_radius(table.effective_search_radius());
        cut->number_of_interpolation_points(table.num_min_neighbors());
      }
    }
    scg::NodeChains chains;
    // Start node -> the node this ply grew from it.
    std::unordered_map<SCVertex, SCVertex> grown_from;
    for (const SCVertex base : scg::ply_nodes(g, ply)) {
      const scg::SectorPair s = scg::active_sector(g, base, ply, sectors.at(base), cut);
      const auto [extrude, kind] = scg::extrude_node(g, base, ply);
      std::vector<SCVertex>& chain = chains[base];
      chain.clear();

      if (extrude && (kind == ClassificationEnum::MASTER || kind == ClassificationEnum::SLAVE)) {
        const SCVertex joint = scg::get_butt_joint(g, ply);
        const auto columns = joint_columns.find(joint);
        ORVO_ASSERT_TEXT(columns != joint_columns.end(), "butt_joint_base_node2ply_node_map.count(bj_vd) > 0",
                         "Update surface section cut: Butt joint map is not up-to-date!");
        const auto column = columns->second.find(base);
        ORVO_ASSERT_TEXT(column != columns->second.end(),
                         "butt_joint_base_node2ply_node_map[bj_vd].count(*n_it) > 0",
                         "Update surface section cut: Butt joint to node map is not up-to-date!");
        scg::ButtJointNodeList list = detail::resolve_column(g, joint, base, column->second, node_of_label);
        const auto [start, exists] = scg::get_butt_joint_node_of_sector(g, base, ply, s, list);
        if (!exists) list = scg::extrude_butt_joint_node(g, method, joint, base, s, plane, start, table, max_node_id);
        column->second = detail::labelled_column(g, list);
        const ClassificationEnum side = g[boost::edge(base, ply, g).first].location;
        // The nearest entry below this ply on its side of the joint, or the column's start.
        std::size_t first = 0, last = 0;
        for (; last < list.size() && list[last].first != ply; ++last) {
          const SCVertex other = list[last].first;
          if (other == section_cut::null_vertex) continue;
          const auto to_base = boost::edge(base, other, g);
          if (to_base.second && g[to_base.first].location == side) first = last;
        }
        chain.push_back(list[first].second);
        for (std::size_t i = first + 1; i < list.size() && i <= last; ++i) {
          const SCVertex node = list[i].second;
          if (node == chain.back()) continue;
          const auto existing = boost::edge(chain.back(), node, g);
          if (!existing.second || g[existing.first].sectors != s)
            section_cut::add_edge(g, chain.back(), node, EdgeProperty(s, 0.0, 0.0, 1.0, ClassificationEnum::NONE));
          chain.push_back(node);
        }
        if (scg::last_ply_of_butt_joint(g, joint, base) == ply) {
          const auto held = boost::edge(joint, base, g);
          if (!held.second)
            ORVO_RUNTIME_ERROR("update surface section cut: Base node not found and cannot be set to inactive!");
          g[held.first].active = false;
        }
        continue;
      }

      const SCVertex top = scg::last_node_of_sector(g, base, s, TypeEnum::NODE);
      chain.push_back(top);
      if (const auto known = grown_from.find(top); known != grown_from.end()) {
        chain.push_back(known->second);
        continue;
      }
      if (!extrude) continue;
      for (auto [it, end] = boost::out_edges(base, g); it != end; ++it) {
        const SCVertex joint = boost::target(*it, g);
        if (g[joint].type != TypeEnum::BUTT_JOINT_SEQUENCE || !g[*it].active) continue;
        ORVO_RUNTIME_ERROR("Ply " + g[ply].name + " interference butt joint " + g[joint].name + " at node (coords) " +
                           orvo::linalg::format_vector(g[base].vec) +
                           "!\nEither change the global ply order or update the definition of the butt joint.");
      }
      const SCVertex added = scg::extrude_ply_node(g, method, ply, base, s, plane, top, table, max_node_id);
      grown_from[top] = added;
      chain.push_back(added);
    }
    scg::NodeRelabels relabels;
    scg::create_surface_elements(graph_, g, ply, chains, cut, max_element_id, &relabels);
    if (!relabels.empty())
      for (auto& [joint, columns] : joint_columns)
        for (auto& [base, column] : columns)
          for (auto& entry : column) entry.second = scg::relabelled(relabels, entry.second);
  }

  scg::connect_t_joint(g, cut);
  scg::check_and_reshape_elements(g, cut);
  bool has_plane_elements = false;
  for (SCVertex v = 0; v < boost::num_vertices(g) && !has_plane_elements; ++v)
    has_plane_elements = g[v].type == TypeEnum::PLANE_ELEMENT;
  if (has_plane_elements)
    detail::extract_named_selections(graph_, sc_vd_);
  else
    ORVO_LOG(debug) << "  - No plane elements: node sets are not derived.";
  cut->section_cut_uptodate(true);
}

}  // namespace tamrel::csm::section_cut
