#include "tamrel/src/csm/graph_index.hpp"

#include <algorithm>

#include "orvo_utils/src/graph/graph_property_traits.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"

namespace tamrel::csm {

std::shared_ptr<const GraphIndex> GraphIndex::of(const ModelGraph& graph) {
  const auto& record = orvo::graph::graph_property_traits<ModelGraph>::get(graph);
  return record.structure_index.get<GraphIndex>([&graph] { return std::make_shared<const GraphIndex>(graph); });
}

GraphIndex::GraphIndex(const ModelGraph& graph) {
  // Everything is read through references: a copied wrapper would count as
  // a change and make this index stale as it is built.
  const std::size_t n = num_vertices(graph);
  node_numbers_.assign(n, -1);
  element_numbers_.assign(n, -1);
  for (std::size_t vd = 0; vd < n; ++vd) {
    const auto& wrapper = graph[vd];
    const auto type = wrapper.type();
    if (type == entity_base::NODE) {
      node_numbers_[vd] = static_cast<int>(nodes_.size());
      const Node* node = wrapper.has_object() ? wrapper.get_raw<Node>() : nullptr;
      if (!node) nodes_complete_ = false;
      nodes_.push_back(node);
    } else if (Element::is(type)) {
      element_numbers_[vd] = static_cast<std::int64_t>(elements_.size());
      elements_.push_back(vd);
      element_types_.push_back(type);
      const Element* element = wrapper.has_object() ? wrapper.get_raw<Element>() : nullptr;
      element_entities_.push_back(element);
      obj_indices_.push_back(element ? element->obj_index() : 0);
      if (element && type != entity_base::LAYERED_POLYHEDRON)
        kind_counts_.push_back({element->num_nodes(), element->num_corner_nodes()});
      else
        kind_counts_.push_back({from_object, from_object});
    } else if (type == entity_base::ANALYSIS_PLY) {
      plies_.push_back(vd);
    }
  }

  element_node_offsets_.reserve(elements_.size() + 1);
  element_node_offsets_.push_back(0);
  layered_elements_.reserve(elements_.size());
  stack_offsets_.reserve(elements_.size() + 1);
  stack_offsets_.push_back(0);
  stack_flags_.reserve(elements_.size());
  for (std::size_t i = 0; i < elements_.size(); ++i) {
    const std::uint64_t el = elements_[i];
    std::uint64_t layered = null_vertex;
    const bool is_layered = LayeredElement::is(element_types_[i]);
    if (is_layered) layered = el;
    std::uint8_t flags = 0;
    for (auto [it, end] = out_edges(el, graph); it != end; ++it) {
      const std::uint64_t other = target(*it, graph);
      const auto other_type = graph[other].type();
      if (other_type == entity_base::NODE) element_node_numbers_.push_back(node_numbers_[other]);
      // Every edge's type is read: an edge of type 130 to any neighbour
      // keeps the plies in edge order.
      const auto& edge = graph[*it];
      const auto edge_type = edge.type();
      if (!is_layered && layered == null_vertex && edge_type == edge_base::SOLVER_ELEMENT)
        layered = other == el ? ask_graph : other;
      if (edge_type == edge_base::ELEMENT_LINK_130) flags |= linked_stack;
      if (other_type != entity_base::ANALYSIS_PLY) continue;
      const auto& ply = graph[other];
      const bool regular = edge_type == edge_base::ELEMENT_ANALYSIS_PLY && edge.has_object() && ply.has_object();
      if (!regular) flags |= irregular_stack;
      const ElemWisePlyProperty* property = regular ? edge.get_raw<ElemWisePlyProperty>() : nullptr;
      stack_entries_.push_back(
          {other, regular ? ply.get_raw<AnalysisPly>() : nullptr, property, property && property->orientation()});
    }
    element_node_offsets_.push_back(element_node_numbers_.size());
    layered_elements_.push_back(layered);
    stack_offsets_.push_back(stack_entries_.size());
    stack_flags_.push_back(flags);
  }

  ply_edge_offsets_.reserve(plies_.size() + 1);
  ply_edge_offsets_.push_back(0);
  element_ply_counts_.assign(elements_.size(), 0);
  for (const std::uint64_t ply : plies_) {
    for (auto [it, end] = out_edges(ply, graph); it != end; ++it) {
      const auto& wrapper = graph[*it];
      const std::uint64_t other = target(*it, graph);
      const std::int64_t element = element_numbers_[other];
      if (element >= 0) ++element_ply_counts_[static_cast<std::size_t>(element)];
      ply_edges_.push_back(
          PlyEdge{other, element, wrapper.type(), wrapper.has_object() ? wrapper.get_raw<edge_base>() : nullptr});
    }
    ply_edge_offsets_.push_back(ply_edges_.size());
  }
}

std::pair<GraphIndex::PlyEdges, bool> GraphIndex::analysis_ply_edges(std::uint64_t vd) const {
  const auto found = std::lower_bound(plies_.begin(), plies_.end(), vd);
  if (found == plies_.end() || *found != vd) return {PlyEdges{}, false};
  const auto k = static_cast<std::size_t>(found - plies_.begin());
  return {PlyEdges{ply_edges_.data() + ply_edge_offsets_[k], ply_edges_.data() + ply_edge_offsets_[k + 1]}, true};
}

}  // namespace tamrel::csm
