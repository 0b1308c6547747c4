#pragma once
/// Look-ups from solver labels to model vertices, built once per result
/// import so that each solver entry is resolved in constant time.

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "quobin/result_container.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/indexed_entity.hpp"

namespace tamrel::io {

using ElementLabelMap = std::unordered_map<std::uint32_t, std::uint64_t>;
/// Node label to node vertex.
using NodeLabelMap = std::unordered_map<std::uint32_t, std::uint64_t>;
/// Solver label to the position of its entry in a result container.
using IndexMap = std::unordered_map<std::uint32_t, std::size_t>;

/// Element label to vertex of every layered or homogeneous element, in
/// vertex order; where two elements share a label the first one stays.
template <typename Graph>
ElementLabelMap make_element_label_map(const Graph& graph) {
  ElementLabelMap map;
  const std::size_t n = num_vertices(graph);
  for (std::size_t vd = 0; vd < n; ++vd) {
    const auto type = graph[vd].type();
    if (!csm::LayeredElement::is(type) && !csm::NumIntElement::is(type)) continue;
    map.emplace(graph[vd].template get_raw<csm::Element>()->label(), vd);
  }
  return map;
}

/// Node label to vertex of every node, in vertex order; where two nodes
/// share a label the first one stays, so every consumer that resolves node
/// labels through this map agrees on which node a label means.
template <typename Graph>
NodeLabelMap make_node_label_map(const Graph& graph) {
  NodeLabelMap map;
  const std::size_t n = num_vertices(graph);
  map.reserve(n);
  for (std::size_t vd = 0; vd < n; ++vd) {
    if (graph[vd].type() != csm::entity_base::NODE) continue;
    map.emplace(graph[vd].template get_raw<tamrel::node<csm::entity_base, 3>>()->label(), vd);
  }
  return map;
}

/// Label to entry position of `container`; a repeated label keeps its last
/// position.
inline IndexMap make_index_map(const quobin::ResultContainer& container) {
  IndexMap map;
  map.reserve(container.size());
  const auto& labels = container.labels();
  for (std::size_t i = 0; i < labels.size(); ++i) map[labels[i]] = i;
  return map;
}

}  // namespace tamrel::io
