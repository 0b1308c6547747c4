#pragma once
/// The sequence step of the model update: global ply numbers made unique,
/// node-wise orientations checked, modeling plies, interface layers and
/// butt-joint sequences updated in stacking order, and what depends on the
/// changed plies invalidated. Also the section-cut update of the section-cut
/// step.

#include <boost/unordered_set.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/graph_property_traits.hpp"
#include "tamrel/application.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/section_cut.hpp"
#include "tamrel/csm/sensor.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/csm/solution.hpp"
#include "tamrel/src/csm/butt_joint_sequence.hpp"
#include "tamrel/src/csm/dependency_propagation.hpp"
#include "tamrel/src/csm/element_orientations.hpp"
#include "tamrel/src/csm/interface_layer.hpp"
#include "tamrel/src/csm/model.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/modeling_ply_update.hpp"
#include "tamrel/src/csm/section_cut.hpp"
#include "tamrel/src/csm/sequence_entity.hpp"
#include "tamrel/src/graph_filter_predicates.hpp"

namespace tamrel::csm::sequence_entity {

namespace detail {

/// Ply number -> the sequence entities holding it, ascending vertex index.
/// Built once, it lets every shift find the holder of a number without a
/// scan of the graph; entries move as numbers change.
class PlyNumberIndex {
public:
  template <typename Graph>
  explicit PlyNumberIndex(const Graph& graph_) {
    // The family test is the same as the type set's, without a hashed
    // look-up for each of the model's vertices.
    const std::size_t n = num_vertices(graph_);
    for (std::size_t vd = 0; vd < n; ++vd)
      if (SequenceEntity::is(graph_[vd].type()))
        holders_[graph_[vd].template get_raw<SequenceEntity>()->ply_nr()].insert(vd);
  }

  /// The first holder of `nr` in index order other than `vd`, null when none.
  std::uint64_t other_holder(std::uint32_t nr, std::uint64_t vd) const {
    const auto found = holders_.find(nr);
    if (found == holders_.end()) return null_vertex;
    for (const auto w : found->second)
      if (w != vd) return w;
    return null_vertex;
  }
  std::uint32_t max_ply_nr() const { return holders_.empty() ? 0 : holders_.rbegin()->first; }
  void move(std::uint64_t vd, std::uint32_t from, std::uint32_t to) {
    if (from == to) return;
    const auto old = holders_.find(from);
    if (old != holders_.end()) {
      old->second.erase(vd);
      if (old->second.empty()) holders_.erase(old);
    }
    holders_[to].insert(vd);
  }

private:
  std::map<std::uint32_t, std::set<std::uint64_t>> holders_;
};

/// Gives `vd` the number `nr` (0: the next free one) and shifts the entity
/// that held it up by one, and so on until a free number is reached; every
/// entity whose number changes gets `sequence_number_uptodate` false.
template <typename Graph>
void shift_ply_nr(Graph& graph_, PlyNumberIndex& index, std::uint64_t vd, std::uint32_t nr) {
  if (nr == 0) nr = index.max_ply_nr() + 1;
  while (true) {
    auto* entity = graph_[vd].template get_raw<SequenceEntity>();
    const std::uint32_t old = entity->ply_nr();
    const std::uint64_t holder = index.other_holder(nr, vd);
    // Unchanged numbers are not written, so an entity that keeps its place
    // is not marked as changed.
    if (nr != old) {
      entity->ply_nr(nr);
      index.move(vd, old, nr);
      entity->sequence_number_uptodate(false);
    }
    if (holder == null_vertex) return;
    vd = holder;
    ++nr;
  }
}

/// Resolves shared ply numbers: every entity of `entities`, in list order,
/// takes its own number again, shifting the holders above it.
template <typename Graph>
void renumber(Graph& graph_, const std::vector<std::uint64_t>& entities) {
  PlyNumberIndex index(graph_);
  for (const auto vd : entities) shift_ply_nr(graph_, index, vd, graph_[vd].template get_raw<SequenceEntity>()->ply_nr());
}

}  // namespace detail

/// Gives the sequence entity `vd` the global ply number `nr` (0: the
/// highest number in the graph plus one); the entity that already holds
/// `nr` moves up by one, pushing the holders of the following numbers.
template <typename Graph>
void set_ply_nr(Graph& graph_, std::uint64_t vd_, std::uint32_t nr) {
  ORVO_ASSERT_TEXT(graph_[vd_].template is<SequenceEntity>(), "graph_[vd_].template is<SequenceEntity>()",
                   "set_ply_nr: Vertex is not of type SequenceEntity.");
  detail::PlyNumberIndex index(graph_);
  detail::shift_ply_nr(graph_, index, vd_, nr);
}

}  // namespace tamrel::csm::sequence_entity

namespace tamrel::csm::section_cut {

/// Resets an out-of-date cut, renews its directions when they are stale,
/// then computes the cut by its extrusion method and its measures.
template <typename Graph>
void update(Graph& graph_, std::uint64_t vd) {
  auto* cut = graph_[vd].template get_raw<SectionCut>();
  if (!cut->directions_uptodate() || !cut->section_cut_uptodate()) cut->reset();
  if (!cut->directions_uptodate()) cut->update_directions();
  if (!cut->section_cut_uptodate()) {
    if (cut->extrusion_method() == 0)
      update_section_cut(graph_, vd);
    else
      update_surface_section_cut(graph_, vd);
    update_section_cut_measures(graph_, vd);
  }
}

}  // namespace tamrel::csm::section_cut

namespace tamrel::csm::model {

namespace detail {

/// The oriented selection sets of the given sequence entities and the
/// element sets of those sets.
template <typename Graph>
boost::unordered_set<std::uint64_t> changed_sets(const Graph& graph_, const std::vector<std::uint64_t>& entities) {
  boost::unordered_set<std::uint64_t> sets;
  for (const auto se : entities)
    for (auto [it, end] = adjacent_vertices(se, graph_); it != end; ++it) {
      if (graph_[*it].type() != entity_base::ORIENTED_SELECTION_SET) continue;
      sets.insert(*it);
      for (auto [e, e_end] = adjacent_vertices(*it, graph_); e != e_end; ++e)
        if (graph_[*e].type() == entity_base::ELEMENT_SET) sets.insert(*e);
    }
  return sets;
}

template <typename Graph>
bool touches(const Graph& graph_, std::uint64_t vd, const boost::unordered_set<std::uint64_t>& sets) {
  for (auto [it, end] = adjacent_vertices(vd, graph_); it != end; ++it)
    if (sets.count(*it) != 0) return true;
  return false;
}

/// An up-to-date solid model built on elements of the changed sets loses
/// its elements and solids.
template <typename Graph>
void invalidate_solid_model(Graph& graph_, std::uint64_t sm_vd, const boost::unordered_set<std::uint64_t>& sets) {
  auto* sm = graph_[sm_vd].template get_raw<solid_model::SolidModelBase>();
  if (!sm->solids_uptodate()) return;
  for (auto [it, end] = adjacent_vertices(sm_vd, graph_); it != end; ++it) {
    const auto type = graph_[*it].type();
    if (type != entity_base::ELEMENT_SET && type != entity_base::ORIENTED_SELECTION_SET) continue;
    for (auto [e, e_end] = adjacent_vertices(*it, graph_); e != e_end; ++e)
      if (LayeredElement::is(graph_[*e].type()) && touches(graph_, *e, sets)) {
        sm->elements_uptodate(false);
        sm->solids_uptodate(false);
        return;
      }
  }
}

template <typename Graph>
void invalidate_section_cut(Graph& graph_, std::uint64_t vd) {
  auto* cut = graph_[vd].template get_raw<SectionCut>();
  cut->section_cut_uptodate(false);
  cut->directions_uptodate(false);
  cut->measures_uptodate(false);
}


/// What `invalidate_after_modeling_ply_changes` does to vertex `v`; `sets`
/// are the changed plies' sets, `changed` whether there are any.
template <typename Graph>
[[gnu::always_inline]] inline void after_modeling_ply_changes(Graph& graph_, std::uint64_t v, bool changed,
                                const boost::unordered_set<std::uint64_t>& sets) {
  const auto& wrapper = graph_[v];
  const auto type = wrapper.type();
  if (type == entity_base::SOLUTION) {
    if (!changed) return;
    wrapper.template get_raw<Solution>()->fem_uptodate(false);
  } else if (type == entity_base::SAMPLING_POINT) {
    std::uint64_t element = null_vertex;
    for (auto [it, end] = adjacent_vertices(v, graph_); it != end; ++it)
      if (LayeredElement::is(graph_[*it].type())) {
        element = *it;
        break;
      }
    if (element == null_vertex || touches(graph_, element, sets))
      wrapper.template get_raw<SamplingPoint>()->sampling_point_uptodate(false);
  } else if (type == entity_base::SENSOR) {
    auto* sensor = wrapper.template get_raw<Sensor>();
    if (changed && (sensor->sensor_type() == Sensor::by_area || sensor->sensor_type() == Sensor::by_material))
      sensor->sensor_uptodate(false);
  } else if (SectionCut::is(type)) {
    if (changed) invalidate_section_cut(graph_, v);
  } else if (solid_model::SolidModel::is(type)) {
    invalidate_solid_model(graph_, v, sets);
  } else if (PlotData::is(type)) {
    wrapper.template get_raw<PlotData>()->plot_uptodate(false);
  }
}

/// What `invalidate_after_interface_layer_changes` does to vertex `v`.
template <typename Graph>
[[gnu::always_inline]] inline void after_interface_layer_changes(Graph& graph_, std::uint64_t v, bool changed,
                                   const boost::unordered_set<std::uint64_t>& sets) {
  const auto type = graph_[v].type();
  if (SectionCut::is(type)) {
    if (changed) invalidate_section_cut(graph_, v);
  } else if (solid_model::SolidModel::is(type)) {
    invalidate_solid_model(graph_, v, sets);
  }
}

}  // namespace detail

/// What depends on the modeling plies `plies` that changed in this run.
/// Plots and sampling points off any layered element are marked even
/// without changed plies.
template <typename Graph>
void invalidate_after_modeling_ply_changes(Graph& graph_, const std::vector<std::uint64_t>& plies) {
  const auto sets = detail::changed_sets(graph_, plies);
  // Changed plies move the shells' offsets, with or without solutions.
  if (!plies.empty()) orvo::graph::graph_property_traits<Graph>::get(graph_).offsets_uptodate = false;
  const std::size_t n = num_vertices(graph_);
  for (std::size_t v = 0; v < n; ++v) detail::after_modeling_ply_changes(graph_, v, !plies.empty(), sets);
}

/// Section cuts and solid models on the interface layers `layers` that
/// changed in this run.
template <typename Graph>
void invalidate_after_interface_layer_changes(Graph& graph_, const std::vector<std::uint64_t>& layers) {
  const auto sets = detail::changed_sets(graph_, layers);
  const std::size_t n = num_vertices(graph_);
  for (std::size_t v = 0; v < n; ++v) detail::after_interface_layer_changes(graph_, v, !layers.empty(), sets);
}

/// Both of the above in one pass over the vertices: each vertex gets the
/// plies' marks, then the layers', as when the two passes run one after
/// the other (a vertex's marks read only the graph's links and its own
/// object).
template <typename Graph>
void invalidate_after_sequence_changes(Graph& graph_, const std::vector<std::uint64_t>& plies,
                                       const std::vector<std::uint64_t>& layers) {
  const auto ply_sets = detail::changed_sets(graph_, plies);
  const auto layer_sets = detail::changed_sets(graph_, layers);
  if (!plies.empty()) orvo::graph::graph_property_traits<Graph>::get(graph_).offsets_uptodate = false;
  const std::size_t n = num_vertices(graph_);
  // With no changed layer the layers' marks change nothing: no set is
  // touched and the cuts are left alone.
  if (layers.empty()) {
    for (std::size_t v = 0; v < n; ++v) detail::after_modeling_ply_changes(graph_, v, !plies.empty(), ply_sets);
    return;
  }
  for (std::size_t v = 0; v < n; ++v) {
    detail::after_modeling_ply_changes(graph_, v, !plies.empty(), ply_sets);
    detail::after_interface_layer_changes(graph_, v, true, layer_sets);
  }
}

/// The sequence step. `pending` and `stop` are the model update's: an entity
/// update is skipped once `stop` is set, the propagations still run.
template <typename Graph>
void update_sequence_entities(Graph& graph_, std::vector<std::uint64_t>& entities, VertexSet& pending, bool& stop) {
  const auto start = std::chrono::steady_clock::now();
  ORVO_LOG(debug) << "Update Sequence Entities started: " << detail::seconds_since(start);

  bool all_uptodate = true;
  for (const auto vd : entities) {
    const auto& wrapper = graph_[vd];
    bool uptodate = true;
    if (wrapper.type() == entity_base::MODELING_PLY) {
      const auto* mp = wrapper.template get_raw<ModelingPly>();
      uptodate = mp->modeling_ply_uptodate() && mp->draping_uptodate() && mp->production_plies_uptodate() &&
                 mp->sequence_number_uptodate();
    } else if (wrapper.type() == entity_base::INTERFACE_LAYER) {
      const auto* layer = wrapper.template get_raw<InterfaceLayer>();
      uptodate = layer->interface_layer_uptodate() && layer->sequence_number_uptodate();
    } else if (wrapper.type() == entity_base::BUTT_JOINT_SEQUENCE) {
      const auto* joint = wrapper.template get_raw<ButtJointSequence>();
      uptodate = joint->butt_joint_sequence_uptodate() && joint->sequence_number_uptodate();
    }
    if (!uptodate) {
      all_uptodate = false;
      break;
    }
  }
  if (all_uptodate) {
    // Only while the stop flag is clear, as after every entity update: a
    // set flag means the run has stopped (a cancel was logged already).
    for (const auto vd : entities) {
      if (stop) break;
      if (detail::finish_vertex(graph_, vd, pending)) stop = true;
    }
    ORVO_LOG(debug) << "  All Sequence Entities are uptodate. Do nothing.";
    return;
  }

  for (const auto vd : entities)
    ORVO_ASSERT_TEXT(graph_[vd].template is<SequenceEntity>(), "graph_[vd_].template is<SequenceEntity>()",
                     "set_ply_nr: Vertex is not of type SequenceEntity.");
  sequence_entity::detail::renumber(graph_, entities);
  ORVO_LOG(debug) << "Ply-numbers updated: " << detail::seconds_since(start);

  const bool nodal = orvo::graph::graph_property_traits<Graph>::get(graph_).use_nodal_thicknesses;
  std::map<std::uint32_t, std::uint64_t> by_number;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> set_pairs;
  for (const auto vd : entities) {
    by_number[graph_[vd].template get_raw<SequenceEntity>()->ply_nr()] = vd;
    if (!nodal) continue;
    std::vector<std::uint64_t> sets;
    if (graph_[vd].type() == entity_base::MODELING_PLY)
      sets = modeling_ply::linked_sets(graph_, vd);
    else if (graph_[vd].type() == entity_base::INTERFACE_LAYER)
      sets = interface_layer::linked_sets(graph_, vd);
    for (std::size_t i = 0; i < sets.size(); ++i)
      for (std::size_t j = i + 1; j < sets.size(); ++j)
        set_pairs.emplace(std::minmax(sets[i], sets[j]), vd);
  }
  ORVO_LOG(debug) << "Sequence-entity-map created: " << detail::seconds_since(start);

  if (nodal) {
    for (const auto& [key, se] : set_pairs)
      if (!oriented_selection_set::check_orientations(graph_, key.first, key.second))
        ORVO_RUNTIME_ERROR("Node based thicknesses: Found ambiguous orientations in sequence entity " +
                           graph_[se].template get_raw<SequenceEntity>()->id() + " between Oriented Selection Set " +
                           graph_[key.first].template get_raw<OrientedSelectionSet>()->id() + " and " +
                           graph_[key.second].template get_raw<OrientedSelectionSet>()->id() + "!");
    ORVO_LOG(debug) << "Orientations checked: " << detail::seconds_since(start);
  }

  auto& app = orvo::Application<tamrel::Application>::instance();
  std::vector<std::uint64_t> changed_plies, changed_layers;
  bool changed_before = false;
  const std::size_t n = by_number.size();
  std::size_t i = 0;
  for (const auto& [nr, v] : by_number) {
    const auto& wrapper = graph_[v];
    app.progress(static_cast<unsigned>(100 * i / n));
    app.message("Updating SequenceEntity: " + wrapper.template get_raw<SequenceEntity>()->id());
    ++i;
    if (ModelingPly::is(wrapper.type())) {
      auto* mp = wrapper.template get_raw<ModelingPly>();
      if (changed_before) mp->production_plies_uptodate(false);
      update_modeling_ply_dependencies(graph_, v);
      if (!mp->modeling_ply_uptodate() || !mp->production_plies_uptodate() || !mp->draping_uptodate()) {
        changed_before = true;
        changed_plies.push_back(v);
      }
      if (!stop) {
        modeling_ply::update(graph_, v);
        if (detail::finish_vertex(graph_, v, pending)) stop = true;
      }
    } else if (InterfaceLayer::is(wrapper.type())) {
      update_interface_dependencies(graph_, v);
      if (!wrapper.template get_raw<InterfaceLayer>()->interface_layer_uptodate()) changed_layers.push_back(v);
      if (!stop) {
        interface_layer::update(graph_, v);
        if (detail::finish_vertex(graph_, v, pending)) stop = true;
      }
    } else if (wrapper.type() == entity_base::BUTT_JOINT_SEQUENCE) {
      butt_joint_sequence::update_butt_joint_sequence_dependencies(graph_, v);
      if (!stop) {
        butt_joint_sequence::update_butt_joint_sequence(graph_, v);
        if (detail::finish_vertex(graph_, v, pending)) stop = true;
      }
    } else {
      ORVO_RUNTIME_ERROR("update_sequence_entities does not update sequence entity " +
                         wrapper.template get_raw<SequenceEntity>()->id());
    }
  }

  invalidate_after_sequence_changes(graph_, changed_plies, changed_layers);
  ORVO_LOG(debug) << "Sequence Layers updated: " << detail::seconds_since(start);
}

}  // namespace tamrel::csm::model
