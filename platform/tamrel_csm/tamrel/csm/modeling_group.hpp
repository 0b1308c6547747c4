#pragma once
/// Sets of entities: the base of entity sets, sets whose members are links
/// in the graph, and the modeling group of plies and other sets.

#include <boost/graph/graph_traits.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "orvo_utils/src/graph/property_wrapper.hpp"
#include "tamrel/csm/entity_base.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/graph_filter_predicates.hpp"
#include "tamrel/src/named_entity.hpp"

namespace tamrel::csm {

/// `T` is the concrete class, so that the named-entity base is that of T.
template <typename T>
class EntitySetBase : public tamrel::NamedEntity<entity_base, T> {
public:
  explicit EntitySetBase(const std::string& name)
      : tamrel::NamedEntity<entity_base, T>(name, "", true) {}
  bool active() const { return this->get_active(); }
  void active(bool v) {
    this->set_active(v);
    this->status_changed(true);
  }
};

/// A set that stores no members of its own: they are its graph neighbours
/// whose type is one of `T::member_types()`, over whatever edge. The graph
/// members find the set's own vertex first (raising when it is not in the
/// graph) and change nothing before that.
template <typename T>
class VirtualEntitySet : public EntitySetBase<T> {
public:
  using EntitySetBase<T>::EntitySetBase;

  /// Edges of the set's vertex to a member-type vertex, parallel ones each.
  template <typename Graph>
  std::size_t size(const Graph& graph) const {
    const auto g = this->vertex(graph);
    const auto is_member = member_test(graph);
    std::size_t n = 0;
    for (auto [it, end] = out_edges(g, graph); it != end; ++it)
      if (is_member(target(*it, graph))) ++n;
    return n;
  }

  /// A plain edge to `vd` when it is of a member type; true when added.
  template <typename Graph>
  bool add(Graph& graph, std::uint64_t vd) const {
    const auto g = this->vertex(graph);
    if (!member_test(graph)(vd)) return false;
    link(graph, g, vd);
    return true;
  }

  /// Every edge to `vd` when it is of a member type.
  template <typename Graph>
  void remove(Graph& graph, std::uint64_t vd) const {
    const auto g = this->vertex(graph);
    if (!member_test(graph)(vd)) return;
    remove_edges_if(graph, g, [vd](std::uint64_t other) { return other == vd; });
  }

  /// Every edge to a member-type vertex.
  template <typename Graph>
  void clear(Graph& graph) const {
    const auto g = this->vertex(graph);
    const auto is_member = member_test(graph);
    remove_edges_if(graph, g, [&is_member](std::uint64_t other) { return is_member(other); });
  }

  /// `clear`, then a plain edge to every member-type vertex of the current
  /// selection (state 1 in selection set 0), ascending vertex order.
  /// Returns how many were added.
  template <typename Graph>
  std::size_t update_from_selection(Graph& graph) const {
    clear(graph);
    const auto g = this->vertex(graph);
    const auto is_member = member_test(graph);
    std::size_t added = 0;
    const std::uint64_t n = num_vertices(graph);
    for (std::uint64_t vd = 0; vd < n; ++vd) {
      if (!is_member(vd) || orvo::graph::state_word::state(graph[vd].state_word, 0) != 1) continue;
      link(graph, g, vd);
      ++added;
    }
    return added;
  }

private:
  template <typename Graph>
  static entity_container_filter_predicate<const Graph> member_test(const Graph& graph) {
    return entity_container_filter_predicate<const Graph>(&graph, T::member_types());
  }

  template <typename Graph>
  static void link(Graph& graph, std::uint64_t g, std::uint64_t vd) {
    using Wrapper = typename boost::edge_bundle_type<Graph>::type;
    add_edge(g, vd, Wrapper(), graph);  // the graph library's, found through the graph type
  }

  /// Removes the edges of `g` whose other end passes `doomed`. A butt-joint
  /// sequence that loses a link (edge 170) this way is marked out of date,
  /// or its checks would never run again.
  template <typename Graph, typename Pred>
  static void remove_edges_if(Graph& graph, std::uint64_t g, Pred doomed) {
    std::vector<typename boost::graph_traits<Graph>::edge_descriptor> edges;
    for (auto [it, end] = out_edges(g, graph); it != end; ++it)
      if (doomed(target(*it, graph))) edges.push_back(*it);
    for (const auto& e : edges) {
      const std::uint64_t other = target(e, graph);
      if (graph[e].type() == edge_base::BUTT_JOINT && graph[other].template is<ButtJointSequence>())
        graph[other].template get_raw<ButtJointSequence>()->butt_joint_sequence_uptodate(false);
      remove_edge(e, graph);
    }
  }
};

class ModelingGroup : public VirtualEntitySet<ModelingGroup> {
public:
  explicit ModelingGroup(const std::string& name = "ModelingGroup")
      : VirtualEntitySet<ModelingGroup>(name) {}
  static constexpr entity_base::id_type type() { return entity_base::MODELING_GROUP; }
  static constexpr bool is(entity_base::id_type id) { return id == type(); }
  /// The types a group gathers: the sequence entities.
  static entity_type_set member_types() { return SequenceEntity::types(); }
};

}  // namespace tamrel::csm
