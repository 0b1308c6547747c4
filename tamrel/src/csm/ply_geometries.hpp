#pragma once
/// Where plies lie through the thickness of a layered shell: the element's
/// own offset, the offset of every ply of an element relative to the
/// reference surface, and per node the offset vector of one ply.

#include <boost/unordered_map.hpp>
#include <algorithm>
#include <boost/unordered_set.hpp>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "tamrel/csm/ply_thickness.hpp"
#include "tamrel/src/csm/parallel_verdicts.hpp"
#include "orvo/linalg/vector.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/graph_property_traits.hpp"
#include "tamrel/application.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/entity_base.hpp"
#include "tamrel/csm/offset.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/adjacent_elements.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/element_orientations.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/oriented_selection_set.hpp"
#include "tamrel/src/csm/ply_chain.hpp"
#include "tamrel/src/csm/ply_direction_maps.hpp"
#include "tamrel/src/csm/ply_thicknesses.hpp"

namespace tamrel::csm::ply_geometries {

/// The fraction of the ply thickness by which its reference plane is
/// shifted: 1.0 for type 1, 0.5 for type 2, 0.0 for any other type. Type 0
/// (no offset) raises the runtime error: there is nothing to evaluate.
double offset_factor(const entity_base::offset_type type);

/// Element -> (ply -> offset of the ply's reference plane from the
/// element's reference surface, along the element normal).
using PlyOffsetMap = boost::unordered_map<std::uint64_t, boost::unordered_map<std::uint64_t, double>>;
/// Node -> offset vector of one ply; NaN where no element contributes.
using NodeOffsetMap = boost::unordered_map<std::uint64_t, orvo::linalg::Vector3>;

/// The global number of a modeling, production or analysis ply.
template <typename Graph>
std::uint64_t ply_nr(const Graph& graph_, std::uint64_t ply_vd_) {
  switch (graph_[ply_vd_].type()) {
    case entity_base::MODELING_PLY:
      return graph_[ply_vd_].template get_raw<SequenceEntity>()->ply_nr();
    case entity_base::PRODUCTION_PLY:
      return graph_[ply_vd_].template get_raw<ProductionPly>()->pp_ply_nr();
    case entity_base::ANALYSIS_PLY:
      return graph_[ply_vd_].template get_raw<AnalysisPly>()->ap_ply_nr();
    default:
      ORVO_RUNTIME_ERROR("ply_nr: Unknown type!");
  }
}

/// Where the stack starts for the element's offset record (kind, value)
/// and laminate thickness `thickness`: kinds 0 to 2 are relative to the
/// laminate, kind 3 is absolute.
template <typename Graph>
double initial_vintorax_offset(Graph& graph_, std::uint64_t el_vd_, double thickness) {
  const auto [kind, value] = graph_[el_vd_].template get_raw<LayeredShell>()->offset();
  switch (kind) {
    case 0:
      return -value;
    case 1:
      return -thickness / 2.0 - value;
    case 2:
      return -thickness - value;
    case 3:
      return value;
    default:
      ORVO_RUNTIME_ERROR("initial_vintorax_offset: Offset type is not supported.");
  }
}

/// What `ply_offset_orientation` reads of a ply, the same at every
/// element: an analysis ply itself, or else the oriented selection sets of
/// the ply's modeling ply (an interface layer's own).
struct OffsetOrientationSource {
  std::uint64_t analysis_ply = null_vertex;
  boost::unordered_set<std::uint64_t> sets;
};

/// The source of a ply; another vertex type raises the runtime error.
template <typename Graph>
OffsetOrientationSource offset_orientation_source(const Graph& graph_, std::uint64_t ply_vd_) {
  OffsetOrientationSource source;
  std::uint64_t se = ply_vd_;
  switch (graph_[ply_vd_].type()) {
    case entity_base::ANALYSIS_PLY:
      source.analysis_ply = ply_vd_;
      return source;
    case entity_base::MODELING_PLY:
    case entity_base::INTERFACE_LAYER:
      break;
    case entity_base::PRODUCTION_PLY:
      se = sequence_entity::get_modeling_ply_from_production_ply(graph_, ply_vd_).first;
      break;
    default:
      ORVO_RUNTIME_ERROR("ply_offset_orientation: Unknown ply type.");
  }
  if (se != null_vertex)
    for (auto [it, end] = adjacent_vertices(se, graph_); it != end; ++it)
      if (graph_[*it].type() == entity_base::ORIENTED_SELECTION_SET) source.sets.insert(*it);
  return source;
}

/// `ply_offset_orientation` from the ply's source, for callers that ask
/// for one ply at many elements.
template <typename Graph>
bool offset_orientation(const Graph& graph_, std::uint64_t el_vd_, const OffsetOrientationSource& source) {
  if (source.analysis_ply != null_vertex) {
    for (auto [it, end] = out_edges(el_vd_, graph_); it != end; ++it)
      if (graph_[*it].type() == edge_base::ELEMENT_ANALYSIS_PLY && target(*it, graph_) == source.analysis_ply)
        return graph_[*it].template get_raw<ElemWisePlyProperty>()->orientation();
    ORVO_RUNTIME_ERROR("ply_offset_orientation: Analysis ply with unknown element normal.");
  }
  for (auto [it, end] = out_edges(el_vd_, graph_); it != end; ++it)
    if (source.sets.count(target(*it, graph_)) != 0)
      return oriented_selection_set::detail::orientation_digit(graph_[*it].state_word) != 2;
  ORVO_RUNTIME_ERROR("Element does not belong to the oriented element-set provided!");
}

/// True when the ply stacks along the element's normal there.
template <typename Graph>
bool ply_offset_orientation(const Graph& graph_, const std::uint64_t& el_vd_, const std::uint64_t& ply_vd_) {
  return offset_orientation(graph_, el_vd_, offset_orientation_source(graph_, ply_vd_));
}

/// The offset of every ply of every element of `elements`, in container
/// order. A ply's offset is where its reference plane lies (`offset_type`,
/// see `offset_factor`); plies stack upwards from the start when they
/// follow the element normal and downwards otherwise. The start is 0,
/// except for the "vintorax" application and post-processing models,
/// whose elements carry their own offset record. A stack of an element
/// marked as always centred is centred on the reference surface. Elements
/// without plies get no entry.
template <typename Graph, typename Elements>
PlyOffsetMap ply_element_offset_map(Graph& graph_, const Elements& elements,
                                    const entity_base::ply_evaluation_type evaluation_type, const double core_factor,
                                    const entity_base::offset_type offset_type, const bool with_interface_layers) {
  const double factor = offset_factor(offset_type);
  const bool own_start = orvo::Application<tamrel::Application>::instance().id() == "vintorax" ||
                         orvo::graph::graph_property_traits<Graph>::get(graph_).post_processing_model;
  PlyOffsetMap result;
  // The few plies come back at every element: read each one's sets once.
  boost::unordered_map<std::uint64_t, OffsetOrientationSource> sources;
  auto stacks_up = [&](std::uint64_t el, std::uint64_t ply) {
    auto found = sources.find(ply);
    if (found == sources.end()) found = sources.emplace(ply, offset_orientation_source(graph_, ply)).first;
    return offset_orientation(graph_, el, found->second);
  };
  for (const std::uint64_t el : elements) {
    if (evaluation_type < entity_base::MODELING_PLIES || evaluation_type > entity_base::ANALYSIS_PLIES)
      ORVO_RUNTIME_ERROR("ply_element_offset_map: Unknown entity type.");
    const auto thicknesses = thickness::ply_thicknesses(graph_, evaluation_type, el, core_factor);
    // Ply number -> (ply, thickness); a later ply of an equal number takes the place.
    std::map<std::uint64_t, std::pair<std::uint64_t, double>> order;
    for (const auto& [ply, t] : thicknesses) order[ply_nr(graph_, ply)] = {ply, t};
    if (with_interface_layers && evaluation_type == entity_base::MODELING_PLIES)
      for (auto [it, end] = adjacent_vertices(el, graph_); it != end; ++it)
        if (graph_[*it].type() == entity_base::INTERFACE_LAYER)
          order[graph_[*it].template get_raw<SequenceEntity>()->ply_nr()] = {*it, 0.0};
    if (order.empty()) continue;

    double start = 0.0;
    if (own_start) {
      double total = 0.0;
      for (const auto& entry : order) total += entry.second.second;
      start = initial_vintorax_offset(graph_, el, total);
    }
    double top = start, bottom = start;
    auto& offsets = result[el];
    for (const auto& [nr, entry] : order) {
      const auto [ply, d] = entry;
      const double f = d * factor;
      if (stacks_up(el, ply)) {
        top += d;
        offsets[ply] = top - f;
      } else {
        bottom -= d;
        offsets[ply] = bottom + f;
      }
    }
    if (graph_[el].template get_raw<LayeredShell>()->get_offset_is_always_middle()) {
      const double shift = (top - bottom) / 2.0 + bottom;
      for (auto& entry : offsets) entry.second -= shift;
    }
  }
  return result;
}

namespace detail {

/// One offset wanted at a node: unit direction and length.
struct NodeContribution {
  orvo::linalg::Vector3 direction;
  double magnitude;
};

/// Combines the contributions pairwise, pass by pass, into the node's one
/// offset vector; an odd last one is carried into the next pass.
inline orvo::linalg::Vector3 combine(std::vector<NodeContribution> list) {
  while (list.size() > 1) {
    std::vector<NodeContribution> next;
    for (std::size_t i = 0; i < list.size(); i += 2) {
      if (i + 1 == list.size()) {
        next.push_back(list[i]);
        continue;
      }
      const auto w = offset::calculate_offset_vector(list[i].direction, list[i + 1].direction,
                                                     list[i].magnitude, list[i + 1].magnitude);
      const double length = w.norm();
      next.push_back(length != 0.0 ? NodeContribution{w / length, length} : NodeContribution{w, 0.0});
    }
    list.swap(next);
  }
  return list.front().direction * list.front().magnitude;
}

}  // namespace detail

/// The offset vector of ply `ply_vd_` at every node of its elements, from
/// the ply's offsets on the layered shells around the node.
template <typename Graph>
NodeOffsetMap node_offset_map(Graph& graph_, const std::uint64_t ply_vd_, const entity_base::offset_type offset_type) {
  using orvo::linalg::Vector3;
  boost::unordered_set<std::uint64_t> elements;
  std::uint64_t se = null_vertex;
  PlyOffsetMap offsets;
  ElementDirectionMap directions;
  const auto type = graph_[ply_vd_].type();
  switch (type) {
    case entity_base::MODELING_PLY:
      se = ply_vd_;
      oriented_selection_set::elements_attached_to_sequence_entity_uset(graph_, se, elements);
      offsets = ply_element_offset_map(graph_, elements, entity_base::MODELING_PLIES, 1.0, offset_type, false);
      break;
    case entity_base::PRODUCTION_PLY: {
      const auto [mp, found] = sequence_entity::get_modeling_ply_from_production_ply(graph_, ply_vd_);
      if (found) {
        se = mp;
        oriented_selection_set::elements_attached_to_sequence_entity_uset(graph_, se, elements);
      }
      offsets = ply_element_offset_map(graph_, elements, entity_base::PRODUCTION_PLIES, 1.0, offset_type, false);
      break;
    }
    case entity_base::ANALYSIS_PLY: {
      graph::adjacent_layered_shells(graph_, ply_vd_, elements);
      const auto [mp, found] = sequence_entity::get_modeling_ply_from_analysis_ply(graph_, ply_vd_);
      if (found) se = mp;
      offsets = ply_element_offset_map(graph_, elements, entity_base::ANALYSIS_PLIES, 1.0, offset_type, false);
      break;
    }
    case entity_base::INTERFACE_LAYER:
      se = ply_vd_;
      oriented_selection_set::elements_attached_to_sequence_entity_uset(graph_, se, elements);
      offsets = ply_element_offset_map(graph_, elements, entity_base::MODELING_PLIES, 1.0, offset_type, true);
      break;
    default:
      ORVO_RUNTIME_ERROR("Node offset map evaluation: Vertex provided is not a ply!");
  }

  if (type == entity_base::INTERFACE_LAYER) {
    directions = interface_layer::orientation_map(graph_, ply_vd_);
  } else if (se != null_vertex) {
    directions = modeling_ply::orientation_map(graph_, se);
  } else if (type == entity_base::ANALYSIS_PLY) {
    for (const auto el : elements) directions[el] = element::normal(graph_, el);
  }
  ElementDirectionMap normals;
  for (const auto& entry : directions) normals[entry.first] = element::normal(graph_, entry.first);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  NodeOffsetMap result;
  for (const auto el : elements)
    for (auto [it, end] = adjacent_vertices(el, graph_); it != end; ++it)
      if (graph_[*it].type() == entity_base::NODE) result[*it] = Vector3(nan, nan, nan);

  const bool oriented = se != null_vertex;
  for (auto& [node, value] : result) {
    std::vector<detail::NodeContribution> list;
    for (auto [it, end] = adjacent_vertices(node, graph_); it != end; ++it) {
      const std::uint64_t el = *it;
      if (!LayeredShell::is(graph_[el].type()) || elements.count(el) == 0) continue;
      const auto element_offsets = offsets.find(el);
      if (element_offsets == offsets.end()) continue;
      const auto found = element_offsets->second.find(ply_vd_);
      if (found == element_offsets->second.end()) continue;
      const auto direction = directions.find(el);
      if (direction == directions.end()) continue;
      const double g = found->second;
      const double sign = g < 0.0 ? -1.0 : 1.0;
      Vector3 d = direction->second;
      if (oriented) {
        // The oriented normal points where the ply stacks; an offset on
        // the other side of the reference surface turns it round.
        if (d.dot(normals[el]) * sign < 0.0) d = -d;
      } else {
        d = sign * d;
      }
      list.push_back({d, std::abs(g)});
    }
    if (!list.empty()) value = detail::combine(std::move(list));
  }
  return result;
}

/// The offsets step of the model update: every layered shell gets an
/// absolute offset (kind 3) that puts its stack where its plies' normals
/// say, or centred when the shell is marked so. Post-processing models keep
/// the offsets they were loaded with.
template <typename Graph>
void set_layered_shell_offset(Graph& graph_) {
  using GraphT = Graph;
  // The shell's offset kind of an absolute value.
  constexpr std::int32_t absolute_offset = 3;
  ORVO_ASSERT_TEXT(!orvo::graph::graph_property_traits<GraphT>::get(graph_).post_processing_model,
                   "!GraphPropertyFunc<GraphT>(graph_).post_processing_model()",
                   "Set layered shell offsets is not implemented for post-processing models.");
  std::vector<std::uint64_t> shells;
  for (std::uint64_t vd = 0, n = num_vertices(graph_); vd < n; ++vd)
    if (LayeredShell::is(graph_[vd].type())) shells.push_back(vd);
  // Each shell's offset follows from its own plies' edges alone, so the
  // offsets are found on a few threads, and an empty object raises where a
  // plain loop would, with the shells before it set. A shell's offset is
  // its own object's field alone: without a failure each thread stores the
  // offsets it found, on the shells it has just read.
  struct NoScratch {};
  const auto find = [&](std::uint64_t vd, NoScratch&) {
    const auto* shell = graph_[vd].template get_raw<LayeredShell>();
    const bool middle = shell->get_offset_is_always_middle();
    double below = 0.0;
    for (auto [it, end] = out_edges(vd, graph_); it != end; ++it) {
      if (graph_[*it].type() != edge_base::ELEMENT_ANALYSIS_PLY) continue;
      const auto* p = graph_[*it].template get_raw<ElemWisePlyProperty>();
      if (middle || !p->orientation()) below += thickness_at_element(*p);
    }
    return middle ? -below * 0.5 : -below;
  };
  judge_in_parallel_take_apart<double, NoScratch>(shells, find, [&](std::uint64_t vd, double offset) {
    graph_[vd].template get_raw<LayeredShell>()->offset(absolute_offset, offset);
  });
}

}  // namespace tamrel::csm::ply_geometries
