#pragma once
/// Butt-joint sequences: plies meeting edge to edge. A joint is linked by
/// edges of type 170 (side and level on the edge) to modeling plies or to
/// modeling groups standing for all their plies, and must not lie below any
/// active ply it joins. Its update validates that order; the look-ups find
/// the joint of a ply and the plies of a joint.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/edge_properties.hpp"
#include "tamrel/csm/modeling_group.hpp"
#include "tamrel/csm/section_cut.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/ply_chain.hpp"
#include "tamrel/src/csm/sequence_entity.hpp"
#include "tamrel/src/csm/solid_model/solid_model_entities.hpp"

namespace tamrel::csm::butt_joint_sequence {

using PlyType = ButtJointEdgeProperty::ply_type_enum;
/// (entity, level) in the order of the joint's edge list.
using EntityLevels = std::vector<std::pair<std::uint64_t, std::uint32_t>>;

namespace detail {
template <typename Graph>
const SequenceEntity* sequence(const Graph& graph_, std::uint64_t vd) {
  return graph_[vd].template get_raw<SequenceEntity>();
}
template <typename Graph>
std::string group_id(const Graph& graph_, std::uint64_t vd) {
  return graph_[vd].template get_raw<ModelingGroup>()->id();
}
}  // namespace detail

/// The joint's edges of type 170 on side `t`, edge-list order, the joint as source.
template <typename Graph>
std::vector<typename boost::graph_traits<Graph>::edge_descriptor> get_edges(const Graph& graph_,
                                                                            const std::uint64_t butt_joint_vd_,
                                                                            const PlyType t) {
  ORVO_ASSERT_TEXT(graph_[butt_joint_vd_].template is<ButtJointSequence>(),
                   "graph_[butt_joint_vd_].template is<csm::ButtJointSequence>()",
                   "butt_joint_sequence::get_edges - Vertex is not of type ButtJointSequence.");
  std::vector<typename boost::graph_traits<Graph>::edge_descriptor> edges;
  for (auto [it, end] = out_edges(butt_joint_vd_, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::BUTT_JOINT &&
        graph_[*it].template get_raw<ButtJointEdgeProperty>()->ply_type() == t)
      edges.push_back(*it);
  return edges;
}

/// (linked entity, level) of every edge of side `t`.
template <typename Graph>
EntityLevels get_entity_levels(const Graph& graph_, std::uint64_t butt_joint_vd_, const PlyType t) {
  EntityLevels levels;
  for (const auto& e : get_edges(graph_, butt_joint_vd_, t))
    levels.emplace_back(target(e, graph_), graph_[e].template get_raw<ButtJointEdgeProperty>()->level());
  return levels;
}

/// The modeling plies of side `t`, modeling groups expanded (each member
/// with the group's level). Ignores `active`: every linked ply must lie
/// below the joint.
template <typename Graph>
EntityLevels get_modeling_plies(const Graph& graph_, const std::uint64_t butt_joint_vd_, const PlyType t) {
  const EntityLevels linked = get_entity_levels(graph_, butt_joint_vd_, t);
  const auto* joint = detail::sequence(graph_, butt_joint_vd_);
  const std::uint32_t n = joint->ply_nr();
  EntityLevels plies;
  for (const auto& [e, level] : linked) {
    const auto type = graph_[e].type();
    if (type == entity_base::MODELING_PLY) {
      const auto* mp = detail::sequence(graph_, e);
      if (mp->ply_nr() > n)
        ORVO_RUNTIME_ERROR("Modeling ply " + mp->id() + " has a greater global ply number than butt joint " +
                           joint->id() + ". Please reorder the plies.");
      plies.emplace_back(e, level);
    } else if (type == entity_base::MODELING_GROUP) {
      for (auto [it, end] = adjacent_vertices(e, graph_); it != end; ++it) {
        if (graph_[*it].type() != entity_base::MODELING_PLY) continue;
        const auto* mp = detail::sequence(graph_, *it);
        if (mp->ply_nr() > n)
          ORVO_RUNTIME_ERROR("Modeling ply " + mp->id() + " of ply group " + detail::group_id(graph_, e) +
                             " has a greater global ply number than butt joint " + joint->id() +
                             ". Please reorder the plies.");
        plies.emplace_back(*it, level);
      }
    } else {
      ORVO_RUNTIME_ERROR("Butt Joint " + joint->id() + " is linked with unknown entity.");
    }
  }
  return plies;
}

/// Checks the order of the joint against its active plies and marks it up
/// to date; an inactive joint is marked without checks. A failed check
/// leaves both flags as they were.
template <typename Graph>
void update_butt_joint_sequence(Graph& graph_, const std::uint64_t butt_joint_vd_) {
  ORVO_ASSERT_TEXT(graph_[butt_joint_vd_].template is<ButtJointSequence>(),
                   "graph_[butt_joint_vd_].template is<ButtJointSequence>()",
                   "butt_joint_sequence::update_butt_joint_sequence - Vertex is not of type ButtJointSequence.");
  auto* joint = graph_[butt_joint_vd_].template get_raw<ButtJointSequence>();
  ORVO_LOG(debug) << " - Update butt joint sequence " << joint->id();
  if (joint->sequence_number_uptodate() && joint->butt_joint_sequence_uptodate()) return;
  if (joint->active()) {
    const std::uint32_t n = joint->ply_nr();
    EntityLevels linked = get_entity_levels(graph_, butt_joint_vd_, ButtJointEdgeProperty::master);
    const EntityLevels slaves = get_entity_levels(graph_, butt_joint_vd_, ButtJointEdgeProperty::slave);
    linked.insert(linked.end(), slaves.begin(), slaves.end());
    for (const auto& [e, level] : linked) {
      for (auto [it, end] = out_edges(e, graph_); it != end; ++it) {
        const std::uint64_t other = target(*it, graph_);
        if (graph_[*it].type() != edge_base::BUTT_JOINT || other == butt_joint_vd_) continue;
        const auto* o = detail::sequence(graph_, other);
        if (o->active() && o->ply_nr() < n)
          ORVO_RUNTIME_ERROR("Butt joint " + joint->id() +
                             " cannot be updated because some plies are already linked with butt joint " + o->id() +
                             ".");
      }
      const auto type = graph_[e].type();
      if (type == entity_base::MODELING_PLY) {
        const auto* mp = detail::sequence(graph_, e);
        if (mp->active() && mp->ply_nr() > n)
          ORVO_RUNTIME_ERROR("Modeling ply " + mp->id() + " has a greater global ply number than butt joint " +
                             joint->id() + ". Please reorder the sequences.");
      } else if (type == entity_base::MODELING_GROUP) {
        for (auto [it, end] = adjacent_vertices(e, graph_); it != end; ++it) {
          if (graph_[*it].type() != entity_base::MODELING_PLY) continue;
          const auto* mp = detail::sequence(graph_, *it);
          if (mp->active() && mp->ply_nr() > n)
            ORVO_RUNTIME_ERROR("Modeling ply " + mp->id() + " of Modeling Group " + detail::group_id(graph_, e) +
                               " has a greater global ply number than butt joint " + joint->id() +
                               ". Please reorder the sequences.");
        }
      }
    }
  }
  joint->butt_joint_sequence_uptodate(true);
  joint->sequence_number_uptodate(true);
}

/// An out-of-date joint invalidates every solid model and section cut.
template <typename Graph>
void update_butt_joint_sequence_dependencies(Graph& graph_, const std::uint64_t butt_joint_vd_) {
  ORVO_ASSERT_TEXT(graph_[butt_joint_vd_].template is<ButtJointSequence>(),
                   "graph_[butt_joint_vd_].template is<ButtJointSequence>()",
                   "butt_joint_sequence::update_butt_joint_sequence_dependencies - Vertex is not of type "
                   "ButtJointSequence.");
  const auto* joint = graph_[butt_joint_vd_].template get_raw<ButtJointSequence>();
  if (joint->sequence_number_uptodate() && joint->butt_joint_sequence_uptodate()) return;
  for (auto [it, end] = adjacent_vertices(butt_joint_vd_, graph_); it != end; ++it) {
    const auto type = graph_[*it].type();
    if (type == entity_base::MODELING_PLY || type == entity_base::MODELING_GROUP) continue;
    ORVO_LOG(warning) << "Update butt joint dependencies does not update the link to entity_type: "
                      << static_cast<int>(type);
  }
  const std::size_t n = num_vertices(graph_);
  for (std::size_t v = 0; v < n; ++v) {
    const auto& wrapper = graph_[v];
    if (wrapper.template is<solid_model::SolidModelBase>())
      wrapper.template get_raw<solid_model::SolidModelBase>()->solids_uptodate(false);
    else if (wrapper.type() == entity_base::SECTION_CUT)
      wrapper.template get_raw<SectionCut>()->section_cut_uptodate(false);
  }
}

/// The active butt-joint sequence of a ply's sequence entity, linked
/// directly or through a modeling group; (null vertex, false) without one.
/// Two raise the runtime error naming both.
template <typename Graph>
std::pair<std::uint64_t, bool> butt_joint_sequence_from_ply(const Graph& graph_, const std::uint64_t ply_vd_) {
  const std::uint64_t s = sequence_entity::get_sequence_entity(graph_, ply_vd_);
  std::uint64_t found = null_vertex;
  const auto record = [&](std::uint64_t joint) {
    if (!detail::sequence(graph_, joint)->active()) return;
    if (found != null_vertex)
      ORVO_RUNTIME_ERROR("butt_joint_sequence_from_ply: Modeling Ply " + detail::sequence(graph_, s)->id() +
                         " is linked to more than one butt joint sequence. " + detail::sequence(graph_, joint)->id() +
                         " and " + detail::sequence(graph_, found)->id() + ".");
    found = joint;
  };
  for (auto [it, end] = out_edges(s, graph_); it != end; ++it) {
    const std::uint64_t other = target(*it, graph_);
    if (graph_[*it].type() == edge_base::BUTT_JOINT && graph_[other].template is<ButtJointSequence>()) {
      record(other);
    } else if (graph_[other].type() == entity_base::MODELING_GROUP) {
      for (auto [g, g_end] = out_edges(other, graph_); g != g_end; ++g)
        if (graph_[*g].type() == edge_base::BUTT_JOINT && graph_[target(*g, graph_)].template is<ButtJointSequence>())
          record(target(*g, graph_));
    }
  }
  return {found, found != null_vertex};
}

/// (side, level) of the link between joint and ply: the direct edge, or the
/// edge 170 of the ply's first modeling group.
template <typename Graph>
std::pair<PlyType, std::uint32_t> edge_type(const Graph& graph_, const std::uint64_t butt_joint_vd_,
                                            const std::uint64_t ply_vd_) {
  using GraphT = Graph;
  ORVO_ASSERT_TEXT(graph_[butt_joint_vd_].template is<ButtJointSequence>(),
                   "graph_[butt_joint_vd_].template is<ButtJointSequence>()",
                   "butt_joint_sequence::edge_type - Vertex is not of type ButtJointSequence.");
  const std::uint64_t s = sequence_entity::get_sequence_entity(graph_, ply_vd_);
  const auto property = [&](const auto& e) {
    const auto* p = graph_[e].template get_raw<ButtJointEdgeProperty>();
    return std::pair<PlyType, std::uint32_t>{p->ply_type(), p->level()};
  };
  // Only a link edge carries a side and level; another edge between the two
  // would be read as one.
  for (auto [it, end] = out_edges(butt_joint_vd_, graph_); it != end; ++it)
    if (target(*it, graph_) == s && graph_[*it].type() == edge_base::BUTT_JOINT) return property(*it);
  std::uint64_t mpg_vd = boost::graph_traits<GraphT>::null_vertex();
  for (auto [it, end] = adjacent_vertices(s, graph_); it != end; ++it)
    if (graph_[*it].type() == entity_base::MODELING_GROUP) {
      mpg_vd = *it;
      break;
    }
  ORVO_ASSERT(mpg_vd != boost::graph_traits<GraphT>::null_vertex(), "edge_type: ModelingGroup not found!");
  for (auto [it, end] = out_edges(mpg_vd, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::BUTT_JOINT && target(*it, graph_) == butt_joint_vd_) return property(*it);
  ORVO_RUNTIME_ERROR("butt_joint_sequence::edge_type - Modeling ply " + detail::sequence(graph_, s)->id() +
                     " is not linked with Butt Joint " + detail::sequence(graph_, butt_joint_vd_)->id());
}

/// Links ply or group `x_vd` to the joint on side `ply_type` at `level`,
/// replacing an earlier link between the two; the joint is then out of date.
template <typename Graph>
void add_sequence(Graph& graph_, const std::uint64_t butt_joint_vd_, const std::uint64_t x_vd, const PlyType ply_type,
                  const std::uint32_t level) {
  ORVO_ASSERT_TEXT(graph_[butt_joint_vd_].template is<ButtJointSequence>(),
                   "graph_[butt_joint_vd_].template is<csm::ButtJointSequence>()",
                   "butt_joint_sequence::add_sequence - Vertex is not of type ButtJointSequence.");
  const auto type = graph_[x_vd].type();
  if (type != entity_base::MODELING_PLY && type != entity_base::MODELING_GROUP)
    ORVO_RUNTIME_ERROR("butt_joint_sequence::add_sequence - Vertex is not of type Modeling Ply or Modeling Group.");
  std::vector<typename boost::graph_traits<Graph>::edge_descriptor> old;
  for (auto [it, end] = out_edges(x_vd, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::BUTT_JOINT && target(*it, graph_) == butt_joint_vd_) old.push_back(*it);
  for (const auto& e : old) boost::remove_edge(e, graph_);
  graph::add_flagged_edge(graph_, butt_joint_vd_, x_vd, new ButtJointEdgeProperty(ply_type, level), false, false);
  graph_[butt_joint_vd_].template get_raw<ButtJointSequence>()->butt_joint_sequence_uptodate(false);
}

/// A copy of joint `source_` linked to the same plies and groups (side and
/// level kept, edge order) and, unless `mg_vd_` is null, a member of that
/// group. A failure leaves the graph as it was.
template <typename Graph>
std::uint64_t copy_butt_joint_sequence(Graph& graph_, const std::uint64_t source_, const std::uint64_t mg_vd_) {
  ORVO_ASSERT_TEXT(graph_[source_].template is<ButtJointSequence>(),
                   "graph_[source_].template is<ButtJointSequence>()",
                   "butt_joint_sequence::copy_butt_jont_sequence - Vertex is not of type ButtJointSequence.");
  if (mg_vd_ != null_vertex)
    ORVO_ASSERT_TEXT(graph_[mg_vd_].template is<ModelingGroup>(), "graph_[mg_vd_].template is<ModelingGroup>()",
                     "copy_butt_joint_sequence(...) failed, given vertex to modeling group has incorrect type.");
  struct Link {
    std::uint64_t other;
    PlyType ply_type;
    std::uint32_t level;
  };
  std::vector<Link> links;
  for (auto [it, end] = out_edges(source_, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::BUTT_JOINT) {
      const auto* p = graph_[*it].template get_raw<ButtJointEdgeProperty>();
      links.push_back(Link{target(*it, graph_), p->ply_type(), p->level()});
    }
  const std::size_t before = num_vertices(graph_);
  const std::uint64_t k = graph::copy_sequence_entity<ButtJointSequence>(graph_, source_);
  try {
    if (mg_vd_ != null_vertex)
      graph::add_flagged_edge(graph_, mg_vd_, k, edge_base::MODELING_GROUP_SEQUENCE, true, false);
    for (const auto& link : links) add_sequence(graph_, k, link.other, link.ply_type, link.level);
  } catch (...) {
    graph::discard_new_vertex(graph_, k, before);
    throw;
  }
  graph_[k].template get_raw<ButtJointSequence>()->butt_joint_sequence_uptodate(false);
  return k;
}

/// Removes the joint after invalidating what depends on it.
template <typename Graph>
void delete_butt_joint_sequence(Graph& graph_, const std::uint64_t butt_joint_vd_) {
  ORVO_ASSERT_TEXT(graph_[butt_joint_vd_].template is<ButtJointSequence>(),
                   "graph_[butt_joint_vd_].template is<ButtJointSequence>()",
                   "butt_joint_sequence::delete_butt_joint_sequence - Vertex is not of type ButtJointSequence.");
  auto* joint = graph_[butt_joint_vd_].template get_raw<ButtJointSequence>();
  if (joint->butt_joint_sequence_uptodate()) joint->butt_joint_sequence_uptodate(false);
  update_butt_joint_sequence_dependencies(graph_, butt_joint_vd_);
  orvo::graph::remove_vertex(graph_, butt_joint_vd_);
}

}  // namespace tamrel::csm::butt_joint_sequence
