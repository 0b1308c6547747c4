#pragma once
/// Per-element maps of a ply's fibre, transverse, orientation and reference
/// directions, the overlap check of a ply's oriented selection sets and the
/// nodal orientation of a modeling ply. Nothing is cached: every call walks
/// the edges involved once and inserts once per element.

#include <algorithm>
#include <array>
#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/walk_ahead.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/element_orientations.hpp"
#include "tamrel/src/csm/graph_index.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/oriented_selection_set.hpp"
#include "tamrel/src/csm/ply_chain.hpp"
#include "tamrel/src/csm/ply_directions.hpp"

namespace tamrel::csm {

/// Element vertex -> direction.
using ElementDirectionMap = boost::unordered_map<std::uint64_t, orvo::linalg::Vector3>;

namespace ply::detail {

/// The modeling ply of a production ply; none raises the runtime error.
template <typename Graph>
std::uint64_t parent_modeling_ply(const Graph& graph_, std::uint64_t pp_vd) {
  const auto [mp, found] = sequence_entity::get_modeling_ply_from_production_ply(graph_, pp_vd);
  if (!found) ORVO_RUNTIME_ERROR("Production-ply has no parent modeling-ply!");
  return mp;
}

/// The set-element edges of a modeling ply, after its selection rules.
template <typename Graph>
std::vector<typename boost::graph_traits<Graph>::edge_descriptor> ply_edges(const Graph& graph_,
                                                                             std::uint64_t mp_vd) {
  std::vector<typename boost::graph_traits<Graph>::edge_descriptor> edges;
  oriented_selection_set::element_edges_of_sequence_entity(graph_, mp_vd, edges);
  return edges;
}

/// map[element] = the set's reference direction turned by `angle` over
/// every set-element edge of the modeling ply; a later edge overwrites.
template <typename Graph>
ElementDirectionMap turned_reference_map(const Graph& graph_, std::uint64_t mp_vd, double angle) {
  const double theta = angle * M_PI / 180.0;
  const double c = std::cos(theta), s = std::sin(theta);
  ElementDirectionMap map;
  map.reserve(oriented_selection_set::element_edge_bound(graph_, mp_vd));
  oriented_selection_set::for_each_element_edge(graph_, mp_vd, [&](const auto& edge) {
    map[target(edge, graph_)] =
        oriented_selection_set::detail::turned_reference(*oriented_selection_set::oss_information(graph_, edge), c, s);
  });
  return map;
}

/// `element::frame_direction` over a run of elements, with the cosine and
/// sine of the last angle kept: the edges of a ply mostly carry one angle,
/// and the two functions cost more than the rest of a direction. Gives the
/// same vectors bit for bit.
class FrameTurn {
public:
  orvo::linalg::Vector3 operator()(const std::pair<orvo::linalg::Vector3, orvo::linalg::Vector3>& frame,
                                   double angle) {
    if (!known_ || std::memcmp(&angle, &angle_, sizeof angle) != 0) {
      const double theta = angle * M_PI / 180.0;
      cos_ = std::cos(theta);
      sin_ = std::sin(theta);
      angle_ = angle;
      known_ = true;
    }
    return cos_ * frame.first + sin_ * frame.second;
  }

private:
  bool known_ = false;
  double angle_ = 0.0, cos_ = 1.0, sin_ = 0.0;
};

/// Calls `visit(element, ply property, element frame)` for each of the
/// analysis ply's type-50 edges, in edge order. Over the model graph's
/// index the frames are those it keeps (`indexed_ply_elements`). Else each
/// step reads the edge, its property, the element, its adjacency list and
/// corners (each a heap block) and works out a frame by roots and
/// quotients: the walk asks for blocks some edges ahead and reads a batch
/// before working out its frames, so that memory waits and arithmetic
/// overlap. The frames share one set of node buffers.
template <typename Graph, typename Visitor>
void for_each_ply_element(const Graph& graph_, std::uint64_t ap_vd, Visitor&& visit);

/// A ply's elements in batches of 32: the shell frames of a batch are worked
/// out in one loop, then its elements visited in order.
template <typename Visitor>
struct PlyElementBatch {
  struct Step {
    std::uint64_t el;
    const ElemWisePlyProperty* property;
    bool shell;
    element::ShellCorners corners;
    element::InPlaneFrame frame;
  };
  static constexpr std::size_t size = 32;
  explicit PlyElementBatch(Visitor& visit) : visit_(visit) {}
  /// The next step to fill; call `filled` once it is.
  Step& next() { return steps_[k_]; }
  void filled() {
    if (++k_ == size) finish();
  }
  void finish() {
    for (std::size_t i = 0; i < k_; ++i)
      if (steps_[i].shell) steps_[i].frame = element::shell_frame(steps_[i].corners);
    for (std::size_t i = 0; i < k_; ++i) visit_(steps_[i].el, *steps_[i].property, steps_[i].frame);
    k_ = 0;
  }

private:
  Visitor& visit_;
  std::array<Step, size> steps_;
  std::size_t k_ = 0;
};

/// `for_each_ply_element` over the graph's index: the ply's edges with
/// their targets' element numbers and properties come from one flat array,
/// and a layered shell's frame is the one the index keeps (worked out by
/// `element::shell_frame` from the same corners, renewed when a node moves),
/// so that a step reads the property and the kept frame, and none of the
/// edge records, vertex records, adjacency lists or nodes on the way, and
/// works out no frame. False, with nothing visited, when the index cannot
/// stand in: `ap_vd` is no analysis ply, a node holds no object or a ply
/// edge no property (the graph's path raises there). Elements without a
/// kept frame take the element class's own path one by one, in edge order,
/// so a failing element raises where it did.
template <typename Visitor>
bool indexed_ply_elements(const ModelGraph& graph_, const GraphIndex& index, std::uint64_t ap_vd, Visitor& visit) {
  const auto [edges, found] = index.analysis_ply_edges(ap_vd);
  if (!found || !index.nodes_complete()) return false;
  for (const auto& edge : edges)
    if (edge.type == edge_base::ELEMENT_ANALYSIS_PLY && !edge.property) return false;
  const auto frames = index.frames();
  const auto& kept = frames->frame;
  const auto& in_place = frames->in_place;
  element::FrameBuffers buffers;
  const auto corner = element::entity_coordinates(graph_);
  constexpr std::ptrdiff_t ahead = orvo::graph::prefetch_distance;
  for (const GraphIndex::PlyEdge* edge = edges.begin(); edge != edges.end(); ++edge) {
    if (edges.end() - edge > ahead && edge[ahead].property) orvo::graph::prefetch(edge[ahead].property);
    if (edge->type != edge_base::ELEMENT_ANALYSIS_PLY) continue;
    const auto& property = *static_cast<const ElemWisePlyProperty*>(edge->property);
    const auto i = static_cast<std::size_t>(edge->element);
    if (edge->element >= 0 && in_place[i])
      visit(edge->target, property, kept[i]);
    else
      visit(edge->target, property, element::in_plane_frame(graph_, edge->target, buffers, corner));
  }
  return true;
}

template <typename Graph, typename Visitor>
void for_each_ply_element(const Graph& graph_, std::uint64_t ap_vd, Visitor&& visit) {
  if constexpr (has_graph_index<Graph>) {
    const auto index = GraphIndex::of(graph_);
    if (indexed_ply_elements(graph_, *index, ap_vd, visit)) return;
  }
  PlyElementBatch<std::remove_reference_t<Visitor>> batch(visit);
  element::FrameBuffers buffers;
  const auto corner = element::entity_coordinates(graph_);
  orvo::graph::detail::for_each_out_edge_ahead<orvo::graph::detail::VisitReads::object_and_edges>(
      graph_, ap_vd, [&](const auto& edge) {
        if (graph_[edge].type() != edge_base::ELEMENT_ANALYSIS_PLY) return;
        auto& step = batch.next();
        step.el = target(edge, graph_);
        step.property = graph_[edge].template get_raw<ElemWisePlyProperty>();
        step.shell = element::read_frame_input(graph_, step.el, step.corners, step.frame, buffers, corner);
        batch.filled();
      });
  batch.finish();
}

/// Calls `store(element, direction)` with the in-plane direction at the
/// ply edge's angle + `extra` over the analysis ply's type-50 edges, in
/// edge order: a later edge to the same element stores last.
template <typename Graph, typename Store>
void analysis_ply_directions(const Graph& graph_, std::uint64_t ap_vd, double extra, Store&& store) {
  FrameTurn turn;
  for_each_ply_element(graph_, ap_vd, [&](std::uint64_t el, const ElemWisePlyProperty& property, const auto& frame) {
    store(el, turn(frame, property.angle() + extra));
  });
}

/// map[element] = the in-plane direction at the ply edge's angle + `extra`
/// over the analysis ply's type-50 edges.
template <typename Graph>
ElementDirectionMap analysis_ply_direction_map(const Graph& graph_, std::uint64_t ap_vd, double extra) {
  ElementDirectionMap map;
  map.reserve(out_degree(ap_vd, graph_));
  analysis_ply_directions(graph_, ap_vd, extra,
                          [&](std::uint64_t el, const orvo::linalg::Vector3& direction) { map[el] = direction; });
  return map;
}

/// The fibre map at the ply's angle + `extra` for a modeling, production or
/// analysis ply; `error` names the caller for another vertex type.
template <typename Graph>
ElementDirectionMap direction_map(const Graph& graph_, std::uint64_t ply_vd, double extra, const char* error) {
  switch (graph_[ply_vd].type()) {
    case entity_base::MODELING_PLY:
      return turned_reference_map(graph_, ply_vd, graph_[ply_vd].template get_raw<ModelingPly>()->ply_angle() + extra);
    case entity_base::PRODUCTION_PLY: {
      const double angle = graph_[ply_vd].template get_raw<ProductionPly>()->angle();
      return turned_reference_map(graph_, parent_modeling_ply(graph_, ply_vd), angle + extra);
    }
    case entity_base::ANALYSIS_PLY:
      return analysis_ply_direction_map(graph_, ply_vd, extra);
    default:
      ORVO_RUNTIME_ERROR(error);
  }
}

}  // namespace ply::detail

namespace graph {

/// True when no layered shell lies in two of the entity's sets (its type-30
/// or type-140 edges); with `raise` a shell met twice raises instead.
/// Lists the shells locally, not in the vertices' colour marks, so that it
/// reads a graph that other tasks share.
template <typename Graph>
bool oriented_selection_set_overlap_check(const Graph& graph_, std::uint64_t vd, bool raise) {
  // One bit per vertex instead of a hash set or a sorted list of every
  // shell: no node per shell and no sort. A shell met twice is an overlap,
  // wherever it was reached.
  std::vector<std::uint64_t> seen((num_vertices(graph_) + 63) / 64, 0);
  bool overlap = false;
  for (auto [it, end] = out_edges(vd, graph_); it != end && !overlap; ++it) {
    const auto type = graph_[*it].type();
    if (type != edge_base::INTERFACE_LAYER_OSS && type != edge_base::MODELING_PLY_OSS) continue;
    for (auto [e, e_end] = adjacent_vertices(target(*it, graph_), graph_); e != e_end; ++e) {
      if (!graph_[*e].template is<LayeredShell>()) continue;
      std::uint64_t& word = seen[*e / 64];
      const std::uint64_t bit = std::uint64_t{1} << (*e % 64);
      if ((word & bit) != 0) {
        overlap = true;
        break;
      }
      word |= bit;
    }
  }
  if (!overlap) return true;
  if (raise)
    ORVO_RUNTIME_ERROR("Oriented element-set provided is overlapping with oriented element-sets already assigned!");
  return false;
}

/// The check before linking `candidate` to the entity: each distinct set
/// already linked (types 30, 140), then the candidate unless it is one of
/// them; a layered shell reached from two different sets is an overlap.
/// True when there is none; with `raise` an overlap raises instead.
template <typename Graph>
bool oriented_selection_set_overlap_check(const Graph& graph_, std::uint64_t vd, std::uint64_t candidate, bool raise) {
  std::vector<std::uint64_t> sets;
  for (auto [it, end] = out_edges(vd, graph_); it != end; ++it) {
    const auto type = graph_[*it].type();
    if (type != edge_base::INTERFACE_LAYER_OSS && type != edge_base::MODELING_PLY_OSS) continue;
    const std::uint64_t set = target(*it, graph_);
    if (std::find(sets.begin(), sets.end(), set) == sets.end()) sets.push_back(set);
  }
  if (std::find(sets.begin(), sets.end(), candidate) == sets.end()) sets.push_back(candidate);
  boost::unordered_map<std::uint64_t, std::uint64_t> owner;  // shell -> the set that reached it first
  for (const auto set : sets)
    for (auto [e, e_end] = adjacent_vertices(set, graph_); e != e_end; ++e) {
      if (!graph_[*e].template is<LayeredShell>()) continue;
      const auto [found, inserted] = owner.emplace(*e, set);
      if (inserted || found->second == set) continue;
      if (raise)
        ORVO_RUNTIME_ERROR("Oriented element-set provided is overlapping with oriented element-sets already assigned!");
      return false;
    }
  return true;
}

}  // namespace graph

namespace oriented_selection_set::detail {

/// map[shell] = the set's orientation for every layered-shell neighbour.
template <typename Graph>
void add_orientations(const Graph& graph_, std::uint64_t oss_vd, ElementDirectionMap& map) {
  for (auto [e, end] = adjacent_vertices(oss_vd, graph_); e != end; ++e)
    if (graph_[*e].template is<LayeredShell>()) map[*e] = element_orientation(graph_, oss_vd, *e);
}

template <typename Graph>
void check_no_overlap(const Graph& graph_, std::uint64_t vd) {
  if (!graph::oriented_selection_set_overlap_check(graph_, vd, false))
    ORVO_RUNTIME_ERROR("Oriented element-sets linked to the modeling-ply are overlapping!");
}

}  // namespace oriented_selection_set::detail

namespace modeling_ply {

/// Orientation of every layered shell of the ply's sets (adjacency order);
/// overlapping sets raise the runtime error.
template <typename Graph>
ElementDirectionMap orientation_map(const Graph& graph_, std::uint64_t mp_vd) {
  oriented_selection_set::detail::check_no_overlap(graph_, mp_vd);
  ElementDirectionMap map;
  for (auto [it, end] = adjacent_vertices(mp_vd, graph_); it != end; ++it)
    if (graph_[*it].type() == entity_base::ORIENTED_SELECTION_SET)
      oriented_selection_set::detail::add_orientations(graph_, *it, map);
  return map;
}

/// Nodal orientations of the ply over `elements` at `nodes`.
template <typename Graph>
boost::unordered_map<std::size_t, orvo::linalg::Vector3> nodal_orientation_map(
    const Graph& graph_, std::uint64_t mp_vd_, const std::vector<std::size_t>& nodes,
    const std::vector<std::size_t>& elements) {
  ORVO_ASSERT(graph_[mp_vd_].template is<ModelingPly>(), "nodal_orientation_map: Vertex is not of type ModelingPly!");
  ORVO_LOG(debug) << "evaluate nodal_orientation_map for ply " << graph_[mp_vd_].template get_raw<ModelingPly>()->id();
  std::vector<std::size_t> sets;
  for (auto [it, end] = out_edges(mp_vd_, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::MODELING_PLY_OSS) sets.push_back(target(*it, graph_));
  return oriented_selection_set::nodal_orientation_map(graph_, sets, nodes, elements);
}

}  // namespace modeling_ply

namespace interface_layer {

/// Orientation of every layered shell of the layer's sets (type-140 edges).
template <typename Graph>
ElementDirectionMap orientation_map(const Graph& graph_, std::uint64_t il_vd) {
  oriented_selection_set::detail::check_no_overlap(graph_, il_vd);
  ElementDirectionMap map;
  for (auto [it, end] = out_edges(il_vd, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::INTERFACE_LAYER_OSS)
      oriented_selection_set::detail::add_orientations(graph_, target(*it, graph_), map);
  return map;
}

}  // namespace interface_layer

namespace ply {

/// Fibre direction of the ply on each of its elements.
template <typename Graph>
ElementDirectionMap element_fiber_direction_map(const Graph& graph_, std::uint64_t ply_vd) {
  return detail::direction_map(graph_, ply_vd, 0.0, "Vertex provided is not a ply 1!");
}

/// Transverse direction (fibre + 90 degrees) of the ply on each of its elements.
template <typename Graph>
ElementDirectionMap transvers_element_fiber_direction_map(const Graph& graph_, std::uint64_t ply_vd) {
  return detail::direction_map(graph_, ply_vd, 90.0, "Vertex provided is not a ply 2!");
}

/// Orientation of the ply (or of a set) on each of its elements.
template <typename Graph>
ElementDirectionMap element_orientation_map(const Graph& graph_, std::uint64_t vd) {
  ElementDirectionMap map;
  switch (graph_[vd].type()) {
    case entity_base::MODELING_PLY:
      return modeling_ply::orientation_map(graph_, vd);
    case entity_base::PRODUCTION_PLY:
      return modeling_ply::orientation_map(graph_, detail::parent_modeling_ply(graph_, vd));
    case entity_base::ANALYSIS_PLY:
      for (auto [it, end] = out_edges(vd, graph_); it != end; ++it) {
        if (graph_[*it].type() != edge_base::ELEMENT_ANALYSIS_PLY) continue;
        const auto el = target(*it, graph_);
        const orvo::linalg::Vector3 n = element::normal(graph_, el);
        map[el] = graph_[*it].template get_raw<ElemWisePlyProperty>()->orientation() ? n : orvo::linalg::Vector3(-n);
      }
      return map;
    case entity_base::ORIENTED_SELECTION_SET:
      for (auto [it, end] = out_edges(vd, graph_); it != end; ++it)
        if (graph_[*it].type() == edge_base::OSS_ELEMENT)
          map[target(*it, graph_)] = oriented_selection_set::element_orientation(graph_, *it);
      return map;
    default:
      ORVO_RUNTIME_ERROR("Vertex provided is not a ply 1!");
  }
}

/// Reference direction of the ply (or of a set) on each of its elements.
template <typename Graph>
ElementDirectionMap element_reference_direction_map(const Graph& graph_, std::uint64_t vd) {
  ElementDirectionMap map;
  auto from_modeling_ply = [&](std::uint64_t mp_vd) {
    for (const auto& edge : detail::ply_edges(graph_, mp_vd))
      map[target(edge, graph_)] = oriented_selection_set::element_ref_direction(graph_, edge, false);
    return map;
  };
  switch (graph_[vd].type()) {
    case entity_base::MODELING_PLY:
      return from_modeling_ply(vd);
    case entity_base::PRODUCTION_PLY:
      return from_modeling_ply(detail::parent_modeling_ply(graph_, vd));
    case entity_base::ANALYSIS_PLY: {
      const auto [mp, found] = sequence_entity::get_modeling_ply_from_analysis_ply(graph_, vd);
      if (found) return from_modeling_ply(mp);
      for (auto [it, end] = out_edges(vd, graph_); it != end; ++it)
        if (graph_[*it].type() == edge_base::ELEMENT_ANALYSIS_PLY)
          map[target(*it, graph_)] = element::in_plane_reference_axis(graph_, target(*it, graph_));
      return map;
    }
    case entity_base::ORIENTED_SELECTION_SET:
      for (auto [it, end] = out_edges(vd, graph_); it != end; ++it)
        if (graph_[*it].type() == edge_base::OSS_ELEMENT)
          map[target(*it, graph_)] =
              oriented_selection_set::oss_information(graph_, *it)->element_ref_direction_1();
      return map;
    default:
      ORVO_RUNTIME_ERROR("Vertex provided is not a ply 1!");
  }
}

}  // namespace ply

}  // namespace tamrel::csm
