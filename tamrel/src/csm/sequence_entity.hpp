#pragma once
/// Look-ups over the sequence entities (modeling plies, interface layers,
/// butt-joint sequences): their ply numbers, their elements, and the
/// sequence entities of a modeling group.

#include <algorithm>
#include <boost/shared_ptr.hpp>
#include <boost/unordered_set.hpp>
#include <cstdint>
#include <iterator>
#include <vector>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/graph/graph_property_traits.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/src/csm/clear_vertices.hpp"
#include "tamrel/src/csm/hash_set_order.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/modeling_group.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/oriented_selection_set.hpp"
#include "tamrel/src/graph_filter_predicates.hpp"

namespace tamrel::csm::sequence_entity {

/// Largest ply number of the graph's sequence entities, 0 without any.
template <typename Graph>
std::uint32_t max_ply_nr(const Graph& graph) {
  const entity_container_filter_predicate<const Graph> is_sequence(&graph,
                                                                   SequenceEntity::types());
  std::uint32_t largest = 0;
  const std::size_t n = num_vertices(graph);
  for (std::size_t vd = 0; vd < n; ++vd) {
    if (!is_sequence(vd)) continue;
    const std::uint32_t nr = graph[vd].template get_raw<SequenceEntity>()->ply_nr();
    if (nr > largest) largest = nr;
  }
  return largest;
}

/// The entity's elements as a hash set (cleared first); returns their number.
template <typename Graph>
std::size_t elements(const Graph& graph_, std::uint64_t mp_vd_, boost::unordered_set<std::size_t>& out) {
  return oriented_selection_set::elements_attached_to_sequence_entity_uset(graph_, mp_vd_, out);
}

/// The entity's elements appended through `out`; returns it after the writes.
template <typename Graph>
std::back_insert_iterator<std::vector<std::uint64_t>> elements(const Graph& graph_, std::uint64_t mp_vd_,
                                                              std::back_insert_iterator<std::vector<std::uint64_t>> out) {
  oriented_selection_set::elements_attached_to_sequence_entity(graph_, mp_vd_, out);
  return out;
}

/// The same appended to a vector; returns the number written.
template <typename Graph>
std::size_t elements(const Graph& graph_, std::uint64_t mp_vd_, std::vector<std::uint64_t>& out) {
  namespace oss = oriented_selection_set::detail;
  const std::size_t before = out.size();
  oss::check_sequence_entity(graph_, mp_vd_);
  if (!oss::rules_apply(graph_, mp_vd_) || oss::has_rule_links(graph_, mp_vd_)) {
    elements(graph_, mp_vd_, std::back_inserter(out));
    return out.size() - before;
  }
  // Every layered element of the sets, each once, in the order of the hash
  // set the iterator form collects them in, without building that set.
  HashSetOrder order(num_vertices(graph_));
  order.reserve(oriented_selection_set::element_edge_bound(graph_, mp_vd_));
  oss::for_each_set_element(graph_, mp_vd_, &LayeredElement::is, [&](std::uint64_t el) { order.insert(el); });
  // Room asked for once and each element written once: no zeros first.
  out.reserve(before + order.size());
  order.for_each([&](std::uint64_t el) { out.push_back(el); });
  return order.size();
}

}  // namespace tamrel::csm::sequence_entity

namespace tamrel::csm::modeling_group {

/// The group's members over its type-180 links, in edge order.
template <typename Graph>
std::vector<std::uint64_t> sequence_entities(const Graph& graph_, std::uint64_t mg_vd_) {
  ORVO_ASSERT_TEXT(graph_[mg_vd_].template is<ModelingGroup>(), "graph_[mg_vd_].template is<ModelingGroup>()",
                   "sequence_entities: Vertex is not of type ModelingGroup!");
  std::vector<std::uint64_t> out;
  for (auto [it, end] = out_edges(mg_vd_, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::MODELING_GROUP_SEQUENCE) out.push_back(target(*it, graph_));
  return out;
}

}  // namespace tamrel::csm::modeling_group

namespace tamrel::csm::modeling_group {

/// The group's members as entities, ascending ply number; members with
/// equal numbers keep their edge order. A type-180 link to anything but a
/// sequence entity is skipped with a debug line.
template <typename Graph>
void sequence_entities(const Graph& graph_, std::uint64_t mg_vd_, std::vector<boost::shared_ptr<SequenceEntity>>& out) {
  out.clear();
  for (auto [it, end] = out_edges(mg_vd_, graph_); it != end; ++it) {
    if (graph_[*it].type() != edge_base::MODELING_GROUP_SEQUENCE) continue;
    const auto& wrapper = graph_[target(*it, graph_)];
    switch (wrapper.type()) {
      case entity_base::MODELING_PLY:
      case entity_base::INTERFACE_LAYER:
      case entity_base::BUTT_JOINT_SEQUENCE:
        out.push_back(wrapper.template get<SequenceEntity>());
        break;
      default:
        ORVO_LOG(debug) << "modeling_group::sequence_entities: Unknown type.";
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a->ply_nr() < b->ply_nr(); });
}

}  // namespace tamrel::csm::modeling_group

namespace tamrel::csm::graph {

/// Inserts the edge u - v of `type` (reuse and unique as the graph's edge
/// insertion has them) and sets its flag.
template <typename Graph>
typename boost::graph_traits<Graph>::edge_descriptor add_flagged_edge(Graph& graph_, std::uint64_t u, std::uint64_t v,
                                                                      edge_base::id_type type, bool reuse,
                                                                      bool unique) {
  const auto e = orvo::graph::add_edge(graph_, u, v, type, reuse, unique);
  graph_[e].defining = true;
  return e;
}

/// The same with an edge object, which the graph takes over.
template <typename T, typename Graph>
typename boost::graph_traits<Graph>::edge_descriptor add_flagged_edge(Graph& graph_, std::uint64_t u, std::uint64_t v,
                                                                      T* object, bool reuse, bool unique) {
  const auto e = orvo::graph::add_edge(graph_, u, v, object, reuse, unique);
  graph_[e].defining = true;
  return e;
}

/// A new vertex holding a copy of the entity at `source_` read as T: a new
/// uid, the id made unique among all sequence entities (the source's
/// counts), the name set to that id, the source's flag.
template <typename T, typename Graph>
std::uint64_t copy_sequence_entity(Graph& graph_, std::uint64_t source_) {
  auto copy = boost::shared_ptr<T>(new T(*graph_[source_].template get_raw<T>()));
  // The sequence-entity base sees modeling plies, interface layers and
  // butt-joint sequences alike, so the id is unique across all three.
  copy->update_id(graph_);
  copy->name(copy->id());
  const auto vd = orvo::graph::add_vertex(graph_, copy, graph_[source_].defining);
  copy->vd_cache(vd);
  return vd;
}

/// Takes back a vertex added by a call that then failed: its edges go, and
/// the graph's vertex count and free slots are as they were before, given
/// the vertex count `vertices_before` of then.
template <typename Graph>
void discard_new_vertex(Graph& graph_, std::uint64_t vd, std::size_t vertices_before) {
  clear_vertices(std::vector<std::uint64_t>{vd}, graph_);
  graph_[vd].clear();
  if (vd >= vertices_before)
    boost::remove_vertex(vd, graph_);
  else
    orvo::graph::graph_property_traits<Graph>::get(graph_).free_vertex_slots.insert(vd);
}

}  // namespace tamrel::csm::graph
