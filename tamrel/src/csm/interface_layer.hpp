#pragma once
/// Interface layers: keeping a layer's element links (type 141) in step with
/// its oriented selection sets and its open area, and the per-element
/// orientation flags of interface layers and modeling plies.

#include <algorithm>
#include <boost/unordered_map.hpp>
#include <cstdint>
#include <iterator>
#include <vector>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/element_value_map.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm {

namespace interface_layer::detail {

/// The decimal tens digit of a set-element edge's state word: 2 when the
/// element's normal is reversed in that set.
template <typename Graph>
unsigned orientation_digit(const Graph& graph_, const typename boost::graph_traits<Graph>::edge_descriptor& e) {
  return static_cast<unsigned>((graph_[e].state_word / 10) % 10);
}

/// The targets of `vd`'s edges of `type`, adjacency order.
template <typename Graph>
std::vector<std::uint64_t> linked(const Graph& graph_, std::uint64_t vd, edge_base::id_type type) {
  std::vector<std::uint64_t> sets;
  for (auto [it, end] = out_edges(vd, graph_); it != end; ++it)
    if (graph_[*it].type() == type) sets.push_back(target(*it, graph_));
  return sets;
}

/// Element -> (digit of the set's edge is not 2), later sets overwriting.
template <typename Graph>
boost::unordered_map<std::size_t, bool> orientation_flags(const Graph& graph_, const std::vector<std::uint64_t>& sets) {
  boost::unordered_map<std::size_t, bool> map;
  for (const auto oss : sets)
    for (auto [e, end] = out_edges(oss, graph_); e != end; ++e) {
      const std::uint64_t el = target(*e, graph_);
      if (LayeredShell::is(graph_[el].type())) map[el] = orientation_digit(graph_, *e) != 2;
    }
  return map;
}

/// The same flags in a flat table (cleared first), for callers that only
/// look them up: the same entries and values, later sets overwriting.
template <typename Graph>
void orientation_flags(const Graph& graph_, const std::vector<std::uint64_t>& sets, ElementValueMap<bool>& flags) {
  flags.clear();
  std::size_t room = 0;
  for (const auto oss : sets) room += out_degree(oss, graph_);
  flags.prepare(room, num_vertices(graph_));
  for (const auto oss : sets)
    for (auto [e, end] = out_edges(oss, graph_); e != end; ++e) {
      const std::uint64_t el = target(*e, graph_);
      if (LayeredShell::is(graph_[el].type())) flags[el] = orientation_digit(graph_, *e) != 2;
    }
}

/// The layered elements among the neighbours of `vd`, appended to `out`.
template <typename Graph>
void append_layered_elements(const Graph& graph_, std::uint64_t vd, std::vector<std::uint64_t>& out) {
  for (auto [it, end] = adjacent_vertices(vd, graph_); it != end; ++it)
    if (LayeredElement::is(graph_[*it].type())) out.push_back(*it);
}

/// Sorted, each element once.
inline void sort_unique(std::vector<std::uint64_t>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace interface_layer::detail

namespace interface_layer {

/// The layer's oriented selection sets (edges 140), adjacency order.
template <typename Graph>
std::vector<std::uint64_t> linked_sets(const Graph& graph_, std::uint64_t il_vd) {
  return detail::linked(graph_, il_vd, edge_base::INTERFACE_LAYER_OSS);
}

/// Element -> the element keeps its normal in the layer.
template <typename Graph>
boost::unordered_map<std::size_t, bool> bool_orientation_map(const Graph& graph_, const std::uint64_t& mp_vd_) {
  ORVO_ASSERT_TEXT(graph_[mp_vd_].template is<InterfaceLayer>(), "graph_[mp_vd_].template is<InterfaceLayer>()",
                   "bool_orientation_map: Vertex is not of type InterfaceLayer!");
  return detail::orientation_flags(graph_, linked_sets(graph_, mp_vd_));
}

/// Brings the layer's element links up to date with its sets and open area.
template <typename Graph>
void update(Graph& graph_, const std::uint64_t& il_vd) {
  if (graph_[il_vd].type() != entity_base::INTERFACE_LAYER)
    ORVO_RUNTIME_ERROR("Vertex provided is not a INTERFACE Layer!");
  auto* layer = graph_[il_vd].template get_raw<InterfaceLayer>();
  if (!layer->sequence_number_uptodate()) {
    layer->interface_layer_uptodate(false);
    layer->status_changed(true);
  }
  if (layer->interface_layer_uptodate()) return;

  if (!layer->active()) {
    std::vector<std::uint64_t> elements;
    for (auto [it, end] = adjacent_vertices(il_vd, graph_); it != end; ++it)
      if (Element::is(graph_[*it].type())) elements.push_back(*it);
    detail::sort_unique(elements);
    for (const auto el : elements) boost::remove_edge(il_vd, el, graph_);
    layer->sequence_number_uptodate(true);
    layer->interface_layer_uptodate(true);
    return;
  }

  std::vector<std::uint64_t> fresh, current, open_area;
  unsigned sets = 0;
  for (auto [it, end] = out_edges(il_vd, graph_); it != end; ++it) {
    const std::uint64_t other = target(*it, graph_);
    const auto edge_type = graph_[*it].type();
    if (edge_type == edge_base::INTERFACE_LAYER_OSS) {
      detail::append_layered_elements(graph_, other, fresh);
      ++sets;
    } else if (Element::is(graph_[other].type())) {
      current.push_back(other);
    } else if (edge_type == edge_base::INTERFACE_LAYER_OPEN_AREA) {
      const auto type = graph_[other].type();
      if (type != entity_base::ELEMENT_SET && type != entity_base::ORIENTED_SELECTION_SET)
        ORVO_RUNTIME_ERROR("Update Interface Layer: Found unkonwn open area set type.");
      detail::append_layered_elements(graph_, other, open_area);
    }
  }
  if (sets == 0) ORVO_RUNTIME_ERROR("INTERFACE Layer " + layer->id() + " has no Oriented Selection Set assigned!");

  const auto flags = bool_orientation_map(graph_, il_vd);
  // Each element once: an element in two linked sets would otherwise be
  // linked twice and, once one set goes, unlinked while it is still wanted.
  detail::sort_unique(fresh);
  detail::sort_unique(current);

  std::vector<std::uint64_t> removed, added;
  std::set_difference(current.begin(), current.end(), fresh.begin(), fresh.end(), std::back_inserter(removed));
  std::set_difference(fresh.begin(), fresh.end(), current.begin(), current.end(), std::back_inserter(added));
  for (const auto el : removed) boost::remove_edge(il_vd, el, graph_);
  for (const auto el : added) {
    auto* property = new ElemWiseInterfaceProperty(true, false);
    orvo::graph::add_edge(graph_, il_vd, el, property, false, false);
    // A layered element that no set orients (not a shell) reads as not
    // keeping its normal, as a defaulted map entry would.
    const auto flag = flags.find(el);
    property->orientation(flag != flags.end() && flag->second);
  }

  detail::sort_unique(open_area);
  std::vector<std::uint64_t> open;
  std::set_intersection(open_area.begin(), open_area.end(), fresh.begin(), fresh.end(), std::back_inserter(open));
  if (!open_area.empty() && open.empty())
    ORVO_LOG(warning) << "Oriented Selection Set(s) and the open area definition of the interface layer "
                      << layer->id() << " do not overlap. No initial crack will be generated.";

  boost::unordered_map<std::uint64_t, ElemWiseInterfaceProperty*> links;
  for (auto [it, end] = out_edges(il_vd, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::INTERFACE_LAYER_ELEMENT)
      links.emplace(target(*it, graph_), graph_[*it].template get_raw<ElemWiseInterfaceProperty>());
  for (const auto el : fresh) {
    const auto found = links.find(el);
    if (found == links.end())
      ORVO_RUNTIME_ERROR("Update Interface Layer: Element does not belong to the given interface layer.");
    found->second->open(false);
  }
  for (const auto el : open) {
    const auto found = links.find(el);
    if (found == links.end())
      ORVO_RUNTIME_ERROR("Update open area of Interface Layer: Element does not belong to the given interface layer.");
    found->second->open(true);
  }
  layer->sequence_number_uptodate(true);
  layer->interface_layer_uptodate(true);
}

}  // namespace interface_layer

namespace modeling_ply {

/// The ply's oriented selection sets (edges 30), adjacency order.
template <typename Graph>
std::vector<std::uint64_t> linked_sets(const Graph& graph_, std::uint64_t mp_vd_) {
  return interface_layer::detail::linked(graph_, mp_vd_, edge_base::MODELING_PLY_OSS);
}

/// Element -> the ply stacks along the element normal.
template <typename Graph>
boost::unordered_map<std::size_t, bool> bool_orientation_map(const Graph& graph_, const std::uint64_t& mp_vd_) {
  ORVO_ASSERT_TEXT(graph_[mp_vd_].template is<ModelingPly>(), "graph_[mp_vd_].template is<ModelingPly>()",
                   "bool_orientation_map: Vertex is not of type ModelingPly!");
  return interface_layer::detail::orientation_flags(graph_, linked_sets(graph_, mp_vd_));
}

/// The same into a flat table (cleared first).
template <typename Graph>
void orientation_flags(const Graph& graph_, std::uint64_t mp_vd_, ElementValueMap<bool>& flags) {
  ORVO_ASSERT_TEXT(graph_[mp_vd_].template is<ModelingPly>(), "graph_[mp_vd_].template is<ModelingPly>()",
                   "bool_orientation_map: Vertex is not of type ModelingPly!");
  interface_layer::detail::orientation_flags(graph_, linked_sets(graph_, mp_vd_), flags);
}

}  // namespace modeling_ply

}  // namespace tamrel::csm
