#pragma once
/// Editing the sequence entities of a modeling group from scripts: creating
/// members, copying plies and interface layers with their links, the links
/// themselves, and deleting plies, layers and whole groups with what
/// depends on them. Copies that fail halfway leave the graph as it was.

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/edge_properties.hpp"
#include "tamrel/csm/element_selection_rule.hpp"
#include "tamrel/csm/modeling_group.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/butt_joint_sequence.hpp"
#include "tamrel/src/csm/clear_vertices.hpp"
#include "tamrel/src/csm/dependency_propagation.hpp"
#include "tamrel/src/csm/interface_layer.hpp"
#include "tamrel/src/csm/ply_direction_maps.hpp"
#include "tamrel/src/csm/sequence_entity.hpp"

namespace tamrel::csm {

namespace sequence_entity::detail {

/// Runs `link` on the new copy `k`; when it fails the copy goes again with
/// its edges and the error is rethrown.
template <typename Graph, typename Fn>
void link_or_discard(Graph& graph_, std::uint64_t k, std::size_t vertices_before, Fn&& link) {
  try {
    link();
  } catch (...) {
    graph::discard_new_vertex(graph_, k, vertices_before);
    throw;
  }
}

}  // namespace sequence_entity::detail

namespace modeling_ply {

/// Links oriented selection set `oss_vd` to the ply (edge 30) unless it
/// would share a layered shell with a set already linked.
template <typename Graph>
typename boost::graph_traits<Graph>::edge_descriptor add_aligned_pick_group(Graph& graph_, std::uint64_t mp_vd,
                                                                            std::uint64_t oss_vd) {
  if (graph_[oss_vd].type() != entity_base::ORIENTED_SELECTION_SET)
    ORVO_RUNTIME_ERROR("add_aligned_pick_group: Vertex provided is not an oriented_selection_set!");
  graph::oriented_selection_set_overlap_check(graph_, mp_vd, oss_vd, true);
  return graph::add_flagged_edge(graph_, mp_vd, oss_vd, edge_base::MODELING_PLY_OSS, false, false);
}

/// Makes `material_vd` (fabric, stack-up or sub-laminate) the ply's only material.
template <typename Graph>
void set_modeling_ply_material(Graph& graph_, std::uint64_t mp_vd, std::uint64_t material_vd) {
  const auto type = graph_[material_vd].type();
  if (type != entity_base::FABRIC && type != entity_base::STACKUP && type != entity_base::SUB_LAMINATE)
    ORVO_RUNTIME_ERROR("Vertex provided is not a Modeling Ply Material");
  std::vector<typename boost::graph_traits<Graph>::edge_descriptor> old;
  for (auto [it, end] = out_edges(mp_vd, graph_); it != end; ++it) {
    const auto other = graph_[target(*it, graph_)].type();
    if (other == entity_base::FABRIC || other == entity_base::STACKUP || other == entity_base::SUB_LAMINATE)
      old.push_back(*it);
  }
  for (const auto& e : old) boost::remove_edge(e, graph_);
  graph::add_flagged_edge(graph_, mp_vd, material_vd, edge_base::MODELING_PLY_MATERIAL, true, true);
  auto* mp = graph_[mp_vd].template get_raw<ModelingPly>();
  mp->modeling_ply_uptodate(false);
  mp->draping_uptodate(false);
}

/// A copy of ply `source_` with its sets, material, rules and table
/// columns, a member of group `mg_vd_` unless that is null. Derived plies,
/// core geometry, taper, butt joints, drapings and other groups are not
/// copied. A failing link leaves the graph as it was; a material that
/// cannot be set is reported and left out.
template <typename Graph>
std::uint64_t copy_modeling_ply(Graph& graph_, std::uint64_t source_, std::uint64_t mg_vd_) {
  ORVO_ASSERT_TEXT(graph_[source_].template is<ModelingPly>(), "graph_[source_].template is<ModelingPly>()",
                   "modeling_ply::copy_modeling_ply - Vertex is not of type ModelingPly.");
  if (mg_vd_ != null_vertex)
    ORVO_ASSERT_TEXT(graph_[mg_vd_].template is<ModelingGroup>(), "graph_[mpg_vd_].template is<ModelingGroup>()",
                     "copy_modeling_ply(...) failed, given vertex to modeling group has incorrect type.");
  const std::size_t before = num_vertices(graph_);
  const std::uint64_t k = graph::copy_sequence_entity<ModelingPly>(graph_, source_);
  sequence_entity::detail::link_or_discard(graph_, k, before, [&] {
    if (mg_vd_ != null_vertex)
      graph::add_flagged_edge(graph_, mg_vd_, k, edge_base::MODELING_GROUP_SEQUENCE, true, false);
    for (const auto oss : interface_layer::detail::linked(graph_, source_, edge_base::MODELING_PLY_OSS))
      add_aligned_pick_group(graph_, k, oss);
  });
  const auto materials = interface_layer::detail::linked(graph_, source_, edge_base::MODELING_PLY_MATERIAL);
  if (!materials.empty()) {
    try {
      set_modeling_ply_material(graph_, k, materials.back());
    } catch (const std::exception& e) {
      ORVO_LOG(warning) << "copy_modeling_ply: material of " << graph_[source_].template get_raw<ModelingPly>()->id()
                        << " not copied: " << e.what();
    }
  }
  // Rule and column links are collected before any is inserted: the new
  // edges then follow the source's order, rules first. A rule link that
  // carries no parameters is copied as the plain link it is.
  struct Copied {
    std::uint64_t other;
    edge_base::id_type type;
    edge_base* property;  // null: a plain link
  };
  std::vector<Copied> rules, columns;
  for (auto [it, end] = out_edges(source_, graph_); it != end; ++it) {
    const std::uint64_t other = target(*it, graph_);
    const auto& edge = graph_[*it];
    if (edge.type() == edge_base::OSS_RULE && graph_[other].template is<ElementSelectionRule>())
      rules.push_back({other, edge.type(),
                       edge.has_object() ? new RuleProperty(*edge.template get_raw<RuleProperty>()) : nullptr});
    else if (edge.type() == edge_base::LOOKUP_TABLE_COLUMN && edge.has_object())
      columns.push_back(
          {other, edge.type(), new LookUpTableColumnProperty(*edge.template get_raw<LookUpTableColumnProperty>())});
  }
  for (const auto* list : {&rules, &columns})
    for (const Copied& c : *list) {
      if (c.property == nullptr)
        graph::add_flagged_edge(graph_, k, c.other, c.type, false, false);
      else if (c.type == edge_base::OSS_RULE)
        graph::add_flagged_edge(graph_, k, c.other, static_cast<RuleProperty*>(c.property), false, false);
      else
        graph::add_flagged_edge(graph_, k, c.other, static_cast<LookUpTableColumnProperty*>(c.property), false, false);
    }
  auto* copy = graph_[k].template get_raw<ModelingPly>();
  copy->sequence_number_uptodate(false);
  copy->modeling_ply_uptodate(false);
  return k;
}

/// Removes the ply with its production plies and the analysis plies and
/// drapings below them, after marking what depends on it: the later plies
/// whose production plies follow from geometry, rules or taper, and the
/// results on the plies.
template <typename Graph>
void delete_modeling_ply(Graph& graph_, std::uint64_t mp_vd) {
  auto* mp = graph_[mp_vd].template get_raw<ModelingPly>();
  mp->sequence_number_uptodate(false);
  mp->modeling_ply_uptodate(false);
  mp->production_plies_uptodate(false);
  mp->draping_uptodate(false);
  mp->sensors_uptodate(false);
  update_modeling_ply_dependencies(graph_, mp_vd);

  std::vector<std::uint64_t> doomed;
  for (auto [it, end] = adjacent_vertices(mp_vd, graph_); it != end; ++it) {
    if (graph_[*it].type() != entity_base::PRODUCTION_PLY) continue;
    doomed.push_back(*it);
    for (auto [b, b_end] = adjacent_vertices(*it, graph_); b != b_end; ++b) {
      const auto type = graph_[*b].type();
      if (type == entity_base::ANALYSIS_PLY || type == entity_base::DRAPING) doomed.push_back(*b);
    }
  }

  const std::uint32_t nr = mp->ply_nr();
  const std::size_t n = num_vertices(graph_);
  for (std::size_t v = 0; v < n; ++v) {
    if (graph_[v].type() != entity_base::MODELING_PLY) continue;
    auto* later = graph_[v].template get_raw<ModelingPly>();
    if (later->ply_nr() <= nr) continue;
    for (auto [it, end] = out_edges(v, graph_); it != end; ++it) {
      const auto type = graph_[*it].type();
      if (type == edge_base::MODELING_PLY_CORE_GEOMETRY || type == edge_base::OSS_RULE ||
          type == edge_base::MODELING_PLY_TAPER_EDGE_SET) {
        later->production_plies_uptodate(false);
        break;
      }
    }
  }

  graph::invalidate_ply_dependents(graph_, std::vector<std::uint64_t>{mp_vd});
  doomed.push_back(mp_vd);
  std::sort(doomed.begin(), doomed.end());
  doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
  graph::remove_vertices(graph_, doomed);
}

}  // namespace modeling_ply

namespace interface_layer {

/// Links oriented selection set `oss_vd` to the layer (edge 140, an existing
/// link reused) unless it would share a layered shell with a set already linked.
template <typename Graph>
typename boost::graph_traits<Graph>::edge_descriptor add_aligned_pick_group(Graph& graph_, std::uint64_t il_vd,
                                                                            std::uint64_t oss_vd) {
  if (graph_[oss_vd].type() != entity_base::ORIENTED_SELECTION_SET)
    ORVO_RUNTIME_ERROR("Vertex provided is not an oriented_selection_set!");
  ORVO_LOG(debug) << "add_aligned_pick_group";
  graph::oriented_selection_set_overlap_check(graph_, il_vd, oss_vd, true);
  graph_[il_vd].template get_raw<InterfaceLayer>()->interface_layer_uptodate(false);
  ORVO_LOG(debug) << "add_aligned_pick_group - end";
  return graph::add_flagged_edge(graph_, il_vd, oss_vd, edge_base::INTERFACE_LAYER_OSS, true, false);
}

/// Links an element set or oriented selection set as the layer's open area (edge 142).
template <typename Graph>
typename boost::graph_traits<Graph>::edge_descriptor add_open_area_set(Graph& graph_, std::uint64_t il_vd,
                                                                       std::uint64_t set_vd) {
  const auto type = graph_[set_vd].type();
  if (type != entity_base::ELEMENT_SET && type != entity_base::ORIENTED_SELECTION_SET)
    ORVO_RUNTIME_ERROR("add_open_area_set: Vertex provided is not an element_set or oriented_selection_set!");
  graph_[il_vd].template get_raw<InterfaceLayer>()->interface_layer_uptodate(false);
  return graph::add_flagged_edge(graph_, il_vd, set_vd, edge_base::INTERFACE_LAYER_OPEN_AREA, true, false);
}

/// A copy of layer `source_` with its open areas and sets, a member of
/// group `mg_vd_`. A failure leaves the graph as it was.
template <typename Graph>
std::uint64_t copy_interface_layer(Graph& graph_, std::uint64_t source_, std::uint64_t mg_vd_) {
  ORVO_ASSERT_TEXT(graph_[source_].template is<InterfaceLayer>(), "graph_[source_].template is<InterfaceLayer>()",
                   "interface_layer::copy_interface_layer - Vertex is not of type InterfaceLayer.");
  if (mg_vd_ == null_vertex || !graph_[mg_vd_].template is<ModelingGroup>())
    ORVO_RUNTIME_ERROR("copy_interface_layer: No Modeling Group given to link with new Interface Layer.");
  const std::size_t before = num_vertices(graph_);
  const std::uint64_t k = graph::copy_sequence_entity<InterfaceLayer>(graph_, source_);
  sequence_entity::detail::link_or_discard(graph_, k, before, [&] {
    graph::add_flagged_edge(graph_, mg_vd_, k, edge_base::MODELING_GROUP_SEQUENCE, true, false);
    for (const auto set : interface_layer::detail::linked(graph_, source_, edge_base::INTERFACE_LAYER_OPEN_AREA))
      add_open_area_set(graph_, k, set);
    for (const auto oss : interface_layer::detail::linked(graph_, source_, edge_base::INTERFACE_LAYER_OSS))
      add_aligned_pick_group(graph_, k, oss);
  });
  auto* copy = graph_[k].template get_raw<InterfaceLayer>();
  copy->sequence_number_uptodate(false);
  copy->interface_layer_uptodate(false);
  return k;
}

/// Removes the layer after marking the section cuts and the solid models
/// on its elements out of date.
template <typename Graph>
void delete_interface_layer(Graph& graph_, std::uint64_t il_vd) {
  auto* layer = graph_[il_vd].template get_raw<InterfaceLayer>();
  layer->sequence_number_uptodate(false);
  layer->interface_layer_uptodate(false);
  graph::invalidate_geometry_dependents(graph_, std::vector<std::uint64_t>{il_vd});
  orvo::graph::remove_vertex(graph_, il_vd);
}

}  // namespace interface_layer

namespace modeling_group {

/// A new member of class T in the group: named and identified by `name`
/// and `id` (both absent: a unique id, also the name), unique among all
/// sequence entities, in the graph and linked to the group (edge 180).
/// The group is found first: a group not in the graph raises and leaves
/// the graph as it was.
template <typename T, typename Graph>
boost::shared_ptr<T> create_sequence_entity(Graph& graph_, const ModelingGroup& group, const char* default_name,
                                            const std::optional<std::string>& name,
                                            const std::optional<std::string>& id) {
  const std::uint64_t mg = group.vertex(graph_);
  auto entity = boost::shared_ptr<T>(new T(default_name));
  if (!name && !id) {
    entity->update_id(graph_);
    entity->name(entity->id());
  } else {
    entity->name(name.value_or(""));
    if (entity->id_follows_name()) entity->id(entity->name());
    if (id && !id->empty()) entity->id(*id);
    entity->update_id(graph_);
  }
  const std::uint64_t vd = orvo::graph::add_vertex(graph_, entity, true);
  entity->vd_cache(vd);
  graph::add_flagged_edge(graph_, mg, vd, edge_base::MODELING_GROUP_SEQUENCE, true, false);
  return entity;
}

/// Deletes the group's members (type-180 links) and the group. A joint the
/// group takes part in is marked out of date; other links are reported.
template <typename Graph>
void delete_group(Graph& graph_, std::uint64_t mg_vd_) {
  for (const auto member : sequence_entities(graph_, mg_vd_)) {
    const auto type = graph_[member].type();
    switch (type) {
      case entity_base::MODELING_PLY:
        modeling_ply::delete_modeling_ply(graph_, member);
        break;
      case entity_base::INTERFACE_LAYER:
        interface_layer::delete_interface_layer(graph_, member);
        break;
      case entity_base::BUTT_JOINT_SEQUENCE:
        butt_joint_sequence::delete_butt_joint_sequence(graph_, member);
        break;
      default:
        ORVO_LOG(warning) << "delete modeling group does not delete entity of type " << static_cast<int>(type);
    }
  }
  for (auto [it, end] = out_edges(mg_vd_, graph_); it != end; ++it) {
    const std::uint64_t other = target(*it, graph_);
    if (graph_[*it].type() == edge_base::BUTT_JOINT) {
      auto* joint = graph_[other].template get_raw<ButtJointSequence>();
      ORVO_LOG(debug) << "   update status of " << joint->id();
      joint->butt_joint_sequence_uptodate(false);
    } else {
      ORVO_LOG(warning) << "delete modeling group does not update link to entity_type: "
                        << static_cast<int>(graph_[other].type());
    }
  }
  orvo::graph::remove_vertex(graph_, mg_vd_);
}

}  // namespace modeling_group

}  // namespace tamrel::csm
